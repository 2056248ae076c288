// The link basket and sent-links screens offscreen against the emulator: the listed items and their rows, select
// mode with sending and deleting, renaming in place, a switch of the content locale, the sent links with their read
// marks, pull to refresh and swipe to delete, the hand-over of stored documents to the desktop, and screenshots at
// both idioms in English and German. The mail program and the desktop's opener are replaced by recorders.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/sharing/MailComposer.h"
#include "app/shell/basket/LinkBasketViewCell.h"
#include "app/shell/basket/LinkBasketViewController.h"
#include "app/shell/basket/ShareReadConfirmationViewController.h"
#include "app/shell/common/DocumentViewerServices.h"
#include "app/shell/start/CustomNavigationController.h"
#include "platform/core/Container.h"
#include "platform/device/MailComposeController.h"
#include "platform/device/SystemOpener.h"
#include "platform/device/UserNotifications.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/sharing/SharingTestWorld.h"
#include "tests/support/BuildPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>

namespace sharingtest {
namespace {

namespace testkit = ui::testkit;
using nlohmann::json;

// Fixed 32-character link identifiers; besides naming links, the tests use them to find each
// link's reminder notification, its stored record and its traces in the emulator's request log.
constexpr const char* kUuidA = "0123456789abcdef0123456789abcdef";
constexpr const char* kUuidB = "fedcba9876543210fedcba9876543210";

// Brings the UI to rest: runs queued main-thread work, waits until no animation is running, then
// drains once more, because the end of an animation can queue further work such as a relayout or a
// completion block.
void settle() {
    testsupport::drainMainQueue();
    testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
    testsupport::drainMainQueue();
}

class LinkBasketScreenTest : public SharingTestWorld {
protected:
    // Routes every outside effect of the screens to the fixture. A mail launch records the program
    // name, and the desktop opener records its arguments joined by spaces. The opener reports
    // success only for a non-empty program. Both recorders capture `this`, so TearDown must clear
    // them.
    void SetUp() override {
        SharingTestWorld::SetUp();
        // A fatal failure in the base setup leaves no user, locale or document, so the screen
        // setup is skipped and the test body fails on its own assertions.
        if (HasFatalFailure()) {
            return;
        }
        ResourceBundle::setDirectory(buildpaths::resources());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        // Mail is reported as available, so the basket offers sending even on a machine without a
        // mail program.
        device::MailComposeController::setAvailabilityCheck([] { return true; });
        device::MailComposeController::setLauncher(
            [this](const QString& program, const QStringList&, device::MailComposeController::LaunchFinished) {
                m_mailLaunches.append(program);
            });
        device::SystemOpener::setLauncher([this](const QString& program, const QStringList& arguments) {
            m_opened.append(arguments.join(QLatin1Char(' ')));
            return !program.isEmpty();
        });
        // The shipped sharing settings keep links as links; the user is the test's.
        m_file->setShareable(true);
        // The shareable flag has to be saved before any screen opens, because the screens read
        // their items from the store.
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    }

    // Undoes SetUp in reverse. The window is destroyed first and the UI settled, so no closing
    // animation or queued callback of the screens can reach a hook after it has been cleared. The
    // launchers are reset because their lambdas hold the fixture's `this`, which does not outlive
    // the test. Language and device go back to English on a 1024×768 tablet, so the next test
    // starts from the same state.
    void TearDown() override {
        m_window.reset();
        settle();
        DocumentHandOver::setTargetChooser({});
        device::SystemOpener::setLauncher({});
        device::MailComposeController::setLauncher({});
        device::MailComposeController::setAvailabilityCheck({});
        ResourceBundle::setDirectory(QString());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        SharingTestWorld::TearDown();
    }

    // Tablet gets 1024×768 and phone gets 390×844. Screenshots and layouts depend on this size,
    // because showWindow sizes the window from `ui::Device::screenSize()`.
    void useIdiom(ui::Idiom idiom) {
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
    }

    // `root` in a window of the idiom's size.
    void showWindow(ui::ViewController* root) {
        // A fresh window replaces any earlier one, and unique_ptr destroys the old one together
        // with its view controllers. showWindow takes over `root` through `setRootViewController`.
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(root);
        m_window->show();
        m_window->makeKey();
        // The screen loads its list while it is first shown, so callers can read rows and cells as
        // soon as this returns.
        settle();
    }

    // The basket is wrapped in the custom navigation controller, so its bar buttons exist and
    // "Sent links" has a stack to push onto. The returned pointer stays valid only as long as
    // `m_window` does.
    LinkBasketViewController* showBasket() {
        auto* screen = new LinkBasketViewController;
        showWindow(new CustomNavigationController(screen));
        return screen;
    }

    // A basket item dated `minutesAgo` before now.
    ShareFile* itemAged(File* file, int minutesAgo, const QString& title = {}) {
        // Example: `minutesAgo` 30 gives a date 1800 seconds before `now()`, the fixture's clock.
        // Rows are sorted newest first, so the minute values alone fix each row's position.
        ShareFile* item = basketItem(file);
        item->setDate(now().addSecs(-60 * minutesAgo));
        if (!title.isEmpty()) {
            item->setCustomTitle(title);
        }
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_EQ(store::records::defaultContext().save(), std::nullopt);
        return item;
    }

    // Collects the items' custom titles in list order. An item without a custom title contributes
    // its stored value unchanged.
    static QStringList titlesOf(const QList<ShareFile*>& items) {
        QStringList titles;
        for (const ShareFile* item : items) {
            titles.append(item->customTitle());
        }
        return titles;
    }

    // Clicks the row of `item` (its caption column, away from the title and the buttons).
    void tapRow(LinkBasketViewController* screen, ShareFile* item) {
        // The cell is looked up by item rather than by row, so the click still lands on the right
        // row after the list has been reordered or shrunk.
        LinkBasketViewCell* cell = screen->cellForShareFile(item);
        ASSERT_NE(cell, nullptr);
        // The caption label is clicked because a click on the title field would start renaming,
        // and the buttons open or hand over the item instead of selecting the row.
        testkit::tap(cell->fileTypeCaptionLabel());
        settle();
    }

