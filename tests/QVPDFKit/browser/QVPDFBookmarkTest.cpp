// The kit's bookmarks: the user-defaults storage and the list screen (add with the prefilled caption, edit, delete,
// jump), with the list kept in a real defaults file.
#include "QVPDFKit/QVPDFBookmarkDataSource.h"
#include "QVPDFKit/QVPDFBookmarkViewController.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace testkit = ui::testkit;

// The page is a QVariant so that cases can store a number, a numeric string or an empty string and
// see how each is treated.
QVariantMap entry(const QString& caption, const QVariant& page) {
    return {{QStringLiteral("caption"), caption}, {QStringLiteral("page"), page}};
}

// An entry with no caption key gives an empty string here, so it still takes a place in the
// result.
QStringList captions(const QVariantList& entries) {
    QStringList result;
    for (const QVariant& value : entries) {
        result << value.toMap().value(QStringLiteral("caption")).toString();
    }
    return result;
}

class QVPDFBookmarkTest : public ::testing::Test {
protected:
    // Each test gets its own temporary defaults file, so no bookmark list carries over from one
    // test to the next.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        testkit::useStableRendering();
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
        m_defaults = std::make_unique<core::UserDefaults>(defaultsPath());
    }

    // Destroys the window and flushes deferred deletes before the next test, then puts the device
    // and language back to tablet and English, which other tests change.
    void TearDown() override {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
    }

    QString defaultsPath() const { return m_dir.filePath(QStringLiteral("defaults.plist")); }

    // The list as the PDF screen pushes it: root of a navigation controller over a viewer on `page`.
    QVPDFBookmarkViewController* open(const QString& identifier, int page, ui::Idiom idiom = ui::Idiom::Tablet) {
        // Tablet is 1024x768 and phone is 390x844; the same size is given to the device and to the
        // window.
        const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
        ui::Device::set(idiom, size);
        m_window.reset();
        // The old window and its controllers are gone before the new ones are built, so each call
        // starts from a fresh navigation stack.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(size);
        // The viewer sits under the list, so leaving the list returns to a stack of one
        // controller.
        auto* viewer = new ui::ViewController;
        viewer->setTitle(QStringLiteral("Viewer"));
        auto* navigation = new ui::NavigationController(viewer);
        m_window->setRootViewController(navigation);
        m_window->show();
        m_window->makeKey();
        QApplication::setActiveWindow(m_window.get());
        auto* list = new QVPDFBookmarkViewController;
        // The data source writes through the fixture's shared defaults object, so data sources
        // made later on that object see what the screen stored.
        list->setBookmarkDataSource(std::make_unique<QVPDFBookmarkDataSource>(identifier, m_defaults.get()));
        // The caption is prefilled from this page: with page 12 the extra row reads "Page 12".
        list->setCurrentPageSource([page] { return page; });
        navigation->pushViewController(list, false);
        testkit::settle(m_clock);
        list->tableView()->layoutIfNeeded();
        return list;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<core::UserDefaults> m_defaults;
    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
};

