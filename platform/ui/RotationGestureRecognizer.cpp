#include "platform/ui/RotationGestureRecognizer.h"

#include <QNativeGestureEvent>

#include <cmath>
#include <numbers>

namespace ui {

namespace {
// Screen y grows downwards, so atan2 on screen coordinates already counts clockwise as positive.
qreal angleOf(const Touches& touches) {
    const QPointF d = touches[1].position - touches[0].position;
    return std::atan2(d.y(), d.x()) * 180.0 / std::numbers::pi;
}

// The shortest turn from one angle to another, so that crossing ±180° does not jump a full turn.
qreal turn(qreal from, qreal to) {
    qreal delta = std::fmod(to - from, 360.0);
    if (delta > 180.0)
        delta -= 360.0;
    else if (delta < -180.0)
        delta += 360.0;
    return delta;
}
}  // namespace

void RotationGestureRecognizer::setRotation(qreal degrees) {
    m_rotation = degrees;
    m_baseRotation = degrees;
    m_turned = 0.0;
}

void RotationGestureRecognizer::measureFrom(const Touches& touches) {
    m_baseRotation = m_rotation;
    m_measuring = touches.size() >= 2;
    m_turned = 0.0;
    if (m_measuring)
        m_lastAngle = angleOf(touches);
}

void RotationGestureRecognizer::touchesBegan(const Touches& touches) {
    measureFrom(touches);
}

void RotationGestureRecognizer::touchesMoved(const Touches& touches) {
    if (touches.size() < 2 || !m_measuring)
        return;
    // Accumulate turn by turn so that more than half a revolution is still counted correctly.
    const qreal angle = angleOf(touches);
    m_turned += turn(m_lastAngle, angle);
    m_lastAngle = angle;
    m_rotation = m_baseRotation + m_turned;
    const GestureState state = logicalState();
    if (isInProgress(state))
        setState(GestureState::Changed);
    else if (std::abs(m_turned) >= kThreshold)
        setState(GestureState::Began);
}

void RotationGestureRecognizer::touchesEnded(const Touches& touches, QPointF) {
    if (!endsTwoFingerGesture(touches)) {
        measureFrom(touches);
    }
}

void RotationGestureRecognizer::nativeGesture(const QNativeGestureEvent& event) {
    const bool inProgress = isInProgress(logicalState());
    switch (event.gestureType()) {
        case Qt::RotateNativeGesture:
            m_rotation += event.value();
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

void RotationGestureRecognizer::reset() {
    m_rotation = m_baseRotation = m_turned = m_lastAngle = 0.0;
    m_measuring = false;
}

}  // namespace ui
