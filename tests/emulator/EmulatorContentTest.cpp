// The content side of the emulator, driven over real HTTP on loopback the way the app drives the content
// server: configuration and place lists, category and file lists with their id types, incremental sync
// after control-API edits, downloads of files, covers and assets, search, and the generated folder itself.
// The folder comes from our own generator; tokens are issued directly, since logging in is another part's.
#include "emulator/generate/ContentGenerator.h"
#include "emulator/generate/GeneratedSettings.h"
#include "emulator/generate/PrivateFile.h"
#include "emulator/server/EmulatorServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Holds one HTTP answer with its headers kept as text. The default value (status 0, all strings
// empty) is what send returns when the request never completes, so a test checking the status then
// fails instead of reading a missing result.
struct ContentReply {
    int status = 0;
    std::string contentType;
    std::string contentLength;
    std::string body;
};

// Parses with exceptions turned off, so a body that is not JSON becomes a discarded value instead
// of throwing; getJson checks is_discarded to report it.
json parse(const ContentReply& reply) {
    return json::parse(reply.body, nullptr, false);
}

// Collects the `key` of each element into a set, so comparisons ignore order and repeats. at()
// throws when the key is missing, and get<std::string> throws when the value is not text, so an
// element with a numeric id fails the test.
std::set<std::string> idsOf(const json& list, const char* key = "id") {
    std::set<std::string> ids;
    for (const json& item : list) {
        ids.insert(item.at(key).get<std::string>());
    }
    return ids;
}

// Every element must be a string, or get<std::string> throws; duplicates collapse into one entry.
std::set<std::string> textsOf(const json& array) {
    std::set<std::string> texts;
    for (const json& value : array) {
        texts.insert(value.get<std::string>());
    }
    return texts;
}

// True when no object anywhere in `value` has a key starting with "_": the emulator's bookkeeping never
// leaves the server.
bool hasNoInternalKeys(const json& value) {
    // Objects fail on their own keys first and then on any child. An empty key is allowed.
    // Example: {"a":[{"_x":1}]} passes the key "a", recurses into the array, and fails on "_x".
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) {
            if ((!key.empty() && key.front() == '_') || !hasNoInternalKeys(child)) {
                return false;
            }
        }
    }
    // Arrays pass only when every element passes; numbers, strings, booleans and null have no keys
    // and always pass.
    if (value.is_array()) {
        return std::all_of(value.begin(), value.end(), [](const json& child) { return hasNoInternalKeys(child); });
    }
    return true;
}

// The test's own folding, written independently of the server's.
std::string withoutAccents(const std::string& text) {
    // Canonical decomposition splits a letter such as "é" into "e" plus a combining accent, which
    // has the non-spacing mark category and is dropped, so "é" folds to "e" and unaccented text
    // comes back unchanged.
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_D);
    QString plain;
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            plain.append(c);
        }
    }
    return plain.toStdString();
}

