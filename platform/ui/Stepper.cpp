/*
 * Steps a value between two bounds with a minus half and a plus half. Every change goes through
 * setValue, which clamps the value and emits valueChanged only when it actually changes. The bound
 * setters keep the minimum no greater than the maximum by moving the other bound, then re-clamp. A
 * press records a half, and a release inside the same half steps through increment or decrement
 * into stepBy. Painting uses the same canIncrement and canDecrement tests, so a dimmed half is one
 * a click would not step.
 */
#include "platform/ui/Stepper.h"

#include "platform/ui/Appearance.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

Stepper::Stepper(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Repaints on theme changes because the default tint comes from Appearance.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { update(); });
}

void Stepper::setValue(double value) {
    const double bounded = std::clamp(value, m_minimum, m_maximum);
    // Compared after clamping: with a maximum of 100 and a value of 100, setValue(150) stays at
    // 100 and emits nothing.
    if (bounded == m_value)
        return;
    m_value = bounded;
    update();
    emit valueChanged(m_value);
}

void Stepper::clampToBounds() {
    setValue(m_value);
    // Repaints even when the value did not move, since new bounds can change which half is dimmed.
    update();
}

void Stepper::setMinimumValue(double minimum) {
    m_minimum = minimum;
    // For example, with a maximum of 100, setMinimumValue(150) raises the maximum to 150 and
    // clamps the value up to 150.
    m_maximum = std::max(m_maximum, minimum);
    clampToBounds();
}

void Stepper::setMaximumValue(double maximum) {
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    clampToBounds();
}

void Stepper::setStepValue(double step) {
    // Zero, negative and NaN steps all fail this test and leave the step unchanged.
    if (step > 0.0)
        m_step = step;
}

void Stepper::setWraps(bool wraps) {
    m_wraps = wraps;
    // Wrapping changes canIncrement and canDecrement, so the dimming of the halves must be
    // redrawn.
    update();
}

void Stepper::stepBy(int direction) {
    // With bounds 0 to 10, step 3 and value 9, next is 12: that becomes 0 when wrapping and 10
    // otherwise.
    const double next = m_value + direction * m_step;
    // Wrapping goes to the opposite bound rather than carrying the remainder, so the far end is
    // always reachable in one step.
    if (next > m_maximum)
        setValue(m_wraps ? m_minimum : m_maximum);
    else if (next < m_minimum)
        setValue(m_wraps ? m_maximum : m_minimum);
    else
        setValue(next);
}

void Stepper::increment() {
    // Without wrapping, a call at the maximum does nothing; with wrapping it always steps.
    if (canIncrement())
        stepBy(1);
}

void Stepper::decrement() {
    if (canDecrement())
        stepBy(-1);
}

QColor Stepper::tintColor() const {
    return m_tint.isValid() ? m_tint : Appearance::shared().tintColor();
}

void Stepper::setTintColor(const QColor& color) {
    m_tint = color;
    update();
}

QSize Stepper::sizeHint() const {
    return QSize(94, 29);
}

void Stepper::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    // Splits at half the width: on a 94-wide stepper, x 46.9 is minus and x 47 is plus.
    m_pressed = event->position().x() < width() / 2.0 ? Half::Minus : Half::Plus;
    update();
    event->accept();
}

void Stepper::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no recorded press, for example after an ignored press, is passed on.
    if (event->button() != Qt::LeftButton || m_pressed == Half::None) {
        event->ignore();
        return;
    }
    const Half pressed = m_pressed;
    // Cleared before stepping so the repaint shows the half as released.
    m_pressed = Half::None;
    // Like a button, the step happens on release inside the half that was pressed.
    const bool inMinus = rect().contains(event->position().toPoint()) && event->position().x() < width() / 2.0;
    const bool inPlus = rect().contains(event->position().toPoint()) && event->position().x() >= width() / 2.0;
    if (pressed == Half::Minus && inMinus)
        decrement();
    else if (pressed == Half::Plus && inPlus)
        increment();
    update();
    event->accept();
}

void Stepper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = isEnabled() ? tintColor() : QColor(Qt::gray);
    // The half-pixel inset puts the 1-pixel pen on pixel centres so the lines stay sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(tint, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 4, 4);
    const qreal middle = frame.center().x();
    painter.drawLine(QPointF(middle, frame.top()), QPointF(middle, frame.bottom()));

    // A pressed half gets a 20% tint fill. The mark is dimmed to 35% when that half cannot step,
    // and its arm is a fifth of the half's smaller side.
    const auto drawHalf = [&](const QRectF& half, bool enabled, bool pressed, bool plus) {
        if (pressed) {
            QColor fill = tint;
            fill.setAlphaF(0.2);
            painter.fillRect(half.adjusted(1, 1, -1, -1), fill);
        }
        QColor mark = tint;
        if (!enabled)
            mark.setAlphaF(0.35);
        painter.setPen(QPen(mark, 1.5));
        const QPointF c = half.center();
        const qreal arm = std::min(half.width(), half.height()) / 5.0;
        painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
        if (plus)
            painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    };
    drawHalf(QRectF(frame.left(), frame.top(), middle - frame.left(), frame.height()), canDecrement(),
             m_pressed == Half::Minus, false);
    drawHalf(QRectF(middle, frame.top(), frame.right() - middle, frame.height()), canIncrement(),
             m_pressed == Half::Plus, true);
}

}  // namespace ui
