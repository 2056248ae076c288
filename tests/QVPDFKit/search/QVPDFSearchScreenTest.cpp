// The search screen as a host shows it over the kit's viewer: in a popover from a bar button on a tablet, pushed on the
// navigation stack on a phone. A row jumps the viewer to its page, where the word shows highlighted; cancel takes the
// marks down; the document's close dismisses the screen. Screenshots of both idioms and of the highlight at zoom 1
// and 2 go to the test artifacts.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFLayout.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFSearchLayer.h"
#include "QVPDFKit/QVPDFSearchTask.h"
#include "QVPDFKit/QVPDFSearchViewController.h"
#include "QVPDFKit/QVPDFSelectionManager.h"
#include "QVPDFKit/QVPDFTileGrid.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/search/SearchTestSupport.h"
#include "tests/QVPDFKit/viewer/ViewerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace testkit = ui::testkit;
using searchtest::word;
using searchtest::wordSelection;

class SearchScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("five-pages.pdf"));
        ASSERT_TRUE(searchtest::writeFivePageDocument(m_path));
        m_scan.answer(word(), 2, {wordSelection()});
        m_scan.answer(word(), 5, {wordSelection()});
        core::NotificationCenter::defaultCenter().addObserver(
            &m_observer, QString::fromLatin1(QVPDFSearchViewController::kScrollToPageEvent),
            [this](const core::Notification& note) { m_jumps << note.object.toInt(); });
    }

    void TearDown() override {
        m_scan.release();
        EXPECT_TRUE(testsupport::spinUntil([] { return QVPDFSearchTask::activeWorkers() == 0; }));
        closeWindow();
        QVPDFDocument::getInstance().closeDocument();
        dispatch::threadPool().waitForDone();
        testsupport::drainMainQueue();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
    }

    // The viewer on the document, root of a navigation controller whose bar holds the host's search button: on a
    // tablet it shows the search in a popover pointing at the button, on a phone it pushes it.
    void open(ui::Idiom idiom) {
        const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
        ui::Device::set(idiom, size);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(size);
        m_viewer = new QVPDFViewController(nullptr, m_clock);
        m_viewer->setLayout(QVPDFSinglePageLayout::layout());
        m_navigation = new ui::NavigationController(m_viewer);
        m_window->setRootViewController(m_navigation);
        m_window->show();
        m_window->makeKey();
        QApplication::setActiveWindow(m_window.get());
        m_searchButton = new ui::BarButtonItem(QStringLiteral("Search"), m_viewer);
        m_searchButton->setAction([this] { showSearch(); });
        m_viewer->navigationItem()->setRightBarButtonItem(m_searchButton);
        testkit::settle(m_clock);
        ASSERT_TRUE(m_viewer->openDocumentWithURL(QUrl::fromLocalFile(m_path)));
        ASSERT_TRUE(viewertest::waitForRenders(m_viewer->view(), m_clock));
    }

    // The window takes the viewer with it, after the views it holds.
    void closeWindow() {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void showSearch() {
        m_search = new QVPDFSearchViewController(nullptr, m_clock);
        if (!m_realScan) {
            m_search->setScanFunction(m_scan.function());
        }
        if (ui::Device::isPad()) {
            m_search->setPopoverSource(m_searchButton);
            m_search->setPopController(m_search);
            m_viewer->present(m_search, ui::PresentationStyle::Popover, false);
        } else {
            // The viewer closes the document when it disappears unless told that it comes back.
            m_viewer->setAllowDealloc(false);
            m_navigation->pushViewController(m_search, false);
        }
        testkit::settle(m_clock);
    }

    // Types the keyword and presses Enter, as a user does, and lets the search end.
    void search(const QString& keyword) {
        QLineEdit* field = m_search->searchBar()->textField();
        field->clear();
        QTest::keyClicks(field, keyword);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(testsupport::spinUntil(
            [this] { return !m_search->isSearchRunning() && QVPDFSearchTask::activeWorkers() == 0; }));
        testsupport::drainMainQueue();
        testkit::settle(m_clock);
        m_search->tableView()->layoutIfNeeded();
    }

    QStringList rowTexts() const {
        QStringList texts;
        ui::TableView* table = m_search->tableView();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* cell = table->cellForRowAt(ui::IndexPath::forRow(row, 0));
            texts << (cell ? cell->textLabel()->text() : QStringLiteral("(no cell)"));
        }
        return texts;
    }

    QVPDFRenderScrollView* renderViewOf(int page) const {
        for (QVPDFRenderScrollView* view : m_viewer->renderViews()) {
            if (view->pageNumber() == page) {
                return view;
            }
        }
        return nullptr;
    }

    // Zooms the page's render view, pans to the mark as a user would, and waits for the sharp tile under it.
    void zoom(QVPDFRenderScrollView* view, qreal scale) {
        view->setZoomScale(scale);
        const QPointF centre = view->searchLayer()->markRect(markOf(view)).center();
        view->centerOn(view->searchLayer()->mapToScene(centre));
        view->viewport()->repaint();
        const int level = QVPDFTileGrid::levelForZoom(scale);
        const QPoint tile(int(centre.x() * level / QVPDFTileGrid::kTileSize),
                          int(centre.y() * level / QVPDFTileGrid::kTileSize));
        ASSERT_TRUE(testsupport::spinUntil([view, level, tile] { return view->tiledLayer()->hasTile(level, tile); }));
        view->viewport()->repaint();
    }

    // The mark the page shows: the scripted one, or the one the kit's scanner found.
    QVPDFSelection markOf(QVPDFRenderScrollView* view) const {
        const QList<QVPDFSelection>& marks = view->searchLayer()->selectionsArray();
        return m_realScan && !marks.isEmpty() ? marks.first() : wordSelection();
    }

    void expectHighlighted(QVPDFRenderScrollView* view) const {
        const searchtest::HighlightProbe probe = searchtest::probeHighlight(*view, markOf(view));
        EXPECT_TRUE(searchtest::isHighlightedPaper(probe.paperInside)) << probe.paperInside.name().toStdString();
        EXPECT_TRUE(searchtest::isWhite(probe.paperOutside)) << probe.paperOutside.name().toStdString();
        EXPECT_FALSE(probe.ink.isEmpty());
        EXPECT_TRUE(probe.mark.adjusted(-1, -1, 1, 1).contains(probe.ink));
        EXPECT_LT(probe.darkestInsideMark, 100);
    }

    QTemporaryDir m_dir;
    QString m_path;
    dispatch::ManualClock m_clock;
    searchtest::ScriptedScan m_scan;
    QObject m_observer;
    QList<int> m_jumps;
    std::unique_ptr<ui::Window> m_window;
    QPointer<QVPDFViewController> m_viewer;
    ui::NavigationController* m_navigation = nullptr;
    ui::BarButtonItem* m_searchButton = nullptr;
    QPointer<QVPDFSearchViewController> m_search;
    // The kit's own scanner reads the document instead of the scripted scan.
    bool m_realScan = false;
};

