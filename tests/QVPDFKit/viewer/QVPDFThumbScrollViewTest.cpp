/*
 * Drives the page-thumbnail strip under a view controller in one host widget, with the viewer
 * above, a 140-high strip below and a manual clock for animations. Each fixture gets a fresh
 * container and records the scroll-to-page notifications, so taps on thumbnails can be checked as
 * page numbers. The tests cover how many thumbnails are prepared, the strip's geometry, following
 * the viewer with bright and dimmed thumbnails, taps versus drags, cached PNG files and
 * screenshots. Tests that loop over cases call TearDown themselves, so each case starts without
 * the previous host, document or queued renders.
 */
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLayout.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFThumbScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/QVPDFKit/viewer/ViewerTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The thumbnail size; with the 20 gap seen in the expectations, each page takes a 95-wide slot
// along the strip.
constexpr QSizeF kThumb(75, 100);
constexpr int kStripHeight = 140;

class ThumbScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testkit::useStableRendering();
        // A container of its own: thumbnails kept from an earlier run would skip the renders under test.
        ASSERT_TRUE(m_root.isValid());
        // setUp reports a failure through the optional; an empty result means the container now
        // lives in the temporary directory.
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        // The notification's object carries the page to jump to, which is kept as an int for the
        // tap test.
        core::NotificationCenter::defaultCenter().addObserver(
            &m_owner, QString::fromLatin1(QVPDFViewController::kScrollToPageNotification),
            [this](const core::Notification& note) { m_jumps.push_back(note.object.toInt()); });
    }
    void TearDown() override {
        // The host goes first, then the shared document is closed so that the next build opens it
        // fresh.
        m_host.reset();
        QVPDFDocument::getInstance().closeDocument();
        // Renders still queued end before the next test (and before the application goes).
        dispatch::threadPool().waitForDone();
        testsupport::drainMainQueue();
    }

    // The viewer over the strip, as the PDF screen lays them out.
    void build(const char* fixture, QSize size, std::unique_ptr<QVPDFLayout> layout = {}) {
        m_host = std::make_unique<QWidget>();
        m_host->resize(size);
        m_controller = new QVPDFViewController(m_host.get(), m_clock);
        QWidget* viewer = m_controller->view();
        viewer->setParent(m_host.get());
        // The viewer takes everything above the strip; a 768 by 800 host leaves it 768 by 660,
        // wider than tall.
        viewer->setGeometry(0, 0, size.width(), size.height() - kStripHeight);
        if (layout) {
            m_controller->setLayout(std::move(layout));
        }
        ASSERT_TRUE(m_controller->openDocumentWithURL(pdfkittest::fixtureUrl(fixture)));
        m_strip = new QVPDFThumbScrollView(QRect(0, size.height() - kStripHeight, size.width(), kStripHeight), kThumb,
                                           m_host.get(), m_clock);
        m_strip->setPdfViewController(m_controller);
        m_strip->createPDFThumbs();
        m_host->show();
    }

    std::vector<int> brightOnStrip() const {
        std::vector<int> bright;
        for (const auto& [index, view] : m_strip->thumbnailsOnStrip()) {
            if (!view->isDarkViewShown()) {
                // Strip indexes are zero-based; the result holds one-based page numbers.
                bright.push_back(index + 1);
            }
        }
        return bright;
    }

    QTemporaryDir m_root;
    dispatch::ManualClock m_clock;
    QObject m_owner;
    std::vector<int> m_jumps;
    std::unique_ptr<QWidget> m_host;
    QVPDFViewController* m_controller = nullptr;
    QVPDFThumbScrollView* m_strip = nullptr;
};

