// The search's parts without a host: the selection manager and its events, the highlight layer in a render view, and
// the search screen's runs of the background scan (with a scripted scan, and once through the kit's scanner).
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "QVPDFKit/QVPDFSearchLayer.h"
#include "QVPDFKit/QVPDFSearchTask.h"
#include "QVPDFKit/QVPDFSearchViewController.h"
#include "QVPDFKit/QVPDFSelectionManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/search/SearchTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/TextFixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

namespace testkit = ui::testkit;
using searchtest::word;
using searchtest::wordSelection;

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("five-pages.pdf"));
        ASSERT_TRUE(searchtest::writeFivePageDocument(m_path));
        auto& center = core::NotificationCenter::defaultCenter();
        for (const char* name :
             {QVPDFSelectionManager::kAddSelectionsForPageEvent, QVPDFSelectionManager::kRemoveSelectionsForPageEvent,
              QVPDFSelectionManager::kRemoveAllSelectionsEvent, QVPDFDocument::kClosedNotification}) {
            center.addObserver(&m_observer, QString::fromLatin1(name), [this](const core::Notification& note) {
                m_events << (note.object.isValid() ? QStringLiteral("%1 %2").arg(note.name).arg(note.object.toInt())
                                                   : note.name);
            });
        }
    }

    void TearDown() override {
        m_scan.release();
        // Workers still scanning refer to the scripted scan, which goes with the fixture.
        EXPECT_TRUE(testsupport::spinUntil([] { return QVPDFSearchTask::activeWorkers() == 0; }));
        dispatch::threadPool().waitForDone();
        QVPDFDocument::getInstance().closeDocument();
        testsupport::drainMainQueue();
    }

    void open() {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            QUrl::fromLocalFile(m_path), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened);
    }

    // A search screen with its view loaded, scanning with the scripted scan.
    std::unique_ptr<QVPDFSearchViewController> makeScreen() {
        auto screen = std::make_unique<QVPDFSearchViewController>(nullptr, m_clock);
        screen->setScanFunction(m_scan.function());
        screen->view()->resize(360, 480);
        return screen;
    }

    // Lets the running search end and its last results arrive.
    static bool waitForSearch(QVPDFSearchViewController& screen) {
        return testsupport::spinUntil(
                   [&screen] { return !screen.isSearchRunning() && QVPDFSearchTask::activeWorkers() == 0; }) &&
               (testsupport::drainMainQueue(), true);
    }

    // Commits and waits until the new bitmap is shown.
    void commit(QVPDFRenderScrollView& view) {
        bool done = false;
        view.commitStateForRenderingWithCompletionBlock([&done] { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&view] { return view.imageView()->pendingRenderCount() == 0; }));
        testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
    }

    static QStringList rowTexts(QVPDFSearchViewController& screen) {
        QStringList texts;
        ui::TableView* table = screen.tableView();
        table->layoutIfNeeded();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* cell = table->cellForRowAt(ui::IndexPath::forRow(row, 0));
            texts << (cell ? cell->textLabel()->text() : QStringLiteral("(no cell)"));
        }
        return texts;
    }

    static std::vector<int> markedPages() {
        std::vector<int> pages;
        QVPDFSelectionManager& manager = QVPDFDocument::getInstance().selectionManager();
        for (int page = 1; page <= searchtest::kPageCount; ++page) {
            if (manager.getPDFSelectionsForPage(page)) {
                pages.push_back(page);
            }
        }
        return pages;
    }

    QTemporaryDir m_dir;
    QString m_path;
    dispatch::ManualClock m_clock;
    searchtest::ScriptedScan m_scan;
    QObject m_observer;
    QStringList m_events;
};

