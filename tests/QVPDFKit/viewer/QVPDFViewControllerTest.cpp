#include "QVPDFKit/QVPDFAnnotation.h"
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLayout.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/QVPDFKit/viewer/ViewerTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<int> pagesOf(const QList<QVPDFRenderScrollView*>& views) {
    std::vector<int> pages;
    for (const QVPDFRenderScrollView* view : views) {
        pages.push_back(view->pageNumber());
    }
    return pages;
}

std::vector<int> range(int first, int last) {
    std::vector<int> pages;
    for (int page = first; page <= last; ++page) {
        pages.push_back(page);
    }
    return pages;
}

class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testkit::useStableRendering();
        auto& center = core::NotificationCenter::defaultCenter();
        center.addObserver(&m_observerOwner, QString::fromLatin1(QVPDFViewController::kPageChangedNotification),
                           [this](const core::Notification& note) { m_announced.push_back(note.object.toInt()); });
    }
    void TearDown() override {
        m_controller.reset();
        QVPDFDocument::getInstance().closeDocument();
        // Renders still queued end before the next test (and before the application goes).
        dispatch::threadPool().waitForDone();
        testsupport::drainMainQueue();
    }

    QVPDFViewController& open(const char* fixture, QSize size, std::unique_ptr<QVPDFLayout> layout = {}) {
        m_controller = std::make_unique<QVPDFViewController>(nullptr, m_clock);
        m_controller->view()->resize(size);
        m_controller->view()->show();
        if (layout) {
            m_controller->setLayout(std::move(layout));
        }
        EXPECT_TRUE(m_controller->openDocumentWithURL(pdfkittest::fixtureUrl(fixture)));
        return *m_controller;
    }

    // Pages by `screens` as the arrow keys do and lets the strip come to rest.
    void page(int screens) {
        m_controller->scrollView()->pageBy(screens);
        ui::testkit::settle(m_clock);
    }

    // Render views alive under the controller's view, counting those on their way out.
    int renderViewsAlive() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_controller->view()->findChildren<QVPDFRenderScrollView*>().size();
    }

    dispatch::ManualClock m_clock;
    QObject m_observerOwner;
    std::vector<int> m_announced;
    std::unique_ptr<QVPDFViewController> m_controller;
};

TEST_F(ViewControllerTest, BuildsAWindowOfAtMostTenRenderViewsOnTheLayoutsStrip) {
    struct Case {
        const char* fixture;
        int views;
    };
    for (const Case& c :
         {Case{pdffixtures::kRotated, 1}, Case{pdffixtures::kGeometry, 10}, Case{pdffixtures::kPages100, 10}}) {
        SCOPED_TRACE(c.fixture);
        QVPDFViewController& controller = open(c.fixture, QSize(768, 1024));
        EXPECT_EQ(controller.currentPage(), 1);
        EXPECT_EQ(pagesOf(controller.renderViews()), range(1, c.views));
        EXPECT_EQ(controller.scrollView()->contentSize(), QSizeF(768.0 * controller.numberOfPages(), 1024));
        EXPECT_EQ(pagesOf(controller.getVisibleRenderViews()), std::vector<int>{1});
        EXPECT_EQ(controller.renderViews().first()->geometry(), QRect(0, 0, 768, 1024));
        ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
        for (const QVPDFRenderScrollView* view : controller.renderViews()) {
            EXPECT_FALSE(view->imageView()->image().isNull()) << view->pageNumber();
        }
        // A one-page document has nowhere to page to.
        if (c.views == 1) {
            page(1);
            EXPECT_EQ(pagesOf(controller.renderViews()), std::vector<int>{1});
        }
    }
}

TEST_F(ViewControllerTest, PagingOneAtATimeKeepsFourPagesBeforeAndFiveAfter) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768), QVPDFSinglePageLayout::layout());
    for (int step = 0; step < 5; ++step) {
        page(1);
    }
    EXPECT_EQ(controller.currentPage(), 6);
    EXPECT_EQ(pagesOf(controller.renderViews()), range(2, 11));
    page(-1);
    EXPECT_EQ(controller.currentPage(), 5);
    EXPECT_EQ(pagesOf(controller.renderViews()), range(1, 10));
    // Each view sits in its own page's slot.
    for (const QVPDFRenderScrollView* view : controller.renderViews()) {
        EXPECT_EQ(view->geometry(), controller.slotForPage(view->pageNumber()).toRect());
    }
    EXPECT_EQ(m_announced.back(), 5);

    // Coming to rest on the page already current announces it again and moves nothing.
    const std::vector<int> before = pagesOf(controller.renderViews());
    m_announced.clear();
    controller.scrollView()->setContentOffset(QPointF(4 * 1024, 0));
    Q_EMIT controller.scrollView()->didEndDecelerating();
    EXPECT_EQ(m_announced, std::vector<int>{5});
    EXPECT_EQ(pagesOf(controller.renderViews()), before);
}

