// The login manager against the emulator: every login mode, the offline login with its verifier, the login
// validity window on a manual clock, logout; and the verifier itself.
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/PasswordVerifier.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/logging/HTTPTrafficLogger.h"
#include "app/foundation/logging/QVLogFormatter.h"
#include "platform/core/Clock.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/net/HttpTypes.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QScopeGuard>

namespace backendtest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Fixture over BackendTestWorld whose helpers turn the callback-based login and token calls into
// plain return values. Each helper starts a call, then spins the event loop until a callback has
// set a local flag, so every callback runs while the helper's stack variables still exist.
class LoginManagerTest : public BackendTestWorld {
protected:
    // Returns the first stored User whose "username" attribute equals name; the tests read a null
    // result as "no such user was saved".
    User* userNamed(const QString& name) {
        return store::records::findFirstByAttribute<User>(QStringLiteral("username"), name);
    }

    // Starts a login and answers the offline-mode question with `press` if it comes up.
    struct Attempt {
        // Set only by the success callback; failure is set only by the error callback, so at most
        // one of the two is filled per attempt.
        bool succeeded = false;
        std::optional<QString> failure;
        // Stays empty unless an alert was on screen before either callback ran; the offline tests
        // compare it with the question's title.
        QStringList alerts;
    };
    // The login may stop to ask whether to go offline before it reports anything, so the wait also
    // ends when an alert appears. Only in that case is press used; with no alert the button text
    // is ignored, which is why several callers pass an empty string.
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
        // Stops on whichever comes first: a callback finishing the login or the offline question
        // appearing.
        EXPECT_TRUE(testsupport::spinUntil([&] { return done || !ui::testkit::visibleAlerts().isEmpty(); }));
        // Not done yet means the alert came first; its titles are captured before pressing,
        // because pressing dismisses it.
        if (!done) {
            attempt.alerts = ui::testkit::visibleAlerts();
            EXPECT_TRUE(ui::testkit::pressAlertButton(press));
            // The answer to the question decides the outcome, so the second wait covers the work
            // done after the button press.
            EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
        }
        return attempt;
    }

    // Asks the REST client for a personal token (or, in the shared-user mode, registers) and waits for the end.
    struct TokenOutcome {
        std::optional<QString> token;
        std::optional<Error> error;
    };
    // Always asks with kUserName and kPassword; the deployment written by the test decides whether
    // this logs in or registers. The second string handed to the success callback is ignored.
    TokenOutcome requestToken() {
        TokenOutcome outcome;
        bool done = false;
        InterfaceManager::sharedInstance().getTokenWithUsername(
            QString::fromUtf8(kUserName), QString::fromUtf8(kPassword),
            [&](const std::optional<QString>& token, const std::optional<QString>&) {
                outcome.token = token;
                done = true;
            },
            [&](const Error& error) {
                outcome.error = error;
                done = true;
            });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
        return outcome;
    }
};

// logIn comes from the fixture; an empty optional means the login succeeded.
TEST_F(LoginManagerTest, PersonalLoginStoresCredentialsUserAndVerifier) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    const KeychainBridge::Credentials stored = KeychainBridge::credentials();
    EXPECT_EQ(stored.username, QString::fromUtf8(kUserName));
    EXPECT_EQ(stored.password, QString::fromUtf8(kPassword));
    EXPECT_FALSE(stored.token.isEmpty());
    User* user = userNamed(QString::fromUtf8(kUserName));
    ASSERT_NE(user, nullptr);
    // 42 is the id the emulator returns for kUserName; a later test reads tokens carrying "42" as
    // this user's.
    EXPECT_EQ(user->cmsID(), 42);
    EXPECT_EQ(user->secret(), QStringLiteral("alice-secret"));
    // The stored verifier uses the scheme prefix PasswordVerifier writes, and the plain password
    // must not appear anywhere in it.
    EXPECT_TRUE(user->passwordHash().startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_FALSE(user->passwordHash().contains(QString::fromUtf8(kPassword)));
    EXPECT_EQ(AccountManager::currentUsername(), QString::fromUtf8(kUserName));
    // A valid last-login date is what opens the login validity window that isLoggedIn checks.
    EXPECT_TRUE(core::UserDefaults::standard().value(LoginManager::lastLoginKey()).toDateTime().isValid());
    EXPECT_TRUE(LoginManager::isLoggedIn());
    // The HEAD request checks that the new login exists before the GET sends the credentials;
    // exactly these two requests mean there was no fallback and no retry.
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"HEAD /api2/auth/loginv2", "GET /api2/auth/loginv2"}));
    // Entry 1 is the GET; the emulator logs sensitive headers as "<redacted>", so a redacted
    // Authorization header shows that credentials were sent without showing them here.
    const json login = requestLog()[1];
    EXPECT_EQ(login["headers"].value("Authorization", std::string()), "<redacted>");
    EXPECT_EQ(login["headers"].value("X-Uid", std::string()), AccountManager::UID().toStdString());
}

