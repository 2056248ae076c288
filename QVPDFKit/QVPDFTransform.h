#pragma once

#include "QVPDFKit/QVPDFPage.h"

#include <QRectF>
#include <QTransform>

// Page space to destination space, shared by every drawer of the kit. The caller flips its drawing context
// vertically (translate by the destination height, scale y by -1) before applying the transform.
class QVPDFTransform {
public:
    QVPDFTransform() = delete;

    // Alignment of a page narrower than its destination: 0 left, 1 right, anything else centred.
    static QTransform myPageGetDrawingTransform(const QVPDFPage& page, int boxKind, const QRectF& destRect, int rotate,
                                                bool preserveAspectRatio, int orientation);
    // Free horizontal space on each side of the fitted page. `rotate` is taken alone (the page's own rotation
    // is not added).
    static double getPagePadding(const QVPDFPage& page, int boxKind, const QRectF& destRect, int rotate,
                                 bool preserveAspectRatio);
};
