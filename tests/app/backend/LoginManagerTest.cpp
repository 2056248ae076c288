// The login manager against the emulator: every login mode, the offline login with its verifier, the login
// validity window on a manual clock, logout; and the verifier itself.
#include "app/backend/PasswordVerifier.h"
#include "app/foundation/entities/User.h"
#include "platform/core/Clock.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QDateTime>

namespace backendtest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class LoginManagerTest : public BackendTestWorld {
protected:
    User* userNamed(const QString& name) {
        return store::records::findFirstByAttribute<User>(QStringLiteral("username"), name);
    }

    // Starts a login and answers the offline-mode question with `press` if it comes up.
    struct Attempt {
        bool succeeded = false;
        std::optional<QString> failure;
        QStringList alerts;
    };
    Attempt attemptLogin(const QString& user, const QString& password, const QString& press) {
        Attempt attempt;
        bool done = false;
        LoginManager::loginWithUserName(
            user, password,
            [&] {
                attempt.succeeded = true;
                done = true;
            },
            [&](const Error& error) {
                attempt.failure = error.description;
                done = true;
            });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done || !ui::testkit::visibleAlerts().isEmpty(); }));
        if (!done) {
            attempt.alerts = ui::testkit::visibleAlerts();
            EXPECT_TRUE(ui::testkit::pressAlertButton(press));
            EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
        }
        return attempt;
    }
};

TEST_F(LoginManagerTest, PersonalLoginStoresCredentialsUserAndVerifier) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    const KeychainBridge::Credentials stored = KeychainBridge::credentials();
    EXPECT_EQ(stored.username, QString::fromUtf8(kUserName));
    EXPECT_EQ(stored.password, QString::fromUtf8(kPassword));
    EXPECT_FALSE(stored.token.isEmpty());
    User* user = userNamed(QString::fromUtf8(kUserName));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->cmsID(), 42);
    EXPECT_EQ(user->secret(), QStringLiteral("alice-secret"));
    EXPECT_TRUE(user->passwordHash().startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_FALSE(user->passwordHash().contains(QString::fromUtf8(kPassword)));
    EXPECT_EQ(AccountManager::currentUsername(), QString::fromUtf8(kUserName));
    EXPECT_TRUE(core::UserDefaults::standard().value(LoginManager::lastLoginKey()).toDateTime().isValid());
    EXPECT_TRUE(LoginManager::isLoggedIn());
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"HEAD /api2/auth/loginv2", "GET /api2/auth/loginv2"}));
    const json login = requestLog()[1];
    EXPECT_EQ(login["headers"].value("Authorization", std::string()), "<redacted>");
    EXPECT_EQ(login["headers"].value("X-Uid", std::string()), AccountManager::UID().toStdString());
}

TEST_F(LoginManagerTest, WithoutTheNewLoginTheOldPathCarriesEscapedCredentials) {
    addFault({{"method", "HEAD"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 404}});
    // The emulator finds this user only when each credential arrived as one segment.
    ASSERT_FALSE(logIn(QString::fromUtf8(kAwkwardUser), QString::fromUtf8(kAwkwardPassword)).has_value());
    const std::vector<std::string> requests = loggedRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "HEAD /api2/auth/loginv2");
    // The emulator's log shows the decoded path; that the login succeeded at all shows the escaping.
    EXPECT_EQ(requests[1].rfind("GET /api2/auth/login/anna/", 0), 0u) << requests[1];
    EXPECT_FALSE(KeychainBridge::token().isEmpty());
    EXPECT_NE(userNamed(QString::fromUtf8(kAwkwardUser)), nullptr);
}

