// The pixels the kit's renderer produces, checked against the engine's own plain render of the whole page: where
// marks land at large sizes, whether tiles cut from the page add up to the page, whether annotations' own
// appearances show, and what the paper looks like.
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/PageRendererQtPdf.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFTileGrid.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QVPDFPageRef openPage(const char* fixture, int pageNumber) {
    QVPDFDocument::getInstance().openDocument(
        pdfkittest::fixtureUrl(fixture), [] {}, [](const Error&) {});
    return QVPDFDocument::getInstance().getPage(pageNumber);
}

// Share of the pixels inside `area` where the two images, laid on white as the reader sees them, differ by more than
// a rounding step in any channel.
double differingShare(const QImage& a, const QImage& b, const QRect& area) {
    const QImage left = PageRenderer::onWhite(a);
    const QImage right = PageRenderer::onWhite(b);
    if (left.size() != right.size() || left.isNull() || area.isEmpty()) {
        return 1.0;
    }
    qint64 differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const auto apart = [](int p, int q) { return std::abs(p - q) > 8; };
            if (apart(qRed(l[x]), qRed(r[x])) || apart(qGreen(l[x]), qGreen(r[x])) || apart(qBlue(l[x]), qBlue(r[x])) ||
                apart(qAlpha(l[x]), qAlpha(r[x]))) {
                ++differing;
            }
        }
    }
    return double(differing) / (qint64(area.width()) * area.height());
}

// The engine's plain render of the whole page, annotations included: the reference the kit must meet.
QImage enginePlainRender(const QVPDFPage& page, const QSize& size) {
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    return page.engines()->pdfDocument()->render(page.pageNumber() - 1, size, options);
}

// The page's pixel rectangle in a canvas `width` pixels wide and as high as the page's aspect asks.
QRect pageRectAtWidth(const QVPDFPage& page, int width) {
    QSizeF shown = page.effectiveBox().size();
    if (page.rotationAngle() == 90 || page.rotationAngle() == 270) {
        shown.transpose();
    }
    const QSizeF canvas(width, std::round(width * shown.height() / shown.width()));
    return PageRenderer::pixelRect(PageRenderer::pageFrame(page, QRectF(QPointF(0, 0), canvas), 2), 1.0);
}

