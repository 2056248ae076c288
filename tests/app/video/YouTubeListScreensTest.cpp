// The video lists against the emulator's proxy at both idioms: first page and the pages a drag near the end
// appends, pull to refresh, one page request in flight, a late answer to an old search dropped, late thumbnails
// that show in the cell still showing their entry and never land in a reused one, and failures shown inline with a
// retry that works. The screenshots of the lists are taken by the video tab's tests.
#include "app/foundation/theme/Theme.h"
#include "app/video/YouTubeListViewControllers.h"
#include "app/video/YouTubeThumbnailLoader.h"
#include "app/video/YouTubeVideoCell.h"
#include "emulator/server/VideoProxy.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/app/video/ProxyRequestLog.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

void settleUi() {
    testsupport::drainMainQueue();
    testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
    testsupport::drainMainQueue();
}

class YouTubeListScreensTest : public backendtest::BackendTestWorld, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        const ui::Idiom idiom = GetParam();
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
        m_proxy = std::make_shared<YouTubeProxyManager>(QUrl(QString::fromStdString(m_server->videoProxyUrl())));
    }
    void TearDown() override {
        m_window.reset();
        settleUi();
        m_proxy.reset();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }

    QString idiomName() const {
        return GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    }

    void show(YouTubeListViewController* list) {
        list->setProxyManager(m_proxy);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(new ui::NavigationController(list));
        m_window->show();
        m_window->makeKey();
        settleUi();
    }
    template <typename List>
    void waitLoaded(List* list) {
        ASSERT_TRUE(testsupport::spinUntil([list] { return !list->pages().isLoading(); }));
        settleUi();
        list->collectionView()->layoutIfNeeded();
    }
    // A real drag upwards by 100 points that ends `fromEnd` points before the end of the content.
    void endDragAt(YouTubeListViewController* list, int fromEnd) {
        ui::CollectionView* view = list->collectionView();
        view->layoutIfNeeded();
        const int end = view->contentSize().height() - view->viewport()->height();
        view->setContentOffset(QPoint(0, end - fromEnd - 100));
        // Straight to the viewport: the cells move under the pointer while the content scrolls.
        QWidget* viewport = view->viewport();
        const int x = viewport->width() / 2;
        const auto send = [viewport, x](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
            const QPointF at(x, y);
            QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, viewport->height() - 20, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step) {
            send(QEvent::MouseMove, viewport->height() - 20 - 25 * step, Qt::NoButton, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, viewport->height() - 120, Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(view->contentOffset().y(), end - fromEnd);
    }
    // A real drag upwards over the list's viewport.
    void dragUp(YouTubeListViewController* list) {
        QWidget* viewport = list->collectionView()->viewport();
        const int x = viewport->width() / 2;
        ui::testkit::drag(viewport, QPoint(x, viewport->height() - 20), QPoint(x, viewport->height() - 120));
        testsupport::drainMainQueue();
    }
    // A real pull down from the top of the list, far enough to refresh.
    void pullDown(YouTubeListViewController* list) {
        ui::CollectionView* view = list->collectionView();
        view->setContentOffset(QPoint(0, 0));
        const int x = view->viewport()->width() / 2;
        ui::testkit::drag(view->viewport(), QPoint(x, 20), QPoint(x, 20 + ui::RefreshControl::kTriggerDistance + 20));
    }
    // Loads two pages, pulls to refresh and checks that only the first page is asked for again and shown.
    template <typename List>
    void checkPullToRefresh(List* list, const std::string& firstPage) {
        SCOPED_TRACE(firstPage);
        show(list);
        waitLoaded(list);
        ASSERT_EQ(list->collectionView()->numberOfItemsInSection(0), 20);
        endDragAt(list, 0);
        waitLoaded(list);
        ASSERT_GT(list->collectionView()->numberOfItemsInSection(0), 20);
        clearRequestLog();
        pullDown(list);
        // The pull ends at once; the list's own indicator shows the load, and the appended pages stay until the
        // answer replaces them.
        EXPECT_FALSE(list->collectionView()->refreshControl()->isRefreshing());
        EXPECT_TRUE(list->isShowingProgress());
        EXPECT_GT(list->collectionView()->numberOfItemsInSection(0), 20);
        waitLoaded(list);
        EXPECT_FALSE(list->isShowingProgress());
        EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 20);
        EXPECT_EQ(list->pages().record()->nextPageToken, std::optional<QString>(QStringLiteral("p20")));
        EXPECT_EQ(proxyPaths(), std::vector<std::string>{firstPage});
        m_window.reset();
        settleUi();
    }
    // The first page of `channel`'s videos, straight from the proxy.
    YouTubeChannel firstPageOf(const QString& channel) {
        std::optional<YouTubeChannel> loaded;
        m_proxy->getAllVideosForChannelId(
            channel, 20, std::nullopt, [&loaded](const YouTubeChannel& c) { loaded = c; }, [](const Error&) {});
        EXPECT_TRUE(testsupport::spinUntil([&loaded] { return loaded.has_value(); }));
        return loaded.value_or(YouTubeChannel());
    }
    void holdThumbnailOf(const YouTubeVideo& video) {
        addFault({{"path", QUrl(video.thumbnails.defaultThumbnail.url).path().toStdString()},
                  {"kind", "hold"},
                  {"times", 1}});
    }
    std::vector<std::string> proxyPaths() { return videotest::proxyPathsWithPageToken(requestLog()); }
    static std::uint32_t seed() { return emulator::VideoProxy::channelSeed("UCdemo"); }

    std::shared_ptr<YouTubeProxyManager> m_proxy;
    std::unique_ptr<ui::Window> m_window;
};

