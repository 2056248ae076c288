// The sync screen's view, its tree (data source and delegate of the outline) and its lifecycle; the user's actions
// are in SyncViewControllerActions.cpp.
#include "app/shell/sync/SyncViewController.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/library/LibraryStyle.h"
#include "app/shell/sync/CategorySyncTableViewCell.h"
#include "app/shell/sync/SyncViewCell.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"

#include <QEvent>
#include <QFrame>
#include <QSignalBlocker>

using lang::text;

namespace {

// Fixed height of the search field; relayout starts the list this far below the bar overlap, so
// with an overlap of 64 the field spans 64 to 108 and the list starts at 108.
constexpr int kSyncSearchBarHeight = 44;

// The outline's opaque item is the SyncTreeItem pointer that childOfItem hands out, so it is cast
// back unchecked; a null item stays null.
const SyncTreeItem* treeItem(ui::OutlineItem item) {
    return static_cast<const SyncTreeItem*>(item);
}

// Checks the kind before downcasting, so a document item or null gives nullptr, which callers read
// as "not a category".
const CategoryWrapper* categoryItem(ui::OutlineItem item) {
    const SyncTreeItem* node = treeItem(item);
    return node && node->kind == SyncTreeItem::Kind::Category ? static_cast<const CategoryWrapper*>(node) : nullptr;
}

// The document counterpart of categoryItem: a category item or null gives nullptr, and cellForItem
// then sets up a row with no document.
const SyncDocumentItem* documentItem(ui::OutlineItem item) {
    const SyncTreeItem* node = treeItem(item);
    return node && node->kind == SyncTreeItem::Kind::Document ? static_cast<const SyncDocumentItem*>(node) : nullptr;
}

// The screen's view: the search field under the navigation bar, the tree below it on the theme's light
// background, and a sentence in place of an empty tree.
class SyncScreenView final : public QWidget {
public:
    // Takes the widgets the controller built and reparents them here, so they are laid out and
    // freed with this view.
    SyncScreenView(ui::ViewController* owner, ui::OutlineView* outline, ui::SearchBar* search, ui::Label* empty,
                   ui::ActivityIndicator* busy)
        : m_owner(owner), m_outline(outline), m_search(search), m_empty(empty), m_busy(busy) {
        outline->setParent(this);
        search->setParent(this);
        empty->setParent(this);
        // The indicator sits on a plate of the list's own colour, so that it reads over the rows it covers.
        m_busyPlate = new QFrame(this);
        m_busyPlate->setObjectName(QStringLiteral("syncTreeBusyPlate"));
        // A rounded plate in the light background colour with a border of that colour darkened by
        // QColor::darker(125), which divides its brightness by 1.25.
        m_busyPlate->setStyleSheet(QStringLiteral("QFrame#syncTreeBusyPlate { background: %1; border: 1px solid %2; "
                                                  "border-radius: 12px; }")
                                       .arg(Theme::activeTheme().backgroundColorLight().name(),
                                            Theme::activeTheme().backgroundColorLight().darker(125).name()));
        // The indicator is a child of the plate, not of this view; showing or hiding the plate
        // shows or hides it, and setBuildingTree finds the plate as the indicator's parentWidget.
        busy->setParent(m_busyPlate);
        // Hidden until a tree build starts.
        m_busyPlate->hide();
    }

