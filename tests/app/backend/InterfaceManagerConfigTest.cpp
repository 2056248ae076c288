// The configuration, place and lead-capture requests of the REST client against the emulator over loopback
// HTTP: the locale list behind the locale manager, the imprint, the push registration, the tracking and video
// channel settings, the place lists and the documents bound to a place, and the lead-capture lists, contact
// registration and JPEG uploads.
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <set>

namespace backendtest {
namespace {

using nlohmann::json;

// The server content uses text ids. After import this locale is stored with cmsID 5.
constexpr const char* kSecondLocale = "5";
// Sent as given. The registration rounds expect it back unchanged in the request body and in the
// server's clientConfigs.
constexpr const char* kPushToken = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Filled by run and runWithAnswer. The counts expose a request that calls a block twice or calls
// both blocks. `done` ends the wait, `answer` is set only by runWithAnswer, and `error` keeps the
// last failure.
struct ConfigOutcome {
    bool done = false;
    int completions = 0;
    int failures = 0;
    json answer;
    std::optional<Error> error;
};

// A file without a cmsID counts as -1. The set drops order and duplicates.
std::set<qint64> idsOf(const std::vector<File*>& files) {
    std::set<qint64> ids;
    for (const File* file : files) {
        ids.insert(file->cmsID().value_or(-1));
    }
    return ids;
}

// Looks up the default context. Returns null when no record of type T has this cmsID.
template <typename T>
T* stored(qint64 id) {
    return store::records::findFirstByAttribute<T>(QStringLiteral("cmsID"), id);
}

template <typename T>
std::size_t countOf() {
    return store::records::findAll<T>().size();
}

// A JPEG of a business card, drawn here.
QByteArray businessCardJpeg() {
    // A 420×240 white image with a blue box and a line, encoded in memory as JPEG at quality 80.
    // The uploads compare its byte size with what the server recorded.
    QImage card(420, 240, QImage::Format_RGB32);
    card.fill(Qt::white);
    QPainter painter(&card);
    painter.fillRect(QRect(20, 20, 120, 40), QColor(0, 90, 200));
    painter.drawLine(20, 120, 380, 120);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before QImage::save can fill `bytes`.
    buffer.open(QIODevice::WriteOnly);
    card.save(&buffer, "JPEG", 80);
    return bytes;
}

class InterfaceManagerConfigTest : public BackendTestWorld {
protected:
    // An ASSERT in the base SetUp only leaves that function, so a fatal failure is checked before
    // going on.
    void SetUp() override {
        BackendTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The catalogue document's "_file" names files/catalogue.pdf, the path written here. Both
        // files are in place before the reset request.
        ASSERT_TRUE(
            testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), placeContent().dump(2)));
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/files/catalogue.pdf")),
                                           "%PDF-1.4\n% second stand-in\n%%EOF\n"));
        control("POST", "/_control/reset");
        // As start-up wires it: the locale manager asks the REST client for the locale list.
        LocaleListSource::setShared(InterfaceManager::localeListSource());
    }

    void TearDown() override {
        // Making a German locale current switched the UI language; the next test starts in English.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        BackendTestWorld::TearDown();
    }

    // The world's content with a second locale, an imprint, places bound to documents, and the settings and
    // lists of the configuration and lead-capture requests.
    json placeContent() const {
        // Starts from the base content. The user gets both locales, which the locale chooser case
        // relies on.
        json state = content();
        state["users"][0]["locales"] = {kLocale, kSecondLocale};
        state["locales"].push_back({{"id", kSecondLocale},
                                    {"title", "United Kingdom"},
                                    {"iso_full", "en_GB"},
                                    {"iso5", "en-GB"},
                                    {"iso2", "en"}});
        // Only the first locale has an imprint, with id 900.
        state["imprints"] = {{{"locale", kLocale}, {"id", "900"}, {"text", "<p>Impressum: Example GmbH</p>"}}};
        // Document 101 is bound to beacon 301 and customer 401, and its group and QR lists are
        // emptied.
        json& priceList = state["documents"][0];
        priceList["beacons"] = {"301"};
        priceList["customers"] = {"401"};
        priceList["customergroups"] = json::array();
        priceList["qrcodes"] = json::array();
        // Document 102 is bound to customer 401, group 501 and QR code 601, but to no beacon.
        state["documents"].push_back({{"id", "102"},
                                      {"title", "Catalogue"},
                                      {"file_location", "/files/102/catalogue.pdf"},
                                      {"file_mime_type", "application/pdf"},
                                      {"file_size", 44},
                                      {"time_modified", "2024-01-03 10:00:00"},
                                      {"beacons", json::array()},
                                      {"customers", {"401"}},
                                      {"customergroups", {"501"}},
                                      {"qrcodes", {"601"}},
                                      {"_file", "files/catalogue.pdf"},
                                      {"_locales", {kLocale}},
                                      {"_categories", {"11"}}});
        // Beacon 301 has a lower-case uuid and an empty major. The import test expects the uuid
        // upper-cased and no major. Beacon 302 lists no documents.
        state["beacons"] = {{{"id", "301"},
                             {"uuid", "f7826da6-4fa2-4e98-8024-bc5b71e0893e"},
                             {"major", ""},
                             {"minor", "7"},
                             {"name", "Hall A"},
                             {"_documents", {"101"}}},
                            {{"id", "302"},
                             {"uuid", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"},
                             {"major", "3"},
                             {"minor", "4"},
                             {"name", "Hall B"},
                             {"_documents", json::array()}}};
        // Coordinates are text, and the stored latitude stays text. Customer 401 lists both
        // documents; 402 lists none.
        state["customers"] = {{{"id", "401"},
                               {"lat", "48.1371"},
                               {"lng", "11.5754"},
                               {"name", "Mill GmbH"},
                               {"_documents", {"101", "102"}}},
                              {{"id", "402"},
                               {"lat", "53.5511"},
                               {"lng", "9.9937"},
                               {"name", "Harbour AG"},
                               {"_documents", json::array()}}};
        // The group names both customers, so its stored customers number 2.
        state["customerGroups"] = {
            {{"id", "501"}, {"customer_ids", {"401", "402"}}, {"name", "South"}, {"_documents", {"102"}}}};
        state["qrcodes"] = {
            {{"id", "601"}, {"url", "https://example.org/qr/601"}, {"name", "Stand"}, {"_documents", {"102"}}}};
        // The answer replaces the first entry's url with the emulator's analytics sink. The entry
        // without a url stays without one.
        state["tracking"] = {{"config",
                              {{"countly", {{"apiKey", "countly-key-1"}, {"url", "https://analytics.example.org"}}},
                               {"google", {{"apiKey", "UA-0000-1"}}}}}};
        // Keyed by locale id. runWithAnswer expects this object back whole, status included.
        state["youtube"] = {{kLocale, {{"status", 200}, {"config", {{"useAttribute", "channel"}, {"id", "demo"}}}}}};
        // The inactive product is in the list too; the answer is compared with this list as it
        // stands.
        state["products"] = {{{"id", 1}, {"name", "Pump"}, {"active", true}},
                             {{"id", 2}, {"name", "Valve"}, {"active", false}}};
        state["representations"] = {{{"id", 3}, {"name", "North office"}, {"active", true}}};
        return state;
    }

    // Logs in and makes the first locale current, as the start of a session does.
    void startSession() {
        // logIn returns a value only on error.
        ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        // The locale list must be stored before Locale 1 can be made current. Clearing the log
        // afterwards leaves each test only its own requests.
        const ConfigOutcome locales = run([](auto done, auto failed) {
            InterfaceManager::sharedInstance().getAllLocalesWithCompletionBlock(done, failed);
        });
        ASSERT_EQ(locales.completions, 1);
        Locale* locale = stored<Locale>(1);
        ASSERT_NE(locale, nullptr);
        LocaleManager::setCurrentLocale(locale);
        clearRequestLog();
    }

    // Runs a request with a completion without answer and waits until one of its blocks ran; then lets the main
    // queue run dry, so that a second block would be counted.
    template <typename Start>
    ConfigOutcome run(Start start) {
        // The blocks capture `outcome` by reference, so run waits for `done` and drains the queue
        // before it returns the copy.
        ConfigOutcome outcome;
        start(
            [&outcome] {
                ++outcome.completions;
                outcome.done = true;
            },
            [&outcome](const Error& error) {
                ++outcome.failures;
                outcome.error = error;
                outcome.done = true;
            });
        // On timeout the expectation fails, but the outcome is still returned with whatever counts
        // it has.
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.done; }));
        // A late second call of either block lands here. For example, completions of 2 fails tests
        // that expect 1.
        testsupport::drainMainQueue();
        return outcome;
    }

    // The same for a request whose completion takes an answer.
    template <typename Start>
    ConfigOutcome runWithAnswer(Start start) {
        // Same shape as run, but the completion keeps the answer; a second completion would
        // overwrite it.
        ConfigOutcome outcome;
        start(
            [&outcome](const json& answer) {
                ++outcome.completions;
                outcome.answer = answer;
                outcome.done = true;
            },
            [&outcome](const Error& error) {
                ++outcome.failures;
                outcome.error = error;
                outcome.done = true;
            });
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.done; }));
        testsupport::drainMainQueue();
        return outcome;
    }

    void importPlaces() {
        InterfaceManager& client = InterfaceManager::sharedInstance();
        // The four list requests run in this fixed order, which the place test checks against the
        // request log.
        for (auto request : {&InterfaceManager::getBeaconListWithCompletionBlock,
                             &InterfaceManager::getCustomerListWithCompletionBlock,
                             &InterfaceManager::getCustomerGroupListWithCompletionBlock,
                             &InterfaceManager::getQRCodeListWithCompletionBlock}) {
            const ConfigOutcome outcome = run([&](auto done, auto failed) { (client.*request)(done, failed); });
            // Each list must complete exactly once. On failure the error's log text is printed.
            ASSERT_EQ(outcome.completions, 1) << (outcome.error ? outcome.error->logText().toStdString() : "");
        }
    }

    // The emulator's record of what the client posted for users, such as client configs and
    // contacts.
    json userData() { return control("GET", "/_control/userdata"); }
};

