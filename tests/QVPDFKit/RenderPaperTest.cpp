// Where the white page comes from: the render view's scene paints it under the bitmap and the tiles, which keep
// their paper transparent; thumbnails, which are written to files, are opaque.
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr QRgb kBackdrop = 0xff404040;

class RenderPaperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testkit::useStableRendering();
        ASSERT_TRUE(m_root.isValid());
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            pdfkittest::fixtureUrl(pdffixtures::kGeometry), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened);
    }
    void TearDown() override { QVPDFDocument::getInstance().closeDocument(); }

    void commit(QVPDFRenderScrollView& view) {
        bool done = false;
        view.commitStateForRenderingWithCompletionBlock([&done] { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&view] { return view.imageView()->pendingRenderCount() == 0; }));
        ui::testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
    }

    QTemporaryDir m_root;
    dispatch::ManualClock m_clock;
};

// A Letter page in a 700 x 792 slot sits at x 44..656. Blank paper at (300, 300), beside the page at (20, 400).
TEST_F(RenderPaperTest, RenderViewPaintsTheWhitePageUnderTheBitmapAndTheTiles) {
    QVPDFRenderScrollView view(1, QRect(0, 0, 700, 792), nullptr, m_clock);
    view.setBackgroundBrush(QColor(kBackdrop));
    view.show();
    EXPECT_EQ(view.pageBackgroundRect(), QRectF(44, 0, 612, 792));
    commit(view);

    const QImage bitmap = view.imageView()->image().toImage();
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(qAlpha(bitmap.pixel(300, 300)), 0) << "the bitmap was laid on white";

    const QImage atOne = view.grab().toImage();
    ASSERT_TRUE(atOne.save(QDir(ui::testkit::artifactsDir()).filePath(QStringLiteral("render-paper-zoom1.png"))));
    EXPECT_EQ(atOne.pixel(300, 300), qRgb(255, 255, 255));
    EXPECT_EQ(atOne.pixel(20, 400), kBackdrop);
    EXPECT_EQ(atOne.pixel(44, 400), qRgb(255, 255, 255));
    EXPECT_EQ(atOne.pixel(43, 400), kBackdrop);

    // Zoomed to 2 around the page's centre: the tiles cover the bitmap with their own paper.
    view.setZoomScale(2.0);
    view.centerOn(350, 396);
    view.viewport()->repaint();
    ASSERT_TRUE(testsupport::spinUntil([&view] { return view.tiledLayer()->hasTile(2, QPoint(0, 0)); }));
    testsupport::drainMainQueue();
    const QImage atTwo = view.grab().toImage();
    ASSERT_TRUE(atTwo.save(QDir(ui::testkit::artifactsDir()).filePath(QStringLiteral("render-paper-zoom2.png"))));
    EXPECT_EQ(atTwo.pixel(150, 100), qRgb(255, 255, 255));
    // The tile on its own over the backdrop: white where it holds page, untouched beside the page.
    QImage tileOnly(QSize(1024, 1024), QImage::Format_RGB32);
    tileOnly.fill(kBackdrop);
    {
        QPainter painter(&tileOnly);
        painter.scale(2, 2);
        QStyleOptionGraphicsItem option;
        option.exposedRect = QRectF(0, 0, 512, 512);
        view.tiledLayer()->paint(&painter, &option, nullptr);
    }
    EXPECT_EQ(tileOnly.pixel(500, 496), qRgb(255, 255, 255));
    EXPECT_EQ(tileOnly.pixel(40, 400), kBackdrop);

    // Another alignment moves the paper with the page; a page that does not exist has none.
    view.changePDFOrientation(0);
    EXPECT_EQ(view.pageBackgroundRect(), QRectF(0, 0, 612, 792));
    view.changePageNumber(99);
    EXPECT_TRUE(view.pageBackgroundRect().isEmpty());
}

// The PNG of a thumbnail has no alpha channel: colour type 2 (RGB) in its header.
TEST_F(RenderPaperTest, ThumbnailsAreOpaqueAndWrittenAsRgbPngs) {
    QVPDFImageView view(QRect(0, 0, 75, 100), nullptr, m_clock);
    view.renderThumbnail();
    view.changePageNumber(1);
    const QString path = view.getThumbPath();
    int completions = 0;
    view.commitStateForRenderingWithFinishBlock([&completions] { ++completions; });
    ASSERT_TRUE(testsupport::spinUntil([&view] { return view.pendingRenderCount() == 0; }));
    ui::testkit::settle(m_clock);
    ASSERT_TRUE(testsupport::spinUntil([&completions] { return completions == 1; }));

    EXPECT_FALSE(view.image().hasAlphaChannel());
    EXPECT_EQ(view.image().toImage().pixel(60, 80), qRgb(255, 255, 255));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(26);
    ASSERT_EQ(header.size(), 26);
    EXPECT_EQ(header.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(int(header[25]), 2);
    const QImage written = QImageReader(path).read();
    EXPECT_FALSE(written.hasAlphaChannel());
    EXPECT_EQ(written.pixel(60, 80), qRgb(255, 255, 255));
}

}  // namespace
