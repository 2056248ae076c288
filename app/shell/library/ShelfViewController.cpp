#include "app/shell/library/ShelfViewController.h"

#include "app/backend/FavoriteFolderSyncHelper.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/shell/common/DocumentViewerServices.h"
#include "app/shell/library/ListCell.h"
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfCollectionViewLayout.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "app/shell/library/ShelfDecorationView.h"
#include "app/shell/library/ShelfSupport.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Timer.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/ChangeSet.h"
#include "platform/store/Context.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Predicate.h"
#include "platform/store/Schema.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <QFileInfo>
#include <QHash>
#include <QPixmap>
#include <QResizeEvent>

namespace {

using shelfsupport::isTablet;
using shelfsupport::text;

constexpr int kSearchBarHeight = 44;

// Tells the shelf when the collection moves or changes size, so that it places its search bar and empty-shelf
// sentence again, and when its width changes, so that cells are sized for it.
class BarPlacer final : public QObject {
public:
    BarPlacer(ui::CollectionView* collection, std::function<void()> place, std::function<void()> widthChanged)
        : QObject(collection),
          m_collection(collection),
          m_place(std::move(place)),
          m_widthChanged(std::move(widthChanged)) {
        collection->installEventFilter(this);
        m_place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_collection && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            m_place();
        }
        if (watched == m_collection && event->type() == QEvent::Resize) {
            const int oldWidth = static_cast<QResizeEvent*>(event)->oldSize().width();
            if (oldWidth != m_collection->width() && m_widthChanged) {
                m_widthChanged();
            }
        }
        return false;
    }

private:
    ui::CollectionView* m_collection;
    std::function<void()> m_place;
    std::function<void()> m_widthChanged;
};

// The theme logo, 80 x 40 and aspect-fitted inside an 80 x 44 bar view.
QWidget* makeLogoView() {
    auto* holder = new QWidget;
    holder->setFixedSize(80, 44);
    auto* image = new ui::ImageView(holder);
    image->setContentMode(ui::ContentMode::AspectFit);
    image->setGeometry(0, 2, 80, 40);
    image->setImage(QPixmap::fromImage(Theme::activeTheme().logoImage()));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    return holder;
}

}  // namespace

ShelfViewController* ShelfViewController::initWithShelfType(int shelfType, dispatch::Clock& clock, QObject* parent) {
    std::shared_ptr<ShelfDatabaseFilter> filter;
    switch (shelfType) {
        case Highlights:
        case Categories:
            filter = ShelfDatabaseFilter::filterForHighlightFiles(clock);
            break;
        case Favorites:
            filter = ShelfDatabaseFilter::filterForFavorites(clock);
            break;
        case Locations:
            filter = ShelfDatabaseFilter::filterForBeacon(nullptr, clock);
            break;
        default:
            return nullptr;
    }
    return new ShelfViewController(shelfType, std::move(filter), clock, parent);
}

ShelfViewController::ShelfViewController(int shelfType, std::shared_ptr<ShelfDatabaseFilter> filter,
                                         dispatch::Clock& clock, QObject* parent)
    : ShelfViewController(shelfType, std::move(filter), clock, parent, new ShelfCollectionViewLayout(clock)) {}

ShelfViewController::ShelfViewController(int shelfType, std::shared_ptr<ShelfDatabaseFilter> filter,
                                         dispatch::Clock& clock, QObject* parent, ShelfCollectionViewLayout* layout)
    : CoreDataCollectionViewController(layout, parent),
      m_shelfType(shelfType),
      m_filter(std::move(filter)),
      m_clock(clock),
      m_layout(layout) {
    setObjectName(QStringLiteral("ShelfViewController"));
    m_layout->setReorderDelegate(this);
    // A cell shows its state's file too: a sync that changes a document repaints the cells that show it.
    setDisplayedRelation(FileState::kFile);

    // Bar items exist before the view so that containers can show and tests can press them at once.
    m_layoutButton = new ui::BarButtonItem(TabBarItems::tabIcon(QStringLiteral("nav_list")), true, this);
    m_layoutButton->setTitle(text("LAYOUT", "Layout"));
    m_layoutButton->setAction([this] { toggleLayout(); });
    m_actionButton = new ui::BarButtonItem(TabBarItems::tabIcon(QStringLiteral("navbtn_sort")), true, this);
    m_actionButton->setTitle(text("SORT", "Sort"));
    m_actionButton->setAction([this] { showSortSheet(); });

    core::NotificationCenter::defaultCenter().addObserver(this, LocaleManager::languageSwitchNotification(),
                                                          [this](const core::Notification&) {
                                                              QPointer<ShelfViewController> self(this);
                                                              dispatch::mainQueue().async([self] {
                                                                  if (self) {
                                                                      self->switchUILanguage();
                                                                  }
                                                              });
                                                          });
    setupNavigationBar();
    updateContentFilter();
    setupLayout();
}

