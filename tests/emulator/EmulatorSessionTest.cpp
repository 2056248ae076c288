#include "tests/emulator/EmulatorSessionTest.h"

#include "platform/core/Digest.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace emulatortest {

using nlohmann::json;

namespace {

// Encodes a 200 by 260 image filled with one colour as JPEG into memory, so the thumbnail file the
// server serves is a real, decodable image; the bytes come back as a std::string for writeFile.
std::string coverJpeg() {
    QImage cover(200, 260, QImage::Format_RGB32);
    cover.fill(QColor(255, 128, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "JPEG");
    return bytes.toStdString();
}

}  // namespace

// Base64-encodes "user:password" exactly as given, with no escaping, so user "a" and password "b"
// give "Basic YTpi"; a "?" or "/" in the password passes through unchanged.
std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

// Builds the three headers the login route reads: the fixed device id, the app secret and the
// Basic credential; the app secret can be overridden to send a wrong one.
httplib::Headers loginHeaders(const std::string& user, const std::string& password, const std::string& appSecret) {
    return {{"X-Uid", kDeviceId}, {"X-App-Secret", appSecret}, {"Authorization", basic(user, password)}};
}

std::string shareSignature(const std::string& locale, const std::string& document, const std::string& time,
                           const std::string& user, const std::string& userSecret) {
    // Returns the hex HMAC-SHA512, keyed with the app secret, of the five fields joined with no
    // separator. For example, locale "1", document "101", time "1700000000" and user "42" sign
    // "1101170000000042" followed by the user's secret. The share tests change one field at a time
    // so that the signature no longer matches.
    return core::Digest::hmacSha512Hex(QByteArray(kAppSecret),
                                       QByteArray::fromStdString(locale + document + time + user + userSecret))
        .toStdString();
}

void EmulatorSessionTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    // The folder has to exist before the server is built, because load reads content.json from it.
    writeContentFolder();
    m_server = std::make_unique<emulator::EmulatorServer>(m_dir.path().toStdString());
    std::string error;
    ASSERT_TRUE(m_server->load(&error)) << error;
    // start returns the bound port; a value of 0 or less counts as a failed start and ends SetUp.
    m_port = m_server->start();
    ASSERT_GT(m_port, 0);
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
}

void EmulatorSessionTest::TearDown() {
    // Resets the client first, so no request is still in flight when the server stops; m_server is
    // null if SetUp failed before creating it.
    m_client.reset();
    if (m_server) {
        m_server->stop();
    }
}

void EmulatorSessionTest::writeFile(const QString& relative, const std::string& bytes) {
    ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(relative), bytes)) << relative.toStdString();
}

