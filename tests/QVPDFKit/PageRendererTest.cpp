/*
 * Checks that PageRenderer fits a page into a slot, places it at the pixel rectangle made from its
 * page frame, draws only the engine's render there and leaves every other pixel transparent, and
 * that tiles drawn by QVPDFTiledLayer match a whole-layer render cut at the same place. The
 * helpers open a generated fixture through the QVPDFDocument singleton, which TearDown closes
 * after each test. Images are compared through differingShare, which allows a difference of up to
 * 8 in each channel. TileGridTest checks level choice and tile geometry on their own, without a
 * document.
 */
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFTileGrid.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Both callbacks are empty, so a test learns of a failed open only through the page reference it
// asserts on.
QVPDFPageRef openPage(const char* fixture, int pageNumber) {
    QVPDFDocument::getInstance().openDocument(
        pdfkittest::fixtureUrl(fixture), [] {}, [](const Error&) {});
    return QVPDFDocument::getInstance().getPage(pageNumber);
}

// Every reference render in this file uses these options, so the references match on annotations
// as well.
QPdfDocumentRenderOptions withAnnotations() {
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    return options;
}

// Pixels of `a` that differ from `b` in any channel by more than a rounding step.
double differingShare(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A size mismatch or a null image counts as every pixel differing, so any threshold the caller
    // sets fails.
    if (left.size() != right.size() || left.isNull()) {
        return 1.0;
    }
    qint64 differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            // A pixel is only counted when some channel is more than 8 apart: 200 against 208 is
            // equal, 200 against 209 differs.
            const auto apart = [](int p, int q) { return std::abs(p - q) > 8; };
            if (apart(qRed(l[x]), qRed(r[x])) || apart(qGreen(l[x]), qGreen(r[x])) || apart(qBlue(l[x]), qBlue(r[x])) ||
                apart(qAlpha(l[x]), qAlpha(r[x]))) {
                ++differing;
            }
        }
    }
    // The result is a share of the whole image: 3 differing pixels in 100 x 100 give 0.0003. The
    // null check above rules out a zero area here.
    return double(differing) / (qint64(left.width()) * left.height());
}

// The whole layer at `level` from the engine's own unclipped render, laid on white where the page sits: a reference
// that shares nothing with the tile path but the page's place.
QImage engineRenderOfLayer(const QVPDFPage& page, const QSizeF& layer, int alignment, int level) {
    // The page frame inside a layer rectangle at the origin, scaled to whole pixels at the level,
    // gives the same rectangle the tiles use for the page.
    const QRect pageRect =
        PageRenderer::pixelRect(PageRenderer::pageFrame(page, QRectF(QPointF(0, 0), layer), alignment), level);
    // The canvas covers the layer's full pixel bounds at this level and starts transparent, so
    // only the page rectangle receives pixels.
    QImage canvas(QVPDFTileGrid::levelPixelBounds(layer, level).size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The engine counts pages from zero, hence pageNumber() - 1.
    painter.drawImage(pageRect.topLeft(),
                      page.engines()->pdfDocument()->render(page.pageNumber() - 1, pageRect.size(), withAnnotations()));
    return canvas;
}

// Whether `image` holds the engine's plain render of the page exactly at `pageRect` and nothing anywhere else.
::testing::AssertionResult pageSitsAt(const QImage& image, const QVPDFPage& page, const QRect& pageRect) {
    const QImage plain =
        page.engines()->pdfDocument()->render(page.pageNumber() - 1, pageRect.size(), withAnnotations());
    // Any differing pixel at all fails here, because the threshold is strictly zero.
    const double apart = differingShare(image.copy(pageRect), plain);
    if (apart > 0) {
        return ::testing::AssertionFailure() << "the page differs from the plain render in " << apart;
    }
    // Every pixel outside the page rectangle must have zero alpha.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!pageRect.contains(x, y) && qAlpha(image.pixel(x, y)) != 0) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " beside the page is drawn";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

bool isTransparent(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y)) == 0;
}

class PageRendererTest : public ::testing::Test {
protected:
    // The document is a singleton, so closing it after every test lets the next test open its own
    // fixture.
    void TearDown() override { QVPDFDocument::getInstance().closeDocument(); }
};

