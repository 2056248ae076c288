#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// A drag with one or more fingers (or the mouse, or two fingers on a touchpad). It begins once the
// fingers' centre has moved past a small threshold, so that a tap does not also start a pan.
class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    static constexpr qreal kThreshold = 10.0;

    using GestureRecognizer::GestureRecognizer;

    int minimumNumberOfTouches() const { return m_minimumTouches; }
    void setMinimumNumberOfTouches(int touches) { m_minimumTouches = std::max(1, touches); }
    int maximumNumberOfTouches() const { return m_maximumTouches; }
    void setMaximumNumberOfTouches(int touches) { m_maximumTouches = std::max(1, touches); }

    // How far the fingers' centre moved since the pan started, in view coordinates.
    QPointF translation() const { return m_translation; }
    // Lets an action consume the movement so far (set to zero to get increments).
    void setTranslation(QPointF translation);
    // Points per second over the last two samples that were apart in time on the clock.
    QPointF velocity() const { return m_velocity; }

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches, QPointF liftedAt) override;
    void nativeGesture(const QNativeGestureEvent& event) override;
    void reset() override;

private:
    // When a finger joins or leaves, the centre jumps; measuring afresh from the new centre keeps
    // the translation continuous.
    void rebase(const Touches& touches);
    void sample(QPointF centre);

    int m_minimumTouches = 1;
    int m_maximumTouches = 10;
    QPointF m_origin;
    QPointF m_offset;
    QPointF m_translation;
    QPointF m_velocity;
    QPointF m_lastCentre;
    dispatch::Clock::TimePoint m_lastTime;
};

}  // namespace ui
