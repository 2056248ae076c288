/*
 * Lets the user put one file state into favourite folders, or take it out of them, from a list of
 * all folders with a checkmark on each folder it is in. A "Without folder" row leads the list
 * while the state is in no folder; its checkmark stands for plain favourite status. The state and
 * the folders are held as store object IDs and looked up in the default context on each use, so
 * records that were deleted meanwhile resolve to null instead of dangling. The folder list is
 * requested from the server on every appearance and rebuilt on each sync-completed notification
 * while the list is shown. Each tap rebuilds the rows and resizes the popover to fit them.
 */
#include "app/shell/favorites/FavFolderPopoverViewController.h"

#include "app/backend/FavoriteFolderSyncHelper.h"
#include "app/backend/FavoriteToggle.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QLabel>

namespace {

// One identifier serves both the cell factory and dequeueReusableCell.
const QString kPopoverCellID = QStringLiteral("Cell");

using lang::text;

}  // namespace

FavFolderPopoverViewController::FavFolderPopoverViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("FavFolderPopoverViewController"));
}

// The observer lambda captures this raw, so it has to be removed before the object dies.
FavFolderPopoverViewController::~FavFolderPopoverViewController() {
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

FileState* FavFolderPopoverViewController::fileState() const {
    // The state is looked up on each call; the answer is null when none was set or the record no
    // longer exists.
    return m_state ? store::records::defaultContext().existing<FileState>(*m_state) : nullptr;
}

void FavFolderPopoverViewController::setFileState(FileState* state) {
    // The list is rebuilt at once only when the view already exists; otherwise viewDidLoad builds
    // it.
    m_state = state ? std::optional<store::ObjectID>(state->objectID()) : std::nullopt;
    if (isViewLoaded()) {
        reloadDataSource();
    }
}

ui::TableView* FavFolderPopoverViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

bool FavFolderPopoverViewController::showsWithoutFolderRow() const {
    return m_withoutFolderRow;
}

std::vector<FavoriteFolder*> FavFolderPopoverViewController::folders() const {
    std::vector<FavoriteFolder*> folders;
    for (const store::ObjectID& id : m_folders) {
        if (FavoriteFolder* folder = store::records::defaultContext().existing<FavoriteFolder>(id)) {
            folders.push_back(folder);
        }
    }
    return folders;
}

FavoriteFolder* FavFolderPopoverViewController::folderAt(int row) const {
    // The leading row shifts folder indices down by one. With that row, row 0 gives index -1 and
    // null, and row 1 gives folder 0; without it, row 0 gives folder 0.
    const int index = m_withoutFolderRow ? row - 1 : row;
    if (index < 0 || index >= int(m_folders.size())) {
        return nullptr;
    }
    // A folder deleted since the list was built gives null here.
    return store::records::defaultContext().existing<FavoriteFolder>(m_folders[size_t(index)]);
}

void FavFolderPopoverViewController::loadView() {
    m_table = new ui::TableView;
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->registerCell(kPopoverCellID, [] {
        auto* cell = new ui::TableViewCell(ui::TableViewCellStyle::Default);
        cell->setReuseIdentifier(kPopoverCellID);
        return cell;
    });
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    setView(m_table);
}

void FavFolderPopoverViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(text("FOLDER", "Folders"));
    navigationItem()->setTitle(title());
    // Only devices other than the iPad get a Done button, and it dismisses the list.
    if (!ui::Device::isPad()) {
        auto* done = new ui::BarButtonItem(ui::SystemItem::Done);
        done->setTitle(text("DONE", "Done"));
        done->setAction([this] { doneButtonTouched(); });
        navigationItem()->setRightBarButtonItem(done);
    }
    reloadDataSource();
}

void FavFolderPopoverViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    QPointer<FavFolderPopoverViewController> self(this);
    // The completion reloads the list only while the controller is alive; no failure handler is
    // passed.
    InterfaceManager::sharedInstance().getFavoriteFoldersWithCompletion(
        [self] {
            if (self) {
                self->reloadDataSource();
            }
        },
        {});
    // Removing first keeps repeated appearances from registering the observer twice, which would
    // reload the list twice per notification.
    core::NotificationCenter::defaultCenter().removeObservers(this);
    core::NotificationCenter::defaultCenter().addObserver(this, FavoriteFolderSyncHelper::completedNotification(),
                                                          [this](const core::Notification&) { reloadDataSource(); });
}

void FavFolderPopoverViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

void FavFolderPopoverViewController::doneButtonTouched() {
    dismiss(true);
}

void FavFolderPopoverViewController::reloadDataSource() {
    loadViewIfNeeded();
    FileState* state = fileState();
    // The leading row shows when there is no state or the state is in no folder, so it disappears
    // on the reload after the state joins a folder.
    m_withoutFolderRow = !state || state->favFolders().empty();
    m_folders.clear();
    // The folder IDs are rebuilt from all favourite folders on every reload, in the order
    // getFavoriteFolders returns them.
    for (FavoriteFolder* folder : FavoriteFolder::getFavoriteFolders()) {
        m_folders.push_back(folder->objectID());
    }
    m_table->reloadData();
    // Laying out first makes contentSize include the new rows before its height is read.
    m_table->layoutIfNeeded();
    // As tall as its rows: the bottom edge of the last row.
    setPreferredContentSize(QSize(kPreferredWidth, m_table->contentSize().height()));
}

int FavFolderPopoverViewController::numberOfRowsInSection(ui::TableView&, int) {
    // For example, 3 folders plus the leading row make 4 rows.
    return int(m_folders.size()) + (m_withoutFolderRow ? 1 : 0);
}

ui::TableViewCell* FavFolderPopoverViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    ui::TableViewCell* cell = table.dequeueReusableCell(kPopoverCellID, indexPath);
    FileState* state = fileState();
    bool checked = false;
    if (m_withoutFolderRow && indexPath.item == 0) {
        cell->textLabel()->setText(text("FAVORITE_WITHOUT_FOLDER", "Without folder"));
        // That row appears only for a state in no folder, so its checkmark shows plain favourite
        // status.
        checked = state && state->favorite();
    } else if (FavoriteFolder* folder = folderAt(indexPath.item)) {
        cell->textLabel()->setText(folder->title());
        checked = state && state->isInFavoriteFolder(folder);
    }
    // The accessory is set on every call because reused cells would otherwise keep the previous
    // row's checkmark.
    cell->setAccessoryType(checked ? ui::TableViewCellAccessory::Checkmark : ui::TableViewCellAccessory::None);
    return cell;
}

void FavFolderPopoverViewController::didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // The selection is cleared at once; a tap only toggles the state.
    table.deselectRow(indexPath);
    FileState* state = fileState();
    if (!state) {
        return;
    }
    const bool withoutFolder = m_withoutFolderRow && indexPath.item == 0;
    FavoriteFolder* folder = withoutFolder ? nullptr : folderAt(indexPath.item);
    // A row past the folders, or a folder that was deleted, does nothing.
    if (!withoutFolder && !folder) {
        return;
    }
    // The tap flips the current state: a checked folder removes the state from it, and an
    // unchecked one adds it.
    const bool checked = withoutFolder ? state->favorite() : state->isInFavoriteFolder(folder);
    // For the leading row, folder is null, which toggles plain favourite status.
    FavoriteToggle::setInFolder(state, folder, !checked);
    // Tracking happens only when a tap turns a checkmark on and the state is then a favourite.
    if (const File* file = state->file(); !checked && file && state->favorite()) {
        TrackEvent::eventWithType(TrackEvent::kDocFavorite, TrackEvent::documentLabel(file->cmsID(), file->title()),
                                  std::nullopt, QStringLiteral("OverlayView"))
            .track();
    }
    if (folder) {
        // get() answers null once a QObject delegate has been deleted, so a delegate that is gone
        // is skipped.
        if (FavFolderPopoverViewControllerDelegate* delegate = m_delegate.get()) {
            delegate->favFolderPopoverDidSelectFavFolder(folder);
        }
    }
    reloadDataSource();
    // The popover's preferred size changed in reloadDataSource, so the navigation controller is
    // asked to adopt it.
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->updatePreferredContentSize();
    }
    view()->updateGeometry();
}
