// The account and user-data side of the emulator, driven over real HTTP on loopback the way the app
// drives the content server: logins, the token check, favourites, read confirmations, share links,
// lead reports, version and maintenance checks, faults and the request log. Each test writes its own
// small content folder, so nothing here depends on the demo content generator.
#include "emulator/server/EmulatorServer.h"
#include "platform/core/Digest.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

constexpr const char* kAppSecret = "app-secret-for-tests-5Kq";
constexpr const char* kDeviceId = "0F8E2C4A-1B3D-4E5F-9A8B-7C6D5E4F3A2B";
constexpr const char* kUserId = "42";
constexpr const char* kUserName = "alice";
// Characters the app leaves unescaped in the old login path ("?", "&", "=", "/") and one it escapes.
constexpr const char* kPassword = "Pa55 ?&=/x%";
constexpr const char* kUserSecret = "alice-user-secret";
// A user whose name holds a "/", which the app sends escaped, and whose password holds "/" and "?", which
// it does not.
constexpr const char* kSlashUserId = "43";
constexpr const char* kSlashUserName = "anna/maria";
constexpr const char* kSlashPassword = "Plum/Tree?Sky=Blue";
constexpr const char* kDefaultUserId = "7";
constexpr const char* kLocale = "1";
constexpr const char* kDocument = "101";
constexpr const char* kOtherDocument = "102";
const std::string kShareUuid = "0123456789abcdef0123456789abcdef";

const std::string kPdfBytes = "%PDF-1.4\n% a tiny stand-in document\n%%EOF\n";
const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j') + "\xFF\xD9";
const std::string kPngBytes = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, 'p');

struct Reply {
    int status = 0;
    std::string contentType;
    std::string body;

    json asJson() const { return json::parse(body, nullptr, false); }
};

std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

httplib::Headers loginHeaders(const std::string& user, const std::string& password,
                              const std::string& appSecret = kAppSecret) {
    return {{"X-Uid", kDeviceId}, {"X-App-Secret", appSecret}, {"Authorization", basic(user, password)}};
}

std::string shareSignature(const std::string& locale, const std::string& document, const std::string& time,
                           const std::string& user, const std::string& userSecret) {
    return core::Digest::hmacSha512Hex(QByteArray(kAppSecret),
                                       QByteArray::fromStdString(locale + document + time + user + userSecret))
        .toStdString();
}

std::string coverJpeg() {
    QImage cover(200, 260, QImage::Format_RGB32);
    cover.fill(QColor(255, 128, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "JPEG");
    return bytes.toStdString();
}

class EmulatorSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        writeContentFolder();
        m_server = std::make_unique<emulator::EmulatorServer>(m_dir.path().toStdString());
        std::string error;
        ASSERT_TRUE(m_server->load(&error)) << error;
        m_port = m_server->start();
        ASSERT_GT(m_port, 0);
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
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
        writeFile(QStringLiteral("files/catalogue.pdf"), kPdfBytes + "% second\n");
        writeFile(QStringLiteral("thumbs/cover.jpg"), coverJpeg());
    }

    Reply call(const std::string& method, const std::string& path, const std::string& body = {},
               const std::string& contentType = {}, const httplib::Headers& headers = {}) {
        httplib::Request request;
        request.method = method;
        request.path = path;
        request.headers = headers;
        if (!contentType.empty()) {
            request.set_header("Content-Type", contentType);
            request.body = body;
        }
        const httplib::Result result = m_client->send(request);
        if (!result) {
            ADD_FAILURE() << method << " " << path << ": no answer";
            return {};
        }
        return {result->status, result->get_header_value("Content-Type"), result->body};
    }

    Reply getJson(const std::string& path) { return call("GET", path); }
    Reply postJson(const std::string& path, const json& body) {
        return call("POST", path, body.dump(), "application/json");
    }

    std::string login() {
        const Reply reply = call("GET", "/api2/auth/loginv2", {}, {}, loginHeaders(kUserName, kPassword));
        EXPECT_EQ(reply.status, 200);
        const json answer = reply.asJson();
        EXPECT_TRUE(answer.is_object() && answer.value("success", false)) << reply.body;
        return answer.is_object() && answer.contains("token") ? answer["token"].get<std::string>() : std::string();
    }

    json control(const std::string& method, const std::string& path, const json& body = json::object()) {
        const Reply reply = method == "GET" ? call("GET", path) : call(method, path, body.dump(), "application/json");
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return reply.asJson();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    int m_port = 0;
};

