#include "app/shell/start/CustomTabBarController.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/leads/ReportViewController.h"
#include "app/shell/basket/LinkBasketViewController.h"
#include "app/shell/favorites/FavoriteFolderViewController.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/locations/LocationTableViewController.h"
#include "app/shell/settings/SettingDetailViewController.h"
#include "app/shell/settings/SettingViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomSplitViewController.h"
#include "app/shell/start/TabBarItems.h"
#include "app/shell/sync/SyncViewController.h"
#include "app/video/YouTubeMainViewController.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

#include <QPalette>
#include <QPointer>

namespace {

// The screens of the tabs. Each is made here and nowhere else, so that a screen of a later subsystem replaces
// its stand-in in one line. The stand-ins carry the class name of the screen they stand for.

ShelfViewController* makeShelf(int shelfType) {
    return ShelfViewController::initWithShelfType(shelfType);
}

// The places in range beside the location shelf, which hears what is chosen in the list and what the monitoring
// finds, and tells the list which place it chose on entry.
ui::ViewController* makeLocationList(ShelfViewController* shelf) {
    auto* list = new LocationTableViewController;
    list->setDelegate(shelf);
    shelf->setLocationTableViewController(list);
    BeaconManager::sharedManager().setDelegate(shelf);
    return list;
}

// The root of the category browser, telling `shelf` what the user chooses.
ui::ViewController* makeCategoryBrowser(ShelfViewController* shelf) {
    auto* browser = new CategoryViewController(nullptr);
    browser->setDelegate(shelf);
    return browser;
}

// The favourite folders, telling `shelf` which folder the user chooses.
ui::ViewController* makeFavoriteFolders(ShelfViewController* shelf) {
    auto* folders = new FavoriteFolderViewController;
    folders->setDelegate(shelf);
    return folders;
}

ui::ViewController* makeSyncScreen() {
    return new SyncViewController();
}

ui::ViewController* makeLinkBasket() {
    return new LinkBasketViewController;
}

// The video channel's own navigation stack over its main screen.
ui::ViewController* makeVideoChannel() {
    auto* stack = new CustomNavigationController(new YouTubeMainViewController);
    stack->setObjectName(QStringLiteral("YTNavController"));
    return stack;
}

ui::ViewController* makeReportList() {
    return new ReportViewController;
}

using lang::text;

ui::ViewController* withItem(ui::ViewController* tab, ui::TabBarItem* item) {
    tab->setTabBarItem(item);
    return tab;
}

CustomSplitViewController* splitView(ui::ViewController* primary, ui::ViewController* secondary) {
    auto* split = new CustomSplitViewController;
    split->setViewControllers({primary, secondary});
    return split;
}

// A list beside its shelf; the shelf hears when the list slides away, to offer a button that brings it back.
CustomSplitViewController* splitView(ui::ViewController* primary, ui::ViewController* secondary,
                                     ShelfViewController* shelf) {
    CustomSplitViewController* split = splitView(primary, secondary);
    QPointer<ShelfViewController> delegate(shelf);
    split->setWillChangeDisplayMode([delegate](ui::SplitDisplayMode mode) {
        if (delegate) {
            delegate->splitViewWillChangeDisplayMode(mode);
        }
    });
    return split;
}

}  // namespace

CustomTabBarController::CustomTabBarController(QObject* parent) : ui::TabBarController(parent) {}

CustomTabBarController::~CustomTabBarController() = default;

