/*
 * Turns two fingers' changing distance, or a touchpad zoom, into a scale: the current distance
 * over the distance at the start, multiplied onto a base scale. measureFrom re-bases whenever the
 * set of touches changes, so the scale carries on from its current value instead of jumping. The
 * pinch begins only once the distance has changed by kThreshold points.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <QLineF>
#include <QNativeGestureEvent>

#include <cmath>

namespace ui {

namespace {
qreal spread(const Touches& touches) {
    // Only the first two touches count; callers make sure there are at least two.
    return QLineF(touches[0].position, touches[1].position).length();
}
}  // namespace

// The given scale becomes the base and the last distance the new start, so later moves multiply
// from now: set to 1 at 200 points apart, then at 220 the scale reads 1.1.
void PinchGestureRecognizer::setScale(qreal scale) {
    m_scale = scale;
    m_baseScale = scale;
    m_startDistance = m_lastDistance;
}

void PinchGestureRecognizer::measureFrom(const Touches& touches) {
    m_baseScale = m_scale;
    // With fewer than two touches the start distance is 0, which touchesMoved treats as not
    // measuring.
    m_startDistance = touches.size() >= 2 ? spread(touches) : 0.0;
    m_lastDistance = m_startDistance;
}

void PinchGestureRecognizer::touchesBegan(const Touches& touches) {
    measureFrom(touches);
}

void PinchGestureRecognizer::touchesMoved(const Touches& touches) {
    // The zero check also keeps the ratio below from dividing by zero.
    if (touches.size() < 2 || m_startDistance <= 0.0)
        return;
    m_lastDistance = spread(touches);
    // With a base of 1, a start of 100 points and a current 150, the scale is 1.5.
    m_scale = m_baseScale * m_lastDistance / m_startDistance;
    const GestureState state = logicalState();
    if (isInProgress(state))
        setState(GestureState::Changed);
    else if (std::abs(m_lastDistance - m_startDistance) >= kThreshold)
        setState(GestureState::Began);
}

void PinchGestureRecognizer::touchesEnded(const Touches& touches, QPointF) {
    // When endsTwoFingerGesture answers false, the remaining touches are measured afresh from the
    // current scale.
    if (!endsTwoFingerGesture(touches)) {
        measureFrom(touches);
    }
}

void PinchGestureRecognizer::nativeGesture(const QNativeGestureEvent& event) {
    const bool inProgress = isInProgress(logicalState());
    switch (event.gestureType()) {
        case Qt::ZoomNativeGesture:
            // The touchpad reports the change since its last event as a fraction.
            m_scale *= 1.0 + event.value();
            setState(inProgress ? GestureState::Changed : GestureState::Began);
            break;
        case Qt::EndNativeGesture:
            if (inProgress)
                setState(GestureState::Ended);
            break;
        default:
            break;
    }
}

void PinchGestureRecognizer::reset() {
    m_scale = m_baseScale = 1.0;
    m_startDistance = m_lastDistance = 0.0;
}

}  // namespace ui
