/*
 * Tests the scroll view that shows one page of the geometry fixture, opened fresh before each test
 * and closed after it. Each test builds a view on a page with a manual clock and checks four
 * things: the stacking of its three layers, how zoom is clamped and toggles tiles and paging, how
 * page, orientation and size changes reach every layer, and how the tile cache keeps to its
 * budget. A commit has to be driven in order. First pending renders drain, then the clock is
 * settled, and only then does the completion block run.
 */
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "platform/core/Clock.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RenderScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testkit::useStableRendering();
        bool opened = false;
        // The failure callback is ignored, so a failed open shows up only as the assert below
        // finding opened still false.
        QVPDFDocument::getInstance().openDocument(
            pdfkittest::fixtureUrl(pdffixtures::kGeometry), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened);
    }
    // The document is a shared singleton, so closing it here lets the next SetUp open it afresh.
    void TearDown() override { QVPDFDocument::getInstance().closeDocument(); }

    // Commits and waits until the new bitmap is shown.
    void commit(QVPDFRenderScrollView& view) {
        bool done = false;
        view.commitStateForRenderingWithCompletionBlock([&done] { done = true; });
        // Renders are drained before the clock is settled, because the completion waits on the
        // load box's fade and only a moved clock ends it. Spinning on done alone would never
        // finish.
        ASSERT_TRUE(testsupport::spinUntil([&view] { return view.imageView()->pendingRenderCount() == 0; }));
        ui::testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
    }

    // Time moves for every view in these tests only when settle is called on this clock.
    dispatch::ManualClock m_clock;
};

TEST_F(RenderScrollViewTest, StacksBitmapTilesAndSearchLayerOnThePage) {
    QVPDFRenderScrollView view(3, QRect(10, 20, 384, 512), nullptr, m_clock);
    EXPECT_EQ(view.pageNumber(), 3);
    EXPECT_EQ(view.pdfOrientation(), 2);
    EXPECT_EQ(view.imageView()->pageNumber(), 3);
    EXPECT_EQ(view.imageView()->pdfOrientation(), 2);
    EXPECT_EQ(view.imageView()->renderView(), &view);
    EXPECT_EQ(view.tiledLayer()->pageNumber(), 3);
    EXPECT_FALSE(view.isTiledLayerShown());
    // At zoom 1 the content size equals the frame's size. The frame's origin (10, 20) is left out,
    // as debugDescription's frame at {0, 0} shows too.
    EXPECT_EQ(view.contentSize(), QSizeF(384, 512));
    EXPECT_EQ(view.minimumZoomScale(), 1.0);
    EXPECT_EQ(view.maximumZoomScale(), 5.0);

    const QList<QGraphicsItem*> stack = view.zoomView()->childItems();
    // The zoom view has three children, ordered by z value: the image proxy at the bottom, then
    // the tiled layer, then the search layer.
    ASSERT_EQ(stack.size(), 3);
    EXPECT_LT(view.imageView()->graphicsProxyWidget()->zValue(), view.tiledLayer()->zValue());
    EXPECT_LT(view.tiledLayer()->zValue(), view.searchLayer()->zValue());
    EXPECT_EQ(view.debugDescription(), QStringLiteral("PDFRenderView: {\rpage: 3, \rframe: {{0, 0}, {384, 512}}, \r}"));
}

TEST_F(RenderScrollViewTest, ZoomShowsTilesAndLocksPagingAboveOne) {
    QVPDFRenderScrollView view(1, QRect(0, 0, 384, 512), nullptr, m_clock);
    QSignalSpy zoomChanges(&view, &QVPDFRenderScrollView::zoomScaleChanged);
    struct Step {
        qreal requested;
        qreal expected;
        bool tiles;
    };
    for (const Step& step :
         {Step{2.0, 2.0, true}, Step{1.0, 1.0, false}, Step{9.0, 5.0, true}, Step{0.5, 1.0, false}}) {
        SCOPED_TRACE(step.requested);
        view.setZoomScale(step.requested);
        EXPECT_EQ(view.zoomScale(), step.expected);
        EXPECT_EQ(view.isTiledLayerShown(), step.tiles);
        EXPECT_EQ(view.isPagingScrollEnabled(), !step.tiles);
        // Content size scales with zoom, so at 5.0 the page of 384 x 512 becomes 1920 x 2560.
        EXPECT_EQ(view.contentSize(), QSizeF(384, 512) * step.expected);
        EXPECT_EQ(view.transform().m11(), step.expected);
    }
    // There is one signal per step, since each step changes the actual scale.
    EXPECT_EQ(zoomChanges.count(), 4);

    // Turning zoom off drops the maximum to 1.0, so a later request for 3.0 clamps to 1.0.
    view.setZoomEnabled(false);
    EXPECT_EQ(view.maximumZoomScale(), 1.0);
    view.setZoomScale(3.0);
    EXPECT_EQ(view.zoomScale(), 1.0);
    view.setZoomEnabled(true);
    EXPECT_EQ(view.maximumZoomScale(), 5.0);
}

