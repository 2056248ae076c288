// The page grid offscreen over generated PDFs at both idioms: picking pages by tap, by a range from a long-pressed
// page, and by a dragged rectangle that scrolls near the edges; the hosting screen's export button following the
// pick; pictures replacing the placeholders; and reused cells losing the badges of their former pages.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "app/viewer/PDFThumbCoverCell.h"
#include "app/viewer/PDFThumbRenderOperation.h"
#include "app/viewer/PDFThumbRenderQueue.h"
#include "app/viewer/PDFThumbViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/viewer/PdfScreenTestWorld.h"
#include "tests/support/ServerThemes.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QThreadPool>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pdfscreentest {
namespace {

using Ms = std::chrono::milliseconds;

// Hosts the grid the way the export screen does: filling its view, with an export button it enables.
class GridHost final : public ui::ViewController {
public:
    // Keeps the test's clock by reference, so the clock must outlive the host and the grid it is
    // passed on to.
    explicit GridHost(dispatch::Clock& clock) : m_clock(clock) {}

    // Both stay null until the view is loaded; `show` calls `loadViewIfNeeded` before it touches
    // them.
    PDFThumbViewController* grid = nullptr;
    ui::BarButtonItem* exportButton = nullptr;

protected:
    // The root widget resizes the grid with itself, so the grid always fills the host's view.
    void loadView() override { setView(new Root(this)); }
    // The button starts disabled because nothing is picked yet. The grid receives the navigation
    // item whose right button is this export button, and the tests expect it to enable and disable
    // that button as pages are picked and dropped.
    void viewDidLoad() override {
        exportButton = new ui::BarButtonItem(QStringLiteral("Export"));
        exportButton->setEnabled(false);
        navigationItem()->setRightBarButtonItem(exportButton);
        grid = new PDFThumbViewController(nullptr, m_clock);
        addChild(grid);
        // Parenting the grid's view to the host's root lets the root's resize handler give it the
        // whole area.
        grid->view()->setParent(view());
        grid->view()->show();
        grid->setNavItem(navigationItem());
    }

private:
    class Root final : public QWidget {
    public:
        explicit Root(GridHost* owner) : m_owner(owner) {}

    protected:
        // Resizes can arrive before `viewDidLoad` has made the grid, hence the null check.
        void resizeEvent(QResizeEvent* event) override {
            QWidget::resizeEvent(event);
            if (m_owner->grid) {
                m_owner->grid->view()->setGeometry(rect());
            }
        }