TEST_F(InterfaceManagerConfigTest, TheLocaleManagerFetchesTheLocaleListThroughTheRestClient) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    clearRequestLog();
    // The locale manager reaches the REST client only through the source set in SetUp. One list
    // request stores both locales with the server's titles.
    const ConfigOutcome outcome =
        run([](auto done, auto failed) { LocaleManager::getLocaleWithCompletionBlock(done, failed); });
    ASSERT_EQ(outcome.completions, 1) << (outcome.error ? outcome.error->logText().toStdString() : "");
    EXPECT_EQ(loggedRequests(), std::vector<std::string>{"GET /api2/locale/list"});
    ASSERT_EQ(countOf<Locale>(), 2u);
    ASSERT_NE(stored<Locale>(5), nullptr);
    EXPECT_EQ(stored<Locale>(5)->title(), QStringLiteral("United Kingdom"));
    EXPECT_EQ(stored<Locale>(1)->title(), QStringLiteral("Deutschland"));
}

TEST_F(InterfaceManagerConfigTest, TheImprintOfTheCurrentLocaleReplacesTheStoredOne) {
    startSession();
    // Two rounds show that a second import replaces the stored imprint instead of adding one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ConfigOutcome outcome = run([](auto done, auto failed) {
            InterfaceManager::sharedInstance().getImprintWithCompletionBlock(done, failed);
        });
        EXPECT_EQ(outcome.completions, 1);
        const std::vector<Imprint*> imprints = store::records::findAll<Imprint>();
        ASSERT_EQ(imprints.size(), 1u);
        EXPECT_EQ(imprints[0]->cmsID(), 900);
        EXPECT_EQ(imprints[0]->text(), QStringLiteral("<p>Impressum: Example GmbH</p>"));
    }
    // The path carries the current locale's id, 1.
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>(2, "GET /api2/imprint/get/1")));

    // Without a current locale nothing is asked about an imprint: the locale list comes instead, and with two
    // locales the user is asked to choose.
    int choosers = 0;
    // The presenter counts how often the chooser is shown. It is reset afterwards because
    // `choosers` lives on this test's stack.
    InterfaceManager::sharedInstance().setLocaleChooserPresenter([&choosers] { ++choosers; });
    LocaleManager::removeCurrentLocale();
    clearRequestLog();
    const ConfigOutcome withoutLocale = run(
        [](auto done, auto failed) { InterfaceManager::sharedInstance().getImprintWithCompletionBlock(done, failed); });
    InterfaceManager::sharedInstance().setLocaleChooserPresenter(nullptr);
    EXPECT_EQ(withoutLocale.completions, 1);
    EXPECT_EQ(choosers, 1);
    EXPECT_EQ(loggedRequests(), std::vector<std::string>{"GET /api2/locale/list"});
}

