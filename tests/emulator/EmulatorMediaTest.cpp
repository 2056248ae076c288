// The media the generated PDFs link to, over real HTTP on loopback as the app's slideshows and players fetch
// them: every slideshow picture, film and sound at the address its link names, with its type and size; the
// deployment's web credentials demanded and checked for those addresses; byte ranges as media players ask for
// them; and video-service ids resolved to streams. The folder comes from our own generator.
#include "emulator/generate/ContentGenerator.h"
#include "emulator/generator/AnnotationUris.h"
#include "emulator/generator/PdfPool.h"
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/FileAnswers.h"
#include "platform/core/PropertyList.h"
#include "tests/support/BuildPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// One HTTP answer reduced to what the tests compare. A default-constructed reply, with status 0
// and empty fields, is what get returns when the request itself did not go through, so every later
// expectation on it fails as well.
struct MediaReply {
    int status = 0;
    std::string contentType;
    std::string body;
    httplib::Headers headers;

    // Returns an empty string when the header is absent, so tests can expect "" for headers that
    // must not be sent.
    std::string header(const char* name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Base64 of "user:password" behind the scheme name; for user "a" and password "b" this gives
// "Basic YTpi".
std::string basicHeader(const std::string& user, const std::string& password) {
    return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

std::string pathOf(const QString& address) {
    return QUrl(address).path(QUrl::FullyEncoded).toStdString();
}

// The addresses the app fetches for one media link, read the way the app reads them: slideshow entries made
// full against the folder of the nearest earlier full entry (the markers and tap actions are a query, which
// the server ignores), and "video://" addresses played over http from the same host and path.
std::vector<QString> fetchedAddresses(const QString& uri) {
    std::vector<QString> addresses;
    if (emulator::isSlideshowUri(uri)) {
        QString list = uri;
        list.remove(QStringLiteral("revimg://")).remove(QStringLiteral("img://"));
        QString directory;
        // SkipEmptyParts means a trailing or doubled ';' adds no empty address.
        for (const QString& entry : list.split(u';', Qt::SkipEmptyParts)) {
            // Cuts off everything from the first '?', so the markers and tap actions of an entry
            // never reach the address.
            const QString address = entry.section(u'?', 0, 0);
            if (address.contains(QLatin1String("://"))) {
                directory = address.left(address.lastIndexOf(u'/') + 1);
                addresses.push_back(address);
            } else {
                addresses.push_back(directory + address);
            }
        }
    } else if (uri.startsWith(QLatin1String("video://"))) {
        addresses.push_back(QStringLiteral("http://") + uri.mid(8).section(u'?', 0, 0));
    }
    return addresses;
}

// One generated content folder is shared by the whole suite. Each test gets its own server on a
// fresh port over that folder, plus a client and the Basic header built from the content's
// htaccess pair.
class EmulatorMediaTest : public ::testing::Test {
protected:
    // Generation failures are recorded rather than asserted here, so that every test's SetUp
    // reports the same error message.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        emulator::GenerateOptions options;
        options.documents = 12;
        options.locales = 1;
        QString error;
        // The && short-circuits, so generation is never attempted when the temporary directory
        // could not be created.
        s_generated = s_folder->isValid() && emulator::generateContent(s_folder->path(), options, &error);
        s_error = error.toStdString();
        // The tests rebuild the PDF variants from this same base URL, so the media links they read
        // name addresses of the generated assets.
        s_baseUrl = options.baseUrl;
    }

    static void TearDownTestSuite() { s_folder.reset(); }

    // content.json is parsed for every test so that each one can read the users, assets, documents
    // and htaccess credentials the server loaded.
    void SetUp() override {
        ASSERT_TRUE(s_generated) << s_error;
        QFile file(QDir(s_folder->path()).filePath(QStringLiteral("content.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_content = json::parse(file.readAll().toStdString());
        m_server = std::make_unique<emulator::EmulatorServer>(s_folder->path().toStdString());
        std::string error;
        ASSERT_TRUE(m_server->load(&error)) << error;
        // start returns the bound port; the assertion treats anything not positive as a failure to
        // listen.
        m_port = m_server->start();
        ASSERT_GT(m_port, 0);
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        m_webAuthorization =
            basicHeader(m_content["htaccess"]["user"].get<std::string>(), m_content["htaccess"]["password"]);
    }

    // m_server is null when SetUp stopped before creating it, for example when generation had
    // failed.
    void TearDown() override {
        if (m_server) {
            m_server->stop();
        }
    }

    // On a transport error this adds a failure but returns an empty reply instead of aborting, so
    // a loop over many paths reports each one.
    MediaReply get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Result result = m_client->Get(path.c_str(), headers);
        if (!result) {
            ADD_FAILURE() << "GET " << path << " failed: " << httplib::to_string(result.error());
            return {};
        }
        return {result->status, result->get_header_value("Content-Type"), result->body, result->headers};
    }

    // As the app's slideshow and player fetch web content: no token, the deployment's credentials.
    MediaReply getWeb(const std::string& path, const httplib::Headers& more = {}) {
        httplib::Headers headers = more;
        headers.emplace("Authorization", m_webAuthorization);
        return get(path, headers);
    }

    // Linear search over the content's assets by path only. The pointer refers into m_content and
    // stays valid while m_content is unchanged; nullptr means the path belongs to no asset.
    const json* assetWithPath(const std::string& path) const {
        for (const json& asset : m_content["assets"]) {
            if (pathOf(QString::fromStdString(asset["url"].get<std::string>())) == path) {
                return &asset;
            }
        }
        return nullptr;
    }

    // The first asset whose url ends in ".avi". The result is empty when there is none, which each
    // caller asserts against.
    std::string filmPath() const {
        for (const json& asset : m_content["assets"]) {
            const std::string url = asset["url"].get<std::string>();
            if (url.ends_with(".avi")) {
                return pathOf(QString::fromStdString(url));
            }
        }
        return {};
    }

    // Suite-wide state set once in SetUpTestSuite. The folder must outlive every test's server,
    // which reads its files.
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline bool s_generated = false;
    static inline std::string s_error;
    static inline QString s_baseUrl;

    json m_content;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    int m_port = 0;
    std::string m_webAuthorization;
};

TEST_F(EmulatorMediaTest, EveryMediaLinkOfThePdfsLoadsWithItsTypeAndSize) {
    // types.at throws for an extension missing here, and gtest reports that as a failure of the
    // test.
    const std::map<std::string, std::string> types = {
        {".jpg", "image/jpeg"}, {".png", "image/png"}, {".avi", "video/x-msvideo"}, {".wav", "audio/wav"}};
    // A set, because several PDFs link the same media, and each path should be fetched once.
    std::set<std::string> fetched;
    for (const emulator::PdfSpec& spec : emulator::PdfPool::makeVariants(s_baseUrl)) {
        for (const emulator::PdfLink& link : spec.mediaLinks) {
            for (const QString& address : fetchedAddresses(link.target)) {
                fetched.insert(pathOf(address));
            }
        }
    }
    // Guards against the loop below passing vacuously on a nearly empty link list.
    ASSERT_GE(fetched.size(), 10u);
    std::set<std::string> kinds;
    for (const std::string& path : fetched) {
        const MediaReply reply = getWeb(path);
        ASSERT_EQ(reply.status, 200) << path;
        // The extension starts at the last '.', so "/m/a.b.jpg" gives ".jpg".
        const std::string extension = path.substr(path.rfind('.'));
        kinds.insert(extension);
        EXPECT_EQ(reply.contentType, types.at(extension)) << path;
        EXPECT_EQ(reply.header("Accept-Ranges"), "bytes") << path;
        const json* asset = assetWithPath(path);
        ASSERT_NE(asset, nullptr) << path << " is linked but no asset of the content";
        // The served length must equal the size the content advertises for the asset.
        EXPECT_EQ(static_cast<long long>(reply.body.size()), (*asset)["biggest_file_size"].get<long long>()) << path;
        // _file names the stored copy relative to the content folder; the served bytes must equal
        // it exactly.
        QFile stored(QDir(s_folder->path()).filePath(QString::fromStdString((*asset)["_file"].get<std::string>())));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << path;
        EXPECT_EQ(reply.body, stored.readAll().toStdString()) << path;
        if (extension == ".jpg" || extension == ".png") {
            EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(reply.body)).isNull()) << path;
        } else {
            // A RIFF file starts with "RIFF" and a four-byte length, and its form type sits at
            // bytes 8 to 11, which separates a film from a sound.
            EXPECT_EQ(reply.body.substr(0, 4), "RIFF") << path;
            EXPECT_EQ(reply.body.substr(8, 4), extension == ".avi" ? "AVI " : "WAVE") << path;
        }
    }
    // Every media kind must have appeared among the links, not only some of them.
    EXPECT_EQ(kinds, (std::set<std::string>{".jpg", ".png", ".avi", ".wav"}));
}

TEST_F(EmulatorMediaTest, WebContentDemandsTheDeploymentsCredentials) {
    const std::string path = filmPath();
    ASSERT_FALSE(path.empty());
    const std::string user = m_content["htaccess"]["user"];
    const std::string password = m_content["htaccess"]["password"];
    ASSERT_FALSE(user.empty());
    // Requires a password of at least sixteen characters, so the "password only" and "swapped"
    // cases differ from the right pair.
    ASSERT_GE(password.size(), 16u);
    struct Case {
        const char* name;
        std::string authorization;  // empty: none sent
        int status;
    };
    // Only the exact pair under the Basic scheme passes. The scheme name itself is matched
    // regardless of case, and substr(6) strips "Basic " so it can be written in capitals.
    const std::vector<Case> cases = {
        {"none", "", 401},
        {"wrong password", basicHeader(user, password + "x"), 401},
        {"wrong user", basicHeader(user + "x", password), 401},
        {"swapped", basicHeader(password, user), 401},
        {"password only", basicHeader("", password), 401},
        {"not base64", "Basic ***", 401},
        {"another scheme", "Bearer " + password, 401},
        {"no colon", "Basic " + QByteArray::fromStdString(user + password).toBase64().toStdString(), 401},
        {"right", basicHeader(user, password), 200},
        {"scheme in capitals", "BASIC " + basicHeader(user, password).substr(6), 200},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        // An empty string means the header is left out entirely, which differs from sending an
        // empty header.
        if (!c.authorization.empty()) {
            headers.emplace("Authorization", c.authorization);
        }
        const MediaReply reply = get(path, headers);
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.status == 401) {
            // rfind with position 0 is a prefix test: the challenge must start with "Basic
            // realm=".
            EXPECT_EQ(reply.header("WWW-Authenticate").rfind("Basic realm=", 0), 0u) << c.name;
            // A refused request must carry none of the film's bytes, not even its RIFF header.
            EXPECT_EQ(reply.body.find("RIFF"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(reply.body.substr(0, 4), "RIFF") << c.name;
        }
    }

    // The app's own download of an asset carries its token instead, and an expired one still gets no bytes.
    const std::string userId = m_content["users"][0]["id"];
    // The token is issued directly through the server's context, so no login request is needed.
    const std::string token = m_server->context().tokens.issue(userId);
    const MediaReply withToken = get(path + "?token=" + token);
    EXPECT_EQ(withToken.status, 200);
    EXPECT_EQ(withToken.body.substr(0, 4), "RIFF");
    // A token that is not valid wins over valid web credentials. The answer is still 200, but with
    // no bytes.
    const MediaReply expired = get(path + "?token=expiredToken123", {{"Authorization", m_webAuthorization}});
    EXPECT_EQ(expired.status, 200);
    EXPECT_TRUE(expired.body.empty());
    // Documents are no web content: without a token they stay empty whatever credentials come along.
    const std::string document = m_content["documents"][0]["file_location"];
    const MediaReply documentReply = getWeb(document);
    EXPECT_EQ(documentReply.status, 200);
    EXPECT_TRUE(documentReply.body.empty());
}

// An asset's "url" is a full address or a path of this server, either with a query (a cache buster, the markers of
// a slideshow entry); the query names no other file, so the file is served at the path whatever query comes along.
TEST_F(EmulatorMediaTest, ContentWithoutWebCredentialsServesItsMediaOpenly) {
    // A folder of the test's own, whose content.json has no htaccess entry, so the server is
    // expected to ask for no credentials.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray film = QByteArrayLiteral("RIFF....AVI some bytes of a film");
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("media")));
    QFile filmFile(QDir(folder.path()).filePath(QStringLiteral("media/film.avi")));
    ASSERT_TRUE(filmFile.open(QIODevice::WriteOnly));
    filmFile.write(film);
    filmFile.close();
    struct Case {
        const char* name;
        std::string url;     // the asset's address in the content
        std::string target;  // what the client asks for
    };
    // url is how the asset is stored and target is what the client asks for. The last two cases
    // ask without the query or fragment the stored url carries.
    const std::vector<Case> cases = {
        {"full address", "http://127.0.0.1:8470/media/film.avi", "/media/film.avi"},
        {"full address with a query", "http://127.0.0.1:8470/media/film.avi?v=3", "/media/film.avi?v=3"},
        {"server path", "/media/film.avi", "/media/film.avi"},
        {"server path with a query", "/media/film.avi?v=3&autoplay=1", "/media/film.avi?v=3&autoplay=1"},
        {"server path with a query, asked without", "/media/film.avi?v=3", "/media/film.avi"},
        {"server path with a fragment", "/media/film.avi#t=10", "/media/film.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A minimal content with one asset whose url varies by case; its _file always names the
        // same stored film.
        const json content{
            {"appSecret", "media-test-secret"},
            {"users", json::array()},
            {"assets",
             json::array({{{"annotation_id", "1"}, {"id", 1}, {"url", c.url}, {"_file", "media/film.avi"}}})}};
        // Truncate makes each case replace the previous case's content.json before a new server
        // loads it.
        QFile contentFile(QDir(folder.path()).filePath(QStringLiteral("content.json")));
        ASSERT_TRUE(contentFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        contentFile.write(QByteArray::fromStdString(content.dump()));
        contentFile.close();

        // A fresh server for each case, because the content is read by load and each case writes a
        // different one.
        emulator::EmulatorServer server(folder.path().toStdString());
        std::string error;
        ASSERT_TRUE(server.load(&error)) << error;
        const int port = server.start();
        ASSERT_GT(port, 0);
        httplib::Client client("127.0.0.1", port);
        const httplib::Result result = client.Get(c.target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, film.toStdString());
        EXPECT_EQ(result->get_header_value("Content-Type"), "video/x-msvideo");
        // Another file of the folder is no asset, with or without the query.
        EXPECT_EQ(client.Get("/media/other.avi?v=3")->status, 404);
        server.stop();
    }
}

TEST_F(EmulatorMediaTest, FilmsAreServedInByteRanges) {
    const std::string path = filmPath();
    ASSERT_FALSE(path.empty());
    const MediaReply whole = getWeb(path);
    ASSERT_EQ(whole.status, 200);
    const std::size_t n = whole.body.size();
    // More than 2000 bytes keeps the suffix case of 500 bytes and the start at n - 10 inside the
    // file, while n * 2 lies beyond it.
    ASSERT_GT(n, 2000u);
    const std::string size = std::to_string(n);
    struct Case {
        std::string range;
        int status;
        std::size_t first;  // of the bytes answered (206 and 200)
        std::size_t last;
    };
    // With n = 3000, "bytes=-500" answers 2500-2999 and "bytes=2990-3100" is cut to 2990-2999. A
    // start at n or beyond gives 416, and "bytes=-0" asks for nothing, which also gives 416.
    const std::vector<Case> cases = {
        {"bytes=0-99", 206, 0, 99},
        {"bytes=0-0", 206, 0, 0},
        {"bytes=100-", 206, 100, n - 1},
        {"bytes=0-", 206, 0, n - 1},
        {"bytes=-500", 206, n - 500, n - 1},
        {"bytes=-" + std::to_string(n * 2), 206, 0, n - 1},
        {"bytes=" + std::to_string(n - 10) + "-" + std::to_string(n + 100), 206, n - 10, n - 1},
        {"bytes=" + std::to_string(n - 1) + "-" + std::to_string(n - 1), 206, n - 1, n - 1},
        {"bytes=10-19", 206, 10, 19},
        {"bytes=" + size + "-", 416, 0, 0},
        {"bytes=" + std::to_string(n + 5) + "-" + std::to_string(n + 10), 416, 0, 0},
        {"bytes=-0", 416, 0, 0},
        // Several ranges at once are answered with the whole file, as a server may.
        {"bytes=0-1,5-6", 200, 0, n - 1},
        // Refused by the HTTP layer before any route sees it.
        {"bytes=50-10", 416, 0, 0},
    };
    for (const Case& c : cases) {
        const MediaReply reply = getWeb(path, {{"Range", c.range}});
        EXPECT_EQ(reply.status, c.status) << c.range;
        // The body must be the inclusive slice: "bytes=10-19" gives ten bytes, and Content-Range
        // carries the whole size after the slash.
        if (c.status == 206) {
            EXPECT_EQ(reply.header("Content-Range"),
                      "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" + size)
                << c.range;
            EXPECT_EQ(reply.body, whole.body.substr(c.first, c.last - c.first + 1)) << c.range;
            EXPECT_EQ(reply.contentType, "video/x-msvideo") << c.range;
        } else if (c.status == 200) {
            EXPECT_EQ(reply.body, whole.body) << c.range;
            EXPECT_TRUE(reply.header("Content-Range").empty()) << c.range;
        } else {
            EXPECT_TRUE(reply.body.empty()) << c.range;
            // For "bytes=50-10" the HTTP layer answers before the route, so only the 416 status
            // and empty body are checked, not the Content-Range header.
            if (c.range != "bytes=50-10") {
                EXPECT_EQ(reply.header("Content-Range"), "bytes */" + size) << c.range;
            }
        }
    }
    // A range of a refused request gets no bytes either.
    const MediaReply refused = get(path, {{"Range", "bytes=0-99"}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body.find("RIFF"), std::string::npos);
}

// Documents need a token in the query rather than web credentials; their ranges must count against
// the content's file_size.
TEST_F(EmulatorMediaTest, RangesOfDocumentsAndByteRangeParsing) {
    const std::string userId = m_content["users"][0]["id"];
    const std::string token = m_server->context().tokens.issue(userId);
    const json& document = m_content["documents"][0];
    const std::string path = document["file_location"].get<std::string>() + "?token=" + token;
    const MediaReply part = get(path, {{"Range", "bytes=0-4"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body.size(), 5u);
    EXPECT_EQ(part.header("Content-Range"), "bytes 0-4/" + std::to_string(document["file_size"].get<long long>()));
    // A JSON answer ignores a range rather than being cut to it.
    const MediaReply list = get("/api2/locale/list?token=" + token, {{"Range", "bytes=0-4"}});
    EXPECT_EQ(list.status, 200);
    // parse with exceptions off yields a discarded value on bad input instead of throwing.
    EXPECT_FALSE(json::parse(list.body, nullptr, false).is_discarded());

    using Kind = emulator::ByteRange::Kind;
    struct Case {
        const char* header;
        std::size_t size;
        Kind kind;
        std::size_t first;
        std::size_t last;
    };
    // first and last are inclusive and are only compared for Part. Unsatisfiable covers a start at
    // or past the size and any size of 0. Whole covers everything that is not one well-formed
    // range, including a number too large for size_t. Reversed bounds give Whole here, while the
    // HTTP layer already answers "bytes=50-10" with 416.
    const std::vector<Case> cases = {
        {"bytes=0-9", 100, Kind::Part, 0, 9},
        {"bytes=90-", 100, Kind::Part, 90, 99},
        {"bytes=-10", 100, Kind::Part, 90, 99},
        {"bytes=-200", 100, Kind::Part, 0, 99},
        {"bytes=50-500", 100, Kind::Part, 50, 99},
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-5", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=9-2", 100, Kind::Whole, 0, 0},
        {"items=0-9", 100, Kind::Whole, 0, 0},
        {"bytes=0-9,20-29", 100, Kind::Whole, 0, 0},
        {"bytes=a-9", 100, Kind::Whole, 0, 0},
        {"bytes=-", 100, Kind::Whole, 0, 0},
        {"bytes=99999999999999999999-", 100, Kind::Whole, 0, 0},
        {"", 100, Kind::Whole, 0, 0},
        {"bytes=+5-9", 100, Kind::Whole, 0, 0},
    };
    for (const Case& c : cases) {
        const emulator::ByteRange range = emulator::byteRangeFor(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind) << c.header << " of " << c.size;
        if (c.kind == Kind::Part) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
}

TEST_F(EmulatorMediaTest, VideoServiceIdsResolveToStreams) {
    // The pool lists the service video ids it serves streams for.
    emulator::PdfPool pool(s_baseUrl);
    const QStringList ids = pool.serviceVideoIds();
    ASSERT_FALSE(ids.isEmpty());
    // Every id the PDFs link to is the one the app's pattern takes out of the link.
    for (const emulator::PdfSpec& spec : emulator::PdfPool::makeVariants(s_baseUrl)) {
        for (const emulator::PdfLink& link : spec.mediaLinks) {
            if (link.target.contains(QLatin1String("youtube?v="))) {
                // The id is the text after "?v=" up to the next '&': "...?v=abc&t=1" gives "abc".
                EXPECT_TRUE(ids.contains(link.target.section(QStringLiteral("?v="), 1).section(u'&', 0, 0)))
                    << link.target.toStdString();
            }
        }
    }
    // Each stream url must be an absolute address on this server, and its path is what remains
    // after this base.
    const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
    for (const QString& id : ids) {
        const MediaReply reply = get("/video/streams/" + id.toStdString());
        ASSERT_EQ(reply.status, 200) << id.toStdString();
        EXPECT_EQ(reply.contentType, "application/json");
        const json answer = json::parse(reply.body);
        EXPECT_EQ(answer["id"], id.toStdString());
        EXPECT_TRUE(answer["title"].is_string());
        std::vector<std::string> qualities;
        for (const json& stream : answer["streams"]) {
            qualities.push_back(stream["quality"]);
            const std::string url = stream["url"];
            // The trailing slash makes this a full host match: with port 1234, an address on port
            // 12345 does not pass.
            ASSERT_EQ(url.rfind(base + "/", 0), 0u) << url;
            // The video platform asks for no credentials and no token.
            const MediaReply file = get(url.substr(base.size()));
            EXPECT_EQ(file.status, 200) << url;
            EXPECT_EQ(file.contentType, "video/x-msvideo") << url;
            EXPECT_EQ(file.body.substr(8, 4), "AVI ") << url;
            // A suffix range must return the last sixteen bytes of the stream.
            const MediaReply tail = get(url.substr(base.size()), {{"Range", "bytes=-16"}});
            EXPECT_EQ(tail.status, 206) << url;
            EXPECT_EQ(tail.body, file.body.substr(file.body.size() - 16)) << url;
        }
        // Exactly these two qualities, in this order, for every id.
        EXPECT_EQ(qualities, (std::vector<std::string>{"18", "36"}));
    }
    // An unknown id gets a 404 whose body is still valid JSON.
    EXPECT_EQ(get("/video/streams/noSuchVideo").status, 404);
    EXPECT_FALSE(json::parse(get("/video/streams/noSuchVideo").body, nullptr, false).is_discarded());
}

TEST_F(EmulatorMediaTest, TheDeploymentFileNamesTheWebCredentials) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString deployment = QDir(folder.path()).filePath(QStringLiteral("AppSettings.plist"));
    QProcess emulatorProcess;
    // Runs the built emulator as its own process, serving the generated folder and writing the
    // deployment property list to a path in a fresh directory.
    emulatorProcess.start(buildpaths::emulator(),
                          {QStringLiteral("serve"), s_folder->path(), QStringLiteral("--deployment"), deployment});
    ASSERT_TRUE(emulatorProcess.waitForStarted());
    // The server prints its address once the deployment file is written.
    bool announced = false;
    // Waits up to thirty seconds for each read and stops at the first complete line; the loop also
    // ends when a wait times out or the process exits.
    while (!announced && emulatorProcess.waitForReadyRead(30000)) {
        announced = emulatorProcess.canReadLine();
    }
    // The process is only needed until the file exists, so it is killed and reaped before the file
    // is read.
    emulatorProcess.kill();
    emulatorProcess.waitForFinished();
    // When nothing was printed, the process's standard error explains why.
    ASSERT_TRUE(announced) << emulatorProcess.readAllStandardError().toStdString();
    QFile file(deployment);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Error error;
    const std::optional<QVariant> settings = propertylist::fromData(file.readAll(), &error);
    ASSERT_TRUE(settings) << error.logText().toStdString();
    const QVariantMap map = settings->toMap();
    // The property list must name the same web credentials as content.json's htaccess entry.
    EXPECT_EQ(map.value(QStringLiteral("HtaccessUser")).toString().toStdString(), m_content["htaccess"]["user"]);
    EXPECT_EQ(map.value(QStringLiteral("HtaccessPassword")).toString().toStdString(),
              m_content["htaccess"]["password"]);
}

}  // namespace