TEST_F(EmulatorSessionTest, TokenCheckAndNewLogin) {
    // The probe needs no credentials.
    EXPECT_EQ(call("HEAD", "/api2/auth/loginv2").status, 200);

    // An unknown token is "200 and nothing", the answer that makes the app log in again.
    const Reply refused = getJson("/api2/favorite/folders?token=not-a-token&locale=1");
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body.size(), 0u);

    struct BadLogin {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const std::vector<BadLogin> badLogins = {
        {"wrong password", loginHeaders(kUserName, "wrong"), 401},
        {"unknown user", loginHeaders("mallory", kPassword), 401},
        {"wrong app secret", loginHeaders(kUserName, kPassword, "not-the-secret"), 403},
        {"no credentials", {{"X-Uid", kDeviceId}, {"X-App-Secret", kAppSecret}}, 401},
    };
    for (const BadLogin& bad : badLogins) {
        SCOPED_TRACE(bad.name);
        const Reply reply = call("GET", "/api2/auth/loginv2", {}, {}, bad.headers);
        EXPECT_EQ(reply.status, bad.status);
        EXPECT_EQ(reply.contentType, "application/json");
        EXPECT_EQ(reply.asJson(), json({{"success", false}}));
    }
    // A device id not in the canonical upper-case form is a client mistake, not a refusal.
    httplib::Headers lowerCaseUid = loginHeaders(kUserName, kPassword);
    lowerCaseUid.find("X-Uid")->second = "0f8e2c4a-1b3d-4e5f-9a8b-7c6d5e4f3a2b";
    EXPECT_EQ(call("GET", "/api2/auth/loginv2", {}, {}, lowerCaseUid).status, 400);

    const Reply reply = call("GET", "/api2/auth/loginv2", {}, {}, loginHeaders(kUserName, kPassword));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json");
    const json answer = reply.asJson();
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["secret"], kUserSecret);
    EXPECT_EQ(answer["userId"], kUserId);  // text, not a number
    ASSERT_TRUE(answer["token"].is_string());
    const std::string token = answer["token"];
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) { return std::isalnum(c) || c == '-' || c == '_'; }))
        << "the token is appended to URLs unescaped";

    // The same token opens the content side: the locale list names the fixture's one locale.
    EXPECT_EQ(getJson("/api2/locale/list?token=not-a-token").body, "");
    const Reply locales = getJson("/api2/locale/list?token=" + token);
    EXPECT_EQ(locales.status, 200);
    EXPECT_EQ(locales.contentType, "application/json");
    const json localeItems = locales.asJson().value("items", json());
    ASSERT_TRUE(localeItems.is_array()) << locales.body;
    ASSERT_EQ(localeItems.size(), 1u);
    EXPECT_EQ(localeItems[0]["id"], kLocale);

    const Reply folders = getJson("/api2/favorite/folders?token=" + token + "&locale=1");
    EXPECT_EQ(folders.status, 200);
    EXPECT_EQ(folders.contentType, "application/json");
    EXPECT_EQ(folders.asJson(), json({{"items", json::array()}}));

    // Logout answers with a body and retires the token.
    const Reply logout = getJson("/api2/auth/logout?token=" + token);
    EXPECT_EQ(logout.status, 200);
    EXPECT_FALSE(logout.body.empty());
    EXPECT_EQ(getJson("/api2/favorite/folders?token=" + token + "&locale=1").body, "");
}

// The content side of one session: the category list, the items of a category, then the document and
// its cover downloaded with the token, all in the request log in that order.
TEST_F(EmulatorSessionTest, SyncAndDownloadAfterLogin) {
    const std::string token = login();
    ASSERT_FALSE(token.empty());
    control("DELETE", "/_control/log");

    const Reply categories = getJson(std::string("/api2/category/list/") + kLocale + "?token=" + token);
    ASSERT_EQ(categories.status, 200);
    const json categoryItems = categories.asJson().value("items", json());
    ASSERT_TRUE(categoryItems.is_array()) << categories.body;
    ASSERT_EQ(categoryItems.size(), 2u);
    EXPECT_TRUE(categoryItems[0]["id"].is_string());

    const Reply items = getJson("/api2/category/items/11?token=" + token + "&locale=" + kLocale);
    ASSERT_EQ(items.status, 200);
    const json answer = items.asJson();
    ASSERT_TRUE(answer.value("items", json()).is_array()) << items.body;
    ASSERT_EQ(answer["items"].size(), 1u);
    const json& item = answer["items"][0];
    EXPECT_EQ(item["id"], kDocument);
    ASSERT_TRUE(answer.value("thumbnails", json()).is_array());
    ASSERT_EQ(answer["thumbnails"].size(), 1u);

    const Reply file = getJson(item["file_location"].get<std::string>() + "?token=" + token);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, kPdfBytes);
    EXPECT_EQ(getJson(item["file_location"].get<std::string>() + "?token=expired").body.size(), 0u);

    // Covers come at the width asked for in the next-to-last path segment.
    const Reply cover = getJson("/uploads/thumbs/300/cover.jpg?token=" + token);
    ASSERT_EQ(cover.status, 200);
    const QImage picture = QImage::fromData(QByteArray::fromStdString(cover.body));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 300);

    const json log = control("GET", "/_control/log");
    std::vector<std::string> paths;
    for (const json& entry : log) {
        if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
            paths.push_back(entry["path"].get<std::string>());
            EXPECT_NE(entry["query"].value("token", std::string()), token) << "the log masks the token";
        }
    }
    EXPECT_EQ(paths, (std::vector<std::string>{std::string("/api2/category/list/") + kLocale, "/api2/category/items/11",
                                               "/files/101/pricelist.pdf", "/files/101/pricelist.pdf",
                                               "/uploads/thumbs/300/cover.jpg"}));
}