TEST_F(LoginManagerTest, WithoutTheNewLoginTheOldPathCarriesEscapedCredentials) {
    // A 404 to the probe is the answer that selects the old login, which carries the credentials
    // in its path.
    addFault({{"method", "HEAD"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 404}});
    // The emulator finds this user only when each credential arrived as one segment.
    ASSERT_FALSE(logIn(QString::fromUtf8(kAwkwardUser), QString::fromUtf8(kAwkwardPassword)).has_value());
    const std::vector<std::string> requests = loggedRequests();
    // Exactly two requests: the probe and one old-style login, with no second attempt.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "HEAD /api2/auth/loginv2");
    // The emulator's log shows the decoded path; that the login succeeded at all shows the escaping.
    EXPECT_EQ(requests[1].rfind("GET /api2/auth/login/anna/", 0), 0u) << requests[1];
    EXPECT_FALSE(KeychainBridge::token().isEmpty());
    EXPECT_NE(userNamed(QString::fromUtf8(kAwkwardUser)), nullptr);
}

// Empty credentials are refused before any request; only the wrong password reaches the server.
// None of the three should bring up the offline question.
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
         QStringLiteral("Please check your username and password, that your account has been activated and has "
                       "sufficient rights."), true},
        {"no user name", QString(), QStringLiteral("x"), QStringLiteral("Cannot login without username"), false},
        {"no password", QString::fromUtf8(kUserName), QString(), QStringLiteral("Cannot login without password"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so the request check covers only this case's attempt.
        clearRequestLog();
        const Attempt attempt = attemptLogin(c.user, c.password, QStringLiteral("No"));
        ASSERT_TRUE(attempt.failure.has_value());
        EXPECT_EQ(*attempt.failure, c.expected);
        EXPECT_TRUE(attempt.alerts.isEmpty());
        // asksServer is true only for the wrong password, so a request logged for the empty-field
        // cases would mean the early check was skipped.
        EXPECT_EQ(!loggedRequests().empty(), c.asksServer);
        // A refusal must not leave a token behind, or isLoggedIn could count the user as logged
        // in.
        EXPECT_TRUE(KeychainBridge::token().isEmpty());
        EXPECT_FALSE(LoginManager::isLoggedIn());
    }
}

// An online login first stores the verifier and the last-login date; with the emulator stopped,
// every later attempt can only fall back to that verifier.
TEST_F(LoginManagerTest, OfflineLoginChecksTheStoredVerifier) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    // Saved so each case can check that offline logins leave the last-login date untouched.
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
    // Outside offline mode a right password brings up the question, and "Yes" switches offline
    // mode on. A wrong password is refused by the verifier before any question. In offline mode
    // there is no question, and a wrong password gets the no-connection text.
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
        // Set for every case, because the "goes offline" case leaves offline mode on for the case
        // after it.
        setOfflineMode(c.offlineMode);
        const Attempt attempt = attemptLogin(QString::fromUtf8(kUserName), c.password, c.press);
        EXPECT_EQ(attempt.succeeded, c.succeeds);
        EXPECT_EQ(attempt.failure.value_or(QString()), c.failure);
        EXPECT_EQ(attempt.alerts, c.asks ? QStringList{QStringLiteral("Offline mode")} : QStringList{});
        EXPECT_EQ(InterfaceManager::isInOfflineMode(), c.offlineAfter);
        // The last-login date is the same QVariant as before, so no offline login extends the
        // validity window.
        EXPECT_EQ(core::UserDefaults::standard().value(LoginManager::lastLoginKey()), lastLogin);
        EXPECT_EQ(AccountManager::currentUsername(), QString::fromUtf8(kUserName));
    }
}

