#include "app/foundation/theme/Theme.h"
#include "app/leads/ReportViewController.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/locations/LocationTableViewController.h"
#include "app/shell/settings/SettingDetailViewController.h"
#include "app/shell/settings/SettingViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomSplitViewController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "app/shell/sync/SyncViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarItem.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace testkit = ui::testkit;

// Every split view below `root`, itself included.
int countSplitViews(ui::ViewController* root) {
    int count = qobject_cast<ui::SplitViewController*>(root) ? 1 : 0;
    for (ui::ViewController* child : root->childViewControllers()) {
        count += countSplitViews(child);
    }
    return count;
}

struct TabBarIdiomCase {
    std::string name;
    ui::Idiom idiom;
    std::vector<int> tags;             // the items of the tabs, in tab order
    std::vector<const char*> screens;  // a screen each tab must hold, in tab order
    std::vector<const char*> missing;  // screens this idiom has no tab for
    int splitViews;
    Qt::ScreenOrientations orientations;
};

void PrintTo(const TabBarIdiomCase& test, std::ostream* out) {
    *out << test.name;
}

const Qt::ScreenOrientations kAllOrientations = Qt::PortraitOrientation | Qt::LandscapeOrientation |
                                                Qt::InvertedPortraitOrientation | Qt::InvertedLandscapeOrientation;

class TabBarIdiomTest : public ShellTestWorld, public ::testing::WithParamInterface<TabBarIdiomCase> {
protected:
    void SetUp() override {
        ShellTestWorld::SetUp();
        useIdiom(GetParam().idiom);
        m_items = std::make_unique<TabBarItems>();
        m_tabs = CustomTabBarController::makeWithItems(*m_items);
    }
    void TearDown() override {
        if (!m_window) {
            delete m_tabs;
        }
        ShellTestWorld::TearDown();
        m_items.reset();
    }

    std::unique_ptr<TabBarItems> m_items;
    CustomTabBarController* m_tabs = nullptr;
};

TEST_P(TabBarIdiomTest, TabsComeInTheirOrderWithTheirItemsAndContainers) {
    const TabBarIdiomCase& test = GetParam();
    const QList<ui::ViewController*> tabs = m_tabs->viewControllers();
    ASSERT_EQ(tabs.size(), static_cast<qsizetype>(test.tags.size()));
    int splits = 0;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE(test.screens.at(i));
        EXPECT_EQ(tabs.at(i)->tabBarItem()->tag(), test.tags.at(i));
        // The tab shows the shared item, not one of its own, so a language switch re-titles it.
        EXPECT_EQ(tabs.at(i)->tabBarItem(), m_items->item(static_cast<TabBarItems::Tag>(test.tags.at(i))));
        EXPECT_NE(CustomTabBarController::findScreen(tabs.at(i), QString::fromLatin1(test.screens.at(i))), nullptr);
        splits += countSplitViews(tabs.at(i));
    }
    EXPECT_EQ(splits, test.splitViews);
    for (const char* screen : test.missing) {
        EXPECT_EQ(m_tabs->tabWithScreen(QString::fromLatin1(screen)), nullptr) << screen;
    }
    EXPECT_EQ(m_tabs->supportedInterfaceOrientations(), test.orientations);
}

TEST_P(TabBarIdiomTest, TheTabBarIsTintedFromTheActiveTheme) {
    const Theme& theme = Theme::activeTheme();
    EXPECT_EQ(m_tabs->tintColor(), theme.highlightColor());
    EXPECT_EQ(m_tabs->viewTintColor(), theme.highlightColor());
    EXPECT_EQ(m_tabs->unselectedItemTintColor(), QColor(170, 170, 170));
    EXPECT_EQ(m_tabs->view()->palette().color(QPalette::Highlight), theme.highlightColor());
}

TEST_P(TabBarIdiomTest, TheSyncBadgeGoesOnTheTabOfTheSyncScreen) {
    SyncTabBadge& badge = *m_tabs;
    ASSERT_EQ(m_tabs->tabWithScreen(QStringLiteral("SyncViewController"))->tabBarItem()->tag(), TabBarItems::Sync);
    badge.setSyncBadgeValue(QStringLiteral("3"));
    EXPECT_EQ(m_items->item(TabBarItems::Sync)->badgeValue(), QStringLiteral("3"));
    for (int tag = 0; tag < TabBarItems::kCount; ++tag) {
        if (tag != TabBarItems::Sync) {
            EXPECT_TRUE(m_items->item(static_cast<TabBarItems::Tag>(tag))->badgeValue().isEmpty()) << tag;
        }
    }
    badge.setSyncBadgeValue(QString());
    EXPECT_TRUE(m_items->item(TabBarItems::Sync)->badgeValue().isEmpty());
}

