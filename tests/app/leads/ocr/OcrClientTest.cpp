// The OCR client against the emulator's OCR service over loopback, with a manual clock for the polls: the whole
// exchange, what it sends (credentials only where they belong, a scaled picture), each of the service's faults, the
// poll cap, and cancelling.
#include "app/foundation/settings/AppSettings.h"
#include "app/leads/ocr/BusinessCardResult.h"
#include "app/leads/ocr/Client.h"
#include "app/leads/ocr/ProcessingOperation.h"
#include "emulator/generator/BusinessCardFactory.h"
#include "emulator/server/OcrService.h"
#include "emulator/server/ServerContext.h"
#include "platform/core/Clock.h"
#include "platform/core/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Records the callbacks in order; a QObject, so the client can tell when it is gone.
class RecordingDelegate : public QObject, public ClientDelegate {
public:
    void clientDidFinishUpload(Client&) override { events << "upload"; }
    void clientDidFinishProcessing(Client&) override { events << "processing"; }
    void clientDidFinishDownloadData(Client&, const QByteArray& data) override {
        events << "data";
        result = data;
        finished = true;
    }
    void clientDidFailWithError(Client&, const Error& failure) override {
        events << "failed";
        error = failure;
        finished = true;
    }

    QStringList events;
    QByteArray result;
    std::optional<Error> error;
    bool finished = false;
};

class OcrClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_ocr.start());
        useDeployment(QString::fromStdString(m_ocr.baseUrl()), QString::fromStdString(m_ocr.password()));
    }
    void TearDown() override {
        AppSettings::_setSettingsPath(QString());
        AppSettings::_setInvocationCount(0);
        m_ocr.stop();
    }

    // The test deployment: a loopback content server over http, so that the loopback OCR service may be used.
    void useDeployment(const QString& ocrUrl, const QString& password) {
        const QString path = m_folder.filePath(QStringLiteral("deployment.plist"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(propertylist::toXml(QVariantMap{
            {"CMSURL", "http://127.0.0.1:9"},
            {"OCRURL", ocrUrl},
            {"OCRApplicationID", QString::fromLatin1(emulator::OcrService::kDefaultApplicationId)},
            {"OCRPassword", password},
        }));
        file.close();
        AppSettings::_setSettingsPath(path);
        AppSettings::_setInvocationCount(0);
    }

    void configure(const json& settings) {
        std::string error;
        ASSERT_TRUE(m_ocr.configure(settings, &error)) << error;
    }

    std::shared_ptr<Client> startReading(RecordingDelegate& delegate, const QImage& image) {
        auto client = Client::initWithAccount(OcrAccount::fromDeployment(), m_clock);
        client->setDelegate(&delegate);
        client->processBusinessCard(image);
        return client;
    }

    // Runs the exchange to its end: answers arrive over real HTTP, and each scheduled poll is let through by moving
    // the manual clock on by the poll interval.
    void drive(RecordingDelegate& delegate) {
        while (!delegate.finished) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.finished || m_clock.pendingCount() > 0; }));
            if (m_clock.pendingCount() > 0) {
                m_clock.advance(1s);
            }
        }
    }

    std::vector<json> requests(const std::string& path) const {
        std::vector<json> found;
        for (const json& entry : m_context.log.entries()) {
            if (entry.value("path", "").rfind(path, 0) == 0) {
                found.push_back(entry);
            }
        }
        return found;
    }

    static QImage card(int width = 1700) { return emulator::businessCardImage(emulator::fixtureBusinessCard(), width); }

    QTemporaryDir m_folder;
    emulator::ServerContext m_context;
    emulator::OcrService m_ocr{m_context};
    dispatch::ManualClock m_clock;
};

TEST_F(OcrClientTest, ReadsTheCardAndFillsOnlyEmptyFields) {
    RecordingDelegate delegate;
    const auto start = m_clock.now();
    auto client = startReading(delegate, card(4000));
    client.reset();  // the reading keeps itself alive
    drive(delegate);
    EXPECT_EQ(delegate.events, (QStringList{"upload", "processing", "data"}));

    // Queued, in progress twice, completed: four status requests a second apart, then one download.
    EXPECT_EQ(requests("/processBusinessCard").size(), 1u);
    const std::vector<json> statuses = requests("/getTaskStatus");
    EXPECT_EQ(statuses.size(), 4u);
    EXPECT_EQ(m_clock.now() - start, 3s);
    const std::vector<json> downloads = requests("/result/");
    ASSERT_EQ(downloads.size(), 1u);
    for (const json& entry : requests("/")) {
        const bool credentials = entry["headers"].contains("Authorization");
        EXPECT_EQ(credentials, entry["path"] != downloads.front()["path"]) << entry.dump();
    }
    const json upload = requests("/processBusinessCard").front();
    EXPECT_EQ(upload["query"], (json{{"language", "German"}, {"exportFormat", "xml"}}));
    EXPECT_EQ(upload["headers"]["Content-Type"], "application/octet-stream");
    // The 4000-pixel card went up at 2000 pixels.
    EXPECT_EQ(m_ocr.state()["lastUpload"], (json{{"width", 2000}, {"height", 4000 * 55 / 85 * 2000 / 4000}}));

    const std::optional<BusinessCardResult> result = readBusinessCardResult(delegate.result);
    ASSERT_TRUE(result);
    CardFields fields;
    fields.lastname = QStringLiteral("Typed by hand");
    fields.street = QStringLiteral("Messeplatz 1");
    applyBusinessCardResult(*result, fields);
    const emulator::BusinessCardFixture& fixture = emulator::fixtureBusinessCard();
    EXPECT_EQ(fields.lastname, "Typed by hand");
    EXPECT_EQ(fields.street, "Messeplatz 1");
    EXPECT_EQ(fields.place, "");
    EXPECT_EQ(fields.phone, fixture.mobile);
    EXPECT_EQ(fields.company, fixture.company);
    EXPECT_EQ(fields.mail, fixture.email);
}