TEST_F(EmulatorSessionTest, FavouriteFolderRoundTrip) {
    const std::string token = login();
    const std::string query = "?token=" + token;

    struct BadCreate {
        const char* name;
        std::string body;
        std::string type;
        int status;
    };
    const std::vector<BadCreate> badCreates = {
        {"locale id as a number", R"({"name":"Visits","locale_id":1})", "application/json", 400},
        {"no name", R"({"locale_id":"1"})", "application/json", 400},
        {"unknown locale", R"({"name":"Visits","locale_id":"99"})", "application/json", 400},
        {"unexpected key", R"({"name":"Visits","locale_id":"1","token":"x"})", "application/json", 400},
        {"form body", "name=Visits&locale_id=1", "application/x-www-form-urlencoded", 400},
    };
    for (const BadCreate& bad : badCreates) {
        SCOPED_TRACE(bad.name);
        const Reply reply = call("POST", "/api2/favorite/folders" + query, bad.body, bad.type);
        EXPECT_EQ(reply.status, bad.status);
        EXPECT_TRUE(reply.asJson().contains("error")) << reply.body;
    }

    const Reply created = postJson("/api2/favorite/folders" + query, {{"name", "Visits"}, {"locale_id", kLocale}});
    ASSERT_EQ(created.status, 200);
    const json createdAnswer = created.asJson();
    EXPECT_EQ(createdAnswer["success"], true);
    ASSERT_TRUE(createdAnswer["id"].is_string());
    const std::string folderId = createdAnswer["id"];

    const auto folderNames = [&] {
        const json list = getJson("/api2/favorite/folders" + query + "&locale=1").asJson();
        std::vector<std::string> names;
        for (const json& item : list["items"]) {
            EXPECT_EQ(item["id"], folderId);
            EXPECT_FALSE(item.contains("_user"));
            names.push_back(item["name"]);
        }
        return names;
    };
    EXPECT_EQ(folderNames(), std::vector<std::string>{"Visits"});

    // The app renames with whichever encoding its serializer has at the moment: form or JSON.
    struct Rename {
        const char* name;
        std::string body;
        std::string type;
        int status;
        std::string expectedName;
    };
    const std::vector<Rename> renames = {
        {"form body", "id=" + folderId + "&name=Kunden+Nord", "application/x-www-form-urlencoded", 200, "Kunden Nord"},
        {"JSON body", json({{"id", std::stoi(folderId)}, {"name", "Kunden Süd"}}).dump(), "application/json", 200,
         "Kunden Süd"},
        {"JSON id as text", json({{"id", folderId}, {"name", "X"}}).dump(), "application/json", 400, "Kunden Süd"},
        {"unknown folder", R"({"id":999999,"name":"X"})", "application/json", 404, "Kunden Süd"},
        {"plain text body", "Kunden", "text/plain", 400, "Kunden Süd"},
    };
    for (const Rename& rename : renames) {
        SCOPED_TRACE(rename.name);
        EXPECT_EQ(call("PUT", "/api2/favorite/folders" + query, rename.body, rename.type).status, rename.status);
        EXPECT_EQ(folderNames(), std::vector<std::string>{rename.expectedName});
    }

    // Favourites: one in the folder, one without a folder (folder id 0).
    const Reply inFolder =
        postJson("/api2/favorite/files" + query, {{"folder_id", std::stoi(folderId)}, {"file_id", 101}});
    ASSERT_EQ(inFolder.status, 200);
    const json inFolderAnswer = inFolder.asJson();
    EXPECT_EQ(inFolderAnswer["success"], true);
    ASSERT_TRUE(inFolderAnswer["id"].is_string());
    const Reply loose = postJson("/api2/favorite/files" + query, {{"folder_id", 0}, {"file_id", 102}});
    ASSERT_EQ(loose.status, 200);
    const std::string looseId = loose.asJson()["id"];

    struct BadRelation {
        const char* name;
        json body;
        int status;
    };
    const std::vector<BadRelation> badRelations = {
        {"ids as text", {{"folder_id", folderId}, {"file_id", "101"}}, 400},
        {"no folder id", {{"file_id", 101}}, 400},
        {"unknown document", {{"folder_id", 0}, {"file_id", 999}}, 404},
        {"unknown folder", {{"folder_id", 999999}, {"file_id", 101}}, 404},
    };
    for (const BadRelation& bad : badRelations) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(postJson("/api2/favorite/files" + query, bad.body).status, bad.status);
    }

    const json relations = getJson("/api2/favorite/files" + query).asJson();
    EXPECT_EQ(relations, json({{"items",
                                {{{"id", inFolderAnswer["id"]}, {"folder_id", folderId}, {"file_id", "101"}},
                                 {{"id", looseId}, {"folder_id", "0"}, {"file_id", "102"}}}}}));

    const std::string deletePath = "/api2/favorite/files" + query + "&folder_id=" + folderId + "&file_id=101";
    EXPECT_EQ(call("DELETE", deletePath).status, 200);
    EXPECT_EQ(call("DELETE", deletePath).status, 404);
    EXPECT_EQ(getJson("/api2/favorite/files" + query).asJson()["items"].size(), 1u);

    EXPECT_EQ(call("DELETE", "/api2/favorite/folders" + query + "&id=" + folderId).status, 200);
    EXPECT_TRUE(folderNames().empty());
    EXPECT_EQ(call("DELETE", "/api2/favorite/folders" + query + "&id=" + folderId).status, 404);
}

