#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Two fingers moving apart or together, or a touchpad zoom. The scale is the ratio of the current
// finger distance to the distance when the pinch started; it multiplies onto the scale the action
// may have set, so an action can reset it to 1 and apply increments.
class PinchGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    // How far, in points, the finger distance must change before the pinch begins.
    static constexpr qreal kThreshold = 5.0;

    using GestureRecognizer::GestureRecognizer;

    qreal scale() const { return m_scale; }
    void setScale(qreal scale);

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches, QPointF liftedAt) override;
    void nativeGesture(const QNativeGestureEvent& event) override;
    void reset() override;

private:
    void measureFrom(const Touches& touches);

    qreal m_scale = 1.0;
    qreal m_baseScale = 1.0;
    qreal m_startDistance = 0.0;
    qreal m_lastDistance = 0.0;
};

}  // namespace ui