// Encodes every byte outside the unreserved URL characters, so spaces and the UTF-8 bytes of
// accented letters become %XX and the keyword survives inside a query string.
std::string percentEncoded(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// A thumbnail address with its next-to-last path segment replaced by `width`, as the app builds it.
std::string coverPath(const std::string& location, int width) {
    // Finds the last slash and the one before it. Example: "/uploads/x/300/c.png" with width 50
    // keeps "/uploads/x/", inserts "50", then appends "/c.png", giving "/uploads/x/50/c.png". The
    // location needs at least two slashes.
    const std::size_t last = location.rfind('/');
    const std::size_t previous = location.rfind('/', last - 1);
    return location.substr(0, previous + 1) + std::to_string(width) + location.substr(last);
}

// One generated folder is shared by the whole suite through the static members, while the server,
// client and token are created fresh for each test in SetUp.
class EmulatorContentTest : public ::testing::Test {
protected:
    // Generation runs once per suite with fixed options; GenerationIsDeterministic repeats these
    // same options and seed and expects identical files. A failure is stored rather than asserted
    // here, so each test's SetUp reports it with the message.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        emulator::GenerateOptions options;
        options.documents = 12;
        options.locales = 3;
        options.seed = 7;
        QString error;
        // The usual mask, under which a file written without care is readable by everyone.
        const mode_t mask = ::umask(022);
        // The short-circuit skips generation when the temporary folder could not be created.
        s_generated = s_folder->isValid() && emulator::generateContent(s_folder->path(), options, &error);
        ::umask(mask);
        s_error = error.toStdString();
    }

    // Destroying the QTemporaryDir removes the generated folder.
    static void TearDownTestSuite() { s_folder.reset(); }

    // An ASSERT failing inside SetUp ends the test before its body runs. The folder's content.json
    // is read here as the test's own reference copy, separate from what the server answers.
    void SetUp() override {
        ASSERT_TRUE(s_generated) << s_error;
        QFile file(QDir(s_folder->path()).filePath(QStringLiteral("content.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_content = json::parse(file.readAll().toStdString());
        // Every test gets a server of its own, so that control-API edits never leak into another test.
        m_server = std::make_unique<emulator::EmulatorServer>(s_folder->path().toStdString());
        std::string error;
        // The server must load the folder before it starts; the client needs the port start
        // returns, and tokenFor needs the loaded server's context, so this order is required.
        ASSERT_TRUE(m_server->load(&error)) << error;
        const int port = m_server->start();
        // A port of zero or below means the server is not listening.
        ASSERT_GT(port, 0);
        m_client = std::make_unique<httplib::Client>("127.0.0.1", port);
        // m_token belongs to the user "demo" and is what authed appends.
        m_token = tokenFor("demo");
    }

    void TearDown() override {
        // m_server is null when SetUp failed before creating it.
        if (m_server) {
            m_server->stop();
        }
    }

    // Linear search over the users in the reference copy; an empty string means no user has that
    // name, which TheManagedUserLogsInWithItsGeneratedPassword uses to check that the managed user
    // exists.
    std::string userId(const std::string& username) const {
        for (const json& user : m_content["users"]) {
            if (user["username"] == username) {
                return user["id"].get<std::string>();
            }
        }
        return {};
    }

    // Issues a token directly through the server's context, so tests need no login request.
    std::string tokenFor(const std::string& username) { return m_server->context().tokens.issue(userId(username)); }

    std::vector<std::string> localeIds() const {
        std::vector<std::string> ids;
        for (const json& locale : m_content["locales"]) {
            ids.push_back(locale["id"].get<std::string>());
        }
        return ids;
    }

    // Returns the first PDF listed under `locale`. When there is none, it falls back to the first
    // document of all, which need not be a PDF nor belong to that locale.
    const json& firstDocumentIn(const std::string& locale) const {
        for (const json& document : m_content["documents"]) {
            if (textsOf(document["_locales"]).contains(locale) && document["file_mime_type"] == "application/pdf") {
                return document;
            }
        }
        return m_content["documents"][0];
    }

    // Returns the leaf category (one without children) at position `skip` among the leaves of
    // `locale`, in content.json order. skip-- runs only once both other conditions hold, so only
    // such leaves are counted. Example: skip 1 compares 1 with 0 at the first leaf (false, skip
    // becomes 0), then 0 with 0 at the second leaf, which is returned. Returns an empty string
    // when there are too few leaves.
    std::string leafIn(const std::string& locale, int skip = 0) const {
        for (const json& category : m_content["categories"]) {
            if (category["_locale"] == locale && category["child_ids"].empty() && skip-- == 0) {
                return category["id"].get<std::string>();
            }
        }
        return {};
    }

    // Returns the first parent only; a root category or an unknown id gives an empty string.
    std::string parentOf(const std::string& categoryId) const {
        for (const json& category : m_content["categories"]) {
            if (category["id"] == categoryId) {
                return category["parent_ids"].empty() ? std::string() : category["parent_ids"][0].get<std::string>();
            }
        }
        return {};
    }

    // Any method other than POST, PATCH or DELETE is sent as a GET. Only POST and PATCH carry the
    // body, as JSON; DELETE ignores it. A transport failure is recorded as a non-fatal failure and
    // returns the empty reply (status 0).
    ContentReply send(const std::string& method, const std::string& path, const std::string& body = {}) {
        httplib::Result result = method == "POST"     ? m_client->Post(path.c_str(), body, "application/json")
                                 : method == "PATCH"  ? m_client->Patch(path.c_str(), body, "application/json")
                                 : method == "DELETE" ? m_client->Delete(path.c_str())
                                                      : m_client->Get(path.c_str());
        if (!result) {
            ADD_FAILURE() << method << " " << path << " failed: " << httplib::to_string(result.error());
            return {};
        }
        // An absent header comes back as an empty string, so a test comparing Content-Type or
        // Content-Length fails visibly.
        return {result->status, result->get_header_value("Content-Type"), result->get_header_value("Content-Length"),
                result->body};
    }

    ContentReply get(const std::string& path) { return send("GET", path); }

    // A REST answer that must be JSON, served as exactly "application/json".
    json getJson(const std::string& path) {
        // The checks below are non-fatal, so the body is returned even after a failed check,
        // possibly as a discarded value.
        const ContentReply reply = get(path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.contentType, "application/json") << path;
        const json body = parse(reply);
        EXPECT_FALSE(body.is_discarded()) << path << ": " << reply.body;
        // Every JSON answer read through this helper is also scanned for underscore keys, so each
        // test that uses it also checks that no bookkeeping reaches the client.
        EXPECT_TRUE(hasNoInternalKeys(body)) << path;
        return body;
    }

    // The body defaults to an empty object, which is serialised as "{}" even for a DELETE, where
    // send drops it. Every control call is expected to answer 200.
    json control(const std::string& method, const std::string& path, const json& body = json::object()) {
        const ContentReply reply = send(method, path, body.dump());
        EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body;
        return parse(reply);
    }

    // Appends with "?" or "&" depending on whether a query is already present. Example:
    // "/api2/category/items/5?locale=1" becomes "/api2/category/items/5?locale=1&token=T". The
    // token is not percent-encoded.
    std::string withToken(const std::string& path, const std::string& token) const {
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + token;
    }

    std::string authed(const std::string& path) const { return withToken(path, m_token); }

    // Static inline members are shared by every test in the suite and set only in SetUpTestSuite.
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline bool s_generated = false;
    static inline std::string s_error;

    // The reference copy parsed in SetUp; control-API edits change the server's state but never
    // this copy.
    json m_content;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
};

// Each content endpoint is asked without a token and with a token the server never issued, and
// must answer 200 with an empty body both times; the same path with a valid token must then give a
// non-empty JSON answer.
TEST_F(EmulatorContentTest, RestCallsWithoutAValidTokenAnswerAnEmptyBody) {
    const std::string locale = localeIds().front();
    const std::string category = leafIn(locale);
    const std::vector<std::string> paths = {
        "/api2/locale/list",
        "/api2/imprint/get/" + locale,
        "/api2/youtube/config/" + locale,
        "/api2/tracking/config",
        "/api2/beacon/list",
        "/api2/customer/listGps",
        "/api2/customergroup/list",
        "/api2/qrcode/list",
        "/api2/beacon/files/201",
        "/api2/category/list/" + locale,
        "/api2/category/modified/" + locale + "?timestamp=1",
        "/api2/category/items/" + category + "?locale=" + locale,
        "/api2/highlight/list/" + locale,
        "/api2/search/" + locale + "?keyword=a",
        "/api2/category/dump?locale=" + locale,
    };
    for (const std::string& path : paths) {
        // The two requests per path: the bare path, and the same path carrying an unissued token.
        for (const std::string& request : {path, withToken(path, "expiredToken123")}) {
            const ContentReply reply = get(request);
            EXPECT_EQ(reply.status, 200) << request;
            EXPECT_TRUE(reply.body.empty()) << request;
        }
        // With the fixture's valid token, the same endpoint must give a non-empty JSON answer.
        EXPECT_FALSE(getJson(authed(path)).empty()) << path;
    }
    // The POST that registers the app is covered as well: an unissued token still gets 200 and no
    // body.
    const ContentReply init = send("POST", "/api2/config/init?token=expiredToken123", "{}");
    EXPECT_EQ(init.status, 200);
    EXPECT_TRUE(init.body.empty());
}

// Each downloadable kind — document file, scaled cover, asset — must give no bytes to a missing or
// unissued token, and must give the full file with its type and a matching length to a valid
// token.
TEST_F(EmulatorContentTest, DownloadsWithoutAValidTokenAnswerNoBytes) {
    const json& document = firstDocumentIn(localeIds().front());
    const json& thumbnail = m_content["thumbnails"][0];
    const std::string asset =
        QUrl(QString::fromStdString(m_content["assets"][0]["url"].get<std::string>())).path().toStdString();
    struct Case {
        std::string path;
        std::string contentType;
        bool webContent;  // without any token, the deployment's web credentials are asked for instead
    };
    // The asset is marked as web content, so a request with no token at all is expected to answer
    // 401, while an unissued token still gets an empty 200 like the other kinds.
    const std::vector<Case> cases = {
        {document["file_location"].get<std::string>(), "application/pdf", false},
        {coverPath(thumbnail["file_location"].get<std::string>(), 300), "image/png", false},
        {asset, "image/jpeg", true},
    };
    for (const Case& c : cases) {
        for (const std::string& request : {c.path, withToken(c.path, "expiredToken123")}) {
            const ContentReply reply = get(request);
            // Only the bare request for web content takes the 401 branch; the request carrying an
            // unissued token falls through to the empty-200 checks.
            if (c.webContent && request == c.path) {
                EXPECT_EQ(reply.status, 401) << request;
                continue;
            }
            EXPECT_EQ(reply.status, 200) << request;
            EXPECT_TRUE(reply.body.empty()) << request;
        }
        const ContentReply reply = get(authed(c.path));
        EXPECT_EQ(reply.status, 200) << c.path;
        EXPECT_FALSE(reply.body.empty()) << c.path;
        EXPECT_EQ(reply.contentType, c.contentType) << c.path;
        // Content-Length must state the exact number of body bytes that arrived.
        EXPECT_EQ(reply.contentLength, std::to_string(reply.body.size())) << c.path;
    }
}

TEST_F(EmulatorContentTest, UnknownPathsAnswerNotFound) {
    // A missing file answers 404 with a valid token and with an unissued one, unlike an existing
    // file, which gives an unissued token an empty 200.
    EXPECT_EQ(get(authed("/uploads/files/999999/missing.pdf")).status, 404);
    EXPECT_EQ(get("/uploads/files/999999/missing.pdf?token=expiredToken123").status, 404);
    EXPECT_EQ(get(authed("/api2/no/such/endpoint")).status, 404);
    // Widths outside what the server scales to name no cover.
    const std::string location = m_content["thumbnails"][0]["file_location"].get<std::string>();
    // Width 0 and width 100000 are both expected to name no cover.
    EXPECT_EQ(get(authed(coverPath(location, 0))).status, 404);
    EXPECT_EQ(get(authed(coverPath(location, 100000))).status, 404);
}

TEST_F(EmulatorContentTest, CategoryListHasTextIdsAndAThreeLevelTree) {
    // Modification times must look like "2024-01-31 12:00:00": a four-digit year, then two digits
    // for each remaining part.
    const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (const std::string& locale : localeIds()) {
        const json answer = getJson(authed("/api2/category/list/" + locale));
        ASSERT_TRUE(answer["items"].is_array());
        // A list asked for without a timestamp is complete, so the change keys of an incremental
        // answer must be absent.
        EXPECT_FALSE(answer.contains("delete")) << "a complete answer carries no change keys";
        EXPECT_FALSE(answer.contains("removed"));
        EXPECT_TRUE(answer["timestamp"].is_string());
        std::set<std::string> own;
        for (const json& category : m_content["categories"]) {
            if (category["_locale"] == locale) {
                own.insert(category["id"].get<std::string>());
            }
        }
        // The answer must contain exactly the categories that the reference copy assigns to this
        // locale, no more and no fewer.
        EXPECT_EQ(idsOf(answer["items"]), own);
        int deepest = 0;
        std::map<std::string, std::string> parents;
        for (const json& category : answer["items"]) {
            ASSERT_TRUE(category["id"].is_string());
            EXPECT_TRUE(category["title"].is_string());
            EXPECT_TRUE(std::regex_match(category["time_modified"].get<std::string>(), date));
            ASSERT_TRUE(category["child_ids"].is_array());
            ASSERT_TRUE(category["parent_ids"].is_array());
            for (const json& child : category["child_ids"]) {
                EXPECT_TRUE(own.contains(child.get<std::string>()));
            }
            if (!category["parent_ids"].empty()) {
                // Only the first parent is followed when computing depth.
                parents[category["id"]] = category["parent_ids"][0];
            }
        }
        // Depth counts the levels from a category up to its root. Example: root R, child C,
        // grandchild G give parents {C:R, G:C}; for G, depth starts at 1, becomes 2 because G has
        // a parent and 3 because C has one, then stops at R. Roots are not keys of the map, so a
        // flat list leaves deepest at 0.
        for (const auto& [id, parent] : parents) {
            int depth = 1;
            for (std::string at = id; parents.contains(at); at = parents[at]) {
                ++depth;
            }
            deepest = std::max(deepest, depth);
        }
        EXPECT_EQ(deepest, 3);
        // One sorting entry per category in the locale.
        ASSERT_EQ(answer["sortings"].size(), own.size());
        for (const json& sorting : answer["sortings"]) {
            for (const char* key : {"id", "category_id", "parent_category_id", "locale_id", "position"}) {
                EXPECT_TRUE(sorting[key].is_number_integer()) << key;
            }
            // Sortings give the locale id as an integer while the locale list gives it as text, so
            // the comparison goes through to_string.
            EXPECT_EQ(std::to_string(sorting["locale_id"].get<int>()), locale);
        }
    }
}

// Requests the items of every category in every locale and cross-checks each answer: items may
// only refer to thumbnails and annotations that the same answer carries, and every asset must
// download at its stated size.
TEST_F(EmulatorContentTest, CategoryItemsCarryThumbnailsAndAssets) {
    int withAnnotations = 0;
    int items = 0;
    for (const std::string& locale : localeIds()) {
        for (const json& category : m_content["categories"]) {
            if (category["_locale"] != locale) {
                continue;
            }
            const json answer =
                getJson(authed("/api2/category/items/" + category["id"].get<std::string>() + "?locale=" + locale));
            ASSERT_TRUE(answer["items"].is_array());
            EXPECT_FALSE(answer.contains("remove"));
            EXPECT_TRUE(answer["timestamp"].is_string());
            // The thumbnails and annotation ids delivered with this answer; items below may only
            // refer to these.
            const std::set<std::string> thumbnails = idsOf(answer["thumbnails"]);
            const std::set<std::string> annotations = idsOf(answer["assets"], "annotation_id");
            for (const json& item : answer["items"]) {
                ++items;
                ASSERT_TRUE(item["id"].is_string());
                EXPECT_TRUE(item["title"].is_string());
                EXPECT_TRUE(item["is_highlight"].is_boolean());
                EXPECT_TRUE(item["file_size"].is_number_integer());
                EXPECT_TRUE(item["position"].is_number_integer());
                const std::string location = item["file_location"].get<std::string>();
                // A location must be a bare path starting with "/", with no query, so appending
                // "?token=" to it forms a valid request.
                EXPECT_EQ(location.front(), '/');
                EXPECT_EQ(location.find('?'), std::string::npos);
                for (const char* key : {"beacons", "customers", "customergroups", "qrcodes", "metatags"}) {
                    ASSERT_TRUE(item[key].is_array()) << key;
                    for (const json& value : item[key]) {
                        EXPECT_TRUE(value.is_string()) << key;
                    }
                }
                ASSERT_TRUE(item["thumbnail_id"].is_string());
                EXPECT_TRUE(thumbnails.contains(item["thumbnail_id"].get<std::string>()));
                for (const json& annotation : item["annotation_ids"]) {
                    ASSERT_TRUE(annotation.is_string());
                    EXPECT_TRUE(annotations.contains(annotation.get<std::string>()));
                    ++withAnnotations;
                }
            }
            for (const json& asset : answer["assets"]) {
                EXPECT_TRUE(asset["id"].is_number_integer());
                EXPECT_TRUE(asset["biggest_file_size"].is_number_integer());
                const std::string url = asset["url"].get<std::string>();
                // Asset URLs are full addresses; only the path is sent, to this test's own client.
                const ContentReply file = get(authed(QUrl(QString::fromStdString(url)).path().toStdString()));
                EXPECT_EQ(file.status, 200) << url;
                // biggest_file_size must equal the number of bytes actually served.
                EXPECT_EQ(static_cast<long long>(file.body.size()), asset["biggest_file_size"].get<long long>());
                bool placed = false;
                // An asset must be placed on at least one page, meaning its own id appears among
                // some page's asset_ids.
                for (const json& page : asset["annotations"]) {
                    EXPECT_TRUE(page["page"].is_number_integer());
                    for (const json& id : page["asset_ids"]) {
                        ASSERT_TRUE(id.is_number_integer());
                        // Both values are JSON integers, so they are compared as numbers.
                        placed = placed || id == asset["id"];
                    }
                }
                EXPECT_TRUE(placed) << "asset " << asset["id"] << " is on no page";
            }
        }
    }
    EXPECT_GT(items, 0);
    // Counts annotation references across all answers; at least one listed document must carry
    // annotations.
    EXPECT_GT(withAnnotations, 0) << "no listed document carries slideshow or video annotations";

    const json& document = firstDocumentIn(localeIds().front());
    const ContentReply pdf = get(authed(document["file_location"].get<std::string>()));
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.contentType, "application/pdf");
    EXPECT_EQ(static_cast<long long>(pdf.body.size()), document["file_size"].get<long long>());
    // rfind starting at position 0 can only match at the start, so this checks that the body
    // begins with the PDF header.
    EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
}

TEST_F(EmulatorContentTest, IncrementalSyncCarriesOnlyTheChanges) {
    const std::string locale = localeIds().front();
    // The fixture chooses a document to copy, a target leaf, a second leaf to move a document
    // into, and the sixth leaf to delete.
    const std::string source = firstDocumentIn(locale)["id"].get<std::string>();
    const std::string category = leafIn(locale);
    const std::string elsewhere = leafIn(locale, 1);
    const std::string doomed = leafIn(locale, 5);
    // Each added document is a copy of `source` placed only in `category` and `locale`, and is not
    // a highlight.
    auto addDocument = [&](const std::string& title) {
        return control("POST", "/_control/content/documents",
                       {{"copyOf", source},
                        {"title", title},
                        {"is_highlight", false},
                        {"_categories", {category}},
                        {"_locales", {locale}}})["id"]
            .get<std::string>();
    };
    const std::string changed = addDocument("Wird geändert");
    const std::string deleted = addDocument("Wird gelöscht");
    const std::string moved = addDocument("Wird verschoben");

    // The stamp is read after the first three documents were added, so those additions are not
    // changes relative to it; only the edits that follow are.
    const json before = getJson(authed("/api2/category/items/" + category + "?locale=" + locale));
    EXPECT_TRUE(idsOf(before["items"]).contains(moved));
    const std::string stamp = before["timestamp"].get<std::string>();

    // After the stamp: one title changes, one document is deleted, one is added, one moves to
    // `elsewhere`, a category is added next to `category`, and `doomed` is deleted.
    control("PATCH", "/_control/content/documents/" + changed, {{"title", "Geändert"}});
    control("DELETE", "/_control/content/documents/" + deleted);
    const std::string added = addDocument("Neu hinzugefügt");
    control("PATCH", "/_control/content/documents/" + moved, {{"_categories", {elsewhere}}});
    const std::string parent = parentOf(category);
    const std::string newCategory =
        control("POST", "/_control/content/categories", {{"title", "Neuheiten"}, {"parent", parent}})["id"]
            .get<std::string>();
    control("DELETE", "/_control/content/categories/" + doomed);
    // The control API's current revision; every incremental answer below must report it as its
    // timestamp.
    const std::string now = control("GET", "/_control/content/revision")["timestamp"].get<std::string>();

    const json items =
        getJson(authed("/api2/category/items/" + category + "?locale=" + locale + "&timestamp=" + stamp));
    // Relative to the stamp, `category` lists the retitled and the newly added documents as items,
    // the document that moved away under "remove", and the deleted one under "delete".
    EXPECT_EQ(idsOf(items["items"]), (std::set<std::string>{changed, added}));
    EXPECT_EQ(textsOf(items["remove"]), std::set<std::string>{moved});
    EXPECT_EQ(textsOf(items["delete"]), std::set<std::string>{deleted});
    EXPECT_EQ(items["timestamp"], now);
    for (const json& item : items["items"]) {
        EXPECT_TRUE(idsOf(items["thumbnails"]).contains(item["thumbnail_id"].get<std::string>()));
        if (item["id"] == changed) {
            EXPECT_EQ(item["title"], "Geändert");
        }
    }

    const json list = getJson(authed("/api2/category/list/" + locale + "?timestamp=" + stamp));
    // The category list shows the new category, and the parents whose children changed (the new
    // category's parent and the deleted category's parent) as changed items.
    EXPECT_EQ(idsOf(list["items"]), (std::set<std::string>{newCategory, parent, parentOf(doomed)}));
    EXPECT_EQ(textsOf(list["delete"]), std::set<std::string>{doomed});
    EXPECT_TRUE(list["removed"].empty());
    // Only the new category brings a sorting entry.
    EXPECT_EQ(list["sortings"].size(), 1u);
    EXPECT_EQ(list["timestamp"], now);

    const json modified = getJson(authed("/api2/category/modified/" + locale + "?timestamp=" + stamp));
    // This endpoint gives added and modified categories as integers but deleted ones as text, so
    // the new id is compared through stoi while `doomed` stays a string.
    EXPECT_EQ(modified["added"], json::array({std::stoi(newCategory)}));
    std::set<int> modifiedIds;
    for (const json& id : modified["modified"]) {
        ASSERT_TRUE(id.is_number_integer());
        modifiedIds.insert(id.get<int>());
    }
    // Both leaves count as modified because a document left one and arrived in the other.
    EXPECT_TRUE(modifiedIds.contains(std::stoi(category)));
    EXPECT_TRUE(modifiedIds.contains(std::stoi(elsewhere)));
    EXPECT_EQ(modified["deleted"], json::array({doomed}));

    // None of the edits involved a highlight, so no highlight items appear, yet both change keys
    // are still present as arrays.
    const json highlights = getJson(authed("/api2/highlight/list/" + locale + "?timestamp=" + stamp));
    EXPECT_TRUE(highlights["items"].empty());
    EXPECT_TRUE(highlights["remove"].is_array());
    EXPECT_TRUE(highlights["delete"].is_array());

    // Nothing changed after the newest stamp, and the answer still carries every change key.
    const json quiet = getJson(authed("/api2/category/items/" + category + "?locale=" + locale + "&timestamp=" + now));
    EXPECT_TRUE(quiet["items"].empty());
    EXPECT_EQ(quiet["remove"], json::array());
    EXPECT_EQ(quiet["delete"], json::array());
    EXPECT_EQ(getJson(authed("/api2/category/list/" + locale + "?timestamp=" + now))["delete"], json::array());

    // A stamp this server never gave out gets a complete answer.
    const json complete = getJson(authed("/api2/category/list/" + locale + "?timestamp=999999"));
    // The absence of "delete" is what marks this answer as complete; it reflects the edits, with
    // the new category present and the deleted one gone.
    EXPECT_FALSE(complete.contains("delete"));
    EXPECT_TRUE(idsOf(complete["items"]).contains(newCategory));
    EXPECT_FALSE(idsOf(complete["items"]).contains(doomed));
}

TEST_F(EmulatorContentTest, HighlightChangesAreListedUnderRemove) {
    const std::string locale = localeIds().front();
    std::string highlight;
    for (const json& document : m_content["documents"]) {
        // The first highlighted document listed under the chosen locale; the assertion below needs
        // the generated content to contain one.
        if (document["is_highlight"] == true && textsOf(document["_locales"]).contains(locale)) {
            highlight = document["id"].get<std::string>();
            break;
        }
    }
    ASSERT_FALSE(highlight.empty());
    const json before = getJson(authed("/api2/highlight/list/" + locale));
    EXPECT_TRUE(idsOf(before["items"]).contains(highlight));
    // Clearing the flag keeps the document but takes it out of the highlights, so it must appear
    // under "remove", not under "delete".
    control("PATCH", "/_control/content/documents/" + highlight, {{"is_highlight", false}});
    const json after =
        getJson(authed("/api2/highlight/list/" + locale + "?timestamp=" + before["timestamp"].get<std::string>()));
    EXPECT_TRUE(after["items"].empty());
    EXPECT_EQ(after["remove"], json::array({highlight}));
    EXPECT_EQ(after["delete"], json::array());
}

TEST_F(EmulatorContentTest, CoversScaleToTheRequestedWidth) {
    std::vector<const json*> thumbnails;
    for (const json& thumbnail : m_content["thumbnails"]) {
        const std::string location = thumbnail["file_location"].get<std::string>();
        // Keeps the first thumbnail and every JPEG one; the assertion below expects exactly two, a
        // PNG first and one JPEG.
        if (thumbnails.empty() || location.ends_with(".jpg")) {
            thumbnails.push_back(&thumbnail);
        }
    }
    ASSERT_EQ(thumbnails.size(), 2u) << "a PNG cover and a JPEG picture cover";
    for (const json* thumbnail : thumbnails) {
        const std::string location = (*thumbnail)["file_location"].get<std::string>();
        for (const int width : {50, 80, 300}) {
            const ContentReply reply = get(authed(coverPath(location, width)));
            ASSERT_EQ(reply.status, 200) << location << " @" << width;
            // The content type follows the file extension.
            EXPECT_EQ(reply.contentType, location.ends_with(".jpg") ? "image/jpeg" : "image/png");
            const QImage image = QImage::fromData(QByteArray::fromStdString(reply.body));
            ASSERT_FALSE(image.isNull()) << location << " @" << width;
            // Each cover must be scaled to exactly the requested width.
            EXPECT_EQ(image.width(), width);
        }
    }
}

// The generator's office documents: listed in every locale and served with their type, as the package or text
// their kind is; the letter of this small folder may be shared.
TEST_F(EmulatorContentTest, OfficeDocumentsAreServedAsTheirKind) {
    int office = 0;
    for (const json& document : m_content["documents"]) {
        const std::string type = document["file_mime_type"].get<std::string>();
        // Only office packages and RTF pass this filter.
        if (type.find("officedocument") == std::string::npos && type.find("opendocument") == std::string::npos &&
            type != "application/rtf") {
            continue;
        }
        ++office;
        // Office documents must be listed in every generated locale.
        EXPECT_EQ(document["_locales"].size(), m_content["locales"].size());
        const ContentReply reply = get(authed(document["file_location"].get<std::string>()));
        ASSERT_EQ(reply.status, 200) << type;
        EXPECT_EQ(reply.contentType, type);
        EXPECT_EQ(reply.body.size(), document["file_size"].get<std::size_t>());
        // RTF must begin with its "{\rtf" header; every other office type must begin with the zip
        // signature.
        EXPECT_TRUE(reply.body.starts_with(type == "application/rtf" ? "{\\rtf" : "PK\x03\x04")) << type;
        // The word-processing document must also be marked shareable and must contain its main
        // document entry.
        if (type.find("wordprocessingml") != std::string::npos) {
            EXPECT_EQ(document["shareable"], 1);
            EXPECT_NE(reply.body.find("word/document.xml"), std::string::npos);
        }
    }
    EXPECT_EQ(office, 1) << "the letter among the first twelve documents";
}

TEST_F(EmulatorContentTest, SearchIgnoresCaseAndAccents) {
    std::string locale;
    const json* accented = nullptr;
    // Picks the first document whose title changes under folding, meaning it has an accented
    // letter, and searches in the first of its locales.
    for (const json& document : m_content["documents"]) {
        const std::string title = document["title"].get<std::string>();
        if (withoutAccents(title) != title) {
            accented = &document;
            locale = document["_locales"][0].get<std::string>();
            break;
        }
    }
    ASSERT_NE(accented, nullptr);
    // The first word of the title that carries an accent.
    const std::string title = (*accented)["title"].get<std::string>();
    std::string word;
    // Walks the title word by word, splitting at spaces; for the last word find returns npos,
    // which min clamps to the title's length. The first word that changes under folding becomes
    // the keyword.
    for (std::size_t start = 0; start < title.size();) {
        const std::size_t end = std::min(title.find(' ', start), title.size());
        const std::string candidate = title.substr(start, end - start);
        if (withoutAccents(candidate) != candidate) {
            word = candidate;
            break;
        }
        start = end + 1;
    }
    ASSERT_FALSE(word.empty());
    const std::string upper = QString::fromStdString(word).toUpper().toStdString();
    const std::string lowerPlain = QString::fromStdString(withoutAccents(word)).toLower().toStdString();
    // Four spellings must all find the document: as written, upper case, lower case without
    // accents, and upper case without accents.
    for (const std::string& keyword : {word, upper, lowerPlain, withoutAccents(upper)}) {
        const json answer = getJson(authed("/api2/search/" + locale + "?keyword=" + percentEncoded(keyword)));
        EXPECT_TRUE(idsOf(answer["items"]).contains((*accented)["id"].get<std::string>())) << keyword;
        // Search answers carry no timestamp but do carry thumbnails.
        EXPECT_FALSE(answer.contains("timestamp"));
        EXPECT_TRUE(answer["thumbnails"].is_array());
    }
    // A keyword that no title contains and an empty keyword must both give no items.
    EXPECT_TRUE(getJson(authed("/api2/search/" + locale + "?keyword=zzqxj"))["items"].empty());
    EXPECT_TRUE(getJson(authed("/api2/search/" + locale + "?keyword="))["items"].empty());
}

TEST_F(EmulatorContentTest, LocaleListFollowsTheUsersLocales) {
    const json all = getJson(authed("/api2/locale/list"));
    // Three locales, matching options.locales in SetUpTestSuite.
    ASSERT_EQ(all["items"].size(), 3u);
    std::set<std::string> iso5;
    for (const json& locale : all["items"]) {
        EXPECT_TRUE(locale["id"].is_string());
        for (const char* key : {"title", "iso_full", "iso5", "iso2"}) {
            EXPECT_TRUE(locale[key].is_string()) << key;
        }
        iso5.insert(locale["iso5"].get<std::string>());
    }
    EXPECT_TRUE(iso5.contains("de_DE"));
    // The user "vertrieb" must see only one of the three locales.
    const json limited = getJson(withToken("/api2/locale/list", tokenFor("vertrieb")));
    EXPECT_EQ(limited["items"].size(), 1u);
}

TEST_F(EmulatorContentTest, ImprintIsMissingForTheLastLocale) {
    const std::vector<std::string> locales = localeIds();
    const json imprint = getJson(authed("/api2/imprint/get/" + locales.front()));
    EXPECT_TRUE(imprint["id"].is_string());
    EXPECT_TRUE(imprint["text"].is_string());
    // The last locale has no imprint, and a locale id that does not exist also answers 404.
    EXPECT_EQ(get(authed("/api2/imprint/get/" + locales.back())).status, 404);
    EXPECT_EQ(get(authed("/api2/imprint/get/99999")).status, 404);
}

TEST_F(EmulatorContentTest, ThemeToggleSwapsTheThemeAndItsLogos) {
    // The theme dump is read without any token.
    const json theme = getJson("/api2/theme/dump");
    EXPECT_EQ(theme["success"], true);
    ASSERT_TRUE(theme["status"].is_number_integer());
    EXPECT_EQ(theme["status"], 200);
    EXPECT_EQ(theme["color"].size(), 10u);
    const std::string logoPath = theme["logo_path"].get<std::string>();
    // Logo addresses are built as logo_path, then "/" and a width, then "/" and the file name; the
    // PNG served must be 160 pixels wide.
    const ContentReply logo = get(logoPath + "/160/" + theme["logo"].get<std::string>());
    ASSERT_EQ(logo.status, 200);
    EXPECT_EQ(logo.contentType, "image/png");
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(logo.body)).width(), 160);

    // A toggle must change both the logo and the highlight colour.
    control("POST", "/_control/theme/toggle");
    const json toggled = getJson("/api2/theme/dump");
    EXPECT_NE(toggled["logo"], theme["logo"]);
    EXPECT_NE(toggled["color"]["highlight"], theme["color"]["highlight"]);
    const ContentReply loginLogo = get(logoPath + "/400/" + toggled["login_screen_logo"].get<std::string>());
    ASSERT_EQ(loginLogo.status, 200);
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(loginLogo.body)).width(), 400);

    control("POST", "/_control/theme/toggle");
    // A second toggle must restore a dump identical to the first one.
    EXPECT_EQ(getJson("/api2/theme/dump"), theme);
}

