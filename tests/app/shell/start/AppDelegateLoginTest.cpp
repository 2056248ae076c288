// The app coming up against the emulator: the first screen of every login mode, the device-management agent's
// answers, the sequence after a login (its requests, the version and maintenance alerts, the locale step), the
// expired-login check on coming back, and push messages.
#include "app/backend/EmmLoginViewController.h"
#include "app/backend/LoginHandOver.h"
#include "app/backend/LoginViewController.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewController.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/core/Clock.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/EmmSdk.h"
#include "platform/device/UserNotifications.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Button.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/InterfaceTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

namespace backendtest {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

constexpr const char* kSecondLocale = "5";
constexpr const char* kManagedPassword = "4mdmxyZ";

class AppDelegateLoginTest : public BackendTestWorld, public ::testing::WithParamInterface<Idiom> {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        // The version the server's minimum is compared with.
        QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
        // A test's locale step switches the language for the process; each test starts in English.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        BackendTestWorld::SetUp();
    }
    void TearDown() override {
        EXPECT_TRUE(testsupport::spinUntil([this] { return allRequestsAnswered(); }));
        m_delegate.reset();
        device::EmmSdk::shared()._reset();
        device::ApplicationLifecycle::shared()._reset();
        logging::setSinks({});
        BackendTestWorld::TearDown();
    }

    // The two-locale variant of the content: alice may choose between two countries.
    void grantSecondLocale() {
        json state = content();
        state["locales"].push_back(
            {{"id", kSecondLocale}, {"title", "Österreich"}, {"iso_full", "de_AT"}, {"iso5", "de-AT"}, {"iso2", "de"}});
        state["users"][0]["locales"].push_back(kSecondLocale);
        resetContent(state);
    }
    void resetContent(const json& state) {
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), state.dump(2)));
        control("POST", "/_control/reset");
    }

    // The managed identity of the agent's configuration, as the server of a managed deployment knows it.
    void addManagedUser() {
        json state = content();
        state["users"].push_back(
            {{"id", "44"},
             {"username", std::string("field.agent@") + EmmLoginViewController::kManagedLoginDomain},
             {"password", kManagedPassword},
             {"secret", "agent-secret"},
             {"locales", {kLocale}}});
        resetContent(state);
    }

    void writeEmmState(const json& state) { ASSERT_TRUE(testsupport::writeFile(emmFile(), state.dump())); }
    QString emmFile() const { return m_dir.filePath(QStringLiteral("emm-state.json")); }

    // Starts the app as main() does, with the deployment's login mode and further keys.
    void launch(const QString& loginMode, const QVariantMap& extra = {}) {
        QVariantMap deployment{{QStringLiteral("CMSURL"), m_baseUrl},
                               {QStringLiteral("LoginSecret"), QString::fromLatin1(kAppSecret)},
                               {QStringLiteral("LoginMode"), loginMode},
                               {QStringLiteral("EnableFavoriteSync"), true},
                               {QStringLiteral("TimestampSyncEnabled"), true},
                               {QStringLiteral("EmmStateFile"), emmFile()},
                               {QStringLiteral("ManagedLoginPassword"), QString::fromLatin1(kManagedPassword)}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            deployment.insert(it.key(), it.value());
        }
        const QString path = m_dir.filePath(QStringLiteral("AppSettings.plist"));
        ASSERT_TRUE(propertylist::writeFile(path, deployment));
        LaunchOptions options;
        options.idiom = GetParam();
        options.dataDir = m_dir.filePath(QStringLiteral("container"));
        options.deploymentPath = path;
        options.keychain = m_keychain;
        options.clock = &m_clock;
        m_delegate.reset();
        m_delegate = std::make_unique<AppDelegate>(options);
        ASSERT_FALSE(m_delegate->applicationDidFinishLaunching().has_value());
    }

    ui::ViewController* root() const { return m_delegate->window()->rootViewController(); }
    bool rootIsTabBar() const { return root() && root() == m_delegate->tabBarController(); }

    // Waits until the post-login requests have gone out and the locale step has settled.
    void settleAfterLogin() {
        testsupport::spinUntil([&] {
            const auto requests = loggedRequests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const std::string& r) { return r.find("/locale") != std::string::npos; });
        });
        testsupport::drainMainQueue();
        testkit::settle(m_clock);
        testsupport::drainMainQueue();
    }

    // "METHOD controller/method" of each logged request, without the query and the id parts.
    std::vector<std::string> requestNames() {
        std::vector<std::string> names;
        for (std::string request : loggedRequests()) {
            request = request.substr(0, request.find('?'));
            const auto api = request.find("/api2/");
            if (api != std::string::npos) {
                request = request.substr(0, api) + request.substr(api + 6);
            }
            names.push_back(request);
        }
        return names;
    }

    // After a login: the tab bar is up, `loginRequest` went out once, each request of the post-login sequence
    // once, and one country chooser shows.
    void expectOnePostLoginSequence(const std::string& loginRequest) {
        ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }))
            << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
        const std::vector<const char*> postLogin = {"POST clientversion/check",
                                                    "GET maintenance/check",
                                                    "GET beacon/list",
                                                    "GET customer/listGps",
                                                    "GET customergroup/list",
                                                    "GET qrcode/list",
                                                    "GET vsLeadscanProducts/get",
                                                    "GET vsLeadscanRepresentations/get",
                                                    "GET locale/list"};
        const auto count = [&](const std::string& name) {
            const std::vector<std::string> sent = requestNames();
            return std::count(sent.begin(), sent.end(), name);
        };
        ASSERT_TRUE(testsupport::spinUntil([&] {
            testkit::settle(m_clock);
            return std::all_of(postLogin.begin(), postLogin.end(), [&](const char* name) { return count(name) > 0; });
        })) << testing::PrintToString(requestNames());
        settleAfterLogin();
        EXPECT_EQ(count(loginRequest), 1) << testing::PrintToString(requestNames());
        for (const char* name : postLogin) {
            EXPECT_EQ(count(name), 1) << name;
        }
        const QStringList shown = testkit::presented();
        EXPECT_EQ(shown.filter(QStringLiteral("LocaleViewController")).size(), 1)
            << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(LoginManager::isLoginRunning());
    }

    dispatch::ManualClock m_clock;
    std::shared_ptr<keychain::InMemoryBackend> m_keychain = std::make_shared<keychain::InMemoryBackend>();
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_P(AppDelegateLoginTest, PersonalModeStartsOnTheLoginScreen) {
    launch(QStringLiteral("personal"));
    EXPECT_NE(qobject_cast<LoginViewController*>(root()), nullptr);
    EXPECT_TRUE(m_delegate->window()->isVisible());
    LaunchOptions options;
    options.idiom = GetParam();
    EXPECT_EQ(m_delegate->window()->size(), options.screenSize());
}