TEST_F(ThumbScrollViewTest, PreparesThreeScreenWidthsOfThumbnailsCappedAtThePageCount) {
    struct Case {
        const char* fixture;
        int width;
        int prepared;
    };
    // 30 and 40 are three host widths divided by the 75-wide thumbnail and rounded down (3 × 768 /
    // 75 = 30.72); the geometry fixture stops at 13, its cap by page count.
    for (const Case& c : {Case{pdffixtures::kPages100, 768, 30}, Case{pdffixtures::kGeometry, 768, 13},
                          Case{pdffixtures::kPages100, 1024, 40}}) {
        SCOPED_TRACE(c.prepared);
        build(c.fixture, QSize(c.width, 800));
        EXPECT_EQ(m_strip->numToRender(), c.prepared);
        const int pages = QVPDFDocument::getInstance().getNumberOfPages();
        // Each page takes a 95-wide slot, plus one 20 margin: 9520 for the 100-page fixture.
        EXPECT_EQ(m_strip->contentSize(), QSizeF(95.0 * pages + 20, kStripHeight));
        const auto shown = m_strip->thumbnailsOnStrip();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.begin()->second->geometry(), QRect(20, 20, 75, 100));
        // Label 3 sits in the third slot at x = 95 × 2 + 20 = 210 and y = 122, two below the
        // thumbnail, and fills the rest of the strip: 140 - 124 = 16 high.
        EXPECT_EQ(m_strip->labelRect(3), QRectF(95 * 2 + 20, 20 + 100 + 2, 75, kStripHeight - 122 - 2));
        // Only the pages the viewer shows are bright: a landscape viewer shows two.
        EXPECT_EQ(brightOnStrip(), (std::vector<int>{1, 2}));
        // Ends this case by hand, so the next build starts with no host and a closed document.
        TearDown();
    }
}

TEST_F(ThumbScrollViewTest, FollowsTheViewerAndDimsThePagesNotOnScreen) {
    // This host leaves the viewer 768 by 1024, taller than wide, so one page shows at a time.
    build(pdffixtures::kPages100, QSize(768, 1024 + kStripHeight));
    ASSERT_EQ(m_strip->numToRender(), 30);

    // The viewer at page 20: the strip scrolls (animated) to page 15's slot.
    m_controller->scrollToPage(20);
    // visibleLocation is zero-based, so 19 is page 20.
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_strip->visibleLocation() == 19; }));
    ui::testkit::settle(m_clock);
    // Page 15's slot starts at 20 + 95 × 14 = 1350; the offset of 1330 keeps the 20 margin before
    // it.
    EXPECT_EQ(m_strip->contentOffset().x(), 95.0 * 14);
    // visibleLength counts the pages shown beyond the first: 0 here, and 1 when two pages are side
    // by side.
    EXPECT_EQ(m_strip->visibleLength(), 0);
    EXPECT_EQ(brightOnStrip(), std::vector<int>{20});
    // Only thumbnails within a screen width of the visible part exist on the strip.
    for (const auto& [index, view] : m_strip->thumbnailsOnStrip()) {
        EXPECT_GE(view->geometry().right(), m_strip->contentOffset().x() - 768);
        EXPECT_LE(view->geometry().left(), m_strip->contentOffset().x() + 2 * 768 + m_strip->slotWidth());
    }
    EXPECT_LE(m_strip->cachedCount(), QVPDFThumbScrollView::kCacheLimit);

    // Near the end the strip stops at its last offset, at once.
    m_controller->scrollToPage(99);
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_strip->visibleLocation() == 98; }));
    // 9520 - 768 = 8752, the furthest offset that still fills the strip.
    EXPECT_EQ(m_strip->contentOffset().x(), m_strip->contentSize().width() - 768);
    EXPECT_EQ(brightOnStrip(), std::vector<int>{99});

    // Paging in the viewer moves the highlight with it.
    m_controller->scrollView()->pageBy(-1);
    // The viewer's paging animation runs on the manual clock, so it is settled before waiting for
    // the strip; the strip's own scroll is settled afterwards.
    ui::testkit::settle(m_clock);
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_strip->visibleLocation() == 97; }));
    ui::testkit::settle(m_clock);
    EXPECT_EQ(brightOnStrip(), std::vector<int>{98});
}

TEST_F(ThumbScrollViewTest, TwoPagesOnScreenAreBothBright) {
    build(pdffixtures::kPages100, QSize(1024, 768 + kStripHeight));
    m_controller->scrollToPage(8);
    // In the two-page layout, page 8 shares a spread with page 7, which becomes the current page.
    ASSERT_EQ(m_controller->currentPage(), 7);
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_strip->visibleLocation() == 6; }));
    ui::testkit::settle(m_clock);
    EXPECT_EQ(m_strip->visibleLength(), 1);
    EXPECT_EQ(brightOnStrip(), (std::vector<int>{7, 8}));
}

