// The shelf's answers to the user and to its neighbours: reloads from the server, the choices of the category
// browser, the folder list and the locations, search, the sort sheet, drag-to-reorder, the language switch and
// the imprint.
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "app/backend/FavoriteToggle.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/common/ImprintOpener.h"
#include "app/shell/library/ShelfCollectionViewLayout.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "app/shell/library/ShelfSupport.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"

#include <algorithm>

namespace {

using shelfsupport::isTablet;
using shelfsupport::text;

bool storeHasAny(const QString& entityName) {
    store::FetchRequest request(entityName);
    request.fetchLimit = 1;
    return store::records::defaultContext().count(request) > 0;
}

}  // namespace

void ShelfViewController::reloadHighlights() {
    showBusyView();
    QPointer<ShelfViewController> self(this);
    auto retryWhenAccepted = [self](bool declined) {
        if (self && !declined) {
            self->reloadHighlights();
        }
    };
    InterfaceManager::sharedInstance().getCategoriesFromAPIWithCompletionBlock(
        [self, retryWhenAccepted] {
            if (!self) {
                return;
            }
            InterfaceManager::sharedInstance().getHighlightsFromAPIWithCompletionBlock(
                [self] {
                    if (self) {
                        self->hideBusyView();
                        self->endRefreshing();
                        self->updateContentFilter();
                    }
                },
                [self, retryWhenAccepted](const Error& error) {
                    if (!self) {
                        return;
                    }
                    LOG_ERROR(error.logText());
                    if (!storeHasAny(File::entityName()) && !InterfaceManager::isDroppedAnswerError(error)) {
                        InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock(retryWhenAccepted);
                    }
                    self->hideBusyView();
                    self->endRefreshing();
                });
        },
        [self, retryWhenAccepted](const Error& error) {
            if (!self) {
                return;
            }
            LOG_ERROR(error.logText());
            if (!storeHasAny(FileCategory::entityName()) && !InterfaceManager::isDroppedAnswerError(error)) {
                InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock(retryWhenAccepted);
            }
            self->hideBusyView();
            self->endRefreshing();
        });
}

void ShelfViewController::reloadShelf() {
    if (m_currentCategory == nullptr) {
        reloadHighlights();
    } else {
        categoryViewController(nullptr, m_currentCategory, true, true);
    }
}

void ShelfViewController::ensureRefreshControl() {
    if (m_refreshControl) {
        return;
    }
    auto* control = new ui::RefreshControl;
    // The control writes its title in its tint above the shelf's plain background.
    const Theme& theme = Theme::activeTheme();
    control->setTintColor(theme.readableTextColor({theme.backgroundColorLight()}));
    collectionView()->setRefreshControl(control);
    m_refreshControl = control;
    connect(control, &ui::RefreshControl::triggered, this, [this] {
        if (!InterfaceManager::isReachable()) {
            QPointer<ShelfViewController> self(this);
            InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([self](bool) {
                if (self) {
                    self->reloadShelf();
                }
            });
        }
        reloadShelf();
        endRefreshing();
    });
}

void ShelfViewController::endRefreshing() {
    if (m_refreshControl) {
        m_refreshControl->endRefreshing();
    }
}

// Work of the shelf may overlap (a pull while the appearance's reload is out): the one busy view stands for all of
// it, so the first to end does not take it away from the ones still out, and the last one does.
void ShelfViewController::showBusyView() {
    ++m_busyWork;
    if (m_busyView) {
        return;
    }
    loadViewIfNeeded();
    m_busyView = LoadView::showCentredIn(view(), m_clock);
}

void ShelfViewController::hideBusyView() {
    m_busyWork = std::max(0, m_busyWork - 1);
    if (m_busyWork > 0) {
        return;
    }
    LoadView::hideAndRemove(m_busyView);
    m_busyView = nullptr;
}

void ShelfViewController::categoryViewController(CategoryViewController*, FileCategory* category, bool shouldDismiss,
                                                 bool fetchRemote) {
    if (m_searchBar) {
        m_searchBar->endEditing();
    }
    if (shouldDismiss) {
        removeOverlay();
    }
    if (category == nullptr) {
        endRefreshing();
        return;
    }
    if (shouldDismiss && category->subcategories().empty()) {
        if (ui::SplitViewController* split = splitViewController(); split && split->displayModeButtonItem()) {
            split->displayModeButtonItem()->trigger();
        }
    }
    if (!category->cmsID()) {
        endRefreshing();
        return;
    }
    if (LocaleManager::getCurrentLocale() && !category->isInCurrentLocale()) {
        // A category that a switch of the content locale (or the server) left behind has no documents to show here,
        // and asking for them is no question of the connection.
        leaveCategory();
        endRefreshing();
        return;
    }
    m_currentCategory = category;
    if (fetchRemote && InterfaceManager::isReachable()) {
        fetchCategory(category);
    } else {
        setCategoryFilter(category);
    }
}

