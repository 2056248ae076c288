// The shelf screen against the emulator's generated content after a complete sync: what each shelf type lists,
// grid and list modes, the sort sheet, a later sync reaching the visible shelf, the single-tap/double-tap
// arbitration, the 30-minute reload on a manual clock, the favourites' own order, the phone's list buttons, and
// screenshots at both idioms.
#include "app/backend/SyncManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/shell/common/DocumentViewerServices.h"
#include "app/shell/favorites/FavoriteFolderViewController.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/CoverDownloader.h"
#include "app/shell/library/CoverImageCache.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/GrabberView.h"
#include "app/shell/library/ListCell.h"
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfCollectionViewLayout.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomSplitViewController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Predicate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/ReorderLayout.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/foundation/tracking/TrackingSink.h"
#include "tests/app/shell/LibraryTestWorld.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace backendtest {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

std::vector<qint64> shownIDs(ShelfViewController* shelf) {
    std::vector<qint64> ids;
    if (store::FetchedResultsController* results = shelf->fetchedResultsController()) {
        for (store::ManagedObject* object : results->fetchedObjects()) {
            File* file = static_cast<FileState*>(object)->file();
            ids.push_back(file && file->cmsID() ? *file->cmsID() : -1);
        }
    }
    return ids;
}

std::set<qint64> asSet(const std::vector<qint64>& ids) {
    return {ids.begin(), ids.end()};
}

FileCategory* storedCategory(const std::string& id) {
    return store::records::defaultContext().fetchFirst<FileCategory>(FileCategory::fetchRequest().where(
        store::Predicate::equal(QStringLiteral("cmsID"), QVariant::fromValue(std::stoll(id))) &&
        store::Predicate::equal(QStringLiteral("locale"),
                                QVariant::fromValue(LocaleManager::getCurrentLocale()->objectID()))));
}

std::vector<FileState*> currentUserStates() {
    return store::records::defaultContext().fetch<FileState>(FileState::fetchRequest().where(store::Predicate::equal(
        QStringLiteral("user"), QVariant::fromValue(AccountManager::currentUser()->objectID()))));
}

FileState* stateOf(qint64 cmsID) {
    for (FileState* state : currentUserStates()) {
        if (state->file() && state->file()->cmsID() == cmsID) {
            return state;
        }
    }
    return nullptr;
}

// Lets the screens come to rest after a tap: what it queued has run and no slide or fade is under way.
void settleScreens() {
    testsupport::drainMainQueue();
    EXPECT_TRUE(testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; }));
    testsupport::drainMainQueue();
}

GrabberView* grabberOf(ui::CollectionViewCell* cell) {
    if (auto* shelfCell = qobject_cast<ShelfCell*>(cell)) {
        return shelfCell->grabberView();
    }
    auto* listCell = qobject_cast<ListCell*>(cell);
    return listCell ? listCell->grabberView() : nullptr;
}

CoverView* coverViewOf(ui::CollectionViewCell* cell) {
    if (auto* shelfCell = qobject_cast<ShelfCell*>(cell)) {
        return shelfCell->coverView();
    }
    auto* listCell = qobject_cast<ListCell*>(cell);
    return listCell ? listCell->coverView() : nullptr;
}

int requestsContaining(const std::vector<std::string>& requests, const std::string& part) {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& request) {
        return request.find(part) != std::string::npos;
    }));
}

class ShelfViewControllerTest : public LibraryTestWorld {
protected:
    void TearDown() override {
        // Covers still on their way would keep their connections to the emulator open while it stops.
        testsupport::spinUntil([] { return CoverDownloader::shared().runningCount() == 0; });
        core::UserDefaults::standard().setValue(QString::fromLatin1(ShelfViewController::kListLayoutKey), false);
        DocumentViewerServices::setShared(nullptr);
        LibraryTestWorld::TearDown();
    }

    // The shelf inside its navigation stack in a shown window; waits until its first server reload is over.
    ShelfViewController* showShelf(int type, dispatch::Clock& clock = dispatch::Clock::system()) {
        ShelfViewController* shelf = ShelfViewController::initWithShelfType(type, clock);
        showWindow(new CustomNavigationController(shelf));
        waitUntilIdle(shelf);
        return shelf;
    }

    void waitUntilIdle(ShelfViewController* shelf) {
        EXPECT_TRUE(testsupport::spinUntil([shelf] { return shelf->busyView() == nullptr; }));
        testsupport::drainMainQueue();
        shelf->collectionView()->layoutIfNeeded();
    }

    // Waits until every visible cell shows its cover or its placeholder and no cover transfer is under way.
    static bool waitForVisibleCovers(ShelfViewController* shelf) {
        ui::CollectionView* collection = shelf->collectionView();
        return testsupport::spinUntil([collection] {
            collection->layoutIfNeeded();
            for (ui::CollectionViewCell* cell : collection->visibleCells()) {
                const CoverView* cover = coverViewOf(cell);
                if (!cover || cover->coverState() == CoverView::CoverState::None ||
                    cover->coverState() == CoverView::CoverState::Loading) {
                    return false;
                }
            }
            return CoverDownloader::shared().runningCount() == 0;
        });
    }

    // The leaf category of the current locale with the most documents.
    std::string fullestLeaf() const {
        std::string best;
        std::size_t most = 0;
        for (int i = 0;; ++i) {
            std::string leaf;
            try {
                leaf = categoryAtDepth(2, i);
            } catch (const std::out_of_range&) {
                break;
            }
            if (categoryDocumentIDs(leaf).size() > most) {
                most = categoryDocumentIDs(leaf).size();
                best = leaf;
            }
        }
        return best;
    }

    // Outlives the window, whose busy views and timers run on it.
    dispatch::ManualClock m_clock;

    // Makes the first `count` highlights favourites of the current user, as the favourite sync would.
    std::vector<qint64> makeFavorites(int count) {
        std::vector<qint64> chosen;
        for (qint64 id : highlightIDs()) {
            if (static_cast<int>(chosen.size()) == count) {
                break;
            }
            FileState* state = stateOf(id);
            if (state) {
                state->setFavorite(true);
                chosen.push_back(id);
            }
        }
        EXPECT_FALSE(store::records::defaultContext().save().has_value());
        return chosen;
    }
};

// Each shelf type lists exactly the documents its filter selects from the synced store.
TEST_F(ShelfViewControllerTest, EachShelfTypeListsWhatItsFilterSelects) {
    const std::vector<qint64> favorites = makeFavorites(3);
    ASSERT_EQ(favorites.size(), 3u);
    const std::string leaf = categoryAtDepth(2, 1);
    const std::set<qint64> inLeaf = categoryDocumentIDs(leaf);
    ASSERT_FALSE(inLeaf.empty());
    ASSERT_FALSE(highlightIDs().empty());

    struct Case {
        const char* name;
        int type;
        std::function<void(ShelfViewController*)> choose;
        std::set<qint64> expected;
        QString title;
    };
    const std::vector<Case> cases = {
        {"highlights", ShelfViewController::Highlights, {}, highlightIDs(), QStringLiteral("Highlights")},
        // The categories shelf shows the highlights until a category is chosen.
        {"categories before a choice",
         ShelfViewController::Categories,
         {},
         highlightIDs(),
         QStringLiteral("Highlights")},
        {"a chosen leaf category", ShelfViewController::Categories,
         [&](ShelfViewController* shelf) { shelf->categoryViewController(nullptr, storedCategory(leaf), true, false); },
         inLeaf, storedCategory(leaf)->name()},
        {"favourites",
         ShelfViewController::Favorites,
         {},
         std::set<qint64>(favorites.begin(), favorites.end()),
         QStringLiteral("Favorites")},
        // Without a chosen place the locations shelf shows nothing, under its tab's title.
        {"locations without a place", ShelfViewController::Locations, {}, {}, QStringLiteral("Locations")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfViewController* shelf = showShelf(c.type);
        if (c.choose) {
            c.choose(shelf);
            waitUntilIdle(shelf);
        }
        const std::vector<qint64> shown = shownIDs(shelf);
        EXPECT_EQ(asSet(shown), c.expected);
        EXPECT_EQ(shown.size(), c.expected.size()) << "no document twice";
        EXPECT_EQ(shelf->collectionView()->numberOfItemsInSection(0), static_cast<int>(c.expected.size()));
        EXPECT_EQ(shelf->navigationItem()->title(), c.title);
        // An empty shelf says so instead of showing nothing.
        EXPECT_EQ(shelf->emptyLabel()->isVisible(), c.expected.empty());
        m_window.reset();
    }
    EXPECT_EQ(ShelfViewController::initWithShelfType(5), nullptr);
    EXPECT_EQ(ShelfViewController::initWithShelfType(0), nullptr);
}

// The layout button flips the one flag of all shelves, stores it, and the shelf lays its cells out as list rows.
TEST_F(ShelfViewControllerTest, TheLayoutButtonSwitchesBetweenGridAndListForEveryShelf) {
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights);
    EXPECT_FALSE(ShelfViewController::isListLayout());
    const int width = shelf->collectionView()->viewport()->width();
    EXPECT_EQ(shelf->itemSize(),
              ShelfCollectionViewLayout::itemSizeFor(ShelfCollectionViewLayout::Mode::Grid, ui::Idiom::Tablet, width));
    EXPECT_EQ(shelf->itemSize().height(), Theme::shelfCellSize().height());
    ASSERT_FALSE(shelf->collectionView()->visibleCells().isEmpty());
    EXPECT_EQ(shelf->collectionView()->visibleCells().first()->reuseIdentifier(),
              QString::fromLatin1(ShelfViewController::kShelfCellID));

    shelf->layoutButton()->trigger();
    shelf->collectionView()->layoutIfNeeded();
    EXPECT_TRUE(core::UserDefaults::standard().boolValue(QString::fromLatin1(ShelfViewController::kListLayoutKey)));
    EXPECT_EQ(shelf->itemSize(), QSize(width / 2, ShelfViewController::kListItemHeight));
    ASSERT_FALSE(shelf->collectionView()->visibleCells().isEmpty());
    for (ui::CollectionViewCell* cell : shelf->collectionView()->visibleCells()) {
        EXPECT_EQ(cell->reuseIdentifier(), QString::fromLatin1(ShelfViewController::kListCellID));
        EXPECT_EQ(cell->height(), ShelfViewController::kListItemHeight);
    }
    // A shelf made later starts in list mode too.
    std::unique_ptr<ShelfViewController> later(ShelfViewController::initWithShelfType(ShelfViewController::Favorites));
    EXPECT_TRUE(later->isListLayout());

    shelf->layoutButton()->trigger();
    EXPECT_FALSE(ShelfViewController::isListLayout());
    EXPECT_EQ(shelf->itemSize().height(), Theme::shelfCellSize().height());
}