TEST_F(ViewControllerTest, ArrowKeysPageUpDownAndASwipeTurnPages) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768), QVPDFSinglePageLayout::layout());
    QWidget* strip = controller.scrollView();
    struct Step {
        const char* what;
        std::function<void()> act;
        int page;
    };
    const std::vector<Step> steps = {
        {"right", [strip] { QTest::keyClick(strip, Qt::Key_Right); }, 2},
        {"page down", [strip] { QTest::keyClick(strip, Qt::Key_PageDown); }, 3},
        {"left", [strip] { QTest::keyClick(strip, Qt::Key_Left); }, 2},
        {"page up", [strip] { QTest::keyClick(strip, Qt::Key_PageUp); }, 1},
        {"page up on the first page", [strip] { QTest::keyClick(strip, Qt::Key_PageUp); }, 1},
        {"down", [strip] { QTest::keyClick(strip, Qt::Key_Down); }, 2},
        {"up", [strip] { QTest::keyClick(strip, Qt::Key_Up); }, 1},
        {"swipe to the left",
         [this, strip] { viewertest::swipe(strip, QPoint(900, 400), QPoint(300, 400), 10, m_clock); }, 2},
        {"short slow drag springs back",
         [this, strip] { viewertest::swipe(strip, QPoint(500, 400), QPoint(470, 400), 10, m_clock, 200); }, 2},
        {"swipe to the right",
         [this, strip] { viewertest::swipe(strip, QPoint(200, 400), QPoint(700, 400), 10, m_clock); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ui::testkit::settle(m_clock);
        EXPECT_EQ(controller.currentPage(), step.page);
        EXPECT_EQ(controller.scrollView()->contentOffset().x(), 1024.0 * (step.page - 1));
    }
}

TEST_F(ViewControllerTest, PagingThroughAThousandPagesKeepsTenViewsAndBoundedMemory) {
    // Portrait: one page per screen with the base layout.
    QVPDFViewController& controller = open(pdffixtures::kPages1000, QSize(768, 1024));
    ASSERT_EQ(controller.numberOfPages(), 1000);
    const QVPDFRenderScheduler& scheduler = QVPDFRenderScheduler::shared();
    for (int target = 2; target <= 1000; ++target) {
        page(1);
        ASSERT_EQ(controller.currentPage(), target);
        ASSERT_EQ(controller.renderViews().size(), 10);
        // The window: four pages before and five after, clamped at the end.
        const int first = std::clamp(target - 4, 1, 991);
        ASSERT_EQ(pagesOf(controller.renderViews()), range(first, first + 9)) << target;
        // Renders for pages left behind never pile up: one waiting render per view at most.
        ASSERT_LE(scheduler.waitingCount(), 10);
        ASSERT_LE(scheduler.runningCount(), scheduler.maxRunning());
        if (target % 100 == 0) {
            testsupport::drainMainQueue();
            ASSERT_EQ(renderViewsAlive(), 10);
        }
    }
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    EXPECT_EQ(renderViewsAlive(), 10);
    qint64 pixelBytes = 0;
    for (const QVPDFRenderScrollView* view : controller.renderViews()) {
        const QPixmap image = view->imageView()->image();
        EXPECT_FALSE(image.isNull()) << view->pageNumber();
        pixelBytes += qint64(image.width()) * image.height() * 4;
    }
    // Ten slot-sized bitmaps, whatever the length of the document.
    EXPECT_LE(pixelBytes, qint64(10) * 768 * 1024 * 4);
    EXPECT_EQ(m_announced.back(), 1000);
}

TEST_F(ViewControllerTest, JumpsBuildTheWindowAroundTheTarget) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768), QVPDFSinglePageLayout::layout());
    struct Case {
        QVariant request;
        int page;
        int first;
        int last;
    };
    const std::vector<Case> cases = {
        {50, 50, 46, 55},
        {QStringLiteral("99"), 99, 91, 100},
        {QVariant::fromValue(core::Notification{QStringLiteral("scrollToPageEvent"), 2, {}}), 2, 1, 10},
        {qlonglong(100), 100, 91, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        m_announced.clear();
        controller.jumpToPage(c.request);
        EXPECT_EQ(controller.currentPage(), c.page);
        EXPECT_EQ(pagesOf(controller.renderViews()), range(c.first, c.last));
        EXPECT_EQ(controller.scrollView()->contentOffset().x(), 1024.0 * (c.page - 1));
        EXPECT_EQ(m_announced, std::vector<int>{c.page});
        testsupport::drainMainQueue();
        EXPECT_EQ(renderViewsAlive(), 10);
    }

    // What a jump ignores.
    m_announced.clear();
    controller.jumpToPage(QVariant(QStringList{QStringLiteral("7")}));
    controller.scrollToPage(100);
    controller.scrollToPage(-1);
    controller.scrollToPage(101);
    EXPECT_EQ(controller.currentPage(), 100);
    EXPECT_TRUE(m_announced.empty());

    // The page posted by the kit's lists.
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(QVPDFViewController::kScrollToPageNotification),
                                                   7);
    ASSERT_TRUE(testsupport::spinUntil([&controller] { return controller.currentPage() == 7; }));
    EXPECT_EQ(pagesOf(controller.renderViews()), range(3, 12));
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    EXPECT_FALSE(controller.getVisibleRenderViews().first()->imageView()->image().isNull());
}

