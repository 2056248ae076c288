// The REST client against the emulator over loopback HTTP: path building, the refreshing send with token
// renewal, the account checks, offline mode and its question, the reachability hook and the locale hook.
#include "app/backend/HTTPSessionFactory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/logging/HTTPTrafficLogger.h"
#include "app/foundation/logging/QVLogFormatter.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/net/HttpTypes.h"
#include "platform/net/Reachability.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

namespace backendtest {
namespace {

using nlohmann::json;

// Fixture for driving the shared InterfaceManager against the emulator, using the world's logIn,
// control, addFault and request-log helpers; the two helpers below turn an asynchronous send into
// a value and pick one path out of the log.
class InterfaceManagerTest : public BackendTestWorld {
protected:
    // Records what one _sendRequest reported. Either callback sets done, so the wait in send can
    // stop on success and on failure alike, while answer and error stay separate so a test can
    // tell which callback fired.
    struct Outcome {
        bool done = false;
        std::optional<json> answer;
        std::optional<Error> error;
    };

    // Hands the path and optional body to _sendRequest and waits by spinning the event loop until
    // one callback has run. If the wait gives up, the EXPECT fails and the returned outcome has
    // done false and neither answer nor error set.
    Outcome send(const QString& path, std::optional<json> body = std::nullopt) {
        Outcome outcome;
        InterfaceManager::sharedInstance()._sendRequest(
            path,
            [&](const json& answer) {
                outcome.answer = answer;
                outcome.done = true;
            },
            [&](const Error& error) {
                outcome.error = error;
                outcome.done = true;
            },
            std::move(body));
        // spinUntil reports false when its predicate never became true, which turns a hung request
        // into a test failure instead of a hang.
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.done; }));
        return outcome;
    }

    // The logged requests of one path, oldest first.
    std::vector<json> entriesFor(const std::string& path) {
        std::vector<json> found;
        for (const json& entry : requestLog()) {
            // value() with a default treats a log entry without a path field as a non-match
            // instead of throwing.
            if (entry.value("path", std::string()) == path) {
                found.push_back(entry);
            }
        }
        return found;
    }
};

TEST_F(InterfaceManagerTest, PathsEscapeEachParameterAsOneSegmentAndEndWithTheToken) {
    // The third argument is the stored token; every expected path ends with it, so the builder
    // reads the token from the keychain rather than taking it as a parameter.
    KeychainBridge::saveUsername(QStringLiteral("alice"), QString(), QStringLiteral("tok-EN_1"));
    struct Case {
        const char* name;
        QString method;
        QString controller;
        QStringList parameters;
        QString expected;
    };
    // The controller comes first and the method second, e.g. method "list", controller "category",
    // parameter "7" give "category/list/7?token=…". Each parameter is percent-encoded as a single
    // segment, so '/', '?', '#' and '&' inside it become %2F, %3F, %23 and %26 instead of
    // splitting the path or starting the query, a space becomes %20 and not '+', and non-ASCII
    // bytes are encoded one by one.
    const std::vector<Case> cases = {
        {"plain", "list", "category", {"7"}, "category/list/7?token=tok-EN_1"},
        {"no parameters", "logout", "auth", {}, "auth/logout?token=tok-EN_1"},
        {"space and umlaut", "get", "file", {"Preis liste \xC3\xBC"}, "file/get/Preis%20liste%20%C3%BC?token=tok-EN_1"},
        {"delimiters stay inside their segment",
         "get",
         "file",
         {"a/b?c#d&e"},
         "file/get/a%2Fb%3Fc%23d%26e?token=tok-EN_1"},
        {"several parameters", "get", "imprint", {"1", "x y"}, "imprint/get/1/x%20y?token=tok-EN_1"},
    };
    // SCOPED_TRACE attaches the case name to any failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InterfaceManager::_pathForRestMethod(c.method, c.controller, c.parameters), c.expected);
    }
}