ShelfViewController::~ShelfViewController() = default;

void ShelfViewController::setCatController(ui::ViewController* controller) {
    m_catController = controller;
    if (controller) {
        controller->setParent(this);
    }
    setupNavigationBar();
}

void ShelfViewController::setFavFolderController(ui::ViewController* controller) {
    m_favFolderController = controller;
    if (controller) {
        controller->setParent(this);
    }
    setupNavigationBar();
}

bool ShelfViewController::isListLayout() {
    return core::UserDefaults::standard().boolValue(QString::fromLatin1(kListLayoutKey));
}

ui::SearchBar* ShelfViewController::searchBar() {
    loadViewIfNeeded();
    return m_searchBar;
}

bool ShelfViewController::isReloadTimerRunning() const {
    return m_reloadTimer && m_reloadTimer->isValid();
}

void ShelfViewController::loadView() {
    CoreDataCollectionViewController::loadView();
    ui::CollectionView* collection = collectionView();
    collection->setFrameShape(QFrame::NoFrame);
    QPalette palette = collection->viewport()->palette();
    palette.setColor(QPalette::Window, Theme::activeTheme().backgroundColorLight());
    palette.setColor(QPalette::Base, Theme::activeTheme().backgroundColorLight());
    collection->viewport()->setPalette(palette);
    collection->viewport()->setAutoFillBackground(true);
    // Both kinds of cell are known from the start, so that the mode can change at any time.
    collection->registerCell(QString::fromLatin1(kListCellID), [] { return new ListCell; });
    collection->registerCell(QString::fromLatin1(kShelfCellID), [] { return new ShelfCell; });
    collection->registerDecorationView(QString::fromLatin1(ShelfCollectionViewLayout::kRowBackgroundDecoration),
                                       [] { return new ShelfDecorationView; });

    m_searchBar = new ui::SearchBar(collection);
    m_searchBar->setObjectName(QStringLiteral("shelfSearchBar"));
    m_searchBar->setPlaceholder(text("SEARCH", "Search"));
    m_searchBar->setAutoFillBackground(true);
    // The cancel button belongs to a search in progress; an idle bar is the field alone.
    connect(m_searchBar, &ui::SearchBar::textDidBeginEditing, this,
            [this] { m_searchBar->setShowsCancelButton(true); });
    connect(m_searchBar, &ui::SearchBar::textDidEndEditing, this,
            [this] { m_searchBar->setShowsCancelButton(!m_searchBar->text().isEmpty()); });
    connect(m_searchBar, &ui::SearchBar::textChanged, this, [this](const QString& typed) {
        if (AppSettings::instantSearchResultsEnabled()) {
            localSearch(typed);
        }
    });
    connect(m_searchBar, &ui::SearchBar::searchButtonClicked, this, [this] { onlineSearch(m_searchBar->text()); });
    connect(m_searchBar, &ui::SearchBar::cancelButtonClicked, this, [this] {
        m_searchBar->setText(QString());
        m_searchBar->endEditing();
        localSearch(QString());
    });
    connect(m_searchBar, &ui::SearchBar::textDidEndEditing, this, [this] {
        if (m_searchBar->text().isEmpty() && m_filter) {
            m_filter->searchForString(std::nullopt);
        }
    });
    m_emptyLabel = new ui::Label(collection);
    m_emptyLabel->setObjectName(QStringLiteral("shelfEmptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // Room for the longer sentences (offline mode's explanation) in the longer languages on a phone.
    m_emptyLabel->setNumberOfLines(6);
    QFont emptyFont = m_emptyLabel->font();
    emptyFont.setPixelSize(17);
    m_emptyLabel->setFont(emptyFont);
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyLabel->hide();

    QPointer<ShelfViewController> self(this);
    connect(collection, &ui::CollectionView::contentOffsetChanged, this, [this] { placeEmptyLabel(); });
    m_barPlacer = new BarPlacer(
        collection, [this] { placeBars(); },
        [self] {
            // The viewport takes its new width after the collection's own resize handling: size cells after that.
            dispatch::mainQueue().async([self] {
                if (self) {
                    self->setupLayout();
                }
            });
        });

    // A double tap opens the document; the single tap (the collection's selection) waits a sixth of a second for
    // it, see didSelectItemAt.
    m_doubleTap = new ui::TapGestureRecognizer(collection->viewport(), m_clock);
    m_doubleTap->setNumberOfTapsRequired(2);
    m_doubleTap->setAction([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureState::Recognized || recognizer.state() == ui::GestureState::Ended) {
            openFileGestureRecognized();
        }
    });
}

void ShelfViewController::placeBars() {
    ui::CollectionView* collection = collectionView();
    // The shelf's navigation bar turns translucent while a document is open over the shelf and then lies over the
    // shelf's top: the search bar stays below it, where it can be reached, and the items below the search bar.
    ui::NavigationController* navigation = navigationController();
    const int covered = navigation ? navigation->barOverlap(collection) : 0;
    if (covered != m_coveredTop) {
        m_coveredTop = covered;
        collection->setViewportInsets(QMargins(0, covered + kSearchBarHeight, 0, 0));
    }
    if (m_searchBar) {
        m_searchBar->setGeometry(0, covered, collection->width(), kSearchBarHeight);
        m_searchBar->raise();
    }
    placeEmptyLabel();
}

void ShelfViewController::placeEmptyLabel() {
    if (!m_emptyLabel) {
        return;
    }
    // The sentence stands in the middle of the strip at the middle of the free area, so that no edge of a strip
    // (a shelf board, a row's line) runs through it.
    ui::CollectionView* collection = collectionView();
    const QRect free = collection->viewport()->geometry();
    const QPoint offset = collection->contentOffset();
    const QRect strip = m_layout->stripFrame(m_layout->stripRowAt(offset.y() + free.height() / 2), free.width())
                            .translated(free.topLeft() - offset);
    const QRect band = strip.intersected(free);
    constexpr int kMargin = 16;
    const bool onStrip = band.height() >= m_emptyLabel->sizeHint().height() && strip.height() > 0;
    const QRect area = (onStrip ? band : free).adjusted(kMargin, 0, -kMargin, 0);
    m_emptyLabel->setGeometry(area);
    // The text colour for what lies behind the lines: a strip whose light top and dark bottom no one colour reads
    // on may well carry one across the band of the sentence. Off the strip it may meet any of it and the
    // plain background.
    const Theme& theme = Theme::activeTheme();
    QList<QColor> backgrounds;
    if (onStrip) {
        const int lines =
            int(ui::wrapText(m_emptyLabel->text(), m_emptyLabel->font(), area.width(), m_emptyLabel->numberOfLines())
                    .lines.size());
        const int textHeight = QFontMetrics(m_emptyLabel->font()).lineSpacing() * std::max(lines, 1);
        const double middle = double(area.center().y() - strip.top()) / strip.height();
        // Twice the lines' height: the strip's picture is scaled into its row, which need not match the frame to
        // the pixel.
        const double half = double(textHeight) / strip.height();
        backgrounds = theme.shelfStripColors(std::clamp(middle - half, 0.0, 1.0), std::clamp(middle + half, 0.0, 1.0));
    } else {
        backgrounds = theme.shelfStripColors(0.0) << theme.backgroundColorLight();
    }
    m_emptyLabel->setTextColor(theme.readableTextColor(backgrounds));
}

void ShelfViewController::viewDidLoad() {
    CoreDataCollectionViewController::viewDidLoad();
    m_reloadOnce = true;
    if (m_shelfType == Categories) {
        // A sync may delete the shown category, or take it from the user: the shelf then goes back to the list
        // rather than saying that the category has no documents. Checked once the save has merged.
        store::Context& context = store::records::defaultContext();
        const int categories = context.store().model().entityIndex(FileCategory::entityName());
        connect(&context, &store::Context::objectsDidChange, this, [this, categories](const store::ChangeSet& changes) {
            if (changes.local || !changes.touches(categories) || !m_currentCategory) {
                return;
            }
            QPointer<ShelfViewController> self(this);
            dispatch::mainQueue().async([self] {
                if (self) {
                    self->leaveCategoryIfGone();
                }
            });
        });
    }
    setupNavigationBar();
    updateContentFilter();
    // The view is mostly loaded by its first appearance, whose viewWillAppear and viewDidAppear follow in the same
    // turn of the event loop: the list just fetched is still the store's, and fetching the thousands of states
    // again for each would triple the time to the shelf's first frame. From the next turn on, an appearance fetches
    // afresh.
    m_contentFromLoad = true;
    QPointer<ShelfViewController> self(this);
    dispatch::mainQueue().async([self] {
        if (self) {
            self->m_contentFromLoad = false;
        }
    });
    setupLayout();
}

void ShelfViewController::setupNavigationBar() {
    if (auto* navigation = navigationController()) {
        navigation->setTranslucent(false);
    }
    ui::NavigationItem* item = navigationItem();
    auto makeLogo = [this] {
        auto* logo = new ui::BarButtonItem(makeLogoView(), this);
        // The logo leads to the imprint: the one place every shelf with a logo has room for it.
        logo->setTitle(text("IMPRINT", "Imprint"));
        logo->setAction([this] { infoButtonTouched(); });
        return logo;
    };
    // Presents a list of the phone from the left button, unless it is up already.
    auto makeListButton = [this](const QString& title, QPointer<ui::ViewController> list) {
        auto* button = new ui::BarButtonItem(title, this);
        button->setAction([this, list] {
            if (list && !list->presentingViewController()) {
                present(list, ui::PresentationStyle::FullScreen, true);
            }
        });
        return button;
    };
    QList<ui::BarButtonItem*> left;
    if (!isTablet() && m_catController) {
        left.append(makeListButton(text("CATEGORY", "Category"), m_catController));
    } else if (!isTablet() && m_favFolderController) {
        left.append(makeListButton(text("FOLDER", "Folders"), m_favFolderController));
    } else if (!isTablet() || (m_shelfType != Categories && m_shelfType != Favorites)) {
        left.append(makeLogo());
    }
    for (ui::BarButtonItem* old : item->leftBarButtonItems()) {
        old->deleteLater();
    }
    item->setLeftBarButtonItems(left);
    const QColor tint = Theme::activeTheme().highlightColor();
    m_layoutButton->setTintColor(tint);
    m_actionButton->setTintColor(tint);
    m_layoutButton->setTitle(text("LAYOUT", "Layout"));
    m_actionButton->setTitle(text("SORT", "Sort"));
    item->setRightBarButtonItems({m_layoutButton, m_actionButton});
}

void ShelfViewController::viewWillAppear(bool animated) {
    CoreDataCollectionViewController::viewWillAppear(animated);
    // Back from a document, whose opening made the bar translucent: the shelf's own bar is opaque again.
    if (auto* navigation = navigationController()) {
        navigation->setTranslucent(false);
    }
    reloadFromServerIfDue();
    if (!m_contentFromLoad) {
        updateContentFilter();
    }
    if (m_filter && !m_filter->allowsManualSorting()) {
        ensureRefreshControl();
    }
    if (m_filter && m_filter->allowsManualSorting()) {
        ShelfDatabaseFilter::initSortIDs(store::records::defaultContext());
    }
    setupLayout();
}

void ShelfViewController::viewDidAppear(bool animated) {
    CoreDataCollectionViewController::viewDidAppear(animated);
    setupLayout();
    if (m_currentCategory == nullptr && splitViewController() != nullptr &&
        splitViewController()->view()->height() > splitViewController()->view()->width()) {
        setSplitViewBarButtonItem();
    }
    if (m_shelfType == Favorites) {
        if (m_favoriteSyncObserver == 0) {
            m_favoriteSyncObserver = core::NotificationCenter::defaultCenter().addObserver(
                this, FavoriteFolderSyncHelper::completedNotification(), [this](const core::Notification&) {
                    QPointer<ShelfViewController> self(this);
                    dispatch::mainQueue().async([self] {
                        if (self && self->m_favoriteSyncObserver != 0) {
                            self->updateContentFilter();
                        }
                    });
                });
        }
        FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock({}, {});
    }
    if (!m_contentFromLoad) {
        updateContentFilter();
    }
}

void ShelfViewController::viewWillDisappear(bool animated) {
    CoreDataCollectionViewController::viewWillDisappear(animated);
    if (m_favoriteSyncObserver != 0) {
        core::NotificationCenter::defaultCenter().removeObserver(m_favoriteSyncObserver);
        m_favoriteSyncObserver = 0;
    }
}

void ShelfViewController::viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) {
    CoreDataCollectionViewController::viewWillTransitionToSize(size, coordinator);
    QPointer<ShelfViewController> self(this);
    coordinator.animateAlongside([self] {
        if (self) {
            self->m_layout->invalidateLayout();
            self->setupLayout();
        }
    });
}