TEST_F(EmulatorSessionTest, ReadConfirmation) {
    const std::string token = login();
    struct Case {
        const char* name;
        std::string document;
        json body;
        int status;
    };
    // 02:30 on the day clocks change in Berlin: valid in UTC, so it must be accepted.
    const std::vector<Case> cases = {
        {"valid", kDocument, {{"confirm_date", "2024-03-31 02:30:00"}}, 200},
        {"ISO date", kDocument, {{"confirm_date", "2024-03-31T02:30:00"}}, 400},
        {"impossible date", kDocument, {{"confirm_date", "2024-02-30 10:00:00"}}, 400},
        {"number", kDocument, {{"confirm_date", 1711852200}}, 400},
        {"unknown document", "999", {{"confirm_date", "2024-03-31 02:30:00"}}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = postJson("/api2/read/confirm/" + c.document + "?token=" + token, c.body);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(reply.asJson(), json({{"success", true}}));
        }
    }
    const json dump = control("GET", "/_control/userdata");
    EXPECT_EQ(dump["readConfirmations"],
              json::array({{{"file_id", kDocument}, {"_user", kUserId}, {"confirm_date", "2024-03-31 02:30:00"}}}));
}

TEST_F(EmulatorSessionTest, ShareLinkReadStateFlipsWhenTheSignedAddressIsOpened) {
    const std::string token = login();
    const std::string query = "?token=" + token;

    const Reply registered = postJson("/api2/share/readstate" + query, {{"file_id", 101}, {"share_uuid", kShareUuid}});
    ASSERT_EQ(registered.status, 200);
    const json registeredAnswer = registered.asJson();
    EXPECT_EQ(registeredAnswer["success"], true);
    ASSERT_TRUE(registeredAnswer["id"].is_string());
    // A repeated registration (a lost answer) gets the same link.
    EXPECT_EQ(postJson("/api2/share/readstate" + query, {{"file_id", 101}, {"share_uuid", kShareUuid}}).asJson(),
              registeredAnswer);

    const std::string readState = "/api2/share/readstate" + query + "&share_uuid=" + kShareUuid;
    EXPECT_EQ(getJson(readState).asJson(), json({{"read", "0"}}));

    struct BadRegistration {
        const char* name;
        json body;
        int status;
    };
    const std::vector<BadRegistration> badRegistrations = {
        {"upper-case uuid", {{"file_id", 101}, {"share_uuid", "0123456789ABCDEF0123456789ABCDEF"}}, 400},
        {"uuid with dashes", {{"file_id", 101}, {"share_uuid", "01234567-89ab-cdef-0123-456789abcdef"}}, 400},
        {"file id as text", {{"file_id", "101"}, {"share_uuid", "11111111111111111111111111111111"}}, 400},
        {"same uuid, other document", {{"file_id", 102}, {"share_uuid", kShareUuid}}, 409},
    };
    for (const BadRegistration& bad : badRegistrations) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(postJson("/api2/share/readstate" + query, bad.body).status, bad.status);
    }

    const std::string time = "1700000000";
    const std::string signature = shareSignature(kLocale, kDocument, time, kUserId, kUserSecret);
    const auto address = [](const std::string& locale, const std::string& document, const std::string& at,
                            const std::string& user, const std::string& hmac, const std::string& uuid) {
        return "/api2/share/" + locale + "/" + document + "/" + at + "/" + user + "/" + hmac + "/" + uuid;
    };
    std::string flipped = signature;
    flipped[5] = flipped[5] == '0' ? '1' : '0';
    struct Tampered {
        const char* name;
        std::string path;
        int status;
    };
    const std::vector<Tampered> tampered = {
        {"other time", address(kLocale, kDocument, "1700000001", kUserId, signature, kShareUuid), 403},
        {"other document", address(kLocale, kOtherDocument, time, kUserId, signature, kShareUuid), 403},
        {"one digit changed", address(kLocale, kDocument, time, kUserId, flipped, kShareUuid), 403},
        {"unknown user",
         address(kLocale, kDocument, time, "43", shareSignature(kLocale, kDocument, time, "43", kUserSecret),
                 kShareUuid),
         403},
        {"upper-case signature",
         address(kLocale, kDocument, time, kUserId, QByteArray::fromStdString(signature).toUpper().toStdString(),
                 kShareUuid),
         400},
    };
    for (const Tampered& t : tampered) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(getJson(t.path).status, t.status);
        EXPECT_EQ(getJson(readState).asJson(), json({{"read", "0"}}));
    }

    const Reply opened = getJson(address(kLocale, kDocument, time, kUserId, signature, kShareUuid));
    ASSERT_EQ(opened.status, 200);
    EXPECT_EQ(opened.contentType, "application/pdf");
    EXPECT_EQ(opened.body, kPdfBytes);
    EXPECT_EQ(getJson(readState).asJson(), json({{"read", "1"}}));

    // A recipient may open a link before the app registers it; the registration then finds it read.
    const std::string early = "fedcba9876543210fedcba9876543210";
    ASSERT_EQ(getJson(address(kLocale, kOtherDocument, time, kUserId,
                              shareSignature(kLocale, kOtherDocument, time, kUserId, kUserSecret), early))
                  .status,
              200);
    const Reply late = postJson("/api2/share/readstate" + query, {{"file_id", 102}, {"share_uuid", early}});
    ASSERT_EQ(late.status, 200);
    EXPECT_TRUE(late.asJson()["id"].is_string());
    EXPECT_EQ(getJson("/api2/share/readstate" + query + "&share_uuid=" + early).asJson(), json({{"read", "1"}}));

    // The control API marks a link read as a recipient would.
    const std::string third = "22222222222222222222222222222222";
    ASSERT_EQ(postJson("/api2/share/readstate" + query, {{"file_id", 101}, {"share_uuid", third}}).status, 200);
    control("POST", "/_control/share/read", {{"share_uuid", third}});
    EXPECT_EQ(getJson("/api2/share/readstate" + query + "&share_uuid=" + third).asJson(), json({{"read", "1"}}));
}

