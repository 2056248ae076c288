#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

// A minus and a plus button side by side that step a value within bounds. A press on either half
// steps once and emits `valueChanged`; at a bound that half is disabled unless the value wraps.
class Stepper : public QWidget {
    Q_OBJECT

public:
    explicit Stepper(QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Clamped to the bounds; emits `valueChanged` only when the value changes.
    void setValue(double value);

    double minimumValue() const { return m_minimum; }
    void setMinimumValue(double minimum);
    double maximumValue() const { return m_maximum; }
    void setMaximumValue(double maximum);
    double stepValue() const { return m_step; }
    // Steps must be positive; anything else is ignored.
    void setStepValue(double step);
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps);

    void increment();
    void decrement();
    bool canIncrement() const { return m_wraps || m_value < m_maximum; }
    bool canDecrement() const { return m_wraps || m_value > m_minimum; }

    // An invalid colour (the default) means the Appearance tint colour.
    QColor tintColor() const;
    void setTintColor(const QColor& color);

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Half { None, Minus, Plus };
    void stepBy(int direction);
    void clampToBounds();

    double m_value = 0.0;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_step = 1.0;
    bool m_wraps = false;
    QColor m_tint;
    Half m_pressed = Half::None;
};

}  // namespace ui