TEST_F(InterfaceManagerTest, AnExpiredTokenIsRenewedAndTheSameRequestRepeatedOnce) {
    // logIn yields an error only on failure, so an empty optional means the session is set up.
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    struct Case {
        const char* name;
        QString controllerPath;  // appended to the token path
        std::string loggedPath;
        std::optional<json> body;
    };
    // One case appends extra query parameters after the token of a GET, the other sends a POST
    // whose body also names the session. The timestamp is percent-encoded here because the path is
    // used as given, so its space and colons would otherwise break the query.
    const std::vector<Case> cases = {
        {"GET with stamp and locale",
         QStringLiteral("&timestamp=%1&locale=1")
             .arg(QString::fromLatin1(QUrl::toPercentEncoding("2024-01-02 10:00:00"))),
         "/api2/favorite/folders", std::nullopt},
        // The body names the session as the push registration does; its token is filled in below.
        {"POST with a body", QString(), "/api2/config/init",
         json{{"token", nullptr},
              {"config_json",
               {{"push_token", {{"uid", AccountManager::UID().toStdString()}, {"push_token", "0a1b2c3d"}}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The token before the renewal; it must be non-empty, or the check below that the path
        // holds it would pass trivially.
        const QString before = KeychainBridge::token();
        ASSERT_FALSE(before.isEmpty());
        // Makes the emulator reject the current token, so the first attempt of the send fails as
        // an expired session.
        control("POST", "/_control/tokens/expire");
        // Cleared after the expiry so the sequence compared below holds only this case's traffic.
        clearRequestLog();
        // The path is built now and thus carries the old token in its query, as a caller's path
        // would.
        const QString path =
            c.body ? InterfaceManager::_pathForRestMethod(QStringLiteral("init"), QStringLiteral("config"))
                   : InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
                         c.controllerPath;
        std::optional<json> body = c.body;
        // The body names the session the request starts with, so the retry has something to
        // replace.
        if (body) {
            (*body)["token"] = before.toStdString();
        }
        const Outcome outcome = send(path, body);
        ASSERT_FALSE(outcome.error.has_value()) << outcome.error->logText().toStdString();
        ASSERT_TRUE(outcome.answer.has_value());
        EXPECT_FALSE(outcome.answer->is_null());

        // Exactly one renewal (the HEAD and the GET of the login) between the first attempt and
        // one repeat, and nothing after it.
        const std::string method = c.body ? "POST " : "GET ";
        EXPECT_EQ(loggedRequests(), (std::vector<std::string>{method + c.loggedPath, "HEAD /api2/auth/loginv2",
                                                              "GET /api2/auth/loginv2", method + c.loggedPath}));
        const std::vector<json> sent = entriesFor(c.loggedPath);
        // Two sends of the path: the rejected one and the single repeat.
        ASSERT_EQ(sent.size(), 2u);
        // The repeat keeps the same query parameters as the first attempt and still has a token
        // key.
        EXPECT_EQ(sent[0]["query"], sent[1]["query"]);
        EXPECT_TRUE(sent[1]["query"].contains("token"));
        // The raw bodies are compared as the log stores them; the log masks the token value, so
        // both attempts show the same masked body.
        EXPECT_EQ(sent[0].value("body", std::string()), sent[1].value("body", std::string()));
        if (body) {
            // The retry names the new session in its body too (the server checks it); the log masks both.
            json logged = *body;
            // The expected logged body is the sent body with its token replaced by the log's mask.
            logged["token"] = "<redacted>";
            EXPECT_EQ(json::parse(sent[1].value("body", std::string())), logged);
        } else {
            // The emulator sees the decoded timestamp and locale on the repeat, so the extra
            // parameters survived the token swap and were decoded only once.
            EXPECT_EQ(sent[1]["query"].value("timestamp", std::string()), "2024-01-02 10:00:00");
            EXPECT_EQ(sent[1]["query"].value("locale", std::string()), "1");
        }
        // The keychain now holds a different token while the caller's path string still holds the
        // old one, so the repeat must have swapped the token in rather than resending the path
        // unchanged.
        const QString after = KeychainBridge::token();
        EXPECT_NE(after, before);
        EXPECT_TRUE(path.contains(before));
    }
    // A renewal with the stored credentials succeeds silently: no login screen.
    EXPECT_EQ(m_loginScreens, 0);
}

TEST_F(InterfaceManagerTest, ASecondEmptyAnswerEndsWithTokenRefreshError) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    // Two empty answers in a row: the first is taken like a rejected session and leads to a
    // renewal, the second comes after the renewal.
    addFault({{"method", "GET"}, {"path", "/api2/favorite/folders"}, {"kind", "empty"}, {"times", 2}});
    clearRequestLog();
    const Outcome outcome =
        send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
             QStringLiteral("&locale=1"));
    ASSERT_TRUE(outcome.error.has_value());
    // The second empty answer ends the request with this fixed QV error carrying status 503,
    // instead of renewing again.
    EXPECT_EQ(*outcome.error,
              Error(QStringLiteral("QV"), 503, QStringLiteral("It was not possible to refresh the token.")));
    // Only one renewal and one repeat, so two empty answers cannot make the client loop.
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"GET /api2/favorite/folders", "HEAD /api2/auth/loginv2",
                                                          "GET /api2/auth/loginv2", "GET /api2/favorite/folders"}));
}

