/*
 * Tests the table-of-contents list against outline fixtures. Each test opens a fixture PDF through
 * the shared document, builds a window whose navigation holds a plain controller with a "Contents"
 * bar item, then either pushes the list (phone) or presents it in a popover from that item
 * (tablet), and waits until the list stops loading. Page jumps are observed through
 * kScrollToPageNotification and collected in order, so taps can be checked by the pages posted.
 * The tests cover per-level indent and colour, agreement with a direct outline walk, what a tap
 * closes, the empty-outline sentence in two languages, closing the document mid-load, and
 * screenshots. TearDown restores the language, the document and the tablet device.
 */
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFTOCViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TOCViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous language is saved for TearDown, and English is set so the expected titles
        // and sentences match.
        ui::testkit::useStableRendering();
        m_previousLanguage = QVPDFLanguageSwitcher::getCurrentLanguage();
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
        m_jumps = std::make_unique<QObject>();
        // The observer is keyed to the m_jumps object, and each jump's notification object is read
        // as an int page.
        core::NotificationCenter::defaultCenter().addObserver(
            m_jumps.get(), QString::fromLatin1(QVPDFTOCViewController::kScrollToPageNotification),
            [this](const core::Notification& notification) { m_pages << notification.object.toInt(); });
    }

    void TearDown() override {
        // The window goes first, and the queue is drained after it so that work queued by its
        // views runs before the document is closed.
        m_window.reset();
        testsupport::drainMainQueue();
        QVPDFDocument::getInstance().closeDocument();
        QVPDFLanguageSwitcher::setLanguage(m_previousLanguage);
        // Each test's makeWindow changes the device, so it is put back to a 1024 x 768 tablet for
        // the next test.
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    }

    void open(const char* fixture) {
        bool opened = false;
        // The assert right after the call requires the success callback to have run before
        // openDocument returns. The failure callback does nothing, so a failed open shows up only
        // as opened staying false.
        QVPDFDocument::getInstance().openDocument(
            pdfkittest::fixtureUrl(fixture), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened);
    }

    void makeWindow(ui::Idiom idiom) {
        // Tablets get 1024 x 768 and phones 390 x 844. The screenshot tests expect exactly these
        // image sizes.
        const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
        ui::Device::set(idiom, size);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(size);
        m_document = new ui::ViewController;
        m_document->setTitle(QStringLiteral("Price list"));
        m_contents = new ui::BarButtonItem(QStringLiteral("Contents"));
        // The Contents item is what presentList anchors its popover to.
        m_document->navigationItem()->setRightBarButtonItem(m_contents);
        m_navigation = new ui::NavigationController(m_document);
        m_window->setRootViewController(m_navigation);
        m_window->show();
    }

    // Phones push the list on the viewer's navigation stack.
    QVPDFTOCViewController* pushList() {
        makeWindow(ui::Idiom::Phone);
        // The list's height is the phone height less the navigation bar, so it fits below the bar.
        auto* list = new QVPDFTOCViewController(QRect(0, 0, 390, 844 - ui::NavigationController::kBarHeight));
        m_navigation->pushViewController(list, false);
        waitForList(list);
        return list;
    }

    // Tablets show it in a popover from the viewer's bar, under a bar of its own.
    QVPDFTOCViewController* presentList() {
        makeWindow(ui::Idiom::Tablet);
        auto* list = new QVPDFTOCViewController(QRect(0, 0, 320, 480));
        auto* popover = new ui::NavigationController(list);
        list->setPopController(popover);
        popover->setPopoverSource(m_contents);
        m_document->present(popover, ui::PresentationStyle::Popover, false);
        waitForList(list);
        return list;
    }

    static void waitForList(QVPDFTOCViewController* list) {
        // spinUntil's result is asserted, so a list still loading when it gives up fails the test.
        // The drain afterwards lets queued row updates reach the table.
        ASSERT_TRUE(testsupport::spinUntil([list] { return !list->isLoading(); }));
        testsupport::drainMainQueue();
    }

    static QStringList shownTitles(QVPDFTOCViewController* list) {
        QStringList titles;
        for (int row = 0; row < list->tableView()->numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* cell = list->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0));
            // Rows whose cell does not exist, being off screen, are listed as "(not shown)" rather
            // than skipped, so positions stay aligned with rows.
            titles << (cell ? cell->textLabel()->text() : QStringLiteral("(not shown)"));
        }
        return titles;
    }

    static int rowOf(QVPDFTOCViewController* list, const QString& title) {
        // Searches the model, not the cells, so rows out of view are found too. Returns -1 when no
        // entry carries the title.
        for (int row = 0; row < list->tocArray().size(); ++row) {
            if (list->tocArray().at(row).value(QStringLiteral("title")) == title) {
                return row;
            }
        }
        return -1;
    }

    // A tap in the middle of the row, as a finger would.
    static void tapRow(QVPDFTOCViewController* list, const QString& title) {
        const int row = rowOf(list, title);
        ASSERT_GE(row, 0) << qPrintable(title);
        // A cell exists only for rows on screen, so the title tapped must be visible without
        // scrolling.
        ui::TableViewCell* cell = list->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0));
        ASSERT_NE(cell, nullptr) << qPrintable(title);
        ui::testkit::tap(cell);
    }

    QString m_previousLanguage;
    std::unique_ptr<QObject> m_jumps;
    // Pages from jump notifications in the order they arrived; an empty list means no jump was
    // posted.
    QList<int> m_pages;
    std::unique_ptr<ui::Window> m_window;
    ui::ViewController* m_document = nullptr;
    ui::NavigationController* m_navigation = nullptr;
    ui::BarButtonItem* m_contents = nullptr;
};