TEST_F(EmulatorContentTest, PlacesAndTheirDocumentsUseTextIds) {
    // Place lists give every identifying field as text, including the beacon's major and minor.
    const json beacons = getJson(authed("/api2/beacon/list"));
    ASSERT_FALSE(beacons["items"].empty());
    for (const json& beacon : beacons["items"]) {
        for (const char* key : {"id", "uuid", "major", "minor", "name"}) {
            EXPECT_TRUE(beacon[key].is_string()) << key;
        }
    }
    const json customers = getJson(authed("/api2/customer/listGps"));
    for (const json& customer : customers["items"]) {
        for (const char* key : {"id", "lat", "lng", "name"}) {
            EXPECT_TRUE(customer[key].is_string()) << key;
        }
    }
    const json groups = getJson(authed("/api2/customergroup/list"));
    for (const json& group : groups["items"]) {
        EXPECT_TRUE(group["id"].is_string());
        // Every customer group must name at least one customer.
        ASSERT_FALSE(group["customer_ids"].empty());
        for (const json& id : group["customer_ids"]) {
            EXPECT_TRUE(id.is_string());
        }
    }
    struct Case {
        const char* list;
        const char* files;
        const char* itemKey;
    };
    // Each place kind: its list endpoint, the endpoint for its files, and the item key that links
    // a file back to a place.
    const std::vector<Case> cases = {{"/api2/beacon/list", "/api2/beacon/files/", "beacons"},
                                     {"/api2/customer/listGps", "/api2/customer/files/", "customers"},
                                     {"/api2/customergroup/list", "/api2/customergroup/files/", "customergroups"},
                                     {"/api2/qrcode/list", "/api2/qrcode/files/", "qrcodes"}};
    for (const Case& c : cases) {
        int bound = 0;
        const json places = getJson(authed(c.list));
        for (const json& place : places["items"]) {
            const std::string id = place["id"].get<std::string>();
            const json files = getJson(authed(c.files + id));
            ASSERT_TRUE(files["items"].is_array());
            for (const json& item : files["items"]) {
                // Every file returned for a place must name that place's id under the kind's key.
                EXPECT_TRUE(textsOf(item[c.itemKey]).contains(id)) << c.files << id;
                ++bound;
            }
        }
        // Each kind must have at least one file bound to some place.
        EXPECT_GT(bound, 0) << c.list;
    }
    // An unknown QR code id gives an empty list rather than an error.
    EXPECT_TRUE(getJson(authed("/api2/qrcode/files/99999"))["items"].empty());
}