    // Runs one share-link sync to its completion. `done` is set only by the completion block, so
    // the test fails if spinUntil gives up first. Callbacks the completion queued on the main
    // queue are run before returning.
    void sync() {
        bool done = false;
        LinkBasketManager::sharedInstance().syncShareLinks([&] { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        testsupport::drainMainQueue();
    }

    // Linear scan of the pending notification requests. Reminders carry their link's identifier,
    // so a hit means that link still has a reminder to come.
    static bool hasPending(const QString& identifier) {
        for (const device::NotificationRequest& request :
             device::UserNotificationCenter::shared().pendingNotificationRequests()) {
            if (request.content.identifier == identifier) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<ui::Window> m_window;
    QStringList m_mailLaunches;
    QStringList m_opened;
};

// ---- The basket ------------------------------------------------------------------------------------------------

TEST_F(LinkBasketScreenTest, ListsOnlyTheCurrentUsersItemsOfTheLocaleNewestFirst) {
    // Creation order differs from date order on purpose, so insertion order cannot pass for
    // sorting. Ages 30, 1, 10 and 5 minutes should list as 1, 10, 30, and the 5-minute item is
    // hidden.
    ShareFile* oldest = itemAged(m_file, 30, QStringLiteral("Oldest"));
    ShareFile* newest = itemAged(m_file, 1, QStringLiteral("Newest"));
    ShareFile* middle = itemAged(m_file, 10, QStringLiteral("Middle"));
    ShareFile* hidden = itemAged(m_file, 5, QStringLiteral("Hidden"));
    // A pretend-deleted item stays in the store but must not be listed, even though its date would
    // put it second.
    hidden->setPretendDeletion(true);
    // Another locale's document and another user's item stay out.
    Locale* other = Locale::localeWithID(2, m_user);
    File* elsewhere = File::fileWithId(202, other);
    elsewhere->addUsersObject(m_user);
    ShareFile* foreignLocale = ShareFile::createShareFileWithFile(elsewhere);
    foreignLocale->setCustomTitle(QStringLiteral("Other locale"));
    ShareFile* foreignUser = ShareFile::createShareFileWithFile(m_file);
    foreignUser->setCustomTitle(QStringLiteral("Other user"));
    // Clearing the owner makes this item belong to no user, which the list must filter out just
    // like another user's item.
    foreignUser->setUser(nullptr);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);

    LinkBasketViewController* screen = showBasket();
    EXPECT_EQ(screen->shareFiles(), (QList<ShareFile*>{newest, middle, oldest}));
    QStringList shown;
    // The rows are read back from the table's own cells, so the check covers what the table draws
    // and not only the controller's model list.
    for (int row = 0; row < 3; ++row) {
        auto* cell = qobject_cast<LinkBasketViewCell*>(screen->tableView()->cellForRowAt(ui::IndexPath{0, row}));
        ASSERT_NE(cell, nullptr);
        shown.append(cell->pdfTitleTextField()->text());
    }
    EXPECT_EQ(shown, (QStringList{"Newest", "Middle", "Oldest"}));
    // With three items listed, the empty hint must be hidden.
    EXPECT_FALSE(screen->emptyLabel()->isVisible());

    // An item added while the screen shows comes in at the top.
    ShareFile* added = itemAged(m_file, 0, QStringLiteral("Added"));
    // Settling lets the store's change notification reach the screen. Being the newest, the added
    // item must land at index 0 without the screen being reopened.
    settle();
    EXPECT_EQ(screen->shareFiles().value(0), added);
}

TEST_F(LinkBasketScreenTest, PageTextsGroupConsecutivePagesInListOrder) {
    struct Case {
        QList<qint64> pages;
        const char* text;
    };
    // Only ascending runs of consecutive pages merge, and the given order is kept. Example: 3,4,5
    // becomes "3 - 5", 9 stays alone, 11,12 becomes "11 - 12". 5,4 stays "5, 4", and 2,3,1,2 gives
    // two runs. An empty list means the whole document.
    const Case cases[] = {
        {{3, 4, 5, 9, 11, 12}, "3 - 5, 9, 11 - 12"},
        {{5, 4}, "5, 4"},
        {{7}, "7"},
        {{1, 2}, "1 - 2"},
        {{2, 3, 1, 2}, "2 - 3, 1 - 2"},
        {{}, "all"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinkBasketViewCell::stringFromPagesArray(c.pages), QString::fromLatin1(c.text));
    }
}

TEST_F(LinkBasketScreenTest, RowsShowPagesSizeAndAvailabilityOfTheirItem) {
    // One case per row state: an exported selection with its file, a selection whose file was
    // deleted, a whole stored document, a video and a document that is not on the device.
    File* video = document(102, QStringLiteral("Film"), true, QStringLiteral("mp4"));
    video->setMimeType(QStringLiteral("video/mp4"));
    video->setShareable(true);
    File* remote = document(103, QStringLiteral("Not here"), false);
    ShareFile* selection = exportedItem(m_file, QStringLiteral("sel.pdf"), 2048);
    selection->setExportPages({3, 4, 5, 9, 11, 12});
    ShareFile* missingCopy = exportedItem(m_file, QStringLiteral("gone.pdf"), 10);
    // The exported copy is removed from disk while its record stays, so the row must notice the
    // missing file itself.
    QFile::remove(Path::getContainedPath(missingCopy->localPath()));
    ShareFile* whole = basketItem(m_file);
    ShareFile* film = basketItem(video);
    ShareFile* notStored = basketItem(remote);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);

    struct Case {
        const char* name;
        ShareFile* item;
        QString pages;
        QString size;
        bool available;
    };
    // A selection shows its page list and file size. A whole document or a video is shared by
    // link, so the size column shows "shared via link" instead. The video shows "-" for pages
    // because it is not a PDF.
    const Case cases[] = {
        {"exported selection", selection, QStringLiteral("3 - 5, 9, 11 - 12"), FileSize::stringFromFileSize(2048),
         true},
        {"selection whose copy is gone", missingCopy, QStringLiteral("2 - 3"), QStringLiteral("-"), false},
        {"whole document", whole, QStringLiteral("all"), QStringLiteral("shared via link"), true},
        {"not a PDF", film, QStringLiteral("-"), QStringLiteral("shared via link"), true},
        {"not on the device", notStored, QStringLiteral("all"), QStringLiteral("shared via link"), false},
    };
    LinkBasketViewController* screen = showBasket();
    // The window is made taller than the screen so all five rows are laid out and each has a cell
    // to look up.
    m_window->resize(1024, 1400);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkBasketViewCell* cell = screen->cellForShareFile(c.item);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->pageRangeLabel()->text(), c.pages);
        EXPECT_EQ(cell->fileSizeLabel()->text(), c.size);
        // Availability drives both the cover and open-in buttons together. Only items whose file
        // is on the device can be opened or handed over.
        EXPECT_EQ(cell->coverButton()->isEnabled(), c.available);
        EXPECT_EQ(cell->openInButton()->isEnabled(), c.available);
        // A disabled open says why, on the row and on the buttons.
        EXPECT_EQ(cell->reasonLabel()->isVisible(), !c.available);
        // An empty reason means the item is available, so the reason and the enabled state must
        // never disagree.
        EXPECT_EQ(cell->unavailableReason().isEmpty(), c.available);
        if (!c.available) {
            EXPECT_TRUE(cell->openInButton()->toolTip().contains(cell->unavailableReason()));
        }
    }
}

// Dates of 3, 2 and 1 minutes list the rows as Third, Second, First from top to bottom. So `first`
// is the bottom row, and selection order differs from list order.
TEST_F(LinkBasketScreenTest, TwoSelectedRowsGoToTheComposerInTheOrderTheyWereSelected) {
    ShareFile* first = itemAged(m_file, 3, QStringLiteral("First"));
    ShareFile* second = itemAged(m_file, 2, QStringLiteral("Second"));
    ShareFile* third = itemAged(m_file, 1, QStringLiteral("Third"));
    LinkBasketViewController* screen = showBasket();
    // Outside select mode, the button that enters it reads "Select".
    EXPECT_EQ(screen->selectItem()->title(), QStringLiteral("Select"));

    // Without a selection the sheet offers the operations on all items.
    screen->_actionButtonTouched();
    settle();
    std::shared_ptr<ui::AlertController> allSheet = ui::AlertHost::shared().currentAlert();
    ASSERT_NE(allSheet, nullptr);
    EXPECT_GE(allSheet->buttonIndexForTitle(QStringLiteral("Send all")), 0);
    EXPECT_GE(allSheet->buttonIndexForTitle(QStringLiteral("Delete all")), 0);
    EXPECT_EQ(allSheet->buttonIndexForTitle(QStringLiteral("Send selected")), -1);
    ui::AlertHost::shared().reset();
    settle();

    screen->selectItem()->trigger();
    settle();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->selectItem()->title(), QStringLiteral("Done"));
    // Rows are clicked bottom first, then the top one.
    tapRow(screen, first);
    tapRow(screen, third);
    // The selection keeps click order (bottom row, then top) and not row order.
    EXPECT_EQ(screen->selectedShareFiles(), (QList<ShareFile*>{first, third}));
    // A click on a selected row takes it out again, and back in it goes last.
    tapRow(screen, second);
    tapRow(screen, second);
    // Clicking a row twice leaves the earlier selection and its order untouched.
    EXPECT_EQ(screen->selectedShareFiles(), (QList<ShareFile*>{first, third}));