QString ShelfViewController::reloadKey() {
    return AccountManager::currentUsername() + QLatin1Char('/') + LocaleManager::getCurrentLocaleID();
}

void ShelfViewController::reloadFromServerIfDue() {
    // The tab bar stays behind the login screen after a logout: it asks nothing until someone logs in.
    if (!m_reloadOnce || UserSession::isLoggedOut()) {
        return;
    }
    if (m_shelfType == Highlights && LocaleManager::getCurrentLocale() != nullptr) {
        m_reloadOnce = false;
        m_reloadedFor = reloadKey();
        reloadHighlights();
        restartReloadTimer();
    } else if (m_shelfType == Categories) {
        m_reloadOnce = false;
        m_reloadedFor = reloadKey();
        InterfaceManager::sharedInstance().getCategoriesFromAPIWithCompletionBlock(
            [] {},
            [](const Error& error) {
                LOG_ERROR(QStringLiteral("Error while refreshing categories"));
                LOG_ERROR(error.logText());
            });
        restartReloadTimer();
    }
}

void ShelfViewController::restartReloadTimer() {
    if (m_reloadTimer) {
        m_reloadTimer->invalidate();
    }
    m_reloadTimer = std::make_unique<dispatch::Timer>(m_clock, kReloadInterval, false, [this] {
        LOG_DEBUG(QStringLiteral("Timer fired"));
        m_reloadOnce = true;
    });
    m_reloadTimer->start();
}

