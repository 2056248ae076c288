// The emulator's video proxy over real HTTP on its own loopback port: the seven routes with their pages and tokens,
// a search text sent as one escaped segment, thumbnails and embed pages, and the faults the control API injects.
#include "emulator/generator/PdfPool.h"
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/VideoProxy.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>

namespace {

using emulator::VideoProxy;
using nlohmann::json;

// Each test gets a fresh EmulatorServer over an empty content file in its own temporary directory.
// It also gets two clients: one on the video proxy's port and one on the main server's port, where
// the control API lives.
class EmulatorVideoProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp returns from SetUp and marks the test failed, so the steps below
        // never run on a missing directory.
        ASSERT_TRUE(m_dir.isValid());
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before load() reads it. The content "{}" has no films, which the WebM
        // test relies on for its first 404.
        std::ofstream(m_dir.filePath(QStringLiteral("content.json")).toStdString()) << "{}";
        m_server = std::make_unique<emulator::EmulatorServer>(m_dir.path().toStdString());
        std::string error;
        ASSERT_TRUE(m_server->load(&error)) << error;
        // The test only requires a positive value from start(); a zero or negative value stops
        // SetUp here.
        ASSERT_GT(m_server->start(), 0);
        const QUrl proxy(QString::fromStdString(m_server->videoProxyUrl()));
        // The proxy must report the loopback address, because the client below connects by that
        // literal address and takes only the port from the URL.
        ASSERT_EQ(proxy.host(), QStringLiteral("127.0.0.1"));
        m_proxy = std::make_unique<httplib::Client>("127.0.0.1", proxy.port());
        const QUrl base(QString::fromStdString(m_server->baseUrl()));
        // Control routes are served on the base URL's port, not the proxy's, so they need a
        // separate client.
        m_control = std::make_unique<httplib::Client>("127.0.0.1", base.port());
    }
    // The null check matters because an ASSERT in SetUp can return before m_server is created.
    void TearDown() override {
        if (m_server) {
            m_server->stop();
        }
    }

    // Parses with exceptions off, so a body that is not JSON yields a discarded value instead of
    // throwing. A failed connection yields null JSON. The status is checked with EXPECT, so the
    // caller still gets the body when the status is wrong.
    json get(const std::string& target, int expectedStatus = 200) {
        const httplib::Result reply = m_proxy->Get(target);
        EXPECT_TRUE(reply) << target;
        if (!reply) {
            return json();
        }
        EXPECT_EQ(reply->status, expectedStatus) << target;
        return json::parse(reply->body, nullptr, false);
    }
    // Any method other than GET or DELETE is sent as a JSON POST. The default body json() is sent
    // as the text "null".
    json control(const std::string& method, const std::string& path, const json& body = json()) {
        const httplib::Result reply = method == "GET"      ? m_control->Get(path)
                                      : method == "DELETE" ? m_control->Delete(path)
                                                           : m_control->Post(path, body.dump(), "application/json");
        EXPECT_TRUE(reply);
        return reply ? json::parse(reply->body, nullptr, false) : json();
    }
    // rfind with position 0 is a prefix test. Entries whose path starts with "/_control/" are
    // dropped, so only requests to the proxy remain, in the order the log lists them.
    json proxyLog() {
        json entries = json::array();
        for (const json& entry : control("GET", "/_control/log")) {
            if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
                entries.push_back(entry);
            }
        }
        return entries;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<httplib::Client> m_proxy;
    std::unique_ptr<httplib::Client> m_control;
};

TEST_F(EmulatorVideoProxyTest, TheControlApiNamesTheProxysAddress) {
    EXPECT_EQ(control("GET", "/_control/videoProxy")["url"], m_server->videoProxyUrl());
}