TEST_P(TabBarIdiomTest, EachTabHoldsItsScreenFoundByClassOrName) {
    // The report tab holds the real report list.
    auto* report = qobject_cast<ReportViewController*>(m_tabs->screenNamed(QStringLiteral("ReportViewController")));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->title(), QStringLiteral("Report"));
    // The settings tab holds the real group list; on tablets the detail screen beside it fills with the chosen group.
    auto* settings = qobject_cast<SettingViewController*>(m_tabs->screenNamed(QStringLiteral("SettingViewController")));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->title(), QStringLiteral("Settings"));
    auto* detail =
        qobject_cast<SettingDetailViewController*>(m_tabs->screenNamed(QStringLiteral("SettingDetailViewController")));
    if (GetParam().idiom == ui::Idiom::Tablet) {
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(settings->detailVC(), detail);
    } else {
        EXPECT_EQ(detail, nullptr);
        EXPECT_EQ(settings->detailVC(), nullptr);
    }
    // The sync tab holds the real sync screen, found by its class.
    EXPECT_NE(qobject_cast<SyncViewController*>(m_tabs->screenNamed(QStringLiteral("SyncViewController"))), nullptr);
    // The first shelf is the real highlights shelf, titled by its filter (and the offline mode, when it is on).
    auto* highlights = qobject_cast<ShelfViewController*>(m_tabs->screenNamed(QStringLiteral("ShelfViewController")));
    ASSERT_NE(highlights, nullptr);
    EXPECT_EQ(highlights->shelfType(), ShelfViewController::Highlights);
    EXPECT_TRUE(highlights->navigationItem()->title().startsWith(QStringLiteral("Highlights")));
    // The report list hides its navigation bar; the others keep theirs.
    auto* reports =
        qobject_cast<ui::NavigationController*>(m_tabs->tabWithScreen(QStringLiteral("ReportViewController")));
    ASSERT_NE(reports, nullptr);
    EXPECT_TRUE(reports->isNavigationBarHidden());
    EXPECT_TRUE(qobject_cast<CustomNavigationController*>(reports));
    // The video channel brings its own navigation stack, found by its name.
    ui::ViewController* video = m_tabs->tabWithScreen(QStringLiteral("YTNavController"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->objectName(), QStringLiteral("YTNavController"));
    EXPECT_EQ(video->tabBarItem(), m_items->item(TabBarItems::Video));
    EXPECT_EQ(m_tabs->tabWithScreen(QStringLiteral("NoSuchScreen")), nullptr);
}

TEST_P(TabBarIdiomTest, LayoutRunsAfterLoadingAfterAppearingAndTwiceInASizeTransition) {
    EXPECT_EQ(m_tabs->layoutPasses(), 0);
    m_tabs->loadViewIfNeeded();
    EXPECT_EQ(m_tabs->layoutPasses(), 1);
    showWindow(m_tabs);
    const int shown = m_tabs->layoutPasses();
    // Appearing adds one pass; the window taking its size is a size transition of its own.
    EXPECT_GE(shown, 2);

    // A transition the tab bar hears of: one pass alongside its animation, one in its completion.
    ui::TransitionCoordinator coordinator(true);
    m_tabs->viewWillTransitionToSize(ui::Device::screenSize(), coordinator);
    EXPECT_EQ(m_tabs->layoutPasses(), shown);
    coordinator.runAlongside();
    EXPECT_EQ(m_tabs->layoutPasses(), shown + 1);
    coordinator.runCompletions();
    EXPECT_EQ(m_tabs->layoutPasses(), shown + 2);

    // Turning the device: the window's transition reaches the tab bar, which lays out again during and after it.
    const QSize turned = ui::Device::screenSize().transposed();
    m_window->resize(turned);
    EXPECT_EQ(m_tabs->layoutPasses(), shown + 4);
    EXPECT_EQ(m_tabs->tabBar()->geometry().bottom(), turned.height() - 1);
    EXPECT_EQ(m_tabs->tabBar()->width(), turned.width());
}