// Both ways of breaking the renewal must reach the caller as kLoginRequiredCode and open exactly
// one login screen, of the kind the deployment calls for.
TEST_F(InterfaceManagerTest, AFailedReloginShowsTheLoginScreenAndTellsTheCaller) {
    struct Case {
        const char* name;
        QString loginMode;
        std::function<void()> breakLogin;
        bool emm;
    };
    const std::vector<Case> cases = {
        {"server error on the login", QStringLiteral("personal"),
         [this] {
             // Without times, the fault stays in force for every login of this case, which is why
             // the loop removes faults before logging in again.
             addFault({{"method", "GET"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 500}});
         },
         false},
        {"stored password no longer valid", QStringLiteral("emm"),
         [] { KeychainBridge::saveUsername(std::nullopt, QStringLiteral("changed-elsewhere"), std::nullopt); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's login fault, which would otherwise make the logIn below fail.
        control("DELETE", "/_control/faults");
        // Logging in always happens under the personal deployment. The case's mode is only
        // switched on afterwards, so it affects just the login screen shown after the failed
        // renewal.
        writeDeployment(QStringLiteral("personal"));
        ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        writeDeployment(c.loginMode);
        control("POST", "/_control/tokens/expire");
        c.breakLogin();
        // Reset after logIn so that only screens caused by this send are counted.
        m_loginScreens = 0;
        const Outcome outcome =
            send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
                 QStringLiteral("&locale=1"));
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->domain, QStringLiteral("QV"));
        EXPECT_EQ(outcome.error->code, InterfaceManager::kLoginRequiredCode);
        EXPECT_EQ(m_loginScreens, 1);
        EXPECT_EQ(m_lastLoginScreenWasEmm, c.emm);
    }
}

// The refreshing sends name the app's version as every other request does, the repeat after a renewal too.
TEST_F(InterfaceManagerTest, RefreshingSendsNameTheAppVersion) {
    // The previous version is kept, and the scope guard puts it back even when an ASSERT below
    // leaves the test early.
    const QString previousVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.9"));
    const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationVersion(previousVersion); });
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    control("POST", "/_control/tokens/expire");
    clearRequestLog();

    const Outcome got =
        send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
             QStringLiteral("&locale=1"));
    ASSERT_FALSE(got.error.has_value()) << got.error->logText().toStdString();
    // A registration body shaped like the one in the retry test, naming the renewed session.
    const json registration = {
        {"token", KeychainBridge::token().toStdString()},
        {"config_json", {{"push_token", {{"uid", AccountManager::UID().toStdString()}, {"push_token", "0a1b2c3d"}}}}}};
    const Outcome posted =
        send(InterfaceManager::_pathForRestMethod(QStringLiteral("init"), QStringLiteral("config")), registration);
    ASSERT_FALSE(posted.error.has_value()) << posted.error->logText().toStdString();

    // The GET goes through a renewal, and the POST follows on the new session without one.
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"GET /api2/favorite/folders", "HEAD /api2/auth/loginv2",
                                                          "GET /api2/auth/loginv2", "GET /api2/favorite/folders",
                                                          "POST /api2/config/init"}));
    for (const json& entry : requestLog()) {
        const std::string path = entry.value("path", std::string());
        // Requests to /_control/ come from the test's own control calls, not from the client, so
        // they are skipped; rfind with position 0 tests only the prefix.
        if (path.rfind("/_control/", 0) == 0) {
            continue;
        }
        SCOPED_TRACE(entry.value("method", std::string()) + " " + path);
        EXPECT_EQ(entry["headers"].value("App-version", std::string("<none>")), "3.1.9");
    }
}