    screen->_actionButtonTouched();
    settle();
    std::shared_ptr<ui::AlertController> sheet = ui::AlertHost::shared().currentAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->buttonIndexForTitle(QStringLiteral("Delete selected")), 0);
    // With a selection, the sheet offers only the "selected" operations and drops the "all" ones.
    EXPECT_EQ(sheet->buttonIndexForTitle(QStringLiteral("Send all")), -1);
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Send selected")));
    settle();
    MailComposer* mail = LinkBasketManager::sharedInstance().mailComposer();
    ASSERT_NE(mail, nullptr);
    // The composer receives the items in selection order. The mail launcher from SetUp records the
    // launch without opening a real mail program.
    EXPECT_EQ(mail->shareFiles(), (QList<ShareFile*>{first, third}));

    // Leaving select mode: the button reads "Edit" and the selection is gone.
    ui::AlertHost::shared().reset();
    screen->selectItem()->trigger();
    settle();
    // After select mode the button reads "Edit", not the "Select" it showed at first.
    EXPECT_EQ(screen->selectItem()->title(), QStringLiteral("Edit"));
    EXPECT_TRUE(screen->selectedShareFiles().isEmpty());
}

TEST_F(LinkBasketScreenTest, DeletingTheSelectedHidesThemAndKeepsTheirLinks) {
    ShareFile* keep = itemAged(m_file, 3, QStringLiteral("Keep"));
    ShareFile* goA = itemAged(m_file, 2, QStringLiteral("Go A"));
    ShareFile* goB = itemAged(m_file, 1, QStringLiteral("Go B"));
    // Each item to be deleted gets a sent link, so the test can check that hiding an item does not
    // cascade to its links.
    ShareLink* linkA = sentLink(goA, QString::fromLatin1(kUuidA));
    ShareLink* linkB = sentLink(goB, QString::fromLatin1(kUuidB));
    LinkBasketViewController* screen = showBasket();
    // Select mode is entered through the edit handler directly instead of the bar button. Both
    // paths must lead to the same state.
    screen->_editButtonTouched();
    settle();
    tapRow(screen, goA);
    tapRow(screen, goB);

    struct Step {
        const char* answer;
        int rowsAfter;
    };
    // "No" changes nothing; "Yes" hides the two.
    for (const Step& step : {Step{"No", 3}, Step{"Yes", 1}}) {
        SCOPED_TRACE(step.answer);
        screen->_actionButtonTouched();
        settle();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Delete selected")));
        settle();
        // Deleting asks once more in a "Warning" alert. That confirmation is the only visible
        // alert, so the action sheet has closed by then.
        EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Warning")});
        ASSERT_TRUE(testkit::pressAlertButton(QString::fromLatin1(step.answer)));
        settle();
        EXPECT_EQ(screen->shareFiles().size(), step.rowsAfter);
    }
    EXPECT_EQ(screen->shareFiles(), QList<ShareFile*>{keep});
    // Deletion only sets the pretend-deletion flag. The records stay, which is why their links can
    // still point back at them.
    EXPECT_TRUE(goA->pretendDeletion());
    EXPECT_TRUE(goB->pretendDeletion());
    store::Context& context = store::records::defaultContext();
    // `existing` looks each link up in the store by its object ID, so a cascade delete of the
    // links would fail here.
    EXPECT_EQ(context.existing<ShareLink>(linkA->objectID()), linkA);
    EXPECT_EQ(context.existing<ShareLink>(linkB->objectID()), linkB);
    EXPECT_EQ(linkA->shareFile(), goA);
}