TEST_F(InterfaceManagerConfigTest, PushRegistrationSendsTheDeviceIdAndThePushToken) {
    startSession();
    // Posts the device registration to /api2/config/init.
    const auto registerPush = [](auto done, auto failed) {
        InterfaceManager::sharedInstance().postInitConfigWithCompletionBlock(done, failed);
    };
    const auto registrations = [this] {
        // Collects the logged requests whose path is /api2/config/init, whatever their method.
        std::vector<json> posts;
        for (const json& entry : requestLog()) {
            if (entry.value("path", std::string()) == "/api2/config/init") {
                posts.push_back(entry);
            }
        }
        return posts;
    };

    // Without a push token (the device's push registration failed) the device still registers: its id goes to
    // the server, and the push token is left out rather than made up.
    clearRequestLog();
    const ConfigOutcome withoutToken = run(registerPush);
    // Either outcome is accepted here, but exactly one block must run.
    EXPECT_EQ(withoutToken.completions + withoutToken.failures, 1);
    const std::vector<json> bare = registrations();
    ASSERT_EQ(bare.size(), 1u);
    const json bareBody = json::parse(bare[0].value("body", std::string()), nullptr, false);
    // The logged body shows the auth token as "<redacted>", so only its presence can be checked.
    EXPECT_EQ(bareBody["token"], "<redacted>");
    EXPECT_EQ(bareBody["config_json"], json({{"push_token", {{"uid", AccountManager::UID().toStdString()}}}}));

    AccountManager::setPushToken(QString::fromLatin1(kPushToken));
    // The record the server keeps after a registration: the user, the device uid and the push
    // token.
    const json expected = {
        {"_user", "42"}, {"uid", AccountManager::UID().toStdString()}, {"push_token", std::string(kPushToken)}};
    // The second round meets an expired token: the registration is sent again with the new token in its query
    // and in its body, which the server checks against each other.
    for (const bool expired : {false, true}) {
        SCOPED_TRACE(expired ? "expired token" : "valid token");
        if (expired) {
            // Makes the server refuse the current token, so the client re-registers with a new
            // one.
            control("POST", "/_control/tokens/expire");
        }
        clearRequestLog();
        const ConfigOutcome outcome = run(registerPush);
        ASSERT_EQ(outcome.completions, 1) << (outcome.error ? outcome.error->logText().toStdString() : "");
        EXPECT_EQ(outcome.failures, 0);
        // After both rounds the server still has a single record, so a repeated registration
        // replaces it.
        EXPECT_EQ(userData()["clientConfigs"], json::array({expected}));

        const std::vector<json> posts = registrations();
        // With an expired token the refused post and its resend are both logged; the last one is
        // checked.
        ASSERT_EQ(posts.size(), expired ? 2u : 1u);
        const json body = json::parse(posts.back().value("body", std::string()), nullptr, false);
        EXPECT_EQ(body["token"], "<redacted>");
        EXPECT_EQ(body["config_json"]["push_token"]["uid"], expected["uid"]);
        EXPECT_EQ(body["config_json"]["push_token"]["push_token"], expected["push_token"]);
        // The keychain's current token must appear nowhere in the request log.
        EXPECT_EQ(requestLog().dump().find(KeychainBridge::token().toStdString()), std::string::npos);
    }
}