    // Lays out from the top: the part hidden by the navigation bar, then the search field, then
    // the list over the rest; the empty sentence covers the list, inset 16 px at each side and
    // raised above it.
    void relayout() {
        int top = 0;
        if (ui::NavigationController* navigation = m_owner ? m_owner->navigationController() : nullptr) {
            top = navigation->barOverlap(this);
        }
        m_search->setGeometry(0, top, width(), kSyncSearchBarHeight);
        const QRect list = rect().adjusted(0, top + kSyncSearchBarHeight, 0, 0);
        m_outline->setGeometry(list);
        m_empty->setGeometry(list.adjusted(16, 0, -16, 0));
        m_empty->raise();
        // Near the top of the list, where the eye is while typing a keyword.
        const QSize busy = m_busy->sizeHint();
        constexpr int kPlateMargin = 12;
        const QSize plate = busy + QSize(2 * kPlateMargin, 2 * kPlateMargin);
        // The plate is the indicator's size hint plus 12 px on every side (a 40×40 hint gives a
        // 64×64 plate), centred across the list and 24 px below its top.
        m_busyPlate->setGeometry(list.center().x() - plate.width() / 2, list.top() + 24, plate.width(), plate.height());
        m_busy->setGeometry(kPlateMargin, kPlateMargin, busy.width(), busy.height());
        m_busyPlate->raise();
    }

protected:
    // Every resize lays the children out again, because their geometry follows this view's size.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    // A guarded pointer, so relayout asks for a navigation controller only while the owner still
    // exists.
    QPointer<ui::ViewController> m_owner;
    ui::OutlineView* m_outline;
    ui::SearchBar* m_search;
    ui::Label* m_empty;
    ui::ActivityIndicator* m_busy;
    QFrame* m_busyPlate = nullptr;
};

}  // namespace

// Builds no widgets; loadView runs later through loadViewIfNeeded, and the title is set now so it
// is there before the view loads.
SyncViewController::SyncViewController(std::shared_ptr<SyncManager> syncManager, dispatch::Clock& clock,
                                       QObject* parent)
    : ui::ViewController(parent), m_syncManager(std::move(syncManager)), m_clock(clock) {
    setObjectName(QStringLiteral("SyncViewController"));
    setTitle(text("SYNC", "Sync"));
}

// Cancels a pending search timer so it cannot fire into a destroyed controller, and clears the
// sync manager's back pointer only while it still points here, leaving a newer controller
// registered.
SyncViewController::~SyncViewController() {
    if (m_searchTimer) {
        m_clock.cancel(*m_searchTimer);
    }
    if (m_syncManager && m_syncManager->syncViewController() == this) {
        m_syncManager->setSyncViewController(nullptr);
    }
    // The rows are the outline's; they must not reach a tree that goes first.
    if (m_outline) {
        m_outline->setOutlineDataSource(nullptr);
        m_outline->setOutlineDelegate(nullptr);
    }
}

ui::OutlineView* SyncViewController::outlineView() {
    loadViewIfNeeded();
    return m_outline;
}

ui::SearchBar* SyncViewController::searchBar() {
    loadViewIfNeeded();
    return m_searchBar;
}

