/*
 * Redraws an image at a given pixel size onto a new premultiplied ARGB canvas, stretching the
 * whole source over it with smooth scaling.
 */
#include "app/foundation/values/ImageResizing.h"

#include <QPainter>

namespace imageResizing {

QImage imageWithImage(const QImage& image, const QSize& size) {
    if (size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide) {
        return {};
    }
    QImage redrawn(size, QImage::Format_ARGB32_Premultiplied);
    if (redrawn.isNull()) {
        return {};
    }
    // Cleared first because a new QImage's pixels are uninitialised; a null or partly transparent
    // source then leaves transparency.
    redrawn.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&redrawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
    }
    return redrawn;
}

}  // namespace imageResizing