    private:
        GridHost* m_owner;
    };
    dispatch::Clock& m_clock;
};

// Puts a marker on the pages it is told about, as the export screen puts its drawing badge.
class BadgeDelegate final : public PDFThumbViewControllerDelegate {
public:
    // Pages are one-based page numbers, not grid indexes: page 1 sits at index 0.
    QSet<qint64> pagesWithBadge;
    int touches = 0;
    // Adds a child widget named "badge" to the cover, so tests can find it with `findChild`.
    // Nothing here removes a badge, so a badge missing from a reused cell was not cleared by this
    // delegate.
    void pdfThumbViewControllerWillDisplayCell(PDFThumbViewController&, PDFThumbCoverCell* cell) override {
        if (pagesWithBadge.contains(cell->pageNumber())) {
            auto* badge = new QWidget(cell->coverImage());
            badge->setObjectName(QStringLiteral("badge"));
        }
    }
    // Counts every touch reported by the grid, whether it picked or dropped the page.
    void pdfThumbViewControllerCellWasTouched(PDFThumbViewController&, PDFThumbCoverCell*) override { ++touches; }
};

// Fills in the window and global positions from the target's own mapping, so a handler gets
// consistent coordinates whichever of the three it reads. `sendEvent` delivers synchronously, so
// the effect is visible on return.
void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), target->mapTo(target->window(), QPointF(local)),
                      target->mapToGlobal(QPointF(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class PDFThumbViewControllerTest : public PdfScreenTestWorld {
protected:
    // Stable rendering is switched on after the shared world is set up, for every test of this
    // fixture.
    void SetUp() override {
        PdfScreenTestWorld::SetUp();
        ui::testkit::useStableRendering();
    }
    // The queue's concurrency is restored first, since one test sets it to zero and could leave
    // requests queued. The window goes before the wait so no cell is left to receive pictures. The
    // document is closed only once rendering has finished, and the main queue is drained so that
    // no posted delivery outlives the test.
    void TearDown() override {
        PDFThumbRenderQueue::sharedInstance().operationQueue().setMaxConcurrentOperationCount(
            PDFThumbRenderQueue::kMaxConcurrentOperations);
        m_window.reset();
        PDFThumbRenderQueue::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished();
        QVPDFDocument::getInstance().closeDocument();
        testsupport::drainMainQueue();
        PdfScreenTestWorld::TearDown();
    }

    // Sets the idiom before the window is made, so the window and layout are built for that
    // device. The host's view is loaded before the delegate is set because `grid` is null until
    // then. The final layout pass makes the cells exist, so `cell(index)` can find them.
    void show(const Idiom& idiom, const QString& fixture) {
        const QString path = placeFixture(m_dir.filePath(QStringLiteral("pdf")), fixture);
        ASSERT_FALSE(path.isEmpty());
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(QUrl::fromLocalFile(path), [&] { opened = true; }, {});
        ASSERT_TRUE(opened);
        ui::Device::set(idiom.idiom, idiom.size);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(idiom.size);
        m_host = new GridHost(m_clock);
        m_host->loadViewIfNeeded();
        m_host->grid->setDelegate(&m_delegate);
        m_window->setRootViewController(new ui::NavigationController(m_host));
        m_window->show();
        ui::testkit::settle(m_clock);
        grid().collectionView()->layoutIfNeeded();
    }
    PDFThumbViewController& grid() { return *m_host->grid; }
    QWidget* viewport() { return grid().collectionView()->viewport(); }
    // The frame is in content coordinates, so it ignores scrolling; `centreOf` subtracts the
    // content offset to get a viewport point.
    QRect frameOf(int index) {
        auto* layout = static_cast<ui::FlowLayout*>(grid().collectionView()->collectionViewLayout());
        return layout->layoutAttributesForItem(ui::IndexPath::forItem(index, 0))->frame;
    }
    // The centre of a page in the viewport.
    QPoint centreOf(int index) { return frameOf(index).center() - grid().collectionView()->contentOffset(); }
    // Returns null for an item that currently has no cell, for example a page scrolled out of
    // view.
    PDFThumbCoverCell* cell(int index) {
        return static_cast<PDFThumbCoverCell*>(
            grid().collectionView()->cellForItemAt(ui::IndexPath::forItem(index, 0)));
    }
    void tapPage(int index) { ui::testkit::tap(viewport(), centreOf(index)); }
    // Holds for 800 ms on the manual clock, longer than a long press needs, then lifts.
    void longPressPage(int index) { ui::testkit::longPress(viewport(), m_clock, Ms(800), centreOf(index)); }
    // A mouse's long press: a click of the secondary button.
    void rightClickPage(int index) {
        // Sends the press to the deepest widget under the point, falling back to the viewport when
        // nothing is there, as a real click would be routed.
        const QPoint at = centreOf(index);
        QWidget* target = viewport()->childAt(at);
        target = target ? target : viewport();
        const QPoint local = target->mapFrom(viewport(), at);
        sendMouse(target, QEvent::MouseButtonPress, local, Qt::RightButton, Qt::RightButton);
        sendMouse(target, QEvent::MouseButtonRelease, local, Qt::RightButton, Qt::NoButton);
    }
    // Press, hold until the long press begins, then move in steps to `to` and (unless told otherwise) lift.
    QWidget* pressHoldAndMove(QPoint from, QPoint to, bool lift = true) {
        // `offset` converts viewport points into the target's coordinates. All events go to the
        // widget that took the press, even when the pointer moves over other pages, as with a
        // mouse grab.
        QWidget* target = viewport()->childAt(from);
        target = target ? target : viewport();
        const QPoint offset = target->mapFrom(viewport(), from) - from;
        sendMouse(target, QEvent::MouseButtonPress, from + offset, Qt::LeftButton, Qt::LeftButton);
        // A 600 ms hold on the manual clock starts the long press before any move.
        m_clock.advance(Ms(600));
        constexpr int kSteps = 6;
        // Six intermediate moves, each `(to - from) * i / 6` past `from`, so the grid sees a
        // gradual drag rather than a jump; the last move lands exactly on `to`.
        for (int i = 1; i <= kSteps; ++i) {
            sendMouse(target, QEvent::MouseMove, from + (to - from) * i / kSteps + offset, Qt::NoButton,
                      Qt::LeftButton);
        }
        if (lift) {
            sendMouse(target, QEvent::MouseButtonRelease, to + offset, Qt::LeftButton, Qt::NoButton);
        }
        // Remembered so that `lift` and `moveTo` continue the same gesture on the same widget.
        m_dragTarget = target;
        return target;
    }
    // At a point of the viewport, wherever the pressed page has scrolled to by now.
    void lift(QPoint at) {
        // The release reports no buttons still held.
        sendMouse(m_dragTarget, QEvent::MouseButtonRelease, m_dragTarget->mapFrom(viewport(), at), Qt::LeftButton, {});
    }
    void moveTo(QPoint at) {
        sendMouse(m_dragTarget, QEvent::MouseMove, m_dragTarget->mapFrom(viewport(), at), Qt::NoButton, Qt::LeftButton);
    }
    // Pictures are drawn on the queue's threads, then delivered through the main queue, so both
    // have to be emptied before the clock settles the cells.
    void waitForPictures() {
        ASSERT_TRUE(PDFThumbRenderQueue::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished(
            std::chrono::seconds(30)));
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
    }
    static QSet<int> set(std::initializer_list<int> indexes) { return QSet<int>(indexes); }

    // Time moves only through `advance`, which makes long presses, the pulse and auto-scrolling
    // deterministic.
    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    GridHost* m_host = nullptr;
    BadgeDelegate m_delegate;
    // Becomes null if the pressed widget is destroyed, for example when its cell goes away.
    QPointer<QWidget> m_dragTarget;
};

TEST_F(PDFThumbViewControllerTest, TapsTogglePagesAndTheExportButtonFollowsThePick) {
    // Each idiom gets a fresh window from `show`, but the delegate is shared, hence the reset of
    // its touch count.
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        show(idiom, QString::fromLatin1(pdffixtures::kGeometry));
        // The geometry fixture has 13 pages.
        EXPECT_EQ(grid().collectionView()->numberOfItemsInSection(0), 13);
        EXPECT_FALSE(m_host->exportButton->isEnabled());
        m_delegate.touches = 0;

        tapPage(0);
        EXPECT_EQ(grid().getSelectedIndexes(), set({0}));
        EXPECT_TRUE(cell(0)->selectedForExport());
        EXPECT_EQ(cell(0)->shadowColor(), PDFThumbCoverCell::selectedShadowColor());
        EXPECT_TRUE(m_host->exportButton->isEnabled());
        tapPage(2);
        tapPage(0);
        EXPECT_EQ(grid().getSelectedIndexes(), set({2}));
        EXPECT_FALSE(cell(0)->selectedForExport());
        // A dropped page goes back to the plain black shadow.
        EXPECT_EQ(cell(0)->shadowColor(), QColor(Qt::black));
        // While another page is picked, an unpicked page shows its dark cover.
        EXPECT_TRUE(cell(0)->coverImage()->isDarkViewShown());
        tapPage(2);
        EXPECT_TRUE(grid().getSelectedIndexes().isEmpty());
        EXPECT_FALSE(m_host->exportButton->isEnabled());
        // Four taps: on index 0, 2, 0 and 2.
        EXPECT_EQ(m_delegate.touches, 4);
    }
}

// For example, "over picked pages" starts from {3, 4, 9}, and the range 2 to 6 flips each page: 2
// on, 3 off, 4 off, 5 on, 6 on. Page 9 lies outside the range and stays picked, giving {2, 5, 6,
// 9}.
TEST_F(PDFThumbViewControllerTest, ALongPressedPageStartsARangeThatTheNextTapFlips) {
    struct Case {
        const char* name;
        QSet<int> before;
        int pressed;
        int tapped;
        QSet<int> after;
    };
    const Case cases[] = {
        {"page 3 to page 7", {}, 2, 6, {2, 3, 4, 5, 6}},
        {"page 7 back to page 3", {}, 6, 2, {2, 3, 4, 5, 6}},
        {"one page", {}, 4, 4, {4}},
        // Each page flips on its own: the picked ones inside the range are dropped.
        {"over picked pages", {3, 4, 9}, 2, 6, {2, 5, 6, 9}},
    };
    // A finger (or the left button) held still, and the mouse's right button, mark the start alike.
    const std::vector<std::pair<const char*, std::function<void(int)>>> presses = {
        {"held", [this](int index) { longPressPage(index); }},
        {"right click", [this](int index) { rightClickPage(index); }},
    };
    show(kTablet, QString::fromLatin1(pdffixtures::kGeometry));
    // Both press kinds run every case on one window; `deselectAllPages` clears what the previous
    // case left.
    for (const auto& [how, pressPage] : presses) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(how) + ": " + c.name);
            grid().deselectAllPages();
            for (const int index : c.before) {
                tapPage(index);
            }
            pressPage(c.pressed);
            // The start is optional: it holds a value only between the long press and the next
            // tap.
            EXPECT_EQ(grid().rangeStartIndex(), c.pressed);
            EXPECT_TRUE(cell(c.pressed)->hasRangePulse());
            // The long press itself picks nothing.
            EXPECT_EQ(grid().getSelectedIndexes(), c.before);
            tapPage(c.tapped);
            EXPECT_EQ(grid().getSelectedIndexes(), c.after);
            EXPECT_FALSE(grid().rangeStartIndex().has_value());
            EXPECT_FALSE(cell(c.pressed)->hasRangePulse());
            // All 13 pages have cells on the tablet, so `cell(i)` is never null here.
            for (int i = 0; i < 13; ++i) {
                EXPECT_EQ(cell(i)->selectedForExport(), c.after.contains(i)) << i;
            }
        }
    }
}