// The sort sheet orders the shelf by title, by date (newest first) and by the server's order of the category.
TEST_F(ShelfViewControllerTest, TheSortSheetOrdersTheShelf) {
    ShelfViewController* shelf = showShelf(ShelfViewController::Categories);
    const std::string leaf = fullestLeaf();
    shelf->categoryViewController(nullptr, storedCategory(leaf), true, false);
    waitUntilIdle(shelf);
    ASSERT_GE(shownIDs(shelf).size(), 3u);

    struct Case {
        const char* button;
        std::function<bool(FileState*, FileState*)> inOrder;
        qint64 stored;
    };
    const std::vector<Case> cases = {
        {"Sort by title",
         [](FileState* a, FileState* b) {
             return QString::localeAwareCompare(a->file()->title(), b->file()->title()) <= 0;
         },
         1},
        {"Sort by date", [](FileState* a, FileState* b) { return a->file()->modified() >= b->file()->modified(); }, 2},
        {"Sort by server setting",
         [](FileState* a, FileState* b) { return a->position().value_or(-1) <= b->position().value_or(-1); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        shelf->actionButton()->trigger();
        ASSERT_EQ(testkit::visibleAlerts().size(), 1);
        ASSERT_TRUE(testkit::pressAlertButton(QString::fromLatin1(c.button)));
        testsupport::drainMainQueue();
        const auto& objects = shelf->fetchedResultsController()->fetchedObjects();
        ASSERT_EQ(objects.size(), shownIDs(shelf).size());
        for (std::size_t i = 1; i < objects.size(); ++i) {
            EXPECT_TRUE(c.inOrder(static_cast<FileState*>(objects[i - 1]), static_cast<FileState*>(objects[i])))
                << "rows " << i - 1 << " and " << i;
        }
        EXPECT_EQ(core::UserDefaults::standard().value(QStringLiteral("SHELF_SORT")).toLongLong(), c.stored);
    }
    // The server order is the order of the category's sortings: positions were filled before the fetch.
    const auto& objects = shelf->fetchedResultsController()->fetchedObjects();
    EXPECT_TRUE(std::all_of(objects.begin(), objects.end(), [](store::ManagedObject* object) {
        return static_cast<FileState*>(object)->position().has_value();
    }));

    // "Mark as read" marks every document the shelf shows.
    shelf->actionButton()->trigger();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Mark as read")));
    testsupport::drainMainQueue();
    for (store::ManagedObject* object : shelf->fetchedResultsController()->fetchedObjects()) {
        EXPECT_TRUE(static_cast<FileState*>(object)->read());
    }

    // A second touch of the action button closes the sheet without a choice.
    shelf->actionButton()->trigger();
    ASSERT_EQ(testkit::visibleAlerts().size(), 1);
    shelf->actionButton()->trigger();
    testsupport::drainMainQueue();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
}

// The shelf judges publication and highlight periods by its own clock: in June 2098 the highlight whose period
// starts in 2098 shows as well.
TEST_F(ShelfViewControllerTest, PeriodsAreJudgedByTheShelfsClock) {
    const QDateTime june2098(QDate(2098, 6, 1), QTime(12, 0));
    dispatch::ManualClock later(dispatch::Clock::TimePoint(std::chrono::milliseconds(june2098.toMSecsSinceEpoch())));
    const std::set<qint64> expected = highlightIDsAt("2098-06-01 12:00:00");
    ASSERT_NE(expected, highlightIDs()) << "the content has a highlight period that starts in 2098";
    ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Highlights, later);
    std::unique_ptr<ShelfViewController> owner(shelf);
    shelf->loadViewIfNeeded();
    EXPECT_EQ(asSet(shownIDs(shelf)), expected);
}

// A content update that selects what the shelf already shows leaves its cells alone: no cell is configured again
// and no cover is fetched twice, however often the shelf appears or is sorted the same way.
TEST_F(ShelfViewControllerTest, TheFirstAppearanceKeepsTheListItsViewWasLoadedWith) {
    // A shelf's view loads as it first appears, in one turn of the event loop: fetching every state again for the
    // appearance doubled the time to the shelf's first frame. A later appearance fetches afresh.
    ASSERT_FALSE(highlightIDs().empty());
    ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Highlights);
    auto* navigation = new CustomNavigationController(shelf);
    shelf->loadViewIfNeeded();
    const QPointer<store::FetchedResultsController> loaded = shelf->fetchedResultsController();
    ASSERT_NE(loaded, nullptr);
    showWindow(navigation);
    EXPECT_EQ(shelf->fetchedResultsController(), loaded.data()) << "the list was fetched again";
    waitUntilIdle(shelf);
    EXPECT_FALSE(shownIDs(shelf).empty());

    navigation->beginAppearanceTransition(false, false);
    navigation->endAppearanceTransition();
    navigation->beginAppearanceTransition(true, false);
    navigation->endAppearanceTransition();
    EXPECT_NE(shelf->fetchedResultsController(), loaded.data()) << "a later appearance fetches afresh";
    waitUntilIdle(shelf);
}

TEST_F(ShelfViewControllerTest, AnUpdateThatChangesNothingKeepsTheCells) {
    // As on a first start, no cover is in memory: each is fetched once, while cells are configured and configured
    // again as the first list and the highlights' own request land.
    CoverImageCache::shared().clear();
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights);
    ui::CollectionView* collection = shelf->collectionView();
    // Every visible cover is shown, and no transfer is under way.
    ASSERT_TRUE(testsupport::spinUntil([collection] {
        for (ui::CollectionViewCell* cell : collection->visibleCells()) {
            if (qobject_cast<ShelfCell*>(cell)->coverView()->coverState() != CoverView::CoverState::Cover) {
                return false;
            }
        }
        return CoverDownloader::shared().runningCount() == 0;
    }));
    const QList<ui::CollectionViewCell*> before = collection->visibleCells();
    ASSERT_FALSE(before.isEmpty());
    std::map<ui::CollectionViewCell*, FileState*> shown;
    for (ui::CollectionViewCell* cell : before) {
        shown[cell] = qobject_cast<ShelfCell*>(cell)->fileState();
    }
    clearRequestLog();

    shelf->updateContentFilter();
    shelf->setupLayout();
    shelf->navigationController()->beginAppearanceTransition(false, false);
    shelf->navigationController()->endAppearanceTransition();
    shelf->navigationController()->beginAppearanceTransition(true, false);
    shelf->navigationController()->endAppearanceTransition();
    waitUntilIdle(shelf);
    testsupport::spinUntil([] { return CoverDownloader::shared().runningCount() == 0; });

    for (ui::CollectionViewCell* cell : collection->visibleCells()) {
        ASSERT_TRUE(shown.contains(cell));
        EXPECT_EQ(qobject_cast<ShelfCell*>(cell)->fileState(), shown[cell]);
    }
    EXPECT_EQ(requestsContaining(loggedRequests(), "/uploads/thumbs/"), 0) << "no cover fetched again";
}

// A later sync that adds, changes and deletes highlights reaches the shelf on screen without a new list.
TEST_F(ShelfViewControllerTest, ASyncUpdatesTheVisibleShelfInPlace) {
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights);
    const std::vector<qint64> before = shownIDs(shelf);
    ASSERT_GE(before.size(), 3u);
    store::FetchedResultsController* results = shelf->fetchedResultsController();
    auto cellShowing = [shelf](qint64 id) -> ui::CollectionViewCell* {
        for (ui::CollectionViewCell* cell : shelf->collectionView()->visibleCells()) {
            auto* shelfCell = qobject_cast<ShelfCell*>(cell);
            if (shelfCell && shelfCell->fileState() && shelfCell->fileState()->file()->cmsID() == id) {
                return cell;
            }
        }
        return nullptr;
    };
    // A row the sync does not touch keeps its cell: the shelf is updated in place, not reloaded.
    ASSERT_GE(before.size(), 4u);
    ui::CollectionViewCell* untouched = cellShowing(before[3]);
    ASSERT_NE(untouched, nullptr);

    const json added = edit("POST", "/_control/content/documents",
                            {{"copyOf", std::to_string(before[0])}, {"title", "Added between syncs"}});
    ASSERT_TRUE(added.value("success", false)) << added;
    const std::string addedID =
        added["id"].is_string() ? added["id"].get<std::string>() : std::to_string(added["id"].get<long long>());
    edit("PATCH", "/_control/content/documents/" + std::to_string(before[1]), {{"title", "Changed between syncs"}});
    edit("DELETE", "/_control/content/documents/" + std::to_string(before[2]));
    ASSERT_TRUE(syncAll());
    // The highlights come with their own request, as the shelf makes it on appearing.
    bool reloaded = false;
    InterfaceManager::sharedInstance().getHighlightsFromAPIWithCompletionBlock([&] { reloaded = true; },
                                                                               [&](const Error&) { reloaded = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return reloaded; }));
    // The imports' saves reach the shelf's list through the main queue.
    EXPECT_TRUE(testsupport::spinUntil([&] {
        const std::set<qint64> shown = asSet(shownIDs(shelf));
        return shown.contains(std::stoll(addedID)) && !shown.contains(before[2]);
    }));
    testsupport::drainMainQueue();
    shelf->collectionView()->layoutIfNeeded();

    EXPECT_EQ(shelf->fetchedResultsController(), results) << "the shelf kept its list";
    EXPECT_EQ(cellShowing(before[3]), untouched);
    ASSERT_NE(cellShowing(before[1]), nullptr);
    EXPECT_TRUE(
        qobject_cast<ShelfCell*>(cellShowing(before[1]))->titleLabel()->text().startsWith(QStringLiteral("Changed")));
    EXPECT_EQ(cellShowing(before[2]), nullptr);
    const std::set<qint64> after = asSet(shownIDs(shelf));
    EXPECT_TRUE(after.contains(std::stoll(addedID)));
    EXPECT_TRUE(after.contains(before[1]));
    EXPECT_FALSE(after.contains(before[2]));
    EXPECT_EQ(stateOf(before[1])->file()->title(), QStringLiteral("Changed between syncs"));
    EXPECT_EQ(shelf->collectionView()->numberOfItemsInSection(0), static_cast<int>(after.size()));
}

// Stands for the document viewer: counts the open requests and makes a bare overlay.
class OverlayCountingViewer final : public DocumentViewerServices {
public:
    void openFile(File*, QWidget*, Completion, ErrorBlock) override { ++openRequests; }
    ui::ViewController* fileViewControllerForFile(File*) override { return nullptr; }
    ui::ViewController* overlayForFileState(FileState*, ShelfViewController*) override {
        ++overlays;
        return new ui::ViewController;
    }
    int openRequests = 0;
    int overlays = 0;
};