// The generated managed user logs in by the managed login under its full name with its own generated password,
// which the demo deployment carries; another password of the same form is refused.
TEST_F(EmulatorContentTest, TheManagedUserLogsInWithItsGeneratedPassword) {
    // The generated password must be seven characters: one digit, five lowercase letters and one
    // uppercase letter.
    const std::string password = emulator::settings::managedLoginPassword(m_content);
    ASSERT_EQ(password.size(), 7u);
    EXPECT_EQ(std::count_if(password.begin(), password.end(), [](char c) { return c >= '0' && c <= '9'; }), 1);
    EXPECT_EQ(std::count_if(password.begin(), password.end(), [](char c) { return c >= 'a' && c <= 'z'; }), 5);
    EXPECT_EQ(std::count_if(password.begin(), password.end(), [](char c) { return c >= 'A' && c <= 'Z'; }), 1);
    EXPECT_FALSE(userId(emulator::settings::managedLoginName()).empty());

    // `other` differs from the password only in its last character, Q or else R, so it never
    // equals it.
    const std::string other = password.substr(0, 6) + (password.back() == 'Q' ? "R" : "Q");
    const std::string device = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    // The right password must answer 200 and the altered one 403.
    for (const auto& [tried, status] : {std::pair{password, 200}, std::pair{other, 403}}) {
        SCOPED_TRACE(tried);
        // The device id, the app secret from content.json, and Basic credentials built as base64
        // of "name:password".
        const httplib::Headers headers = {
            {"X-Uid", device},
            {"X-App-Secret", m_content["appSecret"].get<std::string>()},
            {"Authorization", "Basic " + QByteArray::fromStdString(emulator::settings::managedLoginName() + ":" + tried)
                                             .toBase64()
                                             .toStdString()}};
        const httplib::Result result = m_client->Get("/api2/auth/corvaneLogin", headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, status);
    }
}