TEST_P(AppDelegateLoginTest, TheSharedDefaultUserSeesTheTabBarBeforeTheLoginAnswers) {
    launch(QStringLiteral("default"));
    EXPECT_TRUE(rootIsTabBar());
    ASSERT_TRUE(testsupport::spinUntil([&] { return AccountManager::currentUser() != nullptr; }));
    EXPECT_TRUE(rootIsTabBar());
}

// The alert says what happened in plain words of the interface language (German, English, and the English table in a
// country without one of its own); the exchange's status and address are for the log. A screenshot of each.
TEST_P(AppDelegateLoginTest, AFailedDefaultLoginLeavesTheTabBarWithTheLoginFailedAlert) {
    addFault({{"path", ".*/auth/.*"}, {"kind", "status"}, {"status", 500}});
    for (const char* language : {"de", "en", "fr"}) {
        SCOPED_TRACE(language);
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        launch(QStringLiteral("default"));
        const QHash<QString, QString> table = testsupport::interfaceTable(QString::fromLatin1(language));
        ASSERT_FALSE(table.isEmpty());
        ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
        testkit::settle(m_clock);
        EXPECT_EQ(testkit::visibleAlerts(), QStringList{table.value(QStringLiteral("LOGIN_FAILED"))});
        const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), table.value(QStringLiteral("SERVER_PROBLEM")));
        EXPECT_TRUE(rootIsTabBar());
        const QStringList faults = testsupport::languageFaults(m_delegate->window(), QString::fromLatin1(language));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        testkit::grabPng(m_delegate->window(),
                         QStringLiteral("shared-user-login-failed-%1-%2")
                             .arg(GetParam() == Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                                  QString::fromLatin1(language)));
        EXPECT_TRUE(testkit::pressAlertButton(table.value(QStringLiteral("DISMISS"))));
        ASSERT_TRUE(testsupport::spinUntil([&] { return allRequestsAnswered(); }));
    }
}

TEST_P(AppDelegateLoginTest, TheSkipLoginUserLogsInAutomatically) {
    launch(QStringLiteral("personal"), {{QStringLiteral("AutoLoginWithSkipLoginUser"), true},
                                        {QStringLiteral("SkipLoginUser"), QString::fromLatin1(kUserName)},
                                        {QStringLiteral("SkipLoginPassword"), QString::fromUtf8(kPassword)}});
    EXPECT_NE(qobject_cast<LoginViewController*>(root()), nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }));
}

// The managed modes, by the agent's state: an authorised app logs in by itself, the others wait on the managed
// login screen with the agent's message.
TEST_P(AppDelegateLoginTest, TheManagedLoginFollowsTheAgentsState) {
    addManagedUser();
    struct Case {
        int state;
        bool loggedIn;
        QString alert;
    };
    for (const Case& c : {Case{device::EmmSdk::kAuthorized, true, QString()},
                          Case{device::EmmSdk::kUnauthorized, false, QStringLiteral("Error")},
                          Case{device::EmmSdk::kRetired, false, QStringLiteral("Error")}}) {
        SCOPED_TRACE(c.state);
        writeEmmState({{"ready", true},
                       {"authorizationState", c.state},
                       {"message", "Managed by the test"},
                       {"configuration", {{"userid", "field.agent"}}}});
        launch(QStringLiteral("emm"));
        if (c.loggedIn) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }));
        } else {
            testsupport::drainMainQueue();
            EXPECT_NE(qobject_cast<EmmLoginViewController*>(root()), nullptr);
        }
        m_delegate.reset();
        device::EmmSdk::shared()._reset();
        ui::AlertHost::shared().reset();
    }
}