// The long press is recognised at the minimum press duration, but `longPressPage` lifts at 800 ms.
// Subtracting that difference lands exactly half a period after recognition, where opacity has
// fallen to 0 and the radius to 3. One more half period brings them back to 1 and 6.
TEST_F(PDFThumbViewControllerTest, TheRangePulseFadesAndReturnsOnTheClock) {
    show(kTablet, QString::fromLatin1(pdffixtures::kGeometry));
    EXPECT_DOUBLE_EQ(cell(1)->shadowRadius(), PDFThumbCoverCell::kShadowRadius);
    EXPECT_DOUBLE_EQ(cell(1)->shadowOpacity(), PDFThumbCoverCell::kShadowOpacity);
    longPressPage(1);
    PDFThumbCoverCell* pulsing = cell(1);
    const qreal start = pulsing->shadowOpacity();
    // The pulse began when the press was recognised, 300 ms before the finger lifted.
    m_clock.advance(PDFThumbCoverCell::kPulseHalfPeriod -
                    (Ms(800) - ui::LongPressGestureRecognizer::kDefaultMinimumPressDuration));
    EXPECT_NEAR(pulsing->shadowOpacity(), 0.0, 1e-6);
    EXPECT_NEAR(pulsing->shadowRadius(), 3.0, 1e-6);
    EXPECT_LT(pulsing->shadowOpacity(), start);
    m_clock.advance(PDFThumbCoverCell::kPulseHalfPeriod);
    EXPECT_NEAR(pulsing->shadowOpacity(), 1.0, 1e-6);
    EXPECT_NEAR(pulsing->shadowRadius(), 6.0, 1e-6);
    // Another long press moves the mark.
    longPressPage(3);
    EXPECT_FALSE(cell(1)->hasRangePulse());
    EXPECT_TRUE(cell(3)->hasRangePulse());
    EXPECT_EQ(grid().rangeStartIndex(), 3);
}