TEST_F(LoginManagerTest, ALoginStaysValidForTheLogoutInterval) {
    // The manual clock moves only through advance(), so the age of a login is exact to the minute.
    dispatch::ManualClock clock;
    LoginManager::setClock(&clock);
    struct Case {
        const char* name;
        std::optional<std::chrono::minutes> age;
        QString token;
        bool loggedIn;
    };
    // The window is 30 minutes with the end excluded: stamped at time T and read at T+29 min the
    // login is valid, at T+30 min it is not. An empty token or a missing date fails however young
    // the login is.
    const std::vector<Case> cases = {
        {"29 minutes", 29min, QStringLiteral("t"), true},
        {"30 minutes", 30min, QStringLiteral("t"), false},
        {"just now", 0min, QStringLiteral("t"), true},
        {"no token", 1min, QString(), false},
        {"never logged in", std::nullopt, QStringLiteral("t"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the credentials so an earlier case's token cannot leak into it; "no
        // token" stores an empty one.
        KeychainBridge::saveUsername(QStringLiteral("alice"), QStringLiteral("pw"), c.token);
        // Removed first so the "never logged in" case really has no date, since the case before it
        // stored one.
        core::UserDefaults::standard().remove(LoginManager::lastLoginKey());
        if (c.age) {
            // Stamps the date at the clock's current time and then moves the clock forward. The
            // clock keeps advancing from case to case, but each case measures from its own fresh
            // stamp.
            LoginManager::_saveLastLoginDate();
            clock.advance(*c.age);
        }
        EXPECT_EQ(LoginManager::isLoggedIn(), c.loggedIn);
    }
}

TEST_F(LoginManagerTest, SharedDefaultUserRegistersInsteadOfLoggingIn) {
    // The "default" deployment selects the shared-user mode, where logging in means registering
    // with the server.
    writeDeployment(QStringLiteral("default"));
    bool done = false;
    std::optional<QString> failure;
    LoginManager::loginDefaultUserWithSuccessBlock([&] { done = true; },
                                                   [&](const Error& error) {
                                                       failure = error.description;
                                                       done = true;
                                                   });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    // gtest evaluates the streamed message only when the assertion fails, and then failure has a
    // value, so the dereference is reached only with a value present.
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    EXPECT_TRUE(AccountManager::isUsingDefaultUser());
    // 7 is the id the emulator gives the registered shared user, unlike the 42 of the personal
    // login.
    EXPECT_EQ(AccountManager::currentUser()->cmsID(), 7);
    EXPECT_FALSE(KeychainBridge::token().isEmpty());
    const std::vector<std::string> requests = loggedRequests();
    // Exactly one request: registration uses neither the HEAD probe nor the login endpoint.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /api2/auth/register/", 0), 0u) << requests[0];

    // Asked for a personal token in this mode, the client registers too.
    clearRequestLog();
    bool registered = false;
    // No failure callback is given; a failed registration would leave registered false, and the
    // spin would report it.
    InterfaceManager::sharedInstance().getTokenWithUsername(
        QStringLiteral("someone"), QStringLiteral("pw"),
        [&](const std::optional<QString>& token, const std::optional<QString>&) { registered = token.has_value(); },
        nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return registered; }));
    // Any request the client made must avoid the new login, whatever user name was passed.
    for (const std::string& request : loggedRequests()) {
        EXPECT_EQ(request.find("loginv2"), std::string::npos) << request;
    }
}

TEST_F(LoginManagerTest, ManagedLoginReportsRequestErrorsAndNeverRenewsAutomatically) {
    // The "emm" deployment selects the managed login, which has its own endpoint and never offers
    // the offline question.
    writeDeployment(QStringLiteral("emm"));
    struct Case {
        const char* name;
        QString user;
        QString password;
        std::optional<json> fault;
        bool succeeds;
        QString failure;
    };
    // The server-error rule applies once ("times": 1), so it hits only that case's request. Its
    // expected text names the status, the method and the full URL built from m_baseUrl.
    const std::vector<Case> cases = {
        {"accepted", QStringLiteral("alice@corp.example"), QStringLiteral("abcdeF1"), std::nullopt, true, QString()},
        {"refused", QStringLiteral("alice@corp.example"), QStringLiteral("wrong"), std::nullopt, false,
         QStringLiteral("Please check your username and password, that your account has been activated and has "
                       "sufficient rights.")},
        {"server error", QStringLiteral("alice@corp.example"), QStringLiteral("abcdeF1"),
         json{{"path", "/api2/auth/corvaneLogin"}, {"kind", "status"}, {"status", 500}, {"times", 1}}, false,
         QStringLiteral("The server answered with status 500 (GET %1/api2/auth/corvaneLogin)").arg(m_baseUrl)},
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
        // Even the server error brings no alert: the managed login reports the error instead of
        // offering to go offline.
        EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    }

    clearRequestLog();
    std::optional<bool> loggedIn;
    // The result is asserted right after the call without spinning, so the callback has already
    // run before checkLoginWithBlock returns. In this mode it answers false and sends nothing,
    // meaning no automatic renewal.
    LoginManager::checkLoginWithBlock([&](bool answer, const std::optional<Error>&) { loggedIn = answer; });
    ASSERT_TRUE(loggedIn.has_value());
    EXPECT_FALSE(*loggedIn);
    EXPECT_TRUE(loggedRequests().empty());
}

