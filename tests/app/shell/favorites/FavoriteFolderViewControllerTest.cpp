// The favourite folder screens against the emulator: folders created, renamed and deleted and a document put into
// folders while offline, then carried to the server by the favourite sync; the same edits online going to the server
// at once; the empty-name warning; the refresh control; and screenshots of the list and its name alert.
#include "app/backend/FavoriteFolderSyncHelper.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/services/FavoriteRelationRemote.h"
#include "app/shell/favorites/FavFolderPopoverViewController.h"
#include "app/shell/favorites/FavoriteFolderViewController.h"
#include "app/shell/library/LibraryStyle.h"
#include "app/shell/start/CustomNavigationController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/app/foundation/tracking/TrackingSink.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
using nlohmann::json;

// Stands in for the favourites shelf: notes every chosen folder ("all" for Show all).
class RecordingFolderDelegate final : public FavoriteFolderViewControllerDelegate {
public:
    // Each call adds one string: the folder's title, or "all" when the folder is null, followed by
    // " dismiss" or " stay" from shouldDismiss. For example, tapping "Fair" with dismissal adds
    // "Fair dismiss".
    void favoriteFolderViewController(FavoriteFolderViewController*, FavoriteFolder* folder,
                                      bool shouldDismiss) override {
        calls.push_back((folder ? folder->title().toStdString() : std::string("all")) +
                        (shouldDismiss ? " dismiss" : " stay"));
    }
    // Strings are appended in call order, so tests compare the whole sequence of choices, not just
    // the last one.
    std::vector<std::string> calls;
};

// Every test starts logged in, with favourite sync switched on in the deployment, and with file
// 101 holding a state for the current user. The store is saved and the request log is empty. The
// helpers drive the list through a real window and read the emulator's data back.
class FavoriteFolderScreenTest : public BackendTestWorld {
protected:
    void SetUp() override {
        // Stable rendering is set before anything draws, so the screenshots of the idiom test come
        // out the same on each run.
        testkit::useStableRendering();
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        BackendTestWorld::SetUp();
        // EnableFavoriteSync makes the favourite sync and refresh do real work. The refresh test
        // later rewrites this deployment with the flag false.
        writeDeployment(QStringLiteral("personal"), {{QStringLiteral("EnableFavoriteSync"), true}});
        // The favourite remote is shared process-wide. TearDown sets it back to null so that no
        // later test sees this world's remote.
        FavoriteRelationRemote::setShared(InterfaceManager::favoriteRelationRemote());
        // logIn answers an optional error, so nullopt means the login succeeded.
        ASSERT_EQ(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
        User* user = AccountManager::currentUser();
        ASSERT_NE(user, nullptr);
        // The locale must be current before the file lookup below, because fileWithId takes the
        // current locale.
        LocaleManager::setCurrentLocale(Locale::localeWithID(1, user));
        // The emulator's locale has no text table of its own: the screens show the English table.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        File* file = File::fileWithId(101, LocaleManager::getCurrentLocale());
        file->addFileStateForUser();
        // The state is read back through the current user, so it is the one the popover and the
        // relations look up.
        m_state = file->fileStateForCurrentUser();
        ASSERT_NE(m_state, nullptr);
        // save answers an optional error, so an empty value means the user, locale and file state
        // were written.
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        // Clearing the log here means favoriteRequests sees only requests made by the test body.
        clearRequestLog();
    }

    void TearDown() override {
        // The window goes first so that the navigation controller and list it owns are deleted
        // before the backend world is torn down.
        m_window.reset();
        // Objects released with deferred deletion are destroyed now, while the store and services
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testsupport::drainMainQueue();
        FavoriteRelationRemote::setShared(nullptr);
        // useIdiom may have left the device as a phone. Resetting to tablet at 1024x768 keeps the
        // next test's window size predictable.
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }

    // Phones get 390x844 and tablets 1024x768. Call this before showList, which sizes the window
    // from the device's screen size.
    void useIdiom(ui::Idiom idiom) {
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
    }

    FavoriteFolderViewController* showList() {
        // m_list is a QPointer, so it turns null once the navigation controller that owns the list
        // deletes it.
        m_list = new FavoriteFolderViewController;
        m_list->setDelegate(&m_delegate);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(new CustomNavigationController(m_list));
        m_window->show();
        m_window->makeKey();
        // Settling before returning means the list's rows are laid out and can be read at once.
        settle();
        return m_list;
    }

    void settle() {
        // The manual clock only moves here, so transitions and alert animations end exactly when a
        // helper settles.
        testkit::settle(m_clock);
        QCoreApplication::processEvents();
        // m_list is null before showList runs, and after the window has been torn down.
        if (m_list) {
            m_list->tableView()->layoutIfNeeded();
        }
    }

    // The titles of the list's rows, "Show all" first.
    std::vector<std::string> rows() {
        std::vector<std::string> titles;
        ui::TableView* table = m_list->tableView();
        table->layoutIfNeeded();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto* cell = qobject_cast<LibraryTableCell*>(table->cellForRowAt(ui::IndexPath{0, row}));
            // A row whose cell is not a LibraryTableCell shows as "?". A wrong cell type then
            // appears in the compared vector instead of crashing the test.
            titles.push_back(cell ? cell->titleLabel()->text().toStdString() : std::string("?"));
        }
        return titles;
    }