TEST_F(EmulatorContentTest, ALimitedUserSeesOneCategoryTree) {
    const std::vector<std::string> locales = localeIds();
    const std::string token = tokenFor("vertrieb");
    std::set<std::string> allowed;
    for (const json& user : m_content["users"]) {
        if (user["username"] == "vertrieb") {
            // The categories that content.json allows this user.
            allowed = textsOf(user["categories"]);
        }
    }
    ASSERT_FALSE(allowed.empty());
    const json list = getJson(withToken("/api2/category/list/" + locales.front(), token));
    // The list must contain exactly the allowed categories, and every parent link must stay inside
    // that set, so the user sees a closed tree.
    EXPECT_EQ(idsOf(list["items"]), allowed);
    for (const json& category : list["items"]) {
        for (const json& link : category["parent_ids"]) {
            EXPECT_TRUE(allowed.contains(link.get<std::string>()));
        }
    }
    // The user's single locale is the first one, so the last locale shows no categories.
    EXPECT_TRUE(getJson(withToken("/api2/category/list/" + locales.back(), token))["items"].empty());
    // The eighteenth leaf of the first locale must lie outside the allowed set, and asking for its
    // items must give an empty list.
    const std::string hidden = leafIn(locales.front(), 17);
    ASSERT_FALSE(allowed.contains(hidden));
    EXPECT_TRUE(
        getJson(withToken("/api2/category/items/" + hidden + "?locale=" + locales.front(), token))["items"].empty());
}

