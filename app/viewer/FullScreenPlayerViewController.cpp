/*
 * Presents a player view full screen over another view controller, and turns the presenter's
 * window full screen while it is shown. presentOver loads the view, which moves the player view
 * into a black root widget. It then posts the will-enter notification, presents the screen,
 * records the window's earlier state and filters the window's events. leaveFullScreen can be
 * reached from Escape, from the bar's leave control or from the window dropping full screen by
 * itself. It restores the window, detaches the player view and hands it to the exit handler, then
 * dismisses; the did-exit notification and finishLeaving wait for the dismissal to complete.
 * m_shown and m_leaving together make up isFullScreen, so a second leave request returns at once.
 */
#include "app/viewer/FullScreenPlayerViewController.h"

#include "app/viewer/MediaPlayerView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/MediaPlayer.h"
#include "platform/log/Log.h"

#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// Takes the keys that its player's controls leave: Escape leaves full screen.
class FullScreenRoot final : public QWidget {
public:
    explicit FullScreenRoot(std::function<void()> escape) : m_escape(std::move(escape)) {
        // Strong focus lets the root hold the keyboard; viewDidAppear gives it the focus so Escape
        // lands here.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            // Accepted before the callback so the press is not passed on to the parent widget.
            event->accept();
            m_escape();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_escape;
};

void postAbout(const char* name, QObject* player) {
    // The player travels wrapped in a QVariant as the notification's object; with no player view
    // it is a null pointer.
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), QVariant::fromValue(player));
}

}  // namespace

FullScreenPlayerViewController::FullScreenPlayerViewController(MediaPlayerView* playerView, QObject* parent)
    : ui::ViewController(parent), m_playerView(playerView) {
    setObjectName(QStringLiteral("FullScreenPlayerViewController"));
    // It fades in and out over the screen it covers.
    setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
}

FullScreenPlayerViewController::~FullScreenPlayerViewController() {
    // Gone while full screen (its window closing): the window is not left full screen on its account.
    if (isFullScreen() && m_window && (m_window->windowState() & Qt::WindowFullScreen) &&
        !(m_windowStateBefore & Qt::WindowFullScreen)) {
        // The filter is taken off before the state is put back, so the change it causes does not
        // reach eventFilter on an object that is being destroyed.
        m_window->removeEventFilter(this);
        m_window->setWindowState(m_windowStateBefore);
    }
}

void FullScreenPlayerViewController::loadView() {
    // The lambdas hold a QPointer rather than `this`, so an Escape or a button press after this
    // controller has gone does nothing.
    const QPointer<FullScreenPlayerViewController> self(this);
    auto* root = new FullScreenRoot([self] {
        if (self) {
            self->leaveFullScreen();
        }
    });
    root->setObjectName(QStringLiteral("fullScreenPlayer"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    if (m_playerView) {
        // Reparenting makes the player view part of the root, so it goes wherever the root goes
        // until leaveFullScreen hands it back.
        m_playerView->setParent(root);
        column->addWidget(m_playerView);
        // Setting an action also shows the view's leave button, which stays hidden while no action
        // is set.
        m_playerView->setLeaveFullScreenAction([self] {
            if (self) {
                self->leaveFullScreen();
            }
        });
        m_playerView->show();
    }
    setView(root);
}

void FullScreenPlayerViewController::presentOver(ui::ViewController* presenter) {
    // A null presenter, or a second call while already shown, changes nothing and posts nothing.
    if (!presenter || m_shown) {
        return;
    }
    // The view is loaded first, so the player view is already under the root when observers hear
    // of the change.
    loadViewIfNeeded();
    m_shown = true;
    // Announced before the cover goes up, so that what it covers knows that it comes back.
    postAbout(device::MediaPlayer::kWillEnterFullScreenNotification, m_playerView ? m_playerView->player() : nullptr);
    presenter->present(this, ui::PresentationStyle::FullScreen, true);
    // The window is read after presenting, from the presenter's own view, so it is the window the
    // screen now covers.
    m_window = presenter->view()->window();
    if (m_window) {
        // The earlier state is kept so that leaving can restore it exactly. The full-screen flag
        // is ORed in, so flags such as maximised survive the round trip.
        m_windowStateBefore = m_window->windowState();
        m_window->installEventFilter(this);
        m_window->setWindowState(m_windowStateBefore | Qt::WindowFullScreen);
        LOG_INFO(QStringLiteral("A film went full screen"));
    }
}

void FullScreenPlayerViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Escape reaches this screen whatever had the keyboard before it.
    view()->setFocus(Qt::OtherFocusReason);
}

bool FullScreenPlayerViewController::eventFilter(QObject* watched, QEvent* event) {
    // The window left full screen by other means (the window manager's own control): so does the player.
    if (watched == m_window && event->type() == QEvent::WindowStateChange && isFullScreen() &&
        !(m_window->windowState() & Qt::WindowFullScreen)) {
        leaveFullScreen();
    }
    // The base result is returned, so the window's state event is never swallowed here.
    return ui::ViewController::eventFilter(watched, event);
}

void FullScreenPlayerViewController::leaveFullScreen() {
    if (!isFullScreen()) {
        return;
    }
    // Set first, so Escape pressed again, the bar's control or the window filter arriving during
    // the dismissal all return at the check above.
    m_leaving = true;
    if (m_window) {
        m_window->removeEventFilter(this);
        // Restored only when this screen added the flag. For example, a window that was already
        // full screen before presentOver stays full screen.
        if ((m_window->windowState() & Qt::WindowFullScreen) && !(m_windowStateBefore & Qt::WindowFullScreen)) {
            m_window->setWindowState(m_windowStateBefore);
        }
    }
    LOG_INFO(QStringLiteral("A film left full screen"));
    MediaPlayerView* playerView = m_playerView;
    // The player is captured before the view is detached, so the did-exit notification can still
    // name it if it outlives the dismissal.
    const QPointer<QObject> player(playerView ? playerView->player() : nullptr);
    if (playerView) {
        // Clearing the action hides the leave button and drops the lambda that points back here.
        playerView->setLeaveFullScreenAction({});
    }
    // Cleared before the exit handler runs, so playerView() is null while the handler reparents
    // the view elsewhere.
    m_playerView = nullptr;
    if (m_exitHandler) {
        m_exitHandler(playerView);
    }
    const QPointer<FullScreenPlayerViewController> self(this);
    // The did-exit notification and finishLeaving run only once the dismissal animation is done.
    dismiss(true, [self, player] {
        postAbout(device::MediaPlayer::kDidExitFullScreenNotification, player);
        if (self) {
            self->finishLeaving();
        }
    });
}

void FullScreenPlayerViewController::finishLeaving() {
    // m_shown is cleared before the dismissed handler runs, so the handler sees the screen as no
    // longer shown.
    m_shown = false;
    if (m_dismissedHandler) {
        m_dismissedHandler();
    }
}