// A logout answered only after the user logged in again belongs to the session it ended: it neither repeats itself
// with the new session's token nor renews a token, and the new session goes on as if it had not come. A logout of
// a session the server had already ended is done as well, without logging in just to log out.
TEST_F(InterfaceManagerTest, ALateLogoutAnswerLeavesTheNewSessionAlone) {
    struct Case {
        const char* name;
        bool newLoginBeforeTheAnswer;
    };
    // In the first case the server ends the logged-out session because of a new login made while
    // the logout is held; in the second the session was expired before the logout was sent.
    const std::vector<Case> cases = {{"a new login came before the answer", true},
                                     {"the session had expired already", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        if (c.newLoginBeforeTheAnswer) {
            // The server keeps one session per user: the new login ends the one the logout names.
            control("POST", "/_control/tokens/login-invalidates", {{"on", true}});
            // The emulator holds back the answer to the next logout, so a login can happen while
            // it is pending.
            addFault({{"method", "GET"}, {"path", "/api2/auth/logout"}, {"kind", "hold"}, {"times", 1}});
        } else {
            control("POST", "/_control/tokens/expire");
        }
        clearRequestLog();
        bool done = false;
        std::optional<Error> failure;
        // The logout is started and not awaited here; both callbacks set done, and failure records
        // an error if one comes.
        InterfaceManager::sharedInstance().logoutWithCompletionBlock([&] { done = true; },
                                                                     [&](const Error& error) {
                                                                         failure = error;
                                                                         done = true;
                                                                     });
        if (c.newLoginBeforeTheAnswer) {
            // The logout has reached the server (and is held there) once its fault is used up.
            ASSERT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));
            // The second login happens while the logout answer is still outstanding.
            ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
            // Cleared so that the new login's own requests are not in the expectation below.
            clearRequestLog();
            control("DELETE", "/_control/faults");
        }
        // The session to protect: the token after the new login, or, in the expired case, whatever
        // the keychain holds now.
        const QString session = KeychainBridge::token();
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        EXPECT_FALSE(failure.has_value()) << failure->logText().toStdString();
        // The late logout answer neither replaces nor clears the token of the session that
        // followed.
        EXPECT_EQ(KeychainBridge::token(), session);
        // Only the logout itself: no renewal, no repeat under the new token, and in the expired
        // case no login just to log out.
        EXPECT_EQ(loggedRequests(), std::vector<std::string>{"GET /api2/auth/logout"});
        EXPECT_EQ(m_loginScreens, 0);

        if (c.newLoginBeforeTheAnswer) {
            // The new session's token still works: its next request needs no renewal.
            clearRequestLog();
            // A request on the new session goes through at once, with no renewal, so its token is
            // still the one the server accepts.
            const Outcome next =
                send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
                     QStringLiteral("&locale=1"));
            EXPECT_FALSE(next.error.has_value()) << next.error->logText().toStdString();
            EXPECT_EQ(loggedRequests(), std::vector<std::string>{"GET /api2/favorite/folders"});
            // Switched off so the following case runs with one login not ending another.
            control("POST", "/_control/tokens/login-invalidates", {{"on", false}});
        }
    }
}

TEST_F(InterfaceManagerTest, TransportAndStatusFailuresReachTheCallerUnchanged) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    // A 502 is not taken as a rejected session: no renewal and no login screen, and its status
    // reaches the error unchanged.
    addFault({{"path", "/api2/favorite/folders"}, {"kind", "status"}, {"status", 502}, {"times", 1}});
    const Outcome outcome =
        send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->httpStatus, 502);
    EXPECT_EQ(m_loginScreens, 0);
}

TEST_F(InterfaceManagerTest, ADeeplyNestedAnswerIsAnErrorNotAnAnswer) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    std::string nested;
    // The answer is an array holding an object nested 100000 levels deep, 100001 levels in all,
    // which the client must refuse rather than hand on as an answer.
    for (int level = 0; level < 100000; ++level) {
        nested += R"({"a":)";
    }
    nested += "1" + std::string(100000, '}');
    addFault({{"path", "/api2/favorite/folders"}, {"kind", "body"}, {"body", "[" + nested + "]"}, {"times", 1}});
    const Outcome outcome =
        send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")));
    EXPECT_FALSE(outcome.answer.has_value());
    ASSERT_TRUE(outcome.error.has_value());
    // The error keeps the HTTP status of the reply, 200, so callers can tell a refused body from a
    // failed request.
    EXPECT_EQ(outcome.error->code, net::kInvalidJson);
    EXPECT_EQ(outcome.error->httpStatus, 200);
}

