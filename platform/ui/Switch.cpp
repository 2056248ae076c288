/*
 * An on/off toggle built on QAbstractButton's checked state. m_knob runs from 0 (off) to 1 (on)
 * and sets both the knob's position and the track's colour. Every toggled signal goes through
 * moveKnob. m_animateNext decides whether the knob slides; it is set by setOn's argument or by
 * nextCheckState, and cleared after each toggle. valueChanged is emitted only from nextCheckState,
 * not from setOn or setChecked.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"

#include <QPainter>

namespace ui {

Switch::Switch(QWidget* parent, dispatch::Clock& clock) : QAbstractButton(parent), m_clock(clock) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { update(); });
    // Every change of the checked state moves the knob, also one made through QAbstractButton.
    connect(this, &QAbstractButton::toggled, this, [this] {
        moveKnob(m_animateNext);
        // Reset so that a later setChecked from outside jumps instead of sliding.
        m_animateNext = false;
    });
}

void Switch::setOn(bool on, bool animated) {
    // setChecked with the same value emits no toggled signal, which would leave m_animateNext set
    // for some unrelated later change.
    if (isChecked() == on)
        return;
    m_animateNext = animated;
    setChecked(on);
}

void Switch::nextCheckState() {
    // A user's click: flip, slide the knob and tell the listeners.
    m_animateNext = true;
    QAbstractButton::nextCheckState();
    emit valueChanged(isChecked());
}

void Switch::moveKnob(bool animated) {
    // The running slide is stopped, and the new one starts from the current m_knob, so reversing
    // halfway continues from where the knob is.
    if (m_animation)
        m_animation->stop();
    const qreal target = isChecked() ? 1.0 : 0.0;
    if (!animated) {
        m_knob = target;
        update();
        return;
    }
    m_animation = Animator(m_clock).value(this, m_knob, target, kAnimationDuration, [this](qreal value) {
        m_knob = value;
        update();
    });
}

QColor Switch::onTintColor() const {
    return m_onTint.isValid() ? m_onTint : Appearance::shared().tintColor();
}

void Switch::setOnTintColor(const QColor& color) {
    m_onTint = color;
    update();
}

QSize Switch::sizeHint() const {
    return QSize(51, 31);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2.0;
    // The track blends from the off grey to the tint as the knob travels.
    const QColor off = Appearance::shared().backgroundColorDark();
    const QColor on = onTintColor();
    // Each channel is blended linearly; m_knob 0.5 gives the midpoint between the off and on
    // colours.
    const QColor trackColor = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * m_knob,
                                               off.greenF() + (on.greenF() - off.greenF()) * m_knob,
                                               off.blueF() + (on.blueF() - off.blueF()) * m_knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? trackColor : trackColor.lighter(120));
    painter.drawRoundedRect(track, radius, radius);
    // At the 51x31 size hint the track is 50x30, so the knob is 26 across and travels 20 pixels
    // between 2-pixel insets.
    const qreal knobSize = track.height() - 4.0;
    const qreal travel = track.width() - knobSize - 4.0;
    const QRectF knob(track.left() + 2.0 + travel * m_knob, track.top() + 2.0, knobSize, knobSize);
    // The knob darkens slightly while the button is held down.
    painter.setBrush(isDown() ? QColor(235, 235, 235) : QColor(Qt::white));
    painter.drawEllipse(knob);
}

}  // namespace ui
