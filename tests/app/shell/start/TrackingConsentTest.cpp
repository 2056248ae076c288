// The tracking question after a login, through the real start-up against the emulator and its analytics sink: asked
// once, "No" keeps every event on the device also after a restart, "Yes" sends each event once to each configured
// service also after a second login in the same process, and a configuration without keys sends nothing.
#include "app/backend/LoginHandOver.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "platform/core/Clock.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/EmmSdk.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/app/foundation/tracking/TrackingSink.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <algorithm>

namespace backendtest {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

class TrackingConsentTest : public BackendTestWorld {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        BackendTestWorld::SetUp();
        TrackingManager::reset();
    }
    void TearDown() override {
        EXPECT_TRUE(testsupport::spinUntil([this] { return allRequestsAnswered(); }));
        m_delegate.reset();
        device::EmmSdk::shared()._reset();
        device::ApplicationLifecycle::shared()._reset();
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        BackendTestWorld::TearDown();
    }

    // The content's tracking configuration; the emulator answers with its sink's address in place of the url.
    void configureTracking(const json& config, const char* localeLanguage = "de") {
        json state = content();
        state["tracking"] = {{"config", config}};
        if (std::string(localeLanguage) == "en") {
            state["locales"][0]["title"] = "United Kingdom";
            state["locales"][0]["iso_full"] = "en_GB";
            state["locales"][0]["iso5"] = "en-GB";
            state["locales"][0]["iso2"] = "en";
        }
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), state.dump(2)));
        control("POST", "/_control/reset");
    }
    static json bothServices() {
        return {{"countly", {{"apiKey", "counting-key-9c1"}, {"url", "https://analytics.example.org"}}},
                {"google", {{"apiKey", "G-CONSENT7"}, {"url", "https://analytics.example.org"}}}};
    }

    // Starts the app as main() does; the data folder stays the same from one start to the next.
    void launch(Idiom idiom, bool prompt) {
        const QVariantMap deployment{{QStringLiteral("CMSURL"), m_baseUrl},
                                     {QStringLiteral("LoginSecret"), QString::fromLatin1(kAppSecret)},
                                     {QStringLiteral("LoginMode"), QStringLiteral("personal")},
                                     {QStringLiteral("EnableFavoriteSync"), true},
                                     {QStringLiteral("TimestampSyncEnabled"), true},
                                     {QStringLiteral("TrackingOptInPrompt"), prompt}};
        const QString path = m_dir.filePath(QStringLiteral("AppSettings.plist"));
        ASSERT_TRUE(propertylist::writeFile(path, deployment));
        LaunchOptions options;
        options.idiom = idiom;
        options.dataDir = m_dir.filePath(QStringLiteral("container"));
        options.deploymentPath = path;
        options.keychain = m_keychain;
        options.clock = &m_clock;
        m_delegate.reset();
        m_delegate = std::make_unique<AppDelegate>(options);
        ASSERT_FALSE(m_delegate->applicationDidFinishLaunching().has_value());
    }

    // Logs in as the login screen does and waits for the sequence after it up to the tracking step.
    void logInAndSettle() {
        // The favourites are asked for after the tracking step; the log may hold those of an earlier login.
        const auto favouriteLists = [this] {
            const std::vector<std::string> sent = loggedRequests();
            return std::count(sent.begin(), sent.end(), "GET /api2/favorite/files");
        };
        const auto earlier = favouriteLists();
        ASSERT_TRUE(testsupport::spinUntil([] { return !LoginManager::isLoginRunning(); }));
        ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
        LoginHandOver::loginSucceeded();
        ASSERT_TRUE(testsupport::spinUntil([&] { return favouriteLists() > earlier; }));
        testsupport::drainMainQueue();
        testkit::settle(m_clock);
        testsupport::drainMainQueue();
    }

    bool promptShown() const {
        const QStringList alerts = testkit::visibleAlerts();
        return alerts.size() == 1 &&
               (alerts.front() == QStringLiteral("Tracking") || alerts.front() == german("TRACKING_OPT_IN_TITLE"));
    }

    trackingtest::SinkEvents sinkEvents() { return trackingtest::sinkEvents(requestLog()); }
    static bool waitUntilSent() { return trackingtest::waitUntilSent(); }
    static std::size_t countOf(const std::vector<trackingtest::SinkEvent>& events, const std::string& type) {
        return trackingtest::SinkEvents::countOf(events, type);
    }
    static std::vector<std::string> types(const std::vector<trackingtest::SinkEvent>& events) {
        std::vector<std::string> list;
        for (const trackingtest::SinkEvent& event : events) {
            list.push_back(event.type);
        }
        return list;
    }

    dispatch::ManualClock m_clock;
    std::shared_ptr<keychain::InMemoryBackend> m_keychain = std::make_shared<keychain::InMemoryBackend>();
    std::unique_ptr<AppDelegate> m_delegate;
};