TEST_F(ThumbScrollViewTest, WithoutAViewerTheFirstElevenAreBright) {
    build(pdffixtures::kPages100, QSize(1024, 768));
    // Once detached from the viewer and rebuilt, the strip has no current page to follow.
    m_strip->setPdfViewController(nullptr);
    m_strip->createPDFThumbs();
    std::vector<int> expected;
    for (int page = 1; page <= 11; ++page) {
        expected.push_back(page);
    }
    EXPECT_EQ(brightOnStrip(), expected);
}

TEST_F(ThumbScrollViewTest, ATapOnAThumbnailJumpsTheViewerThere) {
    build(pdffixtures::kPages100, QSize(1024, 768 + kStripHeight), QVPDFSinglePageLayout::layout());
    QVPDFImageView* fourth = m_strip->thumbnailsOnStrip().at(3);
    ui::testkit::tap(fourth);
    // The jump notification is posted at once with the one-based page, before the viewer has
    // moved.
    EXPECT_EQ(m_jumps, std::vector<int>{4});
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_controller->currentPage() == 4; }));
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_strip->visibleLocation() == 3; }));
    ui::testkit::settle(m_clock);
    EXPECT_EQ(brightOnStrip(), std::vector<int>{4});

    // A drag across the strip scrolls it and is no tap.
    m_jumps.clear();
    // The swipe goes from x 600 to 100 in ten steps, far enough to count as a drag.
    viewertest::swipe(m_strip, QPoint(600, 70), QPoint(100, 70), 10, m_clock);
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(m_jumps.empty());
    EXPECT_GT(m_strip->contentOffset().x(), 0);
}

TEST_F(ThumbScrollViewTest, ThumbnailsAreRenderedOnceAndCachedAsOpaquePngs) {
    build(pdffixtures::kPages100, QSize(1024, 768 + kStripHeight));
    ASSERT_TRUE(viewertest::waitForRenders(m_host.get(), m_clock));
    QVPDFImageView* first = m_strip->thumbnailsOnStrip().at(0);
    ASSERT_FALSE(first->image().isNull());
    // Named by the slot's size it was rendered for, before the view took the page's aspect.
    const QString path =
        QDir(core::Container::tmpPath())
            .filePath(QStringLiteral("thum%1_1-75.000000x100.000000.png").arg(QVPDFDocument::getInstance().fileName()));
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    const QImage png(path);
    // The file is opaque: it has no alpha channel, and a pixel near its top edge has full alpha.
    EXPECT_FALSE(png.hasAlphaChannel());
    EXPECT_EQ(png.pixelColor(png.width() / 2, 2).alpha(), 255);

    // A rebuild reads the files instead of rendering.
    m_strip->createPDFThumbs();
    QVPDFImageView* again = m_strip->thumbnailsOnStrip().at(0);
    EXPECT_FALSE(again->image().isNull());
    // No pending render means the image was read from the file on disk.
    EXPECT_EQ(again->pendingRenderCount(), 0);
}

TEST_F(ThumbScrollViewTest, ScreenshotsOfTheViewerWithItsStripAtBothIdioms) {
    struct Case {
        const char* name;
        QSize size;
        std::vector<int> bright;
    };
    for (const Case& c : {Case{"pdf-viewer-thumbnails-tablet", QSize(1024, 768), {6, 7}},
                          Case{"pdf-viewer-thumbnails-phone", QSize(390, 844), {5}}}) {
        SCOPED_TRACE(c.name);
        build(pdffixtures::kPages100, c.size, QVPDFFirstSinglePageLayout::layout());
        // The landscape case shows the spread of pages 6 and 7, and the portrait case shows page 5
        // alone.
        m_controller->scrollToPage(c.size.width() > c.size.height() ? 6 : 5);
        ASSERT_TRUE(viewertest::waitForRenders(m_host.get(), m_clock));
        ASSERT_TRUE(testsupport::spinUntil([this] { return m_strip->visibleLocation() > 0; }));
        ui::testkit::settle(m_clock);
        // A second wait covers the thumbnails that the strip's scroll brought onto it.
        ASSERT_TRUE(viewertest::waitForRenders(m_host.get(), m_clock));
        // Thumbnails that finished rendering keep their dimming.
        EXPECT_EQ(brightOnStrip(), c.bright);
        // A non-empty result means the grab produced an image under the case's name.
        EXPECT_FALSE(ui::testkit::grabPng(m_host.get(), QString::fromLatin1(c.name)).isEmpty());
        TearDown();
    }
}

}  // namespace