TEST_F(EmulatorSessionTest, LeadReportWithBusinessCardAndPhoto) {
    const std::string token = login();
    const std::string query = "?token=" + token;

    EXPECT_EQ(getJson("/api2/vsLeadscanProducts/get" + query).asJson(),
              json({{"items",
                     {{{"id", "1"}, {"name", "Pump"}, {"active", true}},
                      {{"id", 12}, {"name", "Valve"}, {"active", false}}}}}));
    EXPECT_EQ(getJson("/api2/vsLeadscanRepresentations/get" + query).asJson(),
              json({{"items", {{{"id", "3"}, {"name", "North office"}, {"active", true}}}}}));

    const json product = {{"product_id", 1}, {"get", true},     {"send", false},        {"info", true},
                          {"date", false},   {"create", false}, {"notice", "call back"}};
    const json report = {{"id", 1},
                         {"company", "Example Mill GmbH"},
                         {"lastname", "Berger"},
                         {"mail", "berger@example.org"},
                         {"notice", "met at the fair"},
                         {"representation_id", -1},
                         {"date", "02.01.24"},
                         {"urgent", true},
                         {"devicename", "Tablet 7"},
                         {"products", {product}}};

    struct BadReport {
        const char* name;
        json body;
    };
    const auto changed = [](json body, const char* key, json value) {
        body[key] = std::move(value);
        return body;
    };
    json productWithoutNotice = product;
    productWithoutNotice.erase("notice");
    const std::vector<BadReport> badReports = {
        {"id as text", changed(report, "id", "1")},
        {"urgent as number", changed(report, "urgent", 1)},
        {"null instead of omitted", changed(report, "street", nullptr)},
        {"unknown key", changed(report, "fax", "0")},
        {"product without notice", changed(report, "products", json::array({productWithoutNotice}))},
    };
    for (const BadReport& bad : badReports) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(postJson("/api2/vsLeadscanContacts/register" + query, bad.body).status, 400);
    }

    const Reply registered = postJson("/api2/vsLeadscanContacts/register" + query, report);
    ASSERT_EQ(registered.status, 200);
    const json registeredAnswer = registered.asJson();
    ASSERT_TRUE(registeredAnswer["id"].is_string());
    EXPECT_FALSE(registeredAnswer.contains("success"));
    const std::string contactId = registeredAnswer["id"];

    struct Upload {
        const char* name;
        std::string route;
        httplib::MultipartFormDataItems parts;
        int status;
    };
    const std::string card = "/api2/vsLeadscanContacts/addBusinesscard/";
    const std::string photo = "/api2/vsLeadscanContacts/addPhoto/";
    const std::vector<Upload> uploads = {
        {"PNG bytes", card + contactId, {{"businesscard", kPngBytes, "businesscard.jpg", "image/jpeg"}}, 400},
        {"wrong part name", photo + contactId, {{"image", kJpegBytes, "photo.jpg", "image/jpeg"}}, 400},
        {"wrong content type",
         photo + contactId,
         {{"photo", kJpegBytes, "photo.jpg", "application/octet-stream"}},
         400},
        {"an extra field",
         photo + contactId,
         {{"photo", kJpegBytes, "photo.jpg", "image/jpeg"}, {"note", "x", "", ""}},
         400},
        {"unknown contact", card + "99999", {{"businesscard", kJpegBytes, "businesscard.jpg", "image/jpeg"}}, 404},
        {"business card", card + contactId, {{"businesscard", kJpegBytes, "businesscard.jpg", "image/jpeg"}}, 200},
        {"photo", photo + contactId, {{"photo", kJpegBytes, "photo.jpg", "image/jpeg"}}, 200},
    };
    for (const Upload& upload : uploads) {
        SCOPED_TRACE(upload.name);
        const httplib::Result result = m_client->Post(upload.route + query, upload.parts);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, upload.status) << result->body;
        if (upload.status == 200) {
            EXPECT_EQ(json::parse(result->body), json({{"success", true}}));
        }
    }

    const json contacts = control("GET", "/_control/userdata")["contacts"];
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]["id"], contactId);
    EXPECT_EQ(contacts[0]["report"], report);
    EXPECT_EQ(contacts[0]["businesscards"],
              json::array({{{"size", kJpegBytes.size()}, {"contentType", "image/jpeg"}}}));
    EXPECT_EQ(contacts[0]["photos"], json::array({{{"size", kJpegBytes.size()}, {"contentType", "image/jpeg"}}}));
}

