// The video proxy's client against the emulator's proxy over loopback: every operation's path and query as the proxy
// logs them, a search text kept as one segment, the records read with typed defaults, and each kind of failure.
#include "app/video/YouTubeProxyManager.h"
#include "emulator/server/VideoProxy.h"
#include "platform/net/HttpTypes.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace {

using nlohmann::json;

// Runs the video proxy's client against the emulator's proxy. SetUp writes the "personal"
// deployment with VideoProxyURL set to the emulator's proxy before the manager is built from
// configuredBaseUrl. Each test then reads back what the proxy logged, or what the callbacks
// delivered.
class YouTubeProxyManagerTest : public backendtest::BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        writeDeployment(QStringLiteral("personal"),
                        {{QStringLiteral("VideoProxyURL"), QString::fromStdString(m_server->videoProxyUrl())}});
        m_manager = std::make_unique<YouTubeProxyManager>(YouTubeProxyManager::configuredBaseUrl());
    }
    // Destroys the manager first, while the world the base class set up still exists, undoing
    // SetUp in reverse order.
    void TearDown() override {
        m_manager.reset();
        BackendTestWorld::TearDown();
    }

    // The proxy's own requests in the log (path, query).
    std::vector<std::pair<std::string, json>> proxyRequests() {
        // Keeps only entries whose path starts with "/v1/", so control calls such as fault setup
        // are left out and counts cover the client's own requests.
        std::vector<std::pair<std::string, json>> requests;
        for (const json& entry : requestLog()) {
            const std::string path = entry["path"];
            // rfind with position 0 can only match at the start, so this is a prefix test.
            if (path.rfind("/v1/", 0) == 0) {
                requests.emplace_back(path, entry["query"]);
            }
        }
        return requests;
    }

    // Start receives a success and a failure callback, and whichever fires first fills outcome. If
    // nothing arrives before spinUntil gives up, the EXPECT fails and a code -1 "no answer" Error
    // is returned, so callers always get a value to check.
    template <typename Record, typename Start>
    std::variant<Record, Error> await(Start start) {
        std::optional<std::variant<Record, Error>> outcome;
        start([&outcome](const Record& record) { outcome = record; },
              [&outcome](const Error& error) { outcome = error; });
        EXPECT_TRUE(testsupport::spinUntil([&outcome] { return outcome.has_value(); }));
        return outcome.value_or(Error(QStringLiteral("test"), -1, QStringLiteral("no answer")));
    }

    // Expects a page and returns it. On an error it returns an empty YouTubeChannel instead of
    // letting std::get throw, so the caller's size checks fail plainly.
    YouTubeChannel channelPage(
        const std::function<void(YouTubeProxyManager::Success<YouTubeChannel>, YouTubeProxyManager::Failure)>& start) {
        auto outcome = await<YouTubeChannel>(start);
        EXPECT_TRUE(std::holds_alternative<YouTubeChannel>(outcome));
        return std::holds_alternative<YouTubeChannel>(outcome) ? std::get<YouTubeChannel>(outcome) : YouTubeChannel();
    }
    // Always sends the same first-page request (all videos of UCdemo, 20 per page, no token) and
    // expects an Error. A default Error stands in if a page came back.
    Error channelFailure() {
        auto outcome = await<YouTubeChannel>([this](auto success, auto failure) {
            m_manager->getAllVideosForChannelId(QStringLiteral("UCdemo"), 20, std::nullopt, success, failure);
        });
        EXPECT_TRUE(std::holds_alternative<Error>(outcome));
        return std::holds_alternative<Error>(outcome) ? std::get<Error>(outcome) : Error();
    }

    std::unique_ptr<YouTubeProxyManager> m_manager;
};