// The analytics services listen on a port of their own, which the tracking configuration names; their requests are
// logged and take the faults like any other, and the control API takes the port down and up again.
TEST_F(EmulatorContentTest, TheAnalyticsSinkIsNamedByTheTrackingConfigurationAndLogsItsRequests) {
    const std::string sink = m_server->analyticsUrl();
    // The analytics address must be an http URL on the loopback address.
    ASSERT_EQ(sink.rfind("http://127.0.0.1:", 0), 0u) << sink;
    const json config = getJson(authed("/api2/tracking/config"))["config"];
    EXPECT_EQ(config["countly"]["url"], sink);
    EXPECT_EQ(config["google"]["url"], sink);
    EXPECT_TRUE(config["countly"]["apiKey"].is_string());
    EXPECT_TRUE(config["google"]["apiKey"].is_string());

    const QUrl address(QString::fromStdString(sink));
    // A separate client on the analytics port, which differs from the content server's port.
    httplib::Client analytics("127.0.0.1", address.port());
    const std::string form = "app_key=k&device_id=d&events=%5B%5D";
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        int status;
    };
    // A counting request without app_key answers 400, and a path under /analytics that no service
    // handles answers 404.
    const std::vector<Case> cases = {
        {"counting", "/analytics/i", form, 200},
        {"counting without a key", "/analytics/i", "device_id=d", 400},
        {"measurement", "/analytics/collect", "v=1&tid=G-1&cid=d&t=event", 200},
        {"app analytics", "/analytics/events", R"({"app_id":"a"})", 200},
        {"an unknown path", "/analytics/other", "x=1", 404},
    };
    // Clearing the log first means the entries read below come only from these cases.
    control("DELETE", "/_control/log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result reply = analytics.Post(c.path, c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
    }
    json log = json::array();
    for (const json& entry : control("GET", "/_control/log")) {
        // Control-API requests are logged as well, so they are filtered out by their path prefix.
        if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
            log.push_back(entry);
        }
    }
    // Entries must appear in the order sent, each with its path, status and body as sent.
    ASSERT_EQ(log.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(log[i]["path"], cases[i].path);
        EXPECT_EQ(log[i]["status"], cases[i].status);
        EXPECT_EQ(log[i]["body"], cases[i].body);
    }

    // A fault answers once in place of the service.
    control("POST", "/_control/faults", {{"path", "/analytics/i"}, {"kind", "status"}, {"status", 503}, {"times", 1}});
    EXPECT_EQ(analytics.Post("/analytics/i", form, "application/x-www-form-urlencoded")->status, 503);
    EXPECT_EQ(analytics.Post("/analytics/i", form, "application/x-www-form-urlencoded")->status, 200);

    // Down: nothing listens. Up again, and after a reset, on the same address.
    control("POST", "/_control/analytics", {{"down", true}});
    EXPECT_EQ(control("GET", "/_control/analytics")["down"], true);
    httplib::Client refused("127.0.0.1", address.port());
    // With the sink down, the connection fails, so Post returns an empty result.
    EXPECT_FALSE(refused.Post("/analytics/i", form, "application/x-www-form-urlencoded"));
    control("POST", "/_control/analytics", {{"down", false}});
    EXPECT_EQ(httplib::Client("127.0.0.1", address.port())
                  .Post("/analytics/i", form, "application/x-www-form-urlencoded")
                  ->status,
              200);
    // A reset must bring the sink back up on the same address even though it was down.
    control("POST", "/_control/analytics", {{"down", true}});
    control("POST", "/_control/reset");
    EXPECT_EQ(control("GET", "/_control/analytics"), (json{{"url", sink}, {"down", false}}));
    EXPECT_EQ(httplib::Client("127.0.0.1", address.port())
                  .Post("/analytics/i", form, "application/x-www-form-urlencoded")
                  ->status,
              200);
}