// The two row checks show six pages per row, so indexes 0 to 5 form the first row. A drag from
// index 1 to index 8 covers columns 1 to 2 of rows 0 and 1, which is {1, 2, 7, 8}. Index 7 was
// already picked, so the drag flips it off, leaving {1, 2, 8}.
TEST_F(PDFThumbViewControllerTest, ADraggedRectangleFlipsThePagesItTouches) {
    show(kTablet, QString::fromLatin1(pdffixtures::kGeometry));
    // Six pages a row: page 2 and page 9 sit in neighbouring columns of the first two rows.
    ASSERT_EQ(frameOf(6).y(), frameOf(7).y());
    ASSERT_GT(frameOf(6).y(), frameOf(5).y());
    tapPage(7);  // page 8 is picked already and is dropped by the drag
    pressHoldAndMove(centreOf(1), centreOf(8));
    EXPECT_EQ(grid().getSelectedIndexes(), set({1, 2, 8}));
    EXPECT_FALSE(grid().rangeStartIndex().has_value());
    EXPECT_FALSE(cell(1)->hasRangePulse());
    EXPECT_TRUE(grid().selectionRect().isEmpty());
    EXPECT_TRUE(m_host->exportButton->isEnabled());

    // Dragged back over the same pages, the pick is gone and so is the button.
    tapPage(7);
    // Picking 7 again gives {1, 2, 7, 8}, and the same rectangle flips all four off.
    pressHoldAndMove(centreOf(8), centreOf(1));
    EXPECT_TRUE(grid().getSelectedIndexes().isEmpty());
    EXPECT_FALSE(m_host->exportButton->isEnabled());

    // A drag that starts beside the pages works the same; one that stays within a page marks a range start.
    const QPoint beside(frameOf(0).left() - 4, frameOf(0).top() + 20);
    ASSERT_GE(beside.x(), 0);
    // From the left of index 0 to index 7, the rectangle covers columns 0 to 1 of rows 0 and 1.
    pressHoldAndMove(beside, centreOf(7));
    EXPECT_EQ(grid().getSelectedIndexes(), set({0, 1, 6, 7}));
    // A 12-pixel move that stays inside index 10 counts as a long press, not a rectangle.
    pressHoldAndMove(centreOf(10), centreOf(10) + QPoint(12, 12));
    EXPECT_EQ(grid().rangeStartIndex(), 10);
    tapPage(11);
    EXPECT_EQ(grid().getSelectedIndexes(), set({0, 1, 6, 7, 10, 11}));
}