// The manager keeps one list per page; a new list for a page replaces the old one; each change posts its event with
// the page, and closing the document takes every mark down before it says it closed, then drops the manager.
TEST_F(SearchTest, SelectionManagerKeepsOneListPerPageAndPostsItsEvents) {
    open();
    QVPDFDocument& document = QVPDFDocument::getInstance();
    QVPDFSelectionManager& manager = document.selectionManager();
    const QVPDFSelection first(QRectF(0, 0, 1, 1), QTransform());
    const QVPDFSelection second(QRectF(5, 5, 2, 2), QTransform::fromTranslate(10, 20));

    EXPECT_FALSE(manager.getPDFSelectionsForPage(2).has_value());
    manager.addPDFSelections({first}, 2);
    manager.addPDFSelections({first, second}, 5);
    EXPECT_EQ(manager.getCount(), 2);
    // Replaced, not kept: a page shows what its latest scan found.
    manager.addPDFSelections({second}, 2);
    ASSERT_TRUE(manager.getPDFSelectionsForPage(2).has_value());
    ASSERT_EQ(manager.getPDFSelectionsForPage(2)->size(), 1);
    EXPECT_EQ(manager.getPDFSelectionsForPage(2)->first().rect(), second.rect());
    EXPECT_EQ(manager.getPDFSelectionsForPage(5)->size(), 2);
    EXPECT_EQ(manager.getCount(), 2);

    manager.removePDFSelectionsForPage(5);
    EXPECT_FALSE(manager.getPDFSelectionsForPage(5).has_value());
    EXPECT_EQ(manager.getCount(), 1);
    manager.removeAllPDFSelections();
    EXPECT_EQ(manager.getCount(), 0);
    EXPECT_EQ(
        m_events,
        (QStringList{QStringLiteral("addSelectionsForPageEvent 2"), QStringLiteral("addSelectionsForPageEvent 5"),
                     QStringLiteral("addSelectionsForPageEvent 2"), QStringLiteral("removeSelectionsForPageEvent 5"),
                     QStringLiteral("removeAllSelectionsEvent")}));

    manager.addPDFSelections({first}, 3);
    m_events.clear();
    document.closeDocument();
    EXPECT_EQ(m_events, (QStringList{QStringLiteral("removeAllSelectionsEvent"), QStringLiteral("pdfClosedEvent")}));
    EXPECT_FALSE(document.hasSelectionManager());
    // Made again on the next use, empty.
    EXPECT_EQ(document.selectionManager().getCount(), 0);
}

// The render view's highlight layer follows the manager's events for its own page only, and takes a moved page's
// marks at once.
TEST_F(SearchTest, RenderViewsSearchLayerFollowsTheEventsOfItsPage) {
    open();
    QVPDFSelectionManager& manager = QVPDFDocument::getInstance().selectionManager();
    QVPDFRenderScrollView view(2, QRect(0, 0, 612, 792), nullptr, m_clock);
    QVPDFRenderScrollView other(3, QRect(0, 0, 612, 792), nullptr, m_clock);
    QVPDFSearchLayer* layer = view.searchLayer();
    EXPECT_EQ(layer->pageNumber(), 2);
    EXPECT_EQ(layer->pdfOrientation(), 2);
    EXPECT_TRUE(layer->selectionsArray().isEmpty());

    manager.addPDFSelections({wordSelection()}, 2);
    testsupport::drainMainQueue();
    EXPECT_EQ(layer->selectionsArray().size(), 1);
    EXPECT_TRUE(other.searchLayer()->selectionsArray().isEmpty());

    manager.addPDFSelections({wordSelection()}, 3);
    testsupport::drainMainQueue();
    EXPECT_EQ(other.searchLayer()->selectionsArray().size(), 1);
    manager.removePDFSelectionsForPage(3);
    EXPECT_TRUE(other.searchLayer()->selectionsArray().isEmpty());
    EXPECT_EQ(layer->selectionsArray().size(), 1);

    // Moved to a page without marks and back.
    view.changePageNumber(4);
    EXPECT_TRUE(layer->selectionsArray().isEmpty());
    view.changePageNumber(2);
    EXPECT_EQ(layer->selectionsArray().size(), 1);
    view.changePDFOrientation(0);
    EXPECT_EQ(layer->pdfOrientation(), 0);

    manager.removeAllPDFSelections();
    EXPECT_TRUE(layer->selectionsArray().isEmpty());
}

