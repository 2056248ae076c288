// The HTTP client over real HTTP on loopback, against an emulator serving a small content folder
// that each test writes itself.
#include "emulator/server/EmulatorServer.h"
#include "platform/core/Clock.h"
#include "platform/net/HttpClient.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace {

using nlohmann::json;

constexpr const char* kAppSecret = "net-test-app-secret";
constexpr const char* kDeviceId = "3C1A9E52-7B44-4D0F-8E21-6A5B4C3D2E1F";
constexpr const char* kUserName = "bob";
constexpr const char* kPassword = "b0b's password";
const std::string kPdfBytes =
    "%PDF-1.4\n% a small document for the download tests\n" + std::string(4000, 'x') + "\n%%EOF\n";

// A client of the emulator's control endpoints with room for a loaded machine: with the library's default 5 s read
// limit the control requests of a busy run timed out, and the test failed on a missing answer instead of its point.
class ControlClient : public httplib::Client {
public:
    explicit ControlClient(int port) : httplib::Client("127.0.0.1", port) {
        set_connection_timeout(60, 0);
        set_read_timeout(60, 0);
        set_write_timeout(60, 0);
    }
};

// Larger than what a download may keep waiting for the disk, so writing it has to catch up with the network.
std::string largeDocument() {
    std::string bytes = "%PDF-1.4\n";
    bytes.reserve(9 * 1024 * 1024);
    for (int line = 0; bytes.size() < 9 * 1024 * 1024; ++line) {
        bytes += "line " + std::to_string(line) + " of a large document\n";
    }
    return bytes + "%%EOF\n";
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        writeContentFolder();
        m_server = std::make_unique<emulator::EmulatorServer>(m_dir.path().toStdString());
        std::string error;
        ASSERT_TRUE(m_server->load(&error)) << error;
        m_port = m_server->start();
        ASSERT_GT(m_port, 0);
        m_client = std::make_unique<net::HttpClient>(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)));
    }

    void TearDown() override {
        m_client.reset();
        if (m_server) {
            m_server->stop();
        }
    }

    void writeFile(const QString& relative, const std::string& bytes) {
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(relative), bytes)) << relative.toStdString();
    }

    void writeContentFolder() {
        const json content = {
            {"appSecret", kAppSecret},
            {"minimumVersion", ""},
            {"defaultUserId", "1"},
            {"users",
             {{{"id", "1"}, {"username", kUserName}, {"password", kPassword}, {"secret", "s"}, {"locales", {"1"}}}}},
            {"locales",
             {{{"id", "1"}, {"title", "Deutschland"}, {"iso_full", "de_DE"}, {"iso5", "de-DE"}, {"iso2", "de"}}}},
            {"categories",
             {{{"id", "11"},
               {"title", "Brochures"},
               {"child_ids", json::array()},
               {"parent_ids", json::array()},
               {"_locales", {"1"}}}}},
            {"documents",
             {{{"id", "101"},
               {"title", "Price list"},
               {"file_location", "/files/101/pricelist.pdf"},
               {"file_mime_type", "application/pdf"},
               {"file_size", kPdfBytes.size()},
               {"time_modified", "2024-01-02 10:00:00"},
               {"_file", "files/pricelist.pdf"},
               {"_locales", {"1"}},
               {"_categories", {"11"}}},
              {{"id", "102"},
               {"title", "Catalogue"},
               {"file_location", "/files/102/catalogue.pdf"},
               {"file_mime_type", "application/pdf"},
               {"file_size", largeBytes().size()},
               {"time_modified", "2024-01-02 10:00:00"},
               {"_file", "files/catalogue.pdf"},
               {"_locales", {"1"}},
               {"_categories", {"11"}}}}},
            {"products", json::array()},
            {"representations", json::array()}};
        writeFile(QStringLiteral("content.json"), content.dump(2));
        writeFile(QStringLiteral("files/pricelist.pdf"), kPdfBytes);
        writeFile(QStringLiteral("files/catalogue.pdf"), largeBytes());
    }

    static const std::string& largeBytes() {
        static const std::string bytes = largeDocument();
        return bytes;
    }

    // Downloads a document with a fresh token and spins until the completion ran; `adjust` may change the request.
    net::Result runDownload(const QString& path, const QString& destination,
                            const std::function<void(net::DownloadRequest&)>& adjust = {}) {
        const QString token = login();
        net::DownloadRequest download;
        download.request.path = path;
        download.request.query = {{QStringLiteral("token"), token}};
        download.destination = destination;
        if (adjust) {
            adjust(download);
        }
        const auto answer = std::make_shared<Answer>();
        const quint64 id = m_client->download(download, recordInto(answer));
        return awaited(*m_client, id, *answer);
    }

    // Sends on the GUI thread and spins its event loop until the completion ran (or `patience` passed).
    net::Result run(net::Request request, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        const auto answer = std::make_shared<Answer>();
        const quint64 id = m_client->send(std::move(request), recordInto(answer));
        return awaited(*m_client, id, *answer, patience);
    }

    // What a completion reports, held by the completion itself: a test that gives up waiting leaves nothing on its
    // stack for the client to write into when it completes the exchange later (at the latest in its destructor).
    struct Answer {
        int completions = 0;
        net::Result result;
    };

    static net::Completion recordInto(const std::shared_ptr<Answer>& answer) {
        return [answer](const net::Result& result) {
            answer->result = result;
            ++answer->completions;
        };
    }

    // The answer once its completion ran. When it does not come in time the test fails and the exchange is
    // cancelled, so that none of its callbacks (progress, free space) runs after the test's locals are gone.
    static net::Result awaited(net::HttpClient& client, quint64 id, const Answer& answer,
                               std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        if (!testsupport::spinUntil([&] { return answer.completions > 0; }, patience)) {
            ADD_FAILURE() << "the completion never ran";
            client.cancel(id);
            net::Result never;
            never.error = Error{QStringLiteral("test"), -1, QStringLiteral("the completion never ran")};
            return never;
        }
        EXPECT_EQ(answer.completions, 1);
        return answer.result;
    }

    net::Request deviceRequest(net::Method method, const QString& path) {
        net::Request request;
        request.method = method;
        request.path = path;
        request.headers = {{"X-Uid", kDeviceId}, {"X-App-Secret", kAppSecret}};
        return request;
    }

    QString login() {
        net::Request request = deviceRequest(net::Method::Get, QStringLiteral("api2/auth/loginv2"));
        request.basicAuth = net::BasicCredentials{QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)};
        request.options.expectJson = true;
        const net::Result result = run(request);
        EXPECT_TRUE(result.ok()) << result.error.value_or(Error()).description.toStdString();
        return result.response.json.object().value(QStringLiteral("token")).toString();
    }

    void addFault(const json& fault) {
        ControlClient control(m_port);
        const auto answer = control.Post("/_control/faults", fault.dump(), "application/json");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
    }

    // Removes the faults; the answers they hold go out.
    void clearFaults() {
        ControlClient control(m_port);
        const auto answer = control.Delete("/_control/faults");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<net::HttpClient> m_client;
    int m_port = 0;
    testsupport::ClosedPort m_closedPort;
};

