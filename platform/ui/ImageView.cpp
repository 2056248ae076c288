#include "platform/ui/ImageView.h"

#include <QPainter>

namespace ui {

ImageView::ImageView(QWidget* parent) : ImageView(QPixmap(), parent) {}

ImageView::ImageView(const QPixmap& image, QWidget* parent) : QWidget(parent), m_image(image) {}

void ImageView::setImage(const QPixmap& image) {
    m_image = image;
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(imageRect(), m_image, QRectF(m_image.rect()));
}

}  // namespace ui
