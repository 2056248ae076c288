/*
 * Reports a pan as the movement of the touches' centroid: translation is a stored offset plus how
 * far the centroid moved from an origin, and that origin and offset are re-based whenever fingers
 * join or leave so the value does not jump. Each move is timed against clock() to give a velocity.
 * Touchpad pans skip the threshold and add the system's deltas straight onto the translation.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <QLineF>
#include <QNativeGestureEvent>

namespace ui {

void PanGestureRecognizer::setTranslation(QPointF translation) {
    // Setting the offset and taking the last centre as origin makes the next move add only what
    // happens after this call: set to zero, then a 3-point move reports (3, 0).
    m_translation = translation;
    m_offset = translation;
    m_origin = m_lastCentre;
}

// If the translation is (20, 0) and a second finger shifts the centroid by 50 points, the offset
// keeps (20, 0) and the origin becomes the new centroid, so the translation stays (20, 0).
void PanGestureRecognizer::rebase(const Touches& touches) {
    m_offset = m_translation;
    m_origin = centroid(touches);
    m_lastCentre = m_origin;
    m_lastTime = clock().now();
}

void PanGestureRecognizer::sample(QPointF centre) {
    const auto now = clock().now();
    const auto elapsed = std::chrono::duration<qreal>(now - m_lastTime).count();
    // Events that arrive at the same clock time (as in a test that does not advance its clock)
    // keep the last measured velocity rather than dividing by zero.
    if (elapsed > 0) {
        // Velocity is the displacement since the last sample divided by the seconds between them:
        // 12 points in 0.04 seconds gives 300 points per second.
        m_velocity = (centre - m_lastCentre) / elapsed;
        m_lastTime = now;
    }
    m_lastCentre = centre;
}

void PanGestureRecognizer::touchesBegan(const Touches& touches) {
    if (static_cast<int>(touches.size()) > m_maximumTouches) {
        // Too many fingers end a pan already under way and fail one that had not yet begun.
        setState(isInProgress(logicalState()) ? GestureState::Ended : GestureState::Failed);
        return;
    }
    rebase(touches);
}

void PanGestureRecognizer::touchesMoved(const Touches& touches) {
    const QPointF centre = centroid(touches);
    sample(centre);
    // The translation is updated before any state change, so observers of Began already see the
    // movement past the threshold.
    m_translation = m_offset + (centre - m_origin);
    const GestureState state = logicalState();
    if (isInProgress(state)) {
        setState(GestureState::Changed);
        return;
    }
    const int count = static_cast<int>(touches.size());
    // A centroid moved by (6, 8) is 10 points away and meets kThreshold; with fewer than the
    // minimum number of touches the pan keeps waiting however far they move.
    if (count >= m_minimumTouches && QLineF(QPointF(), m_translation).length() >= kThreshold)
        setState(GestureState::Began);
}

void PanGestureRecognizer::touchesEnded(const Touches& touches, QPointF) {
    const bool inProgress = isInProgress(logicalState());
    // While fingers remain, measuring restarts from them; a pan under way ends once they fall
    // below the minimum.
    if (!touches.empty()) {
        rebase(touches);
        if (inProgress && static_cast<int>(touches.size()) < m_minimumTouches)
            setState(GestureState::Ended);
        return;
    }
    // The last finger lifting ends a pan, or fails one that never began, such as a tap.
    setState(inProgress ? GestureState::Ended : GestureState::Failed);
}

void PanGestureRecognizer::nativeGesture(const QNativeGestureEvent& event) {
    const bool inProgress = isInProgress(logicalState());
    switch (event.gestureType()) {
        case Qt::BeginNativeGesture:
            // Touchpad samples use the accumulated translation as their centre, so the previous
            // centre starts at zero.
            m_lastCentre = QPointF();
            m_lastTime = clock().now();
            break;
        case Qt::PanNativeGesture: {
            m_translation += event.delta();
            sample(m_translation);
            // A touchpad pan begins on its first event, with no threshold.
            setState(inProgress ? GestureState::Changed : GestureState::Began);
            break;
        }
        case Qt::EndNativeGesture:
            if (inProgress)
                setState(GestureState::Ended);
            break;
        default:
            break;
    }
}

void PanGestureRecognizer::reset() {
    // Zero everything and restart the timing base so the next gesture's first velocity is measured
    // from now.
    m_origin = m_offset = m_translation = m_velocity = m_lastCentre = QPointF();
    m_lastTime = clock().now();
}

}  // namespace ui