TEST_F(LoginManagerTest, AutomaticReloginUsesTheStoredCredentials) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    clearRequestLog();
    std::optional<bool> loggedIn;
    // For a personal login the same check sends a new probe and login with the stored credentials,
    // so the answer comes back asynchronously.
    LoginManager::checkLoginWithBlock([&](bool answer, const std::optional<Error>&) { loggedIn = answer; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return loggedIn.has_value(); }));
    EXPECT_TRUE(*loggedIn);
    // Exactly the request pair a manual login sends, so the stored credentials took the normal
    // new-login path.
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"HEAD /api2/auth/loginv2", "GET /api2/auth/loginv2"}));
}

TEST_F(LoginManagerTest, LogoutStopsTheSyncAndEndsTheLoginWindow) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    // Marks the sync as running so the logout has something to stop; stops counts the stop calls.
    m_sync->active = true;
    clearRequestLog();
    LoginManager::logout();
    EXPECT_EQ(m_sync->stops, 1);
    // Removing the last-login date ends the validity window, which isLoggedIn then reports as
    // false.
    EXPECT_FALSE(core::UserDefaults::standard().contains(LoginManager::lastLoginKey()));
    EXPECT_FALSE(LoginManager::isLoggedIn());
    // The user name stays in the keychain after logout.
    EXPECT_EQ(KeychainBridge::username(), QString::fromUtf8(kUserName));
    // The logout request goes out after logout() returns, so the test waits for it to appear in
    // the log.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !loggedRequests().empty(); }));
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"GET /api2/auth/logout"}));
    // Biometric login is unavailable after logout.
    EXPECT_FALSE(BiometricAuthHelper::isBiometricIDAvailable());
}

// With offline mode on and the stored login expired (its credentials dropped as the app starts), the user logs in
// with the password alone: the user is current again, so the content locale stored for the user is current too, and
// the keychain holds the name and password without another user's token.
TEST_F(LoginManagerTest, AnOfflineLoginAfterTheStoredLoginExpiredMakesTheUserCurrent) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    ASSERT_NE(AccountManager::currentUser(), nullptr);
    setOfflineMode(true);
    // Dropping the credentials is what also clears the current user, as the next assertion shows;
    // this matches the state of a start after the stored login expired.
    KeychainBridge::deleteCredentials();
    ASSERT_EQ(AccountManager::currentUser(), nullptr);
    bool done = false;
    std::optional<Error> failure;
    LoginManager::loginOfflineUserWithName(
        QString::fromUtf8(kUserName), QString::fromUtf8(kPassword), [&] { done = true; },
        [&](const Error& error) {
            failure = error;
            done = true;
        });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    ASSERT_FALSE(failure.has_value()) << failure->logText().toStdString();
    User* current = AccountManager::currentUser();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->username(), QString::fromUtf8(kUserName));
    EXPECT_EQ(KeychainBridge::username(), QString::fromUtf8(kUserName));
    // The offline login stores the name and password with an empty token rather than the token of
    // an earlier session.
    EXPECT_TRUE(KeychainBridge::token().isEmpty());
    // Reset at the end so the next test starts online.
    setOfflineMode(false);
}

