// Login answers against the emulator act only for the login they were asked in: a renewal, a registration of the
// shared user or a login whose answer comes after a logout (and after a colleague's login) writes no credentials,
// makes nobody current and puts no server id on any user. And a kept password that the server refuses goes.
#include "app/backend/SyncManager.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/entities/User.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpTypes.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <algorithm>
#include <set>

namespace backendtest {
namespace {

using nlohmann::json;

// Which exchanges of the app's HTTP clients started and which finished (cancelled ones too).
class LoginExchangeWatch final : public net::HttpObserver {
public:
    // Records "METHOD path" (path only, no host or query) with the request id, in start order, so
    // lastStarted can search from the newest exchange back.
    void requestStarted(const net::RequestRecord& request) override {
        started.emplace_back(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path(), request.id);
    }
    // Only the id is kept and the response is ignored, so release can wait for an exchange however
    // it ended, including a cancellation.
    void requestFinished(const net::RequestRecord& request, const net::ResponseRecord&) override {
        finished.insert(request.id);
    }
    // The last exchange started whose "METHOD path" matches `pattern`.
    std::optional<quint64> lastStarted(const QRegularExpression& pattern) const {
        // Searches newest first, so when a path was requested more than once the most recent
        // exchange is returned; no match gives nullopt.
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            if (pattern.match(it->first).hasMatch()) {
                return it->second;
            }
        }
        return std::nullopt;
    }

    // A vector keeps start order and repeated paths; finished is a set because only membership is
    // ever asked.
    std::vector<std::pair<QString, quint64>> started;
    std::set<quint64> finished;
};

// Who the app takes for the user: what a restart would resume with, and what every user record holds.
struct SeenAccount {
    KeychainBridge::Credentials keychain;
    QString currentUsername;
    QString storedCurrentUser;
    bool loggedOut = false;
    // Each user record's username and cmsID; account() sorts these so that comparing two snapshots
    // does not depend on the store's order.
    std::vector<std::pair<QString, std::optional<qint64>>> users;

    // Defaulted equality compares every field, so one changed credential, current-user value,
    // logout flag or user id makes two snapshots differ.
    friend bool operator==(const SeenAccount&, const SeenAccount&) = default;
};

// Lets EXPECT_EQ print both SeenAccount values when they differ; a user without a cmsID prints
// "-".
std::ostream& operator<<(std::ostream& out, const SeenAccount& account) {
    out << "keychain " << account.keychain.username.toStdString() << "/" << account.keychain.password.toStdString()
        << " token " << account.keychain.token.toStdString() << ", current " << account.currentUsername.toStdString()
        << " (stored " << account.storedCurrentUser.toStdString() << ")" << (account.loggedOut ? ", logged out" : "")
        << ", users";
    for (const auto& [name, id] : account.users) {
        out << " " << name.toStdString() << "=" << (id ? std::to_string(*id) : std::string("-"));
    }
    return out;
}

// Filled by the callbacks of a started request: succeeded by the success path, error by the
// failure path; untouched fields mean that callback never ran.
struct FenceOutcome {
    bool succeeded = false;
    std::optional<Error> error;
};

class LoginSessionFenceTest : public BackendTestWorld {
protected:
    // Registered as a shared observer so the watch sees the exchanges of the app's HttpClients; it
    // is removed before the world tears down, because m_watch dies with the fixture.
    void SetUp() override {
        BackendTestWorld::SetUp();
        net::HttpClient::addSharedObserver(&m_watch);
    }
    void TearDown() override {
        net::HttpClient::removeSharedObserver(&m_watch);
        BackendTestWorld::TearDown();
    }

