#pragma once

#include "app/foundation/alerts/LoadView.h"
#include "app/shell/favorites/FavoriteFolderViewController.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/CoreDataCollectionViewController.h"
#include "app/shell/library/ShelfCollectionViewLayout.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/locations/LocationTableViewController.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/ReorderLayout.h"
#include "platform/ui/SplitViewController.h"

#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class Beacon;
class CustomerLocation;
class File;
class FileCategory;
class FileState;
class QRCode;
class ShelfDatabaseFilter;

namespace dispatch {
class Timer;
}

namespace ui {
class AlertController;
class BarButtonItem;
class NavigationController;
class ProgressView;
class RefreshControl;
class SearchBar;
class TapGestureRecognizer;
}  // namespace ui

// The document shelf: the current user's file states that a ShelfDatabaseFilter chooses and orders, as a grid of
// covers or as a list, driven by a fetched-results list of the store. Four shelves exist, one per type, each in
// its own tab: highlights (1), categories (2), favourites (3) and, on tablets, locations (4).
//
// A single tap shows the file-detail overlay one sixth of a second later unless a double tap came meanwhile; a
// double tap opens the document. The shelf offers search, a sort sheet, a grid/list switch (one flag for all
// shelves), pull-to-refresh and, on the favourites shelf, drag-to-reorder. The highlights and categories shelves
// reload from the server when they appear, at most once per 30 minutes. Every timed step runs on the Clock the
// shelf was made with, so tests drive it with a manual clock.
class ShelfViewController final : public CoreDataCollectionViewController,
                                  public CategoryViewControllerDelegate,
                                  public FavoriteFolderViewControllerDelegate,
                                  public LocationTableViewControllerDelegate,
                                  public BeaconManagerDelegate,
                                  public ui::ReorderLayoutDelegate {
    Q_OBJECT

public:
    enum ShelfType { Highlights = 1, Categories = 2, Favorites = 3, Locations = 4 };

    static constexpr int kListItemHeight = 146;
    static constexpr dispatch::Clock::Duration kReloadInterval{1800 * 1000};
    // One sixth of a second: long enough for the second tap of a double tap to arrive.
    static constexpr dispatch::Clock::Duration kSingleTapDelay{166};
    static constexpr const char* kListLayoutKey = "isListLayout";
    static constexpr const char* kShelfCellID = "kShelfCellID";
    static constexpr const char* kListCellID = "kListCellID";

    // A shelf of `shelfType` (1 to 4) with that type's first filter; nullptr for any other type.
    static ShelfViewController* initWithShelfType(int shelfType, dispatch::Clock& clock = dispatch::Clock::system(),
                                                  QObject* parent = nullptr);
    ShelfViewController(int shelfType, std::shared_ptr<ShelfDatabaseFilter> filter,
                        dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);
    // The class-wide grid/list flag ("isListLayout").
    ~ShelfViewController() override;

    int shelfType() const { return m_shelfType; }
    ShelfDatabaseFilter* databaseFilter() const { return m_filter.get(); }
    // Stores the filter and updates the content at once.
    void setDatabaseFilter(std::shared_ptr<ShelfDatabaseFilter> filter);
    FileCategory* currentCategory() const { return m_currentCategory; }

    // Rebuilds title and content from the filter: fills the server order, saves, and hands a new fetched-results
    // list to the collection.
    void updateContentFilter();
    // Pull-to-refresh: the highlights without a current category, else the category again from the server.
    void reloadShelf();
    // The favourites shelf lets the user drag items into an order of their own.
    void allowCustomReordering();

    static bool isListLayout();
    QSize itemSize();
    QMargins insets() const;
    void setupLayout();
    // The layout button: flips the class-wide flag, stores it and lays this shelf out again.
    void toggleLayout();
    // The action button: opens the sort sheet, or closes it when it is up.
    void showSortSheet();
    // The imprint of the current locale, from the server when reachable.
    void infoButtonTouched();

    // The phones' category and folder lists, presented from the left bar button.
    // The shelf keeps them (as their QObject parent) while they are not presented.
    void setCatController(ui::ViewController* controller);
    ui::ViewController* catController() const { return m_catController; }
    void setFavFolderController(ui::ViewController* controller);
    ui::ViewController* favFolderController() const { return m_favFolderController; }

    // Delegate roles: the category browser, the folder list, and the locations list and monitoring.
    void categoryViewController(CategoryViewController* sender, FileCategory* category, bool shouldDismiss,
                                bool fetchRemote) override;
    void favoriteFolderViewController(FavoriteFolderViewController* sender, FavoriteFolder* folder,
                                      bool shouldDismiss) override;
    // A place chosen in the locations list: a beacon, a customer, or neither (an empty shelf).
    void locationChosen(Beacon* beacon, CustomerLocation* customer);
    void qrCodeScanned(QRCode* code);
    void locationTableViewController(LocationTableViewController* sender, const Location& location) override;
    void locationTableViewController(LocationTableViewController* sender, QRCode* code) override;
    // A place came in range and its documents were fetched: with automatic selection on, the shelf shows them and
    // the list marks the place as chosen.
    void didEnterBeacon(Beacon* beacon) override;
    void didEnterCustomer(CustomerLocation* customer) override;
    // The locations shelf's list, told which place the shelf chose on entry.
    void setLocationTableViewController(LocationTableViewController* list) { m_locationList = list; }
    LocationTableViewController* locationTableViewController() const { return m_locationList; }
    // The split view is about to change its display mode.
    void splitViewWillChangeDisplayMode(ui::SplitDisplayMode mode);

    // Drag-to-reorder (favourites): while the drag goes on the rows follow each step; the drop switches the shelf
    // to the manual order and saves it.
    void willBeginDragging(const ui::IndexPath& indexPath) override;
    void moveItem(const ui::IndexPath& from, const ui::IndexPath& to) override;
    void didEndDragging(const ui::IndexPath& indexPath) override;
    // A favourite dropped on a folder of the folder list beside the shelf goes into that folder.
    bool dropItemOutside(const ui::IndexPath& indexPath, const QPoint& globalPos) override;

    // Parts of the screen, for tests and the containers.
    ui::SearchBar* searchBar();
    // The sentence an empty shelf shows instead of items; hidden while there are items.
    ui::Label* emptyLabel() const { return m_emptyLabel; }
    ui::BarButtonItem* layoutButton() const { return m_layoutButton; }
    ui::BarButtonItem* actionButton() const { return m_actionButton; }
    ui::ViewController* overlay() const { return m_overlay; }
    LoadView* busyView() const { return m_busyView; }
    bool reloadOnce() const { return m_reloadOnce; }
    bool isReloadTimerRunning() const;
    std::shared_ptr<ui::AlertController> sortSheet() const { return m_sortSheet; }

    // Collection data source and delegate.
    ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override;
    void didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override;

    void viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) override;

    // Makes the document of `state` ready through the file opener (progress on `progressView`, which may be null)
    // and then runs `action` with it; a queued document does nothing. A failure shows the opening alerts. The
    // double tap and the file-detail overlay's buttons both go this way.
    void runAfterDownload(FileState* state, QWidget* progressView, std::function<void(File* file)> action);
    // Presents the document screen for a ready document, full screen over the tab bar, and closes the overlay. A
    // document the screen refuses gives the opening alert; with `handOverRefused` (the overlay's show button) a
    // stored copy the screen refuses goes to the desktop's program for its kind instead.
    void fileOpened(File* file, bool handOverRefused = true);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    ShelfViewController(int shelfType, std::shared_ptr<ShelfDatabaseFilter> filter, dispatch::Clock& clock,
                        QObject* parent, ShelfCollectionViewLayout* layout);
    void setupNavigationBar();
    void setSplitViewBarButtonItem();
    void restartReloadTimer();
    // Asks the server for the highlights (or the category tree) when the reload-once flag says it is due.
    void reloadFromServerIfDue();
    // The user and locale a reload is made for.
    static QString reloadKey();
    void reloadHighlights();
    void fetchCategory(FileCategory* category);
    void setCategoryFilter(FileCategory* category);
    // Back to the shelf's content before any category was chosen.
    void leaveCategory();
    // A shown category that the current user no longer has in the current locale (the server deleted it, or it
    // belongs to a locale left behind) is left.
    void leaveCategoryIfGone();
    void showOverlay(FileState* state);
    void removeOverlay();
    void openFileGestureRecognized();
    void openFile(FileState* state, ui::CollectionViewCell* cell);
    // `notStored`: the opener could not make the document ready and the device has no copy of it, which the alert
    // then says.
    void openingFailed(const std::optional<Error>& error, bool notStored = false);
    void localSearch(const QString& text);
    void onlineSearch(const QString& keyword);
    void sortSheetChose(int index);
    void markRead();
    void switchUILanguage();
    void showBusyView();
    void hideBusyView();
    void endRefreshing();
    void ensureRefreshControl();
    FileState* stateAt(const ui::IndexPath& indexPath) const;
    void updateEmptyState();
    // Offline mode hides documents of this shelf that are not stored on the device.
    bool hidesUnstoredDocuments() const;
    void placeBars();
    void placeEmptyLabel();
    void showImprint();

    int m_shelfType;
    std::shared_ptr<ShelfDatabaseFilter> m_filter;
    dispatch::Clock& m_clock;
    ShelfCollectionViewLayout* m_layout;
    // The kind of cell the collection shows (grid or list).
    ShelfCollectionViewLayout::Mode m_shownMode = ShelfCollectionViewLayout::Mode::Grid;
    FileCategory* m_currentCategory = nullptr;
    QPointer<ui::ViewController> m_catController;
    QPointer<ui::ViewController> m_favFolderController;
    QPointer<LocationTableViewController> m_locationList;
    QPointer<ui::SearchBar> m_searchBar;
    QPointer<ui::Label> m_emptyLabel;
    QPointer<ui::BarButtonItem> m_layoutButton;
    QPointer<ui::BarButtonItem> m_actionButton;
    QPointer<ui::RefreshControl> m_refreshControl;
    QPointer<LoadView> m_busyView;
    // How many pieces of work the busy view stands for now.
    int m_busyWork = 0;
    QPointer<ui::ViewController> m_overlay;
    QPointer<ui::TapGestureRecognizer> m_doubleTap;
    QPointer<QObject> m_barPlacer;
    std::shared_ptr<ui::AlertController> m_sortSheet;
    std::unique_ptr<dispatch::Timer> m_reloadTimer;
    // How far a translucent navigation bar reaches over the collection, as the viewport's insets last took it.
    int m_coveredTop = -1;
    bool m_reloadOnce = false;
    // The user and locale whose lists the shelf last asked the server for.
    QString m_reloadedFor;
    // The list was fetched by viewDidLoad in this turn of the event loop; an appearance in the same turn keeps it.
    bool m_contentFromLoad = false;
    bool m_overlayDelaying = false;
    bool m_doubleTapRecognized = false;
    core::ObserverId m_favoriteSyncObserver = 0;
};