// A login request the server rejects as malformed must not put the password or the app secret, which the old
// login and the registration carry in their paths, into the app log, the traffic log or the caller's error.
TEST_F(LoginManagerTest, RejectedLoginRequestsKeepCredentialsOutOfLogsAndErrors) {
    struct Case {
        const char* name;
        const char* loginMode;
        std::vector<json> faults;
    };
    // Making the probe answer 404 forces the old login, which puts the credentials in its path.
    const json probeMissing = {{"method", "HEAD"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 404}};
    // Two personal cases reach the old login through the probe rule and get a 4xx back. The
    // "default" case fails the registration, whose path carries the app secret.
    const std::vector<Case> cases = {
        {"old login answered 400",
         "personal",
         {probeMissing, {{"path", "^/api2/auth/login/.*$"}, {"kind", "status"}, {"status", 400}}}},
        {"old login answered 418",
         "personal",
         {probeMissing, {{"path", "^/api2/auth/login/.*$"}, {"kind", "status"}, {"status", 418}}}},
        {"registration answered 400",
         "default",
         {{{"path", "^/api2/auth/register/.*$"}, {"kind", "status"}, {"status", 400}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules added with addFault accumulate on the emulator, so each case starts by deleting
        // all of them.
        control("DELETE", "/_control/faults");
        writeDeployment(QString::fromLatin1(c.loginMode));
        for (const json& fault : c.faults) {
            addFault(fault);
        }
        // Each case logs into a fresh temporary directory through the app's own line formatter.
        // The traffic logger records at full level, so anything that could leak is written where
        // it can be read back.
        QTemporaryDir logs;
        auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
        logging::setLineFormatter(*sink, QVLogFormatter());
        logging::setSinks({sink});
        HTTPTrafficLogger& traffic = HTTPTrafficLogger::sharedLogger();
        traffic.setLevel(HTTPTrafficLogger::kLevelFull);
        traffic.startLogging();

        const TokenOutcome outcome = requestToken();

        traffic.stopLogging();
        // Flushed before reading, or buffered lines might not yet be in the file.
        logging::flush();
        const QString logged = testsupport::readTextFile(sink->currentLogFile());
        // Sinks are detached before the temporary directory, which deletes itself when it goes out
        // of scope, is removed at the end of the iteration.
        logging::setSinks({});
        ASSERT_TRUE(outcome.error.has_value());
        // A 4xx refusal is reported as kStatusNotAccepted with the HTTP status kept in httpStatus.
        EXPECT_EQ(outcome.error->code, net::kStatusNotAccepted) << outcome.error->logText().toStdString();
        EXPECT_GE(outcome.error->httpStatus, 400);
        // Proves the traffic log recorded the failed exchange, so the secrets are missing from it
        // by redaction and not because nothing was written.
        EXPECT_TRUE(logged.contains(QStringLiteral("[Error]"))) << "the traffic log saw the failure";
        const std::vector<std::pair<const char*, QString>> texts = {
            {"app and traffic log", logged},
            {"error description", outcome.error->description},
            {"error body", QString::fromUtf8(outcome.error->body)}};
        for (const auto& [where, text] : texts) {
            SCOPED_TRACE(where);
            // Each secret fragment is checked in every form in which a path, a log line or an
            // error body could carry it, together with the app secret.
            for (const QString& secret : {QStringLiteral("Pa55"), QStringLiteral("w%C3%B6rd"),
                                          QString::fromUtf8("w\xC3\xB6rd"), QString::fromLatin1(kAppSecret)}) {
                EXPECT_FALSE(text.contains(secret)) << text.toStdString();
            }
        }
    }
}

// Only an answer that says the new login does not exist selects the old one, which carries the password in its
// path; a server that refuses the credentials there refuses them, and only a server out of reach leads to the
// offline login.
TEST_F(LoginManagerTest, OnlyAMissingNewLoginFallsBackAndOnlyAnUnreachableServerGoesOffline) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    struct Case {
        const char* name;
        // The probe fault uses 404 or 405 to select the old login and 500 or 503 to stand for a
        // failing server.
        int probeStatus;     // 0: the probe is answered as usual
        int oldLoginStatus;  // 0: the old login is answered as usual
        QString password;
        bool oldLoginSent;
        QString failure;  // empty: the login succeeds; else how the failure text starts
    };
    const QString refused = QStringLiteral("Please check your username and password, that your account has been activated and has "
                       "sufficient rights.");
    // A 5xx on the probe fails at once with its status and sends no old login. A 404 or 405
    // selects the old login. There, a 401 or 403 is reported as a refusal and a 500 as a status
    // error. None of the cases asks to go offline, since the server answered every time.
    const std::vector<Case> cases = {
        {"probe answered 503", 503, 0, QString::fromUtf8(kPassword), false,
         QStringLiteral("The server answered with status 503")},
        {"probe answered 500", 500, 0, QString::fromUtf8(kPassword), false,
         QStringLiteral("The server answered with status 500")},
        {"old login answered 401", 404, 401, QString::fromUtf8(kPassword), true, refused},
        {"old login answered 403", 405, 403, QString::fromUtf8(kPassword), true, refused},
        {"old login refuses a wrong password", 404, 0, QStringLiteral("wrong"), true, refused},
        {"old login answered 500", 404, 500, QString::fromUtf8(kPassword), true,
         QStringLiteral("The server answered with status 500")},
        {"probe answered 405, old login accepts", 405, 0, QString::fromUtf8(kPassword), true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not logged in any more, without a logout request racing the login's in the emulator's log.
        core::UserDefaults::standard().remove(LoginManager::lastLoginKey());
        control("DELETE", "/_control/faults");
        clearRequestLog();
        if (c.probeStatus != 0) {
            addFault(
                {{"method", "HEAD"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", c.probeStatus}});
        }
        if (c.oldLoginStatus != 0) {
            addFault({{"path", "^/api2/auth/login/.*$"}, {"kind", "status"}, {"status", c.oldLoginStatus}});
        }
        // "No" is passed only in case a question appears; the next assertion expects none.
        const Attempt attempt = attemptLogin(QString::fromUtf8(kUserName), c.password, QStringLiteral("No"));
        EXPECT_TRUE(attempt.alerts.isEmpty()) << attempt.alerts.join(QLatin1Char('|')).toStdString();
        // The emulator logs a request once it has answered, so the last one may still be on its way.
        const std::size_t expectedCount = c.oldLoginSent ? 2 : 1;
        // Waits until at least the expected number of requests is logged, then requires the exact
        // count, so an extra request still fails.
        ASSERT_TRUE(testsupport::spinUntil([&] { return loggedRequests().size() >= expectedCount; }));
        const std::vector<std::string> requests = loggedRequests();
        ASSERT_EQ(requests.size(), expectedCount);
        EXPECT_EQ(requests[0], "HEAD /api2/auth/loginv2");
        // The second request must be the path-based old login, not the new GET.
        const bool oldLoginSent = requests.size() == 2 && requests[1].rfind("GET /api2/auth/login/", 0) == 0;
        EXPECT_EQ(oldLoginSent, c.oldLoginSent);
        // An empty failure text marks the one case that succeeds; it must also leave the user
        // logged in.
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(attempt.succeeded);
            EXPECT_TRUE(LoginManager::isLoggedIn());
            continue;
        }
        ASSERT_TRUE(attempt.failure.has_value());
        // Only the start of the text is compared, because status errors go on to name the request.
        EXPECT_TRUE(attempt.failure->startsWith(c.failure)) << attempt.failure->toStdString();
        EXPECT_FALSE(attempt.succeeded);
        EXPECT_FALSE(LoginManager::isLoggedIn());
    }
}

// Every login request carries the app's version, as the factory's plain requests do; the new and the managed
// login also the device headers and the user's credentials.
TEST_F(LoginManagerTest, LoginRequestsCarryTheAppVersionAndTheirDeviceHeaders) {
    const QString previousVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.9"));
    // The guard restores the previous version even when an assertion below returns early.
    const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationVersion(previousVersion); });

    // The four calls produce six /api2/auth/ requests in this order: the probe and the new login;
    // the probe answered 404 once and the old login; the registration in the default mode; and the
    // managed login in the emm mode.
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    // "times": 1 limits the 404 to this login's probe, so the first login is unaffected.
    addFault({{"method", "HEAD"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 404}, {"times", 1}});
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    writeDeployment(QStringLiteral("default"));
    ASSERT_TRUE(requestToken().token.has_value());
    writeDeployment(QStringLiteral("emm"));
    bool managed = false;
    LoginManager::corvaneLoginWithUsername(
        QStringLiteral("alice@corp.example"), QStringLiteral("abcdeF1"), [&] { managed = true; },
        [&](const Error& error) { ADD_FAILURE() << error.logText().toStdString(); });
    ASSERT_TRUE(testsupport::spinUntil([&] { return managed; }));

    struct Expected {
        const char* request;
        bool deviceHeaders;
    };
    // Only the new login and the managed login carry the device headers; every entry must carry
    // the app version.
    const std::vector<Expected> expected = {
        {"HEAD /api2/auth/loginv2", false}, {"GET /api2/auth/loginv2", true},    {"HEAD /api2/auth/loginv2", false},
        {"GET /api2/auth/login/", false},   {"GET /api2/auth/register/", false}, {"GET /api2/auth/corvaneLogin", true},
    };
    // The emulator logs a request once it has answered, so the last one may still be on its way.
    std::vector<json> logins;
    // The log grows while waiting, so the filtered list is rebuilt on each poll, keeping only
    // login, registration and logout paths.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        logins.clear();
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()).rfind("/api2/auth/", 0) == 0) {
                logins.push_back(entry);
            }
        }
        return logins.size() >= expected.size();
    }));
    ASSERT_EQ(logins.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& entry = logins[i];
        const std::string request = entry.value("method", std::string()) + " " + entry.value("path", std::string());
        SCOPED_TRACE(request);
        // The expected entry is a prefix, because the old login and registration paths go on with
        // credentials.
        EXPECT_EQ(request.rfind(expected[i].request, 0), 0u);
        const json& headers = entry["headers"];
        EXPECT_EQ(headers.value("App-version", std::string("<none>")), "3.1.9");
        if (expected[i].deviceHeaders) {
            EXPECT_EQ(headers.value("X-Uid", std::string()), AccountManager::UID().toStdString());
            EXPECT_EQ(headers.value("X-App-Secret", std::string()), "<redacted>");
            EXPECT_EQ(headers.value("Authorization", std::string()), "<redacted>");
        }
    }
}

