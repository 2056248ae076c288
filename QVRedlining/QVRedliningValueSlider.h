#pragma once

#include <QPointer>
#include <QSlider>

class QLabel;

// A horizontal slider over a range of decimal values that shows its value in a small bubble above the knob
// while it is dragged, and reports every change of the value.
class QVRedliningValueSlider : public QSlider {
    Q_OBJECT

public:
    // `steps` divisions between minimum and maximum; `decimals` digits in the bubble.
    QVRedliningValueSlider(double minimum, double maximum, int steps, int decimals, QWidget* parent = nullptr);

    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    // The value on the slider's steps; a value set from outside is clamped to the range and rounded to a step.
    double doubleValue() const;
    void setDoubleValue(double value);

    // The bubble while it is shown (a drag is under way), else null.
    QLabel* valueBubble() const;

signals:
    void doubleValueChanged(double value);

private:
    void showBubble();
    void placeBubble();
    void hideBubble();

    double m_minimum;
    double m_maximum;
    int m_decimals;
    QPointer<QLabel> m_bubble;
};
