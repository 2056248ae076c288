#pragma once

#include "app/viewer/MediaPlayerView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// A player's picture and controls over the whole screen: presented full screen, it turns its window full screen
// while it is shown. Its control on the bar and Escape leave full screen (as does the window leaving full screen by
// other means): the window gets its earlier state back, the screen is dismissed, and then the player's owner puts
// the picture back in its place. The player goes on as it was throughout.
//
// The owner of the player hears of the change through the platform player's full-screen notifications (posted
// here, the object being the player) and through the exit handler.
class FullScreenPlayerViewController : public ui::ViewController {
    Q_OBJECT

public:
    // Shows `playerView` (taken as a child of this screen's view) until it leaves full screen; the view is handed
    // back through the exit handler before the dismissal, so its owner may take it again.
    explicit FullScreenPlayerViewController(MediaPlayerView* playerView, QObject* parent = nullptr);
    ~FullScreenPlayerViewController() override;

    MediaPlayerView* playerView() const { return m_playerView; }
    // Runs when the player leaves full screen, after the window got its state back: `playerView` is no longer
    // this screen's.
    void setExitHandler(std::function<void(MediaPlayerView* playerView)> handler) {
        m_exitHandler = std::move(handler);
    }
    // Runs once the screen has been dismissed.
    void setDismissedHandler(std::function<void()> handler) { m_dismissedHandler = std::move(handler); }

    // Announces the change and presents this screen full screen over `presenter`.
    void presentOver(ui::ViewController* presenter);
    // Leaves full screen (the bar's control and Escape call it); nothing while not full screen.
    void leaveFullScreen();
    bool isFullScreen() const { return m_shown && !m_leaving; }
    // Escape leaves full screen, wherever the keyboard was.
    bool cancelByEscape() override {
        leaveFullScreen();
        return true;
    }

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishLeaving();

    QPointer<MediaPlayerView> m_playerView;
    QPointer<QWidget> m_window;
    Qt::WindowStates m_windowStateBefore;
    bool m_shown = false;
    bool m_leaving = false;
    std::function<void(MediaPlayerView*)> m_exitHandler;
    std::function<void()> m_dismissedHandler;
};