TEST_F(OcrClientTest, FaultsEndInAFailureWithTheirReason) {
    struct Case {
        const char* name;
        json settings;
        QStringList events;
        int code;
        int httpStatus;
        std::size_t statusRequests;
        std::size_t resultRequests = 0;
        // The words the user reads; empty: any.
        QString description = {};
    };
    const Case cases[] = {
        {"wrong password",
         {{"password", "not-the-deployments"}},
         {"failed"},
         net::kStatusNotAccepted,
         401,
         0,
         0,
         "The OCR service refused the account (status 401)."},
        {"wrong account", {{"applicationId", "SomeoneElse"}}, {"failed"}, net::kStatusNotAccepted, 401, 0},
        {"server error",
         {{"fault", "error500"}},
         {"failed"},
         net::kStatusNotAccepted,
         500,
         0,
         0,
         "The OCR service answered with status 500."},
        // Cut off for its size although it came with 200: the words name the size, not the status.
        {"a result too large to read",
         {{"fault", "oversized"}},
         {"upload", "processing", "failed"},
         net::kReplyTooLarge,
         200,
         4,
         1,
         "The OCR service's answer was too large to be read."},
        {"not enough credits",
         {{"fault", "credits"}},
         {"upload", "processing", "failed"},
         Client::kErrorNotEnoughCredits,
         0,
         1},
        {"processing failed",
         {{"fault", "failed"}},
         {"upload", "processing", "failed"},
         Client::kErrorProcessingFailed,
         0,
         4},
        {"submitted ends the polling without a result",
         {{"statuses", {"Submitted"}}},
         {"upload", "processing", "failed"},
         Client::kErrorNoResult,
         0,
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_ocr.reset();
        m_context.log.clear();
        configure(test.settings);
        RecordingDelegate delegate;
        auto client = startReading(delegate, card());
        drive(delegate);
        EXPECT_EQ(delegate.events, test.events);
        ASSERT_TRUE(delegate.error);
        EXPECT_EQ(delegate.error->code, test.code);
        EXPECT_EQ(delegate.error->httpStatus, test.httpStatus);
        EXPECT_FALSE(delegate.error->description.isEmpty());
        if (!test.description.isEmpty()) {
            EXPECT_EQ(delegate.error->description, test.description);
        }
        // A refused upload is answered once: the credentials are not tried again.
        EXPECT_EQ(requests("/processBusinessCard").size(), 1u);
        EXPECT_EQ(requests("/getTaskStatus").size(), test.statusRequests);
        EXPECT_EQ(requests("/result/").size(), test.resultRequests);
    }
}

TEST_F(OcrClientTest, AMalformedResultReachesTheFormWhichChangesNothing) {
    configure({{"fault", "malformed"}});
    RecordingDelegate delegate;
    auto client = startReading(delegate, card());
    drive(delegate);
    EXPECT_EQ(delegate.events, (QStringList{"upload", "processing", "data"}));
    EXPECT_FALSE(readBusinessCardResult(delegate.result));
}

TEST_F(OcrClientTest, PollingStopsAtTheTimeCap) {
    configure({{"statuses", {"InProgress"}}});
    RecordingDelegate delegate;
    const auto start = m_clock.now();
    auto client = startReading(delegate, card());
    drive(delegate);
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->code, net::kTimedOut);
    EXPECT_EQ(m_clock.now() - start, ProcessingOperation::kTimeCap);
    // One request at the start and one a second for the two minutes.
    EXPECT_EQ(requests("/getTaskStatus").size(), 121u);
    EXPECT_EQ(m_clock.pendingCount(), 0u);
}

