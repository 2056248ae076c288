/*
 * Lists the current user's basket items for the current content locale in a table, fed by a
 * fetched results controller that is rebuilt whenever the language switches. Selection is kept as
 * object IDs in m_selection, so it survives reloads in which row numbers change; after each
 * content change the table's selected rows are rebuilt from those IDs. Bar buttons toggle select
 * mode, open an action sheet to delete or send all or only the selected items, and push the
 * sent-links screen. Cells report cover clicks, the start of a title edit and failed title saves
 * through signals connected when the cell is created.
 */
#include "app/shell/basket/LinkBasketViewController.h"

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/shell/basket/LinkBasketViewCell.h"
#include "app/shell/basket/ShareReadConfirmationViewController.h"
#include "app/shell/common/DocumentViewerServices.h"
#include "app/shell/library/LibraryStyle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Predicate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarController.h"

namespace {

using lang::text;

}  // namespace

// The handler does not call switchUILanguage directly: invokeMethod runs it in this object's
// thread, and the QPointer is checked again there, so a notification that arrives after
// destruction does nothing.
LinkBasketViewController::LinkBasketViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("LinkBasketViewController"));
    setTitle(text("LINK_BASKET", "Basket"));
    QPointer<LinkBasketViewController> self(this);
    core::NotificationCenter::defaultCenter().addObserver(this, LocaleManager::languageSwitchNotification(),
                                                          [self](const core::Notification&) {
                                                              QMetaObject::invokeMethod(
                                                                  self.data(),
                                                                  [self] {
                                                                      if (self) {
                                                                          self->switchUILanguage();
                                                                      }
                                                                  },
                                                                  Qt::AutoConnection);
                                                          });
}

