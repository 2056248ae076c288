#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QVColorPickerView;

class QVColorPickerDelegate {
public:
    virtual ~QVColorPickerDelegate() = default;
    // Sent on every movement of a touch in the picker, with the colour at full opacity.
    virtual void colorPickerDidSelectColor(QVColorPickerView* picker, const QColor& color) = 0;
};

// A hue, saturation and brightness picker: the field covers the whole view and shows saturation from left to
// right and brightness from top to bottom in the current hue; the hue strip stands over its right edge. A
// touch works the strip or the field, decided where it begins, for as long as it lasts.
class QVColorPickerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStripWidth = 40;
    static constexpr int kIndicatorSide = 10;
    enum State { kStateHue = 0, kStateField = 1 };

    explicit QVColorPickerView(const QRect& frame, QWidget* parent = nullptr);

    void setDelegate(QVColorPickerDelegate* delegate) { m_delegate = delegate; }
    QVColorPickerDelegate* delegate() const { return m_delegate; }

    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double brightness() const { return m_brightness; }
    int hueLocation() const { return m_hueLocation; }
    int state() const { return m_state; }
    QColor currentColor() const;

    // The strip and where its indicator stands, in the view's coordinates.
    QRect hueStripFrame() const;
    QRect hueIndicatorFrame() const;
    // The centre of the field's cross.
    QPointF fieldIndicatorCenter() const { return m_fieldIndicator; }

    // The hue (0..1) that the strip shows at a row of the strip.
    double hueForLocationInGradient(int row) const;
    // The strip's image: one column of pixels from red through the hues back to red.
    static const QImage& gradientImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moved(QPointF point);

    QVColorPickerDelegate* m_delegate = nullptr;  // not owned
    double m_hue = 0.0;
    double m_saturation = 1.0;
    double m_brightness = 1.0;
    int m_hueLocation = 0;
    int m_state = kStateField;
    QPointF m_fieldIndicator;
    bool m_fieldTouched = false;
};
