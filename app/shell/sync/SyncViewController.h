#pragma once

#include "app/backend/SyncManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/shell/sync/CategoryWrapper.h"
#include "app/shell/sync/SyncRowActions.h"
#include "platform/core/Clock.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class FileCategory;
class SyncViewCell;

// The sync screen: what the current user has in the current content locale, as a tree of categories with their
// documents, each document with its state and a button to download, update, cancel or delete it. From here the user
// fetches everything the tree shows before a trip (after a check of the space it needs), frees the device after it,
// narrows the tree by a filter or a keyword, reloads the lists from the server and opens the imprint.
//
// The tree is built once per rebuild (filter, keyword, reload) and then only redrawn: expanding rows and redrawing
// states ask the store nothing new. A library of many thousand documents takes long to read, so the tree is read on
// a worker in a private context of its own and handed back as plain values; meanwhile the list shows that it is busy,
// and each new rebuild or keystroke makes the builds before it void (a generation counter), so only the latest
// answer is ever shown. All downloading is the sync manager's; the screen asks and reflects. Its
// buttons are locked while its own downloads or an automatic sync run, and come back when they end, also when the
// download a row waited for was queued by someone else.
//
// Main thread only.
class SyncViewController final : public ui::ViewController,
                                 public SyncScreen,
                                 public SyncRowActions,
                                 public ui::OutlineViewDataSource,
                                 public ui::OutlineViewDelegate {
    Q_OBJECT

public:
    // The wait after the last key before a keyword narrows the tree.
    static constexpr dispatch::Clock::Duration kSearchDelay{300};

    explicit SyncViewController(std::shared_ptr<SyncManager> syncManager = SyncManager::sharedInstance(),
                                dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);
    ~SyncViewController() override;

    // ---- What other parts call ----
    void setupButtonsForSyncInProgress(bool inProgress) override;
    void startDownloadWithSyncCell(ui::TableViewCell* cell) override;
    void cancelDownloadWithSyncCell(SyncViewCell* cell) override;
    void reloadVisibleRows() override;
    SyncManager& rowSyncManager() override { return *m_syncManager; }
    QObject* actionsOwner() override { return this; }

    // ---- The user's actions ----
    // Pull to refresh and the refresh button: the lists from the server (offline: the offline question first).
    void refreshTouched();
    // The data reload: the lists from the server, then a rebuild; a failure keeps what the store holds and says so.
    void reloadSyncData();
    void downloadAll();
    // Asks, then deletes every stored copy of the current user (deleteAllStoredCopies).
    void deleteAll();
    // What "Yes" to delete all does: stops running downloads and removes the user's stored copies on a worker, with
    // the loading overlay shown until they are gone.
    void deleteAllStoredCopies();
    // The filter sheet (a popover at the filter button on tablets).
    void showFilterChoice();
    // Phones: download all, delete all and the filter in one sheet.
    void showActionSheet();
    void imprintButtonTouched();
    // Picks a filter as the sheet does: a new one rebuilds the tree and drops the keyword.
    void chooseFilter(int filterType);
    // The search field's text changed: the tree follows after kSearchDelay.
    void searchTextChanged(const QString& text);
    // The keyword applied at once (what the delay ends in); the tree follows when it is built.
    void applyKeyword(const QString& text);

    // ---- The tree ----
    // Drops the keyword and builds the filter's tree; it is shown when built.
    void rebuildDataSource();
    // A tree is being built for the screen; the list shows a busy indicator meanwhile.
    bool isBuildingTree() const { return m_buildingTree; }
    ui::ActivityIndicator* treeBusyIndicator() const { return m_busyIndicator; }
    void expandAll();
    void collapseAll();
    // The categories among `categories` that hold at least one document.
    static std::vector<FileCategory*> _removeEmptyCategories(const std::vector<FileCategory*>& categories);

    int filterType() const { return m_filterType; }
    std::optional<QString> searchText() const { return m_searchText; }
    const CategoryWrapper::List& wrappedFileCategories() const { return m_wrappedFileCategories; }
    std::vector<FileCategory*> fileCategories() const;
    bool shouldReloadSync() const { return m_shouldReloadSync; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }
    // Rebuilds since the screen was made: the measure that redraws ask nothing new of the store.
    int rebuildCount() const { return m_rebuildCount; }
    // The documents whose queued download a row waits for (the buttons return when none is left).
    std::set<qint64> followedDownloads() const { return m_followed; }

    ui::OutlineView* outlineView();
    ui::SearchBar* searchBar();
    ui::BarButtonItem* downloadAllItem() const { return m_downloadAllItem; }
    ui::BarButtonItem* deleteAllItem() const { return m_deleteAllItem; }
    ui::BarButtonItem* filterItem() const { return m_filterItem; }
    ui::BarButtonItem* actionItem() const { return m_actionItem; }
    ui::BarButtonItem* refreshItem() const { return m_refreshItem; }
    ui::BarButtonItem* imprintItem() const { return m_imprintItem; }
    LoadView* loadingOverlay() const { return m_loadView; }
    ui::Label* emptyLabel() const { return m_emptyLabel; }
    // The row of a document or a category on screen, if any.
    SyncViewCell* cellForFileID(qint64 cmsID) const;
    ui::TableViewCell* cellForCategoryID(qint64 cmsID) const;

    static QString titleForFilter(int filterType);

    // ---- Outline data source and delegate ----
    int numberOfChildrenOfItem(ui::OutlineView& outline, ui::OutlineItem item) override;
    ui::OutlineItem childOfItem(ui::OutlineView& outline, int index, ui::OutlineItem item) override;
    ui::TableViewCell* cellForItem(ui::OutlineView& outline, ui::OutlineItem item,
                                   const ui::IndexPath& indexPath) override;
    bool isItemExpandable(ui::OutlineView& outline, ui::OutlineItem item) override;
    int heightForItem(ui::OutlineView& outline, ui::OutlineItem item) override;
    void willExpandItem(ui::OutlineView& outline, ui::OutlineItem item) override;
    void willCollapseItem(ui::OutlineView& outline, ui::OutlineItem item) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupNavigationBar();
    void updateTitle();
    void applyButtonsEnabled();
    void showLoadView(bool withProgress);
    void hideLoadView();
    void setLoadProgress(double fraction);
    void startBulkDownload();
    void downloadFileRow(SyncViewCell* cell);
    void downloadCategoryRow(qint64 categoryID);
    void fileDone(const store::ObjectID& fileID);
    // Follows the download queue for the rows that waited on a download queued elsewhere.
    void followQueuedDownload(qint64 cmsID);
    void queueChanged();
    void showNotice(const QString& text);
    void updateEmptyState();
    // Builds the tree of `selection` (on a worker when the main context holds nothing unsaved that a private
    // context could not see) and shows it, unless a later build was asked for meanwhile.
    void requestTree(const CategoryWrapper::Selection& selection);
    // Makes every build still running void.
    void cancelTreeBuild();
    void treeBuilt(quint64 generation, const CategoryWrapper::Snapshot& snapshot);
    void setBuildingTree(bool building);
    // Shows `built` as the tree, every category open.
    void showTree(CategoryWrapper::List built);

    std::shared_ptr<SyncManager> m_syncManager;
    dispatch::Clock& m_clock;
    int m_filterType = 0;
    // The filter of the tree on screen (download all and the category rows work on what is shown).
    int m_shownFilterType = 0;
    std::optional<QString> m_searchText;
    quint64 m_treeGeneration = 0;
    // The generation of the latest build asked for, shared with the workers so that a void build stops early.
    std::shared_ptr<std::atomic<quint64>> m_latestTree = std::make_shared<std::atomic<quint64>>(0);
    bool m_buildingTree = false;
    CategoryWrapper::List m_wrappedFileCategories;
    std::vector<store::ObjectID> m_rootCategoryIDs;
    bool m_shouldReloadSync = true;
    bool m_buttonsEnabled = true;
    bool m_ownDownloadsRunning = false;
    int m_rebuildCount = 0;
    std::set<qint64> m_followed;
    bool m_followingQueue = false;
    std::optional<dispatch::Clock::TaskId> m_searchTimer;
    quint64 m_languageObserver = 0;

    QPointer<ui::OutlineView> m_outline;
    QPointer<ui::SearchBar> m_searchBar;
    QPointer<ui::Label> m_emptyLabel;
    QPointer<ui::ActivityIndicator> m_busyIndicator;
    QPointer<LoadView> m_loadView;
    QPointer<ui::ProgressView> m_loadProgress;
    QPointer<ui::BarButtonItem> m_downloadAllItem;
    QPointer<ui::BarButtonItem> m_deleteAllItem;
    QPointer<ui::BarButtonItem> m_filterItem;
    QPointer<ui::BarButtonItem> m_actionItem;
    QPointer<ui::BarButtonItem> m_refreshItem;
    QPointer<ui::BarButtonItem> m_imprintItem;
};
