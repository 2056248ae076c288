#include "QVPDFKit/PageRenderer.h"

#include "QVPDFKit/PageRendererQtPdf.h"
#include "QVPDFKit/QVPDFTransform.h"

#include <QPainter>

#include <cmath>

std::shared_ptr<const PageRenderer> PageRenderer::standard() {
    static const std::shared_ptr<const PageRenderer> renderer = std::make_shared<QtPdfPageRenderer>();
    return renderer;
}

QImage PageRenderer::renderFitted(const QVPDFPage& page, const QSizeF& targetSize, int alignment, qreal scale,
                                  int quality) const {
    const QSize canvas(static_cast<int>(std::ceil(targetSize.width() * scale)),
                       static_cast<int>(std::ceil(targetSize.height() * scale)));
    if (canvas.isEmpty()) {
        return {};
    }
    const QRectF frame = pageFrame(page, QRectF(QPointF(0, 0), targetSize), alignment);
    QImage image = render(page, pixelRect(frame, scale), QRect(QPoint(0, 0), canvas), quality);
    image.setDevicePixelRatio(scale);
    return image;
}

QRectF PageRenderer::pageFrame(const QVPDFPage& page, const QRectF& target, int alignment) {
    // The transform maps page space into a y-up destination; the callers flip it, so the fitted box is flipped
    // back here once for all of them.
    const QRectF local(0, 0, target.width(), target.height());
    const QTransform transform =
        QVPDFTransform::myPageGetDrawingTransform(page, kQVPDFCropBox, local, 0, true, alignment);
    const QRectF mapped = transform.mapRect(page.effectiveBox());
    return QRectF(target.x() + mapped.x(), target.y() + local.height() - mapped.bottom(), mapped.width(),
                  mapped.height());
}

namespace {

// One pixel of the page over white paper, as a painter draws it. Most of a page is bare paper or solid ink, which
// need no arithmetic.
inline QRgb overWhite(QRgb pixel) {
    const uint alpha = uint(qAlpha(pixel));
    if (alpha == 255U) {
        return pixel;
    }
    if (alpha == 0U) {
        return 0xffffffffU;
    }
    const auto over = [alpha](uint channel) { return (channel * alpha + 255U * (255U - alpha) + 127U) / 255U; };
    return qRgb(int(over(uint(qRed(pixel)))), int(over(uint(qGreen(pixel)))), int(over(uint(qBlue(pixel)))));
}

}  // namespace

QImage PageRenderer::onWhite(const QImage& image, QImage::Format format) {
    if (image.isNull() || (format != QImage::Format_RGB32 && format != QImage::Format_RGB888)) {
        return {};
    }
    // Blended here pixel by pixel rather than drawn with a painter: for a page-sized image the painter (and Qt's
    // conversions) hand the rows to Qt's thread pool, which starts a thread per processor the first time, and a
    // one-page render paid more to start them than the blending costs.
    const QImage source =
        image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    QImage opaque(source.size(), format);
    opaque.setDevicePixelRatio(image.devicePixelRatio());
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        if (format == QImage::Format_RGB32) {
            auto* out = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                out[x] = overWhite(in[x]);
            }
            continue;
        }
        uchar* out = opaque.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = overWhite(in[x]);
            *out++ = uchar(qRed(pixel));
            *out++ = uchar(qGreen(pixel));
            *out++ = uchar(qBlue(pixel));
        }
    }
    return opaque;
}

QRect PageRenderer::pixelRect(const QRectF& rect, qreal scale) {
    const auto edge = [scale](qreal value) { return static_cast<int>(std::lround(value * scale)); };
    const int left = edge(rect.left());
    const int top = edge(rect.top());
    return QRect(left, top, edge(rect.right()) - left, edge(rect.bottom()) - top);
}