// Sets up two documents in one locale, each in its own category; only the first has a thumbnail,
// and it points at the cover written below.
void EmulatorSessionTest::writeContentFolder() {
    const json document = {{"id", kDocument},
                           {"title", "Price list"},
                           {"file_location", "/files/101/pricelist.pdf"},
                           {"file_mime_type", "application/pdf"},
                           {"file_size", kPdfBytes.size()},
                           {"thumbnail_id", "201"},
                           {"time_modified", "2024-01-02 10:00:00"},
                           {"_file", "files/pricelist.pdf"},
                           {"_locales", {kLocale}},
                           {"_categories", {"11"}}};
    const json otherDocument = {{"id", kOtherDocument},
                                {"title", "Catalogue"},
                                {"file_location", "/files/102/catalogue.pdf"},
                                {"file_mime_type", "application/pdf"},
                                {"file_size", kPdfBytes.size()},
                                {"time_modified", "2024-01-03 10:00:00"},
                                {"_file", "files/catalogue.pdf"},
                                {"_locales", {kLocale}},
                                {"_categories", {"12"}}};
    // Users 42 and 43 carry the awkward credentials from the header, and user 7 is the default
    // user. The product ids mix a string and a number, and the lead report test expects them back
    // unchanged.
    const json content = {
        {"appSecret", kAppSecret},
        {"minimumVersion", ""},
        {"defaultUserId", kDefaultUserId},
        {"users",
         {{{"id", kUserId},
           {"username", kUserName},
           {"password", kPassword},
           {"secret", kUserSecret},
           {"locales", {kLocale}}},
          {{"id", kSlashUserId},
           {"username", kSlashUserName},
           {"password", kSlashPassword},
           {"secret", "anna-user-secret"},
           {"locales", {kLocale}}},
          {{"id", kDefaultUserId},
           {"username", "shared"},
           {"password", "shared-password"},
           {"secret", "shared-user-secret"},
           {"locales", {kLocale}}},
          // A managed user named in full, with the deployment's managed password.
          {{"id", "45"},
           {"username", "carla@emm.example.invalid"},
           {"password", "5mnbvcQ"},
           {"secret", "carla-user-secret"},
           {"locales", {kLocale}}}}},
        {"locales",
         {{{"id", kLocale}, {"title", "Deutschland"}, {"iso_full", "de_DE"}, {"iso5", "de-DE"}, {"iso2", "de"}}}},
        {"categories",
         {{{"id", "11"},
           {"title", "Brochures"},
           {"child_ids", json::array()},
           {"parent_ids", json::array()},
           {"_locale", kLocale}},
          {{"id", "12"},
           {"title", "Catalogues"},
           {"child_ids", json::array()},
           {"parent_ids", json::array()},
           {"_locale", kLocale}}}},
        {"documents", {document, otherDocument}},
        {"thumbnails",
         {{{"id", "201"}, {"file_location", "/uploads/thumbs/200/cover.jpg"}, {"_file", "thumbs/cover.jpg"}}}},
        {"products",
         {{{"id", "1"}, {"name", "Pump"}, {"active", true}}, {{"id", 12}, {"name", "Valve"}, {"active", false}}}},
        {"representations", {{{"id", "3"}, {"name", "North office"}, {"active", true}}}}};
    writeFile(QStringLiteral("content.json"), content.dump(2));
    writeFile(QStringLiteral("files/pricelist.pdf"), kPdfBytes);
    // Gives the catalogue an extra trailing line, so its bytes differ from the price list and each
    // served file can be told apart.
    writeFile(QStringLiteral("files/catalogue.pdf"), kPdfBytes + "% second\n");
    writeFile(QStringLiteral("thumbs/cover.jpg"), coverJpeg());
}

Reply EmulatorSessionTest::call(const std::string& method, const std::string& path, const std::string& body,
                                const std::string& contentType, const httplib::Headers& headers) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = headers;
    // Attaches the body only when there is a content type, so GET and DELETE calls made with the
    // defaults carry neither a body nor a Content-Type header.
    if (!contentType.empty()) {
        request.set_header("Content-Type", contentType);
        request.body = body;
    }
    const httplib::Result result = m_client->send(request);
    // On a transport failure, records a non-fatal failure and returns a default Reply with status
    // 0 and an empty body, so the caller's status checks fail instead of crashing.
    if (!result) {
        ADD_FAILURE() << method << " " << path << ": no answer";
        return {};
    }
    return {result->status, result->get_header_value("Content-Type"), result->body};
}

std::string EmulatorSessionTest::login() {
    const Reply reply = call("GET", "/api2/auth/loginv2", {}, {}, loginHeaders(kUserName, kPassword));
    EXPECT_EQ(reply.status, 200);
    const json answer = reply.asJson();
    EXPECT_TRUE(answer.is_object() && answer.value("success", false)) << reply.body;
    // asJson parses without exceptions, so a non-JSON body is not an object; the token is read
    // only from an object that holds a "token" key, and otherwise the result is empty.
    return answer.is_object() && answer.contains("token") ? answer["token"].get<std::string>() : std::string();
}

json EmulatorSessionTest::control(const std::string& method, const std::string& path, const json& body) {
    // Sends GET with no body or content type, and any other method with the JSON body dumped. A
    // non-200 status is logged with the path and body, and the parsed answer is returned either
    // way.
    const Reply reply = method == "GET" ? call("GET", path) : call(method, path, body.dump(), "application/json");
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return reply.asJson();
}

}  // namespace emulatortest