    int rowOf(const char* title) {
        const std::vector<std::string> titles = rows();
        const auto found = std::find(titles.begin(), titles.end(), std::string(title));
        EXPECT_NE(found, titles.end()) << title;
        // When the title is missing, the expectation fails and the index returned is the row
        // count. For example, with three rows the index is 3, one past the last row.
        return int(found - titles.begin());
    }

    // Answers the alert now showing: types `text` into its field (when given) and presses `button`.
    void answerAlert(const QString& button, const std::optional<QString>& text = std::nullopt) {
        // This reads the list's own current alert, so an alert shown by another controller makes
        // the helper fail.
        std::shared_ptr<ui::AlertController> alert = m_list->currentAlert();
        // An ASSERT inside a void helper only leaves the helper. The calling test carries on after
        // the failure is recorded.
        ASSERT_NE(alert, nullptr);
        if (text) {
            // Only field 0 is filled in, because the name alerts have a single text field.
            alert->setFieldText(0, *text);
        }
        ASSERT_TRUE(testkit::pressAlertButton(button)) << button.toStdString();
        settle();
    }

    void createByButton(const QString& name) {
        m_list->newFolderItem()->trigger();
        settle();
        // "Done" confirms the name. Blank names still reach the list, which then shows its own
        // warning alert.
        answerAlert(QStringLiteral("Done"), name);
    }

