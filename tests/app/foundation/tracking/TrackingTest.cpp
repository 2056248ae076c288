// Usage tracking against the emulator's analytics sink: the events' texts, which trackers a configuration makes,
// what each tracker sends, consent, the https rule, and the bounded queue while the sink is down.
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/logging/HTTPTrafficLogger.h"
#include "app/foundation/logging/QVLogFormatter.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/tracking/BaseTracker.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/foundation/tracking/TrackingSender.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/BuildPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace backendtest {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

// Keys placed in every configuration here; the wire test expects them unchanged in app_key and
// tid, while the log test expects neither text anywhere in the written log or the traffic log.
constexpr const char* kCountlyKey = "counting-key-5f2a";
constexpr const char* kGoogleID = "G-TRACK42";

// Each test starts in English, with a fresh backend world and no trackers. TearDown waits for the
// current trackers' queues to drain before dropping them, so requests from one test finish before
// the world is torn down.
class TrackingTest : public BackendTestWorld {
protected:
    void SetUp() override {
        // A locale switch in one test changes the language for the process.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        BackendTestWorld::SetUp();
        // Runs after the base set-up so that trackers left by an earlier test in the same process
        // are gone before any case builds its own.
        TrackingManager::reset();
    }
    void TearDown() override {
        // Must come before reset. Once reset drops the list, the dropped trackers' queues can no
        // longer be reached through TrackingManager::trackers() to be waited on. The result is not
        // checked here.
        waitUntilSent();
        TrackingManager::reset();
        BackendTestWorld::TearDown();
    }

    // Both services, at the sink (the emulator names it in place of whatever address the content holds).
    json bothServices() const {
        // Both entries point at the emulator's loopback http address. The configuration test shows
        // such an address is accepted only while the content server is on loopback too.
        return {{"countly", {{"apiKey", kCountlyKey}, {"url", m_server->analyticsUrl()}}},
                {"google", {{"apiKey", kGoogleID}, {"url", m_server->analyticsUrl()}}}};
    }

    // Until every tracker's queue is empty and no send is under way.
    bool waitUntilSent() {
        // Reads the current list on every poll, so a set-up between polls is followed. Trackers
        // replaced earlier are not watched; the many-thread test keeps the old lists for that.
        // Returns false if spinUntil gives up.
        return testsupport::spinUntil([] {
            const auto list = TrackingManager::trackers();
            return std::all_of(list->begin(), list->end(), [](const std::shared_ptr<BaseTracker>& tracker) {
                // Both conditions are needed: a request taken off the queue shows queued == 0
                // while it is still on the wire, and only `sending` covers that moment.
                const TrackingSender::Counts counts = tracker->sender()->counts();
                return counts.queued == 0 && !counts.sending;
            });
        });
    }

    // The sink's requests for one service ("i", "collect"), their form bodies.
    std::vector<QUrlQuery> sinkForms(const std::string& service) {
        // Forms come in request-log order, so index 0 is the earliest. The wire test relies on
        // this to find the screen view before the event hit.
        std::vector<QUrlQuery> forms;
        for (const json& entry : requestLog()) {
            // Exact path match: "i" selects "/analytics/i". Answers of every status are kept,
            // unlike sinkEvents in the sink header, which drops non-200 entries.
            if (entry.value("path", std::string()) == std::string("/analytics/") + service) {
                forms.emplace_back(QString::fromStdString(entry.value("body", std::string())));
            }
        }
        return forms;
    }
    std::size_t sinkRequestCount() {
        // Prefix match (rfind at position 0) counts every request to any sink service, whatever
        // its answer. A zero result therefore means nothing reached the sink at all.
        std::size_t count = 0;
        for (const json& entry : requestLog()) {
            count += entry.value("path", std::string()).rfind("/analytics/", 0) == 0 ? 1 : 0;
        }
        return count;
    }
    static json countlyEvents(const QUrlQuery& form) {
        // With nullptr and false, parse neither calls back nor throws. Bad text yields a discarded
        // value, which compares unequal to any expected array.
        return json::parse(form.queryItemValue(QStringLiteral("events"), QUrl::FullyDecoded).toStdString(), nullptr,
                           false);
    }
    static QString field(const QUrlQuery& form, const char* name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    }
    // A fixed screen "ShelfView" and no value. The log test's expected description depends on this
    // screen name.
    static void track(std::int32_t type, const QString& label) {
        TrackEvent::eventWithType(type, label, std::nullopt, QStringLiteral("ShelfView")).track();
    }
};