// One tap shows the overlay after a sixth of a second; two quick taps open the document and show nothing.
TEST_F(ShelfViewControllerTest, ASingleTapWaitsForADoubleTap) {
    auto viewer = std::make_shared<OverlayCountingViewer>();
    DocumentViewerServices::setShared(viewer);
    dispatch::ManualClock& clock = m_clock;
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights, clock);
    ui::CollectionView* collection = shelf->collectionView();
    ASSERT_FALSE(collection->visibleCells().isEmpty());
    ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    const QPoint centre = cell->geometry().center();

    testkit::tap(collection->viewport(), centre);
    EXPECT_EQ(shelf->overlay(), nullptr) << "not before the delay";
    testkit::advance(clock, std::chrono::milliseconds(100));
    EXPECT_EQ(shelf->overlay(), nullptr);
    testkit::advance(clock, std::chrono::milliseconds(70));
    ASSERT_NE(shelf->overlay(), nullptr);
    EXPECT_EQ(shelf->overlay()->view()->geometry(), shelf->view()->rect());
    EXPECT_EQ(viewer->openRequests, 0);

    // A second single tap replaces the overlay; there is never more than one.
    testkit::advance(clock, std::chrono::milliseconds(400));
    QPointer<ui::ViewController> first(shelf->overlay());
    testkit::tap(collection->viewport(), centre);
    testkit::advance(clock, std::chrono::milliseconds(170));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(viewer->overlays, 2);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(shelf->overlay(), nullptr);
    EXPECT_EQ(shelf->childViewControllers().count(shelf->overlay()), 1);

    testkit::advance(clock, std::chrono::milliseconds(400));
    testkit::doubleTap(collection->viewport(), centre);
    testkit::advance(clock, std::chrono::milliseconds(400));
    EXPECT_EQ(viewer->overlays, 2) << "a double tap suppresses the overlay";
    EXPECT_EQ(viewer->openRequests, 1);
}