void ShelfViewController::fetchCategory(FileCategory* category) {
    showBusyView();
    QPointer<ShelfViewController> self(this);
    const store::ObjectID id = category->objectID();
    InterfaceManager::sharedInstance().getFilesForCategoryFromAPI(
        QString::number(*category->cmsID()),
        [self, id] {
            if (!self) {
                return;
            }
            self->endRefreshing();
            // Answers may come back in another order than the categories were chosen: one the user has since left
            // must not take the shelf back to it.
            auto* chosen = store::records::defaultContext().existing<FileCategory>(id);
            if (chosen && chosen == self->m_currentCategory) {
                self->setCategoryFilter(chosen);
            }
            self->hideBusyView();
        },
        [self, id](const Error& error) {
            if (!self) {
                return;
            }
            LOG_ERROR(error.logText());
            auto* chosen = store::records::defaultContext().existing<FileCategory>(id);
            if (InterfaceManager::isCategoryGoneError(error)) {
                // The category left the current locale while it was asked for: no fault of the connection, so no
                // offline mode is offered; a shelf still on it goes back to the list.
                if (self->m_currentCategory && self->m_currentCategory == chosen) {
                    self->leaveCategory();
                }
            } else if (!InterfaceManager::isDroppedAnswerError(error) &&
                       (chosen == nullptr || chosen->files().empty())) {
                // A logout, a reset of the data or a switch of the locale dropped the answer on purpose: the
                // connection is not in question then.
                InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([](bool) {});
            }
            self->endRefreshing();
            self->hideBusyView();
        });
}

void ShelfViewController::leaveCategory() {
    m_currentCategory = nullptr;
    // The shelf shows what it shows before any category is chosen, in the order the user picked.
    std::shared_ptr<ShelfDatabaseFilter> filter = ShelfDatabaseFilter::filterForHighlightFiles(m_clock);
    if (m_filter) {
        filter->setCustomSortDescriptor(m_filter->customSortDescriptor());
    }
    setDatabaseFilter(std::move(filter));
}

void ShelfViewController::leaveCategoryIfGone() {
    if (m_currentCategory && LocaleManager::getCurrentLocale() && !m_currentCategory->isInCurrentLocale()) {
        LOG_INFO(QStringLiteral("The shown category is no longer one of the current locale; the shelf leaves it"));
        leaveCategory();
    }
}

void ShelfViewController::setCategoryFilter(FileCategory* category) {
    std::shared_ptr<ShelfDatabaseFilter> filter = ShelfDatabaseFilter::filterForCategory(category, m_clock);
    if (m_filter) {
        filter->setCustomSortDescriptor(m_filter->customSortDescriptor());
    }
    setDatabaseFilter(std::move(filter));
}

void ShelfViewController::favoriteFolderViewController(FavoriteFolderViewController*, FavoriteFolder* folder, bool) {
    if (folder) {
        setDatabaseFilter(ShelfDatabaseFilter::filterForFavoriteFolder(folder, m_clock));
    } else {
        setDatabaseFilter(ShelfDatabaseFilter::filterForFavorites(m_clock));
    }
    if (!isTablet() && m_favFolderController && m_favFolderController->presentingViewController()) {
        m_favFolderController->dismiss(true);
    }
}

void ShelfViewController::locationChosen(Beacon* beacon, CustomerLocation* customer) {
    if (beacon) {
        setDatabaseFilter(ShelfDatabaseFilter::filterForBeacon(beacon, m_clock));
    } else if (customer) {
        setDatabaseFilter(ShelfDatabaseFilter::filterForCustomer(customer, m_clock));
    } else {
        setDatabaseFilter(ShelfDatabaseFilter::filterForBeacon(nullptr, m_clock));
    }
}

void ShelfViewController::qrCodeScanned(QRCode* code) {
    setDatabaseFilter(ShelfDatabaseFilter::filterForQRCode(code, m_clock));
}

void ShelfViewController::locationTableViewController(LocationTableViewController*, const Location& location) {
    locationChosen(location.beacon(), location.customer());
}