// Each case starts one operation and names the single path and query object the proxy must log.
// Query values are logged as strings, for example maxResults 20 as "20", and a parameter passed as
// nullopt must not appear at all.
TEST_F(YouTubeProxyManagerTest, EveryOperationSendsItsPathAndOnlyTheGivenParameters) {
    const QString id = QStringLiteral("UCdemo");
    const QString playlist =
        QString::fromStdString(emulator::VideoProxy::playlistId(emulator::VideoProxy::channelSeed("UCdemo"), 4));
    using Start = std::function<void(YouTubeProxyManager&, std::function<void()>)>;
    struct Case {
        const char* name;
        Start start;
        std::string path;
        json query;
    };
    // Builds a success and a failure callback that both call finished. The generic success lambda
    // fits any record type, so one helper serves every operation in the table.
    const auto done = [](std::function<void()> finished) {
        return std::make_pair([finished](const auto&) { finished(); }, [finished](const Error&) { finished(); });
    };
    const std::vector<Case> cases = {
        {"channel by id with a token",
         [&](YouTubeProxyManager& m, std::function<void()> f) {
             auto [s, e] = done(f);
             m.getChannelForChannelId(id, 20, QStringLiteral("p20"), s, e);
         },
         "/v1/channel/channelId/UCdemo",
         {{"maxResults", "20"}, {"pageToken", "p20"}}},
        {"search",
         [&](YouTubeProxyManager& m, std::function<void()> f) {
             auto [s, e] = done(f);
             m.searchChannelForVideos(id, QStringLiteral("tour"), 20, std::nullopt, s, e);
         },
         "/v1/channel/search/UCdemo/tour",
         {{"maxResults", "20"}}},
        {"channel by name without parameters",
         [&](YouTubeProxyManager& m, std::function<void()> f) {
             auto [s, e] = done(f);
             m.getChannelForUsername(QStringLiteral("FolioroDemo"), std::nullopt, std::nullopt, s, e);
         },
         "/v1/channel/username/FolioroDemo", json::object()},
        {"all videos",
         [&](YouTubeProxyManager& m, std::function<void()> f) {
             auto [s, e] = done(f);
             m.getAllVideosForChannelId(id, 20, std::nullopt, s, e);
         },
         "/v1/video/getAll/UCdemo",
         {{"maxResults", "20"}}},
        {"a playlist",
         [&](YouTubeProxyManager& m, std::function<void()> f) {
             auto [s, e] = done(f);
             m.getPlaylistForPlaylistId(playlist, 20, std::nullopt, s, e);
         },
         "/v1/playlist/playlistId/" + playlist.toStdString(),
         {{"maxResults", "20"}}},
        {"playlists by id",
         [&](YouTubeProxyManager& m, std::function<void()> f) {
             auto [s, e] = done(f);
             m.getPlaylistsForChannelId(id, 20, std::nullopt, s, e);
         },
         "/v1/playlist/channelId/UCdemo",
         {{"maxResults", "20"}}},
        {"playlists by name, a token only",
         [&](YouTubeProxyManager& m, std::function<void()> f) {
             auto [s, e] = done(f);
             m.getPlaylistsForUsername(QStringLiteral("FolioroDemo"), std::nullopt, QStringLiteral("p20"), s, e);
         },
         "/v1/playlist/username/FolioroDemo",
         {{"pageToken", "p20"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case so the size check below counts only this case's request.
        clearRequestLog();
        bool finished = false;
        c.start(*m_manager, [&finished] { finished = true; });
        // Waiting for either callback ensures the request has reached the proxy before the log is
        // read.
        ASSERT_TRUE(testsupport::spinUntil([&finished] { return finished; }));
        const auto requests = proxyRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].first, c.path);
        EXPECT_EQ(requests[0].second, c.query);
    }
    // No parameters: no query string at all, not even an empty "?".
    clearRequestLog();
    channelPage([this](auto s, auto f) {
        m_manager->getChannelForUsername(QStringLiteral("FolioroDemo"), std::nullopt, std::nullopt, s, f);
    });
    // After channelPage has returned the answer, the last log entry is this request; its
    // queryOrder must be an empty array.
    const json log = requestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()["queryOrder"], json::array());
}

