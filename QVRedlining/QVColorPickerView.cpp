/*
 * A colour picker widget. It shows a saturation and brightness field over the whole widget, with a
 * vertical hue strip along its right edge. A press picks whether the drag sets the hue or the
 * field point. moved() then updates the HSV parts, repaints and reports currentColor() to the
 * delegate. The hue is read back from the pixels of the same cached gradient image the strip
 * draws, so the hue chosen matches the colour shown under the tab.
 */
#include "QVRedlining/QVColorPickerView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// One image row per degree of hue: row r carries hue r/360 at full saturation and value.
constexpr int kGradientRows = 360;

}  // namespace

QVColorPickerView::QVColorPickerView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    // Allowed because paintEvent fills the whole rectangle with the field gradients before drawing
    // anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Before any touch the cross sits at the field's top right, where saturation and brightness
    // are both 1.
    m_fieldIndicator = QPointF(frame.width() - kStripWidth, 0);
}

QColor QVColorPickerView::currentColor() const {
    // Out of the field a drag gives values beyond 0..1; a colour can only be made from the range.
    return QColor::fromHsvF(static_cast<float>(std::clamp(m_hue, 0.0, 1.0)),
                            static_cast<float>(std::clamp(m_saturation, 0.0, 1.0)),
                            static_cast<float>(std::clamp(m_brightness, 0.0, 1.0)), 1.0f);
}

QRect QVColorPickerView::hueStripFrame() const {
    return {width() - kStripWidth, 0, kStripWidth, height()};
}

QRect QVColorPickerView::hueIndicatorFrame() const {
    // A 12 by 24 tab centred vertically on the chosen row, starting one point left of the strip.
    return {width() - kStripWidth - 1, m_hueLocation - 12, 12, 24};
}

const QImage& QVColorPickerView::gradientImage() {
    static const QImage image = [] {
        QImage made(1, kGradientRows, QImage::Format_RGB888);
        for (int row = 0; row < kGradientRows; ++row) {
            made.setPixelColor(0, row, QColor::fromHsvF(static_cast<float>(row) / kGradientRows, 1.0f, 1.0f));
        }
        return made;
    }();
    return image;
}

// Maps the strip row to an image row in proportion, then turns that pixel's RGB back into a hue in
// 0..1. Example: on a 180-point strip, row 90 reads image row 180, which is cyan (0, 255, 255).
// Green is the maximum, so hue = (255 - 0) / 255 + 2 = 3, times 60 gives 180, and 180 / 360 gives
// 0.5.
double QVColorPickerView::hueForLocationInGradient(int row) const {
    const QImage& strip = gradientImage();
    const int stripHeight = std::max(1, height());
    // A row at the very bottom of the strip would be one past the image.
    const int imageRow =
        std::clamp(static_cast<int>(strip.height() * static_cast<double>(row) / stripHeight), 0, strip.height() - 1);
    const QRgb pixel = strip.pixel(0, imageRow);
    const double red = qRed(pixel);
    const double green = qGreen(pixel);
    const double blue = qBlue(pixel);
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    if (max == 0) {
        return -1.0 / 360.0;
    }
    const double delta = max - min;
    if (delta == 0) {
        // A grey row has no hue; red is as good as any and keeps the division defined.
        return 0.0;
    }
    double hue;
    if (max == red) {
        hue = (green - blue) / delta;
    } else if (max == green) {
        hue = (blue - red) / delta + 2;
    } else {
        hue = (red - green) / delta + 4;
    }
    hue *= 60;
    if (hue < 0) {
        hue += 360;
    }
    return hue / 360;
}

void QVColorPickerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only an untouched cross follows the strip's edge; once the user has picked a point it stays
    // where it was put.
    if (!m_fieldTouched) {
        m_fieldIndicator = QPointF(width() - kStripWidth, 0);
    }
}

void QVColorPickerView::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    const QRectF field = rect();
    // White to pure hue across, then a clear-to-black layer down over it, so x shows saturation
    // and y shows brightness.
    QLinearGradient saturation(QPointF(field.left(), field.center().y()), QPointF(field.right(), field.center().y()));
    saturation.setColorAt(0, Qt::white);
    saturation.setColorAt(1, QColor::fromHsvF(static_cast<float>(std::clamp(m_hue, 0.0, 1.0)), 1.0f, 1.0f));
    saturation.setSpread(QGradient::PadSpread);
    painter.fillRect(field, saturation);
    QLinearGradient brightness(QPointF(field.center().x(), field.top()), QPointF(field.center().x(), field.bottom()));
    brightness.setColorAt(0, QColor(0, 0, 0, 0));
    brightness.setColorAt(1, QColor(0, 0, 0, 255));
    painter.fillRect(field, brightness);

    painter.drawImage(hueStripFrame(), gradientImage());

    painter.setRenderHint(QPainter::Antialiasing);
    // The hue indicator: a small opaque tab with a notch pointing at the chosen row.
    const QRectF tab = hueIndicatorFrame();
    QPainterPath notch;
    notch.moveTo(tab.left(), tab.top());
    notch.lineTo(tab.right() - 4, tab.top());
    notch.lineTo(tab.right() + 1, tab.center().y());
    notch.lineTo(tab.right() - 4, tab.bottom());
    notch.lineTo(tab.left(), tab.bottom());
    notch.closeSubpath();
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(40, 40, 40));
    painter.drawPath(notch);

    // The field indicator: a cross from corner to corner.
    const QRectF cross(m_fieldIndicator - QPointF(kIndicatorSide / 2.0, kIndicatorSide / 2.0),
                       QSizeF(kIndicatorSide, kIndicatorSide));
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

void QVColorPickerView::mousePressEvent(QMouseEvent* event) {
    // The extra point matches the hue tab's left edge, so a press on the tab drags the hue; the
    // choice holds for the whole drag.
    m_state = event->position().x() >= width() - kStripWidth - 1 ? kStateHue : kStateField;
    moved(event->position());
}

void QVColorPickerView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        moved(event->position());
    }
}

// Nothing to finish: moved() has already reported each step, and the next press chooses the state
// anew.
void QVColorPickerView::mouseReleaseEvent(QMouseEvent* event) {
    Q_UNUSED(event);
}

void QVColorPickerView::moved(QPointF point) {
    if (m_state == kStateField) {
        // Without a delegate a field drag changes nothing, while a hue drag below still updates.
        if (m_delegate == nullptr) {
            return;
        }
        const QRectF field = rect();
        // Not clamped: x 250 on a 200-wide widget gives saturation 1.25, which currentColor clamps
        // to 1.
        m_saturation = (point.x() - field.x()) / field.width();
        m_brightness = 1.0 - (point.y() - field.y()) / field.height();
        m_fieldIndicator = point;
        m_fieldTouched = true;
    } else {
        // Clamped to the strip's height so the tab and the gradient lookup stay on the strip.
        const double y = std::clamp(point.y(), 0.0, static_cast<double>(height()));
        m_hueLocation = static_cast<int>(y);
        m_hue = hueForLocationInGradient(m_hueLocation);
    }
    update();
    if (m_delegate != nullptr) {
        m_delegate->colorPickerDidSelectColor(this, currentColor());
    }
}
