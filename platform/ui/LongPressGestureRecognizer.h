#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Begins once the fingers have stayed down, nearly still, for the minimum duration (measured on
// the recogniser's clock); reports moves as changes and ends when the fingers lift. With a mouse, a
// press of the secondary button begins it at once: moving with the button down changes it and
// letting go ends it, as a finger held long enough does.
class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    static constexpr dispatch::Clock::Duration kDefaultMinimumPressDuration{500};
    static constexpr qreal kDefaultAllowableMovement = 10.0;

    using GestureRecognizer::GestureRecognizer;

    dispatch::Clock::Duration minimumPressDuration() const { return m_minimumDuration; }
    void setMinimumPressDuration(dispatch::Clock::Duration duration) { m_minimumDuration = duration; }
    qreal allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(qreal distance) { m_allowableMovement = distance; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches, QPointF liftedAt) override;
    bool secondaryPress(QEvent::Type type) override;

private:
    dispatch::Clock::Duration m_minimumDuration = kDefaultMinimumPressDuration;
    qreal m_allowableMovement = kDefaultAllowableMovement;
    int m_touchesRequired = 1;
};

}  // namespace ui