TEST_F(PDFThumbViewControllerTest, HoldingNearAnEdgeScrollsEveryTenthOfASecondFasterNearerTheEdge) {
    show(kPhone, QString::fromLatin1(pdffixtures::kPages100));
    ui::CollectionView* view = grid().collectionView();
    const int height = viewport()->height();
    ASSERT_EQ(view->contentOffset().y(), 0);
    // The button is kept down so the drag stays active while the clock runs.
    pressHoldAndMove(centreOf(0), QPoint(centreOf(0).x(), height - 10), false);
    EXPECT_TRUE(grid().isAutoScrolling());
    EXPECT_DOUBLE_EQ(grid().autoScrollVelocity(), 0.8);
    const qreal rectHeight = grid().selectionRect().height();
    m_clock.advance(Ms(100));
    EXPECT_EQ(view->contentOffset().y(), 40);
    m_clock.advance(Ms(100));
    EXPECT_EQ(view->contentOffset().y(), 80);
    // The rectangle's far edge follows the pointer while the content scrolls, so its height grows
    // by the 80 points scrolled.
    EXPECT_DOUBLE_EQ(grid().selectionRect().height(), rectHeight + 80);
    moveTo(QPoint(centreOf(0).x(), height - 40));
    EXPECT_DOUBLE_EQ(grid().autoScrollVelocity(), 0.2);
    m_clock.advance(Ms(100));
    EXPECT_EQ(view->contentOffset().y(), 90);
    // Out of the band the scrolling stops.
    moveTo(QPoint(centreOf(0).x(), height / 2));
    EXPECT_FALSE(grid().isAutoScrolling());
    m_clock.advance(Ms(300));
    // Read after the pause, so it counts as the position once scrolling has stopped.
    const int stopped = view->contentOffset().y();
    // And near the top it goes back up.
    moveTo(QPoint(centreOf(0).x(), 0));
    EXPECT_DOUBLE_EQ(grid().autoScrollVelocity(), 1.0);
    m_clock.advance(Ms(100));
    EXPECT_EQ(view->contentOffset().y(), stopped - 50);
    lift(QPoint(centreOf(0).x(), 0));
    EXPECT_FALSE(grid().isAutoScrolling());
    EXPECT_TRUE(grid().selectionRect().isEmpty());
}

