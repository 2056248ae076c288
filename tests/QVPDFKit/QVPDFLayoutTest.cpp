/*
 * Table-driven tests of the four page layouts, built by name through makeLayout, covering the
 * width of the paging strip, the width of one page slot, how a page's render view is aligned and
 * zoomed, and which page is shown after a rotation. Orientations are passed as the plain integers
 * below, with kUnknown outside the four named ones. FakeRenderView stands in for the view that
 * configureRenderview writes to.
 */
#include "QVPDFKit/QVPDFLayout.h"

#include <QSizeF>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr qint64 kPortrait = 1;
constexpr qint64 kUpsideDown = 2;
constexpr qint64 kLandscapeLeft = 3;
constexpr qint64 kLandscapeRight = 4;
constexpr qint64 kUnknown = 0;

// Stands in for a page's render view: records what a layout sets.
struct FakeRenderView {
    int page = 1;
    int alignment = -1;
    double minimumZoom = 1.0;
    double maximumZoom = 5.0;
    int pageNumber() const { return page; }
    void changePDFOrientation(int value) { alignment = value; }
    void setMinimumZoomScale(double value) { minimumZoom = value; }
    void setMaximumZoomScale(double value) { maximumZoom = value; }
};

// Any name other than the three listed yields the double-page layout.
std::unique_ptr<QVPDFLayout> makeLayout(const char* name) {
    const std::string kind(name);
    if (kind == "base") {
        return QVPDFLayout::layout();
    }
    if (kind == "single") {
        return QVPDFSinglePageLayout::layout();
    }
    if (kind == "first-single") {
        return QVPDFFirstSinglePageLayout::layout();
    }
    return QVPDFDoublePageLayout::layout();
}

TEST(PageLayouts, ContentSizeOfTheStrip) {
    struct Case {
        const char* layout;
        qint64 orientation;
        double width;
        int pages;
        double expectedWidth;
    };
    // Portrait strips hold one full-width page per screen (7 × 768 = 5376), base landscape two (7
    // × 512 = 3584), and kUnknown is laid out like landscape (4 × 512 = 2048). First-single
    // landscape shows page 1 alone, then pairs: 6 pages give 1 + 3 = 4 screens, 4096. Double
    // expects 3584 for both 6 and 7 pages and puts two pages on each portrait screen. No pages
    // give width 0; the height is expected to stay 700 throughout.
    const std::vector<Case> cases = {
        {"base", kPortrait, 768, 7, 5376},
        {"base", kLandscapeLeft, 1024, 7, 3584},
        {"base", kLandscapeRight, 1024, 6, 3072},
        {"base", kUnknown, 1024, 4, 2048},
        {"single", kLandscapeLeft, 1024, 5, 5120},
        {"first-single", kLandscapeLeft, 1024, 6, 4096},
        {"first-single", kLandscapeRight, 1024, 7, 4096},
        {"first-single", kLandscapeLeft, 1024, 1, 1024},
        {"first-single", kPortrait, 768, 5, 3840},
        {"first-single", kUpsideDown, 768, 6, 4608},
        {"first-single", kUnknown, 1024, 6, 3584},
        {"double", kLandscapeLeft, 1024, 6, 3584},
        {"double", kLandscapeLeft, 1024, 7, 3584},
        {"double", kPortrait, 768, 4, 1536},
        {"base", kPortrait, 768, 0, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.layout) + " " + std::to_string(testCase.orientation) + " " +
                     std::to_string(testCase.pages));
        const QSizeF size =
            makeLayout(testCase.layout)
                ->contentSizeForPagingScrollview(QSizeF(testCase.width, 700), testCase.orientation, testCase.pages);
        EXPECT_DOUBLE_EQ(size.width(), testCase.expectedWidth);
        EXPECT_DOUBLE_EQ(size.height(), 700);
    }
}

TEST(PageLayouts, SlotWidths) {
    struct Case {
        const char* layout;
        qint64 orientation;
        int page;
        double expected;
    };
    // Each slot is the full 1024 or half of it: base uses halves in landscape and kUnknown,
    // first-single keeps page 1 full and halves later landscape pages, and double uses halves even
    // in portrait.
    const std::vector<Case> cases = {
        {"base", kPortrait, 3, 1024},
        {"base", kLandscapeLeft, 1, 512},
        {"base", kUnknown, 2, 512},
        {"single", kLandscapeRight, 2, 1024},
        {"first-single", kLandscapeLeft, 1, 1024},
        {"first-single", kLandscapeLeft, 2, 512},
        {"first-single", kPortrait, 2, 1024},
        {"double", kPortrait, 1, 512},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.layout) + " " + std::to_string(testCase.page));
        EXPECT_DOUBLE_EQ(
            makeLayout(testCase.layout)->pageWidthForOrientation(testCase.orientation, 1024, testCase.page),
            testCase.expected);
    }
}