TEST_F(EmulatorSessionTest, OldLoginDefaultUserAndManagedLogin) {
    // The old login carries the credentials in the path; the app escapes only what a URL cannot hold.
    const std::string password = "Pa55%20?&=/x%25";
    struct OldLogin {
        const char* name;
        std::string path;
        int status;
    };
    const std::vector<OldLogin> oldLogins = {
        {"valid", "/api2/auth/login/alice/" + password + "/" + kDeviceId + "/" + kAppSecret, 200},
        {"wrong password", "/api2/auth/login/alice/nope/" + std::string(kDeviceId) + "/" + kAppSecret, 401},
        {"wrong app secret", "/api2/auth/login/alice/" + password + "/" + kDeviceId + "/other", 403},
        {"too few segments", "/api2/auth/login/alice/" + password, 400},
    };
    for (const OldLogin& old : oldLogins) {
        SCOPED_TRACE(old.name);
        const Reply reply = getJson(old.path);
        EXPECT_EQ(reply.status, old.status);
        const json answer = reply.asJson();
        EXPECT_EQ(answer["success"], old.status == 200);
        if (old.status == 200) {
            EXPECT_EQ(answer.size(), 2u);
            const std::string token = answer["token"];
            EXPECT_EQ(getJson("/api2/favorite/files?token=" + token).asJson(), json({{"items", json::array()}}));
        }
    }

    const Reply registered = getJson("/api2/auth/register/" + std::string(kDeviceId) + "/" + kAppSecret);
    ASSERT_EQ(registered.status, 200);
    const json answer = registered.asJson();
    EXPECT_EQ(answer["userId"], kDefaultUserId);
    EXPECT_EQ(answer["secret"], "shared-user-secret");
    EXPECT_TRUE(answer["token"].is_string());
    EXPECT_EQ(getJson("/api2/auth/register/" + std::string(kDeviceId) + "/wrong").status, 403);

    struct Managed {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const std::vector<Managed> managed = {
        {"valid", loginHeaders("alice@managed.example", "abc1deF"), 200},
        {"unknown user", loginHeaders("bob@managed.example", "abc1deF"), 403},
        {"no domain", loginHeaders("alice", "abc1deF"), 403},
        {"wrong app secret", loginHeaders("alice@managed.example", "abc1deF", "other"), 403},
        {"named in full", loginHeaders("carla@emm.example.invalid", "5mnbvcQ"), 200},
        {"named in full, other password", loginHeaders("carla@emm.example.invalid", "5mnbvcX"), 403},
        {"named in full, other domain", loginHeaders("carla@elsewhere.invalid", "5mnbvcQ"), 403},
    };
    for (const Managed& m : managed) {
        SCOPED_TRACE(m.name);
        const Reply reply = call("GET", "/api2/auth/corvaneLogin", {}, {}, m.headers);
        EXPECT_EQ(reply.status, m.status);
        EXPECT_EQ(reply.asJson()["success"], m.status == 200);
        if (m.status == 200) {
            EXPECT_EQ(reply.asJson()["userId"], std::string(m.name) == "valid" ? kUserId : "45");
        }
    }

    const httplib::Headers resetHeaders = {{"X-Uid", kDeviceId}, {"X-App-Secret", kAppSecret}};
    EXPECT_EQ(
        call("POST", "/api/auth/forgot", "username=alice", "application/x-www-form-urlencoded", resetHeaders).status,
        200);
    EXPECT_EQ(call("POST", "/api/auth/forgot", R"({"username":"alice"})", "application/json", resetHeaders).status,
              400);
    EXPECT_EQ(control("GET", "/_control/userdata")["passwordResets"], json::array({{{"username", "alice"}}}));
}

// The old login and the default-user registration carry credentials in the path, where the password keeps
// "/" and "?" and the user name may hold an escaped "/". The request log still shows who logged in from
// which device, and never the password or the app secret.
TEST_F(EmulatorSessionTest, RequestLogMasksCredentialsInLoginPaths) {
    const std::string device = kDeviceId;
    const std::string secret = kAppSecret;
    const std::string slashUser = "anna%2Fmaria";
    struct Case {
        const char* name;
        std::string path;
        int status;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"password with / and ?", "/api2/auth/login/alice/Pa55%20?&=/x%25/" + device + "/" + secret, 200,
         "/api2/auth/login/alice/<redacted>/" + device + "/<redacted>"},
        {"escaped / in the user name", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky=Blue/" + device + "/" + secret,
         200, "/api2/auth/login/anna/maria/<redacted>/" + device + "/<redacted>"},
        {"wrong password", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky/" + device + "/" + secret, 401,
         "/api2/auth/login/anna/maria/<redacted>/" + device + "/<redacted>"},
        {"wrong app secret", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky=Blue/" + device + "/Sky-other", 403,
         "/api2/auth/login/anna/maria/<redacted>/" + device + "/<redacted>"},
        {"too few segments", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky=Blue", 400,
         "/api2/auth/login/anna/maria/<redacted>"},
        {"registration", "/api2/auth/register/" + device + "/" + secret, 200,
         "/api2/auth/register/" + device + "/<redacted>"},
        {"registration with a / in the secret", "/api2/auth/register/" + device + "/" + secret + "/Tree", 404,
         "/api2/auth/register/" + device + "/<redacted>"},
    };
    control("DELETE", "/_control/log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getJson(c.path).status, c.status);
    }

    std::vector<json> logged;
    for (const json& entry : control("GET", "/_control/log")) {
        if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
            logged.push_back(entry);
        }
    }
    ASSERT_EQ(logged.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(logged[i]["path"], cases[i].logged);
        // A "?" inside the password is no query.
        EXPECT_EQ(logged[i]["query"], json::object());
        const std::string text = logged[i].dump();
        for (const char* word : {kAppSecret, "Pa55", "x%", "Plum", "Tree", "Sky", "Blue"}) {
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << text;
        }
    }
}