TEST_P(AppDelegateLoginTest, RetiringTheAppWhileLoggedInReturnsToTheManagedLoginScreen) {
    addManagedUser();
    writeEmmState({{"ready", true}, {"authorizationState", 1}, {"configuration", {{"userid", "field.agent"}}}});
    launch(QStringLiteral("emm"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }));
    settleAfterLogin();

    // Authorised again: nothing changes.
    writeEmmState(
        {{"ready", true}, {"authorizationState", 1}, {"configuration", {{"userid", "field.agent"}, {"x", 1}}}});
    device::EmmSdk::shared().reload();
    testsupport::drainMainQueue();
    EXPECT_TRUE(rootIsTabBar());

    writeEmmState({{"ready", true},
                   {"authorizationState", 2},
                   {"message", "Device retired"},
                   {"configuration", {{"userid", "field.agent"}}}});
    device::EmmSdk::shared().reload();
    testsupport::drainMainQueue();
    EXPECT_NE(qobject_cast<EmmLoginViewController*>(root()), nullptr);
    const QStringList alerts = testkit::visibleAlerts();
    ASSERT_FALSE(alerts.isEmpty());
    // The agent's name and the word for an error in the interface's language.
    EXPECT_EQ(alerts.first(), LanguageSwitcher::fillIn(
                                  LanguageSwitcher::get(QStringLiteral("EMM_ERROR_TITLE"), QStringLiteral("%@ Error")),
                                  {device::EmmSdk::productName()}))
        << alerts.first().toStdString();
    const auto acknowledged = device::EmmSdk::shared().acknowledgements();
    EXPECT_NE(std::find(acknowledged.begin(), acknowledged.end(),
                        std::make_pair(device::EmmChange::AuthorizationState, device::EmmSdk::kApplied)),
              acknowledged.end());
}

// A login typed into the login screen brings up the tab bar of the idiom and the post-login requests in order.
TEST_P(AppDelegateLoginTest, ATypedLoginBringsUpTheTabBarAndThePostLoginRequests) {
    launch(QStringLiteral("personal"));
    auto* login = qobject_cast<LoginViewController*>(root());
    ASSERT_NE(login, nullptr);
    clearRequestLog();
    login->nameTextField()->setText(QString::fromLatin1(kUserName));
    login->passwordTextField()->setText(QString::fromUtf8(kPassword));
    testkit::tap(login->loginButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }));
    settleAfterLogin();

    const int tabs = GetParam() == Idiom::Tablet ? 9 : 7;
    EXPECT_EQ(m_delegate->tabBarController()->viewControllers().size(), tabs);

    // The requests of the sequence run at the same time, so the server may see them in any order; what must hold
    // is that each went out, after the login, and that the requests that wait for another came after it.
    const std::vector<const char*> expected = {"POST clientversion/check",
                                               "GET maintenance/check",
                                               "GET beacon/list",
                                               "GET customer/listGps",
                                               "GET customergroup/list",
                                               "GET qrcode/list",
                                               "GET vsLeadscanProducts/get",
                                               "GET vsLeadscanRepresentations/get",
                                               "POST config/init",
                                               "GET locale/list",
                                               "GET favorite/folders",
                                               "GET favorite/files"};
    testsupport::spinUntil([&] {
        const std::vector<std::string> sent = requestNames();
        return std::all_of(expected.begin(), expected.end(),
                           [&](const char* name) { return std::find(sent.begin(), sent.end(), name) != sent.end(); });
    });
    const std::vector<std::string> names = requestNames();
    const auto position = [&](const std::string& name) {
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : int(found - names.begin());
    };
    const int loggedInAt = position("GET auth/loginv2");
    ASSERT_GE(loggedInAt, 0) << testing::PrintToString(names);
    for (const char* request : expected) {
        EXPECT_GT(position(request), loggedInAt) << request << " in " << testing::PrintToString(names);
    }
    EXPECT_LT(position("GET customer/listGps"), position("GET customergroup/list"));
    EXPECT_LT(position("GET locale/list"), position("GET favorite/folders"));
    EXPECT_LT(position("GET favorite/folders"), position("GET favorite/files"));

    testkit::grabPng(m_delegate->window(),
                     QStringLiteral("shell-tabbar-after-login-%1")
                         .arg(GetParam() == Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone")));
}

// A device whose push registration failed has no push token for this session; the client configuration still
// goes out after the login, with the device id and without a push token, instead of waiting for one.
TEST_P(AppDelegateLoginTest, AFailedPushRegistrationStillSendsTheClientConfiguration) {
    // A folder where the device token is kept: the registration at launch cannot keep a token and fails.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("container/Library/DeviceToken"))));
    launch(QStringLiteral("personal"));
    auto* login = qobject_cast<LoginViewController*>(root());
    ASSERT_NE(login, nullptr);
    testsupport::drainMainQueue();
    clearRequestLog();
    login->nameTextField()->setText(QString::fromLatin1(kUserName));
    login->passwordTextField()->setText(QString::fromUtf8(kPassword));
    testkit::tap(login->loginButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }));
    settleAfterLogin();

    std::vector<json> registrations;
    ASSERT_TRUE(testsupport::spinUntil([&] {
        registrations.clear();
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()) == "/api2/config/init") {
                registrations.push_back(entry);
            }
        }
        return !registrations.empty();
    })) << testing::PrintToString(requestNames());
    EXPECT_FALSE(AccountManager::pushToken().has_value());
    ASSERT_EQ(registrations.size(), 1u);
    const json body = json::parse(registrations[0].value("body", std::string()), nullptr, false);
    EXPECT_EQ(body["token"], "<redacted>");
    EXPECT_EQ(body["config_json"], json({{"push_token", {{"uid", AccountManager::UID().toStdString()}}}}));
}

