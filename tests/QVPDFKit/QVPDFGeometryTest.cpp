/*
 * Checks how pages turn their boxes and rotation into geometry: rotation normalising,
 * crop-to-media clipping, fitting a page into a target rectangle, the drawing transform and
 * padding. It then opens a fixture PDF to compare the boxes the engines read, including inherited
 * ones, with what the pixel engine reports. Last, it checks that over-deep or over-large page
 * trees are refused when opened. The pure-geometry tests build QVPDFPage values directly, while
 * the fixture tests share the QVPDFDocument singleton, which the fixture class closes after each
 * test.
 */
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFPage.h"
#include "QVPDFKit/QVPDFTransform.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QPdfDocument>
#include <QPointF>
#include <QRectF>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <vector>

namespace {

// US Letter in PDF points (8.5 x 11 inches at 72 points per inch), used as media box throughout.
const QRectF kLetter(0, 0, 612, 792);

// Exact comparison: the expected rectangles here are whole or exactly representable, so any drift
// is a real difference.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

// Tolerance of 1e-3 because transformed points come out of scale divisions such as 768/792, which
// are not exact.
void expectPoint(const QPointF& actual, const QPointF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-3);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-3);
}

// Angles are truncated toward zero to a multiple of 90 and then wrapped into 0..270. For example,
// 135 becomes 90, and -135 becomes -90 and then 270.
TEST(PageBoxes, RotationIsTruncatedToQuarterTurnsAndWrapped) {
    const std::vector<std::pair<long long, int>> cases = {
        {0, 0},      {90, 90},   {180, 180}, {270, 270}, {360, 0}, {450, 90},   {-90, 270},
        {-180, 180}, {-270, 90}, {45, 0},    {135, 90},  {-45, 0}, {-135, 270},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(QVPDFPage::normalizedRotation(raw), expected) << raw;
    }
}