// The mark lies on the word exactly as the page bitmap draws it, for every alignment of a page narrower than its slot,
// every turn of the page, and after the slot turns with the device: the word's ink lies inside the mark, the paper
// inside it turns yellow (yellow multiplied at 60 %), the ink stays dark and the paper beside it stays white.
TEST_F(SearchTest, HighlightIsYellowMultipliedOverTheWordAtEveryAlignmentAndTurn) {
    struct Case {
        int alignment;
        int rotate;
        QSize slot;
        QSize turnedSlot;
    };
    const Case cases[] = {
        {0, 0, QSize(900, 600), QSize(600, 900)},   {1, 0, QSize(900, 600), QSize(600, 900)},
        {2, 0, QSize(900, 600), QSize(600, 900)},   {2, 90, QSize(600, 900), QSize(900, 600)},
        {0, 180, QSize(900, 600), QSize(600, 900)}, {1, 270, QSize(900, 600), QSize(600, 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("alignment %1, /Rotate %2").arg(c.alignment).arg(c.rotate).toStdString());
        ASSERT_TRUE(searchtest::writeFivePageDocument(m_path, c.rotate));
        open();
        QVPDFDocument::getInstance().selectionManager().addPDFSelections({wordSelection()}, 2);
        QVPDFRenderScrollView view(2, QRect(QPoint(0, 0), c.slot), nullptr, m_clock);
        view.changePDFOrientation(c.alignment);
        view.show();
        for (const QSize& slot : {c.slot, c.turnedSlot}) {
            SCOPED_TRACE(QStringLiteral("slot %1x%2").arg(slot.width()).arg(slot.height()).toStdString());
            view.resizePage(slot);
            commit(view);
            const searchtest::HighlightProbe probe = searchtest::probeHighlight(view, wordSelection());
            EXPECT_TRUE(searchtest::isHighlightedPaper(probe.paperInside)) << probe.paperInside.name().toStdString();
            EXPECT_TRUE(searchtest::isWhite(probe.paperOutside)) << probe.paperOutside.name().toStdString();
            EXPECT_FALSE(probe.ink.isEmpty());
            EXPECT_TRUE(probe.mark.adjusted(-1, -1, 1, 1).contains(probe.ink))
                << "ink " << probe.ink.x() << "," << probe.ink.y() << " " << probe.ink.width() << "x"
                << probe.ink.height() << ", mark " << probe.mark.x() << "," << probe.mark.y() << " "
                << probe.mark.width() << "x" << probe.mark.height();
            EXPECT_LT(probe.darkestInsideMark, 100);
        }
        if (c.rotate == 90) {
            EXPECT_FALSE(testkit::grabPng(&view, QStringLiteral("search-highlight-turned-page")).isEmpty());
        }
    }
}

// A keyword on pages 2 and 5 of five gives the rows "Page 2" and "Page 5" in that order (in the kit's language), the
// pages' matches in the manager, the progress bar at its end; each page is scanned once, on a worker, and starting
// the search returns while the scan is still held inside the first page.
TEST_F(SearchTest, SearchListsThePagesWithMatchesInPageOrder) {
    open();
    m_scan.answer(word(), 2, {wordSelection()});
    m_scan.answer(word(), 5, {wordSelection(), wordSelection()});
    struct Case {
        const char* language;
        QStringList rows;
    };
    for (const Case& c : {Case{"en", {QStringLiteral("Page 2"), QStringLiteral("Page 5")}},
                          Case{"de", {QStringLiteral("Seite 2"), QStringLiteral("Seite 5")}}}) {
        SCOPED_TRACE(c.language);
        QVPDFLanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        auto screen = makeScreen();
        m_scan.holdPage(1);
        screen->searchPDFForString(word());
        EXPECT_TRUE(screen->isSearchRunning());
        ASSERT_TRUE(testsupport::spinUntil([this] { return m_scan.isHeld(); }));
        EXPECT_TRUE(screen->dataSource().isEmpty());
        m_scan.release();
        ASSERT_TRUE(waitForSearch(*screen));
        EXPECT_EQ(screen->dataSource(), (QList<int>{2, 5}));
        EXPECT_EQ(rowTexts(*screen), c.rows);
        EXPECT_EQ(markedPages(), (std::vector<int>{2, 5}));
        EXPECT_EQ(QVPDFDocument::getInstance().selectionManager().getPDFSelectionsForPage(5)->size(), 2);
        ASSERT_NE(screen->progressView(), nullptr);
        EXPECT_EQ(screen->progressView()->progress(), 1.0);
        EXPECT_TRUE(screen->emptyLabel()->isHidden());
        EXPECT_FALSE(m_scan.scannedOnThisThread());
    }
    EXPECT_EQ(m_scan.scannedPages(word()), (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
}

// Typing while a search runs stops it within the page in progress: the pages after it are never scanned, the list
// empties, what the stopped page found is dropped, and the marks of the pages already done stay until the field is
// emptied.
TEST_F(SearchTest, TypingDuringASearchStopsItWithinOnePage) {
    open();
    m_scan.answer(word(), 1, {wordSelection()});
    m_scan.answer(word(), 3, {wordSelection()});
    m_scan.answer(word(), 5, {wordSelection()});
    auto screen = makeScreen();
    m_scan.holdPage(3);
    QTest::keyClicks(screen->searchBar()->textField(), word());
    QTest::keyClick(screen->searchBar()->textField(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_scan.isHeld(); }));
    testsupport::drainMainQueue();
    EXPECT_EQ(screen->dataSource(), QList<int>{1});

    QTest::keyClick(screen->searchBar()->textField(), Qt::Key_S);
    EXPECT_FALSE(screen->isSearchRunning());
    EXPECT_TRUE(screen->dataSource().isEmpty());
    m_scan.release();
    ASSERT_TRUE(waitForSearch(*screen));
    EXPECT_EQ(m_scan.scannedPages(word()), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(screen->dataSource().isEmpty());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(markedPages(), std::vector<int>{1});

    screen->searchBar()->textField()->clear();
    EXPECT_TRUE(markedPages().empty());
    EXPECT_FALSE(screen->emptyLabel()->isHidden());
}

// Ten searches started one after another, each stopping the one before while it may still be scanning: the list and
// the marks show exactly the last keyword's pages and matches.
TEST_F(SearchTest, TenRapidSearchesShowExactlyTheLastOnesResults) {
    open();
    const auto keyword = [](int run) { return QStringLiteral("w%1").arg(run); };
    // Run n finds pages n % 5 + 1 and (n + 2) % 5 + 1, each match tagged with its run in the rectangle's x.
    const auto pagesOf = [](int run) {
        std::vector<int> pages{run % 5 + 1, (run + 2) % 5 + 1};
        std::sort(pages.begin(), pages.end());
        return pages;
    };
    for (int run = 0; run < 10; ++run) {
        for (const int page : pagesOf(run)) {
            m_scan.answer(keyword(run), page, {QVPDFSelection(QRectF(run, 0, 1, 1), QTransform())});
        }
    }
    auto screen = makeScreen();
    for (int run = 0; run < 10; ++run) {
        screen->searchPDFForString(keyword(run));
        // Some results of each run arrive before the next starts, so that there is something stale to drop.
        if (run % 3 == 0) {
            testsupport::drainMainQueue();
        }
    }
    ASSERT_TRUE(waitForSearch(*screen));
    const std::vector<int> expected = pagesOf(9);
    EXPECT_EQ(std::vector<int>(screen->dataSource().begin(), screen->dataSource().end()), expected);
    EXPECT_EQ(markedPages(), expected);
    for (const int page : expected) {
        const auto selections = QVPDFDocument::getInstance().selectionManager().getPDFSelectionsForPage(page);
        ASSERT_TRUE(selections.has_value());
        ASSERT_EQ(selections->size(), 1);
        EXPECT_EQ(selections->first().rect().x(), 9);
    }
    EXPECT_EQ(m_scan.scannedPages(keyword(9)), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(QVPDFDocument::getInstance().selectionManager().getCount(), 2);
}

// The cancel button stops the search, takes every mark down and empties the list; a new search starts clean.
TEST_F(SearchTest, CancelTakesEveryMarkDownAndEmptiesTheList) {
    open();
    m_scan.answer(word(), 2, {wordSelection()});
    m_scan.answer(word(), 5, {wordSelection()});
    auto screen = makeScreen();
    screen->searchPDFForString(word());
    ASSERT_TRUE(waitForSearch(*screen));
    ASSERT_EQ(markedPages(), (std::vector<int>{2, 5}));
    m_events.clear();
    testkit::tap(screen->searchBar()->cancelButton());
    EXPECT_TRUE(markedPages().empty());
    EXPECT_TRUE(screen->dataSource().isEmpty());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(m_events, QStringList{QStringLiteral("removeAllSelectionsEvent")});

    // Cancelled half way: nothing of the stopped run arrives later.
    m_scan.holdPage(2);
    screen->searchPDFForString(word());
    ASSERT_TRUE(testsupport::spinUntil([this] { return m_scan.isHeld(); }));
    screen->cancelSearch();
    m_scan.release();
    ASSERT_TRUE(waitForSearch(*screen));
    EXPECT_TRUE(markedPages().empty());
    EXPECT_TRUE(screen->dataSource().isEmpty());
}

// Without a document, or with an empty keyword, nothing starts; a search whose pages all lack the word says so.
TEST_F(SearchTest, NothingToSearchAndNoMatchesAreToldApart) {
    auto screen = makeScreen();
    screen->searchPDFForString(word());
    EXPECT_FALSE(screen->isSearchRunning());
    EXPECT_EQ(QVPDFSearchTask::activeWorkers(), 0);

    open();
    screen->searchPDFForString(QString());
    EXPECT_FALSE(screen->isSearchRunning());
    EXPECT_EQ(QVPDFSearchTask::activeWorkers(), 0);
    const QString hint = screen->emptyLabel()->text();
    EXPECT_FALSE(hint.isEmpty());

    screen->searchPDFForString(QStringLiteral("Invoice"));
    ASSERT_TRUE(waitForSearch(*screen));
    EXPECT_TRUE(screen->dataSource().isEmpty());
    EXPECT_EQ(screen->emptyLabel()->text(), QStringLiteral("No page contains “Invoice”."));
    EXPECT_FALSE(screen->emptyLabel()->isHidden());
}

// A scan that fails on one page costs that page only.
TEST_F(SearchTest, APageThatCannotBeScannedYieldsNoMatches) {
    open();
    auto screen = makeScreen();
    screen->setScanFunction([](const QVPDFSearchTask::PageScan& request) -> QList<QVPDFSelection> {
        if (request.page == 3) {
            throw std::runtime_error("unreadable font");
        }
        return request.page == 4 ? QList<QVPDFSelection>{wordSelection()} : QList<QVPDFSelection>{};
    });
    screen->searchPDFForString(word());
    ASSERT_TRUE(waitForSearch(*screen));
    EXPECT_EQ(screen->dataSource(), QList<int>{4});
}

// Through the kit's own scanner, each search on a qpdf instance of its own: the search runs over every page and ends.
// Whatever it lists are pages that show the word.
TEST_F(SearchTest, TheKitsScannerPathRunsToItsEnd) {
    open();
    QVPDFSearchViewController screen(nullptr, m_clock);
    screen.view()->resize(360, 480);
    screen.searchPDFForString(word());
    ASSERT_TRUE(waitForSearch(screen));
    ASSERT_NE(screen.progressView(), nullptr);
    EXPECT_EQ(screen.progressView()->progress(), 1.0);
    for (const int page : screen.dataSource()) {
        EXPECT_TRUE(page == 2 || page == 5) << page;
    }
}

// A form field's value, which only its appearance draws, is found by the kit's search on its page, and its mark lies
// inside the field.
TEST_F(SearchTest, TheKitsSearchFindsAFormFieldsValueInsideTheField) {
    m_path = m_dir.filePath(QString::fromLatin1(pdffixtures::kTextForm));
    ASSERT_TRUE(pdffixtures::writeTextFixture(m_path, QString::fromLatin1(pdffixtures::kTextForm), nullptr));
    open();
    QVPDFSearchViewController screen(nullptr, m_clock);
    screen.view()->resize(360, 480);
    screen.searchPDFForString(QStringLiteral("Musterstadt"));
    ASSERT_TRUE(waitForSearch(screen));
    EXPECT_EQ(screen.dataSource(), (QList<int>{1}));
    const std::optional<QList<QVPDFSelection>> marks =
        QVPDFDocument::getInstance().selectionManager().getPDFSelectionsForPage(1);
    ASSERT_TRUE(marks);
    ASSERT_EQ(marks->size(), 1);
    const QRectF area = marks->front().transform().mapRect(marks->front().rect());
    EXPECT_TRUE(QRectF(QPointF(100, 600), QPointF(300, 624)).contains(area))
        << area.left() << " " << area.top() << " " << area.right() << " " << area.bottom();
    EXPECT_GT(area.width(), 40.0);
}

// What a page shows is what the kit's search finds, where the page shows it: a compatibility character's letters,
// typed either way, and a field's value that readers write into its appearance because the document asks them to.
TEST_F(SearchTest, TheKitsSearchFindsWhatReadersShow) {
    const struct {
        const char* fixture;
        const char* keyword;
        int count;
        QRectF within;  // every mark lies inside
    } cases[] = {
        {pdffixtures::kTextCompatibility, "\u03C6", 3, QRectF(QPointF(72, 690), QPointF(200, 732))},
        {pdffixtures::kTextCompatibility, "\u00B5m", 2, QRectF(QPointF(72, 670), QPointF(200, 692))},
        {pdffixtures::kTextCompatibility, "Folio", 1, QRectF(QPointF(72, 650), QPointF(103, 672))},
        {pdffixtures::kTextFormUnmade, "Alice", 1, QRectF(QPointF(100, 600), QPointF(300, 624))},
        {pdffixtures::kTextFormUnmade, "Bob", 1, QRectF(QPointF(100, 560), QPointF(300, 584))},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.keyword);
        m_path = m_dir.filePath(QString::fromLatin1(entry.fixture));
        ASSERT_TRUE(pdffixtures::writeTextFixture(m_path, QString::fromLatin1(entry.fixture), nullptr));
        open();
        QVPDFSearchViewController screen(nullptr, m_clock);
        screen.view()->resize(360, 480);
        screen.searchPDFForString(QString::fromUtf8(entry.keyword));
        ASSERT_TRUE(waitForSearch(screen));
        EXPECT_EQ(screen.dataSource(), (QList<int>{1}));
        const std::optional<QList<QVPDFSelection>> marks =
            QVPDFDocument::getInstance().selectionManager().getPDFSelectionsForPage(1);
        ASSERT_TRUE(marks);
        ASSERT_EQ(marks->size(), entry.count);
        for (const QVPDFSelection& mark : *marks) {
            const QRectF area = mark.transform().mapRect(mark.rect());
            EXPECT_TRUE(entry.within.contains(area))
                << area.left() << " " << area.top() << " " << area.right() << " " << area.bottom();
            EXPECT_GT(area.width(), 5.0);
        }
        QVPDFDocument::getInstance().closeDocument();
        testsupport::drainMainQueue();
    }
}

// The kit's scan as a search runs it: every page of one search reads its fonts from one cache, so the document's one
// font is read once per search however many pages name it; the next search reads it afresh on its own instance.
TEST_F(SearchTest, EachSearchReadsTheDocumentsFontsOnce) {
    open();
    struct Seen {
        int page;
        const QVPDFFontCache* cache;
        int fontsRead;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    auto screen = makeScreen();
    screen->setScanFunction(
        [&mutex, &seen, scan = QVPDFSearchTask::defaultScan()](const QVPDFSearchTask::PageScan& request) {
            QList<QVPDFSelection> found = scan(request);
            const std::lock_guard lock(mutex);
            seen.push_back({request.page, request.fonts.get(), request.fonts->fontsRead()});
            return found;
        });
    for (int search = 0; search < 2; ++search) {
        SCOPED_TRACE(search);
        {
            const std::lock_guard lock(mutex);
            seen.clear();
        }
        screen->searchPDFForString(word());
        ASSERT_TRUE(waitForSearch(*screen));
        EXPECT_EQ(screen->dataSource(), (QList<int>{2, 5}));
        const std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), std::size_t(searchtest::kPageCount));
        for (const Seen& page : seen) {
            EXPECT_EQ(page.cache, seen.front().cache) << page.page;
            EXPECT_EQ(page.fontsRead, 1) << page.page;
        }
    }
}

// A stop reaches the page being scanned: the kit's scan sees the search's flag between operators and ends the page
// at once, whichever way the search was stopped (typing, cancel, a new search); nothing of the cut page is listed and
// no later page is scanned.
TEST_F(SearchTest, AStopEndsThePageInProgress) {
    open();
    enum class Stop { Typing, Cancel, NewSearch };
    for (const Stop stop : {Stop::Typing, Stop::Cancel, Stop::NewSearch}) {
        SCOPED_TRACE(static_cast<int>(stop));
        // The worker waits inside page 2's scan, before the scanner reads an operator, until the test has stopped
        // the search: the stop falls in the middle of the page.
        struct Gate {
            std::mutex mutex;
            std::condition_variable changed;
            bool inside = false;
            bool open = false;
            std::vector<int> pages;
            QVPDFScanner::Work heldPageWork;
            QList<QVPDFSelection> heldPageFound;
        } gate;
        auto screen = makeScreen();
        screen->setScanFunction(
            [&gate, scan = QVPDFSearchTask::defaultScan()](const QVPDFSearchTask::PageScan& request) {
                if (request.keyword != word()) {
                    return QList<QVPDFSelection>{};
                }
                {
                    std::unique_lock lock(gate.mutex);
                    gate.pages.push_back(request.page);
                    if (request.page != 2) {
                        lock.unlock();
                        return scan(request);
                    }
                    gate.inside = true;
                    gate.changed.notify_all();
                    gate.changed.wait(lock, [&gate] { return gate.open; });
                }
                QVPDFScanner::Work work;
                QVPDFSearchTask::PageScan watched{request.qpdf,    request.page,  request.keyword,
                                                  request.stopped, request.fonts, &work};
                QList<QVPDFSelection> found = scan(watched);
                const std::lock_guard lock(gate.mutex);
                gate.heldPageWork = work;
                gate.heldPageFound = found;
                return found;
            });
        screen->searchPDFForString(word());
        {
            std::unique_lock lock(gate.mutex);
            ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::minutes(1), [&gate] { return gate.inside; }));
        }
        switch (stop) {
            case Stop::Typing:
                QTest::keyClick(screen->searchBar()->textField(), Qt::Key_S);
                break;
            case Stop::Cancel:
                screen->cancelSearch();
                break;
            case Stop::NewSearch:
                screen->searchPDFForString(QStringLiteral("Invoice"));
                break;
        }
        {
            const std::lock_guard lock(gate.mutex);
            gate.open = true;
        }
        gate.changed.notify_all();
        ASSERT_TRUE(waitForSearch(*screen));
        const std::lock_guard lock(gate.mutex);
        EXPECT_EQ(gate.pages, (std::vector<int>{1, 2}));
        EXPECT_TRUE(gate.heldPageWork.cutShort);
        EXPECT_LE(gate.heldPageWork.operators, 1u);  // the first operator read saw the stop
        EXPECT_TRUE(gate.heldPageFound.isEmpty());
        EXPECT_TRUE(screen->dataSource().isEmpty());
        EXPECT_TRUE(markedPages().empty());
    }
}