// Keeps the text of every log line.
class LogLines final : public spdlog::sinks::base_sink<std::mutex> {
public:
    QStringList lines() {
        logging::flush();
        std::lock_guard lock(mutex_);
        return m_lines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        m_lines << QString::fromUtf8(message.payload.data(), qsizetype(message.payload.size()));
    }
    void flush_() override {}

private:
    QStringList m_lines;
};

// The client configuration that went out without a push token belongs to its session. A token that arrives after the
// logout starts no registration in the name of the user who left; the next login's configuration carries it.
TEST_P(AppDelegateLoginTest, APushTokenArrivingAfterTheLogoutWaitsForTheNextLogin) {
    // A folder where the device token is kept: the registration at launch cannot keep a token and fails.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("container/Library/DeviceToken"))));
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    LoginHandOver::loginSucceeded();
    settleAfterLogin();
    const auto registrations = [this] {
        std::vector<json> found;
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()) == "/api2/config/init") {
                found.push_back(json::parse(entry.value("body", std::string()), nullptr, false));
            }
        }
        return found;
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return registrations().size() == 1; }));
    ASSERT_FALSE(AccountManager::pushToken().has_value());

    LoginManager::logout();
    testsupport::drainMainQueue();
    auto lines = std::make_shared<LogLines>();
    logging::setSinks({lines});
    m_delegate->didRegisterForRemoteNotificationsWithDeviceToken(QByteArray::fromHex("0aff"));
    testsupport::drainMainQueue();
    EXPECT_EQ(AccountManager::pushToken().value_or(QString()).toStdString(), "0AFF");
    EXPECT_TRUE(lines->lines().filter(QStringLiteral("config/init")).isEmpty())
        << lines->lines().join(QStringLiteral(" | ")).toStdString();

    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    LoginHandOver::loginSucceeded();
    settleAfterLogin();
    ASSERT_TRUE(testsupport::spinUntil([&] { return registrations().size() == 2; }));
    testsupport::drainMainQueue();
    const std::vector<json> sent = registrations();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["config_json"]["push_token"].value("push_token", std::string()), "0AFF");
}

TEST_P(AppDelegateLoginTest, TheLocaleChooserAppearsOnlyWhenThereIsAChoice) {
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "two locales" : "one locale");
        if (two) {
            grantSecondLocale();
            LocaleManager::removeCurrentLocale();
        }
        launch(QStringLiteral("personal"));
        // The second start renews the stored login first; one login runs at a time.
        ASSERT_TRUE(testsupport::spinUntil([] { return !LoginManager::isLoginRunning(); }));
        ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
        LoginHandOver::loginSucceeded();
        settleAfterLogin();
        const QStringList shown = testkit::presented();
        const bool chooserShown =
            std::any_of(shown.begin(), shown.end(), [](const QString& line) { return line.contains("Locale"); });
        EXPECT_EQ(chooserShown, two) << shown.join(QStringLiteral(" | ")).toStdString();
        if (!two) {
            EXPECT_NE(LocaleManager::getCurrentLocale(), nullptr);
        }
        m_delegate.reset();
    }
}

TEST_P(AppDelegateLoginTest, AUserWithoutLocaleIsToldAndLoggedOut) {
    json state = content();
    state["users"][0]["locales"] = json::array();
    resetContent(state);
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    LoginHandOver::loginSucceeded();
    ASSERT_TRUE(testsupport::spinUntil([] { return testkit::visibleAlerts().contains(QStringLiteral("Locale")); }));
    EXPECT_NE(qobject_cast<LoginViewController*>(root()), nullptr);
    EXPECT_FALSE(LoginManager::isLoggedIn());
}