// The highlights and categories shelves reload from the server on their first appearance and then only after 30
// minutes on the clock.
TEST_F(ShelfViewControllerTest, ShelvesReloadAtMostEveryThirtyMinutes) {
    struct Case {
        int type;
        std::string request;
    };
    for (const Case& c : {Case{ShelfViewController::Highlights, "/highlight/list/"},
                          Case{ShelfViewController::Categories, "/category/list/"}}) {
        SCOPED_TRACE(c.request);
        dispatch::ManualClock clock;
        clearRequestLog();
        ShelfViewController* shelf = showShelf(c.type, clock);
        auto requests = [this, &c] { return requestsContaining(loggedRequests(), c.request); };
        // The server has seen the requests once the client has its answers back.
        auto settled = [&](int expected) {
            EXPECT_TRUE(testsupport::spinUntil([&] { return requests() >= expected; }));
            EXPECT_TRUE(testsupport::spinUntil([this] { return allRequestsAnswered(); }));
            return requests();
        };
        EXPECT_EQ(settled(1), 1);
        EXPECT_TRUE(shelf->isReloadTimerRunning());

        auto reappear = [&] {
            shelf->navigationController()->beginAppearanceTransition(false, false);
            shelf->navigationController()->endAppearanceTransition();
            shelf->navigationController()->beginAppearanceTransition(true, false);
            shelf->navigationController()->endAppearanceTransition();
            waitUntilIdle(shelf);
        };
        testkit::advance(clock, std::chrono::minutes(29));
        reappear();
        EXPECT_EQ(settled(1), 1) << "within 30 minutes the stored content shows";
        testkit::advance(clock, std::chrono::minutes(1));
        EXPECT_TRUE(shelf->reloadOnce());
        reappear();
        EXPECT_EQ(settled(2), 2);
        EXPECT_FALSE(shelf->reloadOnce());
        EXPECT_TRUE(shelf->isReloadTimerRunning());
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Dropping a favourite gives exactly the order the user made, and the order stays when the shelf is made again. The
// favourites hold numbers that are not their rows (other states of the store hold numbers too), which is where
// renumbering by rows alone would scramble them.
TEST_F(ShelfViewControllerTest, DraggingFavouritesKeepsTheDroppedOrder) {
    const std::vector<qint64> favorites = makeFavorites(6);
    ASSERT_EQ(favorites.size(), 6u);
    struct Case {
        const char* name;
        std::vector<qint64> numbers;  // sortIdManual of the favourites in row order A..F before the drag
        int from;
        int to;
        std::string order;  // rows after the drop
    };
    const std::vector<Case> cases = {
        {"first to last", {3, 8, 10, 15, 20, 31}, 0, 5, "BCDEFA"},
        {"last to first", {3, 8, 10, 15, 20, 31}, 5, 0, "FABCDE"},
        {"middle downwards", {3, 8, 10, 15, 20, 31}, 1, 3, "ACDBEF"},
        {"middle upwards", {3, 8, 10, 15, 20, 31}, 4, 1, "AEBCDF"},
        {"one step down", {3, 8, 10, 15, 20, 31}, 2, 3, "ABDCEF"},
        {"a drop on itself", {3, 8, 10, 15, 20, 31}, 2, 2, "ABCDEF"},
        {"rows numbered from 0", {0, 1, 2, 3, 4, 5}, 2, 5, "ABDEFC"},
        {"equal numbers", {4, 4, 4, 9, 9, 12}, 0, 2, "BCADEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every other state of the store lies after the favourites, so that they keep their rows A..F.
        for (FileState* state : currentUserStates()) {
            state->setSortIdManual(1000);
        }
        for (std::size_t i = 0; i < favorites.size(); ++i) {
            stateOf(favorites[i])->setSortIdManual(c.numbers[i]);
        }
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        auto letters = [&](ShelfViewController* shelf) {
            std::string order;
            for (qint64 id : shownIDs(shelf)) {
                const auto found = std::find(favorites.begin(), favorites.end(), id);
                order += found == favorites.end() ? '?' : static_cast<char>('A' + (found - favorites.begin()));
            }
            return order;
        };
        // The shelf numbers the whole store before the user can drag; that keeps the order.
        ShelfViewController* shelf = showShelf(ShelfViewController::Favorites);
        if (c.numbers[0] != c.numbers[1]) {
            ASSERT_EQ(letters(shelf), "ABCDEF");
        }
        // Equal numbers show in an order of the store's choosing; the drag works on the rows as shown.
        const std::string shown = letters(shelf);
        std::string expected = c.order;
        if (shown != "ABCDEF") {
            std::string moved = shown;
            const char item = moved[static_cast<std::size_t>(c.from)];
            moved.erase(static_cast<std::size_t>(c.from), 1);
            moved.insert(static_cast<std::size_t>(c.to), 1, item);
            expected = moved;
        }
        // The drag as the reorder layout reports it: one step per slot passed, then the drop.
        shelf->willBeginDragging(ui::IndexPath{0, c.from});
        for (int row = c.from; row != c.to; row += c.to > c.from ? 1 : -1) {
            shelf->moveItem(ui::IndexPath{0, row}, ui::IndexPath{0, c.to > c.from ? row + 1 : row - 1});
        }
        shelf->didEndDragging(ui::IndexPath{0, c.to});
        EXPECT_EQ(letters(shelf), expected);
        EXPECT_FALSE(store::records::defaultContext().hasChanges()) << "the order is saved";
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A new shelf over the saved store shows the same order.
        ShelfViewController* again = showShelf(ShelfViewController::Favorites);
        EXPECT_EQ(letters(again), expected);
        m_window.reset();
    }
}

// Typing filters only when the deployment turns instant results on; the search button asks the server and shows
// its hits; the cancel button clears the search.
TEST_F(ShelfViewControllerTest, SearchFiltersByTypingOnlyWhenInstantResultsAreOn) {
    const json& someDocument = generated()["documents"][0];
    const QString title = QString::fromStdString(someDocument["title"].get<std::string>());
    const QString word = title.section(u' ', 0, 0);
    for (bool instant : {false, true}) {
        SCOPED_TRACE(instant ? "instant results" : "search button");
        writeDeployment(QStringLiteral("personal"),
                        {{QStringLiteral("LoginSecret"), QString::fromStdString(generated()["appSecret"])},
                         {QStringLiteral("InstantSearchResultsEnabled"), instant}});
        ShelfViewController* shelf = showShelf(ShelfViewController::Highlights);
        const std::vector<qint64> highlights = shownIDs(shelf);
        clearRequestLog();
        shelf->searchBar()->setText(word);
        if (!instant) {
            EXPECT_EQ(shownIDs(shelf), highlights) << "typing alone does not filter";
            emit shelf->searchBar()->searchButtonClicked();
            // The server logs the search before it answers; the shelf ends its refresh once the hits are stored.
            auto* refresh = shelf->collectionView()->findChild<ui::RefreshControl*>();
            EXPECT_TRUE(testsupport::spinUntil([&] {
                return requestsContaining(loggedRequests(), "/search/") == 1 && shelf->busyView() == nullptr &&
                       (!refresh || !refresh->isRefreshing());
            }));
            testsupport::drainMainQueue();
        }
        EXPECT_EQ(shelf->navigationItem()->title(), QStringLiteral("Search"));
        // The search finds the word in titles and in the metatags, in the current locale, whatever the periods.
        std::set<qint64> expected;
        for (const json& document : generated()["documents"]) {
            bool inLocale = false;
            for (const json& locale : document["_locales"]) {
                inLocale = inLocale || (locale.is_string() ? locale.get<std::string>() : locale.dump()) == m_locale;
            }
            bool matches =
                QString::fromStdString(document["title"].get<std::string>()).contains(word, Qt::CaseInsensitive);
            for (const json& tag : document.value("metatags", json::array())) {
                matches = matches || QString::fromStdString(tag.get<std::string>()).contains(word, Qt::CaseInsensitive);
            }
            if (inLocale && matches) {
                expected.insert(std::stoll(document["id"].get<std::string>()));
            }
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(asSet(shownIDs(shelf)), expected);
        emit shelf->searchBar()->cancelButtonClicked();
        EXPECT_EQ(shelf->navigationItem()->title(), QStringLiteral("Highlights"));
        EXPECT_EQ(asSet(shownIDs(shelf)), asSet(highlights));
        m_window.reset();
    }
}

// A language switch drops the chosen category: the categories shelf shows the highlights again and reloads them on
// its next appearance. The locations shelf is no browsing shelf: it stays the locations shelf, and the favourites
// keep their own list.
TEST_F(ShelfViewControllerTest, ALanguageSwitchReturnsOnlyTheBrowsingShelvesToTheHighlights) {
    const std::vector<qint64> favorites = makeFavorites(2);
    ASSERT_EQ(favorites.size(), 2u);
    struct Case {
        const char* name;
        int type;
        std::function<void(ShelfViewController*)> choose;
        int filterType;
        QString title;
        std::set<qint64> expected;
        // The switch asks the shelf to reload from the server on its next appearance.
        bool reloads;
    };
    const std::vector<Case> cases = {
        {"a chosen category", ShelfViewController::Categories,
         [&](ShelfViewController* shelf) {
             shelf->categoryViewController(nullptr, storedCategory(fullestLeaf()), true, false);
         },
         ShelfDatabaseFilter::kHighlights, QStringLiteral("Highlights"), highlightIDs(), true},
        {"locations", ShelfViewController::Locations, {}, ShelfDatabaseFilter::kBeacon, QStringLiteral("Locations"),
         {}, false},
        {"favourites",
         ShelfViewController::Favorites,
         {},
         ShelfDatabaseFilter::kFavorites,
         QStringLiteral("Favorites"),
         asSet(favorites),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfViewController* shelf = showShelf(c.type);
        if (c.choose) {
            c.choose(shelf);
            ASSERT_NE(shelf->currentCategory(), nullptr);
        }
        if (c.reloads) {
            EXPECT_FALSE(shelf->reloadOnce());
        }
        LocaleManager::setCurrentLocale(LocaleManager::getCurrentLocale());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        testsupport::drainMainQueue();
        EXPECT_EQ(shelf->currentCategory(), nullptr);
        EXPECT_EQ(shelf->databaseFilter()->filterType(), c.filterType);
        EXPECT_EQ(shelf->navigationItem()->title(), c.title);
        EXPECT_EQ(asSet(shownIDs(shelf)), c.expected);
        if (c.reloads) {
            EXPECT_TRUE(shelf->reloadOnce());
        }
        m_window.reset();
    }
}

// A download of a shown document: while it is queued the cell shows the progress bar instead of the title and a
// double tap does not open it; when it ends the title is back and the cover carries the downloaded badge.
TEST_F(ShelfViewControllerTest, ADownloadShowsItsProgressOnTheCellAndEndsWithTheDownloadedBadge) {
    auto viewer = std::make_shared<PlainDocumentViewer>();
    DocumentViewerServices::setShared(viewer);
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights, m_clock);
    ui::CollectionView* collection = shelf->collectionView();
    auto* cell = qobject_cast<ShelfCell*>(collection->cellForItemAt(ui::IndexPath{0, 0}));
    ASSERT_NE(cell, nullptr);
    FileState* state = cell->fileState();
    ASSERT_NE(state, nullptr);
    const qint64 id = *state->file()->cmsID();
    ASSERT_FALSE(state->file()->downloaded());
    EXPECT_FALSE(cell->isShowingProgress());
    EXPECT_FALSE(cell->coverView()->isBadgeVisible(CoverView::Badge::Saved));

    std::vector<double> progress;
    bool done = false;
    SyncManager::sharedInstance()->downloadFileWithID(
        id, [&] { done = true; }, [&](double value) { progress.push_back(value); }, [&](const Error&) { done = true; });
    ASSERT_TRUE(SyncManager::sharedInstance()->isInDownloadQueueWithFileID(id));
    collection->reloadData();
    collection->layoutIfNeeded();
    cell = qobject_cast<ShelfCell*>(collection->cellForItemAt(ui::IndexPath{0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isShowingProgress()) << "a queued document shows its progress";
    const QPoint centre = cell->geometry().center();
    testkit::doubleTap(collection->viewport(), centre);
    EXPECT_EQ(viewer->openRequests(), 0) << "a queued document is not opened";

    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30)));
    testsupport::drainMainQueue();
    collection->layoutIfNeeded();
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(stateOf(id)->file()->downloaded());
    cell = qobject_cast<ShelfCell*>(collection->cellForItemAt(ui::IndexPath{0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(testsupport::spinUntil(
        [&] { return !cell->isShowingProgress() && cell->coverView()->isBadgeVisible(CoverView::Badge::Saved); }));
    // Now that it is on the device a double tap asks the viewer to open it. The earlier taps must lie further back
    // than a double tap's interval on the shelf's clock.
    testkit::advance(m_clock, std::chrono::milliseconds(400));
    testkit::doubleTap(collection->viewport(), centre);
    EXPECT_EQ(viewer->openRequests(), 1);
}

// The generated content's slideshow media are addressed at the server the content is served from: a document's
// download brings its media along, each stored where the document's slideshows find it.
TEST_F(ShelfViewControllerTest, ADocumentIsDownloadedWithTheMediaOfItsSlideshows) {
    File* withMedia = nullptr;
    for (FileState* state : currentUserStates()) {
        if (state->file() && !state->file()->downloaded() && !state->file()->resources().empty()) {
            withMedia = state->file();
            break;
        }
    }
    ASSERT_NE(withMedia, nullptr) << "the generated content has documents with slideshows";
    const qint64 id = *withMedia->cmsID();
    bool done = false;
    std::optional<Error> failed;
    SyncManager::sharedInstance()->downloadFileWithID(
        id, [&] { done = true; }, nullptr,
        [&](const Error& error) {
            failed = error;
            done = true;
        });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(60)));
    testsupport::drainMainQueue();
    ASSERT_FALSE(failed.has_value()) << failed->logText().toStdString();
    File* downloaded = stateOf(id)->file();
    ASSERT_TRUE(downloaded->downloaded());
    for (const Resource* medium : downloaded->resources()) {
        SCOPED_TRACE(medium->url().toStdString());
        EXPECT_TRUE(QUrl(medium->url()).port() == QUrl(m_baseUrl).port()) << "addressed at the serving server";
        EXPECT_TRUE(medium->downloaded());
        EXPECT_TRUE(QFile::exists(Path::getContainedPath(medium->path())));
    }
}

// A tablet in portrait hides the category list: the shelf's left button brings it back over the shelf, and
// choosing a leaf category puts it away again.
TEST_F(ShelfViewControllerTest, InPortraitTheSplitViewButtonShowsTheCategoryList) {
    ui::Device::set(ui::Idiom::Tablet, QSize(768, 1024));
    TabBarItems items;
    CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
    showWindow(tabs);
    ui::ViewController* tab = tabs->tabWithScreen(QStringLiteral("CategoryViewController"));
    ASSERT_NE(tab, nullptr);
    tabs->setSelectedViewController(tab);
    auto* split = qobject_cast<ui::SplitViewController*>(tab);
    ASSERT_NE(split, nullptr);
    auto* shelf = qobject_cast<ShelfViewController*>(
        CustomTabBarController::findScreen(split, QStringLiteral("ShelfViewController")));
    ASSERT_NE(shelf, nullptr);
    waitUntilIdle(shelf);
    EXPECT_FALSE(split->isPrimaryVisible());
    ui::BarButtonItem* button = shelf->navigationItem()->leftBarButtonItem();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->title(), QStringLiteral("Categories"));
    button->trigger();
    EXPECT_TRUE(split->isPrimaryVisible());
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("shelf-categories-portrait-tablet")).isEmpty());

    // A leaf category puts the list away; the shelf shows it.
    shelf->categoryViewController(nullptr, storedCategory(fullestLeaf()), true, false);
    EXPECT_FALSE(split->isPrimaryVisible());
    EXPECT_EQ(shelf->navigationItem()->title(), storedCategory(fullestLeaf())->name());
}

// The shelf's row strips reach across the whole shelf in the tablet's Categories tab, beside the category list and
// after a leaf category put the list away, in grid and in list mode.
TEST_F(ShelfViewControllerTest, TheRowStripsSpanTheCategoriesShelf) {
    useIdiom(ui::Idiom::Tablet);
    TabBarItems items;
    CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
    showWindow(tabs);
    ui::ViewController* tab = tabs->tabWithScreen(QStringLiteral("CategoryViewController"));
    ASSERT_NE(tab, nullptr);
    tabs->setSelectedViewController(tab);
    auto* split = qobject_cast<ui::SplitViewController*>(tab);
    ASSERT_NE(split, nullptr);
    auto* shelf = qobject_cast<ShelfViewController*>(
        CustomTabBarController::findScreen(split, QStringLiteral("ShelfViewController")));
    ASSERT_NE(shelf, nullptr);
    waitUntilIdle(shelf);
    settleScreens();
    ui::CollectionView* collection = shelf->collectionView();
    const auto expectStripsSpan = [&](const char* when) {
        SCOPED_TRACE(when);
        settleScreens();
        collection->layoutIfNeeded();
        QWidget* viewport = collection->viewport();
        const QList<ui::CollectionReusableView*> strips = collection->visibleDecorationViews();
        ASSERT_FALSE(strips.isEmpty());
        const int shelfLeft = viewport->mapTo(m_window.get(), QPoint(0, 0)).x();
        const int shelfRight = viewport->mapTo(m_window.get(), QPoint(viewport->width(), 0)).x();
        for (ui::CollectionReusableView* strip : strips) {
            const int left = strip->mapTo(m_window.get(), QPoint(0, 0)).x();
            const int right = strip->mapTo(m_window.get(), QPoint(strip->width(), 0)).x();
            EXPECT_LE(left, shelfLeft);
            EXPECT_GE(right, shelfRight) << "a strip ends at " << right << " of a shelf that reaches " << shelfRight;
        }
    };
    expectStripsSpan("beside the category list");
    shelf->categoryViewController(nullptr, storedCategory(fullestLeaf()), true, false);
    expectStripsSpan("a leaf category chosen");
    ui::BarButtonItem* layoutButton = shelf->layoutButton();
    testkit::tap(layoutButton->hostWidget(), layoutButton->frame().center());
    ASSERT_TRUE(ShelfViewController::isListLayout());
    expectStripsSpan("in list mode");
    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("shelf-categories-strips-tablet")).isEmpty());
}