void ShelfViewController::updateContentFilter() {
    if (!m_filter) {
        return;
    }
    QString title = m_filter->filterTitle();
    if (InterfaceManager::isInOfflineMode()) {
        title += QStringLiteral(" (%1)").arg(text("OFFLINE_MODE_TITLE", "Offline mode"));
    }
    LOG_INFO(QStringLiteral("Title: %1").arg(title));
    navigationItem()->setTitle(title);
    // The list is made with the view: the collection asks for cells as soon as it has a list, and it learns its
    // kinds of cell when it is made.
    if (!isViewLoaded()) {
        return;
    }

    store::Context& context = store::records::defaultContext();
    const store::FetchRequest request = m_filter->fetchRequest();

    // The server order of the shown category in the current locale, copied onto the states so that the fetch
    // can sort by it. The sortings are read in one fetch, not one per state: a shelf may hold thousands.
    if (Locale* locale = LocaleManager::getCurrentLocale(); locale && locale->cmsID()) {
        const std::optional<qint64> categoryID = m_currentCategory ? m_currentCategory->cmsID() : std::nullopt;
        QHash<qint64, qint64> positions;
        for (FileSorting* sorting : context.fetch<FileSorting>(FileSorting::fetchRequest().where(
                 store::Predicate::equal(QStringLiteral("categoryID"), lookup::numberValue(categoryID)) &&
                 store::Predicate::equal(QStringLiteral("localeID"), *locale->cmsID())))) {
            if (!positions.contains(sorting->fileID())) {
                positions.insert(sorting->fileID(), sorting->position());
            }
        }
        // Only states that have a position or are to get one can change: a shelf of thousands without a server
        // order (or with one for a few) reads those few, not every state of the list.
        QVariantList ordered;
        ordered.reserve(positions.size());
        for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
            ordered.append(it.key());
        }
        store::Predicate changing = store::Predicate::isNotNull(QStringLiteral("position"));
        if (!ordered.isEmpty()) {
            changing = changing || store::Predicate::in(QStringLiteral("file.cmsID"), ordered);
        }
        store::FetchRequest selected = FileState::fetchRequest();
        selected.predicate = request.predicate ? *request.predicate && changing : changing;
        for (FileState* state : context.fetch<FileState>(selected)) {
            File* file = state->file();
            const auto found = (file && file->cmsID()) ? positions.constFind(*file->cmsID()) : positions.constEnd();
            const std::optional<qint64> position =
                found != positions.constEnd() ? std::optional<qint64>(*found) : std::nullopt;
            if (state->position() != position) {
                state->setPosition(position);
            }
        }
    }
    if (context.hasChanges()) {
        if (auto error = context.save()) {
            LOG_ERROR(error->logText());
        }
    }
    setFetchedResultsController(std::make_unique<store::FetchedResultsController>(context, request));
    if (store::FetchedResultsController* results = fetchedResultsController()) {
        // After the base has applied the change set, so that the count is the shown one.
        connect(results, &store::FetchedResultsController::didChangeContent, this,
                &ShelfViewController::updateEmptyState);
    }
    updateEmptyState();
}