// The user logs out while the country list is on its way: its dropped answer is no failure to reach the server, so
// nothing offers offline mode (nor anything else) to the user who has gone.
TEST_P(AppDelegateLoginTest, ALogoutWhileTheCountryListLoadsOffersNoOfflineMode) {
    grantSecondLocale();
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    addFault({{"path", "/api2/locale/list"}, {"kind", "hold"}, {"times", 1}});
    LoginHandOver::loginSucceeded();
    ASSERT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));
    LoginManager::logout();
    control("DELETE", "/_control/faults");
    // The server logs the request once its answer has gone out.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const std::vector<std::string> names = requestNames();
        return std::find(names.begin(), names.end(), "GET locale/list") != names.end();
    }));
    testsupport::drainMainQueue();
    testkit::settle(m_clock);
    EXPECT_EQ(InterfaceManager::sharedInstance().offlineAlert(), nullptr);
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty())
        << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(testkit::presented().filter(QStringLiteral("LocaleViewController")).isEmpty());
    EXPECT_TRUE(m_delegate->window()->findChildren<LoadView*>().isEmpty());
}

TEST_P(AppDelegateLoginTest, VersionAndMaintenanceAlertsFollowTheServer) {
    control("POST", "/_control/minimum-version", {{"version", "99.0.0"}});
    control("POST", "/_control/maintenance", {{"on", true}});
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    LoginHandOver::loginSucceeded();
    settleAfterLogin();
    // Both come, in either order; each is closed as it shows so that the other can appear. The login's locale step
    // may switch the texts to the content's language before or after an alert is made, so either language counts.
    const QStringList update{QStringLiteral("Update app"), QStringLiteral("App aktualisieren")};
    const QStringList maintenance{QStringLiteral("Server maintenance"), QStringLiteral("Serverwartung")};
    auto sawOneOf = [](const QStringList& seen, const QStringList& titles) {
        return std::any_of(titles.begin(), titles.end(),
                           [&seen](const QString& title) { return seen.contains(title); });
    };
    QStringList seen;
    testsupport::spinUntil([&] {
        const QStringList visible = testkit::visibleAlerts();
        if (!visible.isEmpty()) {
            seen += visible.first();
            if (!testkit::pressAlertButton(QStringLiteral("Ok"))) {
                testkit::pressAlertButton(QStringLiteral("OK"));
            }
        }
        return sawOneOf(seen, update) && sawOneOf(seen, maintenance);
    });
    EXPECT_TRUE(sawOneOf(seen, update)) << seen.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(sawOneOf(seen, maintenance)) << seen.join(QStringLiteral(" | ")).toStdString();
}

TEST_P(AppDelegateLoginTest, OfflineModeSkipsTheServerChecks) {
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    setOfflineMode(true);
    clearRequestLog();
    LoginHandOver::loginSucceeded();
    testsupport::drainMainQueue();
    testkit::settle(m_clock);
    const std::vector<std::string> names = requestNames();
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("clientversion"), std::string::npos);
        EXPECT_EQ(name.find("maintenance"), std::string::npos);
    }
}

// A stored login within the logout interval is renewed at start without typing; once expired, coming back to the
// front ends it.
TEST_P(AppDelegateLoginTest, AStoredLoginSkipsTheTypingUntilItExpires) {
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    m_delegate.reset();

    m_clock.advance(std::chrono::minutes(5));
    launch(QStringLiteral("personal"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }));
    settleAfterLogin();

    m_clock.advance(std::chrono::hours(24 * 60));
    device::ApplicationLifecycle::shared().moveTo(device::ApplicationLifecycle::State::Background);
    device::ApplicationLifecycle::shared().moveTo(device::ApplicationLifecycle::State::Active);
    ASSERT_TRUE(testsupport::spinUntil([&] { return qobject_cast<LoginViewController*>(root()) != nullptr; }));
}