CustomTabBarController* CustomTabBarController::makeWithItems(TabBarItems& items, QObject* parent) {
    const bool tablet = ui::Device::idiom() == ui::Idiom::Tablet;
    QList<ui::ViewController*> tabs;

    tabs.append(withItem(new CustomNavigationController(makeShelf(ShelfViewController::Highlights)),
                         items.item(TabBarItems::Highlights)));

    if (tablet) {
        ShelfViewController* shelf = makeShelf(ShelfViewController::Locations);
        auto* places = splitView(new ui::NavigationController(makeLocationList(shelf)),
                                 new ui::NavigationController(shelf), shelf);
        tabs.append(withItem(places, items.item(TabBarItems::Locations)));
    }

    {
        ShelfViewController* shelf = makeShelf(ShelfViewController::Categories);
        auto* browser = new ui::NavigationController(makeCategoryBrowser(shelf));
        auto* shelfStack = new ui::NavigationController(shelf);
        ui::ViewController* tab = shelfStack;
        if (tablet) {
            tab = splitView(browser, shelfStack, shelf);
        } else {
            // On phones the category list comes with the shelf, which presents it from a bar button.
            shelf->setCatController(browser);
        }
        tab->setTitle(text("CATEGORIES", "Categories"));
        tabs.append(withItem(tab, items.item(TabBarItems::Categories)));
    }

    {
        ShelfViewController* shelf = makeShelf(ShelfViewController::Favorites);
        shelf->allowCustomReordering();
        auto* folders = new CustomNavigationController(makeFavoriteFolders(shelf));
        auto* shelfStack = new CustomNavigationController(shelf);
        ui::ViewController* tab = shelfStack;
        if (tablet) {
            tab = splitView(folders, shelfStack, shelf);
        } else {
            // On phones the folder list comes with the shelf, which presents it from a bar button.
            shelf->setFavFolderController(folders);
        }
        tab->setTitle(text("FAVORITES", "Favorites"));
        tabs.append(withItem(tab, items.item(TabBarItems::Favorites)));
    }

    tabs.append(withItem(new CustomNavigationController(makeSyncScreen()), items.item(TabBarItems::Sync)));

    if (tablet) {
        tabs.append(withItem(new CustomNavigationController(makeLinkBasket()), items.item(TabBarItems::LinkBasket)));
    }

    {
        ui::ViewController* video = makeVideoChannel();
        video->setTitle(text("TV", "TV"));
        tabs.append(withItem(video, items.item(TabBarItems::Video)));
    }

    {
        auto* settings = new SettingViewController;
        auto* list = new CustomNavigationController(settings);
        ui::ViewController* tab = list;
        if (tablet) {
            auto* detail = new SettingDetailViewController;
            settings->setDetailVC(detail);
            auto* split = splitView(list, new CustomNavigationController(detail));
            // Settings are a form beside its list: both columns stay in every orientation.
            split->setPreferredDisplayMode(ui::SplitDisplayMode::OneBesideSecondary);
            tab = split;
        }
        tab->setTitle(text("SETTINGS", "Settings"));
        tabs.append(withItem(tab, items.item(TabBarItems::Settings)));
    }

    {
        auto* reports = new CustomNavigationController(makeReportList());
        // The report list draws its own header.
        reports->setNavigationBarHidden(true);
        tabs.append(withItem(reports, items.item(TabBarItems::Report)));
    }

    auto* controller = new CustomTabBarController(parent);
    controller->setViewControllers(tabs);
    const Theme& theme = Theme::activeTheme();
    controller->setTintColor(theme.highlightColor());
    // The light grey of the platform's palette of system colours (two thirds white).
    controller->setUnselectedItemTintColor(QColor::fromRgbF(2.f / 3.f, 2.f / 3.f, 2.f / 3.f));
    controller->setViewTintColor(theme.highlightColor());
    return controller;
}

ui::ViewController* CustomTabBarController::findScreen(ui::ViewController* root, const QString& screenName) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == screenName || QString::fromLatin1(root->metaObject()->className()) == screenName) {
        return root;
    }
    for (ui::ViewController* child : root->childViewControllers()) {
        if (ui::ViewController* found = findScreen(child, screenName)) {
            return found;
        }
    }
    return nullptr;
}

ui::ViewController* CustomTabBarController::tabWithScreen(const QString& screenName) const {
    for (ui::ViewController* tab : viewControllers()) {
        if (findScreen(tab, screenName)) {
            return tab;
        }
    }
    return nullptr;
}

ui::ViewController* CustomTabBarController::screenNamed(const QString& screenName) const {
    for (ui::ViewController* tab : viewControllers()) {
        if (ui::ViewController* found = findScreen(tab, screenName)) {
            return found;
        }
    }
    return nullptr;
}

Qt::ScreenOrientations CustomTabBarController::supportedInterfaceOrientations() const {
    if (ui::Device::idiom() == ui::Idiom::Tablet) {
        return Qt::PortraitOrientation | Qt::LandscapeOrientation | Qt::InvertedPortraitOrientation |
               Qt::InvertedLandscapeOrientation;
    }
    return Qt::PortraitOrientation;
}

void CustomTabBarController::setViewTintColor(const QColor& color) {
    m_viewTint = color;
    applyViewTint();
}

void CustomTabBarController::applyViewTint() {
    if (!isViewLoaded() || !m_viewTint.isValid()) {
        return;
    }
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Highlight, m_viewTint);
    view()->setPalette(palette);
}

void CustomTabBarController::setSyncBadgeValue(const QString& value) {
    if (ui::ViewController* tab = tabWithScreen(QStringLiteral("SyncViewController"))) {
        tab->tabBarItem()->setBadgeValue(value);
    }
}

void CustomTabBarController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    applyViewTint();
    layoutNow();
}

void CustomTabBarController::viewDidAppear(bool animated) {
    ui::TabBarController::viewDidAppear(animated);
    layoutNow();
}

void CustomTabBarController::viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) {
    ui::TabBarController::viewWillTransitionToSize(size, coordinator);
    QPointer<CustomTabBarController> self(this);
    const auto pass = [self] {
        if (self) {
            self->layoutNow();
        }
    };
    coordinator.animateAlongside(pass, pass);
}

void CustomTabBarController::layoutNow() {
    if (!isViewLoaded()) {
        return;
    }
    // The view is one of the platform's layout widgets: asking it to lay out runs the tab bar's own layout at
    // once instead of waiting for the next resize event.
    view()->updateGeometry();
    if (auto* layout = dynamic_cast<ui::detail::LayoutWidget*>(view())) {
        layout->relayout();
    }
    ++m_layoutPasses;
}
