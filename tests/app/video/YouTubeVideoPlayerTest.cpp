// The detail screen's player with the web engine running, offscreen, against the emulator's embed page: the page is
// asked for once, with autoplay, and loads; the page's link to the video's watch address (another host) goes to the
// system browser and the player stays on the embed page; the page's film plays in the web engine.
#include "app/video/YouTubeProxyManager.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "platform/device/SystemOpener.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebClicks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

// The detail screen's player, a web view of the web and media module.
QWebEngineView* webViewOf(const YouTubeVideoDetailViewController* detail) {
    return qobject_cast<QWebEngineView*>(detail->playerView());
}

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

    // Shows `detail` for `video` in a window, with a watch on its player set before the player is made.
    std::unique_ptr<PlayerWatch> show(YouTubeVideoDetailViewController* detail, const QUrl& embedBase,
                                      const YouTubeVideo& video) {
        detail->setEmbedBase(embedBase);
        detail->setVideo(video);
        detail->loadViewIfNeeded();
        auto* area = detail->view()->findChild<QWidget*>(QStringLiteral("videoPlayerArea"));
        if (!area) {
            delete detail;
            return nullptr;
        }
        auto watch = std::make_unique<PlayerWatch>(area);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(new ui::NavigationController(detail));
        m_window->show();
        m_window->makeKey();
        return watch;
    }

    // What `script` evaluates to on the player's page.
    static QVariant evaluate(QWebEngineView* view, const QString& script) {
        std::optional<QVariant> result;
        view->page()->runJavaScript(script, [&result](const QVariant& value) { result = value; });
        EXPECT_TRUE(testsupport::spinUntil([&result] { return result.has_value(); }, kWebEngineWait))
            << script.toStdString();
        return result.value_or(QVariant());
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
    std::unique_ptr<PlayerWatch> watch = show(detail, embedBase, video);
    ASSERT_TRUE(watch);
    PlayerWatch& player = *watch;
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.finished > 0; }, kWebEngineWait))
        << "the player page did not finish loading";
    EXPECT_EQ(player.view, detail->playerView());
    ASSERT_NE(webViewOf(detail), nullptr);
    EXPECT_TRUE(player.ok);
    EXPECT_EQ(player.started, 1);
    const QUrl shown = webViewOf(detail)->url();
    EXPECT_EQ(shown.path(), QStringLiteral("/embed/") + video.videoId);
    // The page is the emulator's player for this video.
    EXPECT_EQ(webViewOf(detail)->title(), QStringLiteral("Player"));
    std::vector<nlohmann::json> asked = embedRequests(video.videoId);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["query"], (nlohmann::json{{"autoplay", "1"}}));

    // The page's own link to the video's watch address leaves the app; the player stays where it is.
    webViewOf(detail)->page()->runJavaScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_launches.isEmpty(); }, kWebEngineWait))
        << "the link was not handed to the system";
    EXPECT_EQ(m_launches, QStringList{QString::fromLatin1(device::SystemOpener::kProgram) + QLatin1Char(' ') +
                                      QUrl(video.url).toString(QUrl::FullyEncoded)});
    // A mail link on the page, clicked as a user clicks it, goes to the mail program without the file it would
    // attach.
    m_launches.clear();
    evaluate(
        webViewOf(detail),
        QStringLiteral("var mail = document.createElement('a'); mail.id = 'mail'; mail.textContent = 'Write to us';"
                       "mail.href = 'mailto:tours@example.org?subject=Tour&attach=/home/user/.ssh/id_rsa';"
                       "mail.style = 'position: fixed; left: 10px; top: 10px; padding: 20px; background: white';"
                       "document.body.appendChild(mail); true"));
    ASSERT_TRUE(testsupport::clickWebElement(webViewOf(detail), QStringLiteral("#mail")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_launches.isEmpty(); }, kWebEngineWait))
        << "the mail link was not handed to the system";
    EXPECT_EQ(m_launches, QStringList{QString::fromLatin1(device::SystemOpener::kProgram) +
                                      QStringLiteral(" mailto:tours@example.org?subject=Tour")});
    // Coming back to the screen loads nothing again.
    detail->beginAppearanceTransition(false, false);
    detail->endAppearanceTransition();
    detail->beginAppearanceTransition(true, false);
    detail->endAppearanceTransition();
    testsupport::drainMainQueue();
    EXPECT_EQ(webViewOf(detail)->url(), shown);
    EXPECT_EQ(embedRequests(video.videoId).size(), 1u);
}

TEST_F(YouTubeVideoPlayerTest, TheEmbedPagesFilmPlaysInTheWebEngine) {
    // Content with a film of the video service, as the generator makes it: the one the embed pages play.
    const QString contentFile = m_dir.filePath(QStringLiteral("content/content.json"));
    QFile file(contentFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    nlohmann::json content = nlohmann::json::parse(file.readAll().toStdString());
    file.close();
    content["videos"] = {{{"id", "demo"},
                          {"title", "Demo film"},
                          {"streams", {{{"quality", "18"}, {"_file", "media/streams/demo-360.avi"}}}}}};
    ASSERT_TRUE(testsupport::writeFile(contentFile, content.dump()));
    std::string error;
    ASSERT_TRUE(m_server->load(&error)) << error;

    const YouTubeVideo video = firstVideo();
    ASSERT_FALSE(video.videoId.isEmpty());
    clearRequestLog();
    auto* detail = new YouTubeVideoDetailViewController;
    std::unique_ptr<PlayerWatch> watch = show(detail, QUrl(QString::fromStdString(m_server->videoProxyUrl())), video);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(testsupport::spinUntil([&] { return watch->finished > 0; }, kWebEngineWait))
        << "the player page did not finish loading";
    ASSERT_TRUE(watch->ok);

    // The film has pictures to show (HAVE_CURRENT_DATA or more), and its time runs on from where it was first
    // seen: it plays, and without a media error.
    const QString state = QStringLiteral(
        "(function(){const v=document.querySelector('video');"
        "return JSON.stringify({ready:v.readyState,time:v.currentTime,paused:v.paused,"
        "error:v.error?v.error.code:0,width:v.videoWidth});})()");
    QJsonObject seen;
    const auto look = [&] {
        seen = QJsonDocument::fromJson(evaluate(webViewOf(detail), state).toString().toUtf8()).object();
        return seen;
    };
    double firstTime = -1;
    const bool playing = testsupport::spinUntil(
        [&] {
            look();
            if (seen[QStringLiteral("error")].toInt() != 0 || seen[QStringLiteral("ready")].toInt() < 2) {
                return seen[QStringLiteral("error")].toInt() != 0;
            }
            const double time = seen[QStringLiteral("time")].toDouble();
            if (firstTime < 0) {
                firstTime = time;
            }
            return time != firstTime;
        },
        kWebEngineWait);
    const std::string last = QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_TRUE(playing) << "the film did not play: " << last;
    EXPECT_EQ(seen[QStringLiteral("error")].toInt(), 0) << last;
    EXPECT_GE(seen[QStringLiteral("ready")].toInt(), 2) << last;
    EXPECT_FALSE(seen[QStringLiteral("paused")].toBool()) << last;
    EXPECT_EQ(seen[QStringLiteral("width")].toInt(), 640) << last;
    // What plays is the WebM film.
    bool askedForFilm = false;
    for (const nlohmann::json& entry : requestLog()) {
        askedForFilm = askedForFilm || entry["path"] == "/embed/film.webm";
    }
    EXPECT_TRUE(askedForFilm);
}

}  // namespace