// The crop box is intersected with the media box. When nothing overlaps, the media box is used
// instead of an empty rectangle.
TEST(PageBoxes, EffectiveBoxIsCropClippedToMedia) {
    struct Case {
        const char* name;
        QRectF media;
        QRectF crop;
        QRectF expected;
    };
    // Crop over an edge: 500+300 is clipped at 612, giving width 112, and 700+300 is clipped at
    // 792, giving height 92. Reversed corners are normalised before clipping.
    const std::vector<Case> cases = {
        {"crop larger than media", kLetter, QRectF(-50, -50, 750, 950), kLetter},
        {"offset crop", kLetter, QRectF(100, 150, 300, 350), QRectF(100, 150, 300, 350)},
        {"crop over an edge", kLetter, QRectF(500, 700, 300, 300), QRectF(500, 700, 112, 92)},
        {"crop outside media", kLetter, QRectF(1000, 1000, 10, 10), kLetter},
        {"reversed boxes", QVPDFPage::normalizedBox(612, 792, 0, 0), QVPDFPage::normalizedBox(500, 600, 100, 200),
         QRectF(100, 200, 400, 400)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QVPDFPage page(1, testCase.media, testCase.crop, 0);
        expectRect(page.effectiveBox(), testCase.expected);
        // Asking for the media box gives the normalised media box, whatever the crop.
        expectRect(page.boxRect(kQVPDFMediaBox), testCase.media.normalized());
    }
}

// The box, turned by the page rotation, is scaled to fit the target, and the fitted size comes out
// whole. For letter in 768x1024 the scale is 768/612, the height 993.88 becomes 994, and the
// leftover 30 is split as y=15.
TEST(GetRectForPage, FitsTheEffectiveBoxCentredInTheTarget) {
    struct Case {
        const char* name;
        QRectF crop;
        int rotation;
        QRectF target;
        QRectF expected;
    };
    const QRectF portrait(0, 0, 768, 1024);
    // The result sits at the origin plus a centring offset, so the target's own x and y never
    // appear. An empty target returns the effective box itself, with sides swapped for a quarter
    // turn.
    const std::vector<Case> cases = {
        {"letter in portrait", kLetter, 0, portrait, QRectF(0, 15, 768, 994)},
        {"target origin is not added", kLetter, 0, QRectF(50, 60, 768, 1024), QRectF(0, 15, 768, 994)},
        {"quarter turn swaps", kLetter, 90, portrait, QRectF(0, 215, 768, 594)},
        {"minus quarter turn as three quarters", kLetter, -90, portrait, QRectF(0, 215, 768, 594)},
        {"three quarters", kLetter, 270, portrait, QRectF(0, 215, 768, 594)},
        {"half turn keeps", kLetter, 180, portrait, QRectF(0, 15, 768, 994)},
        {"letter in landscape", kLetter, 0, QRectF(0, 0, 1024, 768), QRectF(215, 0, 594, 768)},
        {"offset crop", QRectF(100, 150, 300, 350), 0, QRectF(0, 0, 600, 700), QRectF(0, 0, 600, 700)},
        {"empty target gives the box", QRectF(100, 150, 300, 350), 0, QRectF(), QRectF(100, 150, 300, 350)},
        {"empty target, turned page", QRectF(100, 150, 300, 350), 90, QRectF(0, 0, 0, 500), QRectF(100, 150, 350, 300)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QVPDFPage page(1, kLetter, testCase.crop, testCase.rotation);
        expectRect(QVPDFDocument::getRectForPage(page, testCase.target), testCase.expected);
    }
}

// A null page reference gives a null rectangle rather than a fitted one.
TEST(GetRectForPage, NoPageGivesAnEmptyRectangle) {
    EXPECT_TRUE(QVPDFDocument::getRectForPage(QVPDFPageRef(), QRectF(0, 0, 100, 100)).isNull());
}

TEST(DrawingTransform, MapsTheBoxCornersIntoTheDestination) {
    struct Case {
        const char* name;
        QRectF crop;
        int pageRotation;
        int extraRotation;
        QRectF dest;
        bool preserve;
        int alignment;
        // The box corners are checked after mapping, so each case pins scale, alignment and
        // orientation together.
        QPointF lowerLeftTo;   // where the box's (min x, min y) corner lands
        QPointF upperRightTo;  // where the box's (max x, max y) corner lands
    };
    // Letter in 1024x768 is limited by height, so the scale is 768/792 and the width is about
    // 593.45. Centring leaves about 215.27 on each side.
    const double narrowScale = 768.0 / 792;
    const double narrowPad = (1024 - 612 * narrowScale) / 2;
    // Unlike getRectForPage, the transform keeps unrounded sizes (993.88235) and honours the
    // destination origin. Alignment 0 is left, 1 is right, and 2 or any other value centres. The
    // extra rotation is added to the page rotation, so extra -90 on an upright page matches a page
    // turned -90.
    const std::vector<Case> cases = {
        {"fills the width", kLetter, 0, 0, QRectF(0, 0, 768, 1024), true, 2, QPointF(0, (1024 - 993.88235) / 2),
         QPointF(768, 1024 - (1024 - 993.88235) / 2)},
        {"destination origin is honoured", kLetter, 0, 0, QRectF(100, 200, 612, 792), true, 2, QPointF(100, 200),
         QPointF(712, 992)},
        {"narrow page, left", kLetter, 0, 0, QRectF(0, 0, 1024, 768), true, 0, QPointF(0, 0),
         QPointF(612 * narrowScale, 768)},
        {"narrow page, right", kLetter, 0, 0, QRectF(0, 0, 1024, 768), true, 1, QPointF(1024 - 612 * narrowScale, 0),
         QPointF(1024, 768)},
        {"narrow page, centred", kLetter, 0, 0, QRectF(0, 0, 1024, 768), true, 2, QPointF(narrowPad, 0),
         QPointF(1024 - narrowPad, 768)},
        {"other alignment centres", kLetter, 0, 0, QRectF(0, 0, 1024, 768), true, 7, QPointF(narrowPad, 0),
         QPointF(1024 - narrowPad, 768)},
        {"stretched without aspect", kLetter, 0, 0, QRectF(0, 0, 1000, 500), false, 0, QPointF(0, 0),
         QPointF(1000, 500)},
        {"page turned a quarter", kLetter, 90, 0, QRectF(0, 0, 792, 612), true, 2, QPointF(0, 612), QPointF(792, 0)},
        {"page turned minus a quarter", kLetter, -90, 0, QRectF(0, 0, 792, 612), true, 2, QPointF(792, 0),
         QPointF(0, 612)},
        {"extra rotation adds", kLetter, 0, -90, QRectF(0, 0, 792, 612), true, 2, QPointF(792, 0), QPointF(0, 612)},
        {"half turn", kLetter, 180, 0, QRectF(0, 0, 612, 792), true, 2, QPointF(612, 792), QPointF(0, 0)},
        {"crop box is the source", QRectF(100, 150, 300, 350), 0, 0, QRectF(0, 0, 600, 700), true, 2, QPointF(0, 0),
         QPointF(600, 700)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QVPDFPage page(1, kLetter, testCase.crop, testCase.pageRotation);
        // The box's topLeft in Qt terms is its (min x, min y) corner and bottomRight its (max x,
        // max y) corner.
        const QRectF box = page.effectiveBox();
        const QTransform transform = QVPDFTransform::myPageGetDrawingTransform(
            page, kQVPDFCropBox, testCase.dest, testCase.extraRotation, testCase.preserve, testCase.alignment);
        expectPoint(transform.map(box.topLeft()), testCase.lowerLeftTo);
        expectPoint(transform.map(box.bottomRight()), testCase.upperRightTo);
    }
}

// With the media box as source, the crop is ignored, so a same-size destination maps points to
// themselves.
TEST(DrawingTransform, MediaBoxKindIgnoresTheCrop) {
    const QVPDFPage page(1, kLetter, QRectF(100, 150, 300, 350), 0);
    const QTransform transform =
        QVPDFTransform::myPageGetDrawingTransform(page, kQVPDFMediaBox, QRectF(0, 0, 612, 792), 0, true, 2);
    expectPoint(transform.map(QPointF(0, 0)), QPointF(0, 0));
    expectPoint(transform.map(QPointF(612, 792)), QPointF(612, 792));
}

// Padding depends only on the rotate argument as passed: 90 and 270 swap the sides, while -90 and
// the page's own rotation are not taken into account. Without aspect preservation there is no
// padding.
TEST(PagePadding, TakesTheRotationArgumentAlone) {
    struct Case {
        const char* name;
        int pageRotation;
        int rotate;
        bool preserve;
        double expected;
    };
    // The expected values pass through float because the padding is compared exactly and carries
    // single precision. Unturned padding is (1024-593.45)/2, about 215.27, and turned padding is
    // (1024-993.88)/2, about 15.06.
    const double unturned = static_cast<float>((1024 - 612 * (768.0 / 792)) / 2);
    const double turned = static_cast<float>((1024 - 792 * (768.0 / 612)) / 2);
    const std::vector<Case> cases = {
        {"upright", 0, 0, true, unturned},
        {"quarter turn swaps", 0, 90, true, turned},
        {"three quarters swaps", 0, 270, true, turned},
        {"minus a quarter does not swap", 0, -90, true, unturned},
        {"page rotation is not added", 90, 0, true, unturned},
        {"stretched has none", 0, 0, false, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QVPDFPage page(1, kLetter, kLetter, testCase.pageRotation);
        EXPECT_DOUBLE_EQ(QVPDFTransform::getPagePadding(page, kQVPDFCropBox, QRectF(0, 0, 1024, 768), testCase.rotate,
                                                        testCase.preserve),
                         testCase.expected);
    }
}

class FixtureGeometry : public ::testing::Test {
protected:
    // The document is a shared singleton, so each test closes it to leave no open file for the
    // next.
    void TearDown() override { QVPDFDocument::getInstance().closeDocument(); }
};

TEST_F(FixtureGeometry, PagesReadBoxesAndRotationIncludingInheritedOnes) {
    struct Case {
        int page;
        QRectF media;
        QRectF effective;
        int rotation;
    };
    // Pages 11 and 12 take their boxes from an ancestor node of the page tree, and page 11 also
    // has its own quarter turn.
    const QRectF inheritedMedia(0, 0, 400, 300);
    const QRectF inheritedCrop(10, 20, 380, 260);
    const std::vector<Case> cases = {
        {1, kLetter, kLetter, 0},
        {2, kLetter, kLetter, 0},
        {3, kLetter, QRectF(100, 150, 300, 350), 0},
        {4, kLetter, kLetter, 90},
        {5, kLetter, kLetter, 270},
        {6, kLetter, kLetter, 180},
        {7, kLetter, kLetter, 0},
        {8, kLetter, QRectF(100, 200, 400, 400), 0},
        {9, QRectF(0, 0, 72, 36), QRectF(0, 0, 72, 36), 0},
        {10, QRectF(0, 0, 14400, 7200), QRectF(0, 0, 14400, 7200), 0},
        {11, inheritedMedia, inheritedCrop, 90},
        {12, inheritedMedia, inheritedCrop, 0},
        {13, QRectF(0, 0, 595, 842), QRectF(0, 0, 595, 842), 0},
    };
    QVPDFDocument& document = QVPDFDocument::getInstance();
    bool opened = false;
    // The test requires the success callback to have run by the time openDocument returns.
    document.openDocument(pdfkittest::fixtureUrl(pdffixtures::kGeometry), [&] { opened = true; }, {});
    ASSERT_TRUE(opened);
    ASSERT_EQ(document.getNumberOfPages(), static_cast<int>(cases.size()));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.page);
        const QVPDFPageRef page = document.getPage(testCase.page);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageNumber(), testCase.page);
        expectRect(page->mediaBox(), testCase.media);
        expectRect(page->effectiveBox(), testCase.effective);
        EXPECT_EQ(page->rotationAngle(), testCase.rotation);
        // The pixel engine shows the same box turned the same way, so bitmaps and transforms agree.
        const QSizeF shown = page->engines()->pdfDocument()->pagePointSize(testCase.page - 1);
        // An empty target returns the turned effective box unscaled, so its size must equal the
        // rendered page size within 0.01.
        const QRectF fitted = QVPDFDocument::getRectForPage(*page, QRectF());
        EXPECT_NEAR(shown.width(), fitted.width(), 0.01);
        EXPECT_NEAR(shown.height(), fitted.height(), 0.01);
    }
}

// Depth up to 1023 is accepted and 1024 is refused. When each level lists the next node twice, the
// leaf count doubles per level, so 40 levels name far too many pages.
TEST(PageTree, ATreeNestedTooDeepOrListingTooManyPagesIsRefusedWhenOpened) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        int depth;
        bool listedTwice;
        int pages;  // 0: refused
    };
    const std::vector<Case> cases = {
        {"nested 100 levels", 100, false, 1},
        {"nested 1023 levels", 1023, false, 1},
        {"nested 1024 levels", 1024, false, 0},
        {"nested 30000 levels", 30000, false, 0},
        {"40 levels each listing the next twice", 40, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, named after the case, inside the temporary folder.
        const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(pdfkittest::writeNestedPageTree(path, c.depth, c.listedTwice));
        QString failure;
        const std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(path, &failure);
        // A refusal must come from both opening paths and carry a message that starts with the
        // page-tree wording.
        if (c.pages == 0) {
            EXPECT_EQ(engines, nullptr);
            EXPECT_TRUE(failure.startsWith(QStringLiteral("The page tree"))) << failure.toStdString();
            EXPECT_EQ(QVPDFEngines::openQpdf(path), nullptr);
        } else {
            ASSERT_NE(engines, nullptr) << failure.toStdString();
            EXPECT_EQ(engines->pageCount(), c.pages);
        }
    }
}

}  // namespace
