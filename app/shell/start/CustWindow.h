#pragma once

#include "app/shell/start/DrawView.h"
#include "platform/ui/Window.h"

#include <QEvent>
#include <QPointF>
#include <QPointer>

// The app's one window. Its size is the screen of the device idiom the app plays.
//
// It also carries the presentation pointer: it sees every touch and mouse press of its widgets before they are
// delivered and, while presentation mode is on, lets its draw view trace them over everything on screen. The events
// themselves go on to the app unchanged.
class CustWindow final : public ui::Window {
    Q_OBJECT

public:
    // The draw view's traces and messages run on `clock`.
    explicit CustWindow(const QSize& screenSize, QWidget* parent = nullptr,
                        dispatch::Clock& clock = dispatch::Clock::system());
    ~CustWindow() override;

    // On: a fresh draw view over the whole window, in presentation mode. Off: the draw view leaves presentation
    // mode and stays, inactive, until the next switch on replaces it.
    void activatePresentation(bool on);
    DrawView* drawView() const { return m_drawView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Phase { Began, Moved, Stationary, Ended };
    // One touch of an event, in window coordinates.
    void sendEvent(Phase phase, QPointF position, QPointF previous);
    bool isOwnEvent(QObject* watched, QEvent* event, QPointF globalPosition);

    dispatch::Clock& m_clock;
    QPointer<DrawView> m_drawView;
    // The touch being followed.
    bool m_moving = false;
    bool m_tapCandidate = false;
    bool m_lineStarted = false;
    // An event that a child ignored travels on to its parents: it is followed once.
    const QEvent* m_lastEvent = nullptr;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastPosition;
};