TEST_F(RenderScrollViewTest, PageChangeResetsZoomAndMovesEveryLayer) {
    QVPDFRenderScrollView view(3, QRect(0, 0, 384, 512), nullptr, m_clock);
    view.setZoomScale(2.0);
    // Asking for the page already shown keeps the zoom at 2.0. Only a different page resets zoom
    // to 1 and hides the tiles.
    view.changePageNumber(3);
    EXPECT_EQ(view.zoomScale(), 2.0);

    view.changePageNumber(4);
    EXPECT_EQ(view.zoomScale(), 1.0);
    EXPECT_FALSE(view.isTiledLayerShown());
    EXPECT_EQ(view.imageView()->pageNumber(), 4);
    EXPECT_EQ(view.tiledLayer()->pageNumber(), 4);

    view.changePDFOrientation(0);
    EXPECT_EQ(view.imageView()->pdfOrientation(), 0);
    EXPECT_EQ(view.tiledLayer()->pdfOrientation(), 0);
}

TEST_F(RenderScrollViewTest, ResizeTakesEveryLayerToTheNewBoundsAtZoomOne) {
    QVPDFRenderScrollView view(1, QRect(30, 40, 384, 512), nullptr, m_clock);
    // Resizing from zoom 3.0 brings zoom back to 1.0. The origin (30, 40) is kept while the size
    // becomes 512 x 384.
    view.setZoomScale(3.0);
    view.resizePage(QSize(512, 384));
    EXPECT_EQ(view.geometry(), QRect(30, 40, 512, 384));
    EXPECT_EQ(view.zoomScale(), 1.0);
    EXPECT_FALSE(view.isTiledLayerShown());
    EXPECT_EQ(view.contentSize(), QSizeF(512, 384));
    EXPECT_EQ(view.imageView()->size(), QSize(512, 384));
    EXPECT_EQ(view.tiledLayer()->layerSize(), QSizeF(512, 384));
    EXPECT_EQ(view.searchLayer()->boundingRect().size(), QSizeF(512, 384));
}

TEST_F(RenderScrollViewTest, CommitShowsTheBitmapAndZoomedTilesArriveForThePage) {
    QVPDFRenderScrollView view(1, QRect(0, 0, 384, 512), nullptr, m_clock);
    QSignalSpy annotationRequests(&view, &QVPDFRenderScrollView::annotationsRequested);
    view.show();
    commit(view);
    EXPECT_EQ(view.imageView()->image().deviceIndependentSize(), QSizeF(384, 512));
    // A single commit asked for annotations once.
    EXPECT_EQ(annotationRequests.count(), 1);
    EXPECT_FALSE(ui::testkit::grabPng(&view, QStringLiteral("render-view-page1-zoom1")).isEmpty());

    view.setZoomScale(2.0);
    view.viewport()->repaint();
    // Tiles are looked up by a level and a grid position. The repaint at zoom 2 asks for the
    // top-left tile, and the wait is for that tile to arrive.
    ASSERT_TRUE(testsupport::spinUntil([&view] { return view.tiledLayer()->hasTile(2, QPoint(0, 0)); }));
    EXPECT_FALSE(ui::testkit::grabPng(&view, QStringLiteral("render-view-page1-zoom2")).isEmpty());
    EXPECT_LE(view.tiledLayer()->cachedBytes(), view.tiledLayer()->memoryBudget());

    view.changePageNumber(2);
    // Moving to another page empties the tile cache.
    EXPECT_EQ(view.tiledLayer()->cachedTileCount(), 0);
}