// Each page that has no cell must keep its pick state in the grid itself.
TEST_F(PDFThumbViewControllerTest, SelectAllAndDeselectAllReachPagesOutOfView) {
    show(kPhone, QString::fromLatin1(pdffixtures::kPages100));
    grid().selectAllPages();
    EXPECT_EQ(grid().getSelectedIndexes().size(), 100);
    EXPECT_TRUE(m_host->exportButton->isEnabled());
    EXPECT_TRUE(cell(0)->selectedForExport());
    EXPECT_FALSE(cell(0)->coverImage()->isDarkViewShown());
    // A range over pages that have no cell flips their membership all the same.
    longPressPage(0);
    grid().collectionView()->setContentOffset(QPoint(0, grid().collectionView()->contentSize().height()));
    grid().collectionView()->layoutIfNeeded();
    // After the long press on index 0 and the scroll to the bottom, the tap on index 99 flips the
    // range 0 to 99. Because all 100 pages were picked, this empties the pick.
    tapPage(99);
    EXPECT_TRUE(grid().getSelectedIndexes().isEmpty());
    EXPECT_FALSE(m_host->exportButton->isEnabled());
    grid().selectAllPages();
    grid().deselectAllPages();
    EXPECT_TRUE(grid().getSelectedIndexes().isEmpty());
    // After the scroll to the bottom, index 99 has a cell, so the deselection can be checked on
    // it.
    EXPECT_FALSE(cell(99)->selectedForExport());
    EXPECT_FALSE(m_host->exportButton->isEnabled());
}