void ShelfViewController::locationTableViewController(LocationTableViewController*, QRCode* code) {
    qrCodeScanned(code);
}

void ShelfViewController::didEnterBeacon(Beacon* beacon) {
    if (!beacon || !SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kLocationGroup,
                                                                         settingkeys::kAutoSelectLocation)) {
        return;
    }
    const Location place = Location::initWithBeacon(beacon);
    locationChosen(beacon, nullptr);
    if (m_locationList) {
        m_locationList->setSelectedLocation(place);
    }
}

void ShelfViewController::didEnterCustomer(CustomerLocation* customer) {
    if (!customer || !SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kLocationGroup,
                                                                           settingkeys::kAutoSelectLocation)) {
        return;
    }
    const Location place = Location::initWithCustomer(customer);
    locationChosen(nullptr, customer);
    if (m_locationList) {
        m_locationList->setSelectedLocation(place);
    }
}

void ShelfViewController::splitViewWillChangeDisplayMode(ui::SplitDisplayMode mode) {
    if (mode == ui::SplitDisplayMode::SecondaryOnly) {
        setSplitViewBarButtonItem();
        return;
    }
    for (ui::BarButtonItem* old : navigationItem()->leftBarButtonItems()) {
        old->deleteLater();
    }
    navigationItem()->setLeftBarButtonItems({});
}

void ShelfViewController::setSplitViewBarButtonItem() {
    ui::SplitViewController* split = splitViewController();
    if (!split || !split->displayModeButtonItem()) {
        return;
    }
    QString title;
    if (m_shelfType == Locations) {
        title = text("LOCATIONS", "Locations");
    } else if (m_shelfType == Favorites) {
        title = text("FOLDERS", "Folders");
    } else {
        title = text("CATEGORIES", "Categories");
    }
    auto* button = new ui::BarButtonItem(title, this);
    QPointer<ui::SplitViewController> target(split);
    button->setAction([target] {
        if (target && target->displayModeButtonItem()) {
            target->displayModeButtonItem()->trigger();
        }
    });
    for (ui::BarButtonItem* old : navigationItem()->leftBarButtonItems()) {
        old->deleteLater();
    }
    navigationItem()->setLeftBarButtonItem(button);
}

void ShelfViewController::localSearch(const QString& typed) {
    if (!m_filter) {
        return;
    }
    m_filter->searchForString(typed.isEmpty() ? std::nullopt : std::optional<QString>(typed));
    updateContentFilter();
}

void ShelfViewController::onlineSearch(const QString& keyword) {
    if (!m_filter) {
        return;
    }
    if (keyword.isEmpty()) {
        m_filter->searchForString(std::nullopt);
        updateContentFilter();
        return;
    }
    if (m_refreshControl) {
        m_refreshControl->beginRefreshing();
    }
    QPointer<ShelfViewController> self(this);
    auto finish = [self, keyword] {
        if (self && self->m_filter) {
            self->m_filter->searchForString(keyword);
            self->updateContentFilter();
            self->endRefreshing();
        }
    };
    InterfaceManager::sharedInstance().searchFilesWithKeyword(keyword, finish, [finish](const Error& error) {
        LOG_ERROR(error.logText());
        finish();
    });
    m_filter->searchForString(keyword);
    updateContentFilter();
}

void ShelfViewController::showSortSheet() {
    if (m_sortSheet && m_sortSheet->isPending()) {
        m_sortSheet->dismissWithButtonIndex(m_sortSheet->cancelButtonIndex());
        m_sortSheet.reset();
        return;
    }
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    sheet->addButton(text("MARK_READ", "Mark as read"));
    sheet->addButton(text("SORT_TITLE", "Sort by title"));
    sheet->addButton(text("SORT_DATE", "Sort by date"));
    sheet->addButton(text("SORT_SERVER", "Sort by server setting"));
    if (m_filter && m_filter->allowsManualSorting()) {
        sheet->addButton(text("SORT_USER", "Sort by user"));
    }
    sheet->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    sheet->setAnchor(m_actionButton);
    QPointer<ShelfViewController> self(this);
    const int cancelIndex = sheet->cancelButtonIndex();
    sheet->setCompletion([self, cancelIndex](int index, const QStringList&) {
        if (self) {
            self->m_sortSheet.reset();
            if (index != cancelIndex) {
                self->sortSheetChose(index);
            }
        }
    });
    m_sortSheet = sheet;
    sheet->show();
}