TEST_F(LoginManagerTest, RefusalsAndMissingCredentialsAreReportedWithoutOfflineAttempt) {
    struct Case {
        const char* name;
        QString user;
        QString password;
        QString expected;
        bool asksServer;
    };
    const std::vector<Case> cases = {
        {"wrong password", QString::fromUtf8(kUserName), QStringLiteral("wrong"),
         QStringLiteral("Please check your username and password."), true},
        {"no user name", QString(), QStringLiteral("x"), QStringLiteral("Cannot login without username"), false},
        {"no password", QString::fromUtf8(kUserName), QString(), QStringLiteral("Cannot login without password"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRequestLog();
        const Attempt attempt = attemptLogin(c.user, c.password, QStringLiteral("No"));
        ASSERT_TRUE(attempt.failure.has_value());
        EXPECT_EQ(*attempt.failure, c.expected);
        EXPECT_TRUE(attempt.alerts.isEmpty());
        EXPECT_EQ(!loggedRequests().empty(), c.asksServer);
        EXPECT_TRUE(KeychainBridge::token().isEmpty());
        EXPECT_FALSE(LoginManager::isLoggedIn());
    }
}

TEST_F(LoginManagerTest, OfflineLoginChecksTheStoredVerifier) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    const QVariant lastLogin = core::UserDefaults::standard().value(LoginManager::lastLoginKey());
    stopEmulator();

    struct Case {
        const char* name;
        bool offlineMode;
        QString password;
        QString press;
        bool succeeds;
        bool asks;
        bool offlineAfter;
        QString failure;
    };
    const QString longCheckUser = QStringLiteral(
        "Please check your username and password, that your account has been activated and has sufficient rights.");
    const std::vector<Case> cases = {
        {"right password, stays online", false, QString::fromUtf8(kPassword), QStringLiteral("No"), true, true, false,
         QString()},
        {"right password, goes offline", false, QString::fromUtf8(kPassword), QStringLiteral("Yes"), true, true, true,
         QString()},
        {"wrong password", false, QStringLiteral("Pa55 word"), QString(), false, false, false, longCheckUser},
        {"offline mode, right password", true, QString::fromUtf8(kPassword), QString(), true, false, true, QString()},
        {"offline mode, wrong password", true, QStringLiteral("nope"), QString(), false, false, true,
         QStringLiteral("The connection to the server could not be established.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOfflineMode(c.offlineMode);
        const Attempt attempt = attemptLogin(QString::fromUtf8(kUserName), c.password, c.press);
        EXPECT_EQ(attempt.succeeded, c.succeeds);
        EXPECT_EQ(attempt.failure.value_or(QString()), c.failure);
        EXPECT_EQ(attempt.alerts, c.asks ? QStringList{QStringLiteral("Offline mode")} : QStringList{});
        EXPECT_EQ(InterfaceManager::isInOfflineMode(), c.offlineAfter);
        EXPECT_EQ(core::UserDefaults::standard().value(LoginManager::lastLoginKey()), lastLogin);
        EXPECT_EQ(AccountManager::currentUsername(), QString::fromUtf8(kUserName));
    }
}

TEST_F(LoginManagerTest, ALoginStaysValidForTheLogoutInterval) {
    dispatch::ManualClock clock;
    LoginManager::setClock(&clock);
    struct Case {
        const char* name;
        std::optional<std::chrono::minutes> age;
        QString token;
        bool loggedIn;
    };
    const std::vector<Case> cases = {
        {"29 minutes", 29min, QStringLiteral("t"), true},
        {"30 minutes", 30min, QStringLiteral("t"), false},
        {"just now", 0min, QStringLiteral("t"), true},
        {"no token", 1min, QString(), false},
        {"never logged in", std::nullopt, QStringLiteral("t"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeychainBridge::saveUsername(QStringLiteral("alice"), QStringLiteral("pw"), c.token);
        core::UserDefaults::standard().remove(LoginManager::lastLoginKey());
        if (c.age) {
            LoginManager::_saveLastLoginDate();
            clock.advance(*c.age);
        }
        EXPECT_EQ(LoginManager::isLoggedIn(), c.loggedIn);
    }
}

TEST_F(LoginManagerTest, SharedDefaultUserRegistersInsteadOfLoggingIn) {
    writeDeployment(QStringLiteral("default"));
    bool done = false;
    std::optional<QString> failure;
    LoginManager::loginDefaultUserWithSuccessBlock([&] { done = true; },
                                                   [&](const Error& error) {
                                                       failure = error.description;
                                                       done = true;
                                                   });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    EXPECT_TRUE(AccountManager::isUsingDefaultUser());
    EXPECT_EQ(AccountManager::currentUser()->cmsID(), 7);
    EXPECT_FALSE(KeychainBridge::token().isEmpty());
    const std::vector<std::string> requests = loggedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /api2/auth/register/", 0), 0u) << requests[0];

    // Asked for a personal token in this mode, the client registers too.
    clearRequestLog();
    bool registered = false;
    InterfaceManager::sharedInstance().getTokenWithUsername(
        QStringLiteral("someone"), QStringLiteral("pw"),
        [&](const std::optional<QString>& token, const std::optional<QString>&) { registered = token.has_value(); },
        nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return registered; }));
    for (const std::string& request : loggedRequests()) {
        EXPECT_EQ(request.find("loginv2"), std::string::npos) << request;
    }
}

TEST_F(LoginManagerTest, ManagedLoginReportsRequestErrorsAndNeverRenewsAutomatically) {
    writeDeployment(QStringLiteral("emm"));
    struct Case {
        const char* name;
        QString user;
        QString password;
        std::optional<json> fault;
        bool succeeds;
        QString failure;
    };
    const std::vector<Case> cases = {
        {"accepted", QStringLiteral("alice@corp.example"), QStringLiteral("abcdeF1"), std::nullopt, true, QString()},
        {"refused", QStringLiteral("alice@corp.example"), QStringLiteral("wrong"), std::nullopt, false,
         QStringLiteral("Please check your username and password.")},
        {"server error", QStringLiteral("alice@corp.example"), QStringLiteral("abcdeF1"),
         json{{"path", "/api2/auth/corvaneLogin"}, {"kind", "status"}, {"status", 500}, {"times", 1}}, false,
         QStringLiteral("The server answered with status 500")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            addFault(*c.fault);
        }
        bool done = false;
        bool succeeded = false;
        QString failure;
        LoginManager::corvaneLoginWithUsername(
            c.user, c.password,
            [&] {
                succeeded = true;
                done = true;
            },
            [&](const Error& error) {
                failure = error.description;
                done = true;
            });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        EXPECT_EQ(succeeded, c.succeeds);
        EXPECT_EQ(failure, c.failure);
        EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    }

    clearRequestLog();
    std::optional<bool> loggedIn;
    LoginManager::checkLoginWithBlock([&](bool answer, const std::optional<Error>&) { loggedIn = answer; });
    ASSERT_TRUE(loggedIn.has_value());
    EXPECT_FALSE(*loggedIn);
    EXPECT_TRUE(loggedRequests().empty());
}

TEST_F(LoginManagerTest, AutomaticReloginUsesTheStoredCredentials) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    clearRequestLog();
    std::optional<bool> loggedIn;
    LoginManager::checkLoginWithBlock([&](bool answer, const std::optional<Error>&) { loggedIn = answer; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return loggedIn.has_value(); }));
    EXPECT_TRUE(*loggedIn);
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"HEAD /api2/auth/loginv2", "GET /api2/auth/loginv2"}));
}