void ShelfViewController::setDatabaseFilter(std::shared_ptr<ShelfDatabaseFilter> filter) {
    m_filter = std::move(filter);
    updateContentFilter();
}

namespace {

ShelfCollectionViewLayout::Mode currentMode() {
    return ShelfViewController::isListLayout() ? ShelfCollectionViewLayout::Mode::List
                                               : ShelfCollectionViewLayout::Mode::Grid;
}

}  // namespace

QSize ShelfViewController::itemSize() {
    const int width = isViewLoaded() ? collectionView()->viewport()->width() : ui::Device::screenSize().width();
    return ShelfCollectionViewLayout::itemSizeFor(currentMode(), ui::Device::idiom(), width);
}

QMargins ShelfViewController::insets() const {
    return ShelfCollectionViewLayout::insetsFor(currentMode(), ui::Device::idiom());
}

void ShelfViewController::setupLayout() {
    const bool list = isListLayout();
    m_layoutButton->setImage(TabBarItems::tabIcon(list ? QStringLiteral("nav_shelf") : QStringLiteral("nav_list")));
    if (!isViewLoaded()) {
        return;
    }
    ui::CollectionView* collection = collectionView();
    const ShelfCollectionViewLayout::Mode mode = currentMode();
    m_layout->setupForMode(mode, collection->viewport()->width());
    placeEmptyLabel();
    // The cells are made again only when their kind changes; a new size or spacing is the layout's alone, and
    // reloading for it would restart the cover downloads of every visible cell.
    if (mode != m_shownMode) {
        m_shownMode = mode;
        collection->reloadData();
    }
}