TEST_F(HttpClientTest, GetJsonResolvesRelativePathsAgainstTheBase) {
    net::Request request;
    request.path = QStringLiteral("api2/version");
    request.options.expectJson = true;
    request.options.acceptedContentTypes = {QStringLiteral("application/json")};
    const net::Result result = run(request);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_EQ(result.response.status, 200);
    EXPECT_TRUE(result.response.json.object().contains(QStringLiteral("version")));
    EXPECT_FALSE(result.response.emptyBody);
    EXPECT_EQ(result.response.url.path(), QStringLiteral("/api2/version"));
    EXPECT_TRUE(result.response.header("content-type").startsWith("application/json"));
}

TEST(HttpResolveTest, AddressesStayOnTheBaseOriginUnlessTheCallerAllowsOthers) {
    const net::HttpClient client(QUrl(QStringLiteral("https://content.example.invalid:8443/app/")));
    struct Case {
        const char* path;
        const char* sameOrigin;  // empty: refused unless other origins are allowed
        const char* anyOrigin;
    };
    const Case cases[] = {
        {"api2/version", "https://content.example.invalid:8443/app/api2/version",
         "https://content.example.invalid:8443/app/api2/version"},
        {"/api2/version", "https://content.example.invalid:8443/api2/version",
         "https://content.example.invalid:8443/api2/version"},
        {"https://content.example.invalid:8443/uploads/logo.png",
         "https://content.example.invalid:8443/uploads/logo.png",
         "https://content.example.invalid:8443/uploads/logo.png"},
        {"http://other.example.invalid/x", "", "http://other.example.invalid/x"},
        {"//other.example.invalid/x", "", "https://other.example.invalid/x"},
        {"http://content.example.invalid:8443/x", "", "http://content.example.invalid:8443/x"},
        {"https://content.example.invalid/x", "", "https://content.example.invalid/x"},
        {"https://content.example.invalid:8443@other.example.invalid/x", "",
         "https://content.example.invalid:8443@other.example.invalid/x"},
        {"file:///etc/passwd", "", "file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(client.resolve(path), QUrl(QString::fromLatin1(c.sameOrigin)));
        EXPECT_EQ(client.resolve(path, net::Origin::Any), QUrl(QString::fromLatin1(c.anyOrigin)));
    }
}

// A server answer that names an address elsewhere must not take the token (or anything else) there.
TEST_F(HttpClientTest, AnAbsoluteAddressOfAnotherOriginIsRefusedUnlessAllowed) {
    emulator::EmulatorServer foreign(m_dir.path().toStdString());
    std::string loadError;
    ASSERT_TRUE(foreign.load(&loadError)) << loadError;
    const int foreignPort = foreign.start();
    ASSERT_GT(foreignPort, 0);
    const QString foreignVersion = QStringLiteral("http://127.0.0.1:%1/api2/version").arg(foreignPort);

    net::Request request;
    request.path = foreignVersion + QStringLiteral("?token=QueryToken-2");
    const net::Result refused = run(request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, net::kOtherOriginRefused);
    EXPECT_FALSE(refused.error->logText().contains(QLatin1String("QueryToken-2")));
    ControlClient control(foreignPort);
    const auto log = control.Get("/_control/log");
    ASSERT_TRUE(log);
    EXPECT_EQ(json::parse(log->body).size(), 0u);

    request.path = foreignVersion;
    request.allowOtherOrigins = true;
    const net::Result allowed = run(request);
    EXPECT_TRUE(allowed.ok()) << allowed.error.value_or(Error()).logText().toStdString();
    EXPECT_EQ(allowed.response.status, 200);
    // A client that goes away closes its kept-alive connection, so the server stops without waiting for it.
    m_client = std::make_unique<net::HttpClient>(m_client->baseUrl());
    foreign.stop();
}

TEST_F(HttpClientTest, HeadAnswersWithoutBody) {
    const net::Result result = run(deviceRequest(net::Method::Head, QStringLiteral("api2/auth/loginv2")));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 200);
    EXPECT_TRUE(result.response.emptyBody);
}