TEST_F(LinkBasketScreenTest, ASwipeHidesItsRowAndKeepsTheItemsLink) {
    ShareFile* keep = itemAged(m_file, 2, QStringLiteral("Keep"));
    ShareFile* swiped = itemAged(m_file, 1, QStringLiteral("Swiped"));
    ShareLink* link = sentLink(swiped, QString::fromLatin1(kUuidA));
    LinkBasketViewController* screen = showBasket();
    // The swiped row is found by position in the list, because the swipe API takes an index path.
    const int row = int(screen->shareFiles().indexOf(swiped));
    screen->tableView()->openSwipeActions(ui::IndexPath{0, row});
    settle();
    auto* cell = qobject_cast<ui::TableViewCell*>(screen->tableView()->cellForRowAt(ui::IndexPath{0, row}));
    ASSERT_NE(cell, nullptr);
    // Exactly one swipe action is offered, so there is no other button the click could reach.
    ASSERT_EQ(cell->swipeButtons().size(), 1);
    EXPECT_EQ(cell->swipeButtons().first()->text(), QStringLiteral("Delete"));
    cell->swipeButtons().first()->click();
    settle();
    EXPECT_EQ(screen->shareFiles(), QList<ShareFile*>{keep});
    EXPECT_TRUE(swiped->pretendDeletion());
    // Like the select-mode delete, a swipe only hides the item, and its sent link survives in the
    // store.
    EXPECT_EQ(store::records::defaultContext().existing<ShareLink>(link->objectID()), link);
    // In select mode rows do not swipe.
    screen->_editButtonTouched();
    // In select mode a swipe must offer no actions, so it cannot delete a row while others are
    // selected. The data source is asked directly, without a swipe gesture.
    EXPECT_TRUE(screen->trailingSwipeActionsForRowAt(*screen->tableView(), ui::IndexPath{0, 0}).isEmpty());
}