// Pages 2 and 5 give the rows "Page 2" and "Page 5"; a tap on a row posts the jump, closes the screen (the popover,
// or the pushed list back to the viewer) and the viewer shows the page with the word highlighted, at zoom 1 and 2:
// with the scripted matches, and end to end with the kit's scanner reading the document, whose mark must lie on the
// word's ink as drawn.
TEST_F(SearchScreenTest, ARowJumpsToThePageWithTheWordHighlighted) {
    struct Case {
        ui::Idiom idiom;
        bool realScan;
        int row;
        int page;
        const char* listShot;
        const char* pageShot;
    };
    const Case cases[] = {
        {ui::Idiom::Tablet, false, 1, 5, "search-popover-tablet", "search-highlight-tablet"},
        {ui::Idiom::Phone, false, 0, 2, "search-list-phone", "search-highlight-phone"},
        {ui::Idiom::Tablet, true, 1, 5, "search-popover-tablet-scanner", "search-highlight-tablet-scanner"},
        {ui::Idiom::Phone, true, 0, 2, "search-list-phone-scanner", "search-highlight-phone-scanner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listShot);
        m_realScan = c.realScan;
        open(c.idiom);
        m_jumps.clear();
        m_searchButton->trigger();
        ASSERT_TRUE(m_search);
        search(word());
        EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("Page 2"), QStringLiteral("Page 5")}));
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.listShot)).isEmpty());

        ui::TableViewCell* cell = m_search->tableView()->cellForRowAt(ui::IndexPath::forRow(c.row, 0));
        ASSERT_NE(cell, nullptr);
        testkit::tap(cell);
        testkit::settle(m_clock);
        testsupport::drainMainQueue();
        EXPECT_EQ(m_jumps, QList<int>{c.page});
        EXPECT_TRUE(testkit::presented().isEmpty());
        EXPECT_EQ(m_navigation->topViewController(), m_viewer);
        EXPECT_EQ(m_viewer->currentPage(), c.page);
        ASSERT_TRUE(viewertest::waitForRenders(m_viewer->view(), m_clock));

        QVPDFRenderScrollView* view = renderViewOf(c.page);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->searchLayer()->selectionsArray().size(), 1);
        if (c.realScan) {
            // Where the word stands: the scanner's box starts at the baseline's start and is the word's width.
            const QVPDFSelection found = markOf(view);
            const QPointF origin = found.transform().map(QPointF(found.rect().left(), 0));
            EXPECT_NEAR(origin.x(), 260, 1);
            EXPECT_NEAR(origin.y(), 400, 1);
            const QVPDFSelection expected = wordSelection();
            EXPECT_NEAR(found.transform().map(found.rect().topRight()).x(),
                        expected.transform().map(QPointF(4.8, 0)).x(), 1);
        }
        expectHighlighted(view);
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("%1-zoom1").arg(c.pageShot)).isEmpty());
        zoom(view, 2.0);
        EXPECT_TRUE(view->isTiledLayerShown());
        expectHighlighted(view);
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("%1-zoom2").arg(c.pageShot)).isEmpty());

        closeWindow();
    }
}

