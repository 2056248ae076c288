#include "app/shell/library/CategoryViewController.h"

#include "app/backend/InterfaceManager.h"
#include "app/backend/RecordSaving.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/library/CategoryCell.h"
#include "app/shell/library/LibraryStyle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Schema.h"
#include "platform/store/Store.h"
#include "platform/store/TextFolding.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"

#include <QThread>

#include <algorithm>
#include <functional>

namespace {

using store::recordValue;

// A row as the list orders it: by the server's position (categories without one first, as a missing value sorts
// first), then by name in the localised order, in which a number inside a name sorts by its value.
struct OrderedCategory {
    FileCategory* category;
    std::optional<qint64> position;
    QByteArray nameKey;
};

bool operator<(const OrderedCategory& a, const OrderedCategory& b) {
    if (a.position != b.position) {
        return a.position < b.position;  // nullopt sorts before every value
    }
    return a.nameKey < b.nameKey;
}

using lang::text;

}  // namespace

CategoryViewController::CategoryViewController(FileCategory* category, QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("CategoryViewController"));
    if (category) {
        m_category = category->objectID();
    }
}

CategoryViewController::~CategoryViewController() {
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

FileCategory* CategoryViewController::currentCategory() const {
    return m_category ? store::records::defaultContext().existing<FileCategory>(*m_category) : nullptr;
}

FileCategory* CategoryViewController::lastSelectedCategory() const {
    return m_lastSelected ? store::records::defaultContext().existing<FileCategory>(*m_lastSelected) : nullptr;
}

std::vector<FileCategory*> CategoryViewController::categories() const {
    std::vector<FileCategory*> rows;
    for (int row = 0; row < int(m_rows.size()); ++row) {
        if (FileCategory* category = categoryAt(row)) {
            rows.push_back(category);
        }
    }
    return rows;
}

FileCategory* CategoryViewController::categoryAt(int row) const {
    if (row < 0 || row >= int(m_rows.size())) {
        return nullptr;
    }
    // A category an import deleted since the list was built is gone from the context: such a row shows nothing.
    return store::records::defaultContext().existing<FileCategory>(m_rows[size_t(row)]);
}

ui::TableView* CategoryViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

ui::Label* CategoryViewController::emptyLabel() {
    loadViewIfNeeded();
    return m_empty;
}

void CategoryViewController::loadView() {
    auto* view = new LibraryListView(this);
    const Theme& theme = Theme::activeTheme();
    m_table = view->tableView();
    m_table->registerCell(CategoryCell::kIdentifier, [] { return new CategoryCell; });
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    auto* refresh = new ui::RefreshControl;
    // The control writes its title in its tint above the list's plain background.
    refresh->setTintColor(theme.readableTextColor({theme.backgroundColorLight()}));
    m_table->setRefreshControl(refresh);
    connect(refresh, &ui::RefreshControl::triggered, this, [this] { reloadFromServer(); });
    m_empty = view->emptyLabel();

    if (!m_category) {
        navigationItem()->setLeftBarButtonItem(librarystyle::makeLogoItem());
    }
    setView(view);

    // Category imports run on workers and land in the main context as merged saves, whoever asked for them (the
    // shelf's reload, the sync, this list's own reload): the rows follow each one while the list is loaded.
    store::Context& context = store::records::defaultContext();
    const store::Model& model = context.store().model();
    const int categories = model.entityIndex(FileCategory::entityName());
    const int sortings = model.entityIndex(CategorySorting::entityName());
    connect(&context, &store::Context::objectsDidChange, this,
            [this, categories, sortings](const store::ChangeSet& changes) {
                // The list's own position edits are local changes; only saves bring new rows.
                if (changes.local || (!changes.touches(categories) && !changes.touches(sortings))) {
                    return;
                }
                scheduleReload();
            });

    core::NotificationCenter::defaultCenter().addObserver(this, LocaleManager::languageSwitchNotification(),
                                                          [this](const core::Notification&) {
                                                              if (QThread::currentThread() == thread()) {
                                                                  switchUILanguage();
                                                                  return;
                                                              }
                                                              // Delivered on the posting thread: the screen changes on
                                                              // its own.
                                                              QPointer<CategoryViewController> self(this);
                                                              dispatch::mainQueue().async([self] {
                                                                  if (self) {
                                                                      self->switchUILanguage();
                                                                  }
                                                              });
                                                          });
}

void CategoryViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The rows always come from the store first: after a switch of the content locale they are the new locale's
    // stored ones (none yet, while the spinner runs), never the rows the old locale left in the list.
    loadCategories();
    if (m_languageWasSwitched) {
        m_languageWasSwitched = false;
        reloadFromServer();
    }
    applyTitle();
    layoutScreen();
    if (!ui::Device::isPad()) {
        // Phones show the browser presented by the shelf; the button is made once and re-titled here.
        if (!m_dismissItem) {
            m_dismissItem = new ui::BarButtonItem(QString(), this);
            m_dismissItem->setAction([this] { hideModalView(); });
            m_dismissItem->setClosesScreen(true);
            navigationItem()->setRightBarButtonItem(m_dismissItem);
        }
        m_dismissItem->setTitle(text("DISMISS", "Dismiss"));
    }
}

void CategoryViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (m_lastSelectedRow && m_lastSelectedRow->item < m_table->numberOfRowsInSection(0)) {
        m_table->selectRow(*m_lastSelectedRow);
    }
    if (FileCategory* category = lastSelectedCategory()) {
        // Coming back to this level shows its chosen category on the shelf again, without a server request.
        if (CategoryViewControllerDelegate* delegate = m_delegate.get()) {
            delegate->categoryViewController(this, category, false, false);
        }
    }
}

void CategoryViewController::applyTitle() {
    FileCategory* category = currentCategory();
    const QString title = category ? category->name() : text("CATEGORIES", "Categories");
    setTitle(title);
    navigationItem()->setTitle(title);
}

void CategoryViewController::loadCategories() {
    loadViewIfNeeded();
    store::Context& context = store::records::defaultContext();
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    FileCategory* parentCategory = currentCategory();

    store::FetchRequest request = FileCategory::fetchRequest();
    if (locale) {
        // Without a current user nothing is listed: a nil user would match categories that belong to nobody.
        store::Predicate audience = user ? store::Predicate::contains(QStringLiteral("users"), user->objectID()) &&
                                               store::Predicate::equal(QStringLiteral("locale"), recordValue(locale))
                                         : store::Predicate::falsePredicate();
        if (parentCategory) {
            request.where(audience &&
                          store::Predicate::contains(QStringLiteral("supercategories"), parentCategory->objectID()));
        } else {
            request.where(
                audience && store::Predicate::count(QStringLiteral("supercategories"), store::Comparison::Equal, 0) &&
                store::Predicate::equal(QStringLiteral("localeID"), QVariant::fromValue(locale->cmsID().value_or(0))));
        }
    }
    Error error;
    const std::vector<FileCategory*> found = context.fetch<FileCategory>(request, &error);

    std::vector<OrderedCategory> ordered;
    ordered.reserve(found.size());
    const qint64 parentID = parentCategory ? parentCategory->cmsID().value_or(0) : 0;
    for (FileCategory* category : found) {
        std::optional<qint64> position;
        if (locale) {
            if (CategorySorting* sorting =
                    CategorySorting::sortingWithCategory(category, parentID, locale->cmsID().value_or(0), &context)) {
                position = sorting->position();
                // Shown positions go onto the record for the shelf; the browser itself does not save them.
                if (category->position() != *position) {
                    category->setPosition(*position);
                }
            }
        }
        ordered.push_back({category, position, store::localizedSortKey(category->name())});
    }
    std::stable_sort(ordered.begin(), ordered.end());

    m_rows.clear();
    for (const OrderedCategory& row : ordered) {
        m_rows.push_back(row.category->objectID());
    }
    m_table->reloadData();
    if (m_lastSelectedRow && m_lastSelectedRow->item < int(m_rows.size())) {
        m_table->selectRow(*m_lastSelectedRow);
    }
    updateEmptyState();
}

void CategoryViewController::updateEmptyState() {
    // While the list is being asked for, an empty level is loading, not empty: the spinner says so alone.
    m_empty->setText(text("NO_CATEGORIES", "No categories available"));
    m_empty->setVisible(m_rows.empty() && !m_table->refreshControl()->isRefreshing());
}

void CategoryViewController::endRefreshing() {
    m_table->refreshControl()->endRefreshing();
    updateEmptyState();
}

void CategoryViewController::scheduleReload() {
    // Once per turn of the event loop, however many saves came: an import saves in several steps.
    if (m_reloadScheduled) {
        return;
    }
    m_reloadScheduled = true;
    QPointer<CategoryViewController> self(this);
    dispatch::mainQueue().async([self] {
        if (self) {
            self->m_reloadScheduled = false;
            self->loadCategories();
        }
    });
}