// Drops the observer added in the constructor, so the notification center keeps no callback for
// this controller.
LinkBasketViewController::~LinkBasketViewController() {
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

// Loads the view first, so callers never get the null m_table that exists before loadView has run.
ui::TableView* LinkBasketViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

// Order matters here: m_table and m_emptyLabel are set before the fetched results controller is
// built, because building it reloads the table and updates the empty label.
void LinkBasketViewController::loadView() {
    auto* view = new LibraryListView(this);
    m_table = view->tableView();
    m_table->setObjectName(QStringLiteral("linkBasketTable"));
    m_table->setRowHeight(LinkBasketViewCell::kRowHeight);
    // Rows cannot be selected until _editButtonTouched turns on select mode; multiple selection is
    // set now so that several rows can be picked once it does.
    m_table->setAllowsSelection(false);
    m_table->setAllowsMultipleSelection(true);
    QPointer<LinkBasketViewController> self(this);
    // Each connection uses the cell as its context, so it ends when the cell is destroyed. The
    // controller is held through a QPointer, so a cell that outlives it does nothing when it opens
    // an item or asks to scroll.
    m_table->registerCell(QString::fromLatin1(LinkBasketViewCell::kIdentifier), [self] {
        auto* cell = new LinkBasketViewCell;
        QObject::connect(cell, &LinkBasketViewCell::openRequested, cell, [self](ShareFile* item) {
            if (self) {
                self->openShareFile(item);
            }
        });
        // A failed title save always shows an alert; fillIn puts the cell's error text in place of
        // the %@ placeholder.
        QObject::connect(cell, &LinkBasketViewCell::titleSaveFailed, cell, [](const QString& reason) {
            AlertManager::sharedInstance().forceShowAlertWithTitle(
                text("ERROR", "Error"),
                LanguageSwitcher::fillIn(text("TITLE_SAVE_FAILED", "The new title could not be saved. %@"), {reason}),
                nullptr, text("OK", "Ok"));
        });
        // Scrolls the table to the row whose title has just started editing.
        QObject::connect(cell, &LinkBasketViewCell::titleEditingBegan, cell, [self](LinkBasketViewCell* editing) {
            if (self && self->m_table) {
                self->m_table->scrollToItem(editing->indexPath());
            }
        });
        return cell;
    });
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    m_emptyLabel = view->emptyLabel();
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    setView(view);

    setupNavigationBar();
    setupFetchedResultsController();
}

void LinkBasketViewController::setupNavigationBar() {
    ui::NavigationItem* item = navigationItem();
    const QColor tint = Theme::activeTheme().highlightColor();
    QPointer<LinkBasketViewController> self(this);
    // Turns a member function pointer into a bar button action that holds only a QPointer, so taps
    // that arrive after the controller is gone are ignored.
    const auto action = [self](void (LinkBasketViewController::*method)()) {
        return [self, method] {
            if (self) {
                (self.data()->*method)();
            }
        };
    };
    m_actionItem = new ui::BarButtonItem(librarystyle::tintedIcon(QStringLiteral("navbtn_action"), QSize(30, 30), tint),
                                         true, this);
    m_actionItem->setAction(action(&LinkBasketViewController::_actionButtonTouched));
    m_linkItem = new ui::BarButtonItem(librarystyle::tintedIcon(QStringLiteral("doc_read_button"), QSize(30, 30), tint),
                                       true, this);
    m_linkItem->setAction(action(&LinkBasketViewController::_linkButtonTouched));
    item->setRightBarButtonItems({m_actionItem, m_linkItem});
    m_selectItem = new ui::BarButtonItem(text("SELECT", "Select"), this);
    m_selectItem->setAction(action(&LinkBasketViewController::_editButtonTouched));
    item->setLeftBarButtonItem(m_selectItem);
    // Gives the newly created bar items their localized titles.
    switchUILanguage();
}

void LinkBasketViewController::switchUILanguage() {
    const QString title = text("LINK_BASKET", "Basket");
    setTitle(title);
    navigationItem()->setTitle(title);
    if (m_actionItem) {
        m_actionItem->setTitle(text("ACTIONS", "Actions"));
    }
    if (m_linkItem) {
        m_linkItem->setTitle(text("SENT_LINKS", "Sent links"));
    }
    if (m_selectItem) {
        // The select item reads "Done" while select mode is on.
        m_selectItem->setTitle(m_editing ? text("DONE", "Done") : text("SELECT", "Select"));
    }
    // Before the view is loaded there is no list to rebuild; loadView builds it when the view is
    // loaded.
    if (isViewLoaded()) {
        // The basket belongs to the content locale: another locale has other items.
        setupFetchedResultsController();
    }
}

void LinkBasketViewController::setupFetchedResultsController() {
    // Resetting the list also removes the old controller's didChangeContent connection. The
    // selection is cleared because its IDs belong to the previous list.
    m_list.reset();
    m_selection.clear();
    ++m_listBuilds;
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    // Without a user or a locale, m_list stays null: the table shows no rows and the empty label
    // appears.
    if (!user || !locale) {
        LOG_ERROR(QStringLiteral("No Locale or User object"));
    } else {
        store::FetchRequest request = ShareFile::fetchRequest();
        // Keeps the user's items whose file belongs to the current locale and that are not hidden.
        // A null pretendDeletion counts as not hidden, so items whose flag was never set still
        // appear. The newest items come first.
        request
            .where(store::Predicate::equal(QStringLiteral("user"), store::recordValue(user)) &&
                   store::Predicate::contains(QStringLiteral("file.locales"), locale->objectID()) &&
                   (store::Predicate::equal(QStringLiteral("pretendDeletion"), false) ||
                    store::Predicate::isNull(QStringLiteral("pretendDeletion"))))
            .sortedBy(QStringLiteral("date"), false);
        m_list = std::make_unique<store::FetchedResultsController>(store::records::defaultContext(), request);
        // A failed fetch is only logged. The change signal is still connected, so later store
        // changes reach contentChanged.
        if (const std::optional<Error> error = m_list->performFetch()) {
            LOG_ERROR(error->logText());
        }
        connect(m_list.get(), &store::FetchedResultsController::didChangeContent, this,
                &LinkBasketViewController::contentChanged);
    }
    if (m_table) {
        // Another list: no row stays selected.
        for (const ui::IndexPath& selected : m_table->indexPathsForSelectedRows()) {
            m_table->deselectRow(selected);
        }
        m_table->reloadData();
    }
    updateEmptyState();
}

void LinkBasketViewController::contentChanged() {
    if (!m_table) {
        return;
    }
    // Rows of items that left the list lose their selection; the others keep theirs in their new places.
    m_table->reloadData();
    reapplySelection();
    updateEmptyState();
}

// Rebuilds the table's selection from m_selection, in the order of m_selection, searching the new
// list for each ID; IDs that are no longer in the list are dropped. For example, with the
// selection {A, C} and the new list [C, B], row 0 is selected and m_selection becomes {C}.
void LinkBasketViewController::reapplySelection() {
    for (const ui::IndexPath& selected : m_table->indexPathsForSelectedRows()) {
        m_table->deselectRow(selected);
    }
    QList<store::ObjectID> kept;
    const QList<ShareFile*> items = shareFiles();
    for (const store::ObjectID& id : m_selection) {
        for (int row = 0; row < items.size(); ++row) {
            if (items.at(row)->objectID() == id) {
                m_table->selectRow(ui::IndexPath{0, row});
                kept.append(id);
                break;
            }
        }
    }
    m_selection = kept;
}

// The text is set again on every call, so a language switch also refreshes it. The label shows
// whenever there are no items, including when m_list is null.
void LinkBasketViewController::updateEmptyState() {
    if (!m_emptyLabel) {
        return;
    }
    m_emptyLabel->setText(text("LINK_BASKET_EMPTY", "The basket is empty. Add documents or pages from a document."));
    m_emptyLabel->setVisible(shareFiles().isEmpty());
    layoutScreen();
}

void LinkBasketViewController::layoutScreen() {
    // Does nothing unless the view is loaded and is a LibraryListView.
    if (auto* list = qobject_cast<LibraryListView*>(isViewLoaded() ? view() : nullptr)) {
        list->relayout();
    }
}

void LinkBasketViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    layoutScreen();
}

void LinkBasketViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    layoutScreen();
    // Each time the screen appears, the manager is asked to sync the share links.
    LinkBasketManager::sharedInstance().syncShareLinks();
}

// The cast is unchecked; it relies on the request coming from ShareFile::fetchRequest. Without a
// list the result is empty.
QList<ShareFile*> LinkBasketViewController::shareFiles() const {
    QList<ShareFile*> items;
    if (!m_list) {
        return items;
    }
    for (store::ManagedObject* object : m_list->fetchedObjects()) {
        items.append(static_cast<ShareFile*>(object));
    }
    return items;
}

// Returns nullptr when there is no list or the row is out of range, so callers must handle a null
// item.
ShareFile* LinkBasketViewController::itemAt(int row) const {
    if (!m_list || row < 0 || row >= int(m_list->fetchedObjects().size())) {
        return nullptr;
    }
    return static_cast<ShareFile*>(m_list->fetchedObjects().at(size_t(row)));
}

// Looks up each selected ID in the default context and skips IDs whose item no longer exists; the
// result keeps the selection order.
QList<ShareFile*> LinkBasketViewController::selectedShareFiles() const {
    QList<ShareFile*> selected;
    store::Context& context = store::records::defaultContext();
    for (const store::ObjectID& id : m_selection) {
        if (ShareFile* item = context.existing<ShareFile>(id)) {
            selected.append(item);
        }
    }
    return selected;
}

