#pragma once

#include "platform/core/Clock.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

namespace ui {

class Animation;

// An on/off switch. A click flips it and emits `valueChanged`; setting it from code does not,
// so a screen that mirrors a setting into the switch does not write the setting back.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr dispatch::Clock::Duration kAnimationDuration{200};

    explicit Switch(QWidget* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());

    bool isOn() const { return isChecked(); }
    void setOn(bool on, bool animated = false);

    // An invalid colour (the default) means the Appearance tint colour.
    QColor onTintColor() const;
    void setOnTintColor(const QColor& color);

    // Where the knob is drawn, 0 (off) to 1 (on); moves over the animation after a change.
    qreal knobPosition() const { return m_knob; }

    QSize sizeHint() const override;

signals:
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    void moveKnob(bool animated);

    dispatch::Clock& m_clock;
    QPointer<Animation> m_animation;
    QColor m_onTint;
    qreal m_knob = 0.0;
    bool m_animateNext = false;
};

}  // namespace ui