TEST_F(TrackingTest, EventTextsFollowTheType) {
    // Document events name the content locale current when they are made.
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    // Logging in first lets the locale list come from the backend. The single locale found becomes
    // current, and document events (types 3 to 6) take their category from it.
    LocaleListSource::setShared(InterfaceManager::localeListSource());
    bool loaded = false;
    LocaleManager::getLocaleWithCompletionBlock([&] { loaded = true; }, {});
    // The locale load completes asynchronously, so the test waits for its completion block before
    // reading the store.
    ASSERT_TRUE(testsupport::spinUntil([&] { return loaded; }));
    const std::vector<Locale*> locales = store::records::findAll<Locale>();
    ASSERT_EQ(locales.size(), 1u);
    LocaleManager::setCurrentLocale(locales.front());

    struct Case {
        std::int32_t type;
        const char* typeText;
        const char* category;
    };
    // Types 1 and 2 carry fixed categories, and 3 to 6 take the current locale's. Type 7 and also
    // 0 and -1 yield "unknown" for both type text and category, so values past either end of the
    // known range fall into that case.
    const Case cases[] = {
        {1, "login", "Login"},
        {2, "logout", "Logout"},
        {3, "docOpen", "Deutschland"},
        {4, "docDownload", "Deutschland"},
        {5, "docFavorite", "Deutschland"},
        {6, "docShare", "Deutschland"},
        {7, "unknown", "unknown"},
        {0, "unknown", "unknown"},
        {-1, "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Passing no value makes the description end in "value: (null)", as the expectation below
        // shows.
        const TrackEvent event = TrackEvent::eventWithType(c.type, QStringLiteral("ID - 101, Title - Price list"),
                                                           std::nullopt, QStringLiteral("SyncView"));
        EXPECT_EQ(event.eventTypeString(), QString::fromLatin1(c.typeText));
        EXPECT_EQ(event.category(), QString::fromUtf8(c.category));
        EXPECT_EQ(event.description(),
                  QStringLiteral("screen: SyncView, type: %1, label: ID - 101, Title - Price list, value: (null)")
                      .arg(QString::fromLatin1(c.typeText)));
    }
    // A value of 2.5 prints as "2.5". The screen text is copied as given, here "S".
    EXPECT_EQ(TrackEvent::eventWithType(4, QStringLiteral("x"), 2.5, QStringLiteral("S")).description(),
              QStringLiteral("screen: S, type: docDownload, label: x, value: 2.5"));
    // The label format used throughout: id 101 and title "Price list" give "ID - 101, Title -
    // Price list".
    EXPECT_EQ(TrackEvent::documentLabel(101, QStringLiteral("Price list")),
              QStringLiteral("ID - 101, Title - Price list"));
}

// Which trackers a configuration makes and whether tracking is on: keys are needed, addresses must be https (plain
// http only to loopback while the content server is on loopback too).
TEST_F(TrackingTest, AConfigurationMakesTrackersOnlyFromKeysAndAllowedAddresses) {
    // The emulator's sink address: plain http on loopback, which is allowed here only because the
    // content server is on loopback as well.
    const std::string sink = m_server->analyticsUrl();
    struct Case {
        const char* name;
        json config;
        std::size_t trackers;
    };
    // A key must be a non-blank string; " " counts as blank. A number key or a bare string entry
    // makes no tracker, and neither does a missing url. Each valid entry makes its own tracker, so
    // "both" gives 2. Addresses must be https without credentials; plain http elsewhere, even to a
    // private address, is refused.
    const std::vector<Case> cases = {
        {"none", json::object(), 0},
        {"not an object", json::array({1, 2}), 0},
        {"entries without keys", {{"countly", {{"url", sink}}}, {"google", {{"url", sink}}}}, 0},
        {"empty keys", {{"countly", {{"apiKey", ""}, {"url", sink}}}, {"google", {{"apiKey", " "}, {"url", sink}}}}, 0},
        {"keys of the wrong type", {{"countly", {{"apiKey", 7}, {"url", sink}}}, {"google", "G-1"}}, 0},
        {"counting only", {{"countly", {{"apiKey", kCountlyKey}, {"url", sink}}}}, 1},
        {"measurement only", {{"google", {{"apiKey", kGoogleID}, {"url", sink}}}}, 1},
        {"both",
         {{"countly", {{"apiKey", kCountlyKey}, {"url", sink}}}, {"google", {{"apiKey", kGoogleID}, {"url", sink}}}},
         2},
        {"https elsewhere", {{"countly", {{"apiKey", kCountlyKey}, {"url", "https://analytics.example.org"}}}}, 1},
        {"plain http elsewhere", {{"countly", {{"apiKey", kCountlyKey}, {"url", "http://analytics.example.org"}}}}, 0},
        {"plain http to a private address", {{"google", {{"apiKey", kGoogleID}, {"url", "http://10.0.0.8:80"}}}}, 0},
        {"credentials in the address", {{"countly", {{"apiKey", kCountlyKey}, {"url", "https://u:p@example.org"}}}}, 0},
        {"another scheme", {{"countly", {{"apiKey", kCountlyKey}, {"url", "ftp://example.org"}}}}, 0},
        {"no address", {{"google", {{"apiKey", kGoogleID}}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each set-up replaces the previous trackers, so the counts do not pile up from one case
        // to the next.
        TrackingManager::setupTrackingWithConfigDict(c.config);
        EXPECT_EQ(TrackingManager::trackers()->size(), c.trackers);
        EXPECT_EQ(TrackingManager::trackingEnabled(), c.trackers > 0);
        // The configuration is stored as given even when it yields no tracker, including the
        // non-object array.
        EXPECT_EQ(TrackingManager::trackingConfig(), c.config);
    }

    // Loopback http is a test set-up only: with the content server on https it is refused too.
    writeDeployment(QStringLiteral("personal"),
                    {{QStringLiteral("CMSURL"), QStringLiteral("https://cms.example.org")}});
    TrackingManager::setupTrackingWithConfigDict({{"countly", {{"apiKey", kCountlyKey}, {"url", sink}}}});
    EXPECT_TRUE(TrackingManager::trackers()->empty());
    EXPECT_FALSE(TrackingManager::trackingEnabled());
    // addressAllowed reads the current deployment: the loopback sink that passed earlier now
    // fails, while https elsewhere still passes.
    EXPECT_FALSE(TrackingSender::addressAllowed(QUrl(QString::fromStdString(sink))));
    EXPECT_TRUE(TrackingSender::addressAllowed(QUrl(QStringLiteral("https://analytics.example.org/base"))));
}

// Each event goes once to each service in its own wire form, with the install id and neither the user's name nor
// the content server's token.
TEST_F(TrackingTest, EachEventReachesEachSinkOnceInItsWireForm) {
    ASSERT_FALSE(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)).has_value());
    // Consent is stored before set-up. The log is cleared after the set-up so that the login's own
    // requests are not counted as sink traffic.
    TrackingOptInHelper::setTrackingAccepted(true);
    TrackingManager::setupTrackingWithConfigDict(bothServices());
    ASSERT_EQ(TrackingManager::trackers()->size(), 2u);
    clearRequestLog();

    // Value 3.0 goes to the measurement service as ev "3". Screen "Tolmar" produces a screen-view
    // hit ahead of the event hit.
    TrackEvent::eventWithType(TrackEvent::kLogin, QStringLiteral("login"), 3.0, QStringLiteral("Tolmar")).track();
    ASSERT_TRUE(waitUntilSent());

    // The install id is made once. It stays the same across calls and is kept in user defaults
    // under TRACKING_INSTALL_ID.
    const QString installID = TrackingManager::installID();
    ASSERT_FALSE(installID.isEmpty());
    EXPECT_EQ(TrackingManager::installID(), installID);
    // A random id of its own: neither the device id the content server knows, nor the push token, nor the token.
    AccountManager::setPushToken(QStringLiteral("00FF00FF00FF"));
    EXPECT_NE(installID, AccountManager::UID());
    EXPECT_NE(installID, AccountManager::pushToken().value_or(QString()));
    EXPECT_NE(installID, KeychainBridge::token());
    EXPECT_EQ(core::UserDefaults::standard().string(QStringLiteral("TRACKING_INSTALL_ID")), installID);

    // The counting service gets one request per event. Its events field is a one-element array:
    // key is the type text, count is 1, and segmentation maps the category to the label.
    const std::vector<QUrlQuery> counted = sinkForms("i");
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(field(counted[0], "app_key"), QString::fromLatin1(kCountlyKey));
    EXPECT_EQ(field(counted[0], "device_id"), installID);
    EXPECT_EQ(countlyEvents(counted[0]),
              json::parse(R"([{"key": "login", "count": 1, "segmentation": {"Login": "login"}}])"));

    const std::vector<QUrlQuery> hits = sinkForms("collect");
    // The measurement service gets two hits for one event, a screen view and then the event. Both
    // carry protocol v 1, the key as tid and the install id as cid.
    ASSERT_EQ(hits.size(), 2u);
    for (const QUrlQuery& hit : hits) {
        EXPECT_EQ(field(hit, "v"), QStringLiteral("1"));
        EXPECT_EQ(field(hit, "tid"), QString::fromLatin1(kGoogleID));
        EXPECT_EQ(field(hit, "cid"), installID);
    }
    EXPECT_EQ(field(hits[0], "t"), QStringLiteral("screenview"));
    EXPECT_EQ(field(hits[0], "cd"), QStringLiteral("Tolmar"));
    EXPECT_EQ(field(hits[1], "t"), QStringLiteral("event"));
    EXPECT_EQ(field(hits[1], "ec"), QStringLiteral("Login"));
    EXPECT_EQ(field(hits[1], "ea"), QStringLiteral("login"));
    EXPECT_EQ(field(hits[1], "el"), QStringLiteral("login"));
    EXPECT_EQ(field(hits[1], "ev"), QStringLiteral("3"));

    // Searches the whole dump of the log, paths and bodies included. The user name is looked for
    // both as a quoted JSON string and after "=" as a form value, so the same letters inside
    // another word do not trip the check.
    const std::string sent = requestLog().dump();
    EXPECT_EQ(sent.find(KeychainBridge::token().toStdString()), std::string::npos);
    EXPECT_EQ(sent.find(std::string("\"") + kUserName + "\""), std::string::npos);
    EXPECT_EQ(sent.find(std::string("=") + kUserName), std::string::npos);
}

// Trackers are made once per configuration and replace the earlier ones: a second and third set-up (a second login
// in the same process) still sends each event once per sink.
TEST_F(TrackingTest, ASecondSetUpReplacesTheTrackersInsteadOfAddingToThem) {
    TrackingOptInHelper::setTrackingAccepted(true);
    TrackingManager::setupTrackingWithConfigDict(bothServices());
    // The first list is kept so that the later set-ups can be compared with it.
    const auto first = TrackingManager::trackers();
    for (int setUp = 0; setUp < 2; ++setUp) {
        TrackingManager::setupTrackingWithConfigDict(bothServices());
    }
    EXPECT_EQ(TrackingManager::trackers()->size(), 2u);
    // vector equality on shared_ptrs compares the pointers themselves. Repeating the same
    // configuration therefore keeps the very same tracker objects rather than building new ones.
    EXPECT_EQ(*TrackingManager::trackers(), *first);
    clearRequestLog();
    track(TrackEvent::kLogout, QStringLiteral("logout"));
    ASSERT_TRUE(waitUntilSent());
    EXPECT_EQ(sinkForms("i").size(), 1u);
    EXPECT_EQ(sinkForms("collect").size(), 2u);

    // Another configuration makes new trackers, again in place of the old.
    TrackingManager::setupTrackingWithConfigDict({{"countly", bothServices()["countly"]}});
    EXPECT_EQ(TrackingManager::trackers()->size(), 1u);
    clearRequestLog();
    track(TrackEvent::kLogout, QStringLiteral("logout"));
    ASSERT_TRUE(waitUntilSent());
    EXPECT_EQ(sinkForms("i").size(), 1u);
    // With only the counting tracker in place, the measurement service receives nothing for the
    // same event.
    EXPECT_EQ(sinkForms("collect").size(), 0u);

    // addTracker appends to a new list; a report under way keeps the list it started with.
    const auto before = TrackingManager::trackers();
    TrackingManager::addTracker(first->front());
    EXPECT_EQ(before->size(), 1u);
    EXPECT_EQ(TrackingManager::trackers()->size(), 2u);
}

// Nothing leaves without consent, without keys, or while tracking is off.
TEST_F(TrackingTest, NothingIsSentWithoutConsentKeysOrTheSwitch) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // Four ways to be off. Before each case the stored consent is cleared and the trackers reset,
    // so no case inherits state from the previous one.
    const std::vector<Case> cases = {
        {"never answered", [&] { TrackingManager::setupTrackingWithConfigDict(bothServices()); }},
        {"declined",
         [&] {
             TrackingOptInHelper::setTrackingAccepted(false);
             TrackingManager::setupTrackingWithConfigDict(bothServices());
         }},
        {"configuration without keys",
         [&] {
             TrackingOptInHelper::setTrackingAccepted(true);
             TrackingManager::setupTrackingWithConfigDict(
                 {{"countly", {{"url", m_server->analyticsUrl()}}}, {"google", {{"url", m_server->analyticsUrl()}}}});
         }},
        {"switched off",
         [&] {
             TrackingOptInHelper::setTrackingAccepted(true);
             TrackingManager::setupTrackingWithConfigDict(bothServices());
             TrackingManager::enableTracking(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing both keys returns consent to "never asked", and reset drops any trackers the
        // previous case made.
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_ACCEPTED"));
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_SHOWED"));
        TrackingManager::reset();
        c.prepare();
        clearRequestLog();
        // Types 1 to 7 cover every known type plus one unknown, so no kind of event slips through.
        for (std::int32_t type = 1; type <= 7; ++type) {
            track(type, QStringLiteral("ID - 101, Title - Price list"));
        }
        ASSERT_TRUE(waitUntilSent());
        // The check counts any request under the sink's prefix, not just one service, so any stray
        // send fails the case.
        EXPECT_EQ(sinkRequestCount(), 0u);
    }
}

// The app-analytics service runs only when its client configuration is shipped among the resources; its tracker takes
// the app id, the key and the events address from there and sends one JSON object per event.
TEST_F(TrackingTest, TheAppAnalyticsTrackerRunsOnlyWithItsShippedConfiguration) {
    // Resources are read from a temporary directory, so each case controls whether the client
    // configuration file exists.
    QTemporaryDir resources;
    ResourceBundle::setDirectory(resources.path());
    const QString path = QDir(resources.path()).filePath(QStringLiteral("GoogleService-Info.plist"));
    // The events address lies under the sink, so the tracker's sends land at "/analytics/events"
    // in the request log.
    const QString events = QString::fromStdString(m_server->analyticsUrl()) + QStringLiteral("/events");
    struct Case {
        const char* name;
        std::optional<QVariantMap> resource;  // none: not shipped
        bool tracks;
    };
    const std::vector<Case> cases = {
        {"not shipped", std::nullopt, false},
        {"without a key",
         QVariantMap{{QStringLiteral("APP_ID"), QStringLiteral("app-42")}, {QStringLiteral("EVENTS_URL"), events}},
         false},
        {"plain http elsewhere",
         QVariantMap{{QStringLiteral("APP_ID"), QStringLiteral("app-42")},
                     {QStringLiteral("API_KEY"), QStringLiteral("app-analytics-key-77")},
                     {QStringLiteral("EVENTS_URL"), QStringLiteral("http://analytics.example.org/events")}},
         false},
        {"complete",
         QVariantMap{{QStringLiteral("APP_ID"), QStringLiteral("app-42")},
                     {QStringLiteral("API_KEY"), QStringLiteral("app-analytics-key-77")},
                     {QStringLiteral("EVENTS_URL"), events}},
         true},
    };
    TrackingOptInHelper::setTrackingAccepted(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingManager::reset();
        // The file from the previous case is removed so it cannot linger. Removing a file that
        // does not exist is harmless here.
        QFile::remove(path);
        if (c.resource) {
            ASSERT_TRUE(propertylist::writeFile(path, *c.resource));
        }
        // hasFirebaseConfig reports only that the file is present. It is true for "without a key"
        // and "plain http elsewhere", yet neither case makes a tracker.
        EXPECT_EQ(TrackingManager::hasFirebaseConfig(), c.resource.has_value());
        TrackingManager::setupFirebaseTracking();
        EXPECT_EQ(TrackingManager::trackers()->size(), c.tracks ? 1u : 0u);
        EXPECT_EQ(TrackingManager::trackingEnabled(), c.tracks);
        clearRequestLog();
        TrackEvent::eventWithType(TrackEvent::kLogin, QStringLiteral("login"), std::nullopt, QStringLiteral("Tolmar"))
            .track();
        ASSERT_TRUE(waitUntilSent());
        std::vector<json> sent;
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()) == "/analytics/events") {
                sent.push_back(entry);
            }
        }
        ASSERT_EQ(sent.size(), c.tracks ? 1u : 0u);
        if (c.tracks) {
            // One JSON body per event: app_id from the file, app_instance_id equal to the install
            // id, and one event named by the type text with the category as "locale" and the label
            // as "label".
            EXPECT_EQ(json::parse(sent[0].value("body", std::string()), nullptr, false),
                      (json{{"app_id", "app-42"},
                            {"app_instance_id", TrackingManager::installID().toStdString()},
                            {"events", {{{"name", "login"}, {"params", {{"locale", "Login"}, {"label", "login"}}}}}}}));
        }
    }
    // A second set-up keeps the one tracker.
    TrackingManager::setupFirebaseTracking();
    EXPECT_EQ(TrackingManager::trackers()->size(), 1u);
    // Points resources back at the build's own directory, which has no such file, so later tests
    // see no client configuration.
    ResourceBundle::setDirectory(buildpaths::resources());
    EXPECT_FALSE(TrackingManager::hasFirebaseConfig()) << "the app ships no such configuration";
}

// The log says which event went where, by its description; neither the log nor the traffic log shows a service's key.
TEST_F(TrackingTest, TheLogNamesTheEventsAndNeverTheKeys) {
    QTemporaryDir logs;
    // All log output goes to a rolling file in a temporary directory, formatted as the app formats
    // it, so the test can read back every line.
    auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
    logging::setLineFormatter(*sink, QVLogFormatter());
    logging::setSinks({sink});
    HTTPTrafficLogger& traffic = HTTPTrafficLogger::sharedLogger();
    // At the full level, request paths and bodies go into the log. That is why the key check below
    // covers what the traffic logger writes as well.
    traffic.setLevel(HTTPTrafficLogger::kLevelFull);
    traffic.startLogging();
    TrackingOptInHelper::setTrackingAccepted(true);
    TrackingManager::setupTrackingWithConfigDict(bothServices());
    track(TrackEvent::kDocShare, QStringLiteral("ID - 101, Title - Price list"));
    ASSERT_TRUE(waitUntilSent());
    // Work posted to the main queue runs before the traffic log stops and the log is flushed, so
    // lines about the sends are in the file when it is read.
    testsupport::drainMainQueue();
    traffic.stopLogging();
    logging::flush();
    const QString logged = testsupport::readTextFile(sink->currentLogFile());
    // Removing the sinks keeps later logging out of the temporary directory, which goes away at
    // the end of this scope.
    logging::setSinks({});

    // The description stops before ", value: ...". The checks use contains, so the trailing part
    // need not match.
    const QString description =
        QStringLiteral("screen: ShelfView, type: docShare, label: ID - 101, Title - Price list");
    EXPECT_TRUE(logged.contains(QStringLiteral("Countly Track Event: ") + description)) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Google Track Event: ") + description)) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("/analytics/collect"))) << "the traffic log saw the sends";
    EXPECT_TRUE(logged.contains(QStringLiteral("Tracking config: countly, google")));
    for (const char* key : {kCountlyKey, kGoogleID}) {
        EXPECT_FALSE(logged.contains(QString::fromLatin1(key))) << key << "\n" << logged.toStdString();
    }
}

// Events come from any thread while a set-up puts other trackers in place: each report works on the list it started
// with, so every event still reaches the counting service (in both configurations) exactly once.
TEST_F(TrackingTest, EventsFromManyThreadsWhileTheTrackersAreReplaced) {
    TrackingOptInHelper::setTrackingAccepted(true);
    const json countlyOnly{{"countly", bothServices()["countly"]}};
    TrackingManager::setupTrackingWithConfigDict(bothServices());
    // Every list that was ever current is kept, so the trackers replaced during the run can still
    // be waited on later.
    std::vector<std::shared_ptr<const TrackingManager::Trackers>> lists{TrackingManager::trackers()};
    clearRequestLog();

    // 4 threads × 20 events = 80 login events, each with a label distinct from all the others.
    constexpr int kThreads = 4;
    constexpr int kEventsPerThread = 20;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &finished] {
            for (int i = 0; i < kEventsPerThread; ++i) {
                TrackEvent::eventWithType(TrackEvent::kLogin, QStringLiteral("thread %1 event %2").arg(t).arg(i),
                                          std::nullopt, QStringLiteral("Worker"))
                    .track();
            }
            ++finished;
        });
    }
    // The main thread alternates set-ups until every worker is done: even rounds use counting
    // only, odd rounds use both services. Each configuration has a counting tracker, so every
    // event should reach the counting service once.
    for (int round = 0; finished < kThreads; ++round) {
        TrackingManager::setupTrackingWithConfigDict(round % 2 == 0 ? countlyOnly : bothServices());
        lists.push_back(TrackingManager::trackers());
        // Lets main-queue work run between set-ups, so replacement and sending interleave with the
        // workers.
        testsupport::drainMainQueue();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Also the trackers that were replaced meanwhile finish what they took.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return std::all_of(lists.begin(), lists.end(), [](const auto& list) {
            return std::all_of(list->begin(), list->end(), [](const std::shared_ptr<BaseTracker>& tracker) {
                const TrackingSender::Counts counts = tracker->sender()->counts();
                return counts.queued == 0 && !counts.sending;
            });
        });
    }));
    // Exactly 80 requests with 80 distinct labels shows no event was lost or sent twice. The
    // segmentation key is "Login" because that is the category of login events.
    std::set<std::string> labels;
    const std::vector<QUrlQuery> counted = sinkForms("i");
    for (const QUrlQuery& form : counted) {
        labels.insert(countlyEvents(form)[0]["segmentation"]["Login"].get<std::string>());
    }
    EXPECT_EQ(counted.size(), std::size_t(kThreads * kEventsPerThread));
    EXPECT_EQ(labels.size(), std::size_t(kThreads * kEventsPerThread));
}