TEST_F(LinkBasketScreenTest, RenamingInPlaceRefusesA46thCharacterAndABlankTitle) {
    ShareFile* item = itemAged(m_file, 1, QStringLiteral("Price list"));
    LinkBasketViewController* screen = showBasket();
    LinkBasketViewCell* cell = screen->cellForShareFile(item);
    ASSERT_NE(cell, nullptr);
    QLineEdit* field = cell->pdfTitleTextField();

    // The cases run in order on the same item, and each starts from the title the previous case
    // stored. The blanks case therefore falls back to "Offer 2027", the title stored by the
    // trimmed case.
    struct Case {
        const char* name;
        QString typed;
        QString stored;
        bool emptyAlert;
    };
    // 45 is the longest accepted title. The second case adds a 46th key press that the field must
    // swallow.
    const QString fortyFive(45, QLatin1Char('a'));
    const Case cases[] = {
        {"45 characters", fortyFive, fortyFive, false},
        {"46 characters: the last is refused", fortyFive + QStringLiteral("b"), fortyFive, false},
        {"trimmed", QStringLiteral("  Offer 2027  "), QStringLiteral("Offer 2027"), false},
        {"blanks: back to the previous title", QStringLiteral("   "), QStringLiteral("Offer 2027"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cell is fetched again on each pass, because saving a title may rebuild the row and
        // its cell.
        cell = screen->cellForShareFile(item);
        ASSERT_NE(cell, nullptr);
        field = cell->pdfTitleTextField();
        testkit::tap(cell->editButton());
        settle();
        // The edit button starts renaming, and it hides while the title field is being edited.
        ASSERT_TRUE(cell->isChangingTitle());
        EXPECT_FALSE(cell->editButton()->isVisible());
        field->selectAll();
        // Select-all plus backspace empties the field through key events, so the field's input
        // checks see every change.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        // The limit is enforced while typing, not only on save: the text never grows beyond
        // `kMaxTitleLength`.
        EXPECT_LE(field->text().size(), LinkBasketViewCell::kMaxTitleLength);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_FALSE(cell->isChangingTitle());
        EXPECT_EQ(item->customTitle(), c.stored);
        EXPECT_EQ(field->text(), c.stored);
        // A blank title is refused with a "Title" alert. Every other case must show no alert, so a
        // refusal cannot go unnoticed.
        EXPECT_EQ(testkit::visibleAlerts(), c.emptyAlert ? QStringList{QStringLiteral("Title")} : QStringList{});
        // The alert is cleared on every pass, so the next case's alert check sees only its own
        // alerts.
        ui::AlertHost::shared().reset();
        settle();
    }
    // Stored: a fresh read of the record finds the last title.
    EXPECT_FALSE(store::records::defaultContext().hasChanges());
}

TEST_F(LinkBasketScreenTest, AFailedTitleSaveIsShown) {
    ShareFile* item = itemAged(m_file, 1, QStringLiteral("Price list"));
    LinkBasketViewController* screen = showBasket();
    LinkBasketViewCell* cell = screen->cellForShareFile(item);
    ASSERT_NE(cell, nullptr);
    // The store refuses every change of basket items from now on, as a full or broken disk would.
    {
        sqlite3* db = nullptr;
        // A second SQLite connection is opened on the store's database file, so the app's own
        // store connection does not see the change coming.
        ASSERT_EQ(sqlite3_open(qPrintable(m_dir.filePath(QStringLiteral("Database.sqlite"))), &db), SQLITE_OK);
        char* message = nullptr;
        // A BEFORE UPDATE trigger that raises ABORT makes every later update of a ShareFile row
        // fail, and the app's next save of a title hits it.
        const int rc = sqlite3_exec(db,
                                    "CREATE TRIGGER refuse_titles BEFORE UPDATE ON ShareFile "
                                    "BEGIN SELECT RAISE(ABORT, 'disk refused the title'); END;",
                                    nullptr, nullptr, &message);
        // The SQLite error message is shown only if creating the trigger itself failed. The
        // message buffer belongs to SQLite, so `sqlite3_free` releases it, and `sqlite3_free`
        // accepts a null pointer.
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }
    testkit::tap(cell->editButton());
    settle();
    QLineEdit* field = cell->pdfTitleTextField();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("New title"));
    QTest::keyClick(field, Qt::Key_Return);
    // The failure surfaces asynchronously after the save, so the test waits for any alert before
    // checking which one it is.
    ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
    // The message is checked only for its prefix, because the store's error text may be appended.
    EXPECT_TRUE(ui::AlertHost::shared().currentAlert()->message().startsWith(
        QStringLiteral("The new title could not be saved.")));
}

TEST_F(LinkBasketScreenTest, ASwitchOfTheContentLocaleShowsTheNewLocalesItems) {
    ShareFile* here = itemAged(m_file, 1, QStringLiteral("Here"));
    // A second locale of the same user, whose document carries its own basket item.
    Locale* second = Locale::localeWithID(2, m_user);
    File* elsewhere = File::fileWithId(202, second);
    elsewhere->setTitle(QStringLiteral("Elsewhere"));
    elsewhere->addUsersObject(m_user);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    ShareFile* there = itemAged(elsewhere, 2, QStringLiteral("There"));

    LinkBasketViewController* screen = showBasket();
    EXPECT_EQ(screen->shareFiles(), QList<ShareFile*>{here});
    // `listBuilds` counts how often the list has been rebuilt. A higher count after the switch
    // shows that the screen reloaded rather than merely filtering cached rows.
    const int builds = screen->listBuilds();
    LocaleManager::setCurrentLocale(second);
    settle();
    EXPECT_GT(screen->listBuilds(), builds);
    EXPECT_EQ(screen->shareFiles(), QList<ShareFile*>{there});
    // Switching back must bring the first locale's item back, so the screen follows every locale
    // change, not only the first.
    LocaleManager::setCurrentLocale(m_locale);
    settle();
    EXPECT_EQ(screen->shareFiles(), QList<ShareFile*>{here});
}

TEST_F(LinkBasketScreenTest, TheSentLinksButtonPushesTheSentLinks) {
    LinkBasketViewController* screen = showBasket();
    // With no basket items, the empty hint shows. The sent-links button must still work in that
    // state.
    EXPECT_TRUE(screen->emptyLabel()->isVisible());
    screen->linkItem()->trigger();
    settle();
    ASSERT_NE(screen->navigationController(), nullptr);
    // The pushed screen is identified by its Qt class name, because the navigation stack returns
    // it only as a plain view controller.
    EXPECT_EQ(QString::fromLatin1(screen->navigationController()->topViewController()->metaObject()->className()),
              QStringLiteral("ShareReadConfirmationViewController"));
}

// Stands for the document viewer: records which item it was asked to show and answers a plain screen, or none.
class RecordingViewer final : public DocumentViewerServices {
public:
    // The basket only asks for share-file screens, so the other members of the interface do
    // nothing or return nothing here.
    void openFile(File*, QWidget*, Completion, ErrorBlock) override {}
    ui::ViewController* fileViewControllerForFile(File*) override { return nullptr; }
    ui::ViewController* overlayForFileState(FileState*, ShelfViewController*) override { return nullptr; }
    // Each request is recorded before answering. When `canShow` is false it returns null, which
    // the basket has to turn into an error alert.
    ui::ViewController* fileViewControllerForShareFile(ShareFile* shareFile) override {
        asked.append(shareFile);
        if (!canShow) {
            return nullptr;
        }
        auto* screen = new ui::ViewController;
        screen->setTitle(QStringLiteral("Document screen"));
        return screen;
    }
    QList<ShareFile*> asked;
    bool canShow = true;
};

TEST_F(LinkBasketScreenTest, ACoverClickOpensItsItemOrSaysWhyNot) {
    ShareFile* stored = itemAged(m_file, 1, QStringLiteral("Stored"));
    // This document is created as not stored on the device, so its row's cover button is disabled.
    ShareFile* missing = itemAged(document(106, QStringLiteral("Remote"), false), 2, QStringLiteral("Remote"));
    auto viewer = std::make_shared<RecordingViewer>();
    // The recorder is installed as the shared viewer for this whole test and is cleared again at
    // the end, so later tests do not reach it.
    DocumentViewerServices::setShared(viewer);
    struct Case {
        const char* name;
        ShareFile* item;
        bool canShow;
        bool asked;
        bool presented;
        QStringList alerts;
    };
    const Case cases[] = {
        {"shown", stored, true, true, true, {}},
        {"the viewer cannot show it", stored, false, true, false, {QStringLiteral("Error")}},
        // Not on the device: the cover does not react, the row says why.
        {"not stored", missing, true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer->asked.clear();
        viewer->canShow = c.canShow;
        // Each case gets a fresh basket in a fresh window, so a screen presented in one case
        // cannot leak into the next.
        LinkBasketViewController* screen = showBasket();
        LinkBasketViewCell* cell = screen->cellForShareFile(c.item);
        ASSERT_NE(cell, nullptr);
        testkit::tap(cell->coverButton());
        settle();
        // The viewer is asked only when the cover is enabled. A disabled button never reaches it.
        EXPECT_EQ(viewer->asked, c.asked ? QList<ShareFile*>{c.item} : QList<ShareFile*>{});
        // Without a tab bar around it the basket presents the document screen itself.
        auto* stack = qobject_cast<ui::NavigationController*>(screen->presentedViewController());
        EXPECT_EQ(stack != nullptr, c.presented);
        if (stack) {
            EXPECT_EQ(stack->topViewController()->title(), QStringLiteral("Document screen"));
        }
        EXPECT_EQ(testkit::visibleAlerts(), c.alerts);
        ui::AlertHost::shared().reset();
        // Destroying the window also drops any presented document screen before the next case.
        m_window.reset();
        settle();
    }
    // The shared viewer is cleared once the cases have run, so later tests do not reach the
    // recorder.
    DocumentViewerServices::setShared(nullptr);
}

// ---- The sent links --------------------------------------------------------------------------------------------

class SentLinksTest : public LinkBasketScreenTest {
protected:
    // Showing the screen starts a refresh that syncs the sent links. The helper waits for the
    // spinner to stop, so callers see synced links.
    ShareReadConfirmationViewController* showSentLinks() {
        auto* screen = new ShareReadConfirmationViewController;
        showWindow(new CustomNavigationController(screen));
        EXPECT_TRUE(testsupport::spinUntil([screen] { return !screen->refreshControl()->isRefreshing(); }));
        settle();
        return screen;
    }
    // Pulls the list down past the trigger distance and lets go, on the list itself as a finger on its background.
    static void pull(ShareReadConfirmationViewController* screen) {
        // The events go to the viewport, the widget that receives the list's mouse input.
        QWidget* viewport = screen->tableView()->viewport();
        const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            // Qt's convention: a move reports no single button but the held buttons in `buttons`,
            // and a press reports the left button. The release passes NoButton as the held
            // buttons, since nothing is held after it.
            QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &event);
        };
        const QPoint start(200, 20);
        // The end point lies 20 pixels beyond the trigger distance below the start, so the pull
        // clears the threshold. The intermediate move at y 60 gives the drag a first step before
        // the full distance.
        const QPoint end(200, 20 + ui::RefreshControl::kTriggerDistance + 20);
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(200, 60), Qt::LeftButton);
        send(QEvent::MouseMove, end, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    }
};