TEST_P(YouTubeListScreensTest, TheChannelPagesNearTheEndWithOneRequestInFlightUntilTheLastPage) {
    auto* list = new YouTubeChannelViewController;
    list->setChannelId(QStringLiteral("UCdemo"));
    clearRequestLog();
    show(list);
    waitLoaded(list);
    ASSERT_EQ(list->collectionView()->numberOfItemsInSection(0), 20);
    auto* first = dynamic_cast<YouTubeVideoCell*>(list->collectionView()->cellForItemAt({0, 0}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->titleLabel()->text(), QString::fromStdString(emulator::VideoProxy::videoTitle(seed(), 0)));
    // Cells are one column, as wide as the list less 5.
    EXPECT_EQ(first->width(), list->view()->width() - 5);
    ASSERT_TRUE(testsupport::spinUntil([first] { return first->hasImage(); }));

    // A drag 60 points before the end is not near enough for the channel list (50); one 40 points before is.
    endDragAt(list, 60);
    EXPECT_FALSE(list->pages().isLoading());
    // Two real drags ending at the end before the answer: one request.
    endDragAt(list, 0);
    dragUp(list);
    waitLoaded(list);
    EXPECT_EQ(list->pages().requestsSent(), 2);
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 40);
    EXPECT_FALSE(list->isShowingProgress());
    endDragAt(list, 40);
    waitLoaded(list);
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), emulator::VideoProxy::kVideosPerChannel);
    endDragAt(list, 0);  // the last page ends paging
    EXPECT_FALSE(list->pages().isLoading());
    EXPECT_EQ(proxyPaths(),
              (std::vector<std::string>{"/v1/video/getAll/UCdemo", "/v1/channel/channelId/UCdemo?pageToken=p20",
                                        "/v1/channel/channelId/UCdemo?pageToken=p40"}));
}

// Each desktop input that scrolls a list to its end asks for the next page, as the end of a drag does; F5 loads the
// first page again, as a pull does. The inputs are real events: wheel turns over the list, keys to the list that a
// click gave the focus, presses on its scroll bar.
TEST_P(YouTubeListScreensTest, TheWheelTheKeysAndTheScrollBarReachTheNextPage) {
    struct Input {
        const char* name;
        std::function<void(ui::CollectionView&)> step;
    };
    const std::vector<Input> inputs = {
        {"mouse wheel", [](ui::CollectionView& v) { ui::testkit::wheel(v.viewport(), -120); }},
        {"touchpad",
         [](ui::CollectionView& v) {
             ui::testkit::wheel(v.viewport(), -40, {-1, -1}, QPoint(0, -40));
         }},
        {"Page Down", [](ui::CollectionView&) { ASSERT_TRUE(ui::testkit::pressKey(Qt::Key_PageDown)); }},
        {"arrow down", [](ui::CollectionView&) { ASSERT_TRUE(ui::testkit::pressKey(Qt::Key_Down)); }},
        {"End", [](ui::CollectionView&) { ASSERT_TRUE(ui::testkit::pressKey(Qt::Key_End)); }},
        {"space", [](ui::CollectionView&) { ASSERT_TRUE(ui::testkit::pressKey(Qt::Key_Space)); }},
        {"scroll bar track",
         [](ui::CollectionView& v) {
             QScrollBar* bar = v.overlayScrollBar();
             ASSERT_TRUE(bar->isVisible());
             QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 12));
         }},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        auto* list = new YouTubeChannelViewController;
        list->setChannelId(QStringLiteral("UCdemo"));
        show(list);
        waitLoaded(list);
        ASSERT_EQ(list->collectionView()->numberOfItemsInSection(0), 20);
        clearRequestLog();
        ui::CollectionView* view = list->collectionView();
        // A click above the first cell gives the list the keyboard focus and opens nothing.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(view->viewport()->width() / 2, 2));
        ASSERT_EQ(QApplication::focusWidget(), view);
        int steps = 0;
        while (list->pages().requestsSent() < 2 && steps++ < 400) {
            input.step(*view);
        }
        EXPECT_TRUE(view->isNearEnd());
        waitLoaded(list);
        EXPECT_EQ(view->numberOfItemsInSection(0), 40);
        EXPECT_EQ(proxyPaths(), std::vector<std::string>{"/v1/channel/channelId/UCdemo?pageToken=p20"});

        // F5 loads the first page again, wherever the list stands.
        clearRequestLog();
        ASSERT_TRUE(ui::testkit::pressKey(Qt::Key_F5));
        waitLoaded(list);
        EXPECT_EQ(view->numberOfItemsInSection(0), 20);
        EXPECT_EQ(proxyPaths(), std::vector<std::string>{"/v1/video/getAll/UCdemo"});
        m_window.reset();
        settleUi();
    }
}

