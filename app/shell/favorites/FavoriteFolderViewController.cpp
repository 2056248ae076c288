/*
 * Lists favourite folders by object ID in m_folders, with row 0 as "Show all" and row n as
 * m_folders[n-1], and folderAt resolves each ID against the default context every time it is
 * needed. Rename and delete start from a row's swipe buttons, which store the row in m_editRow and
 * open an alert through showAlert, and "+" opens the same name alert without a row. The alert's
 * completion routes to alertDismissed, which hands off to the add, rename or remove method for
 * that tag. Each of those changes the store, sends an InterfaceManager request and rebuilds the
 * rows, and rename and remove keep the refresh control spinning until the answer comes. The
 * sync-completion observer is added on appearing, at most once thanks to m_observing, and removed
 * on disappearing and in the destructor.
 */
#include "app/shell/favorites/FavoriteFolderViewController.h"

#include "app/backend/FavoriteFolderSyncHelper.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/library/LibraryStyle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"

#include <QLineEdit>

namespace {

// Two identifiers for the same cell class keep the "Show all" cell and the folder cells in
// separate reuse pools.
const QString kAddCellID = QStringLiteral("AddCell");
const QString kFolderCellID = QStringLiteral("Cell");
constexpr QSize kNewFolderButtonSize(30, 20);

using lang::text;

}  // namespace

FavoriteFolderViewController::FavoriteFolderViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("FavoriteFolderViewController"));
}

// Drops the sync-completion observer in case the screen goes away without viewWillDisappear
// running.
FavoriteFolderViewController::~FavoriteFolderViewController() {
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

ui::TableView* FavoriteFolderViewController::tableView() {
    // Building the view first means callers get the table even before the screen has been shown.
    loadViewIfNeeded();
    return m_table;
}

ui::BarButtonItem* FavoriteFolderViewController::newFolderItem() {
    loadViewIfNeeded();
    return m_newFolderItem;
}

std::vector<FavoriteFolder*> FavoriteFolderViewController::folders() const {
    std::vector<FavoriteFolder*> folders;
    // Starts at row 1 because row 0 is "Show all"; folders gone from the context are skipped, so
    // the result can be shorter than m_folders.
    for (int row = 1; row <= int(m_folders.size()); ++row) {
        if (FavoriteFolder* folder = folderAt(row)) {
            folders.push_back(folder);
        }
    }
    return folders;
}

FavoriteFolder* FavoriteFolderViewController::folderAtGlobalPoint(const QPoint& globalPos) const {
    if (!m_table || !m_table->isVisible()) {
        return nullptr;
    }
    QWidget* viewport = m_table->viewport();
    const QPoint local = viewport->mapFromGlobal(globalPos);
    if (!viewport->rect().contains(local)) {
        return nullptr;
    }
    // The table looks up rows by content position, which is the viewport point plus the scroll
    // offset: with 51-point rows scrolled by 102, a viewport y of 10 becomes 112, which is row 2
    // (the second folder).
    const std::optional<ui::IndexPath> row = m_table->indexPathForRowAtPoint(local + m_table->contentOffset());
    // Row 0 ("Show all") turns into nullptr through folderAt.
    return row && row->section == 0 ? folderAt(row->item) : nullptr;
}

FavoriteFolder* FavoriteFolderViewController::folderAt(int row) const {
    // Shifts by one for the "Show all" row: row 0 gives index -1 and nullptr, row 1 gives
    // m_folders[0].
    const int index = row - 1;
    if (index < 0 || index >= int(m_folders.size())) {
        return nullptr;
    }
    // A folder that a sync removed since the rows were built is gone from the context.
    return store::records::defaultContext().existing<FavoriteFolder>(m_folders[size_t(index)]);
}

std::shared_ptr<ui::AlertController> FavoriteFolderViewController::currentAlert() const {
    // m_alert does not keep the alert alive: an alert that has been freed, or that is no longer
    // pending, gives nullptr.
    std::shared_ptr<ui::AlertController> alert = m_alert.lock();
    return alert && alert->isPending() ? alert : nullptr;
}

void FavoriteFolderViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    setTitle(text("FOLDER", "Folders"));
    navigationItem()->setTitle(title());

    auto* view = new LibraryListView(this);
    m_table = view->tableView();
    m_table->setRowHeight(kRowHeight);
    m_table->registerCell(kAddCellID, [] {
        auto* cell = new LibraryTableCell;
        cell->setReuseIdentifier(kAddCellID);
        return cell;
    });
    m_table->registerCell(kFolderCellID, [] {
        auto* cell = new LibraryTableCell;
        cell->setReuseIdentifier(kFolderCellID);
        return cell;
    });
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    auto* refresh = new ui::RefreshControl;
    refresh->setTintColor(theme.textColor());
    m_table->setRefreshControl(refresh);
    // Pulling the list down runs the favourite sync.
    connect(refresh, &ui::RefreshControl::triggered, this, [this] { refreshFolders(); });

    // Pads get the logo item; phones get Dismiss, which closes the presented list.
    if (ui::Device::isPad()) {
        navigationItem()->setLeftBarButtonItem(librarystyle::makeLogoItem());
    } else {
        auto* close = new ui::BarButtonItem(text("DISMISS", "Dismiss"));
        close->setAction([this] { closeFolderViewButtonTouched(); });
        close->setClosesScreen(true);
        navigationItem()->setLeftBarButtonItem(close);
    }
    m_newFolderItem = new ui::BarButtonItem(
        librarystyle::tintedIcon(QStringLiteral("plus_icon"), kNewFolderButtonSize, theme.highlightColor()), false);
    m_newFolderItem->setTitle(text("FOLDER_NEW", "New Folder"));
    m_newFolderItem->setAction([this] { newFolderButtonTouched(); });
    navigationItem()->setRightBarButtonItem(m_newFolderItem);
    setView(view);
}

void FavoriteFolderViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The list outlives language switches: its title and its button's title are set again each time it shows.
    setTitle(text("FOLDER", "Folders"));
    navigationItem()->setTitle(title());
    if (m_newFolderItem) {
        m_newFolderItem->setTitle(text("FOLDER_NEW", "New Folder"));
    }
    // view() is the LibraryListView that loadView set, so the cast holds once the view is loaded.
    static_cast<LibraryListView*>(view())->relayout();
    refreshTableView();
    // Stops repeated appearances from adding a second observer; viewWillDisappear clears the flag.
    if (!m_observing) {
        m_observing = true;
        core::NotificationCenter::defaultCenter().addObserver(this, FavoriteFolderSyncHelper::completedNotification(),
                                                              [this](const core::Notification&) {
                                                                  // The sync posts on the main thread.
                                                                  refreshTableView();
                                                              });
    }
}

void FavoriteFolderViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    core::NotificationCenter::defaultCenter().removeObservers(this);
    m_observing = false;
}

void FavoriteFolderViewController::refreshTableView() {
    loadViewIfNeeded();
    // IDs, not pointers, are kept, so a folder that a sync deletes only makes folderAt return
    // nullptr.
    m_folders.clear();
    for (FavoriteFolder* folder : FavoriteFolder::getFavoriteFolders()) {
        m_folders.push_back(folder->objectID());
    }
    // After a rebuild, old row numbers may point at another folder, so a rename or removal
    // question answered after a sync or another change does nothing.
    m_editRow.reset();
    // Open swipe buttons captured the old row numbers, so they are closed before reloading.
    m_table->closeSwipeActions();
    m_table->reloadData();
}

void FavoriteFolderViewController::beginRefreshing() {
    loadViewIfNeeded();
    // loadView always installs the refresh control, so it exists once the view is loaded.
    m_table->refreshControl()->beginRefreshing();
}

void FavoriteFolderViewController::endRefreshing() {
    // Guarded because the callbacks can call this after the table has been destroyed.
    if (m_table && m_table->refreshControl()) {
        m_table->refreshControl()->endRefreshing();
    }
}

std::optional<QString> FavoriteFolderViewController::checkedName(const QString& title) {
    // For example, "  Work \n" becomes "Work", while "   " becomes empty and triggers the warning.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) {
        // Kept in m_alert so currentAlert also reports this warning.
        m_alert = AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("WARNING", "Warning"), text("FOLDER_RENAME_ALERT", "Folder name cannot be empty"), nullptr,
            text("Ok", "Ok"));
        return std::nullopt;
    }
    return trimmed;
}

void FavoriteFolderViewController::addFavoriteFolderWithTitle(const QString& title) {
    const std::optional<QString> name = checkedName(title);
    if (!name) {
        return;
    }
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(*name);
    // A refused or failed creation leaves the folder unsynced; the next favourite sync creates it.
    InterfaceManager::sharedInstance().createFavoriteFolderWithFolder(folder, {}, {});
    refreshTableView();
}

void FavoriteFolderViewController::renameFavoriteFolder(FavoriteFolder* folder, const QString& title) {
    if (!folder) {
        return;
    }
    const std::optional<QString> name = checkedName(title);
    if (!name) {
        return;
    }
    folder->renameFolderWithNewTitle(*name);
    // The new name shows at once, whatever the server says.
    refreshTableView();
    // The spinner covers the update request; the success and error paths both stop it through
    // finished.
    beginRefreshing();
    QPointer<FavoriteFolderViewController> self(this);
    // The QPointer guard covers a screen that closed before the server answered.
    auto finished = [self] {
        if (self) {
            self->endRefreshing();
            self->refreshTableView();
        }
    };
    InterfaceManager::sharedInstance().updateFavoriteFolder(folder, finished, [finished](const Error&) { finished(); });
}