TEST_F(ViewControllerTest, FirstSingleLayoutInLandscapeJumpsToTheLeftPageOfAPair) {
    QVPDFViewController& controller =
        open(pdffixtures::kPages100, QSize(1024, 768), QVPDFFirstSinglePageLayout::layout());
    EXPECT_EQ(controller.interfaceOrientation(), 3);
    controller.scrollToPage(5);
    EXPECT_EQ(controller.currentPage(), 4);
    EXPECT_EQ(m_announced.back(), 4);
    EXPECT_EQ(pagesOf(controller.getVisibleRenderViews()), (std::vector<int>{4, 5}));
    EXPECT_EQ(controller.scrollView()->contentOffset().x(), 1024.0 + 2 * 512);
    // The pair meets in the middle: the left page against its right edge, the right page against its left.
    const QList<QVPDFRenderScrollView*> pair = controller.getVisibleRenderViews();
    EXPECT_EQ(pair[0]->pdfOrientation(), 1);
    EXPECT_EQ(pair[1]->pdfOrientation(), 0);
    EXPECT_EQ(pair[0]->maximumZoomScale(), 1.0);
}

TEST_F(ViewControllerTest, RotationReLaysTheStripInOrder) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(768, 1024));
    controller.scrollToPage(8);
    ASSERT_EQ(controller.currentPage(), 8);
    m_announced.clear();

    // What the render views see, in order.
    std::vector<QString> steps;
    ui::TransitionCoordinator coordinator;
    controller.viewWillTransitionToSize(QSize(1024, 768), coordinator);
    steps.push_back(QStringLiteral("will rotate, offset %1").arg(controller.scrollView()->contentOffset().x()));
    controller.view()->resize(1024, 768);
    coordinator.runAlongside();
    EXPECT_TRUE(m_announced.empty());
    coordinator.runCompletions();

    EXPECT_EQ(controller.interfaceOrientation(), 3);
    EXPECT_EQ(controller.currentPage(), 7);
    EXPECT_EQ(controller.scrollView()->contentOffset().x(), 6 * 512.0);
    EXPECT_EQ(controller.scrollView()->contentSize(), QSizeF(100 * 512.0, 768));
    EXPECT_EQ(m_announced, std::vector<int>{7});
    EXPECT_EQ(pagesOf(controller.getVisibleRenderViews()), (std::vector<int>{7, 8}));
    for (const QVPDFRenderScrollView* view : controller.renderViews()) {
        EXPECT_EQ(view->geometry(), controller.slotForPage(view->pageNumber()).toRect()) << view->pageNumber();
        EXPECT_EQ(view->pdfOrientation(), view->pageNumber() % 2 == 1 ? 1 : 0);
        EXPECT_EQ(view->maximumZoomScale(), 1.0);
    }
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    for (const QVPDFRenderScrollView* view : controller.getVisibleRenderViews()) {
        EXPECT_EQ(view->imageView()->image().deviceIndependentSize(), QSizeF(512, 768));
    }

    // A plain resize back (no transition announced) turns the strip the same way.
    controller.view()->resize(768, 1024);
    EXPECT_EQ(controller.interfaceOrientation(), 1);
    EXPECT_EQ(controller.currentPage(), 7);
    EXPECT_EQ(controller.scrollView()->contentOffset().x(), 6 * 768.0);
    EXPECT_EQ(pagesOf(controller.getVisibleRenderViews()), std::vector<int>{7});
    EXPECT_EQ(m_announced.back(), 7);
}

