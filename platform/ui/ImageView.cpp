#include "platform/ui/ImageView.h"

#include <QPainter>

#include <cstdlib>

namespace ui {

ImageView::ImageView(QWidget* parent) : ImageView(QPixmap(), parent) {}

ImageView::ImageView(const QPixmap& image, QWidget* parent) : QWidget(parent), m_image(image) {}

void ImageView::setImage(const QPixmap& image) {
    m_image = image;
    m_scaled = QPixmap();
    updateGeometry();
    update();
}

void ImageView::setContentMode(ContentMode mode) {
    m_mode = mode;
    update();
}

QRectF ImageView::imageRect() const {
    // A high-resolution pixmap is measured in device-independent pixels, as it would be drawn.
    return imageRect(m_image.deviceIndependentSize(), QRectF(rect()), m_mode);
}

QRectF ImageView::imageRect(const QSizeF& image, const QRectF& bounds, ContentMode mode) {
    if (image.isEmpty() || bounds.isEmpty())
        return mode == ContentMode::ScaleToFill ? bounds : QRectF();
    QSizeF size;
    switch (mode) {
        case ContentMode::ScaleToFill:
            return bounds;
        case ContentMode::AspectFit:
            size = image.scaled(bounds.size(), Qt::KeepAspectRatio);
            break;
        case ContentMode::AspectFill:
            size = image.scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
            break;
        case ContentMode::Center:
            size = image;
            break;
    }
    QRectF result(QPointF(), size);
    result.moveCenter(bounds.center());
    return result;
}

QSize ImageView::sizeHint() const {
    return m_image.isNull() ? QSize(0, 0) : m_image.deviceIndependentSize().toSize();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    const QRectF target = imageRect();
    // Smooth scaling on every paint costs most of a frame while a list scrolls: the image is scaled once per
    // size and screen density, and the scaled copy drawn unscaled until either changes.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (target.size() * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // An image prepared for this size may differ by a pixel from the rounded target: drawn as it is, centred.
    if (std::abs(pixels.width() - m_image.width()) <= 1 && std::abs(pixels.height() - m_image.height()) <= 1) {
        const QSizeF drawn = m_image.deviceIndependentSize();
        painter.drawPixmap(QPointF(target.center().x() - drawn.width() / 2, target.center().y() - drawn.height() / 2),
                           m_image);
        return;
    }
    // A picture one pixel wide (or high) is a band stretched across the view, such as the gradient strip behind a
    // shelf row: every column (or row) of its scaled copy would be the same, so only its length is scaled and the
    // painter repeats that line across the view. A full copy would cost a fresh bitmap of the view's size per view.
    const bool column = m_image.width() == 1 && pixels.width() > 1;
    const bool row = m_image.height() == 1 && pixels.height() > 1;
    const bool band = column != row;
    const QSize scaled = !band ? pixels : column ? QSize(1, pixels.height()) : QSize(pixels.width(), 1);
    if (m_scaled.isNull() || m_scaled.size() != scaled) {
        m_scaled = m_image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(ratio);
    }
    if (band)
        painter.drawPixmap(QRectF(target.topLeft(), QSizeF(pixels) / ratio), m_scaled, QRectF(m_scaled.rect()));
    else
        painter.drawPixmap(target.topLeft(), m_scaled);
}

}  // namespace ui