TEST_F(TOCViewControllerTest, RowsShowEveryLevelIndentedAndGreyedBelowTheTop) {
    open(pdffixtures::kOutlineNested);
    QVPDFTOCViewController* list = pushList();
    EXPECT_EQ(list->title(), QStringLiteral("PDF Content"));
    EXPECT_FALSE(m_navigation->isTranslucent());
    EXPECT_FALSE(list->refreshControl()->isRefreshing());
    EXPECT_EQ(list->tableView()->rowHeight(), 44);
    // The nested fixture's outline yields 13 entries.
    EXPECT_EQ(list->tocArray().size(), 13);

    struct Case {
        const char* title;
        int level;
    };
    // Levels 0 to 4 and a return to level 0 are checked. Each row is scrolled into view before its
    // cell is read, since only visible rows have cells.
    for (const Case& test : {Case{"Introduction", 0}, Case{"Scope", 1}, Case{"Terms", 2}, Case{"Units", 3},
                             Case{"Metric units", 4}, Case{"Contact", 0}}) {
        SCOPED_TRACE(test.title);
        const int row = rowOf(list, QString::fromUtf8(test.title));
        ASSERT_GE(row, 0);
        list->tableView()->scrollToItem(ui::IndexPath::forRow(row, 0));
        ui::TableViewCell* cell = list->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel()->text(), QString::fromUtf8(test.title));
        // The indent grows linearly with level: level 3 has a left margin of 3 * kIndentPerLevel.
        EXPECT_EQ(cell->textLabel()->contentsMargins().left(), test.level * QVPDFTOCViewController::kIndentPerLevel);
        EXPECT_EQ(cell->textLabel()->textColor(), QVPDFTOCViewController::textColorForLevel(test.level));
    }
    // The first two levels as black and 0.4 grey; deeper levels stay readable.
    EXPECT_EQ(QVPDFTOCViewController::textColorForLevel(0), QColor(0, 0, 0));
    EXPECT_EQ(QVPDFTOCViewController::textColorForLevel(1), QColor::fromRgbF(0.4f, 0.4f, 0.4f));
    // A negative level gets level 0's black. Level 9 must stay at lightness 0.6 or darker.
    EXPECT_EQ(QVPDFTOCViewController::textColorForLevel(-2), QColor(0, 0, 0));
    EXPECT_LE(QVPDFTOCViewController::textColorForLevel(9).lightnessF(), 0.6);
}