// A folder chosen in the folder list narrows the favourites shelf to it; "Show all" brings every favourite back. On
// phones the presented list closes after the choice.
TEST_F(ShelfViewControllerTest, AFolderChosenInTheListNarrowsTheFavouritesShelf) {
    const std::vector<qint64> favorites = makeFavorites(4);
    ASSERT_EQ(favorites.size(), 4u);
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Messe 2025"));
    ASSERT_NE(folder, nullptr);
    stateOf(favorites[1])->addToFavoriteFolder(folder);
    stateOf(favorites[3])->addToFavoriteFolder(folder);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());

    for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        TabBarItems items;
        CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
        showWindow(tabs);
        ui::ViewController* tab = nullptr;
        for (ui::ViewController* candidate : tabs->viewControllers()) {
            if (candidate->tabBarItem()->tag() == TabBarItems::Favorites) {
                tab = candidate;
            }
        }
        ASSERT_NE(tab, nullptr);
        tabs->setSelectedViewController(tab);
        auto* shelf = qobject_cast<ShelfViewController*>(
            CustomTabBarController::findScreen(tab, QStringLiteral("ShelfViewController")));
        ASSERT_NE(shelf, nullptr);
        waitUntilIdle(shelf);
        EXPECT_EQ(asSet(shownIDs(shelf)), asSet(favorites));
        if (idiom == ui::Idiom::Phone) {
            shelf->navigationItem()->leftBarButtonItem()->trigger();
            settleScreens();
        }
        auto* list = qobject_cast<FavoriteFolderViewController*>(
            idiom == ui::Idiom::Phone
                ? CustomTabBarController::findScreen(shelf->favFolderController(),
                                                     QStringLiteral("FavoriteFolderViewController"))
                : CustomTabBarController::findScreen(tab, QStringLiteral("FavoriteFolderViewController")));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->folders().size(), 1u);
        list->didSelectRowAt(*list->tableView(), ui::IndexPath{0, 1});
        settleScreens();
        EXPECT_EQ(shelf->navigationItem()->title(), QStringLiteral("Messe 2025"));
        EXPECT_EQ(asSet(shownIDs(shelf)), (std::set<qint64>{favorites[1], favorites[3]}));
        EXPECT_EQ(shelf->presentedViewController(), nullptr) << "the list is not left over the shelf";
        if (idiom == ui::Idiom::Tablet) {
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("shelf-favourites-folder-tablet")).isEmpty());
        }

        if (idiom == ui::Idiom::Phone) {
            shelf->navigationItem()->leftBarButtonItem()->trigger();
            settleScreens();
        }
        list->didSelectRowAt(*list->tableView(), ui::IndexPath{0, 0});
        settleScreens();
        EXPECT_EQ(shelf->navigationItem()->title(), QStringLiteral("Favorites"));
        EXPECT_EQ(asSet(shownIDs(shelf)), asSet(favorites));
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A favourite dragged with the mouse onto a folder of the list beside the shelf goes into that folder and comes back
// to its place on the shelf; dropped anywhere else outside the shelf it only comes back. On a phone, where the list
// is not beside the shelf, a drop outside the shelf puts the favourite back too. Mouse events through the window,
// with the hold on the shelf's clock.
TEST_F(ShelfViewControllerTest, AFavouriteDraggedOntoAFolderIsFiledThereAndElsewhereComesBack) {
    const std::vector<qint64> favorites = makeFavorites(4);
    ASSERT_EQ(favorites.size(), 4u);
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Messe 2025"));
    ASSERT_NE(folder, nullptr);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());

    for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const bool tablet = idiom == ui::Idiom::Tablet;
        const QString idiomName = tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
        SCOPED_TRACE(idiomName.toStdString());
        useIdiom(idiom);
        // The favourites tab as the tab bar builds it, with the shelf on the test's clock.
        ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Favorites, m_clock);
        shelf->allowCustomReordering();
        auto* list = new FavoriteFolderViewController;
        list->setDelegate(shelf);
        auto* folders = new CustomNavigationController(list);
        auto* shelfStack = new CustomNavigationController(shelf);
        if (tablet) {
            auto* split = new CustomSplitViewController;
            split->setViewControllers({folders, shelfStack});
            showWindow(split);
        } else {
            shelf->setFavFolderController(folders);
            showWindow(shelfStack);
        }
        waitUntilIdle(shelf);
        settleScreens();
        const std::vector<qint64> order = shownIDs(shelf);
        ASSERT_EQ(asSet(order), asSet(favorites));
        ui::Window* window = m_window.get();
        QWindow* handle = window->windowHandle();
        ui::CollectionView* collection = shelf->collectionView();

        struct Drop {
            const char* name;
            int item;
            std::function<QPoint()> target;  // window coordinates
            bool files;
        };
        const auto folderRow = [&] {
            ui::TableView* table = list->tableView();
            const QRect row = table->rectForRow(ui::IndexPath{0, 1}).translated(-table->contentOffset());
            return table->viewport()->mapTo(window, row.center());
        };
        const auto belowTheRows = [&] {
            ui::TableView* table = list->tableView();
            return table->viewport()->mapTo(window,
                                            QPoint(table->viewport()->width() / 2, table->viewport()->height() - 20));
        };
        // Just above the shelf's list: its search bar or navigation bar.
        const auto aboveTheShelf = [&] {
            QWidget* viewport = collection->viewport();
            return viewport->mapTo(window, QPoint(viewport->width() / 2, -10));
        };
        std::vector<Drop> drops;
        if (tablet) {
            drops.push_back({"onto the folder", 1, folderRow, true});
            drops.push_back({"onto the list below its rows", 2, belowTheRows, false});
        }
        drops.push_back({"onto the bars above the shelf", 3, aboveTheShelf, false});

        for (const Drop& drop : drops) {
            SCOPED_TRACE(drop.name);
            const qint64 dragged = order[static_cast<std::size_t>(drop.item)];
            const bool filedBefore = stateOf(dragged)->isInFavoriteFolder(folder);
            ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, drop.item});
            ASSERT_NE(cell, nullptr);
            const QPoint from = cell->mapTo(window, cell->rect().center());
            const QPoint to = drop.target();
            ASSERT_TRUE(window->rect().contains(to));
            ASSERT_FALSE(collection->viewport()->rect().contains(collection->viewport()->mapFrom(window, to)));
            QTest::mousePress(handle, Qt::LeftButton, {}, from);
            m_clock.advance(ui::ReorderLayout::kLongPressDuration);
            // Over the other favourites on the way out of the shelf, then out of it.
            constexpr int kSteps = 12;
            for (int i = 1; i <= kSteps; ++i) {
                QTest::mouseMove(handle, from + (to - from) * i / kSteps);
            }
            auto* reorder = qobject_cast<ui::ReorderLayout*>(collection->collectionViewLayout());
            ASSERT_NE(reorder, nullptr);
            ASSERT_TRUE(reorder->draggedIndexPath().has_value()) << "the favourite is lifted";
            if (drop.files) {
                ASSERT_FALSE(
                    testkit::grabPng(window, QStringLiteral("shelf-favourite-over-folder-") + idiomName).isEmpty());
            }
            QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
            settleScreens();
            collection->layoutIfNeeded();

            EXPECT_EQ(stateOf(dragged)->isInFavoriteFolder(folder), drop.files || filedBefore);
            EXPECT_EQ(shownIDs(shelf), order) << "the favourite is back at its place";
            ui::CollectionViewCell* back = collection->cellForItemAt(ui::IndexPath{0, drop.item});
            ASSERT_NE(back, nullptr) << "the favourite shows on the shelf";
            EXPECT_TRUE(back->isVisible());
            EXPECT_TRUE(collection->viewport()->rect().intersects(
                QRect(back->mapTo(collection->viewport(), QPoint(0, 0)), back->size())));
            // The next click is an ordinary one: a tap, no drag ending.
            EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        }
        if (tablet) {
            ASSERT_FALSE(testkit::grabPng(window, QStringLiteral("shelf-favourite-filed-") + idiomName).isEmpty());
            // The folder holds it, stored.
            EXPECT_NE(FavoriteFolderRelation::relationForFileState(stateOf(order[1]), folder,
                                                                   &store::records::defaultContext()),
                      nullptr);
            EXPECT_FALSE(store::records::defaultContext().hasChanges());
            list->didSelectRowAt(*list->tableView(), ui::IndexPath{0, 1});
            settleScreens();
            EXPECT_EQ(shownIDs(shelf), std::vector<qint64>{order[1]});
        }
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Pulling the shelf down reloads it from the server at once, whatever the 30-minute timer says; in offline mode the
// title says so.
TEST_F(ShelfViewControllerTest, PullingDownReloadsAndOfflineModeShowsInTheTitle) {
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights, m_clock);
    auto highlightRequests = [this] { return requestsContaining(loggedRequests(), "/highlight/list/"); };
    ASSERT_EQ(highlightRequests(), 1);
    ui::CollectionView* collection = shelf->collectionView();
    ASSERT_NE(collection->refreshControl(), nullptr);
    testkit::drag(collection->viewport(), QPoint(200, 20), QPoint(200, 20 + 3 * ui::RefreshControl::kTriggerDistance));
    EXPECT_TRUE(testsupport::spinUntil([&] { return highlightRequests() == 2 && shelf->busyView() == nullptr; }));
    EXPECT_FALSE(collection->refreshControl()->isRefreshing());

    setOfflineMode(true);
    shelf->updateContentFilter();
    EXPECT_EQ(shelf->navigationItem()->title(), QStringLiteral("Highlights (Offline mode)"));
    setOfflineMode(false);
}

