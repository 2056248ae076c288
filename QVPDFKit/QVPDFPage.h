#pragma once

#include <QRectF>

#include <memory>

class QVPDFEngines;

// Box kinds as the kit numbers them.
inline constexpr int kQVPDFMediaBox = 0;
inline constexpr int kQVPDFCropBox = 1;

// One page of the open document, read once when the document opens: its boxes (normalised so that x/y are the
// minimum corner) and its rotation. A page keeps its document's engines alive, so a drawer that holds the page
// may keep drawing after the document was closed on the main thread. Immutable, so it crosses threads freely.
class QVPDFPage {
public:
    // A page without engines, for geometry alone.
    QVPDFPage(int pageNumber, const QRectF& mediaBox, const QRectF& cropBox, int rotationAngle);
    QVPDFPage(std::shared_ptr<const QVPDFEngines> engines, int pageNumber, const QRectF& mediaBox,
              const QRectF& cropBox, int rotationAngle);

    // Counted from 1.
    int pageNumber() const { return m_pageNumber; }
    const QRectF& mediaBox() const { return m_mediaBox; }
    // The crop box as the file gives it (or inherits it), not yet clipped to the media box.
    const QRectF& cropBox() const { return m_cropBox; }
    // The box of the kind: the media box for kMediaBox, the crop box clipped to the media box for any other.
    QRectF boxRect(int boxKind) const;
    // What the page shows: the crop box clipped to the media box.
    QRectF effectiveBox() const { return boxRect(kQVPDFCropBox); }
    // 0, 90, 180 or 270.
    int rotationAngle() const { return m_rotationAngle; }
    // Empty for a page made for geometry alone.
    const std::shared_ptr<const QVPDFEngines>& engines() const { return m_engines; }

    // The rotation a page shows for the raw /Rotate value of its file: truncated to a multiple of 90 and
    // wrapped into 0..270, the rule the pixel engine applies too, so bitmaps and transforms agree.
    static int normalizedRotation(long long rawRotate);
    // Any angle in degrees into 0..359.
    static int wrapDegrees(int degrees);
    // Corners sorted so that width and height are never negative.
    static QRectF normalizedBox(double x1, double y1, double x2, double y2);
    // The crop box clipped to the media box; a crop box that misses the media box entirely gives the media box.
    static QRectF clipToMedia(const QRectF& cropBox, const QRectF& mediaBox);

private:
    std::shared_ptr<const QVPDFEngines> m_engines;
    int m_pageNumber;
    QRectF m_mediaBox;
    QRectF m_cropBox;
    int m_rotationAngle;
};

// The kit's page reference: none (empty) when the page does not exist.
using QVPDFPageRef = std::shared_ptr<const QVPDFPage>;
