/*
 * Tests the page image view against a geometry fixture that SetUp opens as the shared document and
 * TearDown closes. A manual clock drives the load overlay's fade, so finishRenders waits for
 * pendingRenderCount to reach zero, then settles the clock and drains the main queue. Timing tests
 * install GatedRenderer through setPageRenderer, hold the first render inside the engine, change
 * the page or close the document meanwhile, then open the gate and check which pages reached the
 * engine and which completions ran. The rest cover a missing page, the cached thumbnail file and
 * the overlays.
 */
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// The standard renderer behind a gate: each render waits until the test opens the gate, so the test decides what
// the view's state is while a render runs. Counts the pages that reached the engine.
class GatedRenderer final : public PageRenderer {
public:
    // Records the page before blocking, so a test polling rendered() knows the render has entered
    // the engine; once open() has run, every later render passes straight through.
    QImage render(const QVPDFPage& page, const QRect& pageRect, const QRect& region, int quality) const override {
        {
            std::unique_lock lock(m_mutex);
            m_rendered.push_back(page.pageNumber());
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        // The lock is released before the real render, so rendered() and open() stay callable
        // while it runs.
        return standard()->render(page, pageRect, region, quality);
    }

    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    std::vector<int> rendered() const {
        std::lock_guard lock(m_mutex);
        return m_rendered;
    }

private:
    // The members are mutable because the const render must record and wait; m_open is written
    // only by the non-const open().
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::vector<int> m_rendered;
    bool m_open = false;
};

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        // Container::setUp returns an error only on failure, so an empty optional means the
        // temporary root is ready.
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        bool opened = false;
        // The success callback must have run before openDocument returns, as the assertion below
        // requires; the error callback is ignored and leaves opened false.
        QVPDFDocument::getInstance().openDocument(
            pdfkittest::fixtureUrl(pdffixtures::kGeometry), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened);
    }
    void TearDown() override { QVPDFDocument::getInstance().closeDocument(); }

    // Lets queued renders deliver, then runs the load overlay's fade to its end.
    void finishRenders(QVPDFImageView& view) {
        // Fails the test if the spin gives up before every render has been delivered.
        ASSERT_TRUE(testsupport::spinUntil([&view] { return view.pendingRenderCount() == 0; }));
        ui::testkit::settle(m_clock);
        testsupport::drainMainQueue();
    }

    QTemporaryDir m_root;
    dispatch::ManualClock m_clock;
};

TEST_F(ImageViewTest, RenderDeliversThePageAndCallsTheCompletionOnce) {
    QVPDFImageView view(QRect(0, 0, 200, 260), nullptr, m_clock);
    view.changePageNumber(1);
    int completions = 0;
    view.renderImageFromPDFWithCompletionBlock([&completions] { ++completions; });
    // The load overlay is up while the render is in flight; waiting for it proves it is shown
    // before finishRenders hides it.
    ASSERT_TRUE(testsupport::spinUntil([&view] { return view.isLoadViewShown(); }));
    finishRenders(view);
    EXPECT_EQ(completions, 1);
    // The 200 by 260 frame is the expected device-independent size of the rendered image.
    EXPECT_EQ(view.image().deviceIndependentSize(), QSizeF(200, 260));
    EXPECT_FALSE(view.isLoadViewShown());
    EXPECT_FALSE(view.isDarkViewShown());
}

