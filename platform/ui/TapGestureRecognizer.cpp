/*
 * Counts quick taps made with a required number of fingers while the recognizer is Possible.
 * touchesBegan tracks the peak finger count and where the first tap landed, touchesMoved fails on
 * drift, and touchesEnded counts a tap once every finger is up, then either recognizes or arms a
 * timer that fails unless another press arrives. reset clears the counters.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <QLineF>

namespace ui {

void TapGestureRecognizer::touchesBegan(const Touches& touches) {
    if (logicalState() != GestureState::Possible)
        return;
    // The next tap arrived in time; the interval only covers the gap between taps.
    cancelScheduled();
    // A peak, because fingers may land one at a time within a single tap.
    m_mostTouches = std::max(m_mostTouches, static_cast<int>(touches.size()));
    if (m_mostTouches > m_touchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    const QPointF at = centroid(touches);
    // Later taps are measured against the first tap, not the previous one.
    if (m_taps == 0 && touches.size() == 1)
        m_firstTap = at;
    else if (m_taps > 0 && QLineF(m_firstTap, at).length() > kMultiTapDistance)
        setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesMoved(const Touches& touches) {
    if (logicalState() != GestureState::Possible)
        return;
    for (const Touch& t : touches) {
        if (QLineF(t.startPosition, t.position).length() > kMovementTolerance) {
            setState(GestureState::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const Touches& touches, QPointF) {
    // Only the lift of the last finger completes a tap.
    if (logicalState() != GestureState::Possible || !touches.empty())
        return;
    // Too few fingers also fails: a required two-finger tap made with one finger.
    if (m_mostTouches != m_touchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    m_mostTouches = 0;
    ++m_taps;
    if (m_taps >= m_tapsRequired) {
        setState(GestureState::Recognized);
        return;
    }
    // touchesBegan of the next tap cancels this timer.
    scheduleAfter(m_tapInterval, [this] { setState(GestureState::Failed); });
}

void TapGestureRecognizer::reset() {
    m_taps = 0;
    m_mostTouches = 0;
    m_firstTap = {};
}

}  // namespace ui