TEST_F(EmulatorSessionTest, VersionCheckAndMaintenance) {
    const std::string token = login();
    const std::string check = "/api2/clientversion/check?token=" + token;
    EXPECT_EQ(postJson(check, {{"version", "3.1.9"}}).status, 200);

    control("POST", "/_control/minimum-version", {{"version", "3.2.0"}});
    struct Case {
        json version;
        int status;
    };
    const std::vector<Case> cases = {{"3.1.9", 426},   {"3.2", 200}, {"3.2.0", 200}, {"3.10.0", 200},
                                     {"2.99.99", 426}, {"abc", 400}, {320, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.dump());
        const Reply reply = postJson(check, {{"version", c.version}});
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 426) {
            EXPECT_EQ(reply.body, "3.2.0");
        }
    }
    control("POST", "/_control/minimum-version", {{"version", nullptr}});
    EXPECT_EQ(postJson(check, {{"version", "1.0"}}).status, 200);

    const std::string maintenance = "/api2/maintenance/check?token=" + token;
    EXPECT_EQ(getJson(maintenance).status, 404);
    control("POST", "/_control/maintenance", {{"on", true}});
    const Reply on = getJson(maintenance);
    EXPECT_EQ(on.status, 200);
    EXPECT_EQ(on.asJson(), json({{"maintenance", true}}));
    control("POST", "/_control/maintenance", {{"on", false}});
    EXPECT_EQ(getJson(maintenance).status, 404);

    EXPECT_EQ(call("HEAD", "/api2/version").status, 200);
    EXPECT_TRUE(getJson("/api2/version").asJson()["version"].is_string());
}

TEST_F(EmulatorSessionTest, FaultsAndTheRequestLog) {
    const std::string token = login();
    const std::string query = "?token=" + token;
    control("DELETE", "/_control/log");
    control("POST", "/_control/faults",
            {{"method", "GET"}, {"path", "/api2/favorite/files"}, {"kind", "empty"}, {"times", 1}});

    const json folderBody = {{"name", "Logged"}, {"locale_id", kLocale}};
    const json confirmBody = {{"confirm_date", "2024-05-06 07:08:09"}};
    ASSERT_EQ(postJson("/api2/favorite/folders" + query, folderBody).status, 200);
    ASSERT_EQ(getJson("/api2/favorite/folders" + query + "&locale=1").status, 200);
    const Reply faulted = getJson("/api2/favorite/files" + query);
    EXPECT_EQ(faulted.status, 200);
    EXPECT_EQ(faulted.body, "");
    EXPECT_EQ(getJson("/api2/favorite/files" + query).asJson(), json({{"items", json::array()}}));
    ASSERT_EQ(postJson("/api2/read/confirm/102" + query, confirmBody).status, 200);

    struct Expected {
        std::string method;
        std::string path;
        json query;
        std::string body;
        int status;
        bool emptyAnswer;
    };
    const std::vector<Expected> expected = {
        {"POST", "/api2/favorite/folders", json::object(), folderBody.dump(), 200, false},
        {"GET", "/api2/favorite/folders", {{"locale", "1"}}, "", 200, false},
        {"GET", "/api2/favorite/files", json::object(), "", 200, true},
        {"GET", "/api2/favorite/files", json::object(), "", 200, false},
        {"POST", "/api2/read/confirm/102", json::object(), confirmBody.dump(), 200, false},
    };
    std::vector<json> logged;
    for (const json& entry : control("GET", "/_control/log")) {
        if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
            logged.push_back(entry);
        }
    }
    ASSERT_EQ(logged.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].method + " " + expected[i].path);
        EXPECT_EQ(logged[i]["method"], expected[i].method);
        EXPECT_EQ(logged[i]["path"], expected[i].path);
        // The token is there; its value is the log's business (it may choose to mask it).
        json loggedQuery = logged[i]["query"];
        EXPECT_EQ(loggedQuery.erase("token"), 1u);
        EXPECT_EQ(loggedQuery, expected[i].query);
        EXPECT_EQ(logged[i]["body"], expected[i].body);
        EXPECT_EQ(logged[i]["status"], expected[i].status);
        EXPECT_EQ(logged[i]["responseSize"] == 0, expected[i].emptyAnswer);
    }

    const json dump = control("GET", "/_control/userdata");
    ASSERT_EQ(dump["favoriteFolders"].size(), 1u);
    EXPECT_EQ(dump["favoriteFolders"][0]["name"], "Logged");
    EXPECT_EQ(dump["favoriteFolders"][0]["_user"], kUserId);
    EXPECT_EQ(dump["readConfirmations"][0]["file_id"], kOtherDocument);
}