TEST_P(YouTubeListScreensTest, ASearchsLateAnswerIsDroppedAndEveryAssignmentReloads) {
    auto* list = new YouTubeChannelViewController;
    list->setChannelId(QStringLiteral("UCdemo"));
    show(list);
    waitLoaded(list);
    addFault({{"path", "/v1/channel/search/UCdemo/tour"}, {"kind", "hold"}, {"times", 1}});
    list->setSearchString(QStringLiteral("tour"));
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 0);  // the old entries go at once
    list->setSearchString(QStringLiteral("guide"));
    waitLoaded(list);
    const int guides = list->collectionView()->numberOfItemsInSection(0);
    ASSERT_GT(guides, 0);
    clearRequestLog();
    control("DELETE", "/_control/faults");
    // The held answer is released; one more "tour" page through the same client comes after it.
    bool after = false;
    m_proxy->searchChannelForVideos(
        QStringLiteral("UCdemo"), QStringLiteral("tour"), 20, std::nullopt,
        [&after](const YouTubeChannel&) { after = true; }, [&after](const Error&) { after = true; });
    ASSERT_TRUE(testsupport::spinUntil([&after] { return after; }));
    // The emulator logs a request as it answers it, and the held one may be answered after the later one (they can
    // travel on two connections): both are in the log before it is cleared.
    const std::string tour = "/v1/channel/search/UCdemo/tour";
    ASSERT_TRUE(testsupport::spinUntil([&] { return std::ranges::count(proxyPaths(), tour) == 2; }));
    settleUi();
    clearRequestLog();
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), guides);
    for (int i = 0; i < guides; ++i) {
        EXPECT_TRUE(list->pages()
                        .record()
                        ->items.at(std::size_t(i))
                        .video.title.contains(QStringLiteral("guide"), Qt::CaseInsensitive));
    }
    list->setSearchString(QStringLiteral("guide"));
    waitLoaded(list);
    EXPECT_EQ(proxyPaths(), std::vector<std::string>{"/v1/channel/search/UCdemo/guide"});
}

TEST_P(YouTubeListScreensTest, PlaylistsPageAtTheirThresholdAndOpenTheirVideos) {
    auto* list = new YouTubePlaylistViewController;
    list->setChannelId(QStringLiteral("UCdemo"));
    show(list);
    waitLoaded(list);
    ASSERT_EQ(list->collectionView()->numberOfItemsInSection(0), 20);
    auto* bare = dynamic_cast<YouTubePlaylistCell*>(
        list->collectionView()->cellForItemAt({0, emulator::VideoProxy::kPlaylistWithoutThumbnails}));
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->titleLabel()->text().isEmpty());
    EXPECT_TRUE(bare->descriptionLabel()->text().endsWith(QStringLiteral(" Videos")));
    EXPECT_TRUE(bare->thumbnailUrl().isEmpty());
    auto* pictured = dynamic_cast<YouTubePlaylistCell*>(list->collectionView()->cellForItemAt({0, 0}));
    ASSERT_NE(pictured, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([pictured] { return pictured->hasImage(); }));
    // 60 points before the end is near enough with the playlists' threshold of 100.
    endDragAt(list, 60);
    EXPECT_TRUE(list->pages().isLoading());
    waitLoaded(list);
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), emulator::VideoProxy::kPlaylistsPerChannel);

    clearRequestLog();
    list->collectionView()->setContentOffset(QPoint(0, 0));
    list->collectionView()->layoutIfNeeded();
    list->didSelectItemAt(*list->collectionView(), {0, 0});
    settleUi();
    auto* items = dynamic_cast<YouTubePlaylistItemViewController*>(list->navigationController()->topViewController());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->title(), list->pages().record()->items.at(0).title);
    waitLoaded(items);
    EXPECT_GT(items->collectionView()->numberOfItemsInSection(0), 0);
    auto* video = dynamic_cast<YouTubeVideoCell*>(items->collectionView()->cellForItemAt({0, 0}));
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([video] { return video->hasImage(); }));
    EXPECT_EQ(proxyPaths(),
              std::vector<std::string>{"/v1/playlist/playlistId/" + emulator::VideoProxy::playlistId(seed(), 0)});
}