// A locale list without end (a server once answered with gigabytes) is stopped once it passes the cap of a list
// answer; the caller gets the error and the store keeps the locales it had.
TEST_F(InterfaceManagerTest, AListAnswerWithoutEndIsStoppedAsTooLarge) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    const std::size_t before = store::records::findAll<Locale>().size();
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "announced" : "chunked");
        // In the announced case the fault declares 3 × 1024³ = 3221225472 bytes; the other is
        // labeled chunked and passes 0 for bytes.
        addFault({{"path", "/api2/locale/list"},
                  {"kind", "huge"},
                  {"bytes", announced ? 3LL * 1024 * 1024 * 1024 : 0},
                  {"times", 1}});
        bool done = false;
        std::optional<Error> error;
        InterfaceManager::sharedInstance().getAllLocalesWithCompletionBlock([&] { done = true; },
                                                                            [&](const Error& failure) {
                                                                                error = failure;
                                                                                done = true;
                                                                            });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, net::kReplyTooLarge) << error->description.toStdString();
        // No part of the oversized body is passed on in the error.
        EXPECT_TRUE(error->body.isEmpty());
        // The import never completed, so the store holds as many locales as before.
        EXPECT_EQ(store::records::findAll<Locale>().size(), before);
        EXPECT_EQ(m_loginScreens, 0);
    }
}

// A theme logo is read into memory to be decoded, under a cap of its own far below that of a list answer.
TEST_F(InterfaceManagerTest, ALogoOverItsCapIsStoppedAsTooLarge) {
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "announced" : "chunked");
        // The path pattern matches any file under /uploads/logos/, and length decides whether the
        // size is announced. The logo is 20 × 1024² = 20971520 bytes, which is over the logo's
        // cap.
        addFault({{"path", "/uploads/logos/.*"},
                  {"kind", "huge"},
                  {"bytes", 20 * 1024 * 1024},
                  {"length", announced},
                  {"times", 1}});
        bool done = false;
        std::optional<Error> error;
        InterfaceManager::sharedInstance().getLogoFromPath(
            QStringLiteral("/uploads/logos/200/logo.png"), [&](const QImage&) { done = true; },
            [&](const Error& failure) {
                error = failure;
                done = true;
            });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, net::kReplyTooLarge) << error->description.toStdString();
    }
}

TEST_F(InterfaceManagerTest, VersionAndMaintenanceChecksAlwaysAnswer) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    // Fixes the app version to 3.1.9 so the minimum versions below compare against a known value.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.9"));
    InterfaceManager& client = InterfaceManager::sharedInstance();

    struct VersionCase {
        const char* name;
        json minimum;
        std::optional<json> fault;
        bool updateRequired;
        QString version;
    };
    // The app is at 3.1.9: a minimum of 3.2.0 means an update is required and its version is
    // passed on, 3.1.0 means none is needed. A server error also reports no update and an empty
    // version, so every case yields an answer.
    const std::vector<VersionCase> versions = {
        {"older than required", "3.2.0", std::nullopt, true, QStringLiteral("3.2.0")},
        {"new enough", "3.1.0", std::nullopt, false, QString()},
        {"server error", "3.2.0",
         json{{"path", "/api2/clientversion/check"}, {"kind", "status"}, {"status", 500}, {"times", 1}}, false,
         QString()},
    };
    for (const VersionCase& c : versions) {
        SCOPED_TRACE(c.name);
        control("POST", "/_control/minimum-version", {{"version", c.minimum}});
        if (c.fault) {
            addFault(*c.fault);
        }
        std::optional<std::pair<bool, QString>> answer;
        // The callback runs in every case, server errors included; the spin below fails the test
        // if it does not.
        client.checkMinAppVersionForCms([&](bool required, const QString& version) { answer = {required, version}; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->first, c.updateRequired);
        EXPECT_EQ(answer->second, c.version);
    }

    struct MaintenanceCase {
        const char* name;
        bool serverMaintenance;
        std::optional<json> fault;
        bool expected;
    };
    // Only a 404 counts as "not in maintenance"; a 503 and an empty 2xx answer are both reported
    // as maintenance, as is the emulator's switch.
    const std::vector<MaintenanceCase> maintenance = {
        {"none: 404", false, std::nullopt, false},
        {"switched on", true, std::nullopt, true},
        {"503", false, json{{"path", "/api2/maintenance/check"}, {"kind", "status"}, {"status", 503}, {"times", 1}},
         true},
        {"empty 2xx", false, json{{"path", "/api2/maintenance/check"}, {"kind", "empty"}, {"times", 1}}, true},
    };
    for (const MaintenanceCase& c : maintenance) {
        SCOPED_TRACE(c.name);
        control("POST", "/_control/maintenance", {{"on", c.serverMaintenance}});
        if (c.fault) {
            addFault(*c.fault);
        }
        std::optional<bool> answer;
        client.checkMaintenance([&](bool inMaintenance) { answer = inMaintenance; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected);
    }

    // Offline, neither check asks the server.
    setOfflineMode(true);
    clearRequestLog();
    std::optional<bool> offlineMaintenance;
    std::optional<bool> offlineUpdate;
    client.checkMaintenance([&](bool inMaintenance) { offlineMaintenance = inMaintenance; });
    client.checkMinAppVersionForCms([&](bool required, const QString&) { offlineUpdate = required; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return offlineMaintenance && offlineUpdate; }));
    EXPECT_FALSE(*offlineMaintenance);
    EXPECT_FALSE(*offlineUpdate);
    EXPECT_TRUE(loggedRequests().empty());

    setOfflineMode(false);
    // A version nested far deeper than any answer is refused, and not remembered.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    addFault({{"method", "GET"},
              {"path", "/api2/version"},
              {"kind", "body"},
              {"body", R"({"version":)" + nested + "}"},
              {"times", 1}});
    std::optional<Error> versionError;
    client.getAPIVersionWithCompletionBlock([](const QString&) { ADD_FAILURE() << "a deep version was accepted"; },
                                            [&](const Error& error) { versionError = error; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return versionError.has_value(); }));
    EXPECT_EQ(versionError->code, net::kInvalidJson);

    std::optional<QString> apiVersion;
    // A null failure callback is accepted. The next call asks the emulator again and gets its
    // normal version, so the refused answer was not cached.
    client.getAPIVersionWithCompletionBlock([&](const QString& version) { apiVersion = version; }, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return apiVersion.has_value(); }));
    EXPECT_EQ(*apiVersion, QStringLiteral("1.0.0"));
}