// Builds the screen: outline, search field, empty sentence and busy indicator go to
// SyncScreenView, and the controller keeps plain pointers to them for later use.
void SyncViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    auto* outline = new ui::OutlineView;
    auto* search = new ui::SearchBar;
    auto* empty = new ui::Label;
    auto* busy = new ui::ActivityIndicator(nullptr, m_clock);
    busy->setStyle(ui::ActivityIndicator::Style::Large);
    busy->setColor(theme.readableTextColor({theme.backgroundColorLight()}));
    busy->setObjectName(QStringLiteral("syncTreeBusy"));
    m_busyIndicator = busy;
    auto* view = new SyncScreenView(this, outline, search, empty, busy);
    // Window and Base are both set, so the view and the outline's viewport both paint the light
    // background.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, theme.backgroundColorLight());
    palette.setColor(QPalette::Base, theme.backgroundColorLight());
    view->setPalette(palette);
    view->setAutoFillBackground(true);

    m_outline = outline;
    outline->setFrameShape(QFrame::NoFrame);
    outline->setPalette(palette);
    outline->viewport()->setPalette(palette);
    outline->viewport()->setAutoFillBackground(true);
    // The two reuse identifiers cellForItem dequeues by: one for document rows and one for
    // category rows.
    outline->registerCell(SyncViewCell::kReuseIdentifier, [] { return new SyncViewCell; });
    outline->registerCell(CategorySyncTableViewCell::kReuseIdentifier, [] { return new CategorySyncTableViewCell; });
    // The controller is both the outline's delegate and its data source; the destructor detaches
    // both.
    outline->setOutlineDelegate(this);
    outline->setOutlineDataSource(this);
    // A press in the tree ends the search field's editing and still reaches the rows.
    outline->viewport()->installEventFilter(this);

    auto* refresh = new ui::RefreshControl;
    refresh->setTintColor(theme.readableTextColor({theme.backgroundColorLight()}));
    outline->setRefreshControl(refresh);
    // Pull to refresh rebuilds the tree through reloadSyncData, as the refresh button does.
    connect(refresh, &ui::RefreshControl::triggered, this, [this] { reloadSyncData(); });

    m_searchBar = search;
    search->setObjectName(QStringLiteral("syncSearchBar"));
    search->setPlaceholder(text("SEARCH", "Search"));
    search->setAutoFillBackground(true);
    // Each change of the field's text goes to searchTextChanged.
    connect(search, &ui::SearchBar::textChanged, this, [this](const QString& typed) { searchTextChanged(typed); });
    connect(search, &ui::SearchBar::searchButtonClicked, this, [this] { m_searchBar->endEditing(); });
    // The cancel button shows while editing and, after editing ends, stays only while the field
    // holds text.
    connect(search, &ui::SearchBar::textDidBeginEditing, this, [this] { m_searchBar->setShowsCancelButton(true); });
    connect(search, &ui::SearchBar::textDidEndEditing, this,
            [this] { m_searchBar->setShowsCancelButton(!m_searchBar->text().isEmpty()); });
    // Cancel empties the field and ends editing.
    connect(search, &ui::SearchBar::cancelButtonClicked, this, [this] {
        m_searchBar->setText(QString());
        m_searchBar->endEditing();
    });

    m_emptyLabel = empty;
    QFont body = empty->font();
    body.setPixelSize(17);
    empty->setFont(body);
    empty->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    empty->setAlignment(Qt::AlignCenter);
    empty->setNumberOfLines(0);
    // The empty sentence lies above the outline but lets presses through to it.
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty->hide();

    setView(view);
}

