#pragma once

#include "QVPDFKit/QVPDFPage.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <memory>

// Turns a page into pixels. Page bitmaps and tiles both go through render(): the page is stretched over
// `pageRect` of an imaginary canvas and only the canvas's `region` is produced. A tile lines up with the bitmap of
// the same scale pixel for pixel.
//
// The paper is not painted: the page comes on transparency, the way the engine draws it, and whoever shows it
// puts the white page under it (the render view's scene, the tiles' paint). Only pixels that leave the process, a
// written file, are laid on white, by onWhite().
//
// Implementations are stateless and may be called from any thread at once; the page carries the engines it is
// drawn with and keeps them alive for the call.
class PageRenderer {
public:
    // The document's rendering quality; at or below kQualityNone images are drawn without smoothing.
    static constexpr int kQualityNone = 1;
    static constexpr int kQualityHigh = 3;

    virtual ~PageRenderer() = default;

    // An image of `region`'s size: the page's marks (its annotations' own appearances included) on transparency,
    // transparent outside the page too. Null when the page has no engines or the engine fails.
    virtual QImage render(const QVPDFPage& page, const QRect& pageRect, const QRect& region,
                          int quality = kQualityHigh) const = 0;

    // The page fitted into a canvas of `targetSize` points by pageFrame(), at `scale` device pixels per point: what
    // a page slot shows. The image carries `scale` as its device pixel ratio.
    QImage renderFitted(const QVPDFPage& page, const QSizeF& targetSize, int alignment, qreal scale = 1.0,
                        int quality = kQualityHigh) const;

    // The renderer the kit uses unless a view is given another: Qt PDF.
    static std::shared_ptr<const PageRenderer> standard();

    // Where the page sits inside `target` (points, y down, origin at the target's top left), fitted with its
    // aspect kept and placed horizontally by `alignment` (0 left, 1 right, other centred). Derived from the
    // drawing transform, so bitmaps agree with everything else the kit draws over the page.
    static QRectF pageFrame(const QVPDFPage& page, const QRectF& target, int alignment);

    // `image` laid on opaque white, without an alpha channel: what a written file holds. `format` is Format_RGB32 or
    // Format_RGB888 (packed for an encoder); any other gives a null image.
    static QImage onWhite(const QImage& image, QImage::Format format = QImage::Format_RGB32);

    // A rectangle in points as whole device pixels at `scale`, edges rounded to the nearest pixel, so that
    // neighbouring rectangles share their edges.
    static QRect pixelRect(const QRectF& rect, qreal scale);
};
