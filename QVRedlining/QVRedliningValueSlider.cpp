/*
 * Maps an integer slider from 0 to `steps` onto a decimal range. It shows the current value in a
 * label above the knob while the knob is pressed. Each change of position moves the label and
 * emits the decimal value; pressing shows the label and releasing hides it.
 */
#include "QVRedlining/QVRedliningValueSlider.h"

#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

QVRedliningValueSlider::QVRedliningValueSlider(double minimum, double maximum, int steps, int decimals, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_minimum(minimum), m_maximum(maximum), m_decimals(decimals) {
    // At least one step, so maximum() is never zero in doubleValue.
    setRange(0, std::max(1, steps));
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QSlider::valueChanged, this, [this] {
        placeBubble();
        emit doubleValueChanged(doubleValue());
    });
    connect(this, &QSlider::sliderPressed, this, &QVRedliningValueSlider::showBubble);
    connect(this, &QSlider::sliderReleased, this, &QVRedliningValueSlider::hideBubble);
}

double QVRedliningValueSlider::doubleValue() const {
    // Linear in the step: with 1 to 10 over 18 steps, position 4 gives 1 + 9 × 4 / 18 = 3.0.
    return m_minimum + (m_maximum - m_minimum) * value() / maximum();
}

void QVRedliningValueSlider::setDoubleValue(double value) {
    // Clamped, then rounded to the nearest step. With the range above, 3.2 is fraction 0.244, or
    // 4.4 steps, so the position is 4 and the value 3.0.
    const double fraction = (std::clamp(value, m_minimum, m_maximum) - m_minimum) / (m_maximum - m_minimum);
    setValue(static_cast<int>(std::lround(fraction * maximum())));
}

QLabel* QVRedliningValueSlider::valueBubble() const {
    return m_bubble && m_bubble->isVisible() ? m_bubble.data() : nullptr;
}

void QVRedliningValueSlider::showBubble() {
    if (!m_bubble) {
        // Over everything of the window, so the bubble is not cut off by the small panel that holds the slider.
        m_bubble = new QLabel(window());
        m_bubble->setAlignment(Qt::AlignCenter);
        m_bubble->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(30, 30, 30, 225); color: white; border-radius: 5px; padding: 2px 6px; }"));
        m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_bubble->show();
    m_bubble->raise();
    placeBubble();
}

void QVRedliningValueSlider::placeBubble() {
    if (!m_bubble || !m_bubble->isVisible()) {
        return;
    }
    // The value is shown with m_decimals digits. The label is centred above the knob's top with a
    // 4-pixel gap, in window coordinates, since its parent is the window.
    m_bubble->setText(QString::number(doubleValue(), 'f', m_decimals));
    m_bubble->adjustSize();
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPoint top = mapTo(window(), QPoint(knob.center().x(), knob.top()));
    m_bubble->move(top.x() - m_bubble->width() / 2, top.y() - m_bubble->height() - 4);
}

void QVRedliningValueSlider::hideBubble() {
    if (m_bubble) {
        m_bubble->hide();
    }
}
