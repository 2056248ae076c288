/*
 * Four stateless layouts drive the paging strip: the base layout, single page, cover-then-pairs
 * and double page. Each one gives a width for every page's slot. The strip's width is the sum of
 * those slots, with optional padding. Each layout also gives the alignment value and zoom range
 * for a page's render view, and the page that a rotation or a jump lands on.
 */
#include "QVPDFKit/QVPDFLayout.h"

#include "QVPDFKit/QVPDFDocument.h"

namespace {

// A layout without zoom sets both bounds to 1.0, which pins the page at its fitted size. Zooming
// layouts allow up to 5.
constexpr double kMinimumZoom = 1.0;
constexpr double kMaximumZoom = 5.0;

// Both bounds are always set here, unlike the single-page layout, which leaves the render view's
// range untouched.
QVPDFLayout::RenderviewSettings settings(int pdfOrientation, double maximumZoom) {
    return {pdfOrientation, kMinimumZoom, maximumZoom};
}

bool isOdd(int pageNumber) {
    // % keeps the sign, so -3 % 2 is -1, which is still non-zero and counts as odd. Page 0 counts
    // as even.
    return pageNumber % 2 != 0;
}

}  // namespace

// Base layout: portrait one page per screen with zoom; otherwise facing pairs 1|2, 3|4, ... meeting in the
// middle, without zoom.

std::unique_ptr<QVPDFLayout> QVPDFLayout::layout() {
    return std::make_unique<QVPDFLayout>();
}

QVPDFLayout::RenderviewSettings QVPDFLayout::renderviewSettings(int pageNumber, qint64 orientation) const {
    // Unknown orientation 0 is not portrait and takes the pair branch. In landscape, page 3 gets 1
    // and page 4 gets 0, both with zoom range [1,1].
    if (isPortrait(orientation)) {
        return settings(2, kMaximumZoom);
    }
    return settings(isOdd(pageNumber) ? 1 : 0, kMinimumZoom);
}

double QVPDFLayout::pageWidthForOrientation(qint64 orientation, double scrollViewWidth, int) const {
    // Orientation 0 also gets half width. For example, a view 1024 wide gives slots of 512.
    return isPortrait(orientation) ? scrollViewWidth : scrollViewWidth / 2;
}

QSizeF QVPDFLayout::contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                                   int pageCount) const {
    return stripSize(scrollViewSize, orientation, pageCount, false);
}

int QVPDFLayout::willAnimateRotationPageCorrection(int pageNumber, qint64 orientation) const {
    // Pairs start on odd pages, so landscape page 6 becomes 5. Portrait and unknown orientations
    // keep the page as given.
    if (isLandscape(orientation) && !isOdd(pageNumber)) {
        return pageNumber - 1;
    }
    return pageNumber;
}

QSizeF QVPDFLayout::contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation) const {
    // The document singleton is asked on every call, so the strip follows the page count of the
    // moment.
    return contentSizeForPagingScrollview(scrollViewSize, orientation, QVPDFDocument::getInstance().getNumberOfPages());
}

QSizeF QVPDFLayout::stripSize(const QSizeF& scrollViewSize, qint64 orientation, int pageCount,
                              bool padEvenLandscape) const {
    double width = 0;
    // Slots are summed page by page because widths can differ. Cover layout, landscape, width
    // 1000, 5 pages: 1000 + 4×500 = 3000.
    for (int pageNumber = 1; pageNumber <= pageCount; ++pageNumber) {
        width += pageWidthForOrientation(orientation, scrollViewSize.width(), pageNumber);
    }
    // Cover layout, landscape, width 1000, 4 pages: 1000 + 3×500 = 2500, then page 2's slot of 500
    // gives 3000. Odd counts and counts below 2 get no padding.
    if (padEvenLandscape && isLandscape(orientation) && pageCount >= 2 && !isOdd(pageCount)) {
        width += pageWidthForOrientation(orientation, scrollViewSize.width(), 2);
    }
    return {width, scrollViewSize.height()};
}