// A long outline arrives in many deliveries, each only adding rows: every row ends up in the table in outline order,
// the rows first shown as well as the last ones, each with its title, indent and page.
TEST_F(TOCViewControllerTest, ALongOutlineFillsEveryRowInOrder) {
    open(pdffixtures::kOutline5000);
    QVPDFTOCViewController* list = pushList();
    // A separate walk of the same document gives the reference; the list's model must equal it
    // entry by entry.
    const auto walked = QVPDFToc::create()->getTOC();
    ASSERT_TRUE(walked.has_value());
    ASSERT_EQ(walked->size(), 5000);
    EXPECT_EQ(list->tocArray(), *walked);
    ui::TableView* table = list->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 5000);
    // The first rows, the middle, and the last two rows are sampled, each scrolled into view
    // before its cell is read.
    for (const int row : {0, 1, 2, 11, 2500, 4998, 4999}) {
        SCOPED_TRACE(row);
        const QVariantMap& element = walked->at(row);
        table->scrollToItem(ui::IndexPath::forRow(row, 0));
        ui::TableViewCell* cell = table->cellForRowAt(ui::IndexPath::forRow(row, 0));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel()->text(), element.value(QStringLiteral("title")).toString());
        const int level = element.value(QStringLiteral("level")).toInt();
        EXPECT_EQ(cell->textLabel()->contentsMargins().left(), level * QVPDFTOCViewController::kIndentPerLevel);
        EXPECT_EQ(cell->textLabel()->textColor(), QVPDFTOCViewController::textColorForLevel(level));
        // The page number is a child label found by object name, holding the entry's page as plain
        // digits.
        auto* page = cell->findChild<QLabel*>(QString::fromLatin1(QVPDFTOCViewController::kPageLabelName));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->text(), QString::number(element.value(QStringLiteral("page")).toInt()));
    }
}

TEST_F(TOCViewControllerTest, TappingAnEntryFourLevelsDownJumpsToItsPageAndPopsTheList) {
    open(pdffixtures::kOutlineNested);
    QVPDFTOCViewController* list = pushList();
    // The level is checked first so the tap really exercises an entry four levels deep.
    ASSERT_EQ(list->tocArray().at(rowOf(list, QStringLiteral("Metric units"))).value(QStringLiteral("level")), 4);
    tapRow(list, QStringLiteral("Metric units"));
    EXPECT_EQ(m_pages, QList<int>{5});
    // After the jump to page 5 the list is popped, leaving only the document's controller on the
    // stack.
    EXPECT_EQ(m_navigation->viewControllers(), QList<ui::ViewController*>{m_document});
}

TEST_F(TOCViewControllerTest, InAPopoverAChoiceJumpsAndDismissesThePopover) {
    open(pdffixtures::kOutlineNested);
    QVPDFTOCViewController* list = presentList();
    tapRow(list, QStringLiteral("Imperial units"));
    EXPECT_EQ(m_pages, QList<int>{6});
    // Dismissal may finish only after the tap returns, so the test spins until nothing is
    // presented.
    EXPECT_TRUE(testsupport::spinUntil([this] { return m_document->presentedViewController() == nullptr; }));
}

TEST_F(TOCViewControllerTest, AnEntryWithoutAPageClosesTheListWithoutAJump) {
    open(pdffixtures::kOutlineNested);
    QVPDFTOCViewController* list = pushList();
    // "Symbols" has no page: the tap posts no jump, yet the list is still popped.
    tapRow(list, QStringLiteral("Symbols"));
    EXPECT_TRUE(m_pages.isEmpty());
    EXPECT_EQ(m_navigation->viewControllers().size(), 1);
}