// Entries are appended in order under "bookmark_<identifier>", each identifier with its own list; removing one
// removes every equal entry (a page given as a string equals the same number); the list survives a new defaults
// object on the same file.
TEST_F(QVPDFBookmarkTest, StorageKeepsListsPerIdentifierInTheDefaults) {
    {
        QVPDFBookmarkDataSource first(QStringLiteral("doc-17"), m_defaults.get());
        // Both data sources share one defaults object but keep separate lists, one for each
        // identifier.
        QVPDFBookmarkDataSource second(QStringLiteral("doc-18"), m_defaults.get());
        EXPECT_TRUE(first.readEntries().isEmpty());
        first.addEntry(entry(QStringLiteral("Prices"), 12));
        first.addEntry(entry(QStringLiteral("Contact"), 3));
        // A duplicate is appended, not merged, so the first list ends with three entries.
        first.addEntry(entry(QStringLiteral("Prices"), 12));
        second.addEntry(entry(QStringLiteral("Cover"), 1));
        EXPECT_EQ(captions(first.readEntries()),
                  (QStringList{QStringLiteral("Prices"), QStringLiteral("Contact"), QStringLiteral("Prices")}));

        // The page is given as the string "12" and still matches the stored number 12, so both
        // "Prices" entries go and only "Contact" remains.
        first.removeEntry(entry(QStringLiteral("Prices"), QStringLiteral("12")));
        EXPECT_EQ(captions(first.readEntries()), QStringList{QStringLiteral("Contact")});
        EXPECT_EQ(captions(second.readEntries()), QStringList{QStringLiteral("Cover")});
        EXPECT_FALSE(m_defaults->lastError().has_value());
    }

    // A new defaults object on the same file reads back the stored list, with its page still the
    // number 3.
    core::UserDefaults reopened(defaultsPath());
    EXPECT_EQ(reopened.value(QStringLiteral("bookmark_doc-17")).toList(),
              (QVariantList{entry(QStringLiteral("Contact"), 3)}));
    QVPDFBookmarkDataSource again(QStringLiteral("doc-18"), &reopened);
    const QVariantList stored = again.readEntries();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QVPDFBookmarkDataSource::pageOf(stored.front().toMap()), 1);

    // Values that are not entries never reach the list.
    reopened.setValue(QStringLiteral("bookmark_odd"),
                      QVariantList{QStringLiteral("text"), entry(QStringLiteral("No page"), QString()),
                                   entry(QStringLiteral("Fine"), 4)});
    // The list for "odd" holds a plain string, an entry with an empty page and one good entry;
    // only "Fine" is read back.
    QVPDFBookmarkDataSource odd(QStringLiteral("odd"), &reopened);
    EXPECT_EQ(captions(odd.readEntries()), QStringList{QStringLiteral("Fine")});
}