// Offline mode shows only what the device stores. A shelf whose documents are all elsewhere says so and how to store
// them, rather than that it has none; a shelf with no documents at all still says that. In German and in the English
// of a country without a language table of its own, at both idioms.
TEST_F(ShelfViewControllerTest, AnOfflineShelfWithoutStoredDocumentsSaysHowToStoreThem) {
    ASSERT_FALSE(highlightIDs().empty());
    store::Context& context = store::records::defaultContext();
    for (File* file : context.fetch<File>(File::fetchRequest())) {
        file->setDownloaded(false);
        file->setUpdateAvailable(false);
    }
    ASSERT_FALSE(context.save().has_value());
    struct LanguageCase {
        const char* language;
        const char* offline;
        const char* noFavourites;
    };
    const LanguageCase languages[] = {
        {"de",
         "Im Offlinemodus sind nur die auf diesem Gerät gespeicherten Dokumente zu sehen. Um Dokumente zu speichern, "
         "gehen Sie online und laden Sie sie im Tab „Abgleich“ herunter.",
         "Noch keine Favoriten"},
        {"fr",
         "Offline mode shows only the documents stored on this device. To store documents, go online and download "
         "them in the Sync tab.",
         "No favourites yet"}};
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const QString idiomName = idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
        useIdiom(idiom);
        for (const LanguageCase& c : languages) {
            SCOPED_TRACE(idiomName.toStdString() + " " + c.language);
            LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
            setOfflineMode(true);
            ShelfViewController* shelf = showShelf(ShelfViewController::Highlights, m_clock);
            settleScreens();
            EXPECT_TRUE(shownIDs(shelf).empty());
            ASSERT_NE(shelf->emptyLabel(), nullptr);
            EXPECT_TRUE(shelf->emptyLabel()->isVisible());
            EXPECT_EQ(shelf->emptyLabel()->text(), QString::fromUtf8(c.offline));
            // The title with offline mode's note is shown whole, or loses whole words only.
            const QString title = shelf->navigationItem()->title();
            const QString shownTitle = shelf->navigationController()->shownTitle();
            EXPECT_TRUE(shownTitle == title ||
                        (shownTitle.endsWith(QChar(0x2026)) && title.startsWith(shownTitle.chopped(1) + u' ')))
                << shownTitle.toStdString() << " of " << title.toStdString();
            EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("shelf-offline-nothing-stored-%1-%2")
                                                              .arg(idiomName, QString::fromLatin1(c.language)))
                             .isEmpty());
            m_window.reset();

            ShelfViewController* favourites = showShelf(ShelfViewController::Favorites, m_clock);
            EXPECT_EQ(favourites->emptyLabel()->text(), QString::fromUtf8(c.noFavourites));
            m_window.reset();
            setOfflineMode(false);
        }
    }
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// A country chosen while the highlights are on screen (the next user's first choice, made over the shelf that the
// login showed) brings that country's highlights at once, without the tab being left and shown again; choosing the
// same country again asks nothing before the next appearance.
TEST_F(ShelfViewControllerTest, TheHighlightsOnScreenFollowANewlyChosenLocaleAtOnce) {
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights, m_clock);
    const std::string first = LocaleManager::getCurrentLocaleID().toStdString();
    std::string other;
    for (const json& locale : m_generated["locales"]) {
        other = idText(locale["id"]) != first ? idText(locale["id"]) : other;
    }
    ASSERT_FALSE(other.empty());
    auto requestsFor = [this](const std::string& locale) {
        return requestsContaining(loggedRequests(), "/highlight/list/" + locale);
    };
    ASSERT_EQ(requestsFor(first), 1);

    LocaleManager::setCurrentLocale(LocaleManager::getCurrentLocale());
    testsupport::drainMainQueue();
    waitUntilIdle(shelf);
    EXPECT_EQ(requestsFor(first), 1) << "the same country again waits for the next appearance";

    LocaleManager::setCurrentLocale(
        store::records::findFirstByAttribute<Locale>(QStringLiteral("cmsID"), QVariant::fromValue(std::stoll(other))));
    EXPECT_TRUE(testsupport::spinUntil([&] { return requestsFor(other) == 1; }))
        << "the chosen country's highlights are asked for while the shelf stays on screen";
    waitUntilIdle(shelf);
    EXPECT_EQ(requestsFor(other), 1);
}

// The busy views standing over the shelf, fading ones too: each still covers part of it.
int busyViewsShown(ShelfViewController* shelf) {
    const auto views = shelf->view()->findChildren<LoadView*>();
    return static_cast<int>(
        std::count_if(views.begin(), views.end(), [](LoadView* view) { return view->isVisible(); }));
}

// Two reloads of the highlights overlap when the shelf is pulled down, offline, while its appearance's reload is
// still out: the busy view stays until the later of the two ends, and then goes, leaving none behind.
TEST_F(ShelfViewControllerTest, OverlappingReloadsKeepOneBusyViewUntilTheLastEnds) {
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights, m_clock);
    m_clock.advance(LoadView::kFadeDuration);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(busyViewsShown(shelf), 0);
    auto highlightRequests = [this] { return requestsContaining(loggedRequests(), "/highlight/list/"); };
    const int before = highlightRequests();

    shelf->reloadShelf();  // out to the server
    ASSERT_NE(shelf->busyView(), nullptr);
    setOfflineMode(true);
    shelf->reloadShelf();  // offline: over at once
    setOfflineMode(false);
    m_clock.advance(LoadView::kFadeDuration);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(shelf->busyView(), nullptr) << "the first reload is still out";
    EXPECT_EQ(busyViewsShown(shelf), 1);

    waitUntilIdle(shelf);
    EXPECT_EQ(highlightRequests(), before + 1);
    m_clock.advance(LoadView::kFadeDuration);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(busyViewsShown(shelf), 0) << "no busy view is left once both reloads are over";
}

TEST_F(ShelfViewControllerTest, AnEarlierCategorysLateAnswerKeepsTheShelfOnTheLaterChoice) {
    ShelfViewController* shelf = showShelf(ShelfViewController::Categories);
    const std::string later = fullestLeaf();
    std::string earlier;
    for (int i = 0; earlier.empty() || earlier == later; ++i) {
        earlier = categoryAtDepth(2, i);
    }
    ASSERT_NE(categoryDocumentIDs(earlier), categoryDocumentIDs(later));
    // The first choice's answer is held until the second's has come and been shown.
    addFault({{"path", "^/api2/category/items/" + earlier + "$"}, {"kind", "hold"}, {"times", 1}});
    shelf->categoryViewController(nullptr, storedCategory(earlier), true, true);
    shelf->categoryViewController(nullptr, storedCategory(later), true, true);
    ASSERT_TRUE(testsupport::spinUntil([&] { return asSet(shownIDs(shelf)) == categoryDocumentIDs(later); }));

    control("DELETE", "/_control/faults");
    waitUntilIdle(shelf);
    EXPECT_EQ(requestsContaining(loggedRequests(), "/category/items/" + earlier), 1);
    EXPECT_EQ(asSet(shownIDs(shelf)), categoryDocumentIDs(later));
    EXPECT_EQ(shelf->navigationItem()->title().toStdString(), storedCategory(later)->name().toStdString());
}

// A document viewer that answers as told: the opener completes or fails, the document screen accepts or refuses.
class ScriptedViewer final : public DocumentViewerServices {
public:
    enum class Outcome { Opens, Refused, FailsWithError, FailsWithoutError };
    explicit ScriptedViewer(Outcome outcome) : m_outcome(outcome) {}

    void openFile(File*, QWidget*, Completion completion, ErrorBlock failure) override {
        if (m_outcome == Outcome::FailsWithError) {
            failure(Error(QStringLiteral("QVFileDownload"), -100, QStringLiteral("broken")));
        } else if (m_outcome == Outcome::FailsWithoutError) {
            failure(std::nullopt);
        } else {
            completion();
        }
    }
    ui::ViewController* fileViewControllerForFile(File*) override {
        if (m_outcome != Outcome::Opens) {
            return nullptr;
        }
        auto* screen = new ui::ViewController;
        screen->setObjectName(QStringLiteral("FileViewController"));
        screen->setTitle(QStringLiteral("Document"));
        return screen;
    }
    ui::ViewController* overlayForFileState(FileState*, ShelfViewController*) override { return nullptr; }

private:
    Outcome m_outcome;
};

// A document whose cover is missing on the server: its download still counts (it shows on the offline shelf with
// the downloaded badge), and once the server has the cover again the shelf fetches it when it shows the document.
TEST_F(ShelfViewControllerTest, ADocumentWithoutItsCoverIsDownloadedAndTheShelfFetchesTheCoverLater) {
    CoverImageCache::shared().clear();
    // The shelf's first document, whose cover the server does not have.
    File* file = nullptr;
    {
        ShelfViewController* probe = ShelfViewController::initWithShelfType(ShelfViewController::Highlights);
        std::unique_ptr<ShelfViewController> owner(probe);
        probe->loadViewIfNeeded();
        const std::vector<qint64> ids = shownIDs(probe);
        ASSERT_FALSE(ids.empty());
        file = stateOf(ids.front())->file();
    }
    const qint64 id = *file->cmsID();
    const QString coverPath = QUrl(CoverDownloader::coverAddressForFile(*file)).path();
    ASSERT_FALSE(coverPath.isEmpty());
    addFault({{"path", coverPath.toStdString()}, {"kind", "status"}, {"status", 404}});

    bool done = false;
    bool failed = false;
    SyncManager::sharedInstance()->downloadFileWithID(
        id, [&] { done = true; }, nullptr,
        [&](const Error&) {
            failed = true;
            done = true;
        });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30)));
    testsupport::drainMainQueue();
    EXPECT_FALSE(failed);
    EXPECT_TRUE(file->downloaded());
    ASSERT_NE(file->thumbnail(), nullptr);
    EXPECT_TRUE(file->thumbnail()->filePath().isEmpty());

    // Offline the document is on the shelf, with the placeholder and the downloaded badge.
    setOfflineMode(true);
    ShelfViewController* shelf = showShelf(ShelfViewController::Highlights);
    ui::CollectionView* collection = shelf->collectionView();
    const std::vector<qint64> offline = shownIDs(shelf);
    const auto row = std::find(offline.begin(), offline.end(), id);
    ASSERT_NE(row, offline.end());
    const ui::IndexPath path{0, int(row - offline.begin())};
    collection->scrollToItem(path);
    collection->layoutIfNeeded();
    auto* cell = qobject_cast<ShelfCell*>(collection->cellForItemAt(path));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(
        testsupport::spinUntil([&] { return cell->coverView()->coverState() == CoverView::CoverState::Placeholder; }));
    EXPECT_TRUE(cell->coverView()->isBadgeVisible(CoverView::Badge::Saved));

    // Online again, with the cover back on the server: showing the document fetches it.
    control("DELETE", "/_control/faults");
    clearRequestLog();
    setOfflineMode(false);
    shelf->updateContentFilter();
    waitUntilIdle(shelf);
    const std::vector<qint64> online = shownIDs(shelf);
    const auto again = std::find(online.begin(), online.end(), id);
    ASSERT_NE(again, online.end());
    const ui::IndexPath onlinePath{0, int(again - online.begin())};
    collection->scrollToItem(onlinePath);
    collection->reloadData();
    collection->layoutIfNeeded();
    ASSERT_TRUE(testsupport::spinUntil([&] {
        auto* shown = qobject_cast<ShelfCell*>(collection->cellForItemAt(onlinePath));
        return shown && shown->coverView()->coverState() == CoverView::CoverState::Cover;
    }));
    // A cell that scrolled off while its cover was on the way may have let that fetch go and asked again: the
    // cover is asked for, not necessarily once.
    EXPECT_GE(requestsContaining(loggedRequests(), coverPath.toStdString()), 1);
    EXPECT_FALSE(file->thumbnail()->filePath().isEmpty());
    EXPECT_EQ(requestsContaining(loggedRequests(), "/files/"), 0) << "the document is not fetched again";
}

