/*
 * Builds the page-to-destination transform. It moves the chosen box's centre to the origin,
 * rotates by the page's rotation plus the extra angle, scales to fit (optionally keeping the
 * aspect ratio), moves to the destination's centre, then shifts sideways by the padding for left
 * or right alignment. getPagePadding computes that padding alone from the given rotation.
 */
#include "QVPDFKit/QVPDFTransform.h"

#include <algorithm>
#include <cmath>

namespace {

struct FittedSize {
    double width;
    double height;
};

// Only exact quarter turns of 90 or 270 swap width and height; every other angle keeps the box as
// it is.
FittedSize rotatedSize(const QRectF& box, int angle) {
    if (angle == 90 || angle == 270) {
        return {box.height(), static_cast<float>(box.width())};
    }
    return {box.width(), box.height()};
}

}  // namespace

QTransform QVPDFTransform::myPageGetDrawingTransform(const QVPDFPage& page, int boxKind, const QRectF& destRect,
                                                     int rotate, bool preserveAspectRatio, int orientation) {
    const QRectF box = page.boxRect(boxKind);
    const int angle = QVPDFPage::wrapDegrees(page.rotationAngle() + rotate);

    const QTransform toOrigin = QTransform::fromTranslate(-(box.x() + box.width() / 2), -(box.y() + box.height() / 2));

    // Built from the single-precision angle rather than QTransform::rotate, which snaps quarter turns to exact
    // values; every drawer of the kit must land on the same pixels, so all use this one rounding.
    const double radians = static_cast<float>(-angle * M_PI / 180.0);
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    const QTransform rotation(cosine, sine, -sine, cosine, 0, 0);

    const FittedSize size = rotatedSize(box, angle);
    // A 612x792 box at 90 degrees into 800x600 gives size 792x612, with scaleX about 1.0101 and
    // scaleY about 0.9804. Keeping the aspect ratio uses 0.9804 for both.
    double scaleX = destRect.width() / size.width;
    double scaleY = destRect.height() / size.height;
    if (preserveAspectRatio) {
        scaleX = scaleY = std::min(scaleX, scaleY);
    }
    const QTransform scale = QTransform::fromScale(scaleX, scaleY);

    const QTransform toDestination =
        QTransform::fromTranslate(destRect.x() + destRect.width() / 2, destRect.y() + destRect.height() / 2);

    // With the numbers above, (800 - 776.5) / 2 gives about 11.76. Without preserveAspectRatio,
    // scaleX fills the width exactly, so the padding is 0.
    const double padding = static_cast<float>((destRect.width() - size.width * scaleX) / 2);
    QTransform alignment;
    // Orientation 0 shifts left by the padding and 1 shifts right. Any other value adds no shift,
    // leaving the page centred.
    if (orientation == 0) {
        alignment = QTransform::fromTranslate(-padding, 0);
    } else if (orientation == 1) {
        alignment = QTransform::fromTranslate(padding, 0);
    }

    // QTransform maps row vectors, so the product reads in the order the steps apply.
    return toOrigin * rotation * scale * toDestination * alignment;
}

double QVPDFTransform::getPagePadding(const QVPDFPage& page, int boxKind, const QRectF& destRect, int rotate,
                                      bool preserveAspectRatio) {
    const QRectF box = page.boxRect(boxKind);
    const FittedSize size = rotatedSize(box, rotate);
    // The width fit comes first, and the height only lowers it when the aspect ratio is kept,
    // matching myPageGetDrawingTransform's padding.
    double scale = destRect.width() / size.width;
    if (preserveAspectRatio) {
        scale = std::min(scale, destRect.height() / size.height);
    }
    return static_cast<float>((destRect.width() - size.width * scale) / 2);
}