    // Swipes the folder row open and taps one of its buttons.
    void tapSwipeButton(const char* folder, const QString& title) {
        const int row = rowOf(folder);
        ui::TableView* table = m_list->tableView();
        // The swipe actions are opened first, so the row's swipe buttons exist before they are
        // searched by their text.
        table->openSwipeActions(ui::IndexPath{0, row});
        auto* cell = static_cast<ui::TableViewCell*>(table->cellForRowAt(ui::IndexPath{0, row}));
        for (QPushButton* button : cell->swipeButtons()) {
            if (button->text() == title) {
                testkit::tap(button);
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no swipe button " << title.toStdString();
    }

    // Taps the popover row titled `title`.
    void tapPopoverRow(FavFolderPopoverViewController& popover, const char* title) {
        ui::TableView* table = popover.tableView();
        table->layoutIfNeeded();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* cell = table->cellForRowAt(ui::IndexPath{0, row});
            if (cell && cell->textLabel()->text() == QString::fromUtf8(title)) {
                testkit::tap(cell);
                // Taps are only followed by event processing here. The popover is not inside
                // m_window, and settle only lays out m_list's table.
                QCoreApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no popover row " << title;
    }

    // Each popover row as "title" or "title ✓".
    static std::vector<std::string> popoverRows(FavFolderPopoverViewController& popover) {
        std::vector<std::string> titles;
        ui::TableView* table = popover.tableView();
        table->layoutIfNeeded();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* cell = table->cellForRowAt(ui::IndexPath{0, row});
            titles.push_back(cell->textLabel()->text().toStdString() +
                             (cell->accessoryType() == ui::TableViewCellAccessory::Checkmark ? " +" : ""));
        }
        return titles;
    }

    bool sync() {
        bool done = false;
        bool failed = false;
        FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock([&done] { done = true; },
                                                                   [&failed](const Error&) { failed = true; });
        // spinUntil runs the event loop until a callback has run. If it times out, the expectation
        // fails.
        EXPECT_TRUE(testsupport::spinUntil([&] { return done || failed; }));
        settle();
        return done;
    }

    // The server's folders of alice by name, and her favourites as (folder name or "none", file id).
    std::set<std::string> serverFolders(std::map<std::string, std::string>* byId = nullptr) {
        std::set<std::string> names;
        // The emulator's control endpoint answers the whole user data as JSON. Folders are kept
        // only when their _user is "42".
        const json data = control("GET", "/_control/userdata");
        for (const json& folder : data["favoriteFolders"]) {
            if (folder.value("_user", std::string()) == "42") {
                names.insert(folder.value("name", std::string()));
                if (byId) {
                    (*byId)[folder.value("id", std::string())] = folder.value("name", std::string());
                }
            }
        }
        return names;
    }
    std::set<std::pair<std::string, std::string>> serverFavorites() {
        std::map<std::string, std::string> byId;
        serverFolders(&byId);
        std::set<std::pair<std::string, std::string>> favorites;
        const json data = control("GET", "/_control/userdata");
        for (const json& relation : data["favoriteRelations"]) {
            if (relation.value("_user", std::string()) == "42") {
                const std::string folder = relation.value("folder_id", std::string());
                // A folder_id missing from the kept folders, including a relation with no folder
                // at all, becomes "none". So a folderless favourite of file 101 reads ("none",
                // "101").
                favorites.insert({byId.count(folder) ? byId[folder] : std::string("none"),
                                  relation.value("file_id", std::string())});
            }
        }
        return favorites;
    }

    // The favourite requests sent, as "METHOD path".
    std::vector<std::string> favoriteRequests() {
        std::vector<std::string> sent;
        for (const std::string& request : loggedRequests()) {
            // Requests are matched by the "/api2/favorite/" substring, which covers both the
            // folder and the relation calls.
            if (request.find("/api2/favorite/") != std::string::npos) {
                sent.push_back(request);
            }
        }
        return sent;
    }

    FavoriteFolder* storedFolder(const char* title) {
        // This answers the first stored folder with exactly this title, or nullptr when there is
        // none. That is how tests check that a record has been removed.
        return store::records::findFirstByAttribute<FavoriteFolder>(QStringLiteral("title"), QString::fromUtf8(title));
    }

    // The clock is manual, so it only advances when a helper settles. Nothing times out on its
    // own.
    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    QPointer<FavoriteFolderViewController> m_list;
    RecordingFolderDelegate m_delegate;
    FileState* m_state = nullptr;
};

TEST_F(FavoriteFolderScreenTest, OfflineEditsStayMarkedAndTheNextFavoriteSyncSendsThem) {
    showList();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all"}));
    // Offline mode is switched on only after the list is shown, so every edit below is kept
    // locally.
    setOfflineMode(true);

    // The name "  Fair\n" appears as "Fair" in the rows, and the folders are listed by name after
    // "Show all", whatever order they were created in.
    createByButton(QStringLiteral("  Fair\n"));
    createByButton(QStringLiteral("Draft"));
    createByButton(QStringLiteral("Scratch"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all", "Draft", "Fair", "Scratch"}));

    // Renamed through its swipe button: the alert starts from the old name.
    tapSwipeButton("Draft", QStringLiteral("Rename"));
    ASSERT_NE(m_list->currentAlert(), nullptr);
    EXPECT_EQ(m_list->currentAlert()->title(), "Rename");
    EXPECT_EQ(m_list->currentAlert()->fieldTexts(), QStringList{QStringLiteral("Draft")});
    answerAlert(QStringLiteral("Done"), QStringLiteral("Drafts"));

    // Deleted after the question: gone from the list at once, kept in the store until the server knows.
    tapSwipeButton("Scratch", QStringLiteral("Delete"));
    // Delete asks first. The question alert is titled "Warning" and is answered with Yes or No.
    EXPECT_EQ(m_list->currentAlert()->title(), "Warning");
    answerAlert(QStringLiteral("Yes"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all", "Drafts", "Fair"}));
    ASSERT_NE(storedFolder("Scratch"), nullptr);
    EXPECT_TRUE(storedFolder("Scratch")->pretendDeletion());
    // While offline, no refresh is started, so the spinner must not be left turning.
    EXPECT_FALSE(m_list->tableView()->refreshControl()->isRefreshing());

    // The document goes into both folders from the popover.
    FavFolderPopoverViewController popover;
    popover.setFileState(m_state);
    popover.loadViewIfNeeded();
    // "Scratch" is not offered because it is pending deletion. "Without folder" comes first while
    // the document is in no folder.
    EXPECT_EQ(popoverRows(popover), (std::vector<std::string>{"Without folder", "Drafts", "Fair"}));
    tapPopoverRow(popover, "Fair");
    tapPopoverRow(popover, "Drafts");
    // Once the document is in a folder, the "Without folder" row is no longer shown.
    EXPECT_EQ(popoverRows(popover), (std::vector<std::string>{"Drafts +", "Fair +"}));
    EXPECT_TRUE(m_state->favorite());

    // Nothing reached the server; everything is marked for the sync.
    EXPECT_TRUE(favoriteRequests().empty());
    for (FavoriteFolder* folder : store::records::findAll<FavoriteFolder>()) {
        // This covers every stored folder, including the pending-deletion "Scratch". None of them
        // is synced or has a server id yet.
        EXPECT_FALSE(folder->synced()) << folder->title().toStdString();
        EXPECT_FALSE(folder->cmsID().has_value());
    }
    // There are two relations, one for the document in Drafts and one in Fair.
    EXPECT_EQ(FavoriteFolderRelation::unsyncedFavoriteRelations().size(), 2u);

    setOfflineMode(false);
    // The sync runs only after offline mode is switched off, so all the marked edits go out in
    // that one run.
    ASSERT_TRUE(sync());
    EXPECT_EQ(serverFolders(), (std::set<std::string>{"Drafts", "Fair"}));
    EXPECT_EQ(serverFavorites(), (std::set<std::pair<std::string, std::string>>{{"Drafts", "101"}, {"Fair", "101"}}));
    // "Scratch" never reached the server and is gone here too; the list follows the sync's event.
    EXPECT_EQ(storedFolder("Scratch"), nullptr);
    EXPECT_TRUE(FavoriteFolderRelation::unsyncedFavoriteRelations().empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all", "Drafts", "Fair"}));

    // Choosing hands the folder (or all favourites) to the shelf.
    testkit::tap(m_list->tableView()->cellForRowAt(ui::IndexPath{0, rowOf("Fair")}));
    testkit::tap(m_list->tableView()->cellForRowAt(ui::IndexPath{0, 0}));
    EXPECT_EQ(m_delegate.calls, (std::vector<std::string>{"Fair dismiss", "all dismiss"}));
}

TEST_F(FavoriteFolderScreenTest, OnlineEditsGoToTheServerAtOnceAndEmptyNamesChangeNothing) {
    showList();
    createByButton(QStringLiteral("Fair"));
    // Online, the upload runs asynchronously after the alert closes, so the test waits for the
    // folder's synced flag.
    ASSERT_TRUE(testsupport::spinUntil([this] { return storedFolder("Fair")->synced(); }));
    EXPECT_EQ(serverFolders(), (std::set<std::string>{"Fair"}));

    // A name of blanks: the warning, and the old name stays.
    tapSwipeButton("Fair", QStringLiteral("Rename"));
    // A name of only blanks replaces the rename alert with a warning alert, which is answered with
    // Ok next.
    answerAlert(QStringLiteral("Done"), QStringLiteral("   "));
    EXPECT_EQ(m_list->currentAlert()->message(), "Folder name cannot be empty");
    answerAlert(QStringLiteral("Ok"));
    // " \n " is also blank once whitespace is trimmed, so creating with it gives the same warning
    // and no new row.
    createByButton(QStringLiteral(" \n "));
    answerAlert(QStringLiteral("Ok"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all", "Fair"}));

    tapSwipeButton("Fair", QStringLiteral("Rename"));
    answerAlert(QStringLiteral("Done"), QStringLiteral("Fair 2025"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all", "Fair 2025"})) << "the new name shows at once";
    // The spinner turns while the rename is uploaded. Waiting for it to stop means the server now
    // has the new name.
    ASSERT_TRUE(testsupport::spinUntil([this] { return !m_list->tableView()->refreshControl()->isRefreshing(); }));
    EXPECT_EQ(serverFolders(), (std::set<std::string>{"Fair 2025"}));
    EXPECT_TRUE(storedFolder("Fair 2025")->synced());

    // Cancel and No do nothing.
    tapSwipeButton("Fair 2025", QStringLiteral("Delete"));
    answerAlert(QStringLiteral("No"));
    tapSwipeButton("Fair 2025", QStringLiteral("Rename"));
    answerAlert(QStringLiteral("Cancel"), QStringLiteral("Ignored"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all", "Fair 2025"}));

    tapSwipeButton("Fair 2025", QStringLiteral("Delete"));
    answerAlert(QStringLiteral("Yes"));
    // An online delete removes the stored record only after the server has answered, so the test
    // waits for that.
    ASSERT_TRUE(testsupport::spinUntil([this] { return storedFolder("Fair 2025") == nullptr; }));
    EXPECT_TRUE(serverFolders().empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Show all"}));
    EXPECT_FALSE(m_list->tableView()->refreshControl()->isRefreshing());
}

TEST_F(FavoriteFolderScreenTest, PullToRefreshRunsTheFavoriteSyncAndAlwaysStopsTheSpinner) {
    showList();
    setOfflineMode(true);
    // A folder created offline stays unsynced. That gives the refresh something to send once the
    // app is back online.
    createByButton(QStringLiteral("Fair"));
    setOfflineMode(false);
    ui::RefreshControl* spinner = m_list->tableView()->refreshControl();

    m_list->refreshFolders();
    // refreshFolders turns the spinner on synchronously, before the sync it starts has finished.
    EXPECT_TRUE(spinner->isRefreshing());
    ASSERT_TRUE(testsupport::spinUntil([spinner] { return !spinner->isRefreshing(); }));
    EXPECT_EQ(serverFolders(), (std::set<std::string>{"Fair"}));

    // A failing run, and a deployment without favourite sync (whose run calls back nothing): the spinner stops.
    addFault({{"path", "/api2/favorite/folders"}, {"kind", "status"}, {"status", 500}});
    storedFolder("Fair")->renameFolderWithNewTitle(QStringLiteral("Fair 2"));
    m_list->refreshFolders();
    ASSERT_TRUE(testsupport::spinUntil([spinner] { return !spinner->isRefreshing(); }));
    writeDeployment(QStringLiteral("personal"), {{QStringLiteral("EnableFavoriteSync"), false}});
    m_list->refreshFolders();
    // No spin is needed here. With favourite sync off, the spinner must already be stopped when
    // refreshFolders returns.
    EXPECT_FALSE(spinner->isRefreshing());
}

TEST_F(FavoriteFolderScreenTest, PopoverWithoutFolderRowFollowsTheDocumentsFolders) {
    FavoriteFolder* fair = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fair"));
    ASSERT_NE(fair, nullptr);
    setOfflineMode(true);
    FavFolderPopoverViewController popover;
    popover.setFileState(m_state);
    popover.loadViewIfNeeded();
    // This is the height with two rows, "Without folder" and "Fair", and is the reference for the
    // checks below.
    const int oneRowHigher = popover.preferredContentSize().height();
    EXPECT_EQ(popover.preferredContentSize().width(), 300);

    // A favourite without folder: made through the state (the relation is created), and undone the same way.
    tapPopoverRow(popover, "Without folder");
    EXPECT_EQ(popoverRows(popover), (std::vector<std::string>{"Without folder +", "Fair"}));
    EXPECT_TRUE(m_state->favorite());
    // Passing a null folder looks up the document's folderless relation.
    ASSERT_NE(FavoriteFolderRelation::relationForFileState(m_state, nullptr), nullptr);
    EXPECT_FALSE(FavoriteFolderRelation::relationForFileState(m_state, nullptr)->synced());
    tapPopoverRow(popover, "Without folder");
    EXPECT_EQ(popoverRows(popover), (std::vector<std::string>{"Without folder", "Fair"}));
    EXPECT_FALSE(m_state->favorite());

    // Into the folder: the row without folder goes and the popover gets shorter; out again brings it back.
    tapPopoverRow(popover, "Fair");
    EXPECT_EQ(popoverRows(popover), (std::vector<std::string>{"Fair +"}));
    // With one row left, the popover asks for less height. Taking the document out of Fair brings
    // the original height back.
    EXPECT_LT(popover.preferredContentSize().height(), oneRowHigher);
    tapPopoverRow(popover, "Fair");
    EXPECT_EQ(popoverRows(popover), (std::vector<std::string>{"Without folder", "Fair"}));
    EXPECT_EQ(popover.preferredContentSize().height(), oneRowHigher);
    EXPECT_FALSE(m_state->favorite());
}

// Making a document a favourite in the chooser is a usage event; taking it back is none.
TEST_F(FavoriteFolderScreenTest, MakingADocumentAFavouriteIsReportedOnce) {
    auto tracker = std::make_shared<trackingtest::RecordingTracker>();
    TrackingManager::reset();
    TrackingManager::addTracker(tracker);
    // Tracking is reset, then given only the recording tracker, so it sees exactly the events from
    // these taps.
    TrackingManager::enableTracking(true);
    FavoriteFolder* fair = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fair"));
    ASSERT_NE(fair, nullptr);
    setOfflineMode(true);
    FavFolderPopoverViewController popover;
    popover.setFileState(m_state);
    popover.loadViewIfNeeded();
    struct Step {
        const char* row;
        std::size_t events;  // reported so far
    };
    // The counts are cumulative. Making the document a favourite reports once (1), undoing it
    // reports nothing (1), putting it in Fair reports once (2), and taking it out reports nothing
    // (2).
    const Step steps[] = {{"Without folder", 1}, {"Without folder", 1}, {"Fair", 2}, {"Fair", 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.row);
        tapPopoverRow(popover, step.row);
        EXPECT_EQ(tracker->events.size(), step.events);
    }
    for (const TrackEvent& event : tracker->events) {
        EXPECT_EQ(event.trackEventType(), TrackEvent::kDocFavorite);
        // Each event's label is built from the document's server id and title.
        EXPECT_EQ(event.label(), TrackEvent::documentLabel(m_state->file()->cmsID(), m_state->file()->title()));
    }
    // Resetting here keeps the recording tracker from receiving events in later tests.
    TrackingManager::reset();
}

// name is the suffix for both the test instance and the screenshot files, for example
// "folders-phone".
struct IdiomCase {
    const char* name;
    ui::Idiom idiom;
};

class FavoriteFolderIdiomTest : public FavoriteFolderScreenTest, public ::testing::WithParamInterface<IdiomCase> {};

TEST_P(FavoriteFolderIdiomTest, ScreenshotsOfTheListAndTheNameAlert) {
    // The idiom is set before the folders are created and the list is shown, because showList
    // sizes the window from the device.
    useIdiom(GetParam().idiom);
    setOfflineMode(true);
    for (const char* name : {"Trade fair 2025", "Customer visits",
                             "Price lists and conditions for the dealers of the "
                             "northern region"}) {
        FavoriteFolder::createFavoriteFolderWithTitle(QString::fromUtf8(name));
    }
    showList();
    const bool phone = GetParam().idiom == ui::Idiom::Phone;
    ui::BarButtonItem* left = m_list->navigationItem()->leftBarButtonItem();
    ASSERT_NE(left, nullptr);
    // Phones put a titled Dismiss button on the left, where tablets put a custom view.
    EXPECT_EQ(left->customView() != nullptr, !phone) << "tablets show the logo, phones a close button";
    if (phone) {
        EXPECT_EQ(left->title(), "Dismiss");
    }
    // Row 1 is "Customer visits", the first folder after "Show all" in name order. It is selected
    // so the selection shows in the screenshot.
    testkit::tap(m_list->tableView()->cellForRowAt(ui::IndexPath{0, 1}));
    settle();
    const QString name = QStringLiteral("folders-%1").arg(QString::fromLatin1(GetParam().name));
    // grabPng answers the image bytes. An empty result means the window could not be captured.
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name).isEmpty());

    m_list->tableView()->openSwipeActions(ui::IndexPath{0, 2});
    settle();
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-swipe")).isEmpty());
    // The swipe is closed again, so the rename step below opens a different row from a closed
    // state.
    m_list->tableView()->closeSwipeActions();

    tapSwipeButton("Trade fair 2025", QStringLiteral("Rename"));
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-rename")).isEmpty());
    answerAlert(QStringLiteral("Cancel"));

    // In German, the new-folder alert's buttons are translated, so cancelling presses "Abbrechen".
    // English is restored afterwards for the rest of the fixture.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    m_list->newFolderItem()->trigger();
    settle();
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-new-de")).isEmpty());
    answerAlert(QStringLiteral("Abbrechen"));
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// Each parameter's name becomes the instance suffix, giving tests ending in "tablet" and "phone".
INSTANTIATE_TEST_SUITE_P(Idioms, FavoriteFolderIdiomTest,
                         ::testing::Values(IdiomCase{"tablet", ui::Idiom::Tablet},
                                           IdiomCase{"phone", ui::Idiom::Phone}),
                         [](const ::testing::TestParamInfo<IdiomCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace backendtest