// A refusal that names a user (here the colleague whose name was typed with a wrong password) leaves the keychain and
// the current user as they were. When the colleague then logs in offline with his own password and the app goes
// online again, none of his requests carries the token of the user before him.
TEST_F(LoginManagerTest, ARefusalThatNamesAUserChangesNothingAndNobodySendsAnotherUsersToken) {
    const QString colleague = QString::fromUtf8(kAwkwardUser);
    const QString colleaguePassword = QString::fromUtf8(kAwkwardPassword);
    // The colleague logs in first so that a verifier for him exists locally; the second login
    // leaves the keychain holding the first user's name, password and token.
    ASSERT_FALSE(logIn(colleague, colleaguePassword).has_value());
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    const KeychainBridge::Credentials before = KeychainBridge::credentials();
    ASSERT_FALSE(before.token.isEmpty());

    // A single 401 whose body names user 43, so the refusal carries a user id that differs from
    // the keychain's user.
    addFault({{"method", "GET"},
              {"path", "/api2/auth/loginv2"},
              {"kind", "body"},
              {"status", 401},
              {"body", json{{"success", false}, {"userId", "43"}}.dump()},
              {"times", 1}});
    const Attempt refused = attemptLogin(colleague, QStringLiteral("wrong"), QStringLiteral("No"));
    EXPECT_EQ(refused.failure.value_or(QString()), QStringLiteral("Please check your username and password, that your account has been activated and has "
                       "sufficient rights."));
    // The whole credential set, token included, is unchanged by a refusal that names another user.
    EXPECT_EQ(KeychainBridge::credentials(), before);
    EXPECT_EQ(AccountManager::currentUsername(), QString::fromUtf8(kUserName));
    ASSERT_NE(AccountManager::currentUser(), nullptr);
    EXPECT_EQ(AccountManager::currentUser()->username(), QString::fromUtf8(kUserName));

    setOfflineMode(true);
    bool done = false;
    std::optional<Error> failure;
    // Offline, the colleague is checked against the verifier stored by his earlier login.
    LoginManager::loginOfflineUserWithName(
        colleague, colleaguePassword, [&] { done = true; },
        [&](const Error& error) {
            failure = error;
            done = true;
        });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    ASSERT_FALSE(failure.has_value()) << failure->logText().toStdString();
    EXPECT_EQ(AccountManager::currentUsername(), colleague);
    // The first user's token must not stay in the keychain once the colleague is current.
    EXPECT_NE(KeychainBridge::token(), before.token);

    setOfflineMode(false);
    clearRequestLog();
    bool answered = false;
    // Going back online, any request the client sends shows which token it used.
    InterfaceManager::sharedInstance().getAllLocalesWithCompletionBlock([&] { answered = true; },
                                                                        [&](const Error&) { answered = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return answered; }));
    bool sentAsColleague = false;
    for (const json& entry : requestLog()) {
        const std::string path = entry.value("path", std::string());
        // The emulator reports in tokenUser whose token came with a request; "42" is the first
        // user's id, so none may carry it.
        EXPECT_NE(entry.value("tokenUser", std::string()), "42") << path;
        // At least the locale list must go out with a token for 43, the user the refusal named.
        sentAsColleague =
            sentAsColleague || (path == "/api2/locale/list" && entry.value("tokenUser", std::string()) == "43");
    }
    EXPECT_TRUE(sentAsColleague) << requestLog().dump();
}