TEST_F(SentLinksTest, AnUnsyncedLinkIsNotListedAndAReadLinkShowsItsMarkAfterAPull) {
    // Created with a recipient, so the row can show it in place of the page column.
    ShareLink* sent = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA), QStringLiteral("a@example.org"));
    // A link of a mail that is still open is not registered, so it is not listed.
    ShareLink* open = sentLink(basketItem(m_file), QString::fromLatin1(kUuidB));
    // Holding the link back keeps it out of the sync, as for a mail that is still being written.
    LinkBasketManager::sharedInstance().holdBackShareLink(open);

    ShareReadConfirmationViewController* screen = showSentLinks();
    // The initial refresh registered the sent link but not the held-back one, and only synced
    // links are listed.
    EXPECT_TRUE(sent->synced());
    EXPECT_FALSE(open->synced());
    EXPECT_EQ(screen->shareLinks(), QList<ShareLink*>{sent});
    LinkBasketViewCell* cell = screen->cellForShareLink(sent);
    ASSERT_NE(cell, nullptr);
    // On the sent-links screen the basket cell's page and size columns are reused as recipient and
    // send date.
    EXPECT_EQ(cell->pageRangeCaptionLabel()->text(), QStringLiteral("Recipient:"));
    EXPECT_EQ(cell->pageRangeLabel()->text(), QStringLiteral("a@example.org"));
    EXPECT_EQ(cell->fileSizeCaptionLabel()->text(), QStringLiteral("Sent on:"));
    // The send date is formatted as day.month.year hours:minutes from the fixture's clock, which
    // is the moment the link was created.
    EXPECT_EQ(cell->fileSizeLabel()->text(), now().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    // One recipient takes one line, and "Sent on" follows right below it, with no blank line between.
    EXPECT_EQ(cell->fileSizeCaptionLabel()->y(), cell->pageRangeCaptionLabel()->geometry().bottom() + 1);
    EXPECT_EQ(cell->fileSizeLabel()->y(), cell->pageRangeLabel()->geometry().bottom() + 1);
    // Unread links show no read mark, and sent links cannot be renamed, so the edit button stays
    // hidden.
    EXPECT_FALSE(cell->checkmarkIcon()->isVisible());
    EXPECT_FALSE(cell->editButton()->isVisible());

    // The recipient opens the link; the pull asks the server and the mark shows.
    control("POST", "/_control/share/read", {{"share_uuid", kUuidA}, {"read", true}});
    pull(screen);
    // The pull starts a refresh at once, so the spinner is on before the test waits for it to
    // stop.
    EXPECT_TRUE(screen->refreshControl()->isRefreshing());
    ASSERT_TRUE(testsupport::spinUntil([screen] { return !screen->refreshControl()->isRefreshing(); }));
    settle();
    // The read mark comes from the refresh started by the pull. The test makes no sync call of its
    // own after the pull.
    EXPECT_TRUE(sent->read());
    cell = screen->cellForShareLink(sent);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->checkmarkIcon()->isVisible());
}

TEST_F(SentLinksTest, SwipeDeleteRemovesTheRowAndBothRemindersForGood) {
    // Unread-link reminders are turned on with a delay of 1 day, so syncing schedules one reminder
    // per sent link, keyed by the link's identifier.
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    setSharingSetting(settingkeys::kUnreadShareLinksDays, 1);
    ShareLink* first = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    ShareLink* second = sentLink(basketItem(m_file), QString::fromLatin1(kUuidB));
    sync();
    ASSERT_TRUE(hasPending(QString::fromLatin1(kUuidA)));
    ASSERT_TRUE(first->synced());
    ShareReadConfirmationViewController* screen = showSentLinks();
    ASSERT_EQ(screen->shareLinks().size(), 2);

    // The first reminder is already shown, the second still to come.
    const QDateTime firstDue = first->reminderDue();
    ASSERT_TRUE(firstDue.isValid());
    // Adding a notification with the link's identifier stands in for the reminder having been
    // shown already.
    device::UserNotificationCenter::shared().add({QString::fromLatin1(kUuidA), QStringLiteral("Reminder"), {}});
    settle();
    // Shown reminders are listed only when a desktop notification service answered; without one (a bare test
    // machine) only the pending reminder can be seen going.
    const bool shownByService = !device::UserNotificationCenter::shared().deliveredNotifications().isEmpty();
    if (!shownByService) {
        std::fprintf(stderr, "no notification service: the shown reminder's withdrawal is not observable here\n");
    }

    const int row = int(screen->shareLinks().indexOf(first));
    screen->tableView()->openSwipeActions(ui::IndexPath{0, row});
    settle();
    auto* swiped = qobject_cast<ui::TableViewCell*>(screen->tableView()->cellForRowAt(ui::IndexPath{0, row}));
    ASSERT_NE(swiped, nullptr);
    ASSERT_FALSE(swiped->swipeButtons().isEmpty());
    // The first swipe button is the delete action. For sent links it removes the record itself,
    // unlike the basket's hide.
    swiped->swipeButtons().first()->click();
    settle();
    EXPECT_EQ(screen->shareLinks(), QList<ShareLink*>{second});
    // The link record must be gone from the store, looked up by its identifier.
    EXPECT_EQ(store::records::findFirstByAttribute<ShareLink>(QStringLiteral("uuid"), QString::fromLatin1(kUuidA)),
              nullptr);
    EXPECT_FALSE(hasPending(QString::fromLatin1(kUuidA)));
    // Only the deleted link's reminder is withdrawn, while the other link keeps its pending
    // reminder.
    EXPECT_TRUE(hasPending(QString::fromLatin1(kUuidB)));
    for (const device::LocalNotification& shown : device::UserNotificationCenter::shared().deliveredNotifications()) {
        EXPECT_NE(shown.identifier, QString::fromLatin1(kUuidA));
    }

    // No later sync registers or polls it again.
    clearRequestLog();
    sync();
    for (const json& entry : requestLog()) {
        // Both the query, dumped as JSON text, and the body are scanned for the identifier. A
        // registration or a read-state poll of the deleted link would appear in one of them.
        const std::string query = entry.value("query", json::object()).dump();
        EXPECT_EQ(query.find(kUuidA), std::string::npos) << entry.dump();
        EXPECT_EQ(entry.value("body", std::string()).find(kUuidA), std::string::npos) << entry.dump();
    }
    // The reminder does not come back at its moment either.
    setNow(firstDue.addSecs(60));
    testsupport::drainMainQueue();
    for (const device::LocalNotification& shown : device::UserNotificationCenter::shared().deliveredNotifications()) {
        EXPECT_NE(shown.identifier, QString::fromLatin1(kUuidA));
    }
}