TEST_F(HttpClientTest, BasicAuthLogsInAndAWrongPasswordIsAnError) {
    EXPECT_FALSE(login().isEmpty());

    net::Request wrong = deviceRequest(net::Method::Get, QStringLiteral("api2/auth/loginv2"));
    wrong.basicAuth = net::BasicCredentials{QString::fromUtf8(kUserName), QStringLiteral("not it")};
    const net::Result result = run(wrong);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->domain, QStringLiteral("net"));
    EXPECT_EQ(result.error->code, net::kStatusNotAccepted);
    EXPECT_EQ(result.error->httpStatus, 401);
}

TEST_F(HttpClientTest, PostPutAndDeleteAFolder) {
    const QString token = login();
    net::Request create;
    create.method = net::Method::Post;
    create.path = QStringLiteral("api2/favorite/folders");
    create.query = {{QStringLiteral("token"), token}};
    create.body = net::Body::fromJson(QJsonDocument(QJsonObject{{"name", "Visits"}, {"locale_id", "1"}}));
    create.options.expectJson = true;
    const net::Result created = run(create);
    ASSERT_TRUE(created.ok()) << created.response.body.toStdString();
    const QString id = created.response.json.object().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(id.isEmpty());

    net::Request rename;
    rename.method = net::Method::Put;
    rename.path = QStringLiteral("api2/favorite/folders?token=") + token;
    rename.body =
        net::Body::fromForm({{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("A & B + C")}});
    const net::Result renamed = run(rename);
    ASSERT_TRUE(renamed.ok()) << renamed.response.body.toStdString();
    const auto userData = ControlClient(m_port).Get("/_control/userdata");
    ASSERT_TRUE(userData);
    const json folders = json::parse(userData->body);
    EXPECT_NE(folders.dump().find("A & B + C"), std::string::npos) << folders.dump();

    net::Request remove;
    remove.method = net::Method::Delete;
    remove.path = QStringLiteral("api2/favorite/folders");
    remove.query = {{QStringLiteral("token"), token}, {QStringLiteral("id"), id}};
    remove.options.expectJson = true;
    const net::Result removed = run(remove);
    ASSERT_TRUE(removed.ok()) << removed.response.body.toStdString();
    EXPECT_TRUE(removed.response.json.object().value(QStringLiteral("success")).toBool());
}

TEST_F(HttpClientTest, PostForm) {
    net::Request request = deviceRequest(net::Method::Post, QStringLiteral("/api/auth/forgot"));
    request.body = net::Body::fromForm({{QStringLiteral("username"), QString::fromUtf8(kUserName)}});
    request.options.expectJson = true;
    const net::Result result = run(request);
    ASSERT_TRUE(result.ok()) << result.response.body.toStdString();
    EXPECT_TRUE(result.response.json.object().value(QStringLiteral("success")).toBool());
}

