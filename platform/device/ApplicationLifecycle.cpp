#include "platform/device/ApplicationLifecycle.h"

#include "platform/device/UserNotifications.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace device {

ApplicationLifecycle& ApplicationLifecycle::shared() {
    static ApplicationLifecycle instance;
    return instance;
}

ApplicationLifecycle::ApplicationLifecycle() {
    // Notifications ask the app before they interrupt it in front; the notification centre stays free of widgets
    // by asking through this check instead of knowing the lifecycle.
    UserNotificationCenter::shared().setInFrontCheck([this] { return m_state == State::Active; });
}

ApplicationLifecycle::~ApplicationLifecycle() {
    UserNotificationCenter::shared().setInFrontCheck({});
}

void ApplicationLifecycle::attach(QWidget* window) {
    if (m_window != nullptr) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (window == nullptr) {
        return;
    }
    window->installEventFilter(this);
    if (!m_applicationStateConnection) {
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            m_applicationStateConnection = connect(application, &QGuiApplication::applicationStateChanged, this,
                                                   &ApplicationLifecycle::followApplicationState);
        }
    }
    if (!m_quitConnection && QCoreApplication::instance() != nullptr) {
        m_quitConnection = connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                                   &ApplicationLifecycle::terminate);
    }
    // A window attached before it is shown leaves the app as it is (inactive at launch); one that already has the
    // focus makes it active.
    if (window->isVisible() && !window->isMinimized() && window->isActiveWindow()) {
        moveTo(State::Active);
    }
}

bool ApplicationLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (m_window == nullptr || watched != m_window.data()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::WindowActivate:
            if (m_window->isVisible() && !m_window->isMinimized()) {
                moveTo(State::Active);
            }
            break;
        case QEvent::WindowDeactivate:
            // Losing the focus to a window elsewhere leaves the app visible: inactive, not in the background. A window
            // minimised or hidden is in the background already and stays there.
            if (m_state == State::Active) {
                moveTo(State::Inactive);
            }
            break;
        case QEvent::WindowStateChange:
        case QEvent::Show:
            followWindow();
            break;
        case QEvent::Hide:
            moveTo(State::Background);
            break;
        default:
            break;
    }
    return false;
}

void ApplicationLifecycle::followWindow() {
    if (m_window == nullptr) {
        return;
    }
    if (m_window->isMinimized()) {
        moveTo(State::Background);
    } else if (m_state == State::Background && m_window->isVisible()) {
        moveTo(m_window->isActiveWindow() ? State::Active : State::Inactive);
    }
}

void ApplicationLifecycle::followApplicationState(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive:
            if (m_window != nullptr && m_window->isVisible() && !m_window->isMinimized() &&
                m_window->isActiveWindow()) {
                moveTo(State::Active);
            }
            break;
        case Qt::ApplicationInactive:
            if (m_state == State::Active) {
                moveTo(State::Inactive);
            }
            break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            moveTo(State::Background);
            break;
    }
}

void ApplicationLifecycle::moveTo(State state) {
    if (m_terminated || state == m_state) {
        return;
    }
    // The phone's order: the app leaves the front before it goes to the background, and comes to the foreground
    // before it becomes active. The state is set before each signal, so an observer that asks sees where the app is.
    if (m_state == State::Active) {
        m_state = State::Inactive;
        emit willResignActive();
    }
    if (state == State::Background) {
        if (m_state != State::Background) {
            m_state = State::Background;
            emit didEnterBackground();
        }
        return;
    }
    if (m_state == State::Background) {
        m_state = State::Inactive;
        emit willEnterForeground();
    }
    if (state == State::Active && m_state != State::Active) {
        m_state = State::Active;
        emit didBecomeActive();
    }
}

void ApplicationLifecycle::terminate() {
    if (m_terminated) {
        return;
    }
    m_terminated = true;
    emit willTerminate();
}

void ApplicationLifecycle::_reset() {
    if (m_window != nullptr) {
        m_window->removeEventFilter(this);
    }
    m_window = nullptr;
    disconnect(m_applicationStateConnection);
    disconnect(m_quitConnection);
    m_applicationStateConnection = {};
    m_quitConnection = {};
    m_state = State::Inactive;
    m_terminated = false;
}

}  // namespace device