TEST_F(ViewControllerTest, PinchingATwoPageScreenZoomsBothPagesTogether) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768));
    controller.scrollToPage(3);
    ASSERT_EQ(pagesOf(controller.getVisibleRenderViews()), (std::vector<int>{3, 4}));
    const QList<QVPDFRenderScrollView*> pair = controller.getVisibleRenderViews();

    controller.pinchChanged(2.0, QPointF(512, 384));
    EXPECT_TRUE(controller.isZoomedInContainer());
    EXPECT_TRUE(controller.isZooming());
    EXPECT_EQ(controller.containerZoomScale(), 2.0);
    EXPECT_FALSE(controller.scrollView()->isScrollEnabled());
    EXPECT_TRUE(controller.getVisibleRenderViews().isEmpty());
    for (QVPDFRenderScrollView* view : pair) {
        EXPECT_TRUE(view->isTiledLayerShown());
        EXPECT_EQ(view->transform().m11(), 2.0);
    }
    // Zoomed about the pinch: the middle of the screen stays where it was.
    EXPECT_EQ(pair[0]->geometry(), QRect(-512, -384, 1024, 1536));
    EXPECT_EQ(pair[1]->geometry(), QRect(512, -384, 1024, 1536));
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    controller.view()->grab();
    ASSERT_TRUE(testsupport::spinUntil([&pair] {
        return pair[0]->tiledLayer()->cachedTileCount() > 0 && pair[1]->tiledLayer()->cachedTileCount() > 0;
    }));
    testsupport::drainMainQueue();
    EXPECT_FALSE(ui::testkit::grabPng(controller.view(), QStringLiteral("pdf-viewer-pair-zoomed-2x")).isEmpty());

    controller.pinchChanged(0.9, QPointF(512, 384));
    controller.pinchEnded();
    EXPECT_FALSE(controller.isZoomedInContainer());
    EXPECT_TRUE(controller.scrollView()->isScrollEnabled());
    EXPECT_EQ(controller.getVisibleRenderViews(), pair);
    for (QVPDFRenderScrollView* view : pair) {
        EXPECT_FALSE(view->isTiledLayerShown());
        EXPECT_EQ(view->transform().m11(), 1.0);
        EXPECT_EQ(view->geometry(), controller.slotForPage(view->pageNumber()).toRect());
    }

    // A jump ends container zoom.
    controller.pinchChanged(3.0, QPointF(100, 100));
    controller.scrollToPage(9);
    EXPECT_FALSE(controller.isZoomedInContainer());
    EXPECT_TRUE(controller.scrollView()->isScrollEnabled());
}

TEST_F(ViewControllerTest, ExternalLinksReachTheBrowserOnlyForWebMailAndPhone) {
    QVPDFViewController& controller = open(pdffixtures::kRotated, QSize(1024, 768));
    std::vector<QString> opened;
    controller.setBrowserFactory([&opened](const QString& address) -> ui::ViewController* {
        opened.push_back(address);
        return nullptr;
    });
    for (const char* address : {"https://example.invalid/a", "javascript:alert(1)", "file:///etc/passwd",
                                "mailto:a@example.invalid", "launch:calc", "www.example.invalid/catalogue"}) {
        core::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(QVPDFViewController::kExternLinkNotification), QString::fromLatin1(address));
    }
    testsupport::drainMainQueue();
    // An address without a scheme goes to the browser, which opens it over http.
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("https://example.invalid/a"),
                                            QStringLiteral("mailto:a@example.invalid"),
                                            QStringLiteral("www.example.invalid/catalogue")}));
}