TEST_F(SentLinksTest, TheSpinnerStopsAtOnceOfflineAndWhenARunningSyncEnds) {
    ShareLink* link = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    // The link is synced beforehand, so the offline screen has a stored link to list.
    sync();
    ASSERT_TRUE(link->synced());

    setOfflineMode(true);
    auto* offline = new ShareReadConfirmationViewController;
    showWindow(new CustomNavigationController(offline));
    // Offline, the refresh never starts: the spinner is off right after showing, without any
    // waiting.
    EXPECT_FALSE(offline->refreshControl()->isRefreshing());
    // Offline, the list still shows the stored, synced link.
    EXPECT_EQ(offline->shareLinks(), QList<ShareLink*>{link});
    m_window.reset();
    settle();

    // Online with a sync already running: the screen's refresh waits for it and stops with it.
    setOfflineMode(false);
    clearRequestLog();
    bool runningEnded = false;
    // A sync is started and left running before the screen opens. The screen's own refresh should
    // wait for it and end with it.
    LinkBasketManager::sharedInstance().syncShareLinks([&] { runningEnded = true; });
    ASSERT_TRUE(LinkBasketManager::sharedInstance().shareLinkSyncRunning());
    auto* online = new ShareReadConfirmationViewController;
    showWindow(new CustomNavigationController(online));
    // The spinner stops only after the running sync's completion has run, as the next check
    // confirms.
    EXPECT_TRUE(testsupport::spinUntil([online] { return !online->refreshControl()->isRefreshing(); }));
    EXPECT_TRUE(runningEnded);
    EXPECT_FALSE(LinkBasketManager::sharedInstance().shareLinkSyncRunning());
    EXPECT_EQ(online->shareLinks(), QList<ShareLink*>{link});
    // The screen waited for the running sync instead of asking for a round of its own: the link was polled once.
    int polls = 0;
    // Each logged request reads as method and path. Exactly one read-state poll shows that no
    // second sync round was started.
    for (const std::string& request : loggedRequests()) {
        polls += request == "GET /api2/share/readstate" ? 1 : 0;
    }
    EXPECT_EQ(polls, 1);
}

// ---- Hand-over to the desktop ----------------------------------------------------------------------------------

class DocumentHandOverTest : public LinkBasketScreenTest {};

TEST_F(DocumentHandOverTest, OpenInHandsOverDocumentsOnlyAndSaysWhyOthersAreRefused) {
    // The documents live under the app's documents folder, which is also where hand-over accepts
    // files from.
    const QString folder = QDir(core::Container::documentsPath()).filePath(QStringLiteral("handover"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        const char* fileName;
        std::string bytes;
        bool opened;
    };
    // Binary content for the PNG case, built with an explicit length, so its embedded zero bytes
    // are kept.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += std::string(32, '\0');
    // Whether a file opens is decided by its content, not its name. A script named .txt and a
    // program named .pdf are refused like the named launcher, web page and vector image.
    const Case cases[] = {
        {"PDF", "offer.pdf", "%PDF-1.4\n%%EOF\n", true},
        {"PNG image", "chart.png", png, true},
        {"plain text", "notes.txt", "Some notes\n", true},
        {"shell script", "install.sh", "#!/bin/sh\necho hi\n", false},
        {"script named like a text", "readme.txt", "#!/bin/sh\nrm -rf ~\n", false},
        {"program named like a PDF", "offer2.pdf",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7) +
             std::string(64, '\0'),
         false},
        {"launcher entry", "start.desktop", "[Desktop Entry]\nExec=sh\n", false},
        {"web page", "page.html", "<html><script>alert(1)</script></html>", false},
        {"vector image with scripts", "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(testsupport::writeFile(path, c.bytes));
        // The opener recorder is cleared per case, so an empty list proves the desktop opener was
        // never called for a refused file.
        m_opened.clear();
        const DocumentHandOver::Outcome outcome = DocumentHandOver::openInDefaultApplication(path);
        settle();
        EXPECT_EQ(outcome == DocumentHandOver::Outcome::Opened, c.opened);
        // A document is opened by passing its path as the only argument.
        EXPECT_EQ(m_opened, c.opened ? QStringList{path} : QStringList{});
        // A refusal must say why in a "Cannot open" alert, and an opened file must raise no alert.
        EXPECT_EQ(testkit::visibleAlerts(), c.opened ? QStringList{} : QStringList{QStringLiteral("Cannot open")});
        ui::AlertHost::shared().reset();
    }
}

// The basket's open-in hands over a share copy of the exported selection named after the item's title, never the
// stored file's own path; "Save a copy…" suggests that name, writes the selection's bytes and then drops the copy.
TEST_F(DocumentHandOverTest, TheBasketsOpenInMenuHandsOverAShareCopyOfTheExportedSelection) {
    // Created with size 0. The PDF bytes are written below, so the stored file has known content
    // to compare with.
    ShareFile* selection = exportedItem(m_file, QStringLiteral("sel.pdf"), 0);
    const QString stored = Path::getContainedPath(selection->localPath());
    ASSERT_TRUE(testsupport::writeFile(stored, "%PDF-1.4\n%%EOF\n"));
    LinkBasketViewController* screen = showBasket();
    LinkBasketViewCell* cell = screen->cellForShareFile(selection);
    ASSERT_NE(cell, nullptr);
    // The expected share-copy path is computed from the item's title before the click, so the test
    // can check that this exact file gets handed over.
    const QString copyName = DocumentHandOver::shareCopyName(selection->customTitle(), QStringLiteral("pdf"));
    const QString copy = QDir(DocumentHandOver::shareCopyFolder()).filePath(copyName);
    testkit::tap(cell->openInButton());
    settle();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Open in default program")));
    settle();
    // The opener gets the share copy, not the stored file.
    EXPECT_EQ(m_opened, QStringList{copy});
    EXPECT_NE(copy, stored);
    // The copy stays after "Open in default program", because the other program reads it after
    // this returns.
    EXPECT_EQ(testsupport::readBytes(copy), QByteArray("%PDF-1.4\n%%EOF\n")) << "kept for the other program";

    QString suggested;
    const QString target = m_dir.filePath(QStringLiteral("saved.pdf"));
    // The save dialog is replaced by a hook that records the suggested name and picks `target` at
    // once.
    DocumentHandOver::setTargetChooser([&](QWidget*, const QString& name, std::function<void(const QString&)> chosen) {
        suggested = name;
        chosen(target);
    });
    testkit::tap(cell->openInButton());
    settle();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Save a copy…")));
    // Copies run in the background. `waitForCopies` is called inside the loop, and the loop ends
    // when the saved file exists and the share copy has been removed.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        DocumentHandOver::waitForCopies();
        return QFile::exists(target) && !QFile::exists(copy);
    }));
    EXPECT_EQ(suggested, copyName);
    EXPECT_EQ(testsupport::readBytes(target), QByteArray("%PDF-1.4\n%%EOF\n"));
    // Only the share copy is removed; the stored selection stays.
    EXPECT_TRUE(QFileInfo(stored).isFile()) << "the exported selection stays";
}