// The answers that test the client's limits: a huge answer made while it is sent (announced or chunked, with any
// status), and a cut one that ends without a length by closing the connection.
TEST_F(EmulatorSessionTest, HugeAndLengthlessAnswers) {
    struct Case {
        const char* name;
        json fault;
        int status;
        std::size_t size;
        std::string contentLength;  // empty: none
        bool chunked;
    };
    const std::vector<Case> cases = {
        {"huge, announced", {{"kind", "huge"}, {"bytes", 100000}}, 200, 100000, "100000", false},
        {"huge, chunked", {{"kind", "huge"}, {"bytes", 100000}, {"length", false}}, 200, 100000, "", true},
        {"huge error", {{"kind", "huge"}, {"bytes", 3000}, {"status", 503}}, 503, 3000, "3000", false},
        {"cut without a length", {{"kind", "cut"}, {"bytes", 5}, {"length", false}}, 200, 5, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = c.fault;
        fault["path"] = "/api2/version";
        fault["times"] = 1;
        control("POST", "/_control/faults", fault);
        httplib::Client client("127.0.0.1", m_port);
        const httplib::Result result = client.Get("/api2/version", {{"Accept-Encoding", "identity"}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body.size(), c.size);
        EXPECT_EQ(result->get_header_value("Content-Length"), c.contentLength);
        EXPECT_EQ(result->get_header_value("Transfer-Encoding") == "chunked", c.chunked);
        if (c.fault["kind"] == "huge") {
            EXPECT_EQ(result->body.rfind(R"({"items":[{"id":"1001",)", 0), 0u);
        } else {
            EXPECT_EQ(result->body, "{\"ver");
        }
    }
}

// A held request is answered only when the test lets it go: by clearing the faults, or by stopping the server,
// which must not wait for the held answer for ever.
TEST_F(EmulatorSessionTest, AHeldAnswerWaitsUntilTheFaultsAreClearedOrTheServerStops) {
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "released by a stop" : "released by clearing the faults");
        control("DELETE", "/_control/log");
        control("POST", "/_control/faults", {{"path", "/api2/version"}, {"kind", "hold"}, {"times", 1}});
        httplib::Client other("127.0.0.1", m_port);
        std::future<httplib::Result> held =
            std::async(std::launch::async, [&other] { return other.Get("/api2/version"); });
        // The fault is gone from the list once the request took it, and from then on the request is held.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!control("GET", "/_control/faults").empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(control("GET", "/_control/faults").empty());
        EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        for (const json& entry : control("GET", "/_control/log")) {
            EXPECT_NE(entry["path"], "/api2/version") << "a held request is logged when it is answered";
        }
        if (!byStop) {
            control("DELETE", "/_control/faults");
            const httplib::Result answer = held.get();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200);
        } else {
            m_server->stop();
            ASSERT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }
    }
}

}  // namespace

TEST_F(EmulatorSessionTest, PushRegistrationIsCheckedAndKeptWithoutItsToken) {
    const std::string token = login();
    const std::string path = "/api2/config/init?token=" + token;
    const std::string pushToken = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
    const json registration = {{"token", token},
                               {"config_json", {{"push_token", {{"uid", kDeviceId}, {"push_token", pushToken}}}}}};

    struct Bad {
        const char* name;
        std::string body;
        std::string contentType;
    };
    const auto changed = [&registration](const json::json_pointer& at, json value) {
        json body = registration;
        body[at] = std::move(value);
        return body.dump();
    };
    const auto without = [&registration](const char* key) {
        json body = registration;
        body.erase(key);
        return body.dump();
    };
    const std::vector<Bad> bad = {
        {"another user's token in the body", changed(json::json_pointer("/token"), "not-" + token), "application/json"},
        {"token missing", without("token"), "application/json"},
        {"config missing", without("config_json"), "application/json"},
        {"an extra key", changed(json::json_pointer("/device"), "tablet"), "application/json"},
        {"empty config", changed(json::json_pointer("/config_json"), json::object()), "application/json"},
        {"device id in lower case",
         changed(json::json_pointer("/config_json/push_token/uid"), "0f8e2c4a-1b3d-4e5f-9a8b-7c6d5e4f3a2b"),
         "application/json"},
        {"push token missing", changed(json::json_pointer("/config_json/push_token"), {{"uid", kDeviceId}}),
         "application/json"},
        {"push token not hexadecimal", changed(json::json_pointer("/config_json/push_token/push_token"), "xyz1"),
         "application/json"},
        {"push token as a number", changed(json::json_pointer("/config_json/push_token/push_token"), 1234),
         "application/json"},
        {"form-encoded", "token=" + token, "application/x-www-form-urlencoded"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("POST", path, c.body, c.contentType).status, 400);
    }
    EXPECT_TRUE(control("GET", "/_control/userdata")["clientConfigs"].empty());

    // An expired token is answered as every REST call answers it.
    const Reply expired = postJson("/api2/config/init?token=expired-token", registration);
    EXPECT_EQ(expired.status, 200);
    EXPECT_TRUE(expired.body.empty());

    control("DELETE", "/_control/log");
    ASSERT_EQ(postJson(path, registration).status, 200);
    // The same device registering again replaces its registration.
    ASSERT_EQ(postJson(path, registration).status, 200);
    const json kept = control("GET", "/_control/userdata")["clientConfigs"];
    EXPECT_EQ(kept, json::array({{{"_user", kUserId}, {"uid", kDeviceId}, {"push_token", pushToken}}}));

    const json logged = control("GET", "/_control/log");
    const auto entry = std::find_if(logged.begin(), logged.end(), [](const json& logEntry) {
        return logEntry.value("path", std::string()) == "/api2/config/init";
    });
    ASSERT_NE(entry, logged.end());
    EXPECT_EQ((*entry)["query"]["token"], "<redacted>");
    const json body = json::parse(entry->value("body", std::string()), nullptr, false);
    EXPECT_EQ(body["token"], "<redacted>");
    EXPECT_EQ(body["config_json"], registration["config_json"]);
    EXPECT_EQ(logged.dump().find(token), std::string::npos);
}