TEST_F(LoginManagerTest, LogoutStopsTheSyncAndEndsTheLoginWindow) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    m_sync->active = true;
    clearRequestLog();
    LoginManager::logout();
    EXPECT_EQ(m_sync->stops, 1);
    EXPECT_FALSE(core::UserDefaults::standard().contains(LoginManager::lastLoginKey()));
    EXPECT_FALSE(LoginManager::isLoggedIn());
    EXPECT_EQ(KeychainBridge::username(), QString::fromUtf8(kUserName));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !loggedRequests().empty(); }));
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"GET /api2/auth/logout"}));
    EXPECT_FALSE(BiometricAuthHelper::isBiometricIDAvailable());
}

TEST(PasswordVerifierTest, MatchesOnlyTheSamePasswordAndRefusesDamagedVerifiers) {
    const QString password = QStringLiteral("P\xC3\xA4sswort \xE2\x82\xAC 1");
    const QString verifier = PasswordVerifier::create(QString::fromUtf8("P\xC3\xA4sswort \xE2\x82\xAC 1"));
    EXPECT_NE(verifier, PasswordVerifier::create(password)) << "each verifier has its own salt";
    const QStringList parts = verifier.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4);
    struct Case {
        const char* name;
        QString verifier;
        QString password;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"same", verifier, QString::fromUtf8("P\xC3\xA4sswort \xE2\x82\xAC 1"), true},
        {"differs after the UTF-16 length", verifier, QString::fromUtf8("P\xC3\xA4sswort \xE2\x82\xAC 1x"), false},
        {"differs in a non-ASCII letter", verifier, QString::fromUtf8("P\xC3\xB6sswort \xE2\x82\xAC 1"), false},
        {"empty", verifier, QString(), false},
        {"an old unsalted digest", QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"), QString(), false},
        {"cheap iteration count", QStringList{parts[0], QStringLiteral("1"), parts[2], parts[3]}.join('$'),
         QString::fromUtf8("P\xC3\xA4sswort \xE2\x82\xAC 1"), false},
        {"broken salt", QStringList{parts[0], parts[1], QStringLiteral("%%"), parts[3]}.join('$'),
         QString::fromUtf8("P\xC3\xA4sswort \xE2\x82\xAC 1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PasswordVerifier::matches(c.verifier, c.password), c.matches);
    }
    EXPECT_TRUE(PasswordVerifier::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(PasswordVerifier::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(PasswordVerifier::constantTimeEquals("abc", "ab"));
}

}  // namespace
}  // namespace backendtest