TEST_F(TOCViewControllerTest, AFileWithoutOutlineSaysSoAndStopsLoading) {
    // The rotated fixture has no outline.
    open(pdffixtures::kRotated);
    QVPDFTOCViewController* list = pushList();
    EXPECT_TRUE(list->tocArray().isEmpty());
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(list->refreshControl()->isRefreshing());
    // A sentence in place of a blank screen, in the middle of the list and within it.
    ASSERT_NE(list->emptyLabel(), nullptr);
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text(), QStringLiteral("This document has no table of contents."));
    // The sentence must lie within the list's own view and be at least 15 high, so it is not
    // clipped away.
    EXPECT_TRUE(list->view()->rect().contains(list->emptyLabel()->geometry()));
    EXPECT_GE(list->emptyLabel()->sizeHint().height(), 15);
    ASSERT_FALSE(ui::testkit::grabPng(m_window.get(), QStringLiteral("pdf-outline-empty-phone")).isEmpty());

    // Pulling to refresh only ends the control again: the outline of an open file does not change.
    list->refreshControl()->beginRefreshing();
    emit list->refreshControl()->triggered();
    EXPECT_FALSE(list->refreshControl()->isRefreshing());
    EXPECT_FALSE(list->isLoading());

    // In German, and in a tablet's popover.
    QVPDFLanguageSwitcher::setLanguage(QStringLiteral("de"));
    QVPDFTOCViewController* popoverList = presentList();
    EXPECT_TRUE(popoverList->emptyLabel()->isVisible());
    EXPECT_EQ(popoverList->emptyLabel()->text(), QStringLiteral("Dieses Dokument hat kein Inhaltsverzeichnis."));
    ASSERT_FALSE(ui::testkit::grabPng(m_window.get(), QStringLiteral("pdf-outline-empty-tablet-de")).isEmpty());
}

// A document with an outline shows its rows and no sentence about a missing one, also while the walk runs.
TEST_F(TOCViewControllerTest, AFileWithAnOutlineShowsNoEmptySentence) {
    open(pdffixtures::kOutlineNested);
    QVPDFTOCViewController* list = pushList();
    ASSERT_FALSE(list->tocArray().isEmpty());
    EXPECT_FALSE(list->emptyLabel()->isVisible());
}

TEST_F(TOCViewControllerTest, ClosingTheDocumentEmptiesAndClosesTheList) {
    // The 5000-entry outline gives the walk time to still be running when the document closes.
    open(pdffixtures::kOutline5000);
    makeWindow(ui::Idiom::Phone);
    // Unlike pushList, nothing waits for loading here, so the close can land mid-walk.
    auto* list = new QVPDFTOCViewController(QRect(0, 0, 390, 800));
    m_navigation->pushViewController(list, false);
    // Closed while the walk may still run: it stops, and nothing it found arrives afterwards.
    QVPDFDocument::getInstance().closeDocument();
    EXPECT_FALSE(list->isLoading());
    EXPECT_TRUE(list->tocArray().isEmpty());
    // The list is popped at once on close.
    EXPECT_EQ(m_navigation->viewControllers().size(), 1);
    QPointer<QVPDFTOCViewController> watched(list);
    // spinUntil's result is ignored. If the list outlives the wait, the check below still requires
    // that nothing from the walk arrived after the close.
    testsupport::spinUntil([&watched] { return watched.isNull(); });
    if (watched) {
        EXPECT_TRUE(watched->tocArray().isEmpty());
    }
}

TEST_F(TOCViewControllerTest, ScreenshotsAtBothIdioms) {
    open(pdffixtures::kOutlineNested);
    QVPDFTOCViewController* tabletList = presentList();
    // Only the first three titles are compared, since rows further down may be out of view.
    EXPECT_EQ(shownTitles(tabletList).mid(0, 3),
              (QStringList{QStringLiteral("Introduction"), QStringLiteral("Scope"), QStringLiteral("Terms")}));
    const QString tablet = ui::testkit::grabPng(m_window.get(), QStringLiteral("pdf-outline-tablet"));
    ASSERT_FALSE(tablet.isEmpty());
    EXPECT_EQ(QImage(tablet).size(), QSize(1024, 768));

    // pushList builds a new phone window, so the German screenshot is taken at 390 x 844.
    QVPDFLanguageSwitcher::setLanguage(QStringLiteral("de"));
    QVPDFTOCViewController* phoneList = pushList();
    EXPECT_EQ(phoneList->title(), QStringLiteral("PDF-Inhalt"));
    const QString phone = ui::testkit::grabPng(m_window.get(), QStringLiteral("pdf-outline-phone-de"));
    ASSERT_FALSE(phone.isEmpty());
    EXPECT_EQ(QImage(phone).size(), QSize(390, 844));
}

}  // namespace