TEST_F(InterfaceManagerTest, PasswordResetPostsTheFormToTheOlderRoot) {
    bool done = false;
    std::optional<Error> failure;
    // No login precedes this: the reset is sent without a session.
    InterfaceManager::sharedInstance().forgotPasswordForUser(
        QString::fromUtf8(kUserName), [&] { done = true; },
        [&](const Error& error) {
            failure = error;
            done = true;
        });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_FALSE(failure.has_value()) << failure->logText().toStdString();
    // The form goes to /api/auth/forgot, not under /api2, and is sent exactly once.
    const std::vector<json> posted = entriesFor("/api/auth/forgot");
    ASSERT_EQ(posted.size(), 1u);
    // The app secret header is sent, but the log shows only its mask.
    EXPECT_EQ(posted[0]["headers"].value("X-App-Secret", std::string()), "<redacted>") << posted[0].dump();
    EXPECT_EQ(posted[0]["headers"].value("App-version", std::string()), HTTPSessionFactory::appVersion().toStdString());
}

TEST_F(InterfaceManagerTest, OfflineModeIsTheSettingAndItsQuestionSwitchesIt) {
    for (const bool offline : {false, true}) {
        // In the test world, both reachability queries follow the offline setting and report the
        // opposite of it.
        setOfflineMode(offline);
        EXPECT_EQ(InterfaceManager::isInOfflineMode(), offline);
        EXPECT_EQ(InterfaceManager::isReachable(), !offline);
        EXPECT_EQ(InterfaceManager::isReachableViaWLAN(), !offline);
    }

    struct Case {
        const char* name;
        bool offlineBefore;
        const char* title;
        const char* press;
        bool offlineAfter;
        bool declined;
        int readConfirmationSends;
    };
    // The title shows the mode the app is in: "Offlinemode" when offline, "No connection" when
    // online. "Yes" switches the mode and reports declined false; "No" keeps the mode and reports
    // declined true. Only leaving offline mode sends read confirmations, once.
    const std::vector<Case> cases = {
        {"leave offline mode", true, "Offlinemode", "Yes", false, false, 1},
        {"stay offline", true, "Offlinemode", "No", true, true, 0},
        {"enter offline mode", false, "No connection", "Yes", true, false, 0},
        {"stay online", false, "No connection", "No", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOfflineMode(c.offlineBefore);
        // Reset per case so each case's count stands alone.
        m_sync->readConfirmationSends = 0;
        std::optional<bool> declined;
        InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock(
            [&](bool answer) { declined = answer; });
        // Waits until the alert is actually shown before looking for its title and pressing a
        // button.
        ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); }));
        EXPECT_TRUE(ui::testkit::visibleAlerts().join(QLatin1Char('\n')).contains(QLatin1String(c.title)))
            << ui::testkit::visibleAlerts().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(ui::testkit::pressAlertButton(QString::fromLatin1(c.press)));
        ASSERT_TRUE(testsupport::spinUntil([&] { return declined.has_value(); }));
        EXPECT_EQ(*declined, c.declined);
        EXPECT_EQ(InterfaceManager::isInOfflineMode(), c.offlineAfter);
        EXPECT_EQ(m_sync->readConfirmationSends, c.readConfirmationSends);
        // After an answer the manager keeps no reference to the alert, so a later question can
        // show a new one.
        EXPECT_EQ(InterfaceManager::sharedInstance().offlineAlert(), nullptr);
    }
}