// While the sink is down the queue keeps only its newest requests; once it is back they go out in order.
TEST_F(TrackingTest, TheQueueKeepsTheNewestRequestsWhileTheSinkIsDown) {
    TrackingOptInHelper::setTrackingAccepted(true);
    TrackingManager::setupTrackingWithConfigDict({{"countly", bothServices()["countly"]}});
    // The sender is held directly, so its counts can be read even while the tracker list changes.
    const std::shared_ptr<TrackingSender> sender = TrackingManager::trackers()->front()->sender();
    // An emulator control request takes the sink down. From here on every send fails until it is
    // switched back.
    control("POST", "/_control/analytics", {{"down", true}});
    clearRequestLog();

    // Thirty more events than the queue can hold. With the oldest dropped first, dropped should
    // reach exactly 30.
    const int events = int(TrackingSender::kMaxQueued) + 30;
    for (int i = 1; i <= events; ++i) {
        track(TrackEvent::kDocOpen, QStringLiteral("event %1").arg(i));
    }
    // The sender must have tried at least once (attempts ≥ 1) and then stopped; only after that
    // are the counts steady enough to check.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !sender->counts().sending; }));
    TrackingSender::Counts counts = sender->counts();
    EXPECT_EQ(counts.queued, TrackingSender::kMaxQueued);
    EXPECT_EQ(counts.dropped, 30u);
    EXPECT_EQ(counts.sent, 0u);
    EXPECT_GE(counts.attempts, 1u);
    // queuedBytes stays within 2048 bytes per queued request, across kMaxQueued requests.
    EXPECT_LE(counts.queuedBytes, TrackingSender::kMaxQueued * 2048);

    // Back up: the next event starts the queue again and everything queued goes out, oldest first.
    control("POST", "/_control/analytics", {{"down", false}});
    // This event finds the queue full, so one more old request is dropped, making 31. It also
    // starts sending again now that the sink is up.
    track(TrackEvent::kDocOpen, QStringLiteral("event %1").arg(events + 1));
    ASSERT_TRUE(waitUntilSent());
    const std::vector<QUrlQuery> sent = sinkForms("i");
    ASSERT_EQ(sent.size(), TrackingSender::kMaxQueued);
    // Worked through: kMaxQueued + 31 events in all, and the newest kMaxQueued remain. These are
    // events 32 to kMaxQueued + 31, so sent[0] must carry "event 32".
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const json records = countlyEvents(sent[i]);
        ASSERT_TRUE(records.is_array() && records.size() == 1);
        // The first 31 were dropped: 30 while down, one more for the event that found the queue full.
        EXPECT_EQ(records[0]["segmentation"].begin().value(), "event " + std::to_string(32 + i));
    }
    EXPECT_EQ(sender->counts().dropped, 31u);
}