void FavoriteFolderViewController::removeFavoriteFolder(FavoriteFolder* folder) {
    if (!folder) {
        return;
    }
    beginRefreshing();
    // Marked before the rebuild so the folder vanishes from the rows at once.
    folder->setPretendDeletion(true);
    // Hidden at once; offline or refused, it stays soft-deleted until a later sync deletes it.
    refreshTableView();
    // The success block captures the ID rather than the pointer and resolves it when the answer
    // arrives.
    const store::ObjectID id = folder->objectID();
    QPointer<FavoriteFolderViewController> self(this);
    InterfaceManager::sharedInstance().deleteFavoriteFolder(
        folder,
        [self, id] {
            // A sync may have removed the folder while the request was under way.
            if (FavoriteFolder* deleted = store::records::defaultContext().existing<FavoriteFolder>(id)) {
                deleted->removeFavoriteFolder();
            }
            if (self) {
                self->endRefreshing();
                self->refreshTableView();
            }
        },
        [self](const Error&) {
            if (self) {
                self->endRefreshing();
                self->refreshTableView();
            }
        });
}

void FavoriteFolderViewController::refreshFolders() {
    beginRefreshing();
    QPointer<FavoriteFolderViewController> self(this);
    auto finished = [self] {
        if (self) {
            self->refreshTableView();
            self->endRefreshing();
        }
    };
    // The sync calls neither block when favourite sync is off or a run is already under way (whose end posts
    // "FavoriteSyncCompletedEvent"), and a failed run calls only its error block: in each case the spinner stops
    // here rather than turning for ever.
    if (!AppSettings::enableFavoriteSync() || FavoriteFolderSyncHelper::isSyncInProgress()) {
        finished();
        return;
    }
    // The success and error blocks both end in finished, which rebuilds the rows and stops the
    // spinner.
    FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock(finished, [finished](const Error&) { finished(); });
}

void FavoriteFolderViewController::newFolderButtonTouched() {
    // A new folder needs no row, so m_editRow is left as it is.
    showAlert(kNewFolderAlertTag);
}

void FavoriteFolderViewController::closeFolderViewButtonTouched() {
    // Does nothing when nothing presented the list.
    if (presentingViewController()) {
        dismiss(true);
    }
}

void FavoriteFolderViewController::addFolderTextFieldDidFinishEditing(QLineEdit* textField) {
    if (!textField) {
        return;
    }
    const QString typed = textField->text();
    // The field is reset before the name is checked, so it is emptied even when an empty name is
    // refused.
    textField->clear();
    textField->setPlaceholderText(text("FOLDER_CREATE", "Create Folder"));
    addFavoriteFolderWithTitle(typed);
}

void FavoriteFolderViewController::swipeButtonTouched(int row, int buttonIndex) {
    // Row 0, an out-of-range row, or a folder that is gone yields nullptr and nothing happens.
    FavoriteFolder* folder = folderAt(row);
    if (!folder) {
        return;
    }
    // alertDismissed reads this row to find the folder once the user answers.
    m_editRow = row;
    m_table->closeSwipeActions();
    if (buttonIndex == kRenameButtonIndex) {
        // The rename field starts with the current name.
        showAlert(kRenameAlertTag, folder->title());
    } else if (buttonIndex == kDeleteButtonIndex) {
        showAlert(kRemoveAlertTag);
    }
}

void FavoriteFolderViewController::showAlert(int tag, const QString& prefilled) {
    std::shared_ptr<ui::AlertController> alert;
    if (tag == kRemoveAlertTag) {
        alert = ui::AlertController::create(text("WARNING", "Warning"),
                                            text("FOLDER_REMOVE_ALERT", "Do you really want to remove this folder?"));
        // Cancel or No always sits at index 0 and Done or Yes at index 1; alertDismissed acts only
        // on index 1.
        alert->addButton(text("NO", "No"), ui::AlertButtonStyle::Cancel);
        alert->addButton(text("YES", "Yes"), ui::AlertButtonStyle::Destructive);
    } else {
        alert = ui::AlertController::create(
            tag == kRenameAlertTag ? text("RENAME", "Rename") : text("FOLDER_NEW", "New Folder"),
            text("FOLDER_NAME_ALERT", "Please enter a name for the folder"));
        alert->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
        alert->addButton(text("DONE", "Done"));
        alert->addTextField(ui::AlertTextField{prefilled, text("FOLDER_CREATE", "Create Folder"), false});
        alert->setPreferredButtonIndex(1);
    }
    alert->setTag(tag);
    QPointer<FavoriteFolderViewController> self(this);
    // The tag is captured so the answer is dispatched by the kind of alert; the QPointer guards a
    // screen destroyed while the alert is still showing.
    alert->setCompletion([self, tag](int buttonIndex, const QStringList& texts) {
        if (self) {
            self->alertDismissed(tag, buttonIndex, texts);
        }
    });
    m_alert = alert;
    alert->show();
}