// On a language switch the observer queues the work on the controller's thread; both steps check
// the guarded pointer, because the controller may be gone by the time either runs.
void SyncViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setupNavigationBar();
    QPointer<SyncViewController> self(this);
    m_languageObserver = core::NotificationCenter::defaultCenter().addObserver(
        this, LocaleManager::languageSwitchNotification(), [self](const core::Notification&) {
            if (self) {
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self) {
                            // Only flags the tree; viewDidAppear rebuilds it, so its texts follow
                            // the new language.
                            self->m_shouldReloadSync = true;
                            self->setupNavigationBar();
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
    // The first appearance always builds the tree.
    m_shouldReloadSync = true;
    // Registers with the sync manager; the destructor unregisters only if this controller is still
    // the one registered.
    m_syncManager->setSyncViewController(this);
    // Buttons start enabled or disabled by whether an automatic sync is running now.
    setupButtonsForSyncInProgress(m_syncManager->isAutoSyncActive());
}

// Runs again on every language switch, so it makes fresh bar items with the current texts. The
// action helper holds the controller through a guarded pointer, so an item that outlives it does
// nothing when touched.
void SyncViewController::setupNavigationBar() {
    ui::NavigationItem* item = navigationItem();
    item->setLeftBarButtonItem(librarystyle::makeLogoItem());
    const QColor tint = Theme::activeTheme().highlightColor();
    const auto icon = [&tint](const char* name, const QSize& size) {
        return librarystyle::tintedIcon(QString::fromLatin1(name), size, tint);
    };
    QPointer<SyncViewController> self(this);
    const auto action = [self](void (SyncViewController::*method)()) {
        return [self, method] {
            if (self) {
                (self.data()->*method)();
            }
        };
    };
    m_refreshItem = new ui::BarButtonItem(text("REFRESH", "Refresh"), this);
    m_refreshItem->setAction(action(&SyncViewController::refreshTouched));
    m_imprintItem = new ui::BarButtonItem(text("IMPRINT", "Imprint"), this);
    m_imprintItem->setAction(action(&SyncViewController::imprintButtonTouched));
    // The logo opens the imprint, as on the shelves.
    if (ui::BarButtonItem* logo = item->leftBarButtonItem()) {
        logo->setTitle(text("IMPRINT", "Imprint"));
        logo->setAction(action(&SyncViewController::imprintButtonTouched));
    }
    // A pad gets four separate right items; a phone gets one Actions item that opens a sheet, and
    // the pad-only pointers are set to nullptr so later code can test for them.
    if (ui::Device::isPad()) {
        m_downloadAllItem = new ui::BarButtonItem(icon("btn_overlay_download", QSize(30, 20)), true, this);
        m_downloadAllItem->setTitle(text("DOWN_ALL", "Download all"));
        m_downloadAllItem->setAction(action(&SyncViewController::downloadAll));
        m_deleteAllItem = new ui::BarButtonItem(icon("btn_overlay_delete", QSize(30, 20)), true, this);
        m_deleteAllItem->setTitle(text("DELETE_ALL", "Delete all"));
        m_deleteAllItem->setAction(action(&SyncViewController::deleteAll));
        m_filterItem = new ui::BarButtonItem(icon("btn_overlay_filter", QSize(30, 20)), true, this);
        m_filterItem->setTitle(text("FILTER", "Filter"));
        m_filterItem->setAction(action(&SyncViewController::showFilterChoice));
        m_actionItem = nullptr;
        // Right to left: filter, download all, delete all, then refresh.
        item->setRightBarButtonItems({m_filterItem, m_downloadAllItem, m_deleteAllItem, m_refreshItem});
    } else {
        m_actionItem = new ui::BarButtonItem(icon("navbtn_action", QSize(30, 30)), true, this);
        m_actionItem->setTitle(text("ACTIONS", "Actions"));
        m_actionItem->setAction(action(&SyncViewController::showActionSheet));
        m_downloadAllItem = nullptr;
        m_deleteAllItem = nullptr;
        m_filterItem = nullptr;
        item->setRightBarButtonItems({m_actionItem});
    }
    // The newly made items take the current enabled state.
    applyButtonsEnabled();
}

// For example "Sync (Offline mode)" while offline; because viewWillAppear calls this, a change of
// mode shows at the next appearance.
void SyncViewController::updateTitle() {
    QString title = text("SYNC", "Sync");
    if (InterfaceManager::isInOfflineMode()) {
        title += QStringLiteral(" (%1)").arg(text("OFFLINE_MODE_TITLE", "Offline mode"));
    }
    setTitle(title);
    navigationItem()->setTitle(title);
}

void SyncViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    updateTitle();
    if (m_searchBar) {
        m_searchBar->setPlaceholder(text("SEARCH", "Search"));
    }
    // The view is built in loadView as a SyncScreenView; laying it out again here picks up the
    // current bar overlap.
    if (auto* view = dynamic_cast<SyncScreenView*>(this->view())) {
        view->relayout();
    }
}

// A full rebuild happens only when flagged (first load, language switch); otherwise the rows keep
// their tree and only redraw their state.
void SyncViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (m_shouldReloadSync) {
        m_shouldReloadSync = false;
        reloadSyncData();
    } else {
        // The states may have changed while the screen was away (downloads elsewhere, a removal on a shelf).
        if (m_outline) {
            m_outline->reloadVisibleRows();
        }
        expandAll();
    }
}

// Only a press on the outline's viewport ends editing; the base class's answer is returned, so the
// press still reaches the rows.
bool SyncViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && m_searchBar && watched == m_outline->viewport()) {
        m_searchBar->endEditing();
    }
    return ui::ViewController::eventFilter(watched, event);
}

// ---- The tree ----