// Every list route pages in twenties: the pages join up without gaps, the last one has no token.
TEST_F(EmulatorVideoProxyTest, EveryListRoutePagesUntilTheLastPageHasNoToken) {
    // Each case pairs a list route with the number of items it must yield across all of its pages.
    struct Case {
        const char* path;
        int total;
    };
    // The playlist id is derived from the channel's seed and index 3, so it names a playlist that
    // exists without asking the proxy first.
    const std::uint32_t seed = VideoProxy::channelSeed("UCdemo");
    const std::string playlist = VideoProxy::playlistId(seed, 3);
    const Case cases[] = {
        {"/v1/channel/channelId/UCdemo", VideoProxy::kVideosPerChannel},
        {"/v1/video/getAll/UCdemo", VideoProxy::kVideosPerChannel},
        {"/v1/channel/username/FolioroDemo", VideoProxy::kVideosPerChannel},
        {"/v1/playlist/channelId/UCdemo", VideoProxy::kPlaylistsPerChannel},
        {"/v1/playlist/username/FolioroDemo", VideoProxy::kPlaylistsPerChannel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int seen = 0;
        std::string token;
        // Ten pages of at most 20 items cap the walk at 200 items. The loop therefore ends even if
        // tokens never stop, and a total above that cap would fail the count below.
        for (int pageNumber = 0; pageNumber < 10; ++pageNumber) {
            const json page =
                get(std::string(c.path) + "?maxResults=20" + (token.empty() ? "" : "&pageToken=" + token));
            ASSERT_TRUE(page["items"].is_array());
            EXPECT_LE(page["items"].size(), 20u);
            seen += static_cast<int>(page["items"].size());
            if (!page.contains("nextPageToken")) {
                break;
            }
            token = page["nextPageToken"].get<std::string>();
        }
        // Only the count is compared, so this proves the page sizes add up, not that no item
        // repeats.
        EXPECT_EQ(seen, c.total);
    }
    // A playlist is a page of its own items; its head carries the item count.
    const json first = get("/v1/playlist/playlistId/" + playlist + "?maxResults=20");
    EXPECT_EQ(first["id"], playlist);
    EXPECT_TRUE(first["itemCount"].is_number_integer());
    // A playlist page holds the smaller of 20 and its itemCount. For example, itemCount 7 gives 7
    // items and itemCount 35 gives 20.
    EXPECT_EQ(first["items"].size(), std::min<std::size_t>(20, first["itemCount"].get<std::size_t>()));
    EXPECT_EQ(get("/v1/playlist/playlistId/PLnothing", 404)["error"], "not found");
    // An unreadable token is rejected with 400 and a message naming both paging parameters. It
    // does not fall back to the first page.
    EXPECT_EQ(get("/v1/channel/channelId/UCdemo?pageToken=zz", 400)["error"], "malformed maxResults or pageToken");
}

TEST_F(EmulatorVideoProxyTest, RecordsCarryTheirFieldsAndOneVideoHasNoThumbnails) {
    // No maxResults is sent, so this is the default page. The fault test shows it holds 20 items,
    // so both "without thumbnails" indexes must fall inside it.
    const json page = get("/v1/video/getAll/UCdemo");
    const json& item = page["items"][0];
    EXPECT_EQ(item["kind"], "youtube#playlistItem");
    EXPECT_EQ(item["position"], 0);
    const json& video = item["video"];
    for (const char* key : {"id", "title", "description", "duration", "kind", "url", "publishedAt"}) {
        EXPECT_TRUE(video[key].is_string()) << key;
    }
    EXPECT_TRUE(video["mp4_url"]["hd720"].is_string());
    for (const char* size : {"default", "medium", "high", "standard", "maxres"}) {
        EXPECT_TRUE(video["thumbnails"][size]["url"].is_string()) << size;
        EXPECT_TRUE(video["thumbnails"][size]["width"].is_number_integer()) << size;
    }
    // A video without thumbnails omits the key entirely rather than sending an empty object.
    EXPECT_FALSE(page["items"][VideoProxy::kVideoWithoutThumbnails]["video"].contains("thumbnails"));
    const json playlists = get("/v1/playlist/channelId/UCdemo");
    EXPECT_FALSE(playlists["items"][VideoProxy::kPlaylistWithoutThumbnails].contains("thumbnails"));
    EXPECT_TRUE(playlists["items"][0]["thumbnails"].is_object());
}

// The search text is one escaped segment; the proxy decodes it and matches titles case-insensitively.
TEST_F(EmulatorVideoProxyTest, ASearchTextIsOneEscapedSegment) {
    // The upper-case query still finds titles that contain the lower-case "tour", which shows the
    // match ignores case.
    const json tours = get("/v1/channel/search/UCdemo/TOUR");
    ASSERT_FALSE(tours["items"].empty());
    for (const json& item : tours["items"]) {
        EXPECT_NE(item["video"]["title"].get<std::string>().find("tour"), std::string::npos);
    }
    // The log is cleared so that the next request is the only proxy entry.
    control("DELETE", "/_control/log");
    // %2F, %3F and %23 stand for "/", "?" and "#". Kept inside the one segment, the decoded text
    // "a/b?c#d" matches no title, so the list is empty rather than 404.
    EXPECT_TRUE(get("/v1/channel/search/UCdemo/a%2Fb%3Fc%23d?maxResults=20")["items"].empty());
    const json log = proxyLog();
    ASSERT_EQ(log.size(), 1u);
    // The log records the decoded path. Its query holds only the real maxResults, so the decoded
    // "?" did not start a second query.
    EXPECT_EQ(log[0]["path"], "/v1/channel/search/UCdemo/a/b?c#d");
    EXPECT_EQ(log[0]["query"], (json{{"maxResults", "20"}}));
    // Sent unescaped, the same text is a path the proxy does not know.
    get("/v1/channel/search/UCdemo/a/b", 404);
}

TEST_F(EmulatorVideoProxyTest, ThumbnailsAreImagesAndEmbedPagesNameTheirVideo) {
    // A copy, since the parsed page it comes from is a temporary.
    const json video = get("/v1/video/getAll/UCdemo")["items"][0]["video"];
    for (const char* size : {"default", "high"}) {
        const QUrl address(QString::fromStdString(video["thumbnails"][size]["url"].get<std::string>()));
        // Only the path of the absolute thumbnail URL is requested, through the proxy client, so
        // the host and port written into the URL are not what is tested here.
        const httplib::Result reply = m_proxy->Get(address.path().toStdString());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        const QImage image = QImage::fromData(QByteArray::fromStdString(reply->body));
        EXPECT_EQ(image.width(), video["thumbnails"][size]["width"].get<int>()) << size;
        // The two sizes use different formats: "default" is served as PNG and "high" as JPEG.
        EXPECT_EQ(reply->get_header_value("Content-Type"), std::string(size) == "default" ? "image/png" : "image/jpeg");
    }
    const std::string id = video["id"];
    const httplib::Result page = m_proxy->Get("/embed/" + id + "?autoplay=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("data-video=\"" + id + "\""), std::string::npos);
    EXPECT_NE(page->body.find("autoplay"), std::string::npos);
    // An id containing a space is not a known video, so it is answered with 404.
    EXPECT_EQ(m_proxy->Get("/embed/bad%20id")->status, 404);
    // The escaped title of the video whose title holds markup.
    const std::uint32_t seed = VideoProxy::channelSeed("UCdemo");
    // Index 7 of this channel is the video whose title holds markup. The page must show it
    // HTML-escaped, with "&" as "&amp;" and "<" and ">" as "&lt;" and "&gt;".
    const httplib::Result special = m_proxy->Get("/embed/" + VideoProxy::videoId(seed, 7));
    ASSERT_TRUE(special);
    EXPECT_NE(special->body.find("Q&amp;A &lt;live&gt;"), std::string::npos);
}