// Typed text with "/", "?" and "#" reaches the proxy as the one segment it is, not as more path, a query or a fragment.
TEST_F(YouTubeProxyManagerTest, ASearchTextIsOnePathSegment) {
    // Each text holds characters that mean something in a URL: separators, a percent sign and an
    // ampersand, and a dot segment that path handling could fold away.
    for (const QString& text : {QStringLiteral("a/b?c#d"), QStringLiteral("50% off & more"), QStringLiteral("..")}) {
        SCOPED_TRACE(text.toStdString());
        clearRequestLog();
        channelPage([&](auto s, auto f) {
            m_manager->searchChannelForVideos(QStringLiteral("UCdemo"), text, 20, std::nullopt, s, f);
        });
        const auto requests = proxyRequests();
        ASSERT_EQ(requests.size(), 1u);
        // The expected path appends the raw text, so the logged segment must read back as exactly
        // what was typed.
        EXPECT_EQ(requests[0].first, "/v1/channel/search/UCdemo/" + text.toStdString());
        EXPECT_EQ(requests[0].second, (json{{"maxResults", "20"}}));
    }
}

TEST_F(YouTubeProxyManagerTest, PagesReadIntoRecordsAndTheLastPageHasNoToken) {
    const YouTubeChannel first = channelPage([this](auto s, auto f) {
        m_manager->getAllVideosForChannelId(QStringLiteral("UCdemo"), 20, std::nullopt, s, f);
    });
    ASSERT_EQ(first.items.size(), 20u);
    ASSERT_TRUE(first.nextPageToken.has_value());
    EXPECT_FALSE(first.items[0].video.videoId.isEmpty());
    EXPECT_FALSE(first.items[0].video.thumbnails.defaultThumbnail.url.isEmpty());
    // A present default thumbnail carries its width as a number, 120, not just a url.
    EXPECT_EQ(first.items[0].video.thumbnails.defaultThumbnail.width, 120);
    EXPECT_FALSE(first.items[0].video.mp4Links.hd720.isEmpty());
    // A video without thumbnails still has the record, with five empty images.
    const YouTubeThumbnails& none = first.items[emulator::VideoProxy::kVideoWithoutThumbnails].video.thumbnails;
    for (const YouTubeImage* image : {&none.defaultThumbnail, &none.mediumThumbnail, &none.highThumbnail,
                                      &none.standardThumbnail, &none.maxresThumbnail}) {
        EXPECT_TRUE(image->url.isEmpty());
        EXPECT_EQ(image->width, 0);
    }
    // Token p40 asks for the videos after the first 40, so this page holds kVideosPerChannel minus
    // 40 items. Being the last page, it carries no token.
    const YouTubeChannel last = channelPage([this](auto s, auto f) {
        m_manager->getChannelForChannelId(QStringLiteral("UCdemo"), 20, QStringLiteral("p40"), s, f);
    });
    EXPECT_EQ(last.items.size(), std::size_t(emulator::VideoProxy::kVideosPerChannel - 40));
    EXPECT_FALSE(last.nextPageToken.has_value());

    // Uses await directly because channelPage only reads YouTubeChannel. The playlists answer is a
    // different record type.
    auto playlists = await<YouTubePlaylistForChannelRoot>([this](auto s, auto f) {
        m_manager->getPlaylistsForChannelId(QStringLiteral("UCdemo"), 20, std::nullopt, s, f);
    });
    ASSERT_TRUE(std::holds_alternative<YouTubePlaylistForChannelRoot>(playlists));
    const auto& root = std::get<YouTubePlaylistForChannelRoot>(playlists);
    ASSERT_EQ(root.items.size(), 20u);
    EXPECT_GT(root.items[0].itemCount, 0);
    // kPlaylistWithoutThumbnails marks the emulator's playlist with no thumbnails; its default
    // image must read as empty, like the video case above.
    EXPECT_TRUE(root.items[emulator::VideoProxy::kPlaylistWithoutThumbnails].thumbnails.defaultThumbnail.url.isEmpty());
}