std::vector<FileCategory*> SyncViewController::fileCategories() const {
    // Looks the stored root IDs up in the main context on every call, skipping categories that no
    // longer exist or are deleted.
    std::vector<FileCategory*> categories;
    store::Context& context = store::records::defaultContext();
    for (const store::ObjectID& id : m_rootCategoryIDs) {
        if (FileCategory* category = context.existing<FileCategory>(id); category && !category->isDeleted()) {
            categories.push_back(category);
        }
    }
    return categories;
}

// Drops any keyword search and rebuilds by the current filter. The field is cleared with its
// signals blocked, so clearing it does not call searchTextChanged and ask for a second tree.
void SyncViewController::rebuildDataSource() {
    loadViewIfNeeded();
    m_searchText.reset();
    if (m_searchTimer) {
        m_clock.cancel(*m_searchTimer);
        m_searchTimer.reset();
    }
    if (m_searchBar) {
        const QSignalBlocker quiet(m_searchBar);
        m_searchBar->setText(QString());
    }
    CategoryWrapper::Selection selection;
    selection.filterType = m_filterType;
    requestTree(selection);
}

// Each request takes a new generation and publishes it in the shared atomic, so an older build
// still running can see it is stale.
void SyncViewController::requestTree(const CategoryWrapper::Selection& selection) {
    loadViewIfNeeded();
    const quint64 generation = ++m_treeGeneration;
    m_latestTree->store(generation);
    store::Context& main = store::records::defaultContext();
    // A private context reads what is saved: edits the main context still holds would be missing from its tree.
    if (main.hasChanges() || !store::Store::defaultStore()) {
        treeBuilt(generation, CategoryWrapper::snapshotRootCategories(selection, main));
        return;
    }
    // Otherwise the tree is built on a background queue in a private context while the busy plate
    // shows, and the result is posted back to the main queue.
    setBuildingTree(true);
    QPointer<SyncViewController> self(this);
    const std::shared_ptr<std::atomic<quint64>> latest = m_latestTree;
    dispatch::globalQueue().async([self, latest, generation, selection] {
        auto snapshot = std::make_shared<CategoryWrapper::Snapshot>();
        // Lets the snapshot stop early once a newer request has replaced this generation.
        const auto voided = [&latest, generation] { return latest->load() != generation; };
        store::Store* persistent = store::Store::defaultStore();
        std::unique_ptr<store::Context> context;
        // When already replaced or without a store, the snapshot stays default-constructed;
        // treeBuilt still drops it when its generation is stale.
        if (!voided() && persistent) {
            context = persistent->newPrivateContext();
            *snapshot = CategoryWrapper::snapshotRootCategories(selection, *context, voided);
        }
        dispatch::mainQueue().async([self, generation, snapshot] {
            if (self) {
                self->treeBuilt(generation, *snapshot);
            }
        });
        // Freeing the context's thousands of records takes a while: the tree is on its way before.
        context.reset();
    });
}

// Bumps the generation only while a build runs, so that build's voided check turns true and
// treeBuilt ignores its result.
void SyncViewController::cancelTreeBuild() {
    if (m_buildingTree) {
        m_latestTree->store(++m_treeGeneration);
    }
}

// With requests 3 and 4 in flight, the answer to 3 arrives while m_treeGeneration is 4 and is
// dropped; only 4 clears the busy state and is shown.
void SyncViewController::treeBuilt(quint64 generation, const CategoryWrapper::Snapshot& snapshot) {
    if (generation != m_treeGeneration) {
        // A later build was asked for; its answer is the one to show.
        return;
    }
    setBuildingTree(false);
    // A keyword tree records its keyword; a filter tree clears the search and records which filter
    // is shown.
    if (snapshot.selection.byKeyword) {
        m_searchText = snapshot.selection.keyword;
    } else {
        m_searchText.reset();
        m_shownFilterType = snapshot.selection.filterType;
    }
    showTree(CategoryWrapper::fromSnapshot(snapshot));
}