// Leaving the page and coming back, then committing, as paging away and back does; each round must end with its own
// completion and a bitmap of its own, however many rounds went before.
TEST_F(RenderScrollViewTest, EveryCommitAfterPageChangesRunsItsCompletionOnceWithANewBitmap) {
    QVPDFRenderScrollView view(1, QRect(0, 0, 384, 512), nullptr, m_clock);
    view.show();
    std::vector<int> completions(3, 0);
    // Each round compares its bitmap's cache key with the one before, to show a fresh bitmap was
    // made.
    qint64 previousBitmap = view.imageView()->image().cacheKey();
    for (size_t round = 0; round < completions.size(); ++round) {
        SCOPED_TRACE(round);
        // Going to page 0 and then back to 1 leaves the page and returns to it each round.
        view.changePageNumber(0);
        view.changePageNumber(1);
        int& done = completions[round];
        view.commitStateForRenderingWithCompletionBlock([&done] { ++done; });
        // The completion waits for the load box's fade, which this clock only ends when moved.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            // The clock is settled on every spin once no render is pending, so the fade can end
            // and the completion run.
            if (view.imageView()->pendingRenderCount() == 0) {
                ui::testkit::settle(m_clock);
            }
            return done > 0;
        }));
        ui::testkit::settle(m_clock);
        // Draining the main queue lets any repeated call of a completion land before the counts
        // are checked.
        testsupport::drainMainQueue();
        EXPECT_FALSE(view.imageView()->image().isNull());
        EXPECT_NE(view.imageView()->image().cacheKey(), previousBitmap);
        previousBitmap = view.imageView()->image().cacheKey();
    }
    // Each round's completion ran exactly once.
    EXPECT_EQ(completions, (std::vector<int>{1, 1, 1}));
}

// Why a wait on the completion alone never ends on a manual clock: the bitmap is delivered, but the completion runs
// at the end of the load box's fade, and only moving the clock ends it.
TEST_F(RenderScrollViewTest, CompletionRunsWhenTheLoadFadeEndsNotWhenTheRenderArrives) {
    QVPDFRenderScrollView view(1, QRect(0, 0, 384, 512), nullptr, m_clock);
    view.show();
    bool done = false;
    view.commitStateForRenderingWithCompletionBlock([&done] { done = true; });
    ASSERT_TRUE(testsupport::spinUntil([&view] { return view.imageView()->pendingRenderCount() == 0; }));
    testsupport::drainMainQueue();
    // The bitmap has arrived and the queue is empty, yet the completion waits while the load view
    // still shows.
    EXPECT_FALSE(done);
    EXPECT_TRUE(view.imageView()->isLoadViewShown());

    ui::testkit::settle(m_clock);
    ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
    EXPECT_FALSE(view.imageView()->image().isNull());
}

TEST_F(RenderScrollViewTest, TileCacheStaysWithinItsBudgetExceptForWhatIsOnScreen) {
    QVPDFRenderScrollView view(1, QRect(0, 0, 384, 512), nullptr, m_clock);
    view.show();
    QVPDFTiledLayer* layer = view.tiledLayer();
    // Room for one 1024 x 1024 tile.
    layer->setMemoryBudget(qint64(1024) * 1024 * 4);
    view.setZoomScale(5.0);
    view.centerOn(0, 0);
    view.viewport()->repaint();
    // After centering on the origin at zoom 5, the test waits for tile (0, 0) at level 8.
    ASSERT_TRUE(testsupport::spinUntil([layer] { return layer->hasTile(8, QPoint(0, 0)); }));
    view.centerOn(384, 512);
    view.viewport()->repaint();
    // Centering on the far corner (384, 512) brings in tile (2, 3). The one-tile budget then
    // evicts (0, 0), leaving a single cached tile.
    ASSERT_TRUE(testsupport::spinUntil([layer] { return layer->hasTile(8, QPoint(2, 3)); }));
    EXPECT_FALSE(layer->hasTile(8, QPoint(0, 0)));
    EXPECT_EQ(layer->cachedTileCount(), 1);
}

}  // namespace