// A double tap hands the document to the viewer: what it opens is presented over the whole app; what it cannot open
// gives the alert of the kind of failure (saying so when the document is not on the device), or the offline question
// in offline mode.
TEST_F(ShelfViewControllerTest, OpeningADocumentPresentsItOrSaysWhyNot) {
    struct Case {
        const char* name;
        ScriptedViewer::Outcome outcome;
        bool offline;
        QString alertMessage;  // empty: no alert of the shelf's own
        bool presented;
        QString language = QStringLiteral("en");
        QString alertTitle = QStringLiteral("Open error");
        const char* screenshot = nullptr;  // the alert's picture in the test artifacts
    };
    const std::vector<Case> cases = {
        {"opened", ScriptedViewer::Outcome::Opens, false, QString(), true},
        {"refused by the screen", ScriptedViewer::Outcome::Refused, false,
         QStringLiteral("It was not possible to open the file!"), false},
        {"a broken download", ScriptedViewer::Outcome::FailsWithError, false,
         QStringLiteral("The file seems to be corrupted and has to be redownloaded."), false},
        {"offline mode", ScriptedViewer::Outcome::FailsWithoutError, true, QString(), false},
        // The server cannot be reached and the device has no copy.
        {"not stored, no connection", ScriptedViewer::Outcome::FailsWithoutError, false,
         QStringLiteral("It was not possible to open the file!\n"
                        "This document is not stored on this device and could not be loaded."),
         false, QStringLiteral("en"), QStringLiteral("Open error"), "shelf-open-not-stored-en"},
        {"not stored, no connection, in German", ScriptedViewer::Outcome::FailsWithoutError, false,
         backendtest::german("NOT_POSSIBLE_OPEN") + QStringLiteral("\n") + backendtest::german("FILE_NOT_STORED"),
         false, QStringLiteral("de"), backendtest::german("NOT_POSSIBLE_OPEN_TITLE"), "shelf-open-not-stored-de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageSwitcher::setLanguage(c.language);
        DocumentViewerServices::setShared(std::make_shared<ScriptedViewer>(c.outcome));
        TabBarItems items;
        CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
        showWindow(tabs);
        auto* shelf = qobject_cast<ShelfViewController*>(tabs->screenNamed(QStringLiteral("ShelfViewController")));
        ASSERT_NE(shelf, nullptr);
        waitUntilIdle(shelf);
        setOfflineMode(c.offline);
        ui::CollectionView* collection = shelf->collectionView();
        ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, 0});
        ASSERT_NE(cell, nullptr);
        testkit::doubleTap(collection->viewport(), cell->geometry().center());
        // Each case ends in something shown: the document's screen, the shelf's alert or the offline question.
        EXPECT_TRUE(testsupport::spinUntil([&] {
            if (c.presented) {
                return tabs->presentedViewController() != nullptr;
            }
            if (!c.alertMessage.isEmpty()) {
                return ui::AlertHost::shared().currentAlert() != nullptr;
            }
            return !c.offline || InterfaceManager::sharedInstance().offlineAlert() != nullptr;
        }));
        settleScreens();

        EXPECT_EQ(tabs->presentedViewController() != nullptr, c.presented);
        if (c.presented) {
            EXPECT_NE(CustomTabBarController::findScreen(tabs->presentedViewController(),
                                                         QStringLiteral("FileViewController")),
                      nullptr);
        }
        const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
        if (!c.alertMessage.isEmpty()) {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title(), c.alertTitle);
            EXPECT_EQ(alert->message(), c.alertMessage);
            if (c.screenshot) {
                EXPECT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.screenshot)).isEmpty());
            }
            alert->dismissWithButtonIndex(0);
        }
        if (c.offline) {
            EXPECT_NE(InterfaceManager::sharedInstance().offlineAlert(), nullptr) << "the offline question";
            InterfaceManager::sharedInstance().offlineAlert()->dismissWithButtonIndex(0);
        }
        setOfflineMode(false);
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        testsupport::drainMainQueue();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Opening a document from a shelf is a usage event: with consent it goes once to each configured service, naming the
// document, the shelf and the content locale; after "No" nothing reaches the services.
TEST_F(ShelfViewControllerTest, OpeningADocumentIsReportedOnlyWithConsent) {
    bool configured = false;
    InterfaceManager::sharedInstance().getTrackingSettingsWithCompletionBlock([&] { configured = true; }, {});
    ASSERT_TRUE(testsupport::spinUntil([&] { return configured; }));
    ASSERT_EQ(TrackingManager::trackers()->size(), 2u);
    DocumentViewerServices::setShared(std::make_shared<ScriptedViewer>(ScriptedViewer::Outcome::Opens));
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "declined");
        TrackingOptInHelper::setTrackingAccepted(accepted);
        TabBarItems items;
        CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
        showWindow(tabs);
        auto* shelf = qobject_cast<ShelfViewController*>(tabs->screenNamed(QStringLiteral("ShelfViewController")));
        ASSERT_NE(shelf, nullptr);
        waitUntilIdle(shelf);
        clearRequestLog();
        ui::CollectionView* collection = shelf->collectionView();
        ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, 0});
        ASSERT_NE(cell, nullptr);
        const FileState* state = stateOf(shownIDs(shelf).front());
        ASSERT_NE(state, nullptr);
        const std::string label =
            TrackEvent::documentLabel(state->file()->cmsID(), state->file()->title()).toStdString();
        testkit::doubleTap(collection->viewport(), cell->geometry().center());
        ASSERT_TRUE(testsupport::spinUntil([&] { return tabs->presentedViewController() != nullptr; }));
        testsupport::drainMainQueue();
        ASSERT_TRUE(trackingtest::waitUntilSent());
        const trackingtest::SinkEvents events = trackingtest::sinkEvents(requestLog());
        if (!accepted) {
            EXPECT_EQ(events.requests, 0u);
        } else {
            const trackingtest::SinkEvent opened{"docOpen", LocaleManager::getCurrentLocale()->title().toStdString(),
                                                 label};
            EXPECT_EQ(events.counted, std::vector<trackingtest::SinkEvent>{opened});
            EXPECT_EQ(events.measured, std::vector<trackingtest::SinkEvent>{opened});
            EXPECT_EQ(events.screenViews, 1u);
            EXPECT_EQ(events.requests, 3u);
        }
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Back from a document, which is presented full screen over the tab bar as the viewer is, the shelf's search bar
// lies below its navigation bar again and a tap on it starts a search; at both idioms.
TEST_F(ShelfViewControllerTest, BackFromADocumentTheSearchBarIsBelowTheBarAndTakesATap) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const QString name = idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
        SCOPED_TRACE(name.toStdString());
        useIdiom(idiom);
        DocumentViewerServices::setShared(std::make_shared<ScriptedViewer>(ScriptedViewer::Outcome::Opens));
        TabBarItems items;
        CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
        showWindow(tabs);
        auto* shelf = qobject_cast<ShelfViewController*>(tabs->screenNamed(QStringLiteral("ShelfViewController")));
        ASSERT_NE(shelf, nullptr);
        waitUntilIdle(shelf);
        QWidget* window = m_window.get();
        ui::SearchBar* search = shelf->searchBar();
        QWidget* navigationBar = shelf->navigationController()->navigationBar();
        auto searchTop = [&] { return search->mapTo(window, QPoint(0, 0)).y(); };
        auto barBottom = [&] { return navigationBar->mapTo(window, QPoint(0, navigationBar->height())).y(); };
        EXPECT_GE(searchTop(), barBottom()) << "before";
        // The sort button has a sort icon of its own, not the share icon, and says what it does on hover.
        ui::BarButtonItem* sort = shelf->actionButton();
        EXPECT_EQ(sort->image(), TabBarItems::tabIcon(QStringLiteral("navbtn_sort")));
        EXPECT_NE(sort->image(), TabBarItems::tabIcon(QStringLiteral("navbtn_action")));
        ASSERT_EQ(sort->hostWidget(), navigationBar);
        QHelpEvent hover(QEvent::ToolTip, sort->frame().center(), navigationBar->mapToGlobal(sort->frame().center()));
        QCoreApplication::sendEvent(navigationBar, &hover);
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Sort"));
        QToolTip::hideText();

        ui::CollectionView* collection = shelf->collectionView();
        ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, 0});
        ASSERT_NE(cell, nullptr);
        testkit::doubleTap(collection->viewport(), cell->geometry().center());
        ASSERT_TRUE(testsupport::spinUntil([tabs] { return tabs->presentedViewController() != nullptr; }));
        testkit::settle(m_clock);
        tabs->presentedViewController()->dismiss(false);
        ASSERT_TRUE(testsupport::spinUntil([tabs] { return tabs->presentedViewController() == nullptr; }));
        testsupport::drainMainQueue();
        collection->layoutIfNeeded();

        EXPECT_TRUE(search->isVisible());
        EXPECT_GE(searchTop(), barBottom()) << "back from the document";
        // Nothing lies over the field: a tap in its middle reaches it and starts editing.
        QLineEdit* field = search->textField();
        const QPoint middle = field->mapTo(window, field->rect().center());
        QWidget* hit = window->childAt(middle);
        EXPECT_TRUE(hit == field || field->isAncestorOf(hit)) << (hit ? hit->metaObject()->className() : "nothing");
        QApplication::setActiveWindow(window);
        // A click through the window system, so that the widget under the point takes the focus as on a device.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, middle);
        EXPECT_TRUE(testsupport::spinUntil([search] { return search->isEditing(); }))
            << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        ASSERT_FALSE(testkit::grabPng(window, QStringLiteral("shelf-back-from-document-") + name).isEmpty());
        search->endEditing();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// An empty shelf's sentence stands in the middle of the free area, inside one strip, so that no strip's edge runs
