#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace device {

// The application's lifecycle as a phone reports it, read from a desktop: the app is active while its window has
// the focus, inactive while another window has it, in the background while its window is minimised or hidden, and
// terminating when the application quits. Signals are emitted on the main thread, in the phone's order: leaving
// the front gives willResignActive then didEnterBackground; coming back gives willEnterForeground then, once the
// window has the focus, didBecomeActive.
class ApplicationLifecycle : public QObject {
    Q_OBJECT

public:
    enum class State { Inactive, Active, Background };

    static ApplicationLifecycle& shared();

    // Follows `window` (its activation, minimising and hiding) and the application's quit.
    void attach(QWidget* window);
    State state() const { return m_state; }

    // Moves to `state` as if the window system had said so (tests, and a platform without focus events).
    void moveTo(State state);
    // Tells the observers the application ends, once.
    void terminate();

    void _reset();

signals:
    void willResignActive();
    void didEnterBackground();
    void willEnterForeground();
    void didBecomeActive();
    void willTerminate();

private:
    ApplicationLifecycle();
    ~ApplicationLifecycle() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Where the window's own state (shown, minimised, active) puts the app.
    void followWindow();
    void followApplicationState(Qt::ApplicationState state);

    QPointer<QWidget> m_window;
    State m_state = State::Inactive;
    bool m_terminated = false;
    QMetaObject::Connection m_applicationStateConnection;
    QMetaObject::Connection m_quitConnection;
};

}  // namespace device