TEST_F(EmulatorContentTest, ConfigurationAnswersHaveTheirTypes) {
    const std::string locale = localeIds().front();
    // A registration body that carries the token and a push configuration.
    const json registration = {
        {"token", m_token},
        {"config_json",
         {{"push_token", {{"uid", "0F8E2C4A-1B3D-4E5F-9A8B-7C6D5E4F3A2B"}, {"push_token", "00ff00ff"}}}}}};
    // A registration with a valid token answers with a JSON body, unlike the empty answer an
    // unissued token gets.
    const ContentReply init = send("POST", authed("/api2/config/init"), registration.dump());
    EXPECT_EQ(init.status, 200);
    EXPECT_EQ(init.contentType, "application/json");
    EXPECT_FALSE(init.body.empty());
    EXPECT_TRUE(getJson(authed("/api2/tracking/config"))["config"].is_object());
    for (const std::string& id : localeIds()) {
        const json youtube = getJson(authed("/api2/youtube/config/" + id));
        // This configuration reports its status inside the body: 200 for each known locale, and
        // 404 for an unknown one, though HTTP still answers 200.
        ASSERT_TRUE(youtube["status"].is_number_integer());
        EXPECT_EQ(youtube["status"], 200);
        EXPECT_TRUE(youtube["config"]["useAttribute"].is_string());
    }
    EXPECT_EQ(getJson(authed("/api2/youtube/config/99999"))["status"], 404);
    // The category dump must contain at least one category for the locale.
    const json dump = getJson(authed("/api2/category/dump?locale=" + locale));
    EXPECT_FALSE(dump["categories"].empty());
}