TEST_P(TabBarIdiomTest, Screenshots) {
    showWindow(m_tabs);
    const QString name = GetParam().idiom == ui::Idiom::Tablet ? QStringLiteral("tabbar-tablet-landscape")
                                                               : QStringLiteral("tabbar-phone-portrait");
    m_tabs->setSyncBadgeValue(QStringLiteral("2"));
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name).isEmpty());

    // The categories tab, on tablets a list beside its shelf.
    for (ui::ViewController* tab : m_tabs->viewControllers()) {
        if (tab->tabBarItem()->tag() == TabBarItems::Categories) {
            m_tabs->setSelectedViewController(tab);
        }
    }
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-categories")).isEmpty());

    // German titles are longer: after a switch to German every title must still fit its tab.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    m_items->retitleForLanguageSwitch();
    m_tabs->setSelectedIndex(0);
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-de")).isEmpty());
    // The titles share one size, down to 9 pixels, before one is cut short; every German title fits at that size, so
    // each shows whole.
    QFont smallest = m_tabs->tabBar()->font();
    smallest.setPixelSize(9);
    const QFontMetrics metrics(smallest);
    for (qsizetype i = 0; i < m_tabs->viewControllers().size(); ++i) {
        const QString title = m_tabs->viewControllers().at(i)->tabBarItem()->title();
        EXPECT_LE(metrics.horizontalAdvance(title), m_tabs->tabRect(static_cast<int>(i)).width() - 4)
            << title.toStdString();
        EXPECT_EQ(m_tabs->shownTitle(static_cast<int>(i)), title);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Idioms, TabBarIdiomTest,
    ::testing::Values(TabBarIdiomCase{"Tablet",
                                      ui::Idiom::Tablet,
                                      {0, 7, 1, 2, 3, 5, 6, 4, 8},
                                      {"ShelfViewController", "LocationTableViewController", "CategoryViewController",
                                       "FavoriteFolderViewController", "SyncViewController", "LinkBasketViewController",
                                       "YTNavController", "SettingDetailViewController", "ReportViewController"},
                                      {},
                                      4,
                                      kAllOrientations},
                      TabBarIdiomCase{
                          "Phone",
                          ui::Idiom::Phone,
                          {0, 1, 2, 3, 6, 4, 8},
                          {"ShelfViewController", "ShelfViewController", "ShelfViewController", "SyncViewController",
                           "YTNavController", "SettingViewController", "ReportViewController"},
                          {"LocationTableViewController", "LinkBasketViewController", "CategoryViewController",
                           "FavoriteFolderViewController", "SettingDetailViewController"},
                          0,
                          Qt::PortraitOrientation}),
    [](const ::testing::TestParamInfo<TabBarIdiomCase>& param) { return param.param.name; });

TEST_F(ShellTestWorld, TabletSettingsShowListAndDetailInEveryOrientation) {
    useIdiom(ui::Idiom::Tablet);
    TabBarItems items;
    CustomTabBarController* tabs = CustomTabBarController::makeWithItems(items);
    auto* settings =
        qobject_cast<CustomSplitViewController*>(tabs->tabWithScreen(QStringLiteral("SettingViewController")));
    ASSERT_NE(settings, nullptr);
    showWindow(tabs);
    tabs->setSelectedViewController(settings);
    for (const QSize size : {QSize(1024, 768), QSize(768, 1024)}) {
        m_window->resize(size);
        EXPECT_TRUE(settings->isPrimaryVisible()) << size.width();
        EXPECT_EQ(settings->displayMode(), ui::SplitDisplayMode::OneBesideSecondary) << size.width();
        EXPECT_TRUE(settings->secondaryViewController()->view()->isVisible());
    }
    EXPECT_EQ(tabs->tabWithScreen(QStringLiteral("SettingDetailViewController")), settings);
    m_window.reset();
}

TEST_F(ShellTestWorld, TheTabletLocationsTabSetsTheListBesideTheShelfThatHearsListAndMonitoring) {
    useIdiom(ui::Idiom::Tablet);
    TabBarItems items;
    std::unique_ptr<CustomTabBarController> tabs(CustomTabBarController::makeWithItems(items));
    auto* split =
        qobject_cast<CustomSplitViewController*>(tabs->tabWithScreen(QStringLiteral("LocationTableViewController")));
    ASSERT_NE(split, nullptr);
    auto* list = qobject_cast<LocationTableViewController*>(
        CustomTabBarController::findScreen(split, QStringLiteral("LocationTableViewController")));
    auto* shelf = qobject_cast<ShelfViewController*>(
        CustomTabBarController::findScreen(split, QStringLiteral("ShelfViewController")));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(shelf->shelfType(), ShelfViewController::Locations);
    EXPECT_EQ(list->delegate(), static_cast<LocationTableViewControllerDelegate*>(shelf));
    EXPECT_EQ(shelf->locationTableViewController(), list);
    EXPECT_EQ(BeaconManager::sharedManager().delegate(), static_cast<BeaconManagerDelegate*>(shelf));
    tabs.reset();
    // The manager holds its delegate weakly: the shelf went with the tab bar.
    EXPECT_EQ(BeaconManager::sharedManager().delegate(), nullptr);
}

}  // namespace