TEST_F(PDFThumbViewControllerTest, PicturesReplaceThePlaceholdersAndReusedCellsLoseTheirBadges) {
    // Page 1 is the cell at index 0.
    m_delegate.pagesWithBadge = {1};
    show(kTablet, QString::fromLatin1(pdffixtures::kPages100));
    EXPECT_FALSE(cell(0)->hasPicture());
    tapPage(1);
    waitForPictures();
    for (int i = 0; i < 12; ++i) {
        ASSERT_NE(cell(i), nullptr);
        EXPECT_TRUE(cell(i)->hasPicture()) << i;
        // Index 1 was tapped, so every other visible page shows its dark cover.
        EXPECT_EQ(cell(i)->coverImage()->isDarkViewShown(), i != 1) << i;
    }
    EXPECT_NE(cell(0)->coverImage()->findChild<QWidget*>(QStringLiteral("badge")), nullptr);
    const int made = grid().collectionView()->cellsCreated();

    // Far down the cells are reused: none carries page 1's badge, none shows a picture of another page.
    grid().collectionView()->setContentOffset(QPoint(0, grid().collectionView()->contentSize().height()));
    grid().collectionView()->layoutIfNeeded();
    // At most six more cells are made while jumping to the end, so the other cells shown there are
    // reused ones.
    EXPECT_LE(grid().collectionView()->cellsCreated(), made + 6);
    for (ui::CollectionViewCell* visible : grid().collectionView()->visibleCells()) {
        auto* page = static_cast<PDFThumbCoverCell*>(visible);
        EXPECT_EQ(page->coverImage()->findChild<QWidget*>(QStringLiteral("badge")), nullptr) << page->pageNumber();
        // A reused cell shows its new page: page number = item index + 1.
        EXPECT_EQ(page->pageNumber(), page->indexPath().item + 1);
    }
    waitForPictures();
    EXPECT_TRUE(cell(99)->hasPicture());
    grid().collectionView()->setContentOffset(QPoint(0, 0));
    grid().collectionView()->layoutIfNeeded();
    // Back at the top, the delegate badges page 1 again when its cell is displayed, and the pick
    // of index 1 survived the scrolling.
    EXPECT_NE(cell(0)->coverImage()->findChild<QWidget*>(QStringLiteral("badge")), nullptr);
    EXPECT_TRUE(cell(1)->selectedForExport());
}

TEST_F(PDFThumbViewControllerTest, PagesThatScrollAwayGiveUpTheirPlaceInTheQueue) {
    dispatch::OperationQueue& queue = PDFThumbRenderQueue::sharedInstance().operationQueue();
    // Nothing renders while the grid is scrolled, so every request is still waiting.
    queue.setMaxConcurrentOperationCount(0);
    show(kPhone, QString::fromLatin1(pdffixtures::kPages100));
    std::vector<std::shared_ptr<PDFThumbRenderOperation>> first;
    for (ui::CollectionViewCell* visible : grid().collectionView()->visibleCells()) {
        first.push_back(static_cast<PDFThumbCoverCell*>(visible)->renderOperation());
    }
    ASSERT_FALSE(first.empty());
    // Every visible cell has exactly one waiting request.
    EXPECT_EQ(PDFThumbRenderQueue::sharedInstance().count(), int(first.size()));

    grid().collectionView()->setContentOffset(QPoint(0, grid().collectionView()->contentSize().height()));
    grid().collectionView()->layoutIfNeeded();
    for (const auto& operation : first) {
        EXPECT_TRUE(operation->isCancelled()) << operation->pageNumber();
    }
    // Only the pages now in view wait.
    EXPECT_EQ(PDFThumbRenderQueue::sharedInstance().count(), grid().collectionView()->visibleCells().size());

    queue.setMaxConcurrentOperationCount(PDFThumbRenderQueue::kMaxConcurrentOperations);
    waitForPictures();
    for (ui::CollectionViewCell* visible : grid().collectionView()->visibleCells()) {
        EXPECT_TRUE(static_cast<PDFThumbCoverCell*>(visible)->hasPicture());
    }
    // Back at the top, the pages render again.
    grid().collectionView()->setContentOffset(QPoint(0, 0));
    grid().collectionView()->layoutIfNeeded();
    waitForPictures();
    EXPECT_TRUE(cell(0)->hasPicture());
}

