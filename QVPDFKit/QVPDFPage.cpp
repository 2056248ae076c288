/*
 * Builds immutable page geometry once: both boxes and the rotation are normalised in the
 * constructor, and the static helpers give the rules for rotation, angle wrapping, corner sorting
 * and crop clipping that boxRect and other code share.
 */
#include "QVPDFKit/QVPDFPage.h"

#include <algorithm>
#include <utility>

// Delegates with null engines.
QVPDFPage::QVPDFPage(int pageNumber, const QRectF& mediaBox, const QRectF& cropBox, int rotationAngle)
    : QVPDFPage(nullptr, pageNumber, mediaBox, cropBox, rotationAngle) {}

QVPDFPage::QVPDFPage(std::shared_ptr<const QVPDFEngines> engines, int pageNumber, const QRectF& mediaBox,
                     const QRectF& cropBox, int rotationAngle)
    : m_engines(std::move(engines)),
      m_pageNumber(pageNumber),
      m_mediaBox(mediaBox.normalized()),
      m_cropBox(cropBox.normalized()),
      m_rotationAngle(normalizedRotation(rotationAngle)) {}

QRectF QVPDFPage::boxRect(int boxKind) const {
    // Every kind other than the media box gets the clipped crop box.
    if (boxKind == kQVPDFMediaBox) {
        return m_mediaBox;
    }
    return clipToMedia(m_cropBox, m_mediaBox);
}

int QVPDFPage::normalizedRotation(long long rawRotate) {
    // Integer division truncates toward zero, so 45 shows as 0 and -135 as 270.
    long long quarterTurns = (rawRotate / 90) % 4;
    if (quarterTurns < 0) {
        quarterTurns += 4;
    }
    return static_cast<int>(quarterTurns * 90);
}

int QVPDFPage::wrapDegrees(int degrees) {
    // For example, -90 % 360 is -90 in C++, and adding 360 gives 270.
    const int wrapped = degrees % 360;
    return wrapped < 0 ? wrapped + 360 : wrapped;
}

QRectF QVPDFPage::normalizedBox(double x1, double y1, double x2, double y2) {
    const double left = std::min(x1, x2);
    const double bottom = std::min(y1, y2);
    return {left, bottom, std::max(x1, x2) - left, std::max(y1, y2) - bottom};
}

QRectF QVPDFPage::clipToMedia(const QRectF& cropBox, const QRectF& mediaBox) {
    // A crop box that misses the media box would leave nothing to show and no origin to place drawings at.
    const double left = std::max(cropBox.left(), mediaBox.left());
    const double right = std::min(cropBox.right(), mediaBox.right());
    const double bottom = std::max(cropBox.top(), mediaBox.top());
    const double top = std::min(cropBox.bottom(), mediaBox.bottom());
    if (right <= left || top <= bottom) {
        return mediaBox;
    }
    return {left, bottom, right - left, top - bottom};
}