TEST_P(YouTubeListScreensTest, PullingToRefreshLoadsTheFirstPageAgainAndDropsTheAppendedPages) {
    auto* channel = new YouTubeChannelViewController;
    channel->setChannelId(QStringLiteral("UCdemo"));
    checkPullToRefresh(channel, "/v1/video/getAll/UCdemo");

    auto* playlists = new YouTubePlaylistViewController;
    playlists->setChannelId(QStringLiteral("UCdemo"));
    checkPullToRefresh(playlists, "/v1/playlist/channelId/UCdemo");

    // The generated playlist 3 holds 24 videos: two pages.
    const std::string playlistId = emulator::VideoProxy::playlistId(seed(), 3);
    auto* items = new YouTubePlaylistItemViewController;
    items->setPlaylistId(QString::fromStdString(playlistId));
    checkPullToRefresh(items, "/v1/playlist/playlistId/" + playlistId);
}

TEST_P(YouTubeListScreensTest, ALateThumbnailShowsInTheCellOnScreenThatStillShowsItsVideo) {
    // A channel of its own, so that no earlier test has put its thumbnails in the shared cache.
    const QString channelId = QStringLiteral("UClatethumbnails");
    const YouTubeChannel page = firstPageOf(channelId);
    ASSERT_GT(page.items.size(), 2u);
    const YouTubeVideo& late = page.items.at(1).video;
    holdThumbnailOf(late);

    auto* list = new YouTubeChannelViewController;
    list->setChannelId(channelId);
    show(list);
    waitLoaded(list);
    auto* first = dynamic_cast<YouTubeVideoCell*>(list->collectionView()->cellForItemAt({0, 0}));
    auto* held = dynamic_cast<YouTubeVideoCell*>(list->collectionView()->cellForItemAt({0, 1}));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([first] { return first->hasImage(); }));
    testsupport::drainMainQueue();
    EXPECT_FALSE(held->hasImage());
    EXPECT_TRUE(held->activityIndicator()->isAnimating());
    EXPECT_EQ(held->thumbnailUrl(), QUrl(late.thumbnails.defaultThumbnail.url));

    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([held] { return held->hasImage(); }));
    EXPECT_FALSE(held->activityIndicator()->isAnimating());
    EXPECT_EQ(list->collectionView()->cellForItemAt({0, 1}), held);
    EXPECT_EQ(held->titleLabel()->text(), late.title);
}

TEST_P(YouTubeListScreensTest, AFailedPageShowsAnInlineErrorAndRetryLoadsIt) {
    // A refused page, and an answer that is JSON but no page (a list is not a channel without videos).
    const std::pair<const char*, nlohmann::json> firstPageFaults[] = {
        {"status", {{"kind", "status"}, {"status", 500}}},
        {"list", {{"kind", "body"}, {"status", 200}, {"body", "[]"}}},
    };
    YouTubeChannelViewController* list = nullptr;
    for (const auto& [name, fault] : firstPageFaults) {
        SCOPED_TRACE(name);
        list = new YouTubeChannelViewController;
        list->setChannelId(QStringLiteral("UCdemo"));
        nlohmann::json once = fault;
        once["path"] = "/v1/video/getAll/UCdemo";
        once["times"] = 1;
        addFault(once);
        show(list);
        waitLoaded(list);
        EXPECT_TRUE(list->isShowingError());
        EXPECT_FALSE(list->errorLabel()->text().isEmpty());
        EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 0);
        if (std::string(name) == "list") {
            EXPECT_FALSE(
                ui::testkit::grabPng(m_window.get(), QStringLiteral("video_list_not_a_page_") + idiomName()).isEmpty());
        }
        ui::testkit::tap(list->retryButton());
        waitLoaded(list);
        EXPECT_FALSE(list->isShowingError());
        EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 20);
    }

    // A failed next page keeps the entries; retry asks for that page again.
    addFault({{"path", "/v1/channel/channelId/UCdemo"}, {"kind", "status"}, {"status", 503}, {"times", 1}});
    endDragAt(list, 0);
    waitLoaded(list);
    EXPECT_TRUE(list->isShowingError());
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 20);
    ui::testkit::tap(list->retryButton());
    waitLoaded(list);
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 40);
}