TEST_F(PDFThumbViewControllerTest, AGridWithoutPagesIgnoresDrags) {
    show(kTablet, QString::fromLatin1(pdffixtures::kGeometry));
    // Closing the document and reloading leaves the grid with no items.
    QVPDFDocument::getInstance().closeDocument();
    grid().collectionView()->reloadData();
    // -1 means no page is under the point.
    EXPECT_EQ(grid().indexAtPoint(QPointF(10, 10)), -1);
    pressHoldAndMove(QPoint(20, 20), QPoint(300, 300));
    EXPECT_TRUE(grid().getSelectedIndexes().isEmpty());
    EXPECT_FALSE(grid().rangeStartIndex().has_value());
}

// The page numbers stay readable on the grid's background whatever colours the server theme brings: measured
// against the grid as painted with the numbers hidden, for the built-in, the demo's and badly paired themes.
class ThemedPageGridTest : public PDFThumbViewControllerTest,
                           public ::testing::WithParamInterface<contrastthemes::ThemeCase> {
protected:
    // The theme is applied after the base set-up and before `show`, so the grid is built with its
    // colours.
    void SetUp() override {
        PDFThumbViewControllerTest::SetUp();
        contrastthemes::applyTheme(GetParam().answer);
    }
    // The window is destroyed by the base teardown before the theme and appearance are put back.
    void TearDown() override {
        PDFThumbViewControllerTest::TearDown();
        contrastthemes::restoreBuiltInTheme();
        ui::Appearance::shared().resetToDefaults();
    }
};

TEST_P(ThemedPageGridTest, PageNumbersAreReadable) {
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        show(idiom, QString::fromLatin1(pdffixtures::kGeometry));
        waitForPictures();
        const QList<ui::CollectionViewCell*> cells = grid().collectionView()->visibleCells();
        ASSERT_FALSE(cells.isEmpty());
        for (ui::CollectionViewCell* visible : cells) {
            // With the numbers hidden, the grab shows only what lies behind them.
            static_cast<PDFThumbCoverCell*>(visible)->pageLabel()->hide();
        }
        // Scaling to the viewport's size brings a high-density grab back to widget coordinates, so
        // label rectangles can index it.
        const QImage painted = viewport()->grab().toImage().scaled(viewport()->size());
        for (ui::CollectionViewCell* visible : cells) {
            ui::Label* label = static_cast<PDFThumbCoverCell*>(visible)->pageLabel();
            label->show();
            const QRect area(label->mapTo(viewport(), QPoint(0, 0)), label->size());
            // Beside the number, where the grid's background shows.
            for (const QPoint& at : {area.topLeft() + QPoint(2, 2), area.bottomRight() - QPoint(2, 2)}) {
                if (!painted.rect().contains(at)) {
                    continue;
                }
                const QColor background = painted.pixelColor(at);
                EXPECT_GE(ui::contrast::contrastRatio(label->textColor(), background),
                          ui::contrast::kMinimumTextContrast)
                    << label->text().toStdString() << ": " << label->textColor().name().toStdString() << " on "
                    << background.name().toStdString();
            }
        }
        // Saves a picture named after the theme and the idiom; the check only requires that
        // something was written.
        EXPECT_FALSE(ui::testkit::grabPng(m_window.get(), QStringLiteral("theme-%1-pagegrid-%2")
                                                              .arg(QString::fromStdString(GetParam().name),
                                                                   QString::fromLatin1(idiom.name)))
                         .isEmpty());
        // The window is dropped before the next idiom's `show` makes a new one.
        m_window.reset();
        testsupport::drainMainQueue();
    }
}

// Each instance is named after its theme case, so theme names must be valid Google Test names.
INSTANTIATE_TEST_SUITE_P(Themes, ThemedPageGridTest, ::testing::ValuesIn(contrastthemes::themeCases()),
                         [](const ::testing::TestParamInfo<contrastthemes::ThemeCase>& param) {
                             return param.param.name;
                         });

}  // namespace
}  // namespace pdfscreentest
