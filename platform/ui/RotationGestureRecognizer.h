#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Two fingers turning about each other, or a touchpad rotation. The rotation is in degrees,
// clockwise on screen being positive (as QTransform::rotate takes it), added onto whatever the
// action last set.
class RotationGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    // How far, in degrees, the fingers must turn before the rotation begins.
    static constexpr qreal kThreshold = 5.0;

    using GestureRecognizer::GestureRecognizer;

    qreal rotation() const { return m_rotation; }
    void setRotation(qreal degrees);

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches, QPointF liftedAt) override;
    void nativeGesture(const QNativeGestureEvent& event) override;
    void reset() override;

private:
    void measureFrom(const Touches& touches);

    qreal m_rotation = 0.0;
    qreal m_baseRotation = 0.0;
    qreal m_turned = 0.0;
    qreal m_lastAngle = 0.0;
    bool m_measuring = false;
};

}  // namespace ui