// One login at a time: a second tap on the managed login screen or the skip button during a typed login start
// nothing more. The screen shows that its login runs, the post-login sequence runs once (each of its requests goes
// out once) and one country chooser comes up.
TEST_P(AppDelegateLoginTest, ASecondTapOnTheManagedLoginScreenStartsNothing) {
    json state = content();
    state["locales"].push_back(
        {{"id", kSecondLocale}, {"title", "Österreich"}, {"iso_full", "de_AT"}, {"iso5", "de-AT"}, {"iso2", "de"}});
    state["users"].push_back({{"id", "44"},
                              {"username", std::string("field.agent@") + EmmLoginViewController::kManagedLoginDomain},
                              {"password", kManagedPassword},
                              {"secret", "agent-secret"},
                              {"locales", {kLocale, kSecondLocale}}});
    resetContent(state);
    // The agent authorises the app, which logs in at once; that login fails, so that the screen waits for a tap.
    addFault({{"path", ".*/auth/corvaneLogin.*"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    writeEmmState({{"ready", true},
                   {"authorizationState", device::EmmSdk::kAuthorized},
                   {"configuration", {{"userid", "field.agent"}}}});
    launch(QStringLiteral("emm"));
    ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
    if (!testkit::pressAlertButton(QStringLiteral("Ok"))) {
        testkit::pressAlertButton(QStringLiteral("OK"));
    }
    testsupport::drainMainQueue();
    ASSERT_TRUE(testkit::visibleAlerts().isEmpty());
    clearRequestLog();

    auto* screen = qobject_cast<EmmLoginViewController*>(root());
    ASSERT_NE(screen, nullptr);
    for (int tap = 0; tap < 2; ++tap) {
        testkit::tap(screen->view());
        // The screen shows that its login runs.
        EXPECT_NE(screen->loadView(), nullptr);
    }
    expectOnePostLoginSequence("GET auth/corvaneLogin");
}

TEST_P(AppDelegateLoginTest, SkipDuringATypedLoginStartsNothing) {
    grantSecondLocale();
    launch(QStringLiteral("personal"), {{QStringLiteral("SkipLoginEnabled"), true},
                                        {QStringLiteral("SkipLoginUser"), QString::fromLatin1(kUserName)},
                                        {QStringLiteral("SkipLoginPassword"), QString::fromUtf8(kPassword)}});
    auto* login = qobject_cast<LoginViewController*>(root());
    ASSERT_NE(login, nullptr);
    clearRequestLog();
    login->nameTextField()->setText(QString::fromLatin1(kUserName));
    login->passwordTextField()->setText(QString::fromUtf8(kPassword));
    testkit::tap(login->loginButton());
    // The screen shows that its login runs: busy, and no control starts another.
    EXPECT_NE(login->loadView(), nullptr);
    EXPECT_FALSE(login->loginButton()->isEnabled());
    EXPECT_FALSE(login->skipButton()->isEnabled());
    // Even a press that reaches the screen another way starts no second login.
    login->skipButtonTouched();
    expectOnePostLoginSequence("GET auth/loginv2");
}

// The deployment's fixed country is gone from the server: the chooser stops waiting, says so, and its button leads
// back to the login screen.
TEST_P(AppDelegateLoginTest, AFixedCountryThatIsGoneLeadsBackToTheLogin) {
    json state = content();
    state["locales"].push_back(
        {{"id", kSecondLocale}, {"title", "Österreich"}, {"iso_full", "de_AT"}, {"iso5", "de-AT"}, {"iso2", "de"}});
    // The shared default user may see two countries; the deployment fixes one the server does not have.
    state["users"][2]["locales"].push_back(kSecondLocale);
    resetContent(state);
    launch(QStringLiteral("default"), {{QStringLiteral("StaticLocaleID"), 99}});
    ASSERT_TRUE(testsupport::spinUntil(
        [] { return testkit::visibleAlerts().contains(QStringLiteral("Country not available")); }));
    auto* chooser = qobject_cast<LocaleViewController*>(m_delegate->tabBarController()->presentedViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->showsUnavailableLocale());
    EXPECT_FALSE(chooser->activityIndicator()->isAnimating());
    testkit::settle(m_clock);
    testkit::grabPng(m_delegate->window(),
                     QStringLiteral("shell-locale-unavailable-%1")
                         .arg(GetParam() == Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone")));

    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Back to login")));
    ASSERT_TRUE(testsupport::spinUntil([&] {
        testkit::settle(m_clock);
        return qobject_cast<LoginViewController*>(root()) != nullptr;
    }));
    EXPECT_FALSE(LoginManager::isLoggedIn());
    EXPECT_TRUE(testkit::presented().filter(QStringLiteral("LocaleViewController")).isEmpty());
}

TEST_P(AppDelegateLoginTest, APushMessageShowsItsTextAndACorruptOneNothing) {
    launch(QStringLiteral("personal"));
    device::RemoteNotifications::deliver({{QStringLiteral("aps"), QVariantMap{{QStringLiteral("badge"), 2}}}});
    testsupport::drainMainQueue();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    device::RemoteNotifications::deliver(
        {{QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("<b>New price list</b>")}}}});
    testsupport::drainMainQueue();
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Push Notification")});
}

TEST_P(AppDelegateLoginTest, TheTabItemsFollowALanguageSwitch) {
    launch(QStringLiteral("personal"));
    m_delegate->tabBarController();
    TabBarItems* items = m_delegate->tabBarItems();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->item(TabBarItems::Categories)->title(), QStringLiteral("Category"));
    // The locale step applies the user's German locale again, which switches the language.
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    LoginHandOver::loginSucceeded();
    settleAfterLogin();
    EXPECT_EQ(items->item(TabBarItems::Categories)->title(), german("CATEGORIES"));
}

// Both resets of the sync settings end on the login screen; the tab bar, kept for the next login, is back on its
// first tab, so the next user does not land on whatever screen the last one left open.
TEST_P(AppDelegateLoginTest, AResetOfTheSyncShowsTheLoginScreenWithTheFirstTabSelected) {
    struct Reset {
        const char* name;
        std::function<void()> run;
    };
    const Reset resets[] = {
        {"data", [] { SyncManager::sharedInstance()->resetDataWithProgressBlock({}); }},
        {"timestamps", [] { SyncManager::sharedInstance()->resetDataTimestamps(); }},
    };
    launch(QStringLiteral("personal"));
    for (const Reset& reset : resets) {
        SCOPED_TRACE(reset.name);
        ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
        LoginHandOver::loginSucceeded();
        settleAfterLogin();
        ASSERT_TRUE(rootIsTabBar());
        CustomTabBarController* tabs = m_delegate->tabBarController();
        // The highlights shelf loads its lists on appearing; a reset is a settings action, long after that.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            const auto shelves = tabs->findChildren<ShelfViewController*>();
            const std::vector<std::string> sent = requestNames();
            return std::find(sent.begin(), sent.end(), "GET highlight/list/1") != sent.end() &&
                   std::all_of(shelves.begin(), shelves.end(),
                               [](const ShelfViewController* shelf) { return shelf->busyView() == nullptr; });
        }));
        testsupport::drainMainQueue();
        ASSERT_TRUE(testkit::visibleAlerts().isEmpty())
            << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
        tabs->setSelectedIndex(2);
        ASSERT_EQ(tabs->selectedIndex(), 2);

        reset.run();
        ASSERT_TRUE(testsupport::spinUntil([&] { return qobject_cast<LoginViewController*>(root()) != nullptr; }));
        testsupport::drainMainQueue();
        EXPECT_FALSE(LoginManager::isLoggedIn());
        EXPECT_EQ(tabs->selectedIndex(), 0);
        EXPECT_TRUE(testkit::visibleAlerts().isEmpty())
            << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
    }
    // The next login shows the first tab.
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    LoginHandOver::loginSucceeded();
    settleAfterLogin();
    ASSERT_TRUE(rootIsTabBar());
    EXPECT_EQ(m_delegate->tabBarController()->selectedIndex(), 0);
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty())
        << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
    testkit::grabPng(m_delegate->window(),
                     QStringLiteral("shell-tabbar-after-sync-reset-%1")
                         .arg(GetParam() == Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone")));
}

// A reset of the data while the shelf still waits for a category's documents: the request goes with the logout at
// the reset's end, and the login screen that follows stands alone, without a question about the connection (the
// store the shelf looked into is empty then, which used to read as "the server could not be reached").
TEST_P(AppDelegateLoginTest, AResetWhileTheShelfWaitsForAListEndsOnTheLoginScreenWithoutAQuestion) {
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    LoginHandOver::loginSucceeded();
    settleAfterLogin();
    ASSERT_TRUE(rootIsTabBar());
    CustomTabBarController* tabs = m_delegate->tabBarController();
    QPointer<ShelfViewController> shelf;
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const auto shelves = tabs->findChildren<ShelfViewController*>();
        const std::vector<std::string> sent = requestNames();
        if (shelves.isEmpty() || std::find(sent.begin(), sent.end(), "GET highlight/list/1") == sent.end() ||
            !std::all_of(shelves.begin(), shelves.end(),
                         [](const ShelfViewController* each) { return each->busyView() == nullptr; })) {
            return false;
        }
        shelf = shelves.front();
        return true;
    }));
    testsupport::drainMainQueue();
    ASSERT_TRUE(testkit::visibleAlerts().isEmpty());
    FileCategory* category =
        store::records::findFirstByAttribute<FileCategory>(QStringLiteral("cmsID"), QVariant(qint64(11)));
    ASSERT_NE(category, nullptr);

    addFault({{"path", "/api2/category/items/11"}, {"kind", "hold"}, {"times", 1}});
    shelf->categoryViewController(nullptr, category, false, true);
    ASSERT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));
    ASSERT_NE(shelf->busyView(), nullptr);
    SyncManager::sharedInstance()->resetDataWithProgressBlock({});
    ASSERT_TRUE(testsupport::spinUntil([&] { return qobject_cast<LoginViewController*>(root()) != nullptr; }));
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([&] { return !shelf || shelf->busyView() == nullptr; }));
    testsupport::drainMainQueue();
    testkit::settle(m_clock);
    EXPECT_FALSE(LoginManager::isLoggedIn());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty())
        << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
    testkit::grabPng(m_delegate->window(),
                     QStringLiteral("shell-login-after-reset-during-list-%1")
                         .arg(GetParam() == Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone")));
}

TEST_P(AppDelegateLoginTest, AfterLoginThePlacesAreWatchedWhileTheAppIsActive) {
    // A walk that stands still: the shared place monitoring must not reach for this machine's radios.
    const QString walk = m_dir.filePath(QStringLiteral("walk.json"));
    ASSERT_TRUE(testsupport::writeFile(walk, "{\"steps\": []}"));
    qputenv("FOLIORO_LOCATION_SCRIPT", walk.toLocal8Bit());
    json state = content();
    state["beacons"] = {{{"id", "301"},
                         {"uuid", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"},
                         {"major", "3"},
                         {"minor", "4"},
                         {"name", "Hall B"},
                         {"_documents", json::array()}}};
    state["customers"] = {
        {{"id", "401"}, {"lat", "48.1371"}, {"lng", "11.5754"}, {"name", "Mill GmbH"}, {"_documents", json::array()}}};
    resetContent(state);
    // The shared monitoring outlives a test: it starts from a store without places.
    BeaconManager& places = BeaconManager::sharedManager();
    places.addAllAvailableBeaconRegions();
    places.startLocatingCustomers();
    ASSERT_EQ(places.loadedCustomers(), 0u);
    ASSERT_TRUE(places.monitoredRegions().empty());
    launch(QStringLiteral("default"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return places.loadedCustomers() == 1; }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return places.monitoredRegions().size() == 1; }));
    settleAfterLogin();
    m_delegate->applicationWillResignActive();
    EXPECT_FALSE(places.isMonitoring());
    m_delegate->applicationDidBecomeActive();
    EXPECT_TRUE(places.isMonitoring());
    m_delegate->applicationWillResignActive();
    qunsetenv("FOLIORO_LOCATION_SCRIPT");
}