TEST_F(DocumentHandOverTest, TheSavedCopyIsByteIdenticalAndItsSuggestedNameCleaned) {
    const QString source = QDir(core::Container::documentsPath()).filePath(QStringLiteral("big.pdf"));
    // 3 × 1024 × 1024 + 17 = 3,145,745 random bytes. The odd size means that any copy buffer sized
    // in powers of two ends in a partial block, and the random content catches shifted or repeated
    // blocks.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (char& byte : bytes) {
        byte = char(QRandomGenerator::global()->bounded(256));
    }
    ASSERT_TRUE(testsupport::writeFile(source, bytes));
    const QString target = m_dir.filePath(QStringLiteral("copy.pdf"));

    struct Case {
        const char* name;
        QString title;
        QString suggested;
    };
    // Path separators, a leading dot, a leading dash and control characters must not survive into
    // the suggested name. The two cleaned cases show what the test expects in their place.
    const Case cases[] = {
        {"plain", QStringLiteral("Offer.pdf"), QStringLiteral("Offer.pdf")},
        {"separators and a leading dot", QStringLiteral(".hidden/../Offer:1.pdf"), QStringLiteral("Offer_1.pdf")},
        {"leading dash and controls", QStringLiteral("-x\tOffer.pdf"), QStringLiteral("x_Offer.pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target from the previous case is removed, so each case's read-back sees only its own
        // copy.
        QFile::remove(target);
        QString suggested;
        DocumentHandOver::setTargetChooser(
            [&](QWidget*, const QString& name, std::function<void(const QString&)> chosen) {
                suggested = name;
                chosen(target);
            });
        // The outer optional records that the completion ran at all, and an empty inner optional
        // means success.
        std::optional<std::optional<Error>> result;
        // The completion is tied to `context`. `context` lives until the end of this pass, after
        // the wait for the result.
        QObject context;
        DocumentHandOver::saveCopy(source, c.title, nullptr, &context,
                                   [&](const std::optional<Error>& error, const QString&) { result = error; });
        // The background copy is finished first, then the loop waits for its queued completion.
        DocumentHandOver::waitForCopies();
        ASSERT_TRUE(testsupport::spinUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(suggested, c.suggested);
        QFile copy(target);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The whole file is compared byte for byte with the source.
        EXPECT_TRUE(copy.readAll() == QByteArray::fromStdString(bytes));
    }
    // A cancelled dialog writes nothing.
    QFile::remove(target);
    DocumentHandOver::setTargetChooser(
        [](QWidget*, const QString&, std::function<void(const QString&)> chosen) { chosen(QString()); });
    QObject context;
    // A null completion is passed: a cancel must not need one.
    DocumentHandOver::saveCopy(source, QStringLiteral("x.pdf"), nullptr, &context, {});
    DocumentHandOver::waitForCopies();
    settle();
    // A cancelled save leaves no file at the target.
    EXPECT_FALSE(QFile::exists(target));
}

// ---- Screenshots -----------------------------------------------------------------------------------------------

TEST_F(LinkBasketScreenTest, Screenshots) {
    File* brochure = document(104, QStringLiteral("Product brochure 2027"));
    brochure->setShareable(true);
    File* remote = document(105, QStringLiteral("Technical data sheet"), false);
    // A 48 KiB selection of six pages with redlining, dated 2 minutes ago. The other three items
    // are 30, 60 and 90 minutes old, so the selection is the top row.
    ShareFile* selection = exportedItem(m_file, QStringLiteral("price-pages.pdf"), 48 * 1024);
    selection->setExportPages({3, 4, 5, 9, 11, 12});
    selection->setCustomTitle(QStringLiteral("Price list – selected pages"));
    selection->setHasRedlining(true);
    selection->setDate(now().addSecs(-120));
    // The emulator knows the links of its own documents only.
    ShareFile* whole = itemAged(m_file, 30);
    itemAged(brochure, 60);
    itemAged(remote, 90);
    ShareLink* read = sentLink(whole, QString::fromLatin1(kUuidA), QStringLiteral("anna@example.org"));
    sentLink(selection, QString::fromLatin1(kUuidB), QStringLiteral("ben@example.org, carla@example.org"));
    // The selection's title, redlining flag and date were changed after creation and must be saved
    // before the screens read them.
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    // The first sync registers both links. After the emulator marks the first as read, the second
    // sync fetches that read state, so the sent-links screenshot shows one read mark.
    sync();
    control("POST", "/_control/share/read", {{"share_uuid", kUuidA}, {"read", true}});
    sync();
    ASSERT_TRUE(read->read());

    // Both idioms in both languages: four runs, each saving five screenshots named after the idiom
    // and language.
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        for (const bool german : {false, true}) {
            const QString name =
                QStringLiteral("link-basket-%1-%2")
                    .arg(idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                         german ? QStringLiteral("de") : QStringLiteral("en"));
            SCOPED_TRACE(name.toStdString());
            // The language and the idiom are set before the basket opens, so its texts and layout
            // are built for that combination.
            LanguageSwitcher::setLanguage(german ? QStringLiteral("de") : QStringLiteral("en"));
            useIdiom(idiom);
            LinkBasketViewController* screen = showBasket();
            // Four items are listed: the selection, the whole document, the brochure and the
            // document not on the device.
            ASSERT_EQ(screen->shareFiles().size(), 4);
            EXPECT_FALSE(testkit::grabPng(m_window.get(), name).isEmpty());

            // Renaming the top row.
            LinkBasketViewCell* cell = screen->cellForShareFile(screen->shareFiles().first());
            ASSERT_NE(cell, nullptr);
            testkit::tap(cell->editButton());
            settle();
            EXPECT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-rename")).isEmpty());
            // Renaming ends without a change, so the title stays as it was for the next
            // screenshots and runs.
            cell->endTitleEditing();
            settle();

            // Select mode with two rows selected.
            screen->_editButtonTouched();
            settle();
            // Rows 0 and 2 are the selection and the brochure, which gives two selected rows with
            // an unselected one between them.
            tapRow(screen, screen->shareFiles().at(0));
            tapRow(screen, screen->shareFiles().at(2));
            EXPECT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-select")).isEmpty());
            screen->_actionButtonTouched();
            settle();
            EXPECT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-actions")).isEmpty());
            ui::AlertHost::shared().reset();
            settle();

            // Opening the sent links starts a sync. The test waits for it to end, so the
            // screenshot shows the settled list with its read mark.
            screen->_linkButtonTouched();
            settle();
            ASSERT_TRUE(
                testsupport::spinUntil([] { return !LinkBasketManager::sharedInstance().shareLinkSyncRunning(); }));
            settle();
            EXPECT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-sent")).isEmpty());
            // Destroying the window ends this run's screens before the next combination opens a
            // fresh basket.
            m_window.reset();
            settle();
        }
    }
}

}  // namespace
}  // namespace sharingtest