// Cancel takes the marks off every page the viewer holds, on screen or not.
TEST_F(SearchScreenTest, CancelClearsTheMarksOfEveryPage) {
    open(ui::Idiom::Tablet);
    m_searchButton->trigger();
    search(word());
    ASSERT_EQ(m_viewer->renderViews().size(), searchtest::kPageCount);
    for (QVPDFRenderScrollView* view : m_viewer->renderViews()) {
        const bool marked = view->pageNumber() == 2 || view->pageNumber() == 5;
        EXPECT_EQ(view->searchLayer()->selectionsArray().size(), marked ? 1 : 0) << view->pageNumber();
    }
    expectHighlighted(renderViewOf(5));

    testkit::tap(m_search->searchBar()->cancelButton());
    testsupport::drainMainQueue();
    EXPECT_TRUE(m_search->dataSource().isEmpty());
    for (QVPDFRenderScrollView* view : m_viewer->renderViews()) {
        EXPECT_TRUE(view->searchLayer()->selectionsArray().isEmpty()) << view->pageNumber();
    }
    for (const int page : {2, 5}) {
        const searchtest::HighlightProbe probe = searchtest::probeHighlight(*renderViewOf(page), wordSelection());
        EXPECT_TRUE(searchtest::isWhite(probe.paperInside)) << page << " " << probe.paperInside.name().toStdString();
    }
}

// The document's close while the screen shows (the popover or the pushed list) dismisses it; the marks go with the
// document's selection manager.
TEST_F(SearchScreenTest, ClosingTheDocumentDismissesTheScreen) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        open(idiom);
        m_searchButton->trigger();
        search(word());
        ASSERT_EQ(m_search->dataSource().size(), 2);
        // A search still running when the document goes stops too.
        m_scan.holdPage(4);
        QTest::keyClick(m_search->searchBar()->textField(), Qt::Key_Return);
        ASSERT_TRUE(testsupport::spinUntil([this] { return m_scan.isHeld(); }));

        QVPDFDocument::getInstance().closeDocument();
        EXPECT_FALSE(m_search->isSearchRunning());
        EXPECT_TRUE(m_search->dataSource().isEmpty());
        testkit::settle(m_clock);
        testsupport::drainMainQueue();
        EXPECT_TRUE(testkit::presented().isEmpty());
        EXPECT_EQ(m_navigation->topViewController(), m_viewer);
        EXPECT_FALSE(QVPDFDocument::getInstance().hasSelectionManager());
        for (QVPDFRenderScrollView* view : m_viewer->renderViews()) {
            EXPECT_TRUE(view->searchLayer()->selectionsArray().isEmpty()) << view->pageNumber();
        }
        m_scan.release();
        ASSERT_TRUE(testsupport::spinUntil([] { return QVPDFSearchTask::activeWorkers() == 0; }));
        closeWindow();
    }
}

// The screen's other states, for the eye: the hint before a search and the answer when no page has the word, in
// German (the longer texts), at both idioms; and a search under way, its progress bar over the list's top edge.
TEST_F(SearchScreenTest, HintRunningAndNoResultStatesLookFinished) {
    struct Case {
        ui::Idiom idiom;
        const char* language;
        const char* keyword;
        int heldPage;
        const char* shot;
    };
    const Case cases[] = {
        {ui::Idiom::Tablet, "de", "", 0, "search-popover-tablet-hint-de"},
        {ui::Idiom::Phone, "de", "Rechnungsadresse", 0, "search-list-phone-no-results-de"},
        {ui::Idiom::Tablet, "en", searchtest::kWord, 4, "search-popover-tablet-running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        QVPDFLanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        open(c.idiom);
        m_searchButton->trigger();
        const QString keyword = QString::fromLatin1(c.keyword);
        if (c.heldPage != 0) {
            m_scan.holdPage(c.heldPage);
            QTest::keyClicks(m_search->searchBar()->textField(), keyword);
            QTest::keyClick(m_search->searchBar()->textField(), Qt::Key_Return);
            ASSERT_TRUE(testsupport::spinUntil([this] { return m_scan.isHeld(); }));
            testsupport::drainMainQueue();
            testkit::settle(m_clock);
            EXPECT_TRUE(m_search->isSearchRunning());
            EXPECT_EQ(rowTexts(), QStringList{QStringLiteral("Page 2")});
            ASSERT_NE(m_search->progressView(), nullptr);
            EXPECT_FALSE(m_search->progressView()->isHidden());
            EXPECT_FLOAT_EQ(float(m_search->progressView()->progress()), 0.6F);
            EXPECT_TRUE(m_search->emptyLabel()->isHidden());
        } else {
            if (!keyword.isEmpty()) {
                search(keyword);
            }
            EXPECT_FALSE(m_search->emptyLabel()->isHidden());
            EXPECT_EQ(m_search->searchBar()->cancelButton()->text(), QStringLiteral("Abbrechen"));
        }
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.shot)).isEmpty());
        m_scan.release();
        ASSERT_TRUE(testsupport::spinUntil([] { return QVPDFSearchTask::activeWorkers() == 0; }));
        closeWindow();
    }
}

}  // namespace