// The page put together from tiles of `tileSize` pixels, each rendered on its own.
QImage mosaic(const QVPDFPage& page, const QRect& pageRect, int tileSize, int quality) {
    QImage canvas(pageRect.size(), QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    for (int top = 0; top < pageRect.height(); top += tileSize) {
        for (int left = 0; left < pageRect.width(); left += tileSize) {
            const QRect tile =
                QRect(pageRect.left() + left, pageRect.top() + top, tileSize, tileSize).intersected(pageRect);
            const QImage part = PageRenderer::standard()->render(page, pageRect, tile, quality);
            if (part.size() != tile.size()) {
                return {};
            }
            for (int y = 0; y < part.height(); ++y) {
                std::memcpy(canvas.scanLine(top + y) + qsizetype(left) * 4, part.constScanLine(y),
                            size_t(part.width()) * 4);
            }
        }
    }
    return canvas;
}

class RenderPixelsTest : public ::testing::Test {
protected:
    void TearDown() override { QVPDFDocument::getInstance().closeDocument(); }
};

// At 4096 pixels across, a render that scales the page by its size in whole points moves the rulers along the
// bottom and right edges by pixels; the whole page and the mosaic of its tiles must both be the plain render.
TEST_F(RenderPixelsTest, WholePagesAndTileMosaicsAtLargeSizesMatchThePlainRenderToTheEdges) {
    constexpr int kStrip = 48;
    for (int pageNumber = 1; pageNumber <= 4; ++pageNumber) {
        SCOPED_TRACE(pageNumber);
        const QVPDFPageRef page = openPage(pdffixtures::kRulers, pageNumber);
        ASSERT_TRUE(page);
        const QRect pageRect = pageRectAtWidth(*page, 4096);
        ASSERT_EQ(pageRect.width(), 4096);
        const QImage reference = enginePlainRender(*page, pageRect.size());
        ASSERT_EQ(reference.size(), pageRect.size());
        const QRect all(QPoint(0, 0), pageRect.size());
        const QRect bottom(0, pageRect.height() - kStrip, pageRect.width(), kStrip);
        const QRect right(pageRect.width() - kStrip, 0, kStrip, pageRect.height());

        const QImage whole = PageRenderer::standard()->render(*page, pageRect, pageRect);
        EXPECT_EQ(differingShare(whole, reference, all), 0.0);

        struct Case {
            int tileSize;
            int quality;
        };
        for (const Case& c : {Case{1024, PageRenderer::kQualityHigh}, Case{700, PageRenderer::kQualityHigh},
                              Case{1024, PageRenderer::kQualityNone}}) {
            // The other cuttings once, on the first page.
            if (pageNumber > 1 && (c.tileSize != 1024 || c.quality != PageRenderer::kQualityHigh)) {
                continue;
            }
            SCOPED_TRACE(c.tileSize * 10 + c.quality);
            const QImage tiles = mosaic(*page, pageRect, c.tileSize, c.quality);
            ASSERT_FALSE(tiles.isNull());
            const QImage plain = c.quality == PageRenderer::kQualityHigh
                                     ? reference
                                     : PageRenderer::standard()->render(*page, pageRect, pageRect, c.quality);
            EXPECT_LT(differingShare(tiles, plain, bottom), 0.01) << "bottom rulers";
            EXPECT_LT(differingShare(tiles, plain, right), 0.01) << "right rulers";
            EXPECT_LT(differingShare(tiles, plain, all), 0.005);
            if (pageNumber == 1 && c.tileSize == 1024 && c.quality == PageRenderer::kQualityHigh) {
                EXPECT_TRUE(PageRenderer::onWhite(tiles).save(
                    QDir(ui::testkit::artifactsDir()).filePath(QStringLiteral("rulers-a4-4096-tiles.png"))));
            }
        }
    }
}

// The layer's own tile cutting at a zoom level, against the plain render of the same size.
TEST_F(RenderPixelsTest, ZoomedLayerTilesMatchThePlainRenderOfTheLayer) {
    const QVPDFPageRef page = openPage(pdffixtures::kRulers, 1);
    ASSERT_TRUE(page);
    const QSizeF layer(768, 1024);
    const int level = 4;
    const QRect pageRect =
        PageRenderer::pixelRect(PageRenderer::pageFrame(*page, QRectF(QPointF(0, 0), layer), 2), level);
    const QImage reference = PageRenderer::standard()->render(*page, pageRect, pageRect, PageRenderer::kQualityNone);
    ASSERT_FALSE(reference.isNull());
    for (const QPoint& tile : QVPDFTileGrid::tilesIn(QRectF(QPointF(0, 0), layer), layer, level)) {
        SCOPED_TRACE(tile.x() * 100 + tile.y());
        const QRect cut = QVPDFTileGrid::tilePixelRect(layer, level, tile).intersected(pageRect);
        if (cut.isEmpty()) {
            continue;
        }
        const QImage drawn = QVPDFTiledLayer::drawTile(*PageRenderer::standard(), *page, layer, 2, level, tile);
        const QRect inTile = cut.translated(-QVPDFTileGrid::tilePixelRect(layer, level, tile).topLeft());
        EXPECT_LT(differingShare(drawn.copy(inTile), reference.copy(cut.translated(-pageRect.topLeft())),
                                 QRect(QPoint(0, 0), cut.size())),
                  0.01);
    }
}

bool isAbout(QRgb pixel, int red, int green, int blue) {
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - red) < 40 && std::abs(qGreen(pixel) - green) < 40 &&
           std::abs(qBlue(pixel) - blue) < 40;
}

