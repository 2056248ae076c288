#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Recognises one or more quick taps with a given number of fingers. Between taps the next press
// must come within the tap interval, and each finger must stay near where it went down.
class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT

public:
    static constexpr dispatch::Clock::Duration kDefaultTapInterval{300};
    static constexpr qreal kMovementTolerance = 10.0;
    static constexpr qreal kMultiTapDistance = 45.0;

    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = std::max(1, taps); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }
    dispatch::Clock::Duration tapInterval() const { return m_tapInterval; }
    void setTapInterval(dispatch::Clock::Duration interval) { m_tapInterval = interval; }

protected:
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches, QPointF liftedAt) override;
    void reset() override;

private:
    int m_tapsRequired = 1;
    int m_touchesRequired = 1;
    dispatch::Clock::Duration m_tapInterval = kDefaultTapInterval;
    int m_taps = 0;
    int m_mostTouches = 0;
    QPointF m_firstTap;
};

}  // namespace ui