// The question appears once, on the tab bar; "No" is kept, sends nothing and is not asked again after a restart.
// Its picture is taken at both idioms, in English and in German.
TEST_F(TrackingConsentTest, TheQuestionComesOnceAndNoKeepsEveryEventOnTheDevice) {
    struct Case {
        const char* name;
        Idiom idiom;
        const char* language;
    };
    const Case cases[] = {
        {"tablet-en", Idiom::Tablet, "en"},
        {"phone-en", Idiom::Phone, "en"},
        {"tablet-de", Idiom::Tablet, "de"},
        {"phone-de", Idiom::Phone, "de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_ACCEPTED"));
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_SHOWED"));
        TrackingManager::reset();
        configureTracking(bothServices(), c.language);
        launch(c.idiom, true);
        logInAndSettle();
        ASSERT_TRUE(testsupport::spinUntil([&] { return promptShown(); }))
            << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(ui::AlertHost::shared().queuedCount(), 0u) << "one question, not a queue of them";
        const std::shared_ptr<ui::AlertController> asked = ui::AlertHost::shared().currentAlert();
        ASSERT_NE(asked, nullptr);
        const bool german = std::string(c.language) == "de";
        EXPECT_EQ(asked->title(), german ? backendtest::german("TRACKING_OPT_IN_TITLE") : QStringLiteral("Tracking"));
        EXPECT_EQ(asked->message(), german ? backendtest::german("TRACKING_OPT_IN_MESSAGE")
                                           : QStringLiteral("This app uses tracking mechanisms to analyze various "
                                                            "actions such as number of logins, downloaded and opened "
                                                            "documents. This data is always anonymous and cannot be "
                                                            "connected to your user account. If you want to help "
                                                            "gathering this kind of data, please tap 'YES'. To decline "
                                                            "just tap 'NO'."));
        EXPECT_FALSE(
            testkit::grabPng(m_delegate->window(), QStringLiteral("tracking-consent-prompt-%1").arg(c.name)).isEmpty());
        ASSERT_TRUE(testkit::pressAlertButton(german ? backendtest::german("NO") : QStringLiteral("No")));
        testsupport::drainMainQueue();
        EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
        EXPECT_TRUE(TrackingOptInHelper::trackingAnswered());
        EXPECT_FALSE(TrackingOptInHelper::trackingAccepted());

        // A restart on the same data folder and a second login: no question, nothing sent.
        LoginManager::logout();
        launch(c.idiom, true);
        logInAndSettle();
        EXPECT_TRUE(testsupport::spinUntil([this] { return allRequestsAnswered(); }));
        EXPECT_TRUE(testkit::visibleAlerts().isEmpty())
            << testkit::visibleAlerts().join(QStringLiteral(" | ")).toStdString();
        LoginManager::logout();
        ASSERT_TRUE(waitUntilSent());
        EXPECT_EQ(sinkEvents().requests, 0u);
        m_delegate.reset();
    }
}

// "Yes" with both services configured: each event goes once to each, also after a logout and a second login in the
// same process, whose set-up replaces the trackers of the first instead of adding to them.
TEST_F(TrackingConsentTest, YesSendsEachEventOncePerServiceAlsoAfterASecondLogin) {
    configureTracking(bothServices());
    launch(Idiom::Tablet, true);
    logInAndSettle();
    ASSERT_TRUE(testsupport::spinUntil([&] { return promptShown(); }));
    ASSERT_TRUE(testkit::pressAlertButton(german("YES")));
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const trackingtest::SinkEvents events = sinkEvents();
        return countOf(events.counted, "login") == 1 && countOf(events.measured, "login") == 1;
    }));
    EXPECT_TRUE(TrackingOptInHelper::trackingAccepted());

    LoginManager::logout();
    logInAndSettle();
    EXPECT_FALSE(promptShown()) << "answered once";
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const trackingtest::SinkEvents events = sinkEvents();
        return countOf(events.counted, "login") >= 2 && countOf(events.measured, "login") >= 2;
    }));
    LoginManager::logout();
    ASSERT_TRUE(testsupport::spinUntil([&] { return countOf(sinkEvents().counted, "logout") >= 2; }));
    ASSERT_TRUE(waitUntilSent());

    EXPECT_EQ(TrackingManager::trackers()->size(), 2u);
    const trackingtest::SinkEvents events = sinkEvents();
    EXPECT_EQ(types(events.counted), (std::vector<std::string>{"login", "logout", "login", "logout"}));
    EXPECT_EQ(types(events.measured), (std::vector<std::string>{"login", "logout", "login", "logout"}));
    EXPECT_EQ(events.screenViews, 4u);
}

// Where the deployment does not ask, consent is assumed: no question, the answer stored as YES, the login event sent.
// A configuration without keys makes no tracker and sends nothing, whatever the answer.
TEST_F(TrackingConsentTest, WithoutTheQuestionConsentIsAssumedAndKeylessConfigurationsSendNothing) {
    struct Case {
        const char* name;
        json config;
        std::size_t loginEvents;  // per service
    };
    const std::vector<Case> cases = {
        {"both services", bothServices(), 1},
        {"without keys",
         {{"countly", {{"url", "https://analytics.example.org"}}},
          {"google", {{"url", "https://analytics.example.org"}}}},
         0},
        {"nothing configured", json::object(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_ACCEPTED"));
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_SHOWED"));
        TrackingManager::reset();
        configureTracking(c.config);
        launch(Idiom::Tablet, false);
        logInAndSettle();
        ASSERT_TRUE(testsupport::spinUntil([&] {
            const std::vector<std::string> sent = loggedRequests();
            return std::find(sent.begin(), sent.end(), "GET /api2/tracking/config") != sent.end();
        }));
        testsupport::drainMainQueue();
        EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
        EXPECT_TRUE(TrackingOptInHelper::trackingAnswered());
        EXPECT_TRUE(TrackingOptInHelper::trackingAccepted());
        if (c.loginEvents > 0) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return sinkEvents().counted.size() == c.loginEvents; }));
        }
        ASSERT_TRUE(waitUntilSent());
        const trackingtest::SinkEvents events = sinkEvents();
        EXPECT_EQ(countOf(events.counted, "login"), c.loginEvents);
        EXPECT_EQ(countOf(events.measured, "login"), c.loginEvents);
        EXPECT_EQ(events.requests, c.loginEvents * 3);
        EXPECT_EQ(TrackingManager::trackingEnabled(), c.loginEvents > 0);
        m_delegate.reset();
        LoginManager::logout();
        ASSERT_TRUE(waitUntilSent());
        clearRequestLog();
    }
}

}  // namespace
}  // namespace backendtest