    // Draining the main queue first lets callbacks already posted there run before the snapshot is
    // taken.
    SeenAccount account() {
        testsupport::drainMainQueue();
        SeenAccount now{KeychainBridge::credentials(),
                        AccountManager::currentUsername(),
                        core::UserDefaults::standard().value(AccountManager::currentUserKey()).toString(),
                        UserSession::isLoggedOut(),
                        {}};
        for (User* user : store::records::findAll<User>()) {
            now.users.emplace_back(user->username(), user->cmsID());
        }
        std::sort(now.users.begin(), now.users.end());
        return now;
    }

    // Holds the next request of `method` on `path` (a pattern of the whole path) until the faults are cleared.
    void holdNext(const std::string& method, const std::string& path) {
        // "times" 1 makes the emulator hold only the next matching request; later ones pass.
        addFault({{"method", method}, {"path", path}, {"kind", "hold"}, {"times", 1}});
    }
    // Waits until the held request reached the server; answers the app's exchange of it.
    quint64 waitUntilHeld(const QRegularExpression& exchange) {
        // The one-time hold counts as reached once the emulator's fault list is empty, meaning the
        // fault was used up; if no exchange matches, the failed expectation is recorded and 0 is
        // returned.
        EXPECT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));
        const std::optional<quint64> held = m_watch.lastStarted(exchange);
        EXPECT_TRUE(held.has_value());
        return held.value_or(0);
    }
    // Lets the held request answer and waits until the app is done with its exchange (answered or cancelled).
    void release(quint64 held) {
        // Deleting all faults lets the held request answer; the wait then ends when the app
        // finishes that exchange, and the drain runs the handlers it posted before anything is
        // checked.
        control("DELETE", "/_control/faults");
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_watch.finished.contains(held); }));
        testsupport::drainMainQueue();
    }

    // Both callbacks end the wait, so the login's result is not checked here; callers check the
    // session afterwards.
    void logInManaged(const QString& user) {
        bool done = false;
        LoginManager::corvaneLoginWithUsername(
            user, QStringLiteral("abcdeF1"), [&] { done = true; }, [&](const Error&) { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    }
    void logInSharedUser() {
        bool done = false;
        LoginManager::loginDefaultUserWithSuccessBlock([&] { done = true; }, [&](const Error&) { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    }

    // A request in the user's name that meets an expired token: the favourite folders.
    void askFavoriteFolders(FenceOutcome& outcome) {
        // The callbacks capture outcome by reference, so the FenceOutcome must outlive the
        // request; the tests keep it until after release.
        InterfaceManager::sharedInstance()._sendRequest(
            InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")),
            [&outcome](const json&) { outcome.succeeded = true; },
            [&outcome](const Error& error) { outcome.error = error; });
    }

    LoginExchangeWatch m_watch;
};

// The user's renewal of an expired token is held; the user logs out (and a colleague logs in) before it answers.
TEST_F(LoginSessionFenceTest, ALateRenewalNeitherBringsBackTheUserWhoLeftNorKeepsHisToken) {
    const QString alice = QString::fromUtf8(kUserName);
    const QString colleague = QString::fromUtf8(kAwkwardUser);
    // Each pass starts by logging alice in and ends with a logout, so the second pass starts from
    // the same state as the first.
    for (const bool colleagueLogsIn : {true, false}) {
        SCOPED_TRACE(colleagueLogsIn ? "a colleague logs in before the answer" : "nobody logs in");
        ASSERT_FALSE(logIn(alice, QString::fromUtf8(kPassword)).has_value());
        // Kept from before the expiry so the pass without a colleague can show that the late
        // renewal left the old token in place.
        const QString aliceToken = KeychainBridge::token();
        // Tokens are expired before the hold is set, so the folders request meets an expired token
        // and its renewal is the GET on loginv2 that gets held.
        control("POST", "/_control/tokens/expire");
        holdNext("GET", "/api2/auth/loginv2");
        FenceOutcome folders;
        askFavoriteFolders(folders);
        const quint64 held = waitUntilHeld(QRegularExpression(QStringLiteral("^GET .*/auth/loginv2$")));

        LoginManager::logout();
        if (colleagueLogsIn) {
            ASSERT_FALSE(logIn(colleague, QString::fromUtf8(kAwkwardPassword)).has_value());
        }
        // Taken after the logout and any colleague login but before the answer; the late answer
        // must change nothing in it.
        const SeenAccount before = account();
        release(held);

        EXPECT_EQ(account(), before);
        if (colleagueLogsIn) {
            EXPECT_EQ(KeychainBridge::username(), colleague);
            EXPECT_EQ(KeychainBridge::password(), QString::fromUtf8(kAwkwardPassword));
            EXPECT_EQ(AccountManager::currentUsername(), colleague);
            EXPECT_EQ(core::UserDefaults::standard().value(AccountManager::currentUserKey()).toString(), colleague);
        } else {
            EXPECT_EQ(KeychainBridge::token(), aliceToken) << "the logged-out user's token is not renewed";
            EXPECT_TRUE(UserSession::isLoggedOut());
        }
        // The folders request must fail with a logged-out error rather than be retried with a
        // renewed token.
        ASSERT_TRUE(folders.error.has_value());
        EXPECT_TRUE(InterfaceManager::isLoggedOutError(*folders.error)) << folders.error->logText().toStdString();
        EXPECT_FALSE(folders.succeeded);
        EXPECT_EQ(m_loginScreens, 0);
        // Logs out again, the colleague as well, so the next pass begins with nobody logged in.
        LoginManager::logout();
    }
}

// Every login answer handler, held while the session it was asked in ends: none of them acts for the next one.
TEST_F(LoginSessionFenceTest, NoLoginAnswerActsAfterTheSessionItWasAskedInEnded) {
    enum class Session { Personal, Shared, Managed };
    struct Case {
        const char* name;
        Session session;
        bool expireTokens;
        // Each fault is a JSON object in the same form holdNext sends.
        std::vector<json> faults;  // before the held request
        std::string heldMethod;
        std::string heldPath;
        // A pattern over "METHOD path" as the watch records it, used to find the held exchange;
        // heldPath is instead the emulator's pattern of the whole path.
        const char* heldExchange;
        std::function<void(FenceOutcome&)> start;
        bool colleagueLogsIn;  // a login at the login screen cannot start while another login runs
    };
    const QString alice = QString::fromUtf8(kUserName);
    const QString password = QString::fromUtf8(kPassword);
    // Builds the success and failure callbacks writing into outcome by reference; the outcome
    // lives for one pass of the case loop.
    const auto reportTo = [](FenceOutcome& outcome) {
        return std::make_pair([&outcome] { outcome.succeeded = true; },
                              [&outcome](const Error& error) { outcome.error = error; });
    };
    // Counts as success only when the renewal yields a token; the second optional argument is
    // ignored.
    const auto renewal = [alice, password](FenceOutcome& outcome) {
        InterfaceManager::sharedInstance().renewTokenWithUsername(
            alice, password,
            [&outcome](const std::optional<QString>& token, const std::optional<QString>&) {
                outcome.succeeded = token.has_value();
            },
            [&outcome](const Error& error) { outcome.error = error; });
    };
    // In the second case the HEAD on loginv2 is answered 404 once, so the renewal goes to the old
    // login path, and that request is the one held.
    const std::vector<Case> cases = {
        {"the REST client's renewal by the new login",
         Session::Personal,
         true,
         {},
         "GET",
         "/api2/auth/loginv2",
         "^GET .*/auth/loginv2$",
         [this](FenceOutcome& outcome) { askFavoriteFolders(outcome); },
         true},
        {"the REST client's renewal by the old login",
         Session::Personal,
         true,
         {json{{"method", "HEAD"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 404}, {"times", 1}}},
         "GET",
         "/api2/auth/login/.*",
         "^GET .*/auth/login/",
         [this](FenceOutcome& outcome) { askFavoriteFolders(outcome); },
         true},
        {"the renewal of the viewer and the downloads",
         Session::Personal,
         false,
         {},
         "GET",
         "/api2/auth/loginv2",
         "^GET .*/auth/loginv2$",
         renewal,
         true},
        {"the REST client's renewal by the shared user's registration",
         Session::Shared,
         true,
         {},
         "GET",
         "/api2/auth/register/.*",
         "^GET .*/auth/register/",
         [this](FenceOutcome& outcome) { askFavoriteFolders(outcome); },
         false},
        {"the automatic re-login",
         Session::Personal,
         false,
         {},
         "GET",
         "/api2/auth/loginv2",
         "^GET .*/auth/loginv2$",
         [](FenceOutcome& outcome) {
             // A missing error is replaced by a made-up one, so outcome.error is set even on a
             // plain false; only succeeded is checked later.
             LoginManager::checkLoginWithBlock([&outcome](bool loggedIn, const std::optional<Error>& error) {
                 outcome.succeeded = loggedIn;
                 outcome.error = error.value_or(Error(QStringLiteral("test"), 0, QStringLiteral("not logged in")));
             });
         },
         false},
        {"a personal login (also the skip login)",
         Session::Personal,
         false,
         {},
         "GET",
         "/api2/auth/loginv2",
         "^GET .*/auth/loginv2$",
         [alice, password, reportTo](FenceOutcome& outcome) {
             // Takes the two callbacks out of the pair reportTo returned, keeping their reference
             // to outcome.
             auto [success, fail] = reportTo(outcome);
             LoginManager::loginWithUserName(alice, password, success, fail);
         },
         false},
        {"the shared user's login",
         Session::Shared,
         false,
         {},
         "GET",
         "/api2/auth/register/.*",
         "^GET .*/auth/register/",
         [reportTo](FenceOutcome& outcome) {
             auto [success, fail] = reportTo(outcome);
             LoginManager::loginDefaultUserWithSuccessBlock(success, fail);
         },
         false},
        {"the managed login",
         Session::Managed,
         false,
         {},
         "GET",
         "/api2/auth/corvaneLogin",
         "^GET .*/auth/corvaneLogin$",
         [reportTo](FenceOutcome& outcome) {
             auto [success, fail] = reportTo(outcome);
             LoginManager::corvaneLoginWithUsername(QStringLiteral("alice@corp.example"), QStringLiteral("abcdeF1"),
                                                    success, fail);
         },
         false},
    };
    // Each case logs in according to its session, starts its exchange, holds it, ends the session,
    // then releases the answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.session) {
            case Session::Personal:
                // The deployment is written before the login, so the login runs under that kind of
                // deployment.
                writeDeployment(QStringLiteral("personal"));
                ASSERT_FALSE(logIn(alice, password).has_value());
                break;
            case Session::Shared:
                writeDeployment(QStringLiteral("default"));
                logInSharedUser();
                // A fresh record of the shared user, without the id its registration brings.
                AccountManager::currentUser()->setCmsID(std::nullopt);
                // Saves the cleared id and requires the save to succeed; a late registration that
                // writes an id back would then show up as a changed user in account().
                ASSERT_FALSE(store::records::saveToStoreAndWait().has_value());
                break;
            case Session::Managed:
                writeDeployment(QStringLiteral("emm"));
                logInManaged(QStringLiteral("alice@corp.example"));
                break;
        }
        // Every case must begin with a live session, or ending it would prove nothing.
        ASSERT_FALSE(UserSession::isLoggedOut());
        if (c.expireTokens) {
            control("POST", "/_control/tokens/expire");
        }
        for (const json& fault : c.faults) {
            addFault(fault);
        }
        // The hold is added after the case's other faults, which therefore apply to the requests
        // that come before the held one.
        holdNext(c.heldMethod, c.heldPath);
        FenceOutcome outcome;
        c.start(outcome);
        const quint64 held = waitUntilHeld(QRegularExpression(QString::fromLatin1(c.heldExchange)));

        LoginManager::logout();
        if (c.colleagueLogsIn) {
            ASSERT_FALSE(logIn(QString::fromUtf8(kAwkwardUser), QString::fromUtf8(kAwkwardPassword)).has_value());
        }
        const SeenAccount before = account();
        release(held);

        // The whole account snapshot must be unchanged by the late answer: no credentials, current
        // user or user id.
        EXPECT_EQ(account(), before);
        EXPECT_FALSE(outcome.succeeded);
        // The app stays logged out unless a colleague logged in meanwhile.
        EXPECT_EQ(UserSession::isLoggedOut(), !c.colleagueLogsIn);
        // A login still marked as running would block the next login, since one cannot start while
        // another runs.
        EXPECT_FALSE(LoginManager::isLoginRunning());
        EXPECT_EQ(m_loginScreens, 0);
        // A failure from the ended session must not surface as an alert.
        EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
        LoginManager::logout();
    }
}

// A password the server accepted once and now refuses leaves the keyring as soon as the server refuses it; a
// refused password that was only typed was never kept, and the kept one stays.
TEST_F(LoginSessionFenceTest, AKeptPasswordTheServerRefusesIsRemoved) {
    const QString alice = QString::fromUtf8(kUserName);
    const QString kept = QString::fromUtf8(kPassword);
    struct Case {
        const char* name;
        std::function<void()> refuse;
        bool keptPasswordGoes;
    };
    // Starts an operation with a done callback and spins until that callback is called.
    const auto waitFor = [](const std::function<void(std::function<void()>)>& start) {
        bool done = false;
        start([&done] { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
    };
    // Runs the automatic re-login with the stored credentials and only waits for it to end; its
    // result is not looked at.
    const auto relogin = [waitFor] {
        waitFor([](std::function<void()> done) {
            LoginManager::checkLoginWithBlock([done](bool, const std::optional<Error>&) { done(); });
        });
    };
    const std::vector<Case> cases = {
        {"another password typed", [&] { ASSERT_TRUE(logIn(alice, QStringLiteral("typo-pass")).has_value()); }, false},
        {"the automatic re-login", relogin, true},
        {"the automatic re-login by the old login",
         [&] {
             // This fault has no "times" entry; the DELETE after the re-login removes it so that
             // later cases do not see it.
             addFault({{"method", "HEAD"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 404}});
             relogin();
             control("DELETE", "/_control/faults");
         },
         true},
        {"the renewal of an expired token",
         [&] {
             // The expired token makes the folders request renew with the kept password, which the
             // server now refuses, so the request must fail.
             control("POST", "/_control/tokens/expire");
             FenceOutcome folders;
             askFavoriteFolders(folders);
             ASSERT_TRUE(testsupport::spinUntil([&] { return folders.error.has_value() || folders.succeeded; }));
             EXPECT_FALSE(folders.succeeded);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first serves the content unchanged and resets, so alice can log in with the
        // kept password before it is changed.
        json served = content();
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), served.dump(2)));
        control("POST", "/_control/reset");
        ASSERT_FALSE(logIn(alice, kept).has_value());
        ASSERT_EQ(KeychainBridge::password(), kept);
        // The password changes on the server (elsewhere, by the user or an administrator).
        served["users"][0]["password"] = "changed-Pa55";
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), served.dump(2)));
        control("POST", "/_control/reset");

        c.refuse();
        testsupport::drainMainQueue();
        // The username is kept in every case; only the password is cleared, and only where the
        // kept one was refused.
        EXPECT_EQ(KeychainBridge::username(), alice);
        EXPECT_EQ(KeychainBridge::password(), c.keptPasswordGoes ? QString() : kept);
        // The refused typed password must never be written to the keychain.
        EXPECT_FALSE(KeychainBridge::password().contains(QStringLiteral("typo")));
        LoginManager::logout();
    }
}

}  // namespace
}  // namespace backendtest