TEST_F(ViewControllerTest, TheOnScreenPageRendersBeforeItsNeighbours) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768), QVPDFSinglePageLayout::layout());
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    // Everything the jump asks for waits behind the page on screen.
    QVPDFRenderScheduler::shared().setMaxRunning(1);
    std::vector<int> order;
    controller.scrollToPage(40);
    for (QVPDFRenderScrollView* view : controller.renderViews()) {
        QObject::connect(view->imageView(), &QVPDFImageView::renderFinished, &m_observerOwner,
                         [&order, view] { order.push_back(view->pageNumber()); });
    }
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    QVPDFRenderScheduler::shared().setMaxRunning(QVPDFRenderScheduler::kDefaultRunning);
    ASSERT_EQ(order.size(), 10U);
    EXPECT_EQ(order.front(), 40);
    // Then by distance from the page on screen.
    EXPECT_TRUE(order[1] == 39 || order[1] == 41);
    EXPECT_EQ(order.back(), 45);
}

TEST_F(ViewControllerTest, TellsTheAnnotationsWhichPagesAppearAndDisappear) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768), QVPDFSinglePageLayout::layout());
    std::vector<QString> calls;
    QVPDFViewController::AnnotationHooks hooks;
    hooks.didAppear = [&calls](int page, bool) { calls.push_back(QStringLiteral("appear %1").arg(page)); };
    hooks.didDisappear = [&calls](int page, bool) { calls.push_back(QStringLiteral("disappear %1").arg(page)); };
    hooks.willAppear = [&calls](int page) { calls.push_back(QStringLiteral("will %1").arg(page)); };
    controller.setAnnotationHooks(hooks);
    // A new appearance lets page 1's annotations appear once its bitmap shows.
    controller.beginAppearanceTransition(true, false);
    controller.endAppearanceTransition();
    controller.jumpToPage(1);
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    calls.clear();

    page(1);
    testsupport::drainMainQueue();
    // Every page of the window off screen disappears; the pages either side of the screen are announced.
    std::vector<QString> window;
    for (const QVPDFRenderScrollView* view : controller.renderViews()) {
        if (view->pageNumber() != 2) {
            window.push_back(QStringLiteral("disappear %1").arg(view->pageNumber()));
        }
    }
    window.push_back(QStringLiteral("appear 2"));
    window.push_back(QStringLiteral("will 1"));
    window.push_back(QStringLiteral("will 3"));
    EXPECT_EQ(calls, window);

    // A jump: once the new bitmaps show, the page left and the page reached.
    calls.clear();
    controller.scrollToPage(30);
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    // In landscape a screen may hold two pages, so the page after each goes too.
    ASSERT_GE(calls.size(), 4U);
    EXPECT_EQ(std::vector<QString>(calls.begin(), calls.begin() + 4),
              (std::vector<QString>{QStringLiteral("disappear 2"), QStringLiteral("disappear 3"),
                                    QStringLiteral("appear 30"), QStringLiteral("appear 31")}));
}

TEST_F(ViewControllerTest, LeavingTheScreenClosesTheDocumentUnlessSomethingCoversItForAWhile) {
    QVPDFViewController& controller = open(pdffixtures::kRotated, QSize(1024, 768));
    const auto appear = [&controller](bool appearing) {
        controller.beginAppearanceTransition(appearing, false);
        controller.endAppearanceTransition();
    };
    appear(true);
    EXPECT_TRUE(controller.allowDealloc());
    // The browser, a popover or mail cover the viewer and come back.
    controller.setAllowDealloc(false);
    appear(false);
    EXPECT_TRUE(QVPDFDocument::getInstance().isOpen());
    appear(true);
    EXPECT_TRUE(controller.allowDealloc());
    appear(false);
    EXPECT_FALSE(QVPDFDocument::getInstance().isOpen());

    // Destroyed, it closes the document in any case.
    open(pdffixtures::kRotated, QSize(1024, 768)).setAllowDealloc(false);
    m_controller.reset();
    EXPECT_FALSE(QVPDFDocument::getInstance().isOpen());
}