// The offline-mode question and the login's error texts exist in German, not only as English defaults.
TEST_F(LoginManagerTest, GermanUsersGetTheLoginQuestionAndErrorsInGerman) {
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    // The guard switches back to English even if an assertion ends the test early.
    const auto english = qScopeGuard([] { LanguageSwitcher::setLanguage(QStringLiteral("en")); });

    // A wrong password online is refused without a question, so no button text is needed.
    const Attempt refusedOnline = attemptLogin(QString::fromUtf8(kUserName), QStringLiteral("wrong"), QString());
    // german() gives the expected German text for each key, so the refusal must use the translated
    // check-user message.
    EXPECT_EQ(refusedOnline.failure.value_or(QString()).toStdString(), german("CHECK_USER").toStdString());

    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    // With the emulator stopped, the right password leads to the offline question, whose text is
    // read from the alert itself.
    stopEmulator();
    bool done = false;
    LoginManager::loginWithUserName(
        QString::fromUtf8(kUserName), QString::fromUtf8(kPassword), [&] { done = true; },
        [&](const Error& error) { ADD_FAILURE() << error.logText().toStdString(); });
    ASSERT_TRUE(testsupport::spinUntil([] { return ui::AlertHost::shared().currentAlert() != nullptr; }));
    const std::shared_ptr<ui::AlertController> question = ui::AlertHost::shared().currentAlert();
    EXPECT_EQ(question->title().toStdString(), german("OFFLINE_MODE_TITLE").toStdString());
    EXPECT_EQ(question->message().toStdString(), german("OFFLINE_MODE_LOGIN").toStdString());
    // The order is fixed: "No" at index 0, then "Yes".
    ASSERT_EQ(question->buttonCount(), 2);
    EXPECT_EQ(question->buttonTitle(0).toStdString(), german("NO").toStdString());
    EXPECT_EQ(question->buttonTitle(1).toStdString(), german("YES").toStdString());
    ASSERT_TRUE(ui::testkit::pressAlertButton(german("NO")));
    // Answering "No" with the right password still ends in success; the error callback would fail
    // the test.
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));

    // The server is still down, but the verifier refuses the wrong password before any question.
    const Attempt refusedOffline = attemptLogin(QString::fromUtf8(kUserName), QStringLiteral("wrong"), QString());
    EXPECT_EQ(refusedOffline.failure.value_or(QString()).toStdString(), german("CHECK_USER").toStdString());
    setOfflineMode(true);
    // In offline mode the same wrong password gets the no-connection text instead.
    const Attempt noConnection = attemptLogin(QString::fromUtf8(kUserName), QStringLiteral("wrong"), QString());
    EXPECT_EQ(noConnection.failure.value_or(QString()).toStdString(), german("NO_CONNECTION").toStdString());
}