// An error answer keeps the request for a later try; a refusal drops it. The emulator's faults apply to the sink.
TEST_F(TrackingTest, ErrorAnswersAreTriedAgainAndRefusalsAreNot) {
    TrackingOptInHelper::setTrackingAccepted(true);
    TrackingManager::setupTrackingWithConfigDict({{"countly", bothServices()["countly"]}});
    // The sender of the single counting tracker is kept so the test can wait until it is idle
    // between the two events.
    const std::shared_ptr<TrackingSender> sender = TrackingManager::trackers()->front()->sender();
    struct Case {
        const char* name;
        int status;
        std::size_t delivered;  // of the two events
        std::size_t logged;     // requests the sink saw
    };
    // Worked through for 503: the first try fails, the request is kept, and it goes out again with
    // the second event, giving 3 logged and 2 delivered. For 400: the refused request is dropped,
    // giving 2 logged and 1 delivered.
    const Case cases[] = {{"server error", 503, 2, 3}, {"refused", 400, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRequestLog();
        // With times 1, only the next matching POST gets the fault status; later requests are
        // answered normally.
        addFault(
            {{"method", "POST"}, {"path", "/analytics/i"}, {"kind", "status"}, {"status", c.status}, {"times", 1}});
        track(TrackEvent::kDocShare, QStringLiteral("first"));
        // The test waits until the first try is over, so the fault hits the first event only and
        // not the second.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !sender->counts().sending; }));
        track(TrackEvent::kDocShare, QStringLiteral("second"));
        ASSERT_TRUE(waitUntilSent());
        std::size_t delivered = 0;
        std::size_t logged = 0;
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()) == "/analytics/i") {
                ++logged;
                // Only 200 answers count as delivered; the faulted answer is still counted among
                // the logged requests.
                delivered += entry.value("status", 0) == 200 ? 1 : 0;
            }
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(logged, c.logged);
    }
}