// Reminders about unopened links kept from the last run come back after the login, and only those of the user who
// logged in: one that fell due meanwhile is shown at once, another user's stays in the store for that user.
TEST_P(AppDelegateLoginTest, KeptRemindersComeBackAfterTheLoginForThatUserOnly) {
    launch(QStringLiteral("personal"));
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    store::Context& context = store::records::defaultContext();
    User* user = AccountManager::currentUser();
    ASSERT_NE(user, nullptr);
    User* colleague = context.insert<User>();
    colleague->setCmsID(77);
    colleague->setUsername(QStringLiteral("colleague"));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count());
    const QString later = QStringLiteral("11111111111111111111111111111111");
    const QString overdue = QStringLiteral("22222222222222222222222222222222");
    const QString colleagues = QStringLiteral("33333333333333333333333333333333");
    const struct {
        QString uuid;
        User* owner;
        qint64 dueInSeconds;
    } kept[] = {{later, user, 3600}, {overdue, user, -3600}, {colleagues, colleague, -3600}};
    for (const auto& reminder : kept) {
        auto* item = context.insert<ShareFile>();
        item->setUser(reminder.owner);
        auto* link = context.insert<ShareLink>();
        link->setShareFile(item);
        link->setUuid(reminder.uuid);
        link->setDate(now.addDays(-3));
        link->setSynced(true);
        link->setReminderDue(now.addSecs(reminder.dueInSeconds));
    }
    ASSERT_EQ(context.save(), std::nullopt);
    m_delegate.reset();

    // A new run: the notification centre starts empty.
    device::UserNotificationCenter& center = device::UserNotificationCenter::shared();
    center._reset();
    center.setClock(&m_clock);
    QObject receiver;
    QStringList fired;
    QObject::connect(&center, &device::UserNotificationCenter::requestFired, &receiver,
                     [&fired](const QString& identifier) { fired.append(identifier); });
    const auto pendingIdentifiers = [&center] {
        QStringList identifiers;
        for (const device::NotificationRequest& request : center.pendingNotificationRequests()) {
            identifiers.append(request.content.identifier);
        }
        return identifiers;
    };
    launch(QStringLiteral("personal"));
    m_clock.advance(std::chrono::milliseconds(0));
    // Before a login nobody's reminders are shown or waiting.
    EXPECT_EQ(pendingIdentifiers().join(QLatin1Char(' ')), QString());
    EXPECT_EQ(fired.join(QLatin1Char(' ')), QString());

    ASSERT_TRUE(testsupport::spinUntil([&] { return rootIsTabBar(); }));
    settleAfterLogin();
    m_clock.advance(std::chrono::milliseconds(0));
    testsupport::drainMainQueue();
    EXPECT_EQ(pendingIdentifiers().join(QLatin1Char(' ')), later);
    EXPECT_EQ(fired.join(QLatin1Char(' ')), overdue);

    m_delegate.reset();
    LinkBasketManager::sharedInstance()._reset();
    center._reset();
    center.setClock(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppDelegateLoginTest, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

TEST(AppDelegatePushToken, BytesBecomeUpperCaseHexPairs) {
    EXPECT_EQ(AppDelegate::pushTokenText(QByteArray::fromHex("0aff")), QStringLiteral("0AFF"));
    QByteArray token;
    for (int i = 0; i < 32; ++i) {
        token.append(char(i * 8));
    }
    EXPECT_EQ(AppDelegate::pushTokenText(token),
              QStringLiteral("0008101820283038404850586068707880889098A0A8B0B8C0C8D0D8E0E8F0F8"));
}

}  // namespace
}  // namespace backendtest