// Ten searches one after another through the kit's scanner, each stopping the one before mid-document: the list and
// the marks show exactly the last keyword's pages and the word's one match on each. The earlier keywords find other
// pages ("sheet 3" page 3 only, "Product" every page), so a stale result would show.
TEST_F(SearchTest, TenRapidSearchesWithTheKitsScannerShowExactlyTheLastOnesResults) {
    open();
    auto screen = makeScreen();
    screen->setScanFunction(QVPDFSearchTask::defaultScan());
    for (int run = 0; run < 10; ++run) {
        const QString keyword = run == 9  ? word()
                                : run % 2 ? QStringLiteral("Product")
                                          : QStringLiteral("sheet %1").arg(run % 5 + 1);
        screen->searchPDFForString(keyword);
        if (run % 3 == 0) {
            testsupport::drainMainQueue();
        }
    }
    ASSERT_TRUE(waitForSearch(*screen));
    EXPECT_EQ(screen->dataSource(), (QList<int>{2, 5}));
    EXPECT_EQ(rowTexts(*screen), (QStringList{QStringLiteral("Page 2"), QStringLiteral("Page 5")}));
    EXPECT_EQ(markedPages(), (std::vector<int>{2, 5}));
    QVPDFSelectionManager& manager = QVPDFDocument::getInstance().selectionManager();
    for (const int page : {2, 5}) {
        const auto selections = manager.getPDFSelectionsForPage(page);
        ASSERT_TRUE(selections.has_value());
        ASSERT_EQ(selections->size(), 1);
        // The word's baseline starts at (260, 400).
        const QPointF origin = selections->first().transform().map(QPointF(selections->first().rect().left(), 0));
        EXPECT_NEAR(origin.x(), 260, 1) << page;
        EXPECT_NEAR(origin.y(), 400, 1) << page;
    }
    EXPECT_EQ(manager.getCount(), 2);
}

}  // namespace