// Searches only the visible cells, so an item whose row is scrolled off screen yields nullptr.
LinkBasketViewCell* LinkBasketViewController::cellForShareFile(const ShareFile* item) {
    if (!m_table || !item) {
        return nullptr;
    }
    for (ui::CollectionViewCell* cell : m_table->visibleCells()) {
        auto* row = qobject_cast<LinkBasketViewCell*>(cell);
        if (row && row->shareFile() == item) {
            return row;
        }
    }
    return nullptr;
}

int LinkBasketViewController::numberOfRowsInSection(ui::TableView&, int) {
    return m_list ? int(m_list->fetchedObjects().size()) : 0;
}

// Select mode and read confirmation are set on every use, because a reused cell still holds the
// values from its previous row.
ui::TableViewCell* LinkBasketViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto* cell = static_cast<LinkBasketViewCell*>(
        table.dequeueReusableCell(QString::fromLatin1(LinkBasketViewCell::kIdentifier), indexPath));
    cell->setSelectMode(m_editing);
    cell->setIsReadConfirmation(false);
    cell->setShareFile(itemAt(indexPath.item));
    return cell;
}

// Stores the object ID rather than the row, and only once, so the selection still points to the
// right item after a reload moves it.
void LinkBasketViewController::didSelectRowAt(ui::TableView&, const ui::IndexPath& indexPath) {
    if (ShareFile* item = itemAt(indexPath.item); item && !m_selection.contains(item->objectID())) {
        m_selection.append(item->objectID());
    }
}

void LinkBasketViewController::didDeselectRowAt(ui::TableView&, const ui::IndexPath& indexPath) {
    if (ShareFile* item = itemAt(indexPath.item)) {
        m_selection.removeAll(item->objectID());
    }
}

// No swipe action in select mode. The handler captures the ID, not the pointer, and looks the item
// up again when the swipe fires, so an item removed in the meantime is ignored.
QList<ui::SwipeAction> LinkBasketViewController::trailingSwipeActionsForRowAt(ui::TableView&,
                                                                              const ui::IndexPath& indexPath) {
    if (m_editing) {
        return {};
    }
    ShareFile* item = itemAt(indexPath.item);
    if (!item) {
        return {};
    }
    const store::ObjectID id = item->objectID();
    ui::SwipeAction remove;
    remove.title = text("DELETE", "Delete");
    remove.handler = [id](const ui::IndexPath&) {
        if (ShareFile* swiped = store::records::defaultContext().existing<ShareFile>(id)) {
            LinkBasketManager::sharedInstance().deleteShareFile(swiped);
        }
    };
    return {remove};
}

// Toggles select mode and closes any open swipe actions. Leaving select mode clears both the
// table's selection and m_selection.
void LinkBasketViewController::_editButtonTouched() {
    loadViewIfNeeded();
    m_editing = !m_editing;
    m_table->closeSwipeActions();
    m_table->setAllowsSelection(m_editing);
    if (!m_editing) {
        for (const ui::IndexPath& selected : m_table->indexPathsForSelectedRows()) {
            m_table->deselectRow(selected);
        }
        m_selection.clear();
    }
    for (ui::CollectionViewCell* cell : m_table->visibleCells()) {
        if (auto* row = qobject_cast<LinkBasketViewCell*>(cell)) {
            // Entering select mode ends a title edit in progress.
            row->setSelectMode(m_editing);
        }
    }
    m_selectItem->setTitle(m_editing ? text("DONE", "Done") : text("EDIT", "Edit"));
}

// The sheet acts on the selected items when there are any, otherwise on every item.
void LinkBasketViewController::_actionButtonTouched() {
    presentActionSheet(!m_selection.isEmpty());
}