// Editing shows the extra row prefilled with "Page 12"; Done stores it at the end of the list; an emptied field
// stores nothing; Cancel and leaving the screen drop the caption.
TEST_F(QVPDFBookmarkTest, AddsTheCurrentPageUnderACaption) {
    QVPDFBookmarkViewController* list = open(QStringLiteral("doc-1"), 12);
    EXPECT_EQ(list->title(), QStringLiteral("Bookmarks"));
    EXPECT_EQ(list->navigationItem()->rightBarButtonItem()->title(), QStringLiteral("Edit"));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(list->emptyLabel()->isVisible());

    // The right button reads "Edit" here, and triggering it starts editing and adds the caption
    // row.
    list->navigationItem()->rightBarButtonItem()->trigger();
    ASSERT_TRUE(list->isEditModeActive());
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    ASSERT_NE(list->captionField(), nullptr);
    EXPECT_EQ(list->captionField()->text(), QStringLiteral("Page 12"));
    EXPECT_EQ(list->captionField()->property("tag").toInt(), QVPDFBookmarkViewController::kCaptionFieldTag);
    EXPECT_EQ(list->navigationItem()->rightBarButtonItem()->title(), QStringLiteral("Done"));
    EXPECT_EQ(list->navigationItem()->leftBarButtonItem()->title(), QStringLiteral("Cancel"));

    // The same button now reads "Done"; triggering it stores the prefilled caption with the page
    // as a number and removes the Cancel button.
    list->navigationItem()->rightBarButtonItem()->trigger();
    EXPECT_FALSE(list->isEditModeActive());
    EXPECT_EQ(list->entries(), (QVariantList{entry(QStringLiteral("Page 12"), 12)}));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(list->navigationItem()->leftBarButtonItem(), nullptr);

    struct Case {
        const char* name;
        QString typed;
        std::function<void(QVPDFBookmarkViewController*)> finish;
    };
    // Only the first case stores anything: an emptied field stores nothing, and Cancel or leaving
    // the screen drops the caption, so the final list holds "Page 12" and "Price list".
    const Case cases[] = {
        {"typed caption, Done", QStringLiteral("Price list"), [](auto* l) { l->endEditing(); }},
        {"emptied field, Done", QString(), [](auto* l) { l->endEditing(); }},
        {"typed caption, Cancel", QStringLiteral("Dropped"),
         [](auto* l) { l->navigationItem()->leftBarButtonItem()->trigger(); }},
        {"typed caption, screen left", QStringLiteral("Also dropped"),
         [](auto* l) { l->navigationController()->popViewController(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is rebuilt for each case, so a case that popped or cancelled in the run
        // before has no effect here.
        list = open(QStringLiteral("doc-1"), 12);
        list->startEditing();
        ASSERT_NE(list->captionField(), nullptr);
        list->captionField()->setText(c.typed);
        c.finish(list);
        testkit::settle(m_clock);
    }
    QVPDFBookmarkDataSource stored(QStringLiteral("doc-1"), m_defaults.get());
    EXPECT_EQ(captions(stored.readEntries()), (QStringList{QStringLiteral("Page 12"), QStringLiteral("Price list")}));
}

// A tap on a row posts "scrollToPageEvent" with the entry's page and leaves the list; deleting a row (by its swipe
// action or by the control in editing) removes it from the list and the defaults and ends editing.
TEST_F(QVPDFBookmarkTest, JumpsAndDeletes) {
    {
        // The seed writes through the shared defaults and is destroyed before the screen is
        // opened, so the screen only has the stored list to go on.
        QVPDFBookmarkDataSource seed(QStringLiteral("doc-2"), m_defaults.get());
        seed.addEntry(entry(QStringLiteral("Cover"), 1));
        seed.addEntry(entry(QStringLiteral("Prices"), 12));
        seed.addEntry(entry(QStringLiteral("Contact"), 30));
    }
    QVariantList jumps;
    QObject observer;
    // The observer collects the object of each "scrollToPageEvent" in the order posted.
    core::NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("scrollToPageEvent"),
                                                          [&](const core::Notification& n) { jumps << n.object; });

    // The current page is 5, so any 12 in jumps can only come from the tapped entry.
    QVPDFBookmarkViewController* list = open(QStringLiteral("doc-2"), 5);
    auto* navigation = list->navigationController();
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    // Rows follow the stored order, so row 1 is "Prices".
    ui::TableViewCell* prices = list->tableView()->cellForRowAt(ui::IndexPath::forRow(1, 0));
    ASSERT_NE(prices, nullptr);
    EXPECT_EQ(prices->textLabel()->text(), QStringLiteral("Prices"));
    testkit::tap(prices);
    testkit::settle(m_clock);
    EXPECT_EQ(jumps, QVariantList{12});
    // Only the viewer is left on the stack, so the tap popped the list.
    EXPECT_EQ(navigation->viewControllers().size(), 1);

    // The screen is opened again because the tap left it.
    list = open(QStringLiteral("doc-2"), 5);
    const QList<ui::SwipeAction> actions =
        list->tableView()->delegate()->trailingSwipeActionsForRowAt(*list->tableView(), ui::IndexPath::forRow(0, 0));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.front().title, QStringLiteral("Delete"));
    // Calls the swipe action's handler directly for row 0, which deletes "Cover".
    actions.front().handler(ui::IndexPath::forRow(0, 0));
    EXPECT_EQ(captions(list->entries()), (QStringList{QStringLiteral("Prices"), QStringLiteral("Contact")}));

    // The rows make room for the editing controls and give it back afterwards, also in recycled cells.
    auto labelLeft = [&](int row) {
        list->tableView()->layoutIfNeeded();
        ui::TableViewCell* cell = list->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0));
        // Gives -1 when the row has no cell, which fails the comparisons below instead of
        // crashing.
        return cell ? cell->textLabel()->geometry().left() : -1;
    };
    const int plainLeft = labelLeft(0);
    list->startEditing();
    // While editing, the label moves right by more than 20 pixels to make room for the controls.
    EXPECT_GT(labelLeft(0), plainLeft + 20);
    list->cancelEditing();
    EXPECT_EQ(labelLeft(0), plainLeft);
    // Row 1 is checked too, so a second cell also gets back the plain position.
    EXPECT_EQ(labelLeft(1), plainLeft);

    list->startEditing();
    // Deletes "Contact" at row 1 of the two remaining rows, leaving "Prices".
    list->deleteRow(1);
    EXPECT_FALSE(list->isEditModeActive());
    EXPECT_EQ(captions(list->entries()), QStringList{QStringLiteral("Prices")});
    // A new defaults object on the file shows that the deletion was written to disk, not only to
    // the screen's list.
    core::UserDefaults reopened(defaultsPath());
    EXPECT_EQ(reopened.value(QStringLiteral("bookmark_doc-2")).toList(),
              (QVariantList{entry(QStringLiteral("Prices"), 12)}));

    // Shown in a popover, a jump dismisses the popover.
    list = open(QStringLiteral("doc-2"), 5);
    auto* holder = new ui::NavigationController;
    // The pushed list is popped first, so only the viewer remains under the presented sheet.
    list->navigationController()->popViewController(false);
    testkit::settle(m_clock);
    auto* popover = new QVPDFBookmarkViewController;
    popover->setBookmarkDataSource(
        std::make_unique<QVPDFBookmarkDataSource>(QStringLiteral("doc-2"), m_defaults.get()));
    holder->pushViewController(popover, false);
    // Tells the popover which controller to dismiss after a jump.
    popover->setPopController(holder);
    m_window->rootViewController()->present(holder, ui::PresentationStyle::FormSheet, false);
    testkit::settle(m_clock);
    // Row 0 is now "Prices" on page 12, so a second 12 is expected in jumps.
    popover->selectRow(0);
    testkit::settle(m_clock);
    EXPECT_EQ(jumps, (QVariantList{12, 12}));
    // Nothing is left presented, so the sheet was dismissed by the jump.
    EXPECT_TRUE(testkit::presented().isEmpty());
}