TEST_F(InterfaceManagerConfigTest, TrackingAndVideoChannelSettingsAreHandedOver) {
    startSession();
    const ConfigOutcome tracking = run([](auto done, auto failed) {
        InterfaceManager::sharedInstance().getTrackingSettingsWithCompletionBlock(done, failed);
    });
    ASSERT_EQ(tracking.completions, 1);
    // The emulator answers with its analytics sink in place of the address the content names; an entry without an
    // address stays without one.
    json expectedTracking = placeContent()["tracking"]["config"];
    // Every other key must arrive as the content names it.
    expectedTracking["countly"]["url"] = m_server->analyticsUrl();
    EXPECT_EQ(TrackingManager::trackingConfig(), expectedTracking);

    const ConfigOutcome video = runWithAnswer([](auto done, auto failed) {
        InterfaceManager::sharedInstance().getYouTubeSettingsWithCompletionBlock(done, failed);
    });
    ASSERT_EQ(video.completions, 1);
    EXPECT_EQ(video.answer, placeContent()["youtube"][kLocale]);
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"GET /api2/tracking/config", "GET /api2/youtube/config/1"}));
}

TEST_F(InterfaceManagerConfigTest, PlaceListsImportAndEachPlaceBindsTheDocumentsItLists) {
    startSession();
    importPlaces();
    EXPECT_EQ(loggedRequests(), (std::vector<std::string>{"GET /api2/beacon/list", "GET /api2/customer/listGps",
                                                          "GET /api2/customergroup/list", "GET /api2/qrcode/list"}));
    Beacon* hallA = stored<Beacon>(301);
    ASSERT_NE(hallA, nullptr);
    // Checks the import rules set up in placeContent: upper-cased uuid, empty major stored as
    // none, text minor "7" stored as 7.
    EXPECT_EQ(hallA->uuid(), QStringLiteral("F7826DA6-4FA2-4E98-8024-BC5B71E0893E"));
    EXPECT_FALSE(hallA->major().has_value());
    EXPECT_EQ(hallA->minor(), 7);
    EXPECT_EQ(countOf<Beacon>(), 2u);
    ASSERT_NE(stored<CustomerLocation>(401), nullptr);
    EXPECT_EQ(stored<CustomerLocation>(401)->latitude(), QStringLiteral("48.1371"));
    ASSERT_NE(stored<CustomerLocationGroup>(501), nullptr);
    EXPECT_EQ(stored<CustomerLocationGroup>(501)->customers().size(), 2u);
    ASSERT_NE(stored<QRCode>(601), nullptr);
    EXPECT_EQ(stored<QRCode>(601)->text(), QStringLiteral("https://example.org/qr/601"));

    // A binding the server no longer has goes: the catalogue was bound to Hall A on the device only.
    const ConfigOutcome catalogueFirst = run([](auto done, auto failed) {
        // Fetching the QR code's files stores document 102, so the binding that only the device
        // has can be made.
        InterfaceManager::sharedInstance().getFilesForQRCode(stored<QRCode>(601), done, failed);
    });
    ASSERT_EQ(catalogueFirst.completions, 1);
    File* catalogue = stored<File>(102);
    ASSERT_NE(catalogue, nullptr);
    // Hall A gets the catalogue locally and the binding is saved. The beacon case then expects
    // {101}, so the import must remove it.
    hallA->addFilesObject(catalogue);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());

    // Each case has one request, a reader of the bound files taken after it, the one request path
    // expected in the log and the document ids expected.
    struct Case {
        const char* name;
        std::function<void(InterfaceManager::VoidBlock, InterfaceManager::ErrorBlock)> request;
        std::function<std::vector<File*>()> bound;
        std::string path;
        std::set<qint64> expected;
    };
    InterfaceManager& client = InterfaceManager::sharedInstance();
    const std::vector<Case> cases = {
        {"beacon",
         [&](auto done, auto failed) { client.getFilesForBeacon(stored<Beacon>(301), done, failed); },
         [] { return stored<Beacon>(301)->files(); },
         "GET /api2/beacon/files/301",
         {101}},
        {"customer",
         [&](auto done, auto failed) { client.getFilesForCustomer(stored<CustomerLocation>(401), done, failed); },
         [] { return stored<CustomerLocation>(401)->files(); },
         "GET /api2/customer/files/401",
         {101, 102}},
        {"customer group",
         [&](auto done, auto failed) {
             client.getFilesForCustomerGroup(stored<CustomerLocationGroup>(501), done, failed);
         },
         [] { return stored<CustomerLocationGroup>(501)->files(); },
         "GET /api2/customergroup/files/501",
         {102}},
        {"QR code",
         [&](auto done, auto failed) { client.getFilesForQRCode(stored<QRCode>(601), done, failed); },
         [] { return stored<QRCode>(601)->files(); },
         "GET /api2/qrcode/files/601",
         {102}},
        {"beacon without documents",
         [&](auto done, auto failed) { client.getFilesForBeacon(stored<Beacon>(302), done, failed); },
         [] { return stored<Beacon>(302)->files(); },
         "GET /api2/beacon/files/302",
         {}},
    };
    // The log is cleared per case, so each must show exactly its own request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRequestLog();
        const ConfigOutcome outcome = run(c.request);
        ASSERT_EQ(outcome.completions, 1) << (outcome.error ? outcome.error->logText().toStdString() : "");
        EXPECT_EQ(loggedRequests(), std::vector<std::string>{c.path});
        EXPECT_EQ(idsOf(c.bound()), c.expected);
    }
    // Unbinding never deletes a document.
    EXPECT_NE(stored<File>(102), nullptr);
}