void LinkBasketViewController::presentActionSheet(bool selected) {
    // The button indices are kept so the completion can tell which button was pressed. A Cancel
    // button is added only on the phone idiom.
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    const int remove =
        sheet->addButton(selected ? text("DELETE_SELECTED", "Delete selected") : text("DELETE_ALL", "Delete all"),
                         ui::AlertButtonStyle::Destructive);
    const int send = sheet->addButton(selected ? text("SEND_SELECTED", "Send selected") : text("SEND_ALL", "Send all"));
    if (ui::Device::idiom() == ui::Idiom::Phone) {
        sheet->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    }
    if (m_actionItem) {
        sheet->setAnchor(m_actionItem);
    }
    QPointer<LinkBasketViewController> self(this);
    // `selected` is fixed when the sheet is shown, while sending reads m_selection and
    // selectedShareFiles only when the button is pressed.
    sheet->setCompletion([self, remove, send, selected](int button, const QStringList&) {
        if (!self) {
            return;
        }
        if (button == remove) {
            self->askToDelete(selected);
        } else if (button == send) {
            LinkBasketManager& basket = LinkBasketManager::sharedInstance();
            if (selected) {
                // Not a usage event: a mail counts once it is sent, which the composer reports.
                LOG_INFO(QStringLiteral("Basket: composing a mail of %1 selected items").arg(self->m_selection.size()));
                basket.sendShareFiles(self->selectedShareFiles(), self);
            } else {
                LOG_INFO(QStringLiteral("Basket: composing a mail of all items"));
                basket.sendShareFilesInViewController(self);
            }
        }
    });
    sheet->show();
}

// Asks for confirmation first. The callback acts only on button index 1, and only while the
// controller still exists.
void LinkBasketViewController::askToDelete(bool selected) {
    QPointer<LinkBasketViewController> self(this);
    AlertView::initWithTitle(
        text("WARNING", "Warning"),
        selected ? text("DELETE_SELECTED_OBJECTS", "Do you really want to remove the selected objects from the outbox?")
                 : text("DELETE_ALL_OBJECTS", "Do you really want to remove all objects from the outbox?"),
        text("NO", "No"), text("YES", "Yes"),
        [self, selected](int button) {
            if (button != 1 || !self) {
                return;
            }
            if (selected) {
                self->_deleteSelectedShareFiles();
            } else {
                LinkBasketManager::sharedInstance().deleteShareFiles();
            }
        })
        ->show();
}

// The save runs in the background, and a failure is only logged. m_selection is cleared right
// away, without waiting for the save to finish.
void LinkBasketViewController::_deleteSelectedShareFiles() {
    // Hidden, not deleted: the items' sent links stay listed and followed.
    for (ShareFile* item : selectedShareFiles()) {
        item->setPretendDeletion(true);
    }
    m_selection.clear();
    store::records::defaultContext().saveWithCompletion([](bool success, std::optional<Error> error) {
        if (!success && error) {
            LOG_ERROR(error->logText());
        }
    });
}

// Pushes a new sent-links screen; without a navigation controller nothing happens.
void LinkBasketViewController::_linkButtonTouched() {
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(new ShareReadConfirmationViewController, true);
    }
}

// Shows an error alert when the viewer gives no screen for the item. Otherwise the screen is
// wrapped in its own navigation controller, translucent only for PDF files. It is presented full
// screen from the tab bar controller when there is one, otherwise from this controller.
void LinkBasketViewController::openShareFile(ShareFile* item) {
    if (!item) {
        return;
    }
    DocumentViewerServices& viewer = DocumentViewerServices::shared();
    ui::ViewController* screen = viewer.fileViewControllerForShareFile(item);
    if (!screen) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("ERROR", "Error"), text("NOT_POSSIBLE_OPEN", "It was not possible to open the file!"), nullptr,
            text("OK", "Ok"));
        return;
    }
    auto* stack = new ui::NavigationController(screen);
    stack->setTranslucent(item->file() && viewer.isPDF(item->file()));
    stack->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
    ui::ViewController* presenter = tabBarController() ? static_cast<ui::ViewController*>(tabBarController()) : this;
    presenter->present(stack, ui::PresentationStyle::FullScreen, true);
}