void ShelfViewController::toggleLayout() {
    core::UserDefaults::standard().setValue(QString::fromLatin1(kListLayoutKey), !isListLayout());
    setupLayout();
}

void ShelfViewController::updateEmptyState() {
    if (!m_emptyLabel) {
        return;
    }
    const bool empty = numberOfItemsInSection(*collectionView(), 0) == 0;
    if (empty) {
        QString sentence;
        if (m_filter && m_filter->searchText()) {
            sentence = text("SHELF_EMPTY_SEARCH", "No documents match this search");
        } else if (hidesUnstoredDocuments()) {
            // The shelf has documents, only none of them is on the device: saying there are none would be wrong.
            sentence = text("SHELF_EMPTY_OFFLINE",
                            "Offline mode shows only the documents stored on this device. To store documents, go "
                            "online and download them in the Sync tab.");
        } else if (m_shelfType == Favorites) {
            sentence = text("SHELF_EMPTY_FAVORITES", "No favourites yet");
        } else if (m_shelfType == Locations && !(m_filter && m_filter->hasSubject())) {
            // No place chosen yet: there is no "this place" to speak of.
            sentence = text("SHELF_CHOOSE_PLACE", "Choose a place in the list to see its documents");
        } else if (m_shelfType == Locations) {
            sentence = text("SHELF_EMPTY_LOCATIONS", "No documents for this place");
        } else if (m_currentCategory) {
            sentence = text("SHELF_EMPTY_CATEGORY", "No documents in this category");
        } else {
            sentence = text("SHELF_EMPTY_HIGHLIGHTS", "No highlights at the moment");
        }
        m_emptyLabel->setText(sentence);
        placeEmptyLabel();
        m_emptyLabel->raise();
    }
    m_emptyLabel->setVisible(empty);
}