TEST_F(HttpClientTest, MultipartUploadOfAJpegReportsProgress) {
    const QString token = login();
    net::Request contact;
    contact.method = net::Method::Post;
    contact.path = QStringLiteral("api2/vsLeadscanContacts/register");
    contact.query = {{QStringLiteral("token"), token}};
    contact.body = net::Body::fromJson(QJsonDocument(QJsonObject{}));
    contact.options.expectJson = true;
    const net::Result registered = run(contact);
    ASSERT_TRUE(registered.ok()) << registered.response.body.toStdString();
    const QString contactId = registered.response.json.object().value(QStringLiteral("id")).toString();

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "JPEG"));

    net::Request upload;
    upload.method = net::Method::Post;
    upload.path = QStringLiteral("api2/vsLeadscanContacts/addPhoto/") + contactId;
    upload.query = {{QStringLiteral("token"), token}};
    upload.body = net::Body::fromParts(
        {{QStringLiteral("photo"), QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"), jpeg}});
    upload.options.expectJson = true;
    qint64 lastSent = 0;
    qint64 total = 0;
    upload.uploadProgress = [&](qint64 sent, qint64 all) {
        lastSent = sent;
        total = all;
    };
    const net::Result result = run(upload);
    ASSERT_TRUE(result.ok()) << result.response.body.toStdString();
    EXPECT_TRUE(result.response.json.object().value(QStringLiteral("success")).toBool());
    EXPECT_GT(total, jpeg.size());
    EXPECT_EQ(lastSent, total);
}

TEST_F(HttpClientTest, EmptySuccessIsFlaggedNotAnError) {
    // Without a token the emulator answers 200 with no body, as the server does for an expired one.
    net::Request request;
    request.path = QStringLiteral("api2/favorite/folders");
    request.options.expectJson = true;
    request.options.acceptedContentTypes = {QStringLiteral("application/json")};
    const net::Result result = run(request);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.response.emptyBody);
    EXPECT_TRUE(result.response.json.isNull());
}

struct VerdictCase {
    const char* name;
    const char* path;
    QStringList contentTypes;
    QList<int> statuses;
    bool expectJson;
    int code;  // 0: success
    int status;
    QByteArray body;
};

class HttpVerdictTest : public HttpClientTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(HttpVerdictTest, StatusAndContentTypeAreJudgedPerRequest) {
    const VerdictCase& verdict = GetParam();
    net::Request request;
    request.path = QString::fromLatin1(verdict.path);
    request.options.acceptedContentTypes = verdict.contentTypes;
    request.options.acceptedStatuses = verdict.statuses;
    request.options.expectJson = verdict.expectJson;
    const net::Result result = run(request);
    EXPECT_EQ(result.response.status, verdict.status);
    if (verdict.code == 0) {
        EXPECT_TRUE(result.ok()) << result.error->description.toStdString();
        return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, verdict.code);
    EXPECT_EQ(result.error->httpStatus, verdict.status);
    EXPECT_EQ(result.error->body, verdict.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpVerdictTest,
    ::testing::Values(
        VerdictCase{"NotFound", "files/none.pdf", {}, {}, false, net::kStatusNotAccepted, 404, "no such file"},
        VerdictCase{"NotFoundAccepted", "files/none.pdf", {}, {404}, false, 0, 404, {}},
        VerdictCase{"WrongContentType",
                    "files/none.pdf",
                    {QStringLiteral("application/json")},
                    {404},
                    false,
                    net::kContentTypeNotAccepted,
                    404,
                    "no such file"},
        VerdictCase{"NotJson", "files/none.pdf", {}, {404}, true, net::kInvalidJson, 404, "no such file"},
        VerdictCase{"Json", "api2/version", {QStringLiteral("application/json")}, {}, true, 0, 200, {}}),
    [](const ::testing::TestParamInfo<VerdictCase>& testCase) { return std::string(testCase.param.name); });

// Qt turns some statuses (400, 418, ...) into transport errors whose text names the whole address; every status
// must be a status verdict, and no error may carry a credential from the path or the query.
TEST_F(HttpClientTest, EveryStatusIsAStatusErrorWithoutTheAddressSecrets) {
    for (const int status : {400, 401, 403, 404, 405, 407, 409, 410, 418, 422, 500, 501, 503, 504}) {
        for (const bool pathHasSecrets : {false, true}) {
            SCOPED_TRACE(testing::Message() << status << (pathHasSecrets ? " secret path" : " plain path"));
            addFault({{"path", "^/api2/auth/login/.*$"}, {"kind", "status"}, {"status", status}, {"times", 1}});
            net::Request request;
            request.path = QStringLiteral("api2/auth/login/bob/PathSecret-9/dev/AppSecret-4?token=QueryToken-2");
            request.query = {{QStringLiteral("key"), QStringLiteral("AddedSecret-5")}};
            request.pathHasSecrets = pathHasSecrets;
            const net::Result result = run(request);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->domain, QStringLiteral("net"));
            EXPECT_EQ(result.error->code, net::kStatusNotAccepted) << result.error->description.toStdString();
            EXPECT_EQ(result.error->httpStatus, status);
            EXPECT_EQ(result.error->body, result.response.body);
            const QString text = result.error->logText();
            EXPECT_TRUE(text.contains(QString::number(status))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1:%1").arg(m_port))) << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("/api2/auth/login")), !pathHasSecrets) << text.toStdString();
            for (const char* secret : {"PathSecret-9", "AppSecret-4"}) {
                EXPECT_EQ(text.contains(QLatin1String(secret)), !pathHasSecrets) << text.toStdString();
            }
            for (const char* secret : {"QueryToken-2", "AddedSecret-5"}) {
                EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
            }
        }
    }
}

TEST_F(HttpClientTest, TransportErrorsNameTheAddressWithoutItsSecrets) {
    struct Case {
        const char* name;
        bool stopServer;
    };
    for (const Case& c : {Case{"cut answer", false}, Case{"refused connection", true}}) {
        SCOPED_TRACE(c.name);
        addFault({{"path", "^/api2/version$"}, {"kind", "cut"}, {"bytes", 5}, {"times", 1}});
        if (c.stopServer) {
            m_client = std::make_unique<net::HttpClient>(m_client->baseUrl());
            m_server->stop();
            m_closedPort = testsupport::ClosedPort(m_port);
        }
        net::Request request;
        request.path = QStringLiteral("api2/version?token=QueryToken-2");
        request.headers = {{"Accept-Encoding", "identity"}};
        request.pathHasSecrets = true;
        const net::Result result = run(request);
        ASSERT_FALSE(result.ok());
        EXPECT_LT(result.error->code, 1000) << result.error->description.toStdString();
        const QString text = result.error->logText();
        EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1:%1").arg(m_port))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("QueryToken-2"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("api2/version"))) << text.toStdString();
    }
}

TEST_F(HttpClientTest, CutAnswerIsATransportError) {
    addFault({{"path", "^/api2/version$"}, {"kind", "cut"}, {"bytes", 5}, {"times", 1}});
    net::Request request;
    request.path = QStringLiteral("api2/version");
    // Uncompressed, so the answer announces its length: Qt takes an early close as a clean end, and
    // only the announced length shows the client that bytes are missing.
    request.headers = {{"Accept-Encoding", "identity"}};
    const net::Result result = run(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->domain, QStringLiteral("net"));
    EXPECT_GT(result.error->code, 0);
    EXPECT_LT(result.error->code, 1000) << result.error->description.toStdString();
}

class RecordingObserver final : public net::HttpObserver {
public:
    void requestStarted(const net::RequestRecord& request) override { started.push_back(request); }
    void requestFinished(const net::RequestRecord& request, const net::ResponseRecord& response) override {
        finished.emplace_back(request, response);
    }

    std::vector<net::RequestRecord> started;
    std::vector<std::pair<net::RequestRecord, net::ResponseRecord>> finished;
};

// An answer over its cap is stopped as soon as it passes it, and nothing of it is kept. The emulator makes its huge
// answers while it sends them and without end when asked: an answer read whole would never complete (and would then
// fail by timing out, not as too large).
TEST_F(HttpClientTest, AnswersOverTheirCapFailAsTooLargeWhileTheyArrive) {
    constexpr qint64 kGigabyte = 1024LL * 1024 * 1024;
    struct Case {
        const char* name;
        json fault;
        qint64 maxBodyBytes;  // 0: the default
        qint64 bodySize;      // -1: refused as too large
    };
    const std::vector<Case> cases = {
        {"announced far over the default cap", {{"kind", "huge"}, {"bytes", kGigabyte}}, 0, -1},
        {"chunked without end", {{"kind", "huge"}, {"bytes", 0}}, 0, -1},
        {"chunked over a small cap", {{"kind", "huge"}, {"bytes", 300000}, {"length", false}}, 200000, -1},
        {"announced over a small cap", {{"kind", "huge"}, {"bytes", 300000}}, 200000, -1},
        {"an error body without end", {{"kind", "huge"}, {"bytes", 0}, {"status", 500}}, 0, -1},
        {"an error body announced over its cap", {{"kind", "huge"}, {"bytes", kGigabyte}, {"status", 503}}, 0, -1},
        {"under a small cap", {{"kind", "huge"}, {"bytes", 150000}, {"length", false}}, 200000, 150000},
        {"exactly the cap", {{"kind", "huge"}, {"bytes", 200000}}, 200000, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = c.fault;
        fault["path"] = "^/api2/version$";
        fault["times"] = 1;
        addFault(fault);
        RecordingObserver observer;
        m_client->addObserver(&observer);
        net::Request request;
        request.path = QStringLiteral("api2/version");
        if (c.maxBodyBytes > 0) {
            request.options.maxBodyBytes = c.maxBodyBytes;
        }
        // Up to 64 MB pass through the client before it stops an answer at the default cap: on a busy machine (a full
        // parallel run, a sanitizer build) that takes far longer than an ordinary answer, which is no hang.
        const net::Result result = run(request, std::chrono::minutes(5));
        m_client->removeObserver(&observer);
        if (c.bodySize >= 0) {
            ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
            EXPECT_EQ(result.response.body.size(), c.bodySize);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, net::kReplyTooLarge) << result.error->description.toStdString();
        EXPECT_TRUE(result.error->description.contains(QStringLiteral("too large")));
        EXPECT_TRUE(result.error->body.isEmpty());
        EXPECT_TRUE(result.response.body.isEmpty());
        ASSERT_EQ(observer.finished.size(), 1U);
        EXPECT_TRUE(observer.finished.front().second.body.isEmpty());
    }
}

// A download's file may be capped (covers), and the body of a refused download is an error text under the same cap
// as any other; past it the transfer stops and leaves no file behind.
TEST_F(HttpClientTest, DownloadsOverTheirCapFailAsTooLargeAndLeaveNoFile) {
    const QString token = login();
    struct Case {
        const char* name;
        json fault;       // empty: the real file (4 KB)
        qint64 maxBytes;  // 0: none
        bool ok;
    };
    const std::vector<Case> cases = {
        {"a file without end over its cap", {{"kind", "huge"}, {"bytes", 0}}, 1024 * 1024, false},
        {"a file announced over its cap", {{"kind", "huge"}, {"bytes", 1024LL * 1024 * 1024}}, 1024 * 1024, false},
        {"a refused download's body without end", {{"kind", "huge"}, {"bytes", 0}, {"status", 500}}, 0, false},
        {"a file under its cap", json(), 1024 * 1024, true},
        {"a file of its cap", json(), qint64(kPdfBytes.size()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fault.is_null()) {
            json fault = c.fault;
            fault["path"] = "^/files/.*$";
            fault["times"] = 1;
            addFault(fault);
        }
        QTemporaryDir target;
        net::DownloadRequest download;
        download.request.path = QStringLiteral("files/101/pricelist.pdf");
        download.request.query = {{QStringLiteral("token"), token}};
        download.destination = target.filePath(QStringLiteral("pricelist.pdf"));
        download.maxBytes = c.maxBytes;
        const auto answer = std::make_shared<Answer>();
        const quint64 id = m_client->download(download, recordInto(answer));
        const net::Result result = awaited(*m_client, id, *answer);
        if (c.ok) {
            ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
            EXPECT_EQ(QFileInfo(download.destination).size(), qint64(kPdfBytes.size()));
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, net::kReplyTooLarge) << result.error->description.toStdString();
        EXPECT_TRUE(result.error->body.isEmpty());
        EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(HttpClientTest, SlowAnswerTimesOut) {
    // The answer is held until the client gave up, however slowly the machine runs.
    addFault({{"path", "^/api2/version$"}, {"kind", "hold"}, {"times", 1}});
    net::Request request;
    request.path = QStringLiteral("api2/version");
    request.options.timeout = std::chrono::milliseconds(100);
    const net::Result result = run(request);
    clearFaults();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, net::kTimedOut);
}

// A download fails only when its answer stalls: with nothing arriving it times out once its idle limit has passed on
// the client's clock, and not a moment before.
TEST_F(HttpClientTest, ADownloadThatReceivesNothingTimesOutAfterItsIdleLimit) {
    const QString token = login();
    dispatch::ManualClock clock;
    net::HttpClient client(m_client->baseUrl(), nullptr, clock);
    addFault({{"path", "^/files/.*"}, {"kind", "hold"}, {"times", 1}});
    QTemporaryDir target;
    net::DownloadRequest download;
    download.request.path = QStringLiteral("files/101/pricelist.pdf");
    download.request.query = {{QStringLiteral("token"), token}};
    download.destination = target.filePath(QStringLiteral("pricelist.pdf"));
    download.idleTimeout = std::chrono::seconds(60);
    const auto answer = std::make_shared<Answer>();
    const quint64 id = client.download(download, recordInto(answer));
    // The server holds the request once it took the fault.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        ControlClient control(m_port);
        const auto faults = control.Get("/_control/faults");
        return faults && json::parse(faults->body, nullptr, false) == json::array();
    }));
    clock.advance(std::chrono::milliseconds(59999));
    testsupport::drainMainQueue();
    EXPECT_EQ(answer->completions, 0);
    clock.advance(std::chrono::milliseconds(1));
    const net::Result result = awaited(client, id, *answer);
    clearFaults();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, net::kTimedOut);
    EXPECT_TRUE(result.error->description.startsWith(QStringLiteral("Nothing of the answer arrived for 60 s")))
        << result.error->description.toStdString();
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A download that keeps receiving is never stopped for its length: the whole-exchange limit of an ordinary request
// does not apply to it, and its idle limit starts again with every piece. On the client's clock this one lasts several
// idle limits (the clock moves nine tenths of one with each piece), in real time a few seconds over a throttled line.
TEST_F(HttpClientTest, ADownloadThatKeepsReceivingIsNeverStoppedForItsLength) {
    const QString token = login();
    dispatch::ManualClock clock;
    net::HttpClient client(m_client->baseUrl(), nullptr, clock);
    constexpr std::size_t kRate = 2000;
    addFault({{"path", "^/files/101/.*"}, {"kind", "throttle"}, {"bytesPerSecond", kRate}, {"times", 1}});
    QTemporaryDir target;
    net::DownloadRequest download;
    download.request.path = QStringLiteral("files/101/pricelist.pdf");
    download.request.query = {{QStringLiteral("token"), token}};
    download.destination = target.filePath(QStringLiteral("pricelist.pdf"));
    download.idleTimeout = std::chrono::seconds(60);
    // What a caller might leave on the request: far shorter than the line takes (about two seconds).
    download.request.options.timeout = std::chrono::milliseconds(300);
    const auto start = clock.now();
    // The clock is declared before the client, which ends its exchanges (and their progress) when it goes.
    auto pieces = std::make_shared<int>(0);
    download.progress = [pieces, &clock](qint64, qint64) {
        ++*pieces;
        clock.advance(std::chrono::seconds(54));
    };
    const auto answer = std::make_shared<Answer>();
    const quint64 id = client.download(download, recordInto(answer));
    const net::Result result = awaited(client, id, *answer);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_EQ(testsupport::readTextFile(download.destination).toStdString(), kPdfBytes);
    // Pieces come a tenth of a second apart: the transfer outlived its idle limit on the clock many times over.
    EXPECT_GT(*pieces, 2);
    EXPECT_GT(clock.now() - start, std::chrono::seconds(2 * 60));
}

// A download never takes the disk's last bytes: an answer announcing more than is free (past what must stay free) is
// refused before anything is written, and one whose disk runs short while it arrives is stopped there. Neither leaves
// a file behind.
TEST_F(HttpClientTest, ADownloadStopsWhenTheDiskHasNoRoomForIt) {
    constexpr qint64 kMiB = 1024 * 1024;
    const qint64 large = qint64(largeBytes().size());
    struct Case {
        const char* name;
        QString path;
        json fault;       // null: the route's answer
        qint64 budget;    // free bytes before the download wrote anything
        qint64 keepFree;  // what must stay free
        bool ok;
        bool nothingWritten;
    };
    const Case cases[] = {
        {"announced, fits", QStringLiteral("files/102/catalogue.pdf"), nullptr, large + 4 * kMiB, kMiB, true, false},
        {"announced, over the free space", QStringLiteral("files/102/catalogue.pdf"), nullptr, large - 1, 0, false,
         true},
        {"announced, into what must stay free", QStringLiteral("files/102/catalogue.pdf"), nullptr, large + kMiB,
         2 * kMiB, false, true},
        // Without a length the disk is watched while the answer is written.
        {"unannounced, runs short",
         QStringLiteral("files/101/pricelist.pdf"),
         {{"path", "^/files/101/.*"}, {"kind", "huge"}, {"bytes", 6 * kMiB}, {"length", false}, {"times", 1}},
         3 * kMiB,
         0,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fault.is_null()) {
            addFault(c.fault);
        }
        QTemporaryDir target;
        const QString destination = target.filePath(QStringLiteral("download.bin"));
        std::atomic<int> looks = 0;
        // The disk fills as the answer arrives. (The file being written has no name in the folder until it is whole,
        // so the folder cannot tell.)
        std::atomic<qint64> received = 0;
        const auto freeSpace = [&c, &looks, &received]() -> std::optional<qint64> {
            ++looks;
            return c.budget - received.load();
        };
        const net::Result result = runDownload(c.path, destination, [&](net::DownloadRequest& download) {
            download.request.options.acceptedContentTypes.clear();
            download.progress = [&received](qint64 bytes, qint64) { received = bytes; };
            download.freeSpace = freeSpace;
            download.keepFree = c.keepFree;
        });
        EXPECT_GT(looks.load(), 0);
        if (c.ok) {
            ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
            EXPECT_EQ(QFileInfo(destination).size(), large);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, net::kNotEnoughSpace) << result.error->description.toStdString();
        EXPECT_TRUE(result.error->description.startsWith(QStringLiteral("Not enough free space on disk")))
            << result.error->description.toStdString();
        EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        if (c.nothingWritten) {
            EXPECT_EQ(looks.load(), 1) << "refused on its head, before the writer looked again";
        }
    }
}

// A disk that fills up while the answer is written, with no look at its free space to see it coming (one announced
// and one not, in a folder on a disk of a mebibyte): the write's own failure tells that the disk is full, and the
// download fails as one without room, not as a failed exchange, leaving nothing behind.
TEST_F(HttpClientTest, ADiskThatFillsUpUnderTheWriteFailsTheDownloadForWantOfRoom) {
    constexpr qint64 kMiB = 1024 * 1024;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "unannounced");
        QTemporaryDir target;
        const testsupport::SmallDisk disk(target.path(), kMiB);
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.failure().toStdString();
        }
        addFault(
            {{"path", "^/files/101/.*"}, {"kind", "huge"}, {"bytes", 6 * kMiB}, {"length", announced}, {"times", 1}});
        const QString destination = target.filePath(QStringLiteral("download.bin"));
        const net::Result result =
            runDownload(QStringLiteral("files/101/pricelist.pdf"), destination,
                        [](net::DownloadRequest& download) { download.request.options.acceptedContentTypes.clear(); });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, net::kNotEnoughSpace) << result.error->description.toStdString();
        EXPECT_TRUE(result.error->description.startsWith(QStringLiteral("Not enough free space on disk")))
            << result.error->description.toStdString();
        EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(HttpClientTest, DownloadWritesAnOwnerOnlyFileAndReportsProgress) {
    const QString token = login();
    QTemporaryDir target;
    net::DownloadRequest download;
    download.request.path = QStringLiteral("files/101/pricelist.pdf");
    download.request.query = {{QStringLiteral("token"), token}};
    download.destination = target.filePath(QStringLiteral("pricelist.pdf"));
    auto received = std::make_shared<qint64>(0);
    download.progress = [received](qint64 bytes, qint64) { *received = bytes; };
    const auto answer = std::make_shared<Answer>();
    const quint64 id = m_client->download(download, recordInto(answer));
    const net::Result result = awaited(*m_client, id, *answer);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_EQ(*received, qint64(kPdfBytes.size()));
    QFile file(download.destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), kPdfBytes);
    // Qt reports the owner's bits twice, as "owner" and as "user" (the current user owns the file).
    EXPECT_EQ(file.permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// A large answer reaches the file in pieces of 256 KiB, each written with one call, from buffers that the next download
// uses again: the bytes are not copied into a new buffer, and written, per small piece of what arrived.
TEST_F(HttpClientTest, DownloadsWriteWholePiecesFromReusedBuffers) {
    const qint64 size = 3 * 1024 * 1024 + 1000;
    QTemporaryDir target;
    std::vector<net::HttpClient::DownloadCounts> after;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        addFault({{"path", "^/files/.*$"}, {"kind", "huge"}, {"bytes", size}, {"times", 1}});
        const net::HttpClient::DownloadCounts before = m_client->downloadCounts();
        const QString destination = target.filePath(QStringLiteral("list-%1.json").arg(pass));
        const net::Result result =
            runDownload(QStringLiteral("files/101/pricelist.pdf"), destination,
                        [](net::DownloadRequest& download) { download.request.options.acceptedContentTypes.clear(); });
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        EXPECT_EQ(QFileInfo(destination).size(), size);
        const net::HttpClient::DownloadCounts counts = m_client->downloadCounts();
        // Whole pieces, and at most the first (which opens the file with what came first) and the last short.
        EXPECT_LE(counts.writes - before.writes, std::uint64_t(size / (256 * 1024) + 2));
        EXPECT_EQ(counts.pieces - before.pieces, counts.writes - before.writes);
        after.push_back(counts);
    }
    // The buffers are reused: no more of them than the writer's backlog, the reply's buffer drained at the end and the
    // piece being filled need, however many pieces went through.
    EXPECT_GE(after[1].pieces, 24u);
    EXPECT_LE(after[1].buffers, 16u);
}