std::unique_ptr<QVPDFSinglePageLayout> QVPDFSinglePageLayout::layout() {
    return std::make_unique<QVPDFSinglePageLayout>();
}

QVPDFLayout::RenderviewSettings QVPDFSinglePageLayout::renderviewSettings(int, qint64) const {
    // No zoom range: a render view whose zoom was switched off stays so across rotations.
    return {2, std::nullopt, std::nullopt};
}

double QVPDFSinglePageLayout::pageWidthForOrientation(qint64, double scrollViewWidth, int) const {
    // Every orientation, including 0, gets full width, so the strip is pageCount times the width.
    return scrollViewWidth;
}

QSizeF QVPDFSinglePageLayout::contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                                             int pageCount) const {
    return stripSize(scrollViewSize, orientation, pageCount, false);
}

int QVPDFSinglePageLayout::willAnimateRotationPageCorrection(int pageNumber, qint64) const {
    // Every page fills a screen of its own, so no page needs moving.
    return pageNumber;
}

std::unique_ptr<QVPDFFirstSinglePageLayout> QVPDFFirstSinglePageLayout::layout() {
    return std::make_unique<QVPDFFirstSinglePageLayout>();
}

QVPDFLayout::RenderviewSettings QVPDFFirstSinglePageLayout::renderviewSettings(int pageNumber,
                                                                               qint64 orientation) const {
    // Page 1 stays alone and keeps the zoom range even in landscape. After it, page 2 gets 1 and
    // page 3 gets 0, with zoom range [1,1].
    if (isPortrait(orientation) || pageNumber == 1) {
        return settings(2, kMaximumZoom);
    }
    return settings(isOdd(pageNumber) ? 0 : 1, kMinimumZoom);
}

double QVPDFFirstSinglePageLayout::pageWidthForOrientation(qint64 orientation, double scrollViewWidth,
                                                           int pageNumber) const {
    // This must agree with renderviewSettings: only page 1 or a portrait orientation gets a
    // full-width slot.
    return isPortrait(orientation) || pageNumber == 1 ? scrollViewWidth : scrollViewWidth / 2;
}

QSizeF QVPDFFirstSinglePageLayout::contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                                                  int pageCount) const {
    return stripSize(scrollViewSize, orientation, pageCount, true);
}

int QVPDFFirstSinglePageLayout::willAnimateRotationPageCorrection(int pageNumber, qint64 orientation) const {
    if (isLandscape(orientation) && pageNumber >= 2) {
        // Clearing the low bit moves an odd page onto its pair's even first page: 5 becomes 4 and
        // 3 becomes 2. Page 1 stays the cover.
        return pageNumber & ~1;
    }
    return pageNumber;
}

std::unique_ptr<QVPDFDoublePageLayout> QVPDFDoublePageLayout::layout() {
    return std::make_unique<QVPDFDoublePageLayout>();
}

QVPDFLayout::RenderviewSettings QVPDFDoublePageLayout::renderviewSettings(int pageNumber, qint64) const {
    // Only the page's parity counts: page 1 gets 0 and page 2 gets 1, always without zoom.
    return settings(isOdd(pageNumber) ? 0 : 1, kMinimumZoom);
}

double QVPDFDoublePageLayout::pageWidthForOrientation(qint64, double scrollViewWidth, int) const {
    // For example, a view 800 wide gives 400 per slot in any orientation.
    return scrollViewWidth / 2;
}

QSizeF QVPDFDoublePageLayout::contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                                             int pageCount) const {
    return stripSize(scrollViewSize, orientation, pageCount, true);
}

int QVPDFDoublePageLayout::willAnimateRotationPageCorrection(int pageNumber, qint64) const {
    // The page is returned as given, in every orientation.
    return pageNumber;
}