int countAbout(const QImage& image, const QRect& area, int red, int green, int blue) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += isAbout(image.pixel(x, y), red, green, blue) ? 1 : 0;
        }
    }
    return count;
}

// Highlights, notes and ink that other tools left in the file show in page bitmaps and in tiles; a hidden one
// does not.
TEST_F(RenderPixelsTest, AnnotationsShowWithTheirOwnAppearances) {
    const QVPDFPageRef page = openPage(pdffixtures::kAnnotated, 1);
    ASSERT_TRUE(page);
    // At 612 x 792 a point is a pixel; page y runs up, image y down.
    const auto area = [](double x1, double y1, double x2, double y2) {
        return QRect(int(x1) + 2, int(792 - y2) + 2, int(x2 - x1) - 4, int(y2 - y1) - 4);
    };
    struct Case {
        const char* name;
        QRect area;
        int red, green, blue;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"highlight", area(72, 600, 272, 630), 255, 255, 0, true},
        {"note", area(400, 600, 424, 624), 255, 128, 0, true},
        {"ink", area(100, 300, 300, 400), 255, 0, 0, true},
        {"hidden square", area(400, 300, 500, 400), 0, 0, 255, false},
    };
    const QRect pageRect(0, 0, 612, 792);
    const QImage bitmap = PageRenderer::onWhite(PageRenderer::standard()->render(*page, pageRect, pageRect));
    // The lower half through a tile cut, as a zoomed layer draws it.
    const QRect lowerHalf(0, 396, 612, 396);
    const QImage tile =
        PageRenderer::onWhite(PageRenderer::standard()->render(*page, pageRect, lowerHalf, PageRenderer::kQualityNone));
    ASSERT_FALSE(bitmap.isNull());
    ASSERT_FALSE(tile.isNull());
    EXPECT_TRUE(bitmap.save(QDir(ui::testkit::artifactsDir()).filePath(QStringLiteral("annotated-page.png"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int inBitmap = countAbout(bitmap, c.area, c.red, c.green, c.blue);
        if (c.shown) {
            EXPECT_GT(inBitmap, c.area.width() * c.area.height() / 20);
        } else {
            EXPECT_EQ(inBitmap, 0);
        }
        if (c.area.top() >= lowerHalf.top()) {
            const int inTile = countAbout(tile, c.area.translated(0, -lowerHalf.top()), c.red, c.green, c.blue);
            EXPECT_EQ(inTile > 0, c.shown);
        }
    }
}

// Form fields that come without their own appearance are drawn as other readers draw them: the text field's
// border, ground and value, the check box's mark (and none in the box that is off), the button's ground.
TEST_F(RenderPixelsTest, FormFieldsWithoutAppearancesAreDrawn) {
    const auto area = [](double x1, double y1, double x2, double y2) {
        return QRect(int(x1), int(792 - y2), int(x2 - x1), int(y2 - y1));
    };
    struct Case {
        int page;
        const char* name;
        QRect area;
        int red, green, blue;
        int atLeast;  // pixels of that colour
        int atMost;
    };
    const std::vector<Case> cases = {
        {1, "name border", area(72, 680, 372, 704), 0, 0, 255, 600, 100000},
        {1, "name ground", area(72, 680, 372, 704), 255, 255, 204, 3000, 100000},
        {1, "name value", area(72, 680, 372, 704), 0, 0, 0, 10, 100000},
        {1, "check box on: border", area(72, 620, 92, 640), 255, 0, 0, 40, 100000},
        {1, "check box on: mark", area(76, 624, 88, 636), 255, 0, 0, 20, 100000},
        {1, "check box off: no mark", area(124, 624, 136, 636), 255, 0, 0, 0, 0},
        {1, "button ground", area(72, 540, 192, 570), 0, 204, 0, 1500, 100000},
        {1, "button caption", area(72, 540, 192, 570), 0, 0, 0, 40, 100000},
        {2, "value drawn anew", area(72, 680, 372, 704), 0, 0, 0, 10, 100000},
    };
    QImage pages[2];
    for (int number = 1; number <= 2; ++number) {
        const QVPDFPageRef page = openPage(pdffixtures::kFormFields, number);
        ASSERT_TRUE(page);
        const QRect pageRect(0, 0, 612, 792);
        pages[number - 1] = PageRenderer::onWhite(PageRenderer::standard()->render(*page, pageRect, pageRect));
        ASSERT_FALSE(pages[number - 1].isNull());
        EXPECT_TRUE(pages[number - 1].save(
            QDir(ui::testkit::artifactsDir()).filePath(QStringLiteral("form-fields-page-%1.png").arg(number))));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = countAbout(pages[c.page - 1], c.area, c.red, c.green, c.blue);
        EXPECT_GE(count, c.atLeast);
        EXPECT_LE(count, c.atMost);
    }
}

// The renderer leaves the paper transparent, so nothing walks the bitmap to lay it on white; a file gets the white
// page under it and no alpha channel.
TEST_F(RenderPixelsTest, PaperStaysTransparentUntilLaidOnWhiteForAFile) {
    const QVPDFPageRef page = openPage(pdffixtures::kGeometry, 1);
    ASSERT_TRUE(page);
    const QImage image = PageRenderer::standard()->renderFitted(*page, QSizeF(700, 792), 2);
    ASSERT_EQ(image.size(), QSize(700, 792));
    // Blank paper in the middle of the page, the frame's line near its left edge, nothing beside the page.
    EXPECT_EQ(qAlpha(image.pixel(300, 300)), 0);
    EXPECT_EQ(qAlpha(image.pixel(10, 400)), 0);
    int marks = 0;
    for (int x = 44; x < 100; ++x) {
        marks += qAlpha(image.pixel(x, 400)) == 255 && qGray(image.pixel(x, 400)) < 64 ? 1 : 0;
    }
    EXPECT_GT(marks, 0);

    const QImage opaque = PageRenderer::onWhite(image);
    EXPECT_FALSE(opaque.hasAlphaChannel());
    EXPECT_EQ(opaque.size(), image.size());
    EXPECT_EQ(opaque.pixel(300, 300), qRgb(255, 255, 255));
    int darkAfter = 0;
    for (int x = 44; x < 100; ++x) {
        darkAfter += qGray(opaque.pixel(x, 400)) < 64 ? 1 : 0;
    }
    EXPECT_GE(darkAfter, marks);
}

}  // namespace

namespace {

// Laying a page on white blends every pixel as a painter drawing it over white paper would: every alpha from clear to
// opaque, over dark, light and coloured ink.
TEST(OnWhiteTest, BlendsLikeAPainterOverWhitePaper) {
    QImage page(256, 4, QImage::Format_ARGB32);
    const QRgb inks[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 30, 90), qRgb(17, 140, 251)};
    for (int y = 0; y < page.height(); ++y) {
        for (int alpha = 0; alpha < page.width(); ++alpha) {
            const QRgb ink = inks[y];
            page.setPixel(alpha, y, qRgba(qRed(ink), qGreen(ink), qBlue(ink), alpha));
        }
    }
    QImage painted(page.size(), QImage::Format_RGB32);
    painted.fill(Qt::white);
    QPainter painter(&painted);
    painter.drawImage(QPointF(0, 0), page);
    painter.end();
    const QImage blended = PageRenderer::onWhite(page);
    ASSERT_EQ(blended.format(), QImage::Format_RGB32);
    EXPECT_EQ(PageRenderer::onWhite(page, QImage::Format_RGB888), blended.convertToFormat(QImage::Format_RGB888));
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb want = painted.pixel(x, y);
            const QRgb got = blended.pixel(x, y);
            const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
            ASSERT_TRUE(near(qRed(got), qRed(want)) && near(qGreen(got), qGreen(want)) && near(qBlue(got), qBlue(want)))
                << "alpha " << x << ", ink " << y;
        }
    }
}