void CategoryViewController::reloadFromServer() {
    QPointer<CategoryViewController> self(this);
    InterfaceManager::sharedInstance().getCategoriesFromAPIWithCompletionBlock(
        [self] {
            if (!self) {
                return;
            }
            self->loadCategories();
            self->endRefreshing();
        },
        [self](const Error& error) {
            if (!self) {
                return;
            }
            // The list keeps what the store holds; only an empty store asks about offline mode, and not when a logout
            // or a reset of the data (which empties it) dropped the answer on purpose.
            if (store::records::count<FileCategory>() == 0 && !InterfaceManager::isDroppedAnswerError(error)) {
                InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([self](bool declined) {
                    if (self && !declined) {
                        self->reloadFromServer();
                    }
                });
            }
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
            // The rows show what the store holds, whatever reached it since they were built.
            self->loadCategories();
            self->endRefreshing();
        });
}

void CategoryViewController::switchUILanguage() {
    loadViewIfNeeded();
    const bool root = !m_category;
    m_category.reset();
    m_lastSelected.reset();
    m_lastSelectedRow.reset();
    ui::NavigationController* navigation = navigationController();
    if (!root) {
        if (navigation && !navigation->viewControllers().isEmpty() && navigation->viewControllers().first() != this) {
            navigation->popToRootViewController(false);
        }
        return;
    }
    // The spinner starts first: an offline reload completes before the call returns and must be able to stop it.
    m_table->refreshControl()->beginRefreshing();
    m_table->setContentOffset(QPoint(0, 0));
    m_languageWasSwitched = true;
    applyTitle();
    // The rows the old locale left must not stay while the new locale's list is on its way: a category of a locale
    // left behind can no longer be opened. The new locale's stored rows show at once.
    loadCategories();
    reloadFromServer();
}

void CategoryViewController::hideModalView() {
    if (presentingViewController()) {
        dismiss(true);
    }
}

int CategoryViewController::numberOfRowsInSection(ui::TableView&, int) {
    return int(m_rows.size());
}

int CategoryViewController::heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    FileCategory* category = categoryAt(indexPath.item);
    if (!category) {
        return table.rowHeight();
    }
    const int width = view()->width() > 0 ? view()->width() : table.viewport()->width();
    return LibraryTableCell::heightForTitle(category->name(), width, !category->subcategories().empty());
}

ui::TableViewCell* CategoryViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto* cell = static_cast<CategoryCell*>(table.dequeueReusableCell(CategoryCell::kIdentifier, indexPath));
    FileCategory* category = categoryAt(indexPath.item);
    cell->titleLabel()->setText(category ? category->name() : QString());
    cell->setAccessory(category && !category->subcategories().empty() ? ui::TableViewCellAccessory::DisclosureIndicator
                                                                      : ui::TableViewCellAccessory::None);
    cell->applyTheme();
    return cell;
}

void CategoryViewController::willDisplayCell(ui::TableView&, ui::TableViewCell* cell, const ui::IndexPath&) {
    if (auto* row = qobject_cast<LibraryTableCell*>(cell)) {
        row->applyTheme();
    }
}

void CategoryViewController::didSelectRowAt(ui::TableView&, const ui::IndexPath& indexPath) {
    FileCategory* category = categoryAt(indexPath.item);
    if (!category) {
        return;
    }
    if (LocaleManager::getCurrentLocale() && !category->isInCurrentLocale()) {
        // A row that a switch of the content locale or a sync left behind: its documents can no longer be asked for.
        loadCategories();
        return;
    }
    m_lastSelectedRow = indexPath;
    m_lastSelected = category->objectID();
    CategoryViewControllerDelegate* delegate = m_delegate.get();
    if (!category->subcategories().empty()) {
        auto* next = new CategoryViewController(category);
        next->setDelegate(delegate);
        if (ui::NavigationController* navigation = navigationController()) {
            navigation->pushViewController(next, true);
        } else {
            // Only a level inside a navigation stack can go deeper.
            LOG_WARN(QStringLiteral("Category browser without navigation stack"));
            next->deleteLater();
        }
    } else {
        hideModalView();
    }
    if (delegate) {
        delegate->categoryViewController(this, category, true, true);
    }
}

void CategoryViewController::layoutScreen() {
    if (auto* list = qobject_cast<LibraryListView*>(isViewLoaded() ? view() : nullptr)) {
        list->relayout();
    }
}