// through it: in grid and in list mode, at both idioms.
TEST_F(ShelfViewControllerTest, TheEmptyShelfSentenceStaysClearOfTheStripEdges) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        for (const bool list : {false, true}) {
            const QString name =
                QStringLiteral("shelf-empty-%1-%2")
                    .arg(list ? QStringLiteral("list") : QStringLiteral("grid"),
                         idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"));
            SCOPED_TRACE(name.toStdString());
            useIdiom(idiom);
            core::UserDefaults::standard().setValue(QString::fromLatin1(ShelfViewController::kListLayoutKey), list);
            // Without a chosen place the locations shelf is empty.
            ShelfViewController* shelf = showShelf(ShelfViewController::Locations);
            ui::Label* sentence = shelf->emptyLabel();
            ASSERT_TRUE(sentence->isVisible());
            ui::CollectionView* collection = shelf->collectionView();
            auto* layout = static_cast<ShelfCollectionViewLayout*>(collection->collectionViewLayout());
            QWidget* viewport = collection->viewport();
            // The text's lines in the viewport's content coordinates.
            const ui::WrappedText lines =
                ui::wrapText(sentence->text(), sentence->font(), sentence->width(), sentence->numberOfLines());
            const int textHeight = QFontMetrics(sentence->font()).lineSpacing() * static_cast<int>(lines.lines.size());
            const int middle =
                viewport->mapFrom(collection, sentence->geometry().center()).y() + collection->contentOffset().y();
            const int textTop = middle - textHeight / 2;
            const int textBottom = middle + textHeight / 2;
            EXPECT_GE(textTop, 0) << "below the search bar";
            EXPECT_LE(textBottom, viewport->height());
            EXPECT_LE(std::abs(middle - viewport->height() / 2), layout->rowHeight() / 2 + 1) << "in the middle";
            for (int row = 0; row < 20; ++row) {
                const int edge = layout->stripFrame(row, viewport->width()).top();
                EXPECT_FALSE(edge > textTop - 4 && edge < textBottom + 4)
                    << "a strip edge at " << edge << " runs through the text at " << textTop << "-" << textBottom;
            }
            ASSERT_FALSE(testkit::grabPng(m_window.get(), name).isEmpty());
            m_window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// The shelves in the app's tab bar at both idioms: the highlights as a grid and a category as a list.
class ShelfScreenshotTest : public ShelfViewControllerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    // Taps the rows from the root down to `leaf` in the browser on `stack`, as the user would.
    static void chooseInBrowser(ui::NavigationController* stack, FileCategory* leaf) {
        std::vector<FileCategory*> path{leaf};
        while (!path.back()->supercategories().empty()) {
            path.push_back(path.back()->supercategories().front());
        }
        std::reverse(path.begin(), path.end());
        for (FileCategory* category : path) {
            auto* level = qobject_cast<CategoryViewController*>(stack->topViewController());
            ASSERT_NE(level, nullptr);
            const std::vector<FileCategory*> rows = level->categories();
            const auto found = std::find(rows.begin(), rows.end(), category);
            ASSERT_NE(found, rows.end()) << category->name().toStdString();
            level->didSelectRowAt(*level->tableView(), ui::IndexPath{0, static_cast<int>(found - rows.begin())});
            settleScreens();
        }
    }
};

TEST_P(ShelfScreenshotTest, HighlightsAsGridAndACategoryAsList) {
    useIdiom(GetParam());
    const QString idiom = GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    TabBarItems items;
    CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
    showWindow(tabs);
    auto shelfOfType = [tabs](int type) -> ShelfViewController* {
        for (ui::ViewController* tab : tabs->viewControllers()) {
            std::vector<ui::ViewController*> pending{tab};
            while (!pending.empty()) {
                ui::ViewController* next = pending.back();
                pending.pop_back();
                if (auto* shelf = qobject_cast<ShelfViewController*>(next); shelf && shelf->shelfType() == type) {
                    return shelf;
                }
                for (ui::ViewController* child : next->childViewControllers()) {
                    pending.push_back(child);
                }
            }
        }
        return nullptr;
    };
    // Covers arrive over HTTP; the shot waits until the visible ones are there.
    auto settle = [this](ShelfViewController* shelf) {
        waitUntilIdle(shelf);
        EXPECT_TRUE(waitForVisibleCovers(shelf));
        settleScreens();
        shelf->collectionView()->layoutIfNeeded();
    };

    ShelfViewController* highlights = shelfOfType(ShelfViewController::Highlights);
    ASSERT_NE(highlights, nullptr);
    settle(highlights);
    EXPECT_FALSE(highlights->collectionView()->visibleCells().isEmpty());
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("shelf-highlights-grid-") + idiom).isEmpty());

    ShelfViewController* categories = shelfOfType(ShelfViewController::Categories);
    ASSERT_NE(categories, nullptr);
    for (ui::ViewController* tab : tabs->viewControllers()) {
        if (tab->tabBarItem()->tag() == TabBarItems::Categories) {
            tabs->setSelectedViewController(tab);
        }
    }
    categories->layoutButton()->trigger();
    // The leaf is chosen in the category browser, level by level: beside the shelf on tablets, presented from the
    // shelf's left button on phones.
    if (GetParam() == ui::Idiom::Phone) {
        categories->navigationItem()->leftBarButtonItem()->trigger();
        settleScreens();
    }
    auto* browserStack = qobject_cast<ui::NavigationController*>(categories->catController());
    if (!browserStack) {
        auto* split = qobject_cast<ui::SplitViewController*>(categories->splitViewController());
        ASSERT_NE(split, nullptr);
        browserStack = qobject_cast<ui::NavigationController*>(split->primaryViewController());
    }
    ASSERT_NE(browserStack, nullptr);
    chooseInBrowser(browserStack, storedCategory(fullestLeaf()));
    settle(categories);
    EXPECT_EQ(categories->navigationItem()->title(), storedCategory(fullestLeaf())->name());
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("shelf-category-list-") + idiom).isEmpty());

    // The sort sheet in German, whose texts are the longest.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    categories->actionButton()->trigger();
    settleScreens();
    ASSERT_EQ(testkit::visibleAlerts().size(), 1);
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("shelf-sort-sheet-de-") + idiom).isEmpty());
    EXPECT_TRUE(testkit::pressAlertButton(LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel"))));
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// The favourites, whose cells the user drags into an order, carry the grabber at each cell's corner, as grid and as
// list; the other shelves, where nothing can be dragged, show none.
TEST_P(ShelfScreenshotTest, OnlyTheFavouritesThatCanBeDraggedShowTheGrabber) {
    ASSERT_EQ(makeFavorites(4).size(), 4u);
    useIdiom(GetParam());
    const QString idiom = GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    TabBarItems items;
    CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
    showWindow(tabs);
    auto shelfInTab = [tabs](int tag) -> ShelfViewController* {
        for (ui::ViewController* tab : tabs->viewControllers()) {
            if (tab->tabBarItem()->tag() != tag) {
                continue;
            }
            tabs->setSelectedViewController(tab);
            std::vector<ui::ViewController*> pending{tab};
            while (!pending.empty()) {
                ui::ViewController* next = pending.back();
                pending.pop_back();
                if (auto* shelf = qobject_cast<ShelfViewController*>(next)) {
                    return shelf;
                }
                for (ui::ViewController* child : next->childViewControllers()) {
                    pending.push_back(child);
                }
            }
        }
        return nullptr;
    };
    auto grabbersShown = [](ShelfViewController* shelf) {
        int shown = 0;
        const QList<ui::CollectionViewCell*> cells = shelf->collectionView()->visibleCells();
        for (ui::CollectionViewCell* cell : cells) {
            GrabberView* grabber = grabberOf(cell);
            EXPECT_NE(grabber, nullptr);
            if (!grabber || !grabber->isVisibleTo(cell)) {
                continue;
            }
            ++shown;
            // At the cell's bottom-left corner, inside the cell.
            EXPECT_EQ(grabber->geometry().bottomLeft(), QPoint(0, cell->height() - 1));
            EXPECT_EQ(grabber->size(), GrabberView::kSize);
        }
        return std::make_pair(shown, int(cells.size()));
    };
    auto settle = [this](ShelfViewController* shelf) {
        waitUntilIdle(shelf);
        EXPECT_TRUE(waitForVisibleCovers(shelf));
        settleScreens();
        shelf->collectionView()->layoutIfNeeded();
    };

    ShelfViewController* highlights = shelfInTab(TabBarItems::Highlights);
    ASSERT_NE(highlights, nullptr);
    settle(highlights);
    const auto [onHighlights, highlightCells] = grabbersShown(highlights);
    EXPECT_GT(highlightCells, 0);
    EXPECT_EQ(onHighlights, 0);

    ShelfViewController* favourites = shelfInTab(TabBarItems::Favorites);
    ASSERT_NE(favourites, nullptr);
    for (const char* mode : {"grid", "list"}) {
        SCOPED_TRACE(mode);
        if (QLatin1String(mode) == QLatin1String("list")) {
            favourites->layoutButton()->trigger();
        }
        settle(favourites);
        const auto [shown, cells] = grabbersShown(favourites);
        EXPECT_EQ(cells, 4);
        EXPECT_EQ(shown, cells);
        ASSERT_FALSE(testkit::grabPng(m_window.get(),
                                      QStringLiteral("shelf-favourites-grabber-%1-").arg(QLatin1String(mode)) + idiom)
                         .isEmpty());
    }
    // The layout flag is shared by every shelf and stored: back to the grid for the cases after this one.
    favourites->layoutButton()->trigger();
    settle(favourites);
}

INSTANTIATE_TEST_SUITE_P(Idioms, ShelfScreenshotTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             return param.param == ui::Idiom::Tablet ? "Tablet" : "Phone";
                         });

// On phones the category and folder lists come from the shelves' left buttons, presented over the app.
TEST_F(ShelfViewControllerTest, PhoneShelvesPresentTheirListsFromTheLeftButton) {
    useIdiom(ui::Idiom::Phone);
    TabBarItems items;
    CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
    showWindow(tabs);
    struct Case {
        TabBarItems::Tag tag;
        const char* button;
        const char* screen;
    };
    for (const Case& c : {Case{TabBarItems::Categories, "Category", "CategoryViewController"},
                          Case{TabBarItems::Favorites, "Folders", "FavoriteFolderViewController"}}) {
        SCOPED_TRACE(c.screen);
        ui::ViewController* tab = nullptr;
        for (ui::ViewController* candidate : tabs->viewControllers()) {
            if (candidate->tabBarItem()->tag() == c.tag) {
                tab = candidate;
            }
        }
        ASSERT_NE(tab, nullptr);
        tabs->setSelectedViewController(tab);
        auto* stack = qobject_cast<ui::NavigationController*>(tab);
        ASSERT_NE(stack, nullptr);
        auto* shelf = qobject_cast<ShelfViewController*>(stack->topViewController());
        ASSERT_NE(shelf, nullptr);
        ui::BarButtonItem* left = shelf->navigationItem()->leftBarButtonItem();
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->title(), QString::fromLatin1(c.button));
        left->trigger();
        testkit::settle(m_clock);
        testsupport::drainMainQueue();
        ASSERT_NE(shelf->presentedViewController(), nullptr);
        EXPECT_NE(CustomTabBarController::findScreen(shelf->presentedViewController(), QString::fromLatin1(c.screen)),
                  nullptr);
        shelf->presentedViewController()->dismiss(false);
        testsupport::drainMainQueue();
        EXPECT_EQ(shelf->presentedViewController(), nullptr);
    }
}

}  // namespace
}  // namespace backendtest
