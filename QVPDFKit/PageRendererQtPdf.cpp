#include "QVPDFKit/PageRendererQtPdf.h"

#include "QVPDFKit/QVPDFEngines.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

QPdfDocumentRenderOptions::RenderFlags flagsFor(int quality) {
    // Highlights, notes and ink that other tools put on the page belong to what the reader sees.
    QPdfDocumentRenderOptions::RenderFlags flags = QPdfDocumentRenderOptions::RenderFlag::Annotations;
    if (quality <= PageRenderer::kQualityNone) {
        flags |= QPdfDocumentRenderOptions::RenderFlag::ImageAliased;
    }
    return flags;
}

// Two whole numbers whose product comes closest to `target`, the first within [low, high].
struct Factors {
    int first = 0;
    int second = 0;
};

Factors closestFactors(double target, int low, int high) {
    Factors best;
    double bestError = std::numeric_limits<double>::max();
    for (int first = low; first <= high; ++first) {
        const double second = std::round(target / first);
        if (second < 1 || second > std::numeric_limits<int>::max()) {
            continue;
        }
        const double error = std::abs(first * second - target);
        if (error < bestError) {
            bestError = error;
            best = {first, static_cast<int>(second)};
            if (error == 0) {
                break;
            }
        }
    }
    return best;
}

// The render options that make the engine's clipped render draw the page over `pageSize` pixels, cut at `clip`
// (relative to the page's top left) into an image of clip's size.
//
// Qt PDF 6.4 builds the clipped render's matrix from three things: the page scale scaledSize / pagePointSize, the
// ratio (clip width - 1) / image width (it measures the clip with QRect::right()), and the engine's own page
// matrix, which maps the page onto its size in points cut down to whole points. Together a page of W points drawn
// this way spans  pageSize * floor(W) / W  pixels: short by up to a pixel per 100 points, which at 4096 pixels
// across moves marks at the far edges by several pixels, differently in each axis. The clip's size enters only
// the scale, its corner only the offset, so each axis is corrected on its own: scaled size times (clip size - 1)
// is chosen, in whole numbers, as close as may be to  pageSize * imageSize * W / floor(W).
std::optional<QPdfDocumentRenderOptions> clippedOptions(const QSizeF& points, const QSize& pageSize,
                                                        const QRect& clip) {
    const double widthPoints = std::trunc(static_cast<float>(points.width()));
    const double heightPoints = std::trunc(static_cast<float>(points.height()));
    if (widthPoints < 1 || heightPoints < 1) {
        return std::nullopt;
    }
    const auto axis = [](double pagePixels, int imagePixels, double size, double whole) {
        const double target = pagePixels * imagePixels * size / whole;
        // Clip lengths around the image's own give enough products to land within a millionth.
        return closestFactors(target, imagePixels, imagePixels * 3);
    };
    const Factors x = axis(pageSize.width(), clip.width(), points.width(), widthPoints);
    const Factors y = axis(pageSize.height(), clip.height(), points.height(), heightPoints);
    if (x.first == 0 || y.first == 0) {
        return std::nullopt;
    }
    QPdfDocumentRenderOptions options;
    options.setScaledSize(QSize(x.second, y.second));
    options.setScaledClipRect(QRect(clip.left(), clip.top(), x.first + 1, y.first + 1));
    return options;
}

}  // namespace

QImage QtPdfPageRenderer::render(const QVPDFPage& page, const QRect& pageRect, const QRect& region, int quality) const {
    const auto& engines = page.engines();
    if (!engines || !engines->pdfDocument() || region.isEmpty()) {
        return {};
    }
    QPdfDocument* document = engines->pdfDocumentForPage(page.pageNumber());
    const int index = page.pageNumber() - 1;
    const QRect visible = pageRect.intersected(region);
    if (visible.isEmpty()) {
        QImage empty(region.size(), QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }

    QImage pageImage;
    if (visible == pageRect) {
        // The whole page: the engine's plain render, which places and scales everything right. Its clipped render
        // mis-scales some images, so it serves only where a part of the page is wanted.
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(flagsFor(quality));
        pageImage = document->render(index, pageRect.size(), options);
    } else {
        std::optional<QPdfDocumentRenderOptions> options =
            clippedOptions(document->pagePointSize(index), pageRect.size(), visible.translated(-pageRect.topLeft()));
        if (!options) {
            return {};
        }
        options->setRenderFlags(flagsFor(quality));
        pageImage = document->render(index, visible.size(), *options);
    }
    if (pageImage.isNull()) {
        return {};
    }
    if (visible == region) {
        return pageImage;
    }
    // A page smaller than the slot: moved into place row by row, the rest left transparent.
    QImage canvas(region.size(), pageImage.format());
    canvas.fill(Qt::transparent);
    const QPoint at = visible.topLeft() - region.topLeft();
    const qsizetype rowBytes = qsizetype(pageImage.width()) * 4;
    for (int y = 0; y < pageImage.height(); ++y) {
        std::memcpy(canvas.scanLine(y + at.y()) + qsizetype(at.x()) * 4, pageImage.constScanLine(y), size_t(rowBytes));
    }
    return canvas;
}
