/*
 * Shows the sent links of the current user and content locale from the local store, and keeps
 * their read states fresh from the server. _reloadData runs on each appearance and on pull-down.
 * Offline it rebuilds the list at once; online it joins the basket manager's running share-link
 * sync, or starts one, and rebuilds when that ends, showing a list built from stored data in the
 * meantime. setupFetchedResultsController replaces the fetched results controller, and
 * contentChanged redraws the table, the empty label and the layout from it. Rows read their links
 * by index from that controller, and a swipe deletes the link locally and cancels its
 * notification.
 */
#include "app/shell/basket/ShareReadConfirmationViewController.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/shell/basket/LinkBasketViewCell.h"
#include "app/shell/library/LibraryStyle.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Predicate.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"

namespace {

using lang::text;

}  // namespace

// The title is looked up once here, in the interface language of that moment.
ShareReadConfirmationViewController::ShareReadConfirmationViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("ShareReadConfirmationViewController"));
    const QString title = text("SENT_LINKS", "Sent links");
    setTitle(title);
    navigationItem()->setTitle(title);
}

ShareReadConfirmationViewController::~ShareReadConfirmationViewController() = default;

ui::TableView* ShareReadConfirmationViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

void ShareReadConfirmationViewController::loadView() {
    auto* view = new LibraryListView(this);
    const Theme& theme = Theme::activeTheme();
    m_table = view->tableView();
    m_table->setObjectName(QStringLiteral("sentLinksTable"));
    m_table->setRowHeight(LinkBasketViewCell::kRowHeight);
    // Selecting a row does nothing.
    m_table->setAllowsSelection(false);
    // The table calls this factory when it has no cell to reuse; cellForRowAt dequeues with the
    // same identifier.
    m_table->registerCell(QString::fromLatin1(LinkBasketViewCell::kIdentifier), [] { return new LinkBasketViewCell; });
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    auto* refresh = new ui::RefreshControl;
    // The spinner takes the text colour that reads well over the theme's light background.
    refresh->setTintColor(theme.readableTextColor({theme.backgroundColorLight()}));
    m_table->setRefreshControl(refresh);
    m_refresh = refresh;
    // Pulling the list down runs the same reload as appearing does.
    connect(refresh, &ui::RefreshControl::triggered, this, &ShareReadConfirmationViewController::_reloadData);

    m_emptyLabel = view->emptyLabel();
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    setView(view);
}

void ShareReadConfirmationViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Each appearance lays the screen out again and asks for fresh read states.
    layoutScreen();
    _reloadData();
}

void ShareReadConfirmationViewController::_reloadData() {
    // The refresh control only exists once the view is loaded, so a call made before the screen is
    // shown loads the view first.
    loadViewIfNeeded();
    if (!InterfaceManager::isReachable()) {
        // Offline the stored states are all there is: no spinner that would wait for nothing.
        m_refresh->endRefreshing();
        setupFetchedResultsController();
        return;
    }
    if (!m_refresh->isRefreshing()) {
        m_refresh->beginRefreshing();
    }
    // The sync may end after the screen is gone; the guard makes the completion do nothing then.
    QPointer<ShareReadConfirmationViewController> self(this);
    const auto done = [self] {
        if (!self) {
            return;
        }
        self->setupFetchedResultsController();
        self->m_refresh->endRefreshing();
    };
    LinkBasketManager& basket = LinkBasketManager::sharedInstance();
    if (basket.shareLinkSyncRunning()) {
        // The running sync polls the read states already: the list is built and the spinner stops when it ends.
        basket.whenShareLinkSyncEnds(done);
    } else {
        basket.syncShareLinks(done);
    }
    if (!m_list) {
        // Until the first answer the stored states show.
        setupFetchedResultsController();
    }
}

void ShareReadConfirmationViewController::setupFetchedResultsController() {
    // The old controller goes first, so when there is no user or no locale the list stays empty
    // rather than keeping earlier rows.
    m_list.reset();
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (!user || !locale) {
        LOG_ERROR(QStringLiteral("No Locale or User object"));
    } else {
        store::FetchRequest request = ShareLink::fetchRequest();
        // Rows are the links whose item belongs to the current user, whose document carries the
        // current locale, and that are marked synced, sorted by date with the newest first.
        request
            .where(store::Predicate::equal(QStringLiteral("shareFile.user"), store::recordValue(user)) &&
                   store::Predicate::contains(QStringLiteral("shareFile.file.locales"), locale->objectID()) &&
                   store::Predicate::equal(QStringLiteral("synced"), true))
            .sortedBy(QStringLiteral("date"), false);
        m_list = std::make_unique<store::FetchedResultsController>(store::records::defaultContext(), request);
        // A failed fetch is only logged; the controller is still kept and connected, and the rows
        // come from its fetchedObjects as they are.
        if (const std::optional<Error> error = m_list->performFetch()) {
            LOG_ERROR(error->logText());
        }
        // Later store changes that reach this controller redraw the screen through contentChanged.
        connect(m_list.get(), &store::FetchedResultsController::didChangeContent, this,
                &ShareReadConfirmationViewController::contentChanged);
    }
    // This runs on both branches, so the table and the empty label reflect the new list, or the
    // lack of one, at once.
    contentChanged();
}