// Page after page, the memory the engine frees when a page is closed stays with the process instead of going back
// to the system and faulting in again on the next page; it comes back as the zeros the engine expects, so a page
// drawn after a hundred others is the page drawn first.
TEST_F(RenderPixelsTest, MemoryTheEngineReleasesIsKeptAndComesBackClean) {
    if (!QtPdfPageRenderer::keepsEngineMemory()) {
        GTEST_SKIP() << "sanitizer builds leave the engine's memory to the system";
    }
    QVPDFDocument::getInstance().openDocument(
        pdfkittest::fixtureUrl(pdffixtures::kPages100), [] {}, [](const Error&) {});
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    ASSERT_EQ(document.getNumberOfPages(), 100);
    const auto render = [&document](int number) {
        const QVPDFPageRef page = document.getPage(number);
        return PageRenderer::standard()->render(*page, pageRectAtWidth(*page, 400),
                                                QRect(QPoint(0, 0), pageRectAtWidth(*page, 400).size()));
    };
    const QImage first = render(1);
    ASSERT_FALSE(first.isNull());
    const std::uint64_t keptBefore = QtPdfPageRenderer::engineReleasesKept();
    for (int number = 2; number <= 100; ++number) {
        ASSERT_FALSE(render(number).isNull()) << number;
    }
    EXPECT_GT(QtPdfPageRenderer::engineReleasesKept(), keptBefore);
    EXPECT_EQ(render(1), first);
}