// Whatever the proxy puts in a page, reading it never fails: a missing or mistyped key is an empty field.
TEST_F(YouTubeProxyManagerTest, MissingAndMistypedKeysGiveEmptyFields) {
    struct Case {
        const char* body;
        std::size_t items;
    };
    // The first body has no items at all. The second gives every key a wrong type. The third lists
    // items in which only the two objects count (1, "x" and [] are skipped), all with mistyped
    // fields, and ends with an empty token.
    const Case cases[] = {
        {R"({"id":"UCx","title":"T"})", 0},
        {R"({"id":5,"title":null,"items":{"a":1},"nextPageToken":7})", 0},
        {R"({"items":[1,"x",[],{"video":"v","position":"p","id":3},{"video":{"thumbnails":[1]}}],"nextPageToken":""})",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A "body" fault with times 1 replaces the next getAll answer with the case's body, then
        // the proxy answers normally again.
        addFault(
            {{"path", "/v1/video/getAll/UCdemo"}, {"kind", "body"}, {"status", 200}, {"body", c.body}, {"times", 1}});
        const YouTubeChannel page = channelPage([this](auto s, auto f) {
            m_manager->getAllVideosForChannelId(QStringLiteral("UCdemo"), 20, std::nullopt, s, f);
        });
        EXPECT_EQ(page.items.size(), c.items);
        // No case gives a usable token, and the empty string "" counts as none, not as a token.
        EXPECT_FALSE(page.nextPageToken.has_value());
        for (const YouTubePlaylistItem& item : page.items) {
            EXPECT_TRUE(item.video.videoId.isEmpty());
            EXPECT_EQ(item.position, 0);
            EXPECT_TRUE(item.video.thumbnails.defaultThumbnail.url.isEmpty());
        }
    }
}

TEST_F(YouTubeProxyManagerTest, FailuresReachTheErrorBlockAndTheNextRequestWorks) {
    struct Case {
        const char* name;
        json fault;
        int code;
    };
    // Each kind of bad answer maps to one error code. A status such as 503 gives
    // kStatusNotAccepted. A body that does not parse as a JSON object, even when empty, gives
    // kInvalidJson. An answer 1024 bytes past kMaxAnswerBytes gives kReplyTooLarge.
    const std::vector<Case> cases = {
        {"an error status", {{"kind", "status"}, {"status", 503}}, net::kStatusNotAccepted},
        {"a malformed body", {{"kind", "body"}, {"status", 200}, {"body", "{\"items\": ["}}, net::kInvalidJson},
        // JSON, but no page: taken for an empty one, it would show a channel without videos and no error.
        {"a list instead of a page", {{"kind", "body"}, {"status", 200}, {"body", "[1,2,3]"}}, net::kInvalidJson},
        {"a text instead of a page", {{"kind", "body"}, {"status", 200}, {"body", "\"text\""}}, net::kInvalidJson},
        {"an empty answer", {{"kind", "body"}, {"status", 200}, {"body", ""}}, net::kInvalidJson},
        {"an answer past the cap",
         {{"kind", "huge"}, {"bytes", YouTubeProxyManager::kMaxAnswerBytes + 1024}},
         net::kReplyTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared path and times are added here. With times 1 the fault spoils only the failing
        // request, so the channelPage that follows gets a normal 20-item page, showing the client
        // recovers.
        json fault = c.fault;
        fault["path"] = "/v1/video/getAll/UCdemo";
        fault["times"] = 1;
        addFault(fault);
        EXPECT_EQ(channelFailure().code, c.code);
        EXPECT_EQ(channelPage([this](auto s, auto f) {
                      m_manager->getAllVideosForChannelId(QStringLiteral("UCdemo"), 20, std::nullopt, s, f);
                  }).items.size(),
                  20u);
    }
}

}  // namespace