// Records the flag even without a view; with one, it toggles the plate and the animation.
void SyncViewController::setBuildingTree(bool building) {
    m_buildingTree = building;
    if (!m_busyIndicator) {
        return;
    }
    if (QWidget* plate = m_busyIndicator->parentWidget()) {
        plate->setVisible(building);
        plate->raise();
    }
    if (building) {
        m_busyIndicator->startAnimating();
        if (m_emptyLabel) {
            // While building, the "no documents" sentence is hidden so it does not show over a
            // tree that is still coming.
            m_emptyLabel->hide();
        }
    } else {
        m_busyIndicator->stopAnimating();
    }
}

// Keeps the root IDs for fileCategories, then swaps the new wrappers in.
void SyncViewController::showTree(CategoryWrapper::List built) {
    m_rootCategoryIDs.clear();
    for (const auto& wrapper : built) {
        m_rootCategoryIDs.push_back(wrapper->categoryID());
    }
    m_wrappedFileCategories.swap(built);
    ++m_rebuildCount;
    // The outline forgets the old items before they go.
    m_outline->reloadOutline();
    built.clear();
    expandAll();
}

// Called after every new tree and on each plain reappearance, so it also decides whether the empty
// sentence shows.
void SyncViewController::expandAll() {
    if (!m_outline) {
        return;
    }
    m_outline->beginUpdates();
    m_outline->expandAll();
    m_outline->endUpdates();
    updateEmptyState();
}

void SyncViewController::collapseAll() {
    if (m_outline) {
        m_outline->collapseAll();
    }
}

// The sentence names a search with no match when a keyword produced the tree, and an empty filter
// otherwise.
void SyncViewController::updateEmptyState() {
    if (!m_emptyLabel) {
        return;
    }
    const bool empty = m_wrappedFileCategories.empty();
    if (empty) {
        m_emptyLabel->setText(m_searchText ? text("SYNC_NO_MATCH", "No documents match the search.")
                                           : text("SYNC_EMPTY", "No documents for this filter."));
    }
    m_emptyLabel->setVisible(empty);
}

// Keeps the non-null categories that hold at least one file directly, in their order; a category
// whose files are only in subcategories is dropped.
std::vector<FileCategory*> SyncViewController::_removeEmptyCategories(const std::vector<FileCategory*>& categories) {
    std::vector<FileCategory*> kept;
    for (FileCategory* category : categories) {
        if (category && !category->files().empty()) {
            kept.push_back(category);
        }
    }
    return kept;
}

// A null item is the root, whose children are the wrapped root categories; documents have no
// children.
int SyncViewController::numberOfChildrenOfItem(ui::OutlineView&, ui::OutlineItem item) {
    if (item == nullptr) {
        return int(m_wrappedFileCategories.size());
    }
    const CategoryWrapper* category = categoryItem(item);
    return category ? category->childCount() : 0;
}

// An index out of range gives nullptr. The pointers returned are owned by m_wrappedFileCategories
// and stay valid until the next showTree.
ui::OutlineItem SyncViewController::childOfItem(ui::OutlineView&, int index, ui::OutlineItem item) {
    if (item == nullptr) {
        return index >= 0 && index < int(m_wrappedFileCategories.size())
                   ? static_cast<const SyncTreeItem*>(m_wrappedFileCategories[std::size_t(index)].get())
                   : nullptr;
    }
    const CategoryWrapper* category = categoryItem(item);
    return category ? category->childAt(index) : nullptr;
}

// A category with no children shows no disclosure.
bool SyncViewController::isItemExpandable(ui::OutlineView&, ui::OutlineItem item) {
    const CategoryWrapper* category = categoryItem(item);
    return category && category->childCount() > 0;
}

