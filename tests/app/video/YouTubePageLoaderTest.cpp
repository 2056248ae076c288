// A video list's paging against the emulator's proxy: first page, next pages until the last, one request in flight,
// and a late answer to a superseded search dropped.
#include "app/video/YouTubePageLoader.h"
#include "emulator/server/VideoProxy.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/app/video/ProxyRequestLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class YouTubePageLoaderTest : public backendtest::BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        m_manager = std::make_unique<YouTubeProxyManager>(QUrl(QString::fromStdString(m_server->videoProxyUrl())));
        m_loader.setOnChanged([this] { ++m_changes; });
        m_loader.setOnFailed([this](const Error&) { ++m_failures; });
    }
    void TearDown() override {
        m_manager.reset();
        BackendTestWorld::TearDown();
    }

    // The channel list's requests for a channel given by id: "getAll" first, then "channelId" with the token.
    void channelById() {
        m_loader.setFetch([this](const std::optional<QString>& token, auto success, auto failure) {
            return token ? m_manager->getChannelForChannelId(QStringLiteral("UCdemo"), 20, token, success, failure)
                         : m_manager->getAllVideosForChannelId(QStringLiteral("UCdemo"), 20, token, success, failure);
        });
    }
    // Counts every answer that reaches the loader, also those it drops.
    void search(const QString& text) {
        m_loader.setFetch([this, text](const std::optional<QString>& token, auto success, auto failure) {
            return m_manager->searchChannelForVideos(
                QStringLiteral("UCdemo"), text, 20, token,
                [this, success](const YouTubeChannel& page) {
                    ++m_answers;
                    success(page);
                },
                failure);
        });
        m_loader.clear();
        m_loader.reload();
    }
    void settle() {
        ASSERT_TRUE(testsupport::spinUntil([this] { return !m_loader.isLoading(); }));
    }
    std::vector<std::string> proxyPaths() { return videotest::proxyPathsWithPageToken(requestLog()); }

    std::unique_ptr<YouTubeProxyManager> m_manager;
    YouTubePageLoader<YouTubeChannel> m_loader;
    int m_changes = 0;
    int m_failures = 0;
    int m_answers = 0;
};

TEST_F(YouTubePageLoaderTest, PagesFollowTheTokenUntilTheLastPageAndOneRequestIsInFlight) {
    channelById();
    clearRequestLog();
    ASSERT_TRUE(m_loader.reload());
    EXPECT_FALSE(m_loader.loadNextPage());  // the first page is still under way
    settle();
    ASSERT_EQ(m_loader.record()->items.size(), 20u);
    // A double drag near the end: one request.
    EXPECT_TRUE(m_loader.loadNextPage());
    EXPECT_FALSE(m_loader.loadNextPage());
    settle();
    EXPECT_EQ(m_loader.record()->items.size(), 40u);
    EXPECT_TRUE(m_loader.loadNextPage());
    settle();
    EXPECT_EQ(m_loader.record()->items.size(), std::size_t(emulator::VideoProxy::kVideosPerChannel));
    EXPECT_FALSE(m_loader.record()->nextPageToken.has_value());
    EXPECT_FALSE(m_loader.loadNextPage());  // the last page ends paging
    EXPECT_EQ(proxyPaths(),
              (std::vector<std::string>{"/v1/video/getAll/UCdemo", "/v1/channel/channelId/UCdemo?pageToken=p20",
                                        "/v1/channel/channelId/UCdemo?pageToken=p40"}));
    EXPECT_EQ(m_changes, 3);
}

TEST_F(YouTubePageLoaderTest, ALateAnswerToAnOldSearchIsDropped) {
    // The answer to "tour" is held until the new search has shown its results.
    addFault({{"path", "/v1/channel/search/UCdemo/tour"}, {"kind", "hold"}, {"times", 1}});
    search(QStringLiteral("tour"));
    search(QStringLiteral("guide"));
    settle();
    ASSERT_TRUE(m_loader.record().has_value());
    const std::vector<YouTubePlaylistItem> guides = m_loader.record()->items;
    ASSERT_FALSE(guides.empty());
    for (const YouTubePlaylistItem& item : guides) {
        EXPECT_TRUE(item.video.title.contains(QStringLiteral("guide"), Qt::CaseInsensitive));
    }
    // Released, the late answer to "tour" arrives and is dropped.
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_answers == 2; }));
    EXPECT_EQ(m_loader.record()->items.size(), guides.size());
    EXPECT_EQ(m_changes, 1);
}

TEST_F(YouTubePageLoaderTest, AFailureKeepsTheRecordAndNothingToAskForSendsNothing) {
    channelById();
    m_loader.reload();
    settle();
    addFault({{"path", "/v1/video/getAll/UCdemo"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    m_loader.reload();
    settle();
    EXPECT_EQ(m_failures, 1);
    EXPECT_EQ(m_loader.record()->items.size(), 20u);
    // Nothing to ask for: no request.
    YouTubePageLoader<YouTubeChannel> nothing;
    nothing.setFetch([](const std::optional<QString>&, auto, auto) { return quint64(0); });
    EXPECT_FALSE(nothing.reload());
    EXPECT_FALSE(nothing.isLoading());
}

}  // namespace