TEST_F(InterfaceManagerTest, GermanUsersGetTheOfflineQuestionAndTheLoginRequestInGerman) {
    // The guard switches back to English even when an ASSERT ends the test early.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    const auto english = qScopeGuard([] { LanguageSwitcher::setLanguage(QStringLiteral("en")); });
    struct Case {
        bool offline;
        const char* title;
        const char* message;
    };
    // Each mode shows its own title and message key, both translated.
    for (const Case& c :
         {Case{true, "Offlinemode", "ALERT_ACTIVE_OFFLINEMODE"}, Case{false, "No connection", "ALERT_NO_CONNECTION"}}) {
        SCOPED_TRACE(c.title);
        setOfflineMode(c.offline);
        std::optional<bool> declined;
        InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock(
            [&](bool answer) { declined = answer; });
        ASSERT_TRUE(testsupport::spinUntil([] { return ui::AlertHost::shared().currentAlert() != nullptr; }));
        const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
        EXPECT_EQ(alert->title().toStdString(), german(c.title).toStdString());
        EXPECT_EQ(alert->message().toStdString(), german(c.message).toStdString());
        // Exactly two buttons, "NO" first and "YES" second, both translated.
        ASSERT_EQ(alert->buttonCount(), 2);
        EXPECT_EQ(alert->buttonTitle(0).toStdString(), german("NO").toStdString());
        EXPECT_EQ(alert->buttonTitle(1).toStdString(), german("YES").toStdString());
        // Declining leaves the mode as set for the next case.
        ASSERT_TRUE(ui::testkit::pressAlertButton(german("NO")));
        ASSERT_TRUE(testsupport::spinUntil([&] { return declined.has_value(); }));
    }

    setOfflineMode(false);
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    control("POST", "/_control/tokens/expire");
    // The renewal's login always fails, so the send ends in the login-required error, whose
    // description must also be in German.
    addFault({{"method", "GET"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 500}});
    const Outcome outcome =
        send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->description.toStdString(), german("LOGIN_REQUIRED").toStdString());
}