TEST(PasswordVerifierTest, MatchesOnlyTheSamePasswordAndRefusesDamagedVerifiers) {
    const QString password = QStringLiteral("P\xC3\xA4sswort \xE2\x82\xAC 1");
    const QString verifier = PasswordVerifier::create(QString::fromUtf8("P\xC3\xA4sswort \xE2\x82\xAC 1"));
    // Each call draws a new salt, so two verifiers for the same password differ.
    EXPECT_NE(verifier, PasswordVerifier::create(password)) << "each verifier has its own salt";
    // A verifier has four '$'-separated fields: scheme, iteration count, salt and derived key, in
    // the order qtMade rebuilds below.
    const QStringList parts = verifier.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4);
    struct Case {
        const char* name;
        QString verifier;
        QString password;
        bool matches;
    };
    // The cases swap in one field at a time. An iteration count of 1 is refused, while qtMade's
    // 1000 is accepted, so the lowest accepted count lies above 1 and at most 1000. A salt that
    // cannot be decoded, a bare hex digest and an empty password never match.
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
    // Verifiers saved before the derivation moved to libcrypto were made with Qt's PBKDF2: they still match.
    const QByteArray salt("0123456789abcdef");
    // Built with Qt's PBKDF2 using SHA-256, 1000 iterations and a 32-byte key, then encoded in the
    // same four-field, base64 form.
    const QString qtMade =
        QStringList{QStringLiteral("pbkdf2-sha256"), QStringLiteral("1000"), QString::fromLatin1(salt.toBase64()),
                    QString::fromLatin1(QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                                           password.toUtf8(), salt, 1000, 32)
                                            .toBase64())}
            .join('$');
    EXPECT_TRUE(PasswordVerifier::matches(qtMade, password));
    // One extra character is enough to refuse the same Qt-made verifier.
    EXPECT_FALSE(PasswordVerifier::matches(qtMade, password + QStringLiteral("x")));
    // The comparison needs equal length and equal bytes: a difference in the last byte or a
    // shorter second argument both give false.
    EXPECT_TRUE(PasswordVerifier::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(PasswordVerifier::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(PasswordVerifier::constantTimeEquals("abc", "ab"));
}

}  // namespace
}  // namespace backendtest
