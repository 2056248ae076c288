// The detail screen's player with the web engine running, offscreen, against the emulator's embed page: the page is
// asked for once, with autoplay, and loads; the page's link to the video's watch address (another host) goes to the
// system browser and the player stays on the embed page.
#include "app/video/YouTubeProxyManager.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "platform/device/SystemOpener.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The web engine's first start on a machine busy with other tests can take many seconds.
constexpr std::chrono::seconds kWebEngineWait(120);

// Catches the player view when its placeholder polishes it, which is before its page is loaded, so that no signal
// of the load is missed.
class PlayerWatch final : public QObject {
public:
    explicit PlayerWatch(QWidget* area) { area->installEventFilter(this); }

    QWebEngineView* view = nullptr;
    int started = 0;
    int finished = 0;
    bool ok = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ChildPolished || view) {
            return false;
        }
        view = qobject_cast<QWebEngineView*>(static_cast<QChildEvent*>(event)->child());
        if (view) {
            connect(view, &QWebEngineView::loadStarted, this, [this] { ++started; });
            connect(view, &QWebEngineView::loadFinished, this, [this](bool success) {
                ++finished;
                ok = success;
            });
        }
        return false;
    }
};

class YouTubeVideoPlayerTest : public backendtest::BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        device::SystemOpener::setLauncher([this](const QString& program, const QStringList& arguments) {
            m_launches.push_back(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            return true;
        });
    }
    void TearDown() override {
        m_window.reset();
        testsupport::drainMainQueue();
        device::SystemOpener::setLauncher(nullptr);
        BackendTestWorld::TearDown();
    }

    YouTubeVideo firstVideo() {
        std::optional<YouTubeChannel> page;
        YouTubeProxyManager proxy(QUrl(QString::fromStdString(m_server->videoProxyUrl())));
        proxy.getAllVideosForChannelId(
            QStringLiteral("UCdemo"), 20, std::nullopt, [&page](const YouTubeChannel& c) { page = c; },
            [](const Error&) {});
        EXPECT_TRUE(testsupport::spinUntil([&page] { return page.has_value(); }));
        return page && !page->items.empty() ? page->items.front().video : YouTubeVideo();
    }

    // The logged requests of the embed page of `videoId` (not its film).
    std::vector<nlohmann::json> embedRequests(const QString& videoId) {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& entry : requestLog()) {
            if (entry["path"] == "/embed/" + videoId.toStdString()) {
                found.push_back(entry);
            }
        }
        return found;
    }

    std::unique_ptr<ui::Window> m_window;
    QStringList m_launches;
};

TEST_F(YouTubeVideoPlayerTest, TheEmbedPageLoadsOnceWithAutoplayAndALinkOffTheEmbedHostGoesToTheSystem) {
    const YouTubeVideo video = firstVideo();
    ASSERT_FALSE(video.videoId.isEmpty());
    ASSERT_FALSE(video.url.isEmpty());
    const QUrl embedBase(QString::fromStdString(m_server->videoProxyUrl()));
    ASSERT_NE(QUrl(video.url).host(), embedBase.host());
    clearRequestLog();

    auto* detail = new YouTubeVideoDetailViewController;
    detail->setEmbedBase(embedBase);
    detail->setVideo(video);
    detail->loadViewIfNeeded();
    auto* area = detail->view()->findChild<QWidget*>(QStringLiteral("videoPlayerArea"));
    ASSERT_NE(area, nullptr);
    PlayerWatch player(area);
    m_window = std::make_unique<ui::Window>();
    m_window->resize(ui::Device::screenSize());
    m_window->setRootViewController(new ui::NavigationController(detail));
    m_window->show();
    m_window->makeKey();

    ASSERT_TRUE(testsupport::spinUntil([&] { return player.finished > 0; }, kWebEngineWait))
        << "the player page did not finish loading";
    EXPECT_EQ(player.view, detail->playerView());
    EXPECT_TRUE(player.ok);
    EXPECT_EQ(player.started, 1);
    const QUrl shown = detail->playerView()->url();
    EXPECT_EQ(shown.path(), QStringLiteral("/embed/") + video.videoId);
    // The page is the emulator's player for this video.
    EXPECT_EQ(detail->playerView()->title(), QStringLiteral("Player"));
    std::vector<nlohmann::json> asked = embedRequests(video.videoId);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["query"], (nlohmann::json{{"autoplay", "1"}}));

    // The page's own link to the video's watch address leaves the app; the player stays where it is.
    detail->playerView()->page()->runJavaScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_launches.isEmpty(); }, kWebEngineWait))
        << "the link was not handed to the system";
    EXPECT_EQ(m_launches, QStringList{QString::fromLatin1(device::SystemOpener::kProgram) + QLatin1Char(' ') +
                                      QUrl(video.url).toString(QUrl::FullyEncoded)});
    // Coming back to the screen loads nothing again.
    detail->beginAppearanceTransition(false, false);
    detail->endAppearanceTransition();
    detail->beginAppearanceTransition(true, false);
    detail->endAppearanceTransition();
    testsupport::drainMainQueue();
    EXPECT_EQ(detail->playerView()->url(), shown);
    EXPECT_EQ(embedRequests(video.videoId).size(), 1u);
}

}  // namespace