TEST_F(ImageViewTest, PageChangedWhileRenderingDropsTheRenderWithoutItsCompletion) {
    auto gate = std::make_shared<GatedRenderer>();
    QVPDFImageView view(QRect(0, 0, 200, 260), nullptr, m_clock);
    view.setPageRenderer(gate);
    view.changePageNumber(1);
    int staleCompletions = 0;
    int currentCompletions = 0;
    view.renderImageFromPDFWithCompletionBlock([&staleCompletions] { ++staleCompletions; });
    // Waiting until the engine holds page 1 makes the page change below happen strictly during
    // that render.
    ASSERT_TRUE(testsupport::spinUntil([&gate] { return gate->rendered().size() == 1; }));

    view.changePageNumber(3);
    view.renderImageFromPDFWithCompletionBlock([&currentCompletions] { ++currentCompletions; });
    gate->open();
    finishRenders(view);

    EXPECT_EQ(staleCompletions, 0);
    EXPECT_EQ(currentCompletions, 1);
    // Page 1 still reaches the engine and finishes there, but its completion is dropped because
    // the view now shows page 3.
    EXPECT_EQ(gate->rendered(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(view.image().isNull());
}

TEST_F(ImageViewTest, RendersQueuedForPagesLeftBeforeTheyRunNeverReachTheEngine) {
    auto gate = std::make_shared<GatedRenderer>();
    QVPDFImageView view(QRect(0, 0, 200, 260), nullptr, m_clock);
    view.setPageRenderer(gate);
    view.changePageNumber(1);
    std::vector<int> completed;
    const auto note = [&completed](int page) { return [&completed, page] { completed.push_back(page); }; };
    view.renderImageFromPDFWithCompletionBlock(note(1));
    ASSERT_TRUE(testsupport::spinUntil([&gate] { return gate->rendered().size() == 1; }));

    // Queued behind the first render, then overtaken by two page changes.
    view.renderImageFromPDFWithCompletionBlock(note(1));
    // Page 2 is shown only briefly and never requested, so the engine should see only pages 1 and
    // 4.
    view.changePageNumber(2);
    view.changePageNumber(4);
    view.renderImageFromPDFWithCompletionBlock(note(4));
    gate->open();
    finishRenders(view);

    // Neither page-1 request completes: the running one is stale, and the queued one is dropped
    // before it starts.
    EXPECT_EQ(completed, std::vector<int>{4});
    EXPECT_EQ(gate->rendered(), (std::vector<int>{1, 4}));
}

TEST_F(ImageViewTest, ClosingTheDocumentMidRenderNeitherWaitsForItNorPullsTheEnginesAway) {
    auto gate = std::make_shared<GatedRenderer>();
    QVPDFImageView view(QRect(0, 0, 200, 260), nullptr, m_clock);
    view.setPageRenderer(gate);
    view.changePageNumber(2);
    int completions = 0;
    view.renderImageFromPDFWithCompletionBlock([&completions] { ++completions; });
    ASSERT_TRUE(testsupport::spinUntil([&gate] { return gate->rendered().size() == 1; }));

    // The render is inside the engine; closing returns at once and the render finishes on the engines it holds.
    QVPDFDocument::getInstance().closeDocument();
    // The document reports closed while the gated render is still blocked, so closeDocument did
    // not wait for it.
    EXPECT_FALSE(QVPDFDocument::getInstance().isOpen());
    gate->open();
    finishRenders(view);
    // Unlike a page change, closing the document keeps the running render's completion.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(view.image().isNull());
}

TEST_F(ImageViewTest, MissingPageClearsTheImageAndSkipsTheCompletion) {
    QVPDFImageView view(QRect(0, 0, 200, 260), nullptr, m_clock);
    // A 10 by 10 placeholder shows that the failed render actively clears an existing image.
    view.setImage(QPixmap(10, 10));
    // Page 99 is beyond the fixture's pages, so the render finds no page.
    view.changePageNumber(99);
    int completions = 0;
    view.renderImageFromPDFWithCompletionBlock([&completions] { ++completions; });
    finishRenders(view);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(view.image().isNull());
    EXPECT_FALSE(view.isLoadViewShown());
}

TEST_F(ImageViewTest, ThumbnailIsCachedUnderItsNameInTheTemporaryFolder) {
    QVPDFImageView view(QRect(0, 0, 75, 100), nullptr, m_clock);
    // Thumbnail mode is set before the page; the expected cache name joins the prefix, the file
    // name, the page, and the frame width and height with six decimals.
    view.renderThumbnail();
    view.changePageNumber(1);
    const QString expected =
        QDir(core::Container::tmpPath()).filePath(QStringLiteral("thumgeometry.pdf_1-75.000000x100.000000.png"));
    EXPECT_EQ(view.getThumbPath(), expected);
    EXPECT_EQ(view.renderPriority(), dispatch::Priority::Low);

    int completions = 0;
    view.commitStateForRenderingWithFinishBlock([&completions] { ++completions; });
    finishRenders(view);
    // The finish block may still be pending after the render queue drains, so the test spins for
    // it separately.
    ASSERT_TRUE(testsupport::spinUntil([&completions] { return completions == 1; }));

    ASSERT_TRUE(QFileInfo::exists(expected));
    // The cached file must not be readable by group or others.
    EXPECT_EQ(QFileInfo(expected).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The fixture page's aspect turns the 75 by 100 frame into a 75 by 97 thumbnail.
    EXPECT_EQ(QImageReader(expected).size(), QSize(75, 97));
    // The view took the thumbnail's aspect inside its old frame, centred vertically.
    EXPECT_EQ(view.size(), QSize(75, 97));
    // Centring leaves (100 - 97) / 2 = 1.5 above the image; the tolerance of 0.5 accepts a y of 1
    // or 2.
    EXPECT_NEAR(view.y(), 1.5, 0.5);
    EXPECT_EQ(view.contentMode(), ui::ContentMode::AspectFit);
}

TEST_F(ImageViewTest, DarkOverlayIsOneAndStaysWhileTheLoadBoxIsSkipped) {
    QVPDFImageView view(QRect(0, 0, 80, 80), nullptr, m_clock);
    // Hiding before any overlay exists must be harmless.
    view.hideDarkView();
    view.showDarkView();
    view.showDarkView();
    // Showing twice must reuse one overlay widget, leaving it the only direct child.
    EXPECT_EQ(view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    // With the dark overlay up, a render adds no load box.
    view.showLoadView();
    EXPECT_FALSE(view.isLoadViewShown());
    view.hideDarkView();
    EXPECT_FALSE(view.isDarkViewShown());
    // Nothing to fit without an image.
    view.resizeViewToFitImage();
    EXPECT_EQ(view.geometry(), QRect(0, 0, 80, 80));
}

}  // namespace