TEST_F(EmulatorVideoProxyTest, TheEmbedPagePlaysTheContentsFirstFilmAsWebM) {
    const std::string id = get("/v1/video/getAll/UCdemo")["items"][0]["video"]["id"];
    const httplib::Result page = m_proxy->Get("/embed/" + id);
    ASSERT_TRUE(page);
    // The player always points at the one film route, whatever the video id is.
    EXPECT_NE(page->body.find("<video src=\"/embed/film.webm\""), std::string::npos);
    // Content without films has none to play.
    EXPECT_EQ(m_proxy->Get("/embed/film.webm")->status, 404);

    // The content file is rewritten and reloaded while the server keeps running. The single stream
    // file becomes the film that the route serves.
    std::ofstream(m_dir.filePath(QStringLiteral("content.json")).toStdString())
        << json{{"videos",
                 {{{"id", "v1"}, {"streams", {{{"quality", "18"}, {"_file", "media/streams/demo-360.avi"}}}}}}}}
               .dump();
    std::string error;
    ASSERT_TRUE(m_server->load(&error)) << error;
    // The expected bytes come from PdfPool for the same asset path, so the proxy must serve
    // exactly what that encoder produces.
    const QByteArray expected = emulator::PdfPool::assetWebFilm(QStringLiteral("media/streams/demo-360.avi"));
    ASSERT_FALSE(expected.isEmpty());
    for (int ask = 0; ask < 2; ++ask) {  // the second from what the first encoded
        const httplib::Result film = m_proxy->Get("/embed/film.webm");
        ASSERT_TRUE(film);
        EXPECT_EQ(film->status, 200);
        EXPECT_EQ(film->get_header_value("Content-Type"), "video/webm");
        // Checks the file signature at the start of the body on its own, apart from the full
        // comparison on the next line.
        EXPECT_EQ(film->body.substr(0, 4), std::string("\x1a\x45\xdf\xa3"));
        EXPECT_EQ(film->body, expected.toStdString());
    }
    // A player asks for parts of it.
    const httplib::Result part = m_proxy->Get("/embed/film.webm", {{"Range", "bytes=0-99"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, expected.left(100).toStdString());
}

TEST_F(EmulatorVideoProxyTest, FaultsAnswerInPlaceOfTheProxy) {
    const std::string path = "/v1/video/getAll/UCdemo";
    // A status fault with times 1 replaces the proxy's answer for one request with a bare 503.
    control("POST", "/_control/faults", {{"path", path}, {"kind", "status"}, {"status", 503}, {"times", 1}});
    get(path, 503);
    // A body fault serves the given text as a 200, here JSON that is cut off.
    control("POST", "/_control/faults",
            {{"path", path}, {"kind", "body"}, {"status", 200}, {"body", "{\"items\": ["}, {"times", 1}});
    // The raw client is used because get() would parse the body, and the test needs to see the
    // truncated text exactly as it was sent.
    const httplib::Result malformed = m_proxy->Get(path);
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->body, "{\"items\": [");
    // Each fault was used up by one request, so the third request gets the proxy's real first page
    // of 20.
    EXPECT_EQ(get(path)["items"].size(), 20u);
}

// A channel made larger for the benchmarks pages to its last video, whose thumbnail and player page are served;
// sizes past the ids' three digits are held to the largest.
TEST(EmulatorVideoProxyChannelSize, ALargerChannelPagesToItsLastVideoAndServesItsThumbnailAndPlayer) {
    // A VideoProxy started directly on its own ServerContext, with no EmulatorServer or control
    // API.
    emulator::ServerContext context;
    VideoProxy proxy(context);
    // 5000 is above the limit, so the setter clamps it to kMaxVideosPerChannel instead of
    // rejecting it.
    proxy.setVideosPerChannel(5000);
    EXPECT_EQ(proxy.videosPerChannel(), VideoProxy::kMaxVideosPerChannel);
    proxy.setVideosPerChannel(1000);
    ASSERT_TRUE(proxy.start());
    httplib::Client client("127.0.0.1", QUrl(QString::fromStdString(proxy.baseUrl())).port());
    // With 1000 videos, token p980 starts at index 980. Only indexes 980 to 999 remain, so the
    // page holds 20 items even though 50 were asked for, and it has no next token.
    const httplib::Result reply = client.Get("/v1/channel/channelId/UCbig?maxResults=50&pageToken=p980");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    const json page = json::parse(reply->body);
    ASSERT_EQ(page["items"].size(), 20u);
    EXPECT_FALSE(page.contains("nextPageToken"));
    // Indexes run from 0, so 999 is the last of 1000 videos.
    const std::string last = VideoProxy::videoId(VideoProxy::channelSeed("UCbig"), 999);
    EXPECT_EQ(page["items"][19]["video"]["id"], last);
    const httplib::Result thumbnail = client.Get("/thumbs/" + last + "/default.png");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->status, 200);
    const httplib::Result player = client.Get("/embed/" + last + "?autoplay=1");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->status, 200);
    proxy.stop();
}

}  // namespace