TEST_F(InterfaceManagerConfigTest, AnswersWithoutTheirListAreErrorsAndChangeNothing) {
    startSession();
    importPlaces();
    const ConfigOutcome bindFirst = run([](auto done, auto failed) {
        InterfaceManager::sharedInstance().getFilesForBeacon(stored<Beacon>(301), done, failed);
    });
    ASSERT_EQ(bindFirst.completions, 1);
    // Set beforehand, so the failing tracking answer can be shown to leave it as it was.
    TrackingManager::setupTrackingWithConfigDict(json{{"google", {{"apiKey", "earlier"}}}});

    struct Case {
        const char* name;
        std::string path;
        std::string answer;
        std::function<void(InterfaceManager::VoidBlock, InterfaceManager::ErrorBlock)> request;
        QString domain;
        QString description;
    };
    InterfaceManager& client = InterfaceManager::sharedInstance();
    const QString location = QStringLiteral("Location");
    // Each answer lacks a usable list: a status without items, items as an object, a top-level
    // array, null items, success false, an empty object, or config as an array. All report code
    // -1.
    const std::vector<Case> cases = {
        {"beacon list", "/api2/beacon/list", R"({"status": 404})",
         [&](auto done, auto failed) { client.getBeaconListWithCompletionBlock(done, failed); }, location,
         "No beacon list found."},
        {"customer list", "/api2/customer/listGps", R"({"items": {"401": {}}})",
         [&](auto done, auto failed) { client.getCustomerListWithCompletionBlock(done, failed); }, location,
         "No customer list found."},
        {"customer groups", "/api2/customergroup/list", "[]",
         [&](auto done, auto failed) { client.getCustomerGroupListWithCompletionBlock(done, failed); }, location,
         "No customer groups list found."},
        {"QR codes", "/api2/qrcode/list", R"({"items": null})",
         [&](auto done, auto failed) { client.getQRCodeListWithCompletionBlock(done, failed); }, location,
         "No qr code list found."},
        {"files of a beacon", "/api2/beacon/files/301", R"({"success": false})",
         [&](auto done, auto failed) { client.getFilesForBeacon(stored<Beacon>(301), done, failed); }, location,
         "No files for beacon found."},
        {"files of a customer", "/api2/customer/files/401", R"({})",
         [&](auto done, auto failed) { client.getFilesForCustomer(stored<CustomerLocation>(401), done, failed); },
         location, "No files for customer found."},
        {"files of a QR code", "/api2/qrcode/files/601", R"({})",
         [&](auto done, auto failed) { client.getFilesForQRCode(stored<QRCode>(601), done, failed); }, location,
         "No files for qr code found."},
        {"tracking settings as a list", "/api2/tracking/config", R"({"config": []})",
         [&](auto done, auto failed) { client.getTrackingSettingsWithCompletionBlock(done, failed); },
         QStringLiteral("QVTracking"), "No config dictionary found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "times": 1 limits the body to the next matching request, so later cases and requests
        // reach the normal answers.
        addFault({{"method", "GET"}, {"path", c.path}, {"kind", "body"}, {"body", c.answer}, {"times", 1}});
        const ConfigOutcome outcome = run(c.request);
        EXPECT_EQ(outcome.completions, 0);
        ASSERT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.error->domain, c.domain);
        EXPECT_EQ(outcome.error->code, -1);
        EXPECT_EQ(outcome.error->description, c.description);
    }
    // The counts and beacon 301's bindings are those from before the failures, so no failing
    // answer deleted or unbound anything.
    EXPECT_EQ(countOf<Beacon>(), 2u);
    EXPECT_EQ(countOf<CustomerLocation>(), 2u);
    EXPECT_EQ(countOf<CustomerLocationGroup>(), 1u);
    EXPECT_EQ(countOf<QRCode>(), 1u);
    EXPECT_EQ(idsOf(stored<Beacon>(301)->files()), std::set<qint64>{101});
    EXPECT_EQ(TrackingManager::trackingConfig(), (json{{"google", {{"apiKey", "earlier"}}}}));
}