ui::TableViewCell* SyncViewController::cellForItem(ui::OutlineView& outline, ui::OutlineItem item,
                                                   const ui::IndexPath& indexPath) {
    // The row's depth comes from the outline; a negative level is clamped to 0.
    const int level = std::max(0, outline.levelForRow(indexPath.row()));
    if (const CategoryWrapper* category = categoryItem(item)) {
        auto* cell = static_cast<CategorySyncTableViewCell*>(
            outline.dequeueReusableCell(CategorySyncTableViewCell::kReuseIdentifier, indexPath));
        cell->setTitle(category->name());
        cell->setExpanded(outline.isItemExpanded(item));
        cell->setLevel(level);
        cell->setCategory(category->fileCategory());
        cell->setSyncViewController(this);
        // A category's download button follows the same enabled state as the bar buttons.
        cell->downloadButton()->setEnabled(m_buttonsEnabled);
        return cell;
    }
    auto* cell = static_cast<SyncViewCell*>(outline.dequeueReusableCell(SyncViewCell::kReuseIdentifier, indexPath));
    cell->setSyncViewController(this);
    cell->setLevel(level);
    const SyncDocumentItem* document = documentItem(item);
    // setFile comes before setupButton, which chooses the state from the document just set; a
    // non-document item leaves the row empty.
    cell->setFile(document ? document->file() : nullptr);
    cell->setupButton();
    return cell;
}

// Items that are not categories get the document row height.
int SyncViewController::heightForItem(ui::OutlineView&, ui::OutlineItem item) {
    return categoryItem(item) ? CategorySyncTableViewCell::kRowHeight : SyncViewCell::kRowHeight;
}

// Updates the arrow only on a cell that is on screen now; cells made later read the state from
// isItemExpanded in cellForItem.
void SyncViewController::willExpandItem(ui::OutlineView& outline, ui::OutlineItem item) {
    const int row = outline.rowForItem(item);
    if (row >= 0) {
        if (auto* cell =
                qobject_cast<CategorySyncTableViewCell*>(outline.cellForRowAt(ui::IndexPath::forRow(row, 0)))) {
            cell->setExpanded(true);
        }
    }
}

void SyncViewController::willCollapseItem(ui::OutlineView& outline, ui::OutlineItem item) {
    const int row = outline.rowForItem(item);
    if (row >= 0) {
        if (auto* cell =
                qobject_cast<CategorySyncTableViewCell*>(outline.cellForRowAt(ui::IndexPath::forRow(row, 0)))) {
            cell->setExpanded(false);
        }
    }
}

// Searches only the visible cells and returns the first match; a row scrolled away gives nullptr,
// and a row with no CMS ID never matches.
SyncViewCell* SyncViewController::cellForFileID(qint64 cmsID) const {
    if (!m_outline) {
        return nullptr;
    }
    for (ui::CollectionViewCell* cell : m_outline->visibleCells()) {
        if (auto* row = qobject_cast<SyncViewCell*>(cell); row && row->fileID() == cmsID) {
            return row;
        }
    }
    return nullptr;
}

// Like cellForFileID, over visible category rows, comparing their category's CMS ID.
ui::TableViewCell* SyncViewController::cellForCategoryID(qint64 cmsID) const {
    if (!m_outline) {
        return nullptr;
    }
    for (ui::CollectionViewCell* cell : m_outline->visibleCells()) {
        if (auto* row = qobject_cast<CategorySyncTableViewCell*>(cell)) {
            if (FileCategory* category = row->category(); category && category->cmsID() == cmsID) {
                return row;
            }
        }
    }
    return nullptr;
}

// Any filter value not listed gives an empty title.
QString SyncViewController::titleForFilter(int filterType) {
    switch (filterType) {
        case FileCategory::kFilterAll:
            return text("ALL", "All");
        case FileCategory::kFilterDownloaded:
            return text("FILTER_DOWNLOADED", "Downloaded");
        case FileCategory::kFilterNotDownloaded:
            return text("FILTER_NOT_DOWNLOADED", "Not downloaded");
        case FileCategory::kFilterDownloadError:
            return text("FILTER_DOWNLOAD_ERROR", "Download Error");
        case FileCategory::kFilterUpdateAvailable:
            return text("FILTER_UPDATE_AVAILABLE", "Update available");
        default:
            return {};
    }
}