void ShelfViewController::sortSheetChose(int index) {
    if (!m_filter) {
        return;
    }
    switch (index) {
        case 0:
            markRead();
            return;
        case 1:
            m_filter->sortByTitle();
            break;
        case 2:
            m_filter->sortByLastModified();
            break;
        case 3:
            m_filter->sortByServerSetting();
            break;
        case 4:
            m_filter->sortByManualChoice();
            break;
        default:
            return;
    }
    updateContentFilter();
}

void ShelfViewController::markRead() {
    store::FetchedResultsController* results = fetchedResultsController();
    if (!results) {
        return;
    }
    // The change stays in the main context until the next content update saves it.
    for (store::ManagedObject* object : results->fetchedObjects()) {
        auto* state = static_cast<FileState*>(object);
        if (!state->read()) {
            state->setRead(true);
        }
    }
}

void ShelfViewController::willBeginDragging(const ui::IndexPath&) {
    beginUserDrivenChange();
}

void ShelfViewController::moveItem(const ui::IndexPath& from, const ui::IndexPath& to) {
    if (!m_filter) {
        return;
    }
    std::vector<FileState*> rows;
    for (store::ManagedObject* object : objectsInSection(from.section)) {
        rows.push_back(static_cast<FileState*>(object));
    }
    ShelfDatabaseFilter::moveManualPosition(rows, from.item, to.item);
    moveObjectInPlace(from, to);
}

void ShelfViewController::didEndDragging(const ui::IndexPath&) {
    if (m_filter) {
        m_filter->sortByManualChoice();
    }
    // The content update saves the dropped order.
    updateContentFilter();
    endUserDrivenChange();
}

bool ShelfViewController::dropItemOutside(const ui::IndexPath& indexPath, const QPoint& globalPos) {
    if (m_shelfType != Favorites) {
        return false;
    }
    // The folder list stands beside the shelf on tablets; on phones it is presented over it and never shows during
    // a drag.
    ui::ViewController* folders = splitViewController();
    if (!folders) {
        folders = m_favFolderController;
    }
    auto* list = qobject_cast<FavoriteFolderViewController*>(
        CustomTabBarController::findScreen(folders, QStringLiteral("FavoriteFolderViewController")));
    FavoriteFolder* folder = list ? list->folderAtGlobalPoint(globalPos) : nullptr;
    FileState* state = folder ? stateAt(indexPath) : nullptr;
    if (!state) {
        return false;
    }
    FavoriteToggle::setInFolder(state, folder, true);
    return true;
}

void ShelfViewController::allowCustomReordering() {
    m_layout->setReorderingEnabled(true);
}

void ShelfViewController::switchUILanguage() {
    m_currentCategory = nullptr;
    // The browsing shelves go back to the highlights of the new language. The locations shelf shows the place
    // chosen in its list beside it, which a language does not change: it keeps its filter and only takes the new
    // texts.
    if (m_filter && !m_filter->allowsManualSorting() && m_shelfType != Locations) {
        m_filter = ShelfDatabaseFilter::filterForHighlightFiles(m_clock);
        m_reloadOnce = true;
    } else if (m_filter && m_filter->filterType() == ShelfDatabaseFilter::kFavoriteFolder) {
        // Folders belong to one locale: the folder shown is one of the locale left behind. All favourites of the
        // new one show instead, in the order the user chose.
        std::shared_ptr<ShelfDatabaseFilter> favorites = ShelfDatabaseFilter::filterForFavorites(m_clock);
        favorites->setCustomSortDescriptor(m_filter->customSortDescriptor());
        m_filter = std::move(favorites);
    }
    removeOverlay();
    if (m_filter) {
        navigationItem()->setTitle(m_filter->filterTitle());
    }
    if (m_searchBar) {
        m_searchBar->setPlaceholder(text("SEARCH", "Search"));
    }
    setupNavigationBar();
    updateContentFilter();
    // A shelf on screen when another user's or another locale's lists are wanted (the next user's first choice of a
    // country among them) asks for them now; otherwise it asks when it next appears.
    if (isInAppearingHierarchy() && reloadKey() != m_reloadedFor) {
        reloadFromServerIfDue();
    }
}

void ShelfViewController::infoButtonTouched() {
    QPointer<ShelfViewController> self(this);
    imprintopener::openImprint(this, [self](bool busy) {
        if (!self) {
            return;
        }
        if (busy) {
            self->showBusyView();
        } else {
            self->hideBusyView();
        }
    });
}

void ShelfViewController::showImprint() {
    imprintopener::showImprint(this);
}