TEST_F(InterfaceManagerTest, ReachabilityWatchesTheServerHostAndResumesReadConfirmations) {
    struct HostCase {
        QString text;
        bool address;
    };
    // IPv4 and IPv6 literals count as addresses; a host name, an IPv4 form with an octet over 255
    // and an empty string do not.
    for (const HostCase& c : std::vector<HostCase>{{QStringLiteral("127.0.0.1"), true},
                                                   {QStringLiteral("::1"), true},
                                                   {QStringLiteral("cms.example.test"), false},
                                                   {QStringLiteral("999.1.1.1"), false},
                                                   {QString(), false}}) {
        EXPECT_EQ(InterfaceManager::isValidIPAddress(c.text), c.address) << c.text.toStdString();
    }
    InterfaceManager& client = InterfaceManager::sharedInstance();
    // The emulator listens on loopback, so the watched host is an address rather than a name.
    EXPECT_EQ(client.watchedHost(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(client.watchesAddress());

    // The test monitor starts unreachable and is kept as a raw pointer so the test can flip it
    // after ownership passes to the client.
    auto monitor = std::make_unique<net::TestReachability>(false);
    net::TestReachability* reachability = monitor.get();
    client.setReachabilityMonitor(std::move(monitor));
    // Becoming reachable resumes the read confirmations once.
    reachability->setReachable(true);
    EXPECT_EQ(m_sync->readConfirmationSends, 1);
    // Becoming unreachable sends nothing, so the count stays at one.
    reachability->setReachable(false);
    EXPECT_EQ(m_sync->readConfirmationSends, 1);
    // Restores a system monitor so later code does not keep the test one.
    client.setReachabilityMonitor(std::make_unique<net::SystemReachability>());
}

// Fills the store with the given number of locales, as the locale list import would.
class CountedLocales final : public LocaleListSource {
public:
    explicit CountedLocales(int count) : m_count(count) {}
    void getAllLocales(std::function<void()> completion, std::function<void(const Error&)>) override {
        for (int i = 0; i < m_count; ++i) {
            Locale* locale = store::records::create<Locale>();
            locale->setCmsID(i + 1);
            locale->setTitle(QStringLiteral("Locale %1").arg(i + 1));
        }
        store::records::saveToStoreAndWait();
        dispatch::mainQueue().async(std::move(completion));
    }

private:
    int m_count;
};

TEST_F(InterfaceManagerTest, LocaleHookPicksTheOnlyLocaleOrAsksTheUser) {
    struct Case {
        int locales;
        bool current;
        int choosers;
    };
    // One locale becomes the current one without asking; two leave none current and open the
    // chooser once; none leave none current and open no chooser.
    for (const Case& c : std::vector<Case>{{1, true, 0}, {2, false, 1}, {0, false, 0}}) {
        SCOPED_TRACE(c.locales);
        // Starts each case from an empty store and no current locale, so only this case's locales
        // count.
        store::records::deleteAll<Locale>();
        store::records::saveToStoreAndWait();
        LocaleManager::removeCurrentLocale();
        // The hook loads locales through the shared source, so replacing it decides how many
        // locales exist.
        LocaleListSource::setShared(std::make_shared<CountedLocales>(c.locales));
        int choosers = 0;
        InterfaceManager::sharedInstance().setLocaleChooserPresenter([&] { ++choosers; });
        bool completed = false;
        InterfaceManager::sharedInstance()._showLocaleSelectionWithCompletionBlock([&] { completed = true; }, nullptr);
        ASSERT_TRUE(testsupport::spinUntil([&] { return completed; }));
        EXPECT_EQ(LocaleManager::getCurrentLocale() != nullptr, c.current);
        EXPECT_EQ(choosers, c.choosers);
        // Clears the presenter, which captures this iteration's counter by reference.
        InterfaceManager::sharedInstance().setLocaleChooserPresenter(nullptr);
    }
}

}  // namespace
}  // namespace backendtest

namespace backendtest {
namespace {

TEST_F(InterfaceManagerTest, TrafficLogShowsRequestsAndAnswersButNoCredentials) {
    QTemporaryDir logs;
    // The sink writes into the temporary directory, which is removed with it when the test ends.
    auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
    logging::setLineFormatter(*sink, QVLogFormatter());
    logging::setSinks({sink});
    HTTPTrafficLogger& logger = HTTPTrafficLogger::sharedLogger();
    // At the short level each request and answer is logged as one line.
    logger.setLevel(HTTPTrafficLogger::kLevelShort);
    logger.startLogging();

    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    const Outcome outcome =
        send(InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
             QStringLiteral("&locale=1"));
    ASSERT_FALSE(outcome.error.has_value());
    logger.stopLogging();
    // Flushes before reading so every line written so far is in the file.
    logging::flush();
    const QString text = testsupport::readTextFile(sink->currentLogFile());
    // Removes the sink so later tests do not log into this directory.
    logging::setSinks({});

    const QString base = m_baseUrl + QStringLiteral("/api2/favorite/folders");
    EXPECT_TRUE(text.contains(QStringLiteral("GET '") + base)) << text.toStdString();
    // The answer line shows the status, the quoted URL starting with the base, and a duration
    // under one second, e.g. "200 '…/api2/favorite/folders?…' [0.12 s]".
    const QRegularExpression answered(
        QStringLiteral("200 '%1[^']*' \\[0\\.\\d+ s\\]").arg(QRegularExpression::escape(base)));
    EXPECT_TRUE(answered.match(text).hasMatch()) << text.toStdString();
    const KeychainBridge::Credentials stored = KeychainBridge::credentials();
    // The log shows the URLs but not the stored token, the password or the app secret.
    EXPECT_FALSE(text.contains(stored.token));
    EXPECT_FALSE(text.contains(QString::fromUtf8(kPassword)));
    EXPECT_FALSE(text.contains(QString::fromLatin1(kAppSecret)));
}

}  // namespace
}  // namespace backendtest