TEST(PageLayouts, RenderViewAlignmentAndZoom) {
    struct Case {
        const char* layout;
        qint64 orientation;
        int page;
        int alignment;
        double minimumZoom;
        double maximumZoom;
    };
    // Pages alone on screen get zoom 1 to 5, pages sharing it 1 to 1. In landscape base gives page
    // 3 alignment 1 and page 4 alignment 0, while first-single shifts the parity by one (page 2
    // gets 1, page 3 gets 0) and gives page 1 the portrait value 2.
    const std::vector<Case> cases = {
        {"base", kPortrait, 2, 2, 1.0, 5.0},
        {"base", kLandscapeLeft, 3, 1, 1.0, 1.0},
        {"base", kLandscapeLeft, 4, 0, 1.0, 1.0},
        {"base", kUnknown, 1, 1, 1.0, 1.0},
        {"first-single", kPortrait, 3, 2, 1.0, 5.0},
        {"first-single", kLandscapeLeft, 1, 2, 1.0, 5.0},
        {"first-single", kLandscapeLeft, 2, 1, 1.0, 1.0},
        {"first-single", kLandscapeRight, 3, 0, 1.0, 1.0},
        {"double", kPortrait, 1, 0, 1.0, 1.0},
        {"double", kLandscapeLeft, 2, 1, 1.0, 1.0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.layout) + " " + std::to_string(testCase.orientation) + " " +
                     std::to_string(testCase.page));
        // Starting limits of 3.0 differ from every expected value, so each case shows both limits
        // were written.
        FakeRenderView view{testCase.page, -1, 3.0, 3.0};
        makeLayout(testCase.layout)->configureRenderview(view, testCase.orientation);
        EXPECT_EQ(view.alignment, testCase.alignment);
        EXPECT_DOUBLE_EQ(view.minimumZoom, testCase.minimumZoom);
        EXPECT_DOUBLE_EQ(view.maximumZoom, testCase.maximumZoom);
    }
}

TEST(PageLayouts, SinglePageLayoutLeavesTheZoomRangeAlone) {
    for (const qint64 orientation : {kPortrait, kLandscapeLeft}) {
        // Starting at zoom 1 to 1, the view keeps a maximum of 1 although other layouts set 5 for
        // a lone page, while its alignment is still set to 2.
        FakeRenderView disabled{2, -1, 1.0, 1.0};
        QVPDFSinglePageLayout::layout()->configureRenderview(disabled, orientation);
        EXPECT_EQ(disabled.alignment, 2);
        EXPECT_DOUBLE_EQ(disabled.maximumZoom, 1.0);
    }
}

TEST(PageLayouts, PageCorrection) {
    struct Case {
        const char* layout;
        qint64 orientation;
        int page;
        int expected;
    };
    // In landscape a page moves to the first page of its spread: base pairs (3, 4), so 4 becomes
    // 3; first-single pairs (2, 3) and (4, 5), so 3 becomes 2 and 5 becomes 4, and page 1 stays
    // alone. Portrait, kUnknown, single and double leave the page as given.
    const std::vector<Case> cases = {
        {"base", kLandscapeLeft, 4, 3},
        {"base", kLandscapeRight, 3, 3},
        {"base", kPortrait, 4, 4},
        {"base", kUnknown, 4, 4},
        {"first-single", kLandscapeLeft, 5, 4},
        {"first-single", kLandscapeLeft, 1, 1},
        {"first-single", kLandscapeLeft, 4, 4},
        {"first-single", kLandscapeRight, 3, 2},
        {"first-single", kPortrait, 5, 5},
        {"single", kLandscapeLeft, 4, 4},
        {"double", kLandscapeLeft, 5, 5},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.layout) + " " + std::to_string(testCase.page));
        EXPECT_EQ(makeLayout(testCase.layout)->willAnimateRotationPageCorrection(testCase.page, testCase.orientation),
                  testCase.expected);
    }
}

}  // namespace