// A cancel stops a download the server is working on, before its answer and halfway through it, and leaves nothing:
// neither the file nor the part of it already written.
TEST_F(HttpClientTest, CancelledDownloadLeavesNoFile) {
    struct Case {
        const char* name;
        const char* path;
        json fault;
        bool partWritten;  // whether to wait for the first bytes written to the file before the cancel
    };
    const Case cases[] = {
        {"held before its answer",
         "files/101/pricelist.pdf",
         {{"path", "^/files/101/pricelist\\.pdf$"}, {"kind", "hold"}, {"times", 1}},
         false},
        // At this rate the large document would take minutes, so the cancel always meets it halfway.
        {"halfway through its answer",
         "files/102/catalogue.pdf",
         {{"path", "^/files/102/catalogue\\.pdf$"}, {"kind", "throttle"}, {"bytesPerSecond", 64 * 1024}, {"times", 1}},
         true},
    };
    const QString token = login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addFault(c.fault);
        QTemporaryDir target;
        net::DownloadRequest download;
        download.request.path = QString::fromLatin1(c.path);
        download.request.query = {{QStringLiteral("token"), token}};
        download.destination = target.filePath(QStringLiteral("download.pdf"));
        const std::uint64_t writesBefore = m_client->downloadCounts().writes;
        const auto answer = std::make_shared<Answer>();
        const quint64 id = m_client->download(download, recordInto(answer));
        // The server took the fault: the request reached it and is being answered on the fault's terms.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            ControlClient control(m_port);
            const auto faults = control.Get("/_control/faults");
            return faults && json::parse(faults->body, nullptr, false) == json::array();
        }));
        if (c.partWritten) {
            // The part on disk is an unnamed file until the download is committed: the writer's count shows it.
            ASSERT_TRUE(testsupport::spinUntil([&] { return m_client->downloadCounts().writes > writesBefore; }));
        }
        EXPECT_EQ(answer->completions, 0);
        m_client->cancel(id);
        const net::Result result = awaited(*m_client, id, *answer);
        clearFaults();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, net::kCancelled) << result.error->description.toStdString();
        EXPECT_FALSE(QFile::exists(download.destination));
        EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(HttpClientTest, LargeDownloadArrivesWhole) {
    QTemporaryDir target;
    const QString destination = target.filePath(QStringLiteral("catalogue.pdf"));
    const net::Result result = runDownload(QStringLiteral("files/102/catalogue.pdf"), destination);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().toStdString() == largeBytes());
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("catalogue.pdf")});
}