void ShareReadConfirmationViewController::contentChanged() {
    // Before the view loads there is nothing to redraw; the table reads m_list when it first asks
    // for rows.
    if (!m_table) {
        return;
    }
    m_table->reloadData();
    // The text is set on each change, so it follows the current interface language.
    m_emptyLabel->setText(text("NO_SENT_LINKS", "No sent links yet."));
    // The label is visible only with zero rows, which includes the case where no list could be
    // built.
    m_emptyLabel->setVisible(shareLinks().isEmpty());
    layoutScreen();
}

void ShareReadConfirmationViewController::layoutScreen() {
    // Checking isViewLoaded keeps layout from forcing the view to load; a view that is not a
    // LibraryListView is left alone.
    if (auto* list = qobject_cast<LibraryListView*>(isViewLoaded() ? view() : nullptr)) {
        list->relayout();
    }
}

QList<ShareLink*> ShareReadConfirmationViewController::shareLinks() const {
    QList<ShareLink*> links;
    if (!m_list) {
        return links;
    }
    // fetchedObjects is in the request's sort order, so index i here is row i.
    for (store::ManagedObject* object : m_list->fetchedObjects()) {
        links.append(static_cast<ShareLink*>(object));
    }
    return links;
}

ShareLink* ShareReadConfirmationViewController::linkAt(int row) const {
    // Negative rows, rows past the end, and any row when there is no list answer null; with 3
    // links, rows 0 to 2 resolve and row 3 gives null.
    if (!m_list || row < 0 || row >= int(m_list->fetchedObjects().size())) {
        return nullptr;
    }
    return static_cast<ShareLink*>(m_list->fetchedObjects().at(size_t(row)));
}

LinkBasketViewCell* ShareReadConfirmationViewController::cellForShareLink(const ShareLink* link) {
    if (!m_table || !link) {
        return nullptr;
    }
    // Only the cells on screen are searched, so a link scrolled out of view gives null.
    for (ui::CollectionViewCell* cell : m_table->visibleCells()) {
        auto* row = qobject_cast<LinkBasketViewCell*>(cell);
        if (row && row->shareLink() == link) {
            return row;
        }
    }
    return nullptr;
}

int ShareReadConfirmationViewController::numberOfRowsInSection(ui::TableView&, int) {
    return m_list ? int(m_list->fetchedObjects().size()) : 0;
}

ui::TableViewCell* ShareReadConfirmationViewController::cellForRowAt(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
    auto* cell = static_cast<LinkBasketViewCell*>(
        table.dequeueReusableCell(QString::fromLatin1(LinkBasketViewCell::kIdentifier), indexPath));
    // linkAt can answer null for an index past the end; the cell receives it as it is.
    cell->setShareLink(linkAt(indexPath.item));
    return cell;
}

QList<ui::SwipeAction> ShareReadConfirmationViewController::trailingSwipeActionsForRowAt(
    ui::TableView&, const ui::IndexPath& indexPath) {
    // A row without a link offers no swipe action.
    if (!linkAt(indexPath.item)) {
        return {};
    }
    QPointer<ShareReadConfirmationViewController> self(this);
    ui::SwipeAction remove;
    remove.title = text("DELETE", "Delete");
    // The row comes from the index path passed when the action fires, and the link is looked up
    // again at that moment, so a list rebuilt in between is read afresh.
    remove.handler = [self](const ui::IndexPath& swiped) {
        if (self) {
            self->deleteLinkAt(swiped.item);
        }
    };
    return {remove};
}

void ShareReadConfirmationViewController::deleteLinkAt(int row) {
    // A row that no longer resolves, for example after the list shrank, does nothing.
    ShareLink* link = linkAt(row);
    if (!link) {
        return;
    }
    // Both reminders go: the one still to come and the one already in the notification list, which would point at a
    // link the user has just thrown away.
    LinkBasketManager::sharedInstance().cancelLocalNotificationForShareLink(link);
    store::Context& context = store::records::defaultContext();
    context.deleteObject(link);
    // A failed save is logged; the user is not told.
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(error->logText());
    }
}