bool ShelfViewController::hidesUnstoredDocuments() const {
    if (!m_filter || InterfaceManager::isReachable()) {
        return false;
    }
    const std::optional<store::Predicate> all = m_filter->predicateIncludingUnstored();
    if (!all) {
        return false;
    }
    store::FetchRequest request = FileState::fetchRequest();
    request.predicate = *all;
    return store::records::defaultContext().count(request) > 0;
}

FileState* ShelfViewController::stateAt(const ui::IndexPath& indexPath) const {
    return objectAt<FileState>(indexPath);
}

ui::CollectionViewCell* ShelfViewController::cellForItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) {
    FileState* state = stateAt(indexPath);
    if (isListLayout()) {
        auto* cell = static_cast<ListCell*>(view.dequeueReusableCell(QString::fromLatin1(kListCellID), indexPath));
        cell->displayFileState(state);
        cell->setShowsGrabber(m_layout->isReorderingEnabled());
        return cell;
    }
    auto* cell = static_cast<ShelfCell*>(view.dequeueReusableCell(QString::fromLatin1(kShelfCellID), indexPath));
    cell->displayFileState(state);
    // Cells that can be picked up and dragged into the user's order carry the handle that says so.
    cell->setShowsGrabber(m_layout->isReorderingEnabled());
    return cell;
}

// Single tap: the overlay waits one sixth of a second, so that the second tap of a double tap can cancel it.
void ShelfViewController::didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) {
    view.deselectItem(indexPath);
    if (m_overlayDelaying) {
        return;
    }
    m_overlayDelaying = true;
    m_doubleTapRecognized = false;
    QPointer<ShelfViewController> self(this);
    // The state is looked up again when the delay ends: a sync may have changed the rows meanwhile.
    FileState* tapped = stateAt(indexPath);
    const store::ObjectID id = tapped ? tapped->objectID() : store::ObjectID();
    m_clock.callAfter(kSingleTapDelay, [self, id] {
        if (!self) {
            return;
        }
        self->m_overlayDelaying = false;
        if (self->m_doubleTapRecognized) {
            return;
        }
        if (auto* state = store::records::defaultContext().existing<FileState>(id)) {
            self->showOverlay(state);
        }
    });
}

void ShelfViewController::showOverlay(FileState* state) {
    removeOverlay();
    ui::ViewController* overlay = DocumentViewerServices::shared().overlayForFileState(state, this);
    if (!overlay) {
        return;
    }
    m_overlay = overlay;
    addChild(overlay);
    QWidget* overlayView = overlay->view();
    overlayView->setParent(view());
    overlayView->setGeometry(view()->rect());
    overlayView->show();
    overlayView->raise();
}

void ShelfViewController::removeOverlay() {
    if (!m_overlay) {
        return;
    }
    ui::ViewController* overlay = m_overlay;
    m_overlay = nullptr;
    if (overlay->isViewLoaded()) {
        overlay->view()->hide();
        overlay->view()->setParent(nullptr);
        overlay->view()->deleteLater();
    }
    overlay->removeFromParent();
    overlay->deleteLater();
}

void ShelfViewController::openFileGestureRecognized() {
    m_doubleTapRecognized = true;
    ui::CollectionView* collection = collectionView();
    const QPoint point = m_doubleTap->location().toPoint() + collection->contentOffset();
    const std::optional<ui::IndexPath> indexPath = collection->indexPathForItemAtPoint(point);
    if (!indexPath) {
        return;
    }
    if (FileState* state = stateAt(*indexPath)) {
        openFile(state, collection->cellForItemAt(*indexPath));
    }
}

void ShelfViewController::openFile(FileState* state, ui::CollectionViewCell* cell) {
    ui::ProgressView* progress = nullptr;
    if (auto* shelfCell = dynamic_cast<ShelfCell*>(cell)) {
        progress = shelfCell->progressView();
    } else if (auto* listCell = dynamic_cast<ListCell*>(cell)) {
        progress = listCell->progressView();
    }
    QPointer<ShelfViewController> self(this);
    runAfterDownload(state, progress, [self](File* file) {
        if (self) {
            // A stored PDF the screen refuses has no page the app can show: the double tap says so rather than
            // passing the damaged file on.
            self->fileOpened(file, false);
        }
    });
}

