#include "app/shell/start/CustWindow.h"

#include "app/shell/start/DrawView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>

#include <cmath>

namespace {

// A press that moved less than this on both axes before it began is a tap candidate.
constexpr int kTapSlop = 6;

}  // namespace

CustWindow::CustWindow(const QSize& screenSize, QWidget* parent, dispatch::Clock& clock)
    : ui::Window(parent), m_clock(clock) {
    setWindowTitle(QStringLiteral("Folioro"));
    // A device screen does not change size under the app.
    setFixedSize(screenSize);
    makeKey();
    // Every event of the application passes here first; only this window's touches are followed.
    qApp->installEventFilter(this);
}

CustWindow::~CustWindow() {
    qApp->removeEventFilter(this);
}

void CustWindow::activatePresentation(bool on) {
    if (on) {
        if (m_drawView) {
            delete m_drawView;
        }
        m_drawView = new DrawView(this, m_clock);
        m_drawView->setGeometry(rect());
        m_drawView->show();
        m_drawView->raise();
    }
    if (m_drawView) {
        m_drawView->setPresentationMode(on);
    }
}

void CustWindow::resizeEvent(QResizeEvent* event) {
    ui::Window::resizeEvent(event);
    if (m_drawView) {
        m_drawView->setGeometry(rect());
        m_drawView->raise();
    }
}

bool CustWindow::isOwnEvent(QObject* watched, QEvent* event, QPointF globalPosition) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) {
        return false;
    }
    // An event a child ignored travels on to its parents as the same event: same object, kind, time and place.
    const auto* input = static_cast<const QInputEvent*>(event);
    if (event == m_lastEvent && event->type() == m_lastType && input->timestamp() == m_lastTimestamp &&
        globalPosition == m_lastPosition) {
        return false;
    }
    m_lastEvent = event;
    m_lastType = event->type();
    m_lastTimestamp = input->timestamp();
    m_lastPosition = globalPosition;
    return true;
}

bool CustWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A touch screen's touch that Qt also turned into mouse events is followed as the touch. Every other
            // pointer is the presenter's finger, whatever the system marks it as: a touchpad's or a remote
            // desktop's pointer comes as mouse events that the system says it made up.
            const QPointingDevice* device = mouse->pointingDevice();
            if ((device && device->type() == QInputDevice::DeviceType::TouchScreen) ||
                mouse->button() > Qt::LeftButton) {
                break;
            }
            if (event->type() == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton)) {
                break;
            }
            if (!isOwnEvent(watched, event, mouse->globalPosition())) {
                break;
            }
            const QPointF position = mapFromGlobal(mouse->globalPosition());
            const Phase phase = event->type() == QEvent::MouseButtonPress ? Phase::Began
                                : event->type() == QEvent::MouseMove      ? Phase::Moved
                                                                          : Phase::Ended;
            sendEvent(phase, position, position);
            break;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto* touch = static_cast<QTouchEvent*>(event);
            // A touchpad's touches are not places on the screen: its pointer is followed as the mouse.
            const bool onScreen = touch->device() && touch->device()->type() == QInputDevice::DeviceType::TouchScreen;
            if (!onScreen || touch->points().isEmpty() ||
                !isOwnEvent(watched, event, touch->points().first().globalPosition())) {
                break;
            }
            // With several fingers down, the first one is followed.
            const QEventPoint& point = touch->points().first();
            Phase phase = Phase::Moved;
            switch (point.state()) {
                case QEventPoint::Pressed:
                    phase = Phase::Began;
                    break;
                case QEventPoint::Stationary:
                    phase = Phase::Stationary;
                    break;
                case QEventPoint::Released:
                    phase = Phase::Ended;
                    break;
                default:
                    break;
            }
            sendEvent(phase, mapFromGlobal(point.globalPosition()), mapFromGlobal(point.globalLastPosition()));
            break;
        }
        default:
            break;
    }
    return ui::Window::eventFilter(watched, event);
}

void CustWindow::sendEvent(Phase phase, QPointF position, QPointF previous) {
    if (phase == Phase::Began && std::abs(int(position.x() - previous.x())) < kTapSlop &&
        std::abs(int(position.y() - previous.y())) < kTapSlop) {
        m_moving = false;
        m_tapCandidate = true;
        m_lineStarted = false;
    }
    if (phase == Phase::Moved && !m_moving) {
        m_moving = true;
        m_tapCandidate = false;
    }
    const bool presenting = m_drawView && m_drawView->getPresentationMode();
    if (presenting && !m_tapCandidate) {
        if (!m_lineStarted) {
            m_drawView->addLine();
            m_moving = false;
            m_tapCandidate = false;
            m_lineStarted = true;
        } else {
            m_drawView->addPoint(position);
        }
    }
    if (phase == Phase::Ended) {
        if (presenting && m_tapCandidate) {
            m_drawView->addCircle(position);
        }
        if (m_drawView) {
            m_drawView->removeLine();
        }
        m_moving = false;
        m_tapCandidate = false;
        m_lineStarted = false;
    }
}