// The file is written away from the thread that reads the answer; a file that cannot be made, or a disk that
// refuses a write halfway through, still fails the download with a file error and leaves nothing behind.
TEST_F(HttpClientTest, AFileThatCannotBeWrittenFailsTheDownloadAndLeavesNothing) {
    struct Case {
        const char* name;
        QString folder;        // relative to the target folder; missing when not empty
        rlim_t fileSizeLimit;  // 0: none
    };
    const Case cases[] = {
        {"folder missing", QStringLiteral("missing"), 0},
        {"disk refuses a write halfway", QString(), 1024 * 1024},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir target;
        const QString destination = test.folder.isEmpty()
                                        ? target.filePath(QStringLiteral("catalogue.pdf"))
                                        : target.filePath(test.folder + QStringLiteral("/catalogue.pdf"));
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Over the limit a write fails with EFBIG instead of ending the process.
        const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (test.fileSizeLimit > 0) {
            const rlimit limited{test.fileSizeLimit, saved.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const net::Result result = runDownload(QStringLiteral("files/102/catalogue.pdf"), destination);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, net::kFileError) << result.error->description.toStdString();
        EXPECT_TRUE(result.error->description.startsWith(QStringLiteral("Cannot write ") + destination))
            << result.error->description.toStdString();
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(HttpClientTest, ClientGoingAwayDuringADownloadCompletesItOnceAndLeavesNoPartialFile) {
    const QString token = login();
    QTemporaryDir target;
    net::DownloadRequest download;
    download.request.path = QStringLiteral("files/102/catalogue.pdf");
    download.request.query = {{QStringLiteral("token"), token}};
    download.destination = target.filePath(QStringLiteral("catalogue.pdf"));
    auto started = std::make_shared<bool>(false);
    download.progress = [started](qint64 bytes, qint64) { *started = *started || bytes > 0; };
    const auto answer = std::make_shared<Answer>();
    m_client->download(download, recordInto(answer));
    ASSERT_TRUE(testsupport::spinUntil([&] { return *started || answer->completions > 0; }));
    m_client.reset();
    ASSERT_EQ(answer->completions, 1);
    const net::Result result = answer->result;
    if (result.ok()) {
        QFile file(download.destination);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().toStdString() == largeBytes());
    } else {
        EXPECT_EQ(result.error->code, net::kCancelled);
        EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(HttpClientTest, WorkerWaitsForTheAnswer) {
    std::atomic<bool> done = false;
    net::Result result;
    std::thread worker([&] {
        net::Request request;
        request.path = QStringLiteral("api2/version");
        request.options.expectJson = true;
        result = m_client->sendAndWait(request);
        done = true;
    });
    const bool finished = testsupport::spinUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.response.json.object().contains(QStringLiteral("version")));
}

TEST(HttpThreadTest, GuiThreadNeverWaits) {
    net::HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    const net::Result result = client.sendAndWait(net::Request{});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, net::kWrongThread);
}

TEST_F(HttpClientTest, ObserverSeesTheExchangeWithAuthorizationMasked) {
    RecordingObserver observer;
    m_client->addObserver(&observer);
    ASSERT_FALSE(login().isEmpty());
    m_client->removeObserver(&observer);

    ASSERT_EQ(observer.started.size(), 1U);
    ASSERT_EQ(observer.finished.size(), 1U);
    const net::RequestRecord& request = observer.started.front();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.url.path(), QStringLiteral("/api2/auth/loginv2"));
    QByteArray authorization;
    for (const auto& [name, value] : request.headers) {
        if (name == "Authorization") {
            authorization = value;
        }
    }
    EXPECT_EQ(authorization, QByteArray("Basic ****"));
    const auto& [finishedRequest, response] = observer.finished.front();
    EXPECT_EQ(finishedRequest.id, request.id);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.contains("token"));
    EXPECT_FALSE(response.error.has_value());
    EXPECT_GE(response.duration.count(), 0);
}

TEST(HttpMaskTest, KeepsOnlyTheScheme) {
    EXPECT_EQ(net::maskedAuthorization("Bearer abc.def"), QByteArray("Bearer ****"));
    EXPECT_EQ(net::maskedAuthorization("secret"), QByteArray("****"));
}

}  // namespace
