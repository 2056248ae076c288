/*
 * Builds the video player: a web view whose page lets navigation load only where youtubelinks
 * allows it. The page hands links marked for outside to the system and opens no new windows.
 */
#include "app/video/YouTubePlayerView.h"

#include "app/video/YouTubeVideoLinks.h"
#include "platform/device/SystemOpener.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace youtubeplayer {

namespace {

// Keeps the player on the embed host and hands other web and mail links to the system.
class PlayerPage final : public QWebEnginePage {
public:
    PlayerPage(QUrl embedBase, QObject* parent) : QWebEnginePage(parent), m_base(std::move(embedBase)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        switch (youtubelinks::playerNavigation(m_base, url)) {
            case youtubelinks::PlayerNavigation::Load:
                return true;
            case youtubelinks::PlayerNavigation::OpenOutside:
                // Only main-frame navigations go to the system; a frame inside the page that tries
                // such a link is just refused.
                if (isMainFrame) {
                    device::SystemOpener::openURL(url);
                }
                return false;
            case youtubelinks::PlayerNavigation::Refuse:
                return false;
        }
        return false;
    }
    // Returning no page refuses every popup or new window.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QUrl m_base;
};

}  // namespace

QWidget* makePlayerView(const QUrl& embedBase, const QUrl& address, QWidget* parent) {
    auto* player = new QWebEngineView(parent);
    // The page is parented to the view, so it is destroyed with it.
    auto* page = new PlayerPage(embedBase, player);
    // Set before the page is installed and loaded, so playback can start without a tap.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    player->setPage(page);
    player->load(address);
    return player;
}

}  // namespace youtubeplayer