TEST_F(InterfaceManagerConfigTest, LeadCaptureListsRegistrationAndJpegUploads) {
    startSession();
    InterfaceManager& client = InterfaceManager::sharedInstance();
    const ConfigOutcome products =
        runWithAnswer([&](auto done, auto failed) { client.getProductsWithCompletionBlock(done, failed); });
    // The lead-capture lists come back as the server holds them, inactive entries included.
    EXPECT_EQ(products.answer, placeContent()["products"]);
    const ConfigOutcome representations =
        runWithAnswer([&](auto done, auto failed) { client.getRepresentationWithCompletionBlock(done, failed); });
    EXPECT_EQ(representations.answer, placeContent()["representations"]);

    // The report is posted as given, and the server's record is compared with it key for key.
    const json report = {{"company", "Example Mill GmbH"},
                         {"lastname", "Berger"},
                         {"representation_id", 3},
                         {"urgent", false},
                         {"devicename", "Tablet 7"},
                         {"products",
                          {{{"product_id", 1},
                            {"get", true},
                            {"send", false},
                            {"info", true},
                            {"date", false},
                            {"create", false},
                            {"notice", ""}}}}};
    const auto registerReport = [&]() {
        // The outer optional is set when the completion ran; the inner one is the id. A failure
        // adds a failure but sets nothing, so the wait times out and nullopt is returned.
        std::optional<std::optional<qint64>> contact;
        client.registerCustomContactsWithDict(
            report, [&](std::optional<qint64> id) { contact = id; },
            [&](const Error& error) { ADD_FAILURE() << error.logText().toStdString(); });
        EXPECT_TRUE(testsupport::spinUntil([&] { return contact.has_value(); }));
        return contact.value_or(std::nullopt);
    };
    const std::optional<qint64> contactID = registerReport();
    ASSERT_TRUE(contactID.has_value());

    // One JPEG serves both uploads, so both records expect the same size.
    const QByteArray jpeg = businessCardJpeg();
    const ConfigOutcome card =
        run([&](auto done, auto failed) { client.addBusinesscardForContactWithID(*contactID, jpeg, done, failed); });
    ASSERT_EQ(card.completions, 1) << (card.error ? card.error->logText().toStdString() : "");
    const ConfigOutcome photo =
        run([&](auto done, auto failed) { client.addPhotoForContactWithID(*contactID, jpeg, done, failed); });
    ASSERT_EQ(photo.completions, 1) << (photo.error ? photo.error->logText().toStdString() : "");

    // The server keeps one contact holding the report and one upload per kind, with the JPEG's
    // size and type.
    const json contacts = userData()["contacts"];
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]["id"], std::to_string(*contactID));
    EXPECT_EQ(contacts[0]["report"], report);
    const json upload = json::array({{{"size", jpeg.size()}, {"contentType", "image/jpeg"}}});
    EXPECT_EQ(contacts[0]["businesscards"], upload);
    EXPECT_EQ(contacts[0]["photos"], upload);
    std::vector<json> parts;
    // The multipart descriptions in log order: the business card first, then the photo, each with
    // its field name, file name, type and size.
    for (const json& entry : requestLog()) {
        if (entry.contains("parts")) {
            parts.push_back(entry["parts"]);
        }
    }
    EXPECT_EQ(parts, (std::vector<json>{json::array({{{"name", "businesscard"},
                                                      {"filename", "businesscard.jpg"},
                                                      {"contentType", "image/jpeg"},
                                                      {"size", jpeg.size()}}}),
                                        json::array({{{"name", "photo"},
                                                      {"filename", "photo.jpg"},
                                                      {"contentType", "image/jpeg"},
                                                      {"size", jpeg.size()}}})}));

    // Only a text id is a contact id.
    struct IdCase {
        const char* answer;
        std::optional<qint64> expected;
    };
    // The id "17" as text gives 17. The same id as a JSON number gives no id, although the
    // completion still runs.
    for (const IdCase& c : {IdCase{R"({"id": "17"})", 17}, IdCase{R"({"id": 17})", std::nullopt}}) {
        SCOPED_TRACE(c.answer);
        addFault({{"path", "/api2/vsLeadscanContacts/register"}, {"kind", "body"}, {"body", c.answer}, {"times", 1}});
        EXPECT_EQ(registerReport(), c.expected);
    }

    // A refused upload reports once, and never as done.
    addFault({{"path", "/api2/vsLeadscanContacts/addPhoto/.*"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    const ConfigOutcome refused =
        run([&](auto done, auto failed) { client.addPhotoForContactWithID(*contactID, jpeg, done, failed); });
    EXPECT_EQ(refused.completions, 0);
    ASSERT_EQ(refused.failures, 1);
    // The HTTP status of the refusal is carried in the error.
    EXPECT_EQ(refused.error->httpStatus, 500);
}

TEST_F(InterfaceManagerConfigTest, OfflineModeAsksNothingAndFinishesEachRequest) {
    startSession();
    importPlaces();
    clearRequestLog();
    // From here on no request may reach the emulator; the empty log at the end checks this.
    setOfflineMode(true);
    InterfaceManager& client = InterfaceManager::sharedInstance();
    // A push token is set, so the push registration has a token to send and still must not send
    // it.
    AccountManager::setPushToken(QString::fromLatin1(kPushToken));
    const std::vector<
        std::pair<const char*, std::function<void(InterfaceManager::VoidBlock, InterfaceManager::ErrorBlock)>>>
        requests = {
            {"locales", [&](auto done, auto failed) { client.getAllLocalesWithCompletionBlock(done, failed); }},
            {"imprint", [&](auto done, auto failed) { client.getImprintWithCompletionBlock(done, failed); }},
            {"push", [&](auto done, auto failed) { client.postInitConfigWithCompletionBlock(done, failed); }},
            {"tracking", [&](auto done, auto failed) { client.getTrackingSettingsWithCompletionBlock(done, failed); }},
            {"beacons", [&](auto done, auto failed) { client.getBeaconListWithCompletionBlock(done, failed); }},
            {"customers", [&](auto done, auto failed) { client.getCustomerListWithCompletionBlock(done, failed); }},
            {"groups", [&](auto done, auto failed) { client.getCustomerGroupListWithCompletionBlock(done, failed); }},
            {"QR codes", [&](auto done, auto failed) { client.getQRCodeListWithCompletionBlock(done, failed); }},
            {"beacon files",
             [&](auto done, auto failed) { client.getFilesForBeacon(stored<Beacon>(301), done, failed); }},
            {"video",
             [&](auto done, auto failed) {
                 client.getYouTubeSettingsWithCompletionBlock(
                     [done](const json& answer) {
                         EXPECT_TRUE(answer.is_null());
                         done();
                     },
                     failed);
             }},
            {"products",
             [&](auto done, auto failed) {
                 client.getProductsWithCompletionBlock(
                     [done](const json& answer) {
                         EXPECT_TRUE(answer.is_null());
                         done();
                     },
                     failed);
             }},
        };
    for (const auto& [name, request] : requests) {
        // `returned` turns true only after the request call returns. A completion run inside the
        // call would see false.
        SCOPED_TRACE(name);
        bool returned = false;
        const ConfigOutcome outcome = run([&](auto done, auto failed) {
            // The completion comes later on the main queue, never inside the call.
            request(
                [&returned, done] {
                    EXPECT_TRUE(returned);
                    done();
                },
                failed);
            returned = true;
        });
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_EQ(outcome.failures, 0);
    }
    // The log was cleared before offline mode began, so any request would show here.
    EXPECT_TRUE(loggedRequests().empty());
}

}  // namespace
}  // namespace backendtest