TEST_P(YouTubeListScreensTest, ALateThumbnailNeverLandsInAReusedCellAndAFailedOneLeavesNoImage) {
    std::optional<YouTubeChannel> loaded;
    m_proxy->getAllVideosForChannelId(
        QStringLiteral("UCdemo"), 20, std::nullopt, [&loaded](const YouTubeChannel& c) { loaded = c; },
        [](const Error&) {});
    ASSERT_TRUE(testsupport::spinUntil([&loaded] { return loaded.has_value(); }));
    // Videos this test alone shows, so the shared cache holds none of their thumbnails.
    const YouTubeVideo& held = loaded->items.at(11).video;
    const YouTubeVideo& failing = loaded->items.at(12).video;
    const YouTubeVideo& bare = loaded->items.at(emulator::VideoProxy::kVideoWithoutThumbnails).video;
    addFault(
        {{"path", QUrl(held.thumbnails.defaultThumbnail.url).path().toStdString()}, {"kind", "hold"}, {"times", 1}});
    addFault({{"path", QUrl(failing.thumbnails.defaultThumbnail.url).path().toStdString()},
              {"kind", "status"},
              {"status", 404},
              {"times", 1}});

    YouTubeVideoCell cell;
    cell.resize(400, YouTubeVideoCell::kItemHeight);
    cell.setVideo(held);
    EXPECT_TRUE(cell.activityIndicator()->isAnimating());
    cell.prepareForReuse();
    cell.setVideo(bare);
    EXPECT_TRUE(cell.thumbnailUrl().isEmpty());
    control("DELETE", "/_control/faults");
    const int before = YouTubeThumbnailLoader::shared().count();
    ASSERT_TRUE(testsupport::spinUntil([before] { return YouTubeThumbnailLoader::shared().count() > before; }));
    testsupport::drainMainQueue();
    EXPECT_FALSE(cell.hasImage());
    EXPECT_EQ(cell.titleLabel()->text(), bare.title);

    addFault({{"path", QUrl(failing.thumbnails.defaultThumbnail.url).path().toStdString()},
              {"kind", "status"},
              {"status", 404},
              {"times", 1}});
    cell.prepareForReuse();
    cell.setVideo(failing);
    ASSERT_TRUE(testsupport::spinUntil([&cell] { return !cell.activityIndicator()->isAnimating(); }));
    EXPECT_FALSE(cell.hasImage());
    EXPECT_EQ(cell.titleLabel()->text(), failing.title);
}

// The title colour an entry takes from the list's highlight is the readable one for that highlight, whichever
// highlights came before it (more of them than the screens keep answers for) and however often it is asked.
TEST(YouTubeVideoCellTitleColour, IsTheReadableHighlightForEveryHighlight) {
    const QColor background = Theme::activeTheme().backgroundColorLight();
    const auto readable = [&background](const QColor& tint) {
        return ui::contrast::readableTextColor(tint, {background}, ui::contrast::kMinimumTextContrast,
                                               ui::contrast::kMinimumTextContrast);
    };
    std::vector<QColor> tints{Theme::activeTheme().highlightColor(), QColor(255, 236, 120), Qt::white, Qt::black,
                              background};
    for (int hue = 0; hue < 360; hue += 15) {
        tints.push_back(QColor::fromHsv(hue, 200, 230));
    }
    YouTubeVideoCell cell;
    for (int round = 0; round < 2; ++round) {
        for (const QColor& tint : tints) {
            SCOPED_TRACE(tint.name().toStdString());
            cell.setHighlightColor(tint);
            EXPECT_EQ(cell.titleLabel()->textColor(), readable(tint));
            cell.setVideo(YouTubeVideo{});
            EXPECT_EQ(cell.titleLabel()->textColor(), readable(tint));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, YouTubeListScreensTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             return param.param == ui::Idiom::Tablet ? "Tablet" : "Phone";
                         });

}  // namespace
