#include "QVPDFKit/PageRendererQtPdf.h"

#include "QVPDFKit/QVPDFEngines.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

namespace {

// x / 255 rounded, for x up to 255 * 255.
inline uint divideBy255(uint x) {
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}

// Writes `page` (non-premultiplied ARGB, as the engine answers) over opaque white into `target` at `at`. Every pixel
// written is opaque, where both pixel formats agree, so `target` may be `page` itself.
void layOnWhite(const QImage& page, QImage& target, const QPoint& at) {
    const int width = page.width();
    const int height = page.height();
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(target.scanLine(y + at.y())) + at.x();
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = from[x];
            const uint alpha = qAlpha(pixel);
            // Most of a page is either untouched or fully covered.
            if (alpha == 0) {
                to[x] = 0xffffffffu;
            } else if (alpha == 255) {
                to[x] = pixel;
            } else {
                const uint white = 255 * (255 - alpha);
                to[x] = qRgba(int(divideBy255(uint(qRed(pixel)) * alpha + white)),
                              int(divideBy255(uint(qGreen(pixel)) * alpha + white)),
                              int(divideBy255(uint(qBlue(pixel)) * alpha + white)), 255);
            }
        }
    }
}

}  // namespace

QImage QtPdfPageRenderer::render(const QVPDFPage& page, const QRect& pageRect, const QRect& region, int quality) const {
    const auto& engines = page.engines();
    if (!engines || !engines->pdfDocument() || region.isEmpty()) {
        return {};
    }
    const QRect visible = pageRect.intersected(region);
    if (visible.isEmpty()) {
        QImage empty(region.size(), QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }

    // Qt PDF 6.4 scales a clipped render by (clip width - 1) / image width (likewise for the height), because it
    // measures the clip with QRect::right() and bottom(). A clip one pixel larger than the image gives the exact
    // scale, and then a tile matches the same area of a whole-page render pixel for pixel.
    const QRect clip = visible.translated(-pageRect.topLeft());
    QPdfDocumentRenderOptions options;
    options.setScaledSize(pageRect.size());
    options.setScaledClipRect(QRect(clip.topLeft(), clip.size() + QSize(1, 1)));
    if (quality <= kQualityNone) {
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::ImageAliased);
    }
    QImage pageImage = engines->pdfDocument()->render(page.pageNumber() - 1, visible.size(), options);
    if (pageImage.isNull()) {
        return {};
    }
    if (pageImage.format() != QImage::Format_ARGB32) {
        pageImage.convertTo(QImage::Format_ARGB32);
    }
    // The usual case, a page that fills what is asked for, is laid on white in place: a second full-size image and
    // a painter pass would cost more than the engine's own drawing of a simple page.
    if (visible == region) {
        layOnWhite(pageImage, pageImage, QPoint(0, 0));
        pageImage.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        return pageImage;
    }
    QImage canvas(region.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    layOnWhite(pageImage, canvas, visible.topLeft() - region.topLeft());
    return canvas;
}