TEST_F(PageRendererTest, PageFrameFollowsTheDrawingTransformAndRoundsToWholePixels) {
    const QVPDFPageRef letter = openPage(pdffixtures::kGeometry, 1);
    ASSERT_TRUE(letter);
    // A 612 x 792 page in 768 x 1024 is scaled by 768 / 612 = 1.2549, which gives a height of
    // 993.88; the 30.12 left over is split to 15.06 at the top with alignment 2.
    const QRectF frame = PageRenderer::pageFrame(*letter, QRectF(0, 0, 768, 1024), 2);
    EXPECT_DOUBLE_EQ(frame.x(), 0);
    EXPECT_NEAR(frame.y(), 15.06, 0.01);
    EXPECT_DOUBLE_EQ(frame.width(), 768);
    EXPECT_NEAR(frame.height(), 993.88, 0.01);
    // The edges are rounded, not the size: 15.06 to 15 and 1008.94 to 1009 give a height of 994;
    // at level 2, 30.12 and 2017.88 give 30 and 2018, so the height is 1988.
    EXPECT_EQ(PageRenderer::pixelRect(frame, 1.0), QRect(0, 15, 768, 994));
    EXPECT_EQ(PageRenderer::pixelRect(frame, 2.0), QRect(0, 30, 1536, 1988));
}

TEST_F(PageRendererTest, RotatedPageRendersFlushLeftWithAlignmentZero) {
    const QVPDFPageRef page = openPage(pdffixtures::kRotated, 1);
    ASSERT_TRUE(page);
    const QImage image = PageRenderer::standard()->renderFitted(*page, QSizeF(768, 1024), 0);
    ASSERT_EQ(image.size(), QSize(768, 1024));
    // The saved copy is laid on white so the artifact can be viewed.
    EXPECT_TRUE(PageRenderer::onWhite(image).save(
        QDir(ui::testkit::artifactsDir()).filePath(QStringLiteral("rotated-768x1024-align0.png"))));
    // The quarter-turned Letter page is landscape: 768 wide and about 593 high, centred vertically.
    const QRect pageRect = PageRenderer::pixelRect(PageRenderer::pageFrame(*page, QRectF(0, 0, 768, 1024), 0), 1.0);
    EXPECT_EQ(pageRect.left(), 0);
    EXPECT_EQ(pageRect.width(), 768);
    EXPECT_NEAR(pageRect.height(), 593, 1);
    EXPECT_TRUE(pageSitsAt(image, *page, pageRect));
}

TEST_F(PageRendererTest, NarrowPageSitsAsTheAlignmentSays) {
    const QVPDFPageRef letter = openPage(pdffixtures::kGeometry, 1);
    ASSERT_TRUE(letter);
    // A Letter page in a 1024 x 768 slot is 593 wide: 431 points to spare.
    struct Case {
        int alignment;
        int expectedLeft;
    };
    // Alignment 0 puts the page at the left, 1 at the right and 2 in the middle. Alignment 7 is
    // expected to place the page like 2.
    for (const Case& c : {Case{0, 0}, Case{1, 431}, Case{2, 215}, Case{7, 215}}) {
        SCOPED_TRACE(c.alignment);
        const QImage image = PageRenderer::standard()->renderFitted(*letter, QSizeF(1024, 768), c.alignment);
        ASSERT_EQ(image.size(), QSize(1024, 768));
        const QRect pageRect =
            PageRenderer::pixelRect(PageRenderer::pageFrame(*letter, QRectF(0, 0, 1024, 768), c.alignment), 1.0);
        EXPECT_NEAR(pageRect.left(), c.expectedLeft, 1);
        EXPECT_NEAR(pageRect.width(), 593, 1);
        EXPECT_TRUE(pageSitsAt(image, *letter, pageRect));
    }
}

// The paper is left to whoever shows the page: inside the page only the engine's marks, beside it nothing.
TEST_F(PageRendererTest, PageIsTheEnginesDrawingAndTheRestTransparent) {
    const QVPDFPageRef letter = openPage(pdffixtures::kGeometry, 1);
    ASSERT_TRUE(letter);
    // A 700 x 792 slot fits the page at scale 1: it is 612 wide, and 88 pixels are spare, 44 on
    // each side.
    const QImage image = PageRenderer::standard()->renderFitted(*letter, QSizeF(700, 792), 2);
    const QRect pageRect = PageRenderer::pixelRect(PageRenderer::pageFrame(*letter, QRectF(0, 0, 700, 792), 2), 1.0);
    ASSERT_EQ(pageRect, QRect(44, 0, 612, 792));
    EXPECT_TRUE(pageSitsAt(image, *letter, pageRect));
    // Point (300, 300) lies inside the page, yet it stays transparent where the engine draws
    // nothing.
    EXPECT_TRUE(isTransparent(image, 300, 300));
}