// The consent question: asked once where the deployment wants it, its answer kept and followed.
TEST_F(TrackingTest, TheConsentPromptFollowsTheDeploymentAndTheStoredAnswer) {
    struct Case {
        const char* name;
        bool prompt;
        std::optional<bool> stored;
        const char* press;  // nullptr: no alert expected
        bool accepted;
    };
    // With the prompt off, the answer is accepted without asking, even over an earlier "no". With
    // the prompt on, a stored answer is followed silently; with no stored answer, an alert is
    // shown and the pressed button decides.
    const Case cases[] = {
        {"prompt off", false, std::nullopt, nullptr, true},
        {"prompt off, declined before", false, false, nullptr, true},
        {"answered yes", true, true, nullptr, true},
        {"answered no", true, false, nullptr, false},
        {"asked, yes", true, std::nullopt, "Yes", true},
        {"asked, no", true, std::nullopt, "No", false},
    };
    // A shown, key and active window with a root view controller, used as the presenter for the
    // consent alert in every case.
    ui::Window window;
    window.resize(1024, 768);
    auto* screen = new ui::ViewController();
    window.setRootViewController(screen);
    window.show();
    window.makeKey();
    QApplication::setActiveWindow(&window);
    ui::ViewController& presenter = *screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own deployment and clears any stored answer, then stores one only
        // if the case has one.
        writeDeployment(QStringLiteral("personal"), {{QStringLiteral("TrackingOptInPrompt"), c.prompt}});
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_ACCEPTED"));
        core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_SHOWED"));
        if (c.stored) {
            TrackingOptInHelper::setTrackingAccepted(*c.stored);
        }
        int accepted = 0;
        int declined = 0;
        TrackingOptInHelper::showOptInPromptOnViewController(
            &presenter, [&] { ++accepted; }, [&] { ++declined; });
        testsupport::drainMainQueue();
        if (c.press) {
            ASSERT_EQ(testkit::visibleAlerts().size(), 1);
            EXPECT_EQ(testkit::visibleAlerts().front(), QStringLiteral("Tracking"));
            EXPECT_EQ(accepted + declined, 0);
            // While the alert is up, nothing is stored and neither block has run.
            EXPECT_FALSE(TrackingOptInHelper::trackingAnswered());
            ASSERT_TRUE(testkit::pressAlertButton(QString::fromLatin1(c.press)));
            testsupport::drainMainQueue();
        }
        EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
        EXPECT_EQ(accepted, c.accepted ? 1 : 0);
        EXPECT_EQ(declined, c.accepted ? 0 : 1);
        // After every case the question counts as answered, including the prompt-off cases, where
        // acceptance is recorded without an alert.
        EXPECT_TRUE(TrackingOptInHelper::trackingAnswered());
        EXPECT_EQ(TrackingOptInHelper::trackingAccepted(), c.accepted);
    }

    // A second call while the question is up asks nothing more.
    writeDeployment(QStringLiteral("personal"), {{QStringLiteral("TrackingOptInPrompt"), true}});
    core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_ACCEPTED"));
    core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_SHOWED"));
    int first = 0;
    int second = 0;
    // Two calls back to back: the second shows no second alert and queues none, and its block
    // never runs, even after "Yes" is pressed.
    TrackingOptInHelper::showOptInPromptOnViewController(&presenter, [&] { ++first; }, {});
    TrackingOptInHelper::showOptInPromptOnViewController(&presenter, [&] { ++second; }, {});
    testsupport::drainMainQueue();
    EXPECT_EQ(testkit::visibleAlerts().size(), 1);
    EXPECT_EQ(ui::AlertHost::shared().queuedCount(), 0u);
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    testsupport::drainMainQueue();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());

    // An alert taken away by code is no answer: nothing is stored, no block runs, and the question comes again.
    writeDeployment(QStringLiteral("personal"), {{QStringLiteral("TrackingOptInPrompt"), true}});
    core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_ACCEPTED"));
    core::UserDefaults::standard().remove(QStringLiteral("TRACKING_OPT_IN_SHOWED"));
    int blocks = 0;
    TrackingOptInHelper::showOptInPromptOnViewController(
        &presenter, [&] { ++blocks; }, [&] { ++blocks; });
    testsupport::drainMainQueue();
    // The alert is closed from code, by index 1, rather than by a button press. As the comment
    // above says, that stores no answer and runs neither block.
    const std::shared_ptr<ui::AlertController> asked = ui::AlertHost::shared().currentAlert();
    ASSERT_NE(asked, nullptr);
    asked->dismissWithButtonIndex(1);
    testsupport::drainMainQueue();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    EXPECT_EQ(blocks, 0);
    EXPECT_FALSE(TrackingOptInHelper::trackingAnswered());
}

}  // namespace
}  // namespace backendtest