void ShelfViewController::runAfterDownload(FileState* state, QWidget* progressView,
                                           std::function<void(File* file)> action) {
    File* file = state ? state->file() : nullptr;
    if (!file) {
        return;
    }
    if (file->cmsID() && SyncManager::sharedInstance()->isInDownloadQueueWithFileID(*file->cmsID())) {
        return;
    }
    QPointer<ShelfViewController> self(this);
    const store::ObjectID id = file->objectID();
    DocumentViewerServices::shared().openFile(
        file, progressView,
        [self, id, action = std::move(action)] {
            if (self && action) {
                if (auto* opened = store::records::defaultContext().existing<File>(id)) {
                    action(opened);
                }
            }
        },
        [self, id](const std::optional<Error>& error) {
            if (self) {
                const File* failed = store::records::defaultContext().existing<File>(id);
                self->openingFailed(error, !failed || !failed->hasStoredCopy());
            }
        });
}

void ShelfViewController::fileOpened(File* file, bool handOverRefused) {
    static const char* const kScreenNames[] = {"ShelfView", "Highlights", "Categories", "Favorites", "ShelfView"};
    const char* screen = kScreenNames[(m_shelfType >= 1 && m_shelfType <= 4) ? m_shelfType : 0];
    TrackEvent::eventWithType(TrackEvent::kDocOpen, TrackEvent::documentLabel(file->cmsID(), file->title()),
                              std::nullopt, QString::fromLatin1(screen))
        .track();
    DocumentViewerServices& viewer = DocumentViewerServices::shared();
    // Read before the screen tries: a screen that finds the stored copy empty or missing forgets it.
    const QString stored = Path::getContainedPath(file->filePath());
    const QFileInfo storedInfo(stored);
    const bool usableCopy = !stored.isEmpty() && storedInfo.isFile() && storedInfo.size() > 0;
    ui::ViewController* screenController = viewer.fileViewControllerForFile(file);
    if (!screenController) {
        if (usableCopy && handOverRefused) {
            // A stored document the app cannot show goes to the desktop's program for its kind, as a copy of its
            // own as "Open in" hands it (never the stored file, which a sync may replace or remove); the hand-over
            // says itself when there is none or the file is no document.
            removeOverlay();
            DocumentHandOver::makeShareCopy(
                stored, file->title(), this,
                [](const std::optional<Error>& error, const QString& copy, DocumentHandOver::CopyKind) {
                    if (error) {
                        DocumentHandOver::showShareCopyFailed(*error);
                        return;
                    }
                    DocumentHandOver::openInDefaultApplication(copy);
                });
            return;
        }
        openingFailed(std::nullopt);
        return;
    }
    if (auto* navigation = navigationController()) {
        navigation->setTranslucent(true);
    }
    auto* stack = new ui::NavigationController(screenController);
    stack->setTranslucent(viewer.isPDF(file));
    stack->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
    ui::ViewController* presenter = tabBarController() ? static_cast<ui::ViewController*>(tabBarController()) : this;
    presenter->present(stack, ui::PresentationStyle::FullScreen, true);
    removeOverlay();
}

void ShelfViewController::openingFailed(const std::optional<Error>& error, bool notStored) {
    if (error) {
        LOG_ERROR(error->logText());
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            text("NOT_POSSIBLE_OPEN_TITLE", "Open error"),
            text("FILE_CORRUPTED_ERROR", "The file seems to be corrupted and has to be redownloaded."), nullptr,
            text("Ok", "Ok"));
        return;
    }
    LOG_ERROR(QStringLiteral("Error[0]: the document could not be opened"));
    if (InterfaceManager::isReachable()) {
        QString message = text("NOT_POSSIBLE_OPEN", "It was not possible to open the file!");
        // Without a connection to the server a document that is not on the device cannot be had; the user should
        // know that it is this document, not the app, that is missing.
        if (notStored) {
            message += QStringLiteral("\n") +
                       text("FILE_NOT_STORED", "This document is not stored on this device and could not be loaded.");
        }
        AlertManager::sharedInstance().forceShowAlertWithTitle(text("NOT_POSSIBLE_OPEN_TITLE", "Open error"), message,
                                                               nullptr, text("OK", "Ok"));
    } else {
        InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock([](bool) {});
    }
}