TEST_F(PageRendererTest, PageWithoutEnginesRendersNothing) {
    // The page is built by hand with no engines, so renderFitted has nothing to render with and
    // returns a null image.
    const QVPDFPage bare(1, QRectF(0, 0, 612, 792), QRectF(0, 0, 612, 792), 0);
    EXPECT_TRUE(PageRenderer::standard()->renderFitted(bare, QSizeF(100, 100), 2).isNull());
}

// Every tile of a zoomed layer against the page rendered whole at the tile level and cut at the same place.
TEST_F(PageRendererTest, TilesMatchTheFullRenderOfTheSameArea) {
    const QVPDFPageRef page = openPage(pdffixtures::kGeometry, 1);
    ASSERT_TRUE(page);
    struct Case {
        qreal zoom;
        QSizeF layer;
        int expectedLevel;
        size_t expectedTiles;
    };
    // Zoom 2 gives level 2, and 768 x 1024 becomes 1536 x 2048 pixels in 2 x 2 tiles of 1024. Zoom
    // 5 gives level 8, and 300 x 400 becomes 2400 x 3200 pixels in 3 columns by 4 rows, which is
    // 12 tiles.
    for (const Case& c : {Case{2.0, QSizeF(768, 1024), 2, 4}, Case{5.0, QSizeF(300, 400), 8, 12}}) {
        SCOPED_TRACE(c.zoom);
        const int level = QVPDFTileGrid::levelForZoom(c.zoom);
        ASSERT_EQ(level, c.expectedLevel);
        for (int alignment : {0, 2}) {
            const QImage full = engineRenderOfLayer(*page, c.layer, alignment, level);
            const auto tiles = QVPDFTileGrid::tilesIn(QRectF(QPointF(0, 0), c.layer), c.layer, level);
            ASSERT_EQ(tiles.size(), c.expectedTiles);
            for (const QPoint& tile : tiles) {
                // The trace packs the tile column and row into one number.
                SCOPED_TRACE(tile.x() * 100 + tile.y());
                const QImage drawn =
                    QVPDFTiledLayer::drawTile(*PageRenderer::standard(), *page, c.layer, alignment, level, tile);
                const QImage expected = full.copy(QVPDFTileGrid::tilePixelRect(c.layer, level, tile));
                // Up to 1% of a tile's pixels may differ from the cut-out of the whole render.
                EXPECT_LT(differingShare(drawn, expected), 0.01);
            }
        }
    }
}

TEST(TileGridTest, LevelIsThePowerOfTwoAtOrAboveTheZoom) {
    struct Case {
        qreal zoom;
        int level;
    };
    // The level is never below 1, rounds the zoom up to a power of two and stops at 16, as 40
    // shows.
    for (const Case& c : {Case{0.5, 1}, Case{1.0, 1}, Case{1.01, 2}, Case{2.0, 2}, Case{2.5, 4}, Case{5.0, 8},
                          Case{16.0, 16}, Case{40.0, 16}}) {
        EXPECT_EQ(QVPDFTileGrid::levelForZoom(c.zoom), c.level) << c.zoom;
    }
}

TEST(TileGridTest, TilesAreCutAtTheLayerEdgeAndFoundByArea) {
    const QSizeF layer(768, 1024);
    // Level 2: 1536 x 2048 pixels, two columns and two rows of full tiles.
    EXPECT_EQ(QVPDFTileGrid::tilePixelRect(layer, 2, QPoint(1, 1)), QRect(1024, 1024, 512, 1024));
    EXPECT_EQ(QVPDFTileGrid::tileLayerRect(layer, 2, QPoint(1, 1)), QRectF(512, 512, 256, 512));
    // Column 2 starts at pixel 2048, past the layer's 1536 pixels, so it is empty.
    EXPECT_TRUE(QVPDFTileGrid::tilePixelRect(layer, 2, QPoint(2, 0)).isEmpty());
    // A rectangle ending exactly on a tile edge does not reach the next tile.
    EXPECT_EQ(QVPDFTileGrid::tilesIn(QRectF(0, 0, 512, 512), layer, 2), std::vector<QPoint>{QPoint(0, 0)});
    // At level 2 a tile spans 512 layer units, so 500 to 520 crosses the tile edge in both
    // directions and touches four tiles.
    EXPECT_EQ(QVPDFTileGrid::tilesIn(QRectF(500, 500, 20, 20), layer, 2),
              (std::vector<QPoint>{QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}));
    // x = 800 is beyond the layer's width of 768, so no tile is found.
    EXPECT_TRUE(QVPDFTileGrid::tilesIn(QRectF(800, 0, 10, 10), layer, 2).empty());
}

}  // namespace