TEST_F(OcrClientTest, CancelledReadingsReportNothing) {
    // Cancelled while a poll is scheduled: the poll never goes out.
    {
        RecordingDelegate delegate;
        auto client = startReading(delegate, card());
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_clock.pendingCount() > 0; }));
        client->cancel();
        EXPECT_EQ(m_clock.pendingCount(), 0u);
        m_clock.advance(10s);
        testsupport::drainMainQueue();
        EXPECT_EQ(delegate.events, (QStringList{"upload"}));
        EXPECT_EQ(requests("/getTaskStatus").size(), 1u);
    }
    // Cancelled while the upload is in flight: whatever answer comes is dropped. A second reading run to its end
    // shows that the first one's answer had every chance to arrive.
    m_context.log.clear();
    {
        RecordingDelegate delegate;
        auto client = startReading(delegate, card());
        client->cancel();
        RecordingDelegate other;
        auto second = startReading(other, card());
        drive(other);
        EXPECT_EQ(other.events, (QStringList{"upload", "processing", "data"}));
        testsupport::drainMainQueue();
        EXPECT_TRUE(delegate.events.isEmpty());
        EXPECT_EQ(m_clock.pendingCount(), 0u);
    }
    // The form went away: the reading still runs to its end on the service, and nobody is called.
    m_context.log.clear();
    {
        auto delegate = std::make_unique<RecordingDelegate>();
        auto client = startReading(*delegate, card());
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_clock.pendingCount() > 0; }));
        delegate.reset();
        EXPECT_EQ(client->delegate(), nullptr);
        for (int poll = 0; poll < 3; ++poll) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return m_clock.pendingCount() > 0; }));
            m_clock.advance(1s);
        }
        ASSERT_TRUE(testsupport::spinUntil([&] { return client->statusRequests() == 4; }));
        testsupport::drainMainQueue();
        // With nobody to hand it to, the result is not fetched.
        EXPECT_TRUE(requests("/result/").empty());
    }
}

TEST_F(OcrClientTest, CredentialsGoOnlyWhereTheyBelong) {
    // Plain http to a host other than this machine is refused before anything is sent.
    useDeployment(QStringLiteral("http://ocr.example"), QString::fromStdString(m_ocr.password()));
    RecordingDelegate delegate;
    auto client = startReading(delegate, card());
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.finished; }));
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->code, Client::kErrorAddressRefused);

    struct Case {
        const char* address;
        const char* contentServer;
        bool allowed;
    };
    const Case cases[] = {
        {"https://ocr.example", "https://cms.example", true},
        {"http://127.0.0.1:8000", "http://127.0.0.1:9", true},
        {"http://127.0.0.1:8000", "https://cms.example", false},
        {"http://ocr.example", "http://127.0.0.1:9", false},
        {"https://user:pw@ocr.example", "https://cms.example", false},
        {"ftp://ocr.example", "https://cms.example", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address);
        const QString path = m_folder.filePath(QStringLiteral("case.plist"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(propertylist::toXml(QVariantMap{{"CMSURL", test.contentServer}}));
        file.close();
        AppSettings::_setSettingsPath(path);
        AppSettings::_setInvocationCount(0);
        EXPECT_EQ(Client::credentialsAllowed(QUrl(QString::fromLatin1(test.address))), test.allowed);
    }

    EXPECT_EQ(Client::initWithAccount({QUrl("https://o.example"), "Aladdin", "open sesame"})->authString(),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST_F(OcrClientTest, WithoutAnAccountNothingIsSent) {
    RecordingDelegate delegate;
    auto client = Client::initWithAccount({}, m_clock);
    client->setDelegate(&delegate);
    client->processBusinessCard(card());
    EXPECT_TRUE(delegate.events.isEmpty());  // never in the call itself
    ASSERT_TRUE(testsupport::spinUntil([&] { return delegate.finished; }));
    EXPECT_EQ(delegate.error->code, Client::kErrorNotConfigured);
    EXPECT_TRUE(requests("/").empty());
}

}  // namespace

namespace {

TEST_F(OcrClientTest, OfflineTheReadingIsSkipped) {
    RecordingDelegate offline;
    const CardReadingStart skipped = startCardReading(card(), &offline, false, m_clock);
    EXPECT_EQ(skipped.client, nullptr);
    EXPECT_EQ(skipped.statusText, "Offline: the card was stored, reading skipped.");
    testsupport::drainMainQueue();
    EXPECT_TRUE(offline.events.isEmpty());
    EXPECT_TRUE(requests("/").empty());

    RecordingDelegate online;
    const CardReadingStart started = startCardReading(card(), &online, true, m_clock);
    ASSERT_NE(started.client, nullptr);
    EXPECT_EQ(started.statusText, "Uploading image...");
    drive(online);
    EXPECT_EQ(online.events, (QStringList{"upload", "processing", "data"}));

    // A deployment without card reading keeps the card quietly.
    m_context.log.clear();
    useDeployment(QString(), QString());
    RecordingDelegate unconfigured;
    const CardReadingStart none = startCardReading(card(), &unconfigured, true, m_clock);
    EXPECT_EQ(none.client, nullptr);
    EXPECT_TRUE(none.statusText.isEmpty());
    testsupport::drainMainQueue();
    EXPECT_TRUE(unconfigured.events.isEmpty());
    EXPECT_TRUE(requests("/").empty());
}

}  // namespace