// Generated content asks for the version of the app built beside the emulator, never a higher one: the demo app
// passes the version check, and only an older app is told to update.
TEST_F(EmulatorContentTest, TheMinimumVersionIsTheAppsOwn) {
    // The generator's app version and the generated minimumVersion must both equal the version the
    // build defines.
    EXPECT_EQ(emulator::appVersion(), FOLIORO_VERSION);
    EXPECT_EQ(m_content["minimumVersion"], FOLIORO_VERSION);
    struct Case {
        std::string version;
        int status;
    };
    // The same version and a higher one pass; a lower one answers 426.
    for (const Case& c : {Case{FOLIORO_VERSION, 200}, Case{"99.0.0", 200}, Case{"0.0.0", 426}}) {
        const ContentReply reply =
            send("POST", authed("/api2/clientversion/check"), json{{"version", c.version}}.dump());
        EXPECT_EQ(reply.status, c.status) << c.version << ": " << reply.body;
    }

    // A content folder may still name a version of its own.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    emulator::GenerateOptions options;
    options.documents = 1;
    options.locales = 1;
    // An explicit minimumVersion must be written into content.json in place of the app's own
    // version.
    options.minimumVersion = "7.3.1";
    QString error;
    ASSERT_TRUE(emulator::generateContent(other.path(), options, &error)) << error.toStdString();
    QFile file(QDir(other.path()).filePath(QStringLiteral("content.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(json::parse(file.readAll().toStdString())["minimumVersion"], "7.3.1");
}

TEST_F(EmulatorContentTest, GeneratedPdfsPassQpdfCheck) {
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    // The check runs only when qpdf is found on the PATH.
    if (qpdf.isEmpty()) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    const QDir files(QDir(s_folder->path()).filePath(QStringLiteral("files")));
    const QStringList pdfs = files.entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_FALSE(pdfs.isEmpty());
    for (const QString& name : pdfs) {
        QProcess process;
        process.start(qpdf, {QStringLiteral("--check"), files.filePath(name)});
        // Each file gets up to sixty seconds; on a failed check the tool's output is printed.
        ASSERT_TRUE(process.waitForFinished(60000)) << name.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << name.toStdString() << ": " << process.readAll().toStdString();
    }
}

// Generating again with the suite's options must give byte-identical files, both JSON and binary.
TEST_F(EmulatorContentTest, GenerationIsDeterministic) {
    QTemporaryDir again;
    ASSERT_TRUE(again.isValid());
    emulator::GenerateOptions options;
    options.documents = 12;
    options.locales = 3;
    options.seed = 7;
    QString error;
    ASSERT_TRUE(emulator::generateContent(again.path(), options, &error)) << error.toStdString();
    for (const QString& file : {QStringLiteral("content.json"), QStringLiteral("files/1001.pdf"),
                                QStringLiteral("covers/variant-00.png"), QStringLiteral("files/1009.jpg")}) {
        QFile first(QDir(s_folder->path()).filePath(file));
        QFile second(QDir(again.path()).filePath(file));
        ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_TRUE(first.readAll() == second.readAll()) << file.toStdString();
    }
    // A folder that is neither empty nor a content folder is never overwritten.
    QTemporaryDir foreign;
    // An empty stray file is enough to make the folder non-empty, and generation must then refuse
    // it.
    QFile stray(QDir(foreign.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    EXPECT_FALSE(emulator::generateContent(foreign.path(), options, &error));
}

// content.json holds the app secret and the users' passwords.
TEST_F(EmulatorContentTest, ContentWithCredentialsIsWrittenOwnerOnly) {
    namespace fs = std::filesystem;
    const fs::path content = fs::path(s_folder->path().toStdString()) / "content.json";
    // Although the suite generated under mask 022, content.json must be readable and writable by
    // its owner only.
    EXPECT_EQ(fs::status(content).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* name;
        bool exists;  // as a file that everyone may read
    };
    // Once with no file present, and once replacing a file that everyone may read.
    const std::vector<Case> cases = {{"new file", false}, {"replaces a readable file", true}};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Under mask 022 a plain write would create a file everyone can read; the previous mask is
    // restored after the loop.
    const mode_t mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder.path()).filePath(QStringLiteral("AppSettings.plist"));
        // Removes what the previous case left so each case starts from its own state.
        QFile::remove(path);
        if (c.exists) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            // Permissions 0644 are set explicitly so that the replacement must narrow them.
            ASSERT_TRUE(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        QString error;
        ASSERT_TRUE(emulator::writePrivateFile(path, "secret", &error)) << error.toStdString();
        // Both cases must end with 0600 permissions and the new content.
        EXPECT_EQ(fs::status(path.toStdString()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), "secret");
        // Only the target file may remain in the folder, so writing must leave no other file
        // behind, temporary or not.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("AppSettings.plist")});
    }
    ::umask(mask);
}

}  // namespace