TEST_F(ViewControllerTest, ZoomsAPageWithItsOwnRangeInsideItsView) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768), QVPDFSinglePageLayout::layout());
    QVPDFRenderScrollView* first = controller.getVisibleRenderViews().first();
    controller.zoomToRect(QRectF(0, 0, 512, 384));
    EXPECT_EQ(first->zoomScale(), 2.0);
    EXPECT_TRUE(controller.isZooming());
    EXPECT_FALSE(controller.isZoomedInContainer());
    // A zoomed page pans itself: a drag over it does not turn the page.
    viewertest::swipe(controller.scrollView(), QPoint(900, 400), QPoint(300, 400), 10, m_clock);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(controller.currentPage(), 1);

    controller.resetZoom();
    EXPECT_EQ(first->zoomScale(), 1.0);
    EXPECT_FALSE(controller.isZooming());

    controller.setZoomEnabled(false);
    EXPECT_EQ(first->maximumZoomScale(), first->minimumZoomScale());
    controller.setZoomEnabled(true);
    EXPECT_EQ(first->maximumZoomScale(), 5.0);
}

TEST_F(ViewControllerTest, TheWheelTurnsOnePagePerNotch) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768), QVPDFSinglePageLayout::layout());
    QWidget* strip = controller.scrollView();
    const auto wheel = [strip](int delta) {
        QWheelEvent event(QPointF(500, 400), strip->mapToGlobal(QPointF(500, 400)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(strip, &event);
    };
    wheel(-120);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(controller.currentPage(), 2);
    // Half notches add up.
    wheel(-60);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(controller.currentPage(), 2);
    wheel(-60);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(controller.currentPage(), 3);
    wheel(120);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(controller.currentPage(), 2);
}

TEST_F(ViewControllerTest, AFileThatDoesNotOpenLeavesTheOldStrip) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(1024, 768));
    QVPDFPagingScrollView* strip = controller.scrollView();
    const QList<QVPDFRenderScrollView*> views = controller.renderViews();
    for (const char* fixture : {pdffixtures::kBroken, pdffixtures::kUserPassword}) {
        SCOPED_TRACE(fixture);
        EXPECT_FALSE(controller.openDocumentWithURL(pdfkittest::fixtureUrl(fixture)));
        EXPECT_EQ(controller.scrollView(), strip);
        EXPECT_EQ(controller.renderViews(), views);
    }
}

TEST_F(ViewControllerTest, ARotationRightAfterAJumpKeepsTheJumpsAnnotationCalls) {
    QVPDFViewController& controller = open(pdffixtures::kPages100, QSize(768, 1024));
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    std::vector<int> appeared;
    QVPDFViewController::AnnotationHooks hooks;
    hooks.didAppear = [&appeared](int page, bool) { appeared.push_back(page); };
    controller.setAnnotationHooks(hooks);
    // Nothing the jump asked for has begun when the rotation asks the same views to redraw.
    QVPDFRenderScheduler::shared().hold();
    controller.scrollToPage(30);
    controller.view()->resize(1024, 768);
    QVPDFRenderScheduler::shared().release();
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    // One render per view, and every view's jump completion ran.
    EXPECT_EQ(std::count(appeared.begin(), appeared.end(), 30), 10);
    EXPECT_EQ(controller.currentPage(), 29);
}

}  // namespace

namespace {

// The whole path of a link: the viewer shows a turned page, the document's annotation manager lays the page's links
// over it, and a tap on one pages the viewer to the link's page.
TEST_F(ViewControllerTest, ATapOnALinkOfATurnedPageTurnsTheViewerToItsPage) {
    QVPDFViewController& controller = open(pdffixtures::kLinks, QSize(800, 620), QVPDFSinglePageLayout::layout());
    controller.beginAppearanceTransition(true, false);
    controller.endAppearanceTransition();
    controller.scrollToPage(3);
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    QVPDFAnnotationManager& manager = QVPDFDocument::getInstance().annotationManager();
    ASSERT_TRUE(testsupport::spinUntil([&manager] { return manager.isPageParsed(3); }));
    testsupport::drainMainQueue();

    QVPDFRenderScrollView* shown = controller.getVisibleRenderViews().value(0);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->pageNumber(), 3);
    QVPDFAnnotation* jump = nullptr;
    for (QVPDFAnnotation* annotation : manager.getPDFAnnotationForPage(3)) {
        if (annotation->urlString() == QStringLiteral("goToPage://pageNumber5")) {
            jump = annotation;
        }
    }
    ASSERT_NE(jump, nullptr);
    ASSERT_NE(jump->viewForAnnotation(), nullptr);
    const QPoint point = shown->mapFromScene(jump->viewForAnnotation()->sceneBoundingRect().center());
    ASSERT_TRUE(shown->viewport()->rect().contains(point));
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_TRUE(testsupport::spinUntil([&controller] { return controller.currentPage() == 5; }));