// Pages of large photographs: the engine's buffer for each decoded picture is a mapping of its own, which is kept
// when the page closes and handed back for the next picture of that size, writable and zeroed, so every page still
// draws as it did the first time.
TEST_F(RenderPixelsTest, LargeBuffersTheEngineUnmapsAreReusedAndComeBackClean) {
    if (!QtPdfPageRenderer::keepsEngineMemory()) {
        GTEST_SKIP() << "sanitizer builds leave the engine's memory to the system";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photos.pdf"));
    {
        QPdfWriter writer(path);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        constexpr int kPhotoPages = 3;
        for (int index = 0; index < kPhotoPages; ++index) {
            if (index > 0) {
                writer.newPage();
            }
            // Noise, so the picture is stored at full size and decodes to several megabytes.
            QImage photo(1600, 1200, QImage::Format_RGB32);
            std::uint32_t state = 0x9e3779b9U + std::uint32_t(index);
            for (int y = 0; y < photo.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
                for (int x = 0; x < photo.width(); ++x) {
                    state = state * 1664525U + 1013904223U;
                    row[x] = qRgb(int(state >> 24), (x + index * 40) % 256, (y * 255) / photo.height());
                }
            }
            painter.drawImage(QRect(20, 20, 555, 416), photo);
        }
        ASSERT_TRUE(painter.end());
    }
    QVPDFDocument::getInstance().openDocument(
        QUrl::fromLocalFile(path), [] {}, [](const Error&) {});
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    ASSERT_EQ(document.getNumberOfPages(), 3);
    const auto render = [&document](int number) {
        const QVPDFPageRef page = document.getPage(number);
        return PageRenderer::standard()->render(*page, pageRectAtWidth(*page, 1024),
                                                QRect(QPoint(0, 0), pageRectAtWidth(*page, 1024).size()));
    };
    std::vector<QImage> first;
    for (int number = 1; number <= 3; ++number) {
        first.push_back(render(number));
        ASSERT_FALSE(first.back().isNull()) << number;
    }
    const std::uint64_t reusedBefore = QtPdfPageRenderer::engineMappingsReused();
    for (int round = 0; round < 2; ++round) {
        for (int number = 1; number <= 3; ++number) {
            EXPECT_EQ(render(number), first[size_t(number - 1)]) << "page " << number << ", round " << round;
        }
    }
    EXPECT_GT(QtPdfPageRenderer::engineMappingsReused(), reusedBefore);
}

}  // namespace