void FavoriteFolderViewController::alertDismissed(int tag, int buttonIndex, const QStringList& texts) {
    // Only the first button after Cancel or No (Done, Yes) acts.
    if (buttonIndex != 1) {
        return;
    }
    // value(0) gives an empty string for the removal question, which has no text field.
    const QString typed = texts.value(0);
    switch (tag) {
        case kNewFolderAlertTag:
            addFavoriteFolderWithTitle(typed);
            break;
        case kRemoveAlertTag:
            if (m_editRow) {
                removeFavoriteFolder(folderAt(*m_editRow));
            }
            break;
        case kRenameAlertTag:
            if (m_editRow) {
                renameFavoriteFolder(folderAt(*m_editRow), typed);
            }
            break;
        default:
            break;
    }
}

int FavoriteFolderViewController::numberOfRowsInSection(ui::TableView&, int) {
    // One row per folder, plus "Show all"; the section is ignored.
    return int(m_folders.size()) + 1;
}

int FavoriteFolderViewController::heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Long names wrap (up to six lines) instead of being cut off.
    const QString title =
        indexPath.item == 0 ? QString() : (folderAt(indexPath.item) ? folderAt(indexPath.item)->title() : QString());
    const int width = table.viewport()->width();
    // "Show all", a missing folder, or a width of 0 before layout all give kRowHeight; otherwise
    // the measured height is used but never less: 80 stays 80, 40 becomes 51.
    return std::max(kRowHeight,
                    width > 0 && !title.isEmpty() ? LibraryTableCell::heightForTitle(title, width, false) : kRowHeight);
}

ui::TableViewCell* FavoriteFolderViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // Row 0 is "Show all" and uses its own reuse identifier.
    const bool showAll = indexPath.item == 0;
    auto* cell =
        static_cast<LibraryTableCell*>(table.dequeueReusableCell(showAll ? kAddCellID : kFolderCellID, indexPath));
    if (showAll) {
        cell->titleLabel()->setText(text("FOLDER_SHOW_ALL", "Show all"));
    } else {
        FavoriteFolder* folder = folderAt(indexPath.item);
        cell->titleLabel()->setText(folder ? folder->title() : QString());
    }
    // A cell is themed both when filled and when displayed, so a reused cell takes on the active
    // theme.
    cell->applyTheme();
    return cell;
}

void FavoriteFolderViewController::willDisplayCell(ui::TableView&, ui::TableViewCell* cell, const ui::IndexPath&) {
    if (auto* row = qobject_cast<LibraryTableCell*>(cell)) {
        row->applyTheme();
    }
}

QList<ui::SwipeAction> FavoriteFolderViewController::trailingSwipeActionsForRowAt(ui::TableView&,
                                                                                  const ui::IndexPath& indexPath) {
    // "Show all" offers no rename or delete.
    if (indexPath.item == 0) {
        return {};
    }
    QPointer<FavoriteFolderViewController> self(this);
    // The row is captured by value; refreshTableView closes the buttons before the rows can shift.
    const int row = indexPath.item;
    // Listed from the left: the destructive button takes the outer edge.
    return {
        ui::SwipeAction{text("RENAME", "Rename"), QColor(0x8e, 0x8e, 0x93),
                        [self, row](const ui::IndexPath&) {
                            if (self) {
                                self->swipeButtonTouched(row, kRenameButtonIndex);
                            }
                        }},
        ui::SwipeAction{text("DELETE", "Delete"), QColor(0xd9, 0x3a, 0x2f),
                        [self, row](const ui::IndexPath&) {
                            if (self) {
                                self->swipeButtonTouched(row, kDeleteButtonIndex);
                            }
                        }},
    };
}

void FavoriteFolderViewController::didSelectRowAt(ui::TableView&, const ui::IndexPath& indexPath) {
    // With no delegate, taps do nothing.
    FavoriteFolderViewControllerDelegate* delegate = m_delegate.get();
    if (!delegate) {
        return;
    }
    if (indexPath.item == 0) {
        // nullptr asks for all favourites; the true flag asks for the list to be dismissed.
        delegate->favoriteFolderViewController(this, nullptr, true);
    } else if (FavoriteFolder* folder = folderAt(indexPath.item)) {
        delegate->favoriteFolderViewController(this, folder, true);
    }
}