// The list at both idioms, with entries and while editing, in English and German, for the eye.
TEST_F(QVPDFBookmarkTest, LooksFinishedAtBothIdioms) {
    {
        QVPDFBookmarkDataSource seed(QStringLiteral("doc-3"), m_defaults.get());
        seed.addEntry(entry(QStringLiteral("Cover"), 1));
        seed.addEntry(entry(QStringLiteral("Price list 2026"), 12));
        seed.addEntry(entry(QStringLiteral("Technical data of the XL range"), 27));
    }
    struct Case {
        ui::Idiom idiom;
        const char* language;
        const char* identifier;
        bool editing;
        const char* shot;
    };
    // The "doc-empty" case has no stored entries, so it shows the empty state in German.
    const Case cases[] = {
        {ui::Idiom::Tablet, "en", "doc-3", false, "bookmarks-tablet"},
        {ui::Idiom::Tablet, "de", "doc-3", true, "bookmarks-tablet-editing-de"},
        {ui::Idiom::Phone, "en", "doc-3", false, "bookmarks-phone"},
        {ui::Idiom::Phone, "de", "doc-3", true, "bookmarks-phone-editing-de"},
        {ui::Idiom::Phone, "de", "doc-empty", false, "bookmarks-phone-empty-de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        QVPDFLanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        QVPDFBookmarkViewController* list = open(QString::fromLatin1(c.identifier), 42, c.idiom);
        if (c.editing) {
            list->startEditing();
        }
        list->tableView()->layoutIfNeeded();
        // The table fills the whole view at both idioms, with or without editing.
        EXPECT_EQ(list->tableView()->geometry(), list->view()->rect());
        // Only checks that the grab produced data; the image itself is for review by eye.
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.shot)).isEmpty());
    }
}

}  // namespace