    // A swipe that starts on the link turns the page and does not follow the link.
    controller.scrollToPage(3);
    ASSERT_TRUE(viewertest::waitForRenders(controller.view(), m_clock));
    QWidget* strip = controller.scrollView();
    // The page's view was rebuilt by the jumps.
    shown = controller.getVisibleRenderViews().value(0);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(controller.currentPage(), 3);
    ASSERT_EQ(shown->pageNumber(), 3);
    const QPoint start = strip->mapFromGlobal(shown->viewport()->mapToGlobal(point));
    viewertest::swipe(strip, start, start - QPoint(300, 0), 10, m_clock);
    ui::testkit::settle(m_clock);
    testsupport::drainMainQueue();
    EXPECT_EQ(controller.currentPage(), 4);
}

}  // namespace

// The viewer's view may go before the viewer: a window takes its root's views down before the controllers, and a
// host may delete a widget that holds the view. The viewer's end then must not reach the render views that went with
// it (AddressSanitizer shows any touch of them), and still closes the document.
TEST(ViewControllerTeardownTest, TheViewGoingFirstLeavesTheViewerAnEndWithoutItsRenderViews) {
    ui::testkit::useStableRendering();
    dispatch::ManualClock clock;
    // ParentController: a screen that holds the viewer as its child controller and the viewer's view inside its own,
    // as the app's PDF screen does; a controller deletes its view before its child controllers.
    enum class Holder { ParentWidget, Window, NavigationInWindow, ParentController };
    for (const Holder holder :
         {Holder::ParentWidget, Holder::Window, Holder::NavigationInWindow, Holder::ParentController}) {
        SCOPED_TRACE(static_cast<int>(holder));
        QPointer<QVPDFViewController> viewer = new QVPDFViewController(nullptr, clock);
        auto parent = std::make_unique<QWidget>();
        auto window = std::make_unique<ui::Window>();
        auto screen = std::make_unique<ui::ViewController>();
        if (holder == Holder::ParentController) {
            screen->addChild(viewer.data());
            viewer->view()->setParent(screen->view());
            screen->view()->resize(1024, 768);
            viewer->view()->resize(1024, 768);
            screen->view()->show();
        } else if (holder == Holder::ParentWidget) {
            viewer->view()->setParent(parent.get());
            parent->resize(1024, 768);
            viewer->view()->resize(1024, 768);
            parent->show();
        } else {
            window->resize(1024, 768);
            window->setRootViewController(holder == Holder::Window ? static_cast<ui::ViewController*>(viewer.data())
                                                                   : new ui::NavigationController(viewer.data()));
            window->show();
        }
        ui::testkit::settle(clock);
        ASSERT_TRUE(viewer->openDocumentWithURL(pdfkittest::fixtureUrl(pdffixtures::kRotated)));
        ui::testkit::settle(clock);
        ASSERT_FALSE(viewer->renderViews().isEmpty());

        if (holder == Holder::ParentWidget) {
            parent.reset();
            EXPECT_TRUE(viewer->renderViews().isEmpty());
            delete viewer.data();
        } else if (holder == Holder::ParentController) {
            screen.reset();
            EXPECT_TRUE(viewer.isNull());
        } else {
            // The window owns the controllers and deletes them after their views.
            window.reset();
            EXPECT_TRUE(viewer.isNull());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(QVPDFDocument::getInstance().isOpen());
        dispatch::threadPool().waitForDone();
        testsupport::drainMainQueue();
    }
}

#if defined(__GLIBC__)
// The viewer keeps its page bitmaps in mappings of their own and leaves the C library's allocator its settings: after
// a large block went, the allocator still serves blocks below it from its heap instead of a mapping per block (which
// a threshold fixed for the whole process would force on every download buffer and image of the program).
TEST(ViewerMemory, OpeningAViewerLeavesTheAllocatorsThresholdToIt) {
    QVPDFViewController controller;
    static void* volatile kept = nullptr;
    kept = std::malloc(4 * 1024 * 1024);
    std::memset(kept, 1, 4 * 1024 * 1024);
    std::free(kept);
    const auto mappedBefore = mallinfo2().hblks;
    kept = std::malloc(512 * 1024);
    std::memset(kept, 1, 512 * 1024);
    const auto mappedWhileHeld = mallinfo2().hblks;
    std::free(kept);
    EXPECT_EQ(mappedWhileHeld, mappedBefore);
}
#endif
