// The categories tab when the content country changes while the category lists are on their way, through the real
// tab bar at both idioms against the emulator's generated content: the browser shows the new country's stored rows
// or its spinner, never the old country's; a category of the old country handed to the shelf asks the server for
// nothing and offers no offline mode; and a shelf whose category the server deletes goes back to the list.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Predicate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace backendtest {
// Its own namespace: the test files of one binary are compiled together.
namespace countryswitch {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

void settleScreens() {
    testsupport::drainMainQueue();
    EXPECT_TRUE(testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; }));
    testsupport::drainMainQueue();
}

std::set<std::string> listed(CategoryViewController* level) {
    std::set<std::string> ids;
    for (const FileCategory* category : level->categories()) {
        ids.insert(category->cmsID() ? std::to_string(*category->cmsID()) : std::string("?"));
    }
    return ids;
}

std::string describe(const std::set<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) {
        out += (out.empty() ? "" : " ") + id;
    }
    return "[" + out + "]";
}

class CountrySwitchScreenTest : public LibraryTestWorld, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    void TearDown() override {
        control("DELETE", "/_control/faults");
        LibraryTestWorld::TearDown();
    }

    QString idiomName() const {
        return GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    }

    // The generated top categories of locale `locale`.
    std::set<std::string> topCategoriesOf(const std::string& locale) const {
        std::set<std::string> ids;
        for (const json& category : m_generated["categories"]) {
            if (idText(category["_locale"]) == locale && category.value("parent_ids", json::array()).empty()) {
                ids.insert(idText(category["id"]));
            }
        }
        return ids;
    }

    std::string otherLocale() const {
        for (const json& locale : m_generated["locales"]) {
            if (idText(locale["id"]) != m_locale) {
                return idText(locale["id"]);
            }
        }
        return {};
    }

    // The category `id` of locale `locale` as the store holds it.
    static FileCategory* storedCategory(const std::string& id, const std::string& locale) {
        return store::records::defaultContext().fetchFirst<FileCategory>(FileCategory::fetchRequest().where(
            store::Predicate::equal(QStringLiteral("cmsID"), QVariant::fromValue(std::stoll(id))) &&
            store::Predicate::equal(QStringLiteral("localeID"), QVariant::fromValue(std::stoll(locale)))));
    }

    void showTabs() {
        useIdiom(GetParam());
        m_tabs = CustomTabBarController::makeWithItems(m_items);
        showWindow(m_tabs);
        for (ui::ViewController* tab : m_tabs->viewControllers()) {
            if (tab->tabBarItem()->tag() == TabBarItems::Categories) {
                m_tabs->setSelectedViewController(tab);
            }
        }
        settleScreens();
        m_shelf = categoriesShelf();
        ASSERT_NE(m_shelf, nullptr);
        waitUntilIdle();
    }

    ShelfViewController* categoriesShelf() const {
        for (ui::ViewController* tab : m_tabs->viewControllers()) {
            std::vector<ui::ViewController*> pending{tab};
            while (!pending.empty()) {
                ui::ViewController* next = pending.back();
                pending.pop_back();
                if (auto* shelf = qobject_cast<ShelfViewController*>(next);
                    shelf && shelf->shelfType() == ShelfViewController::Categories) {
                    return shelf;
                }
                for (ui::ViewController* child : next->childViewControllers()) {
                    pending.push_back(child);
                }
            }
        }
        return nullptr;
    }

    void waitUntilIdle() {
        EXPECT_TRUE(testsupport::spinUntil([this] { return m_shelf->busyView() == nullptr; }));
        settleScreens();
    }

    // The browser's root level as the user reaches it: beside the shelf on tablets, presented from the shelf's left
    // button on phones.
    CategoryViewController* openBrowser() {
        if (GetParam() == ui::Idiom::Phone && !m_shelf->presentedViewController()) {
            m_shelf->navigationItem()->leftBarButtonItem()->trigger();
            settleScreens();
        }
        auto* stack = qobject_cast<ui::NavigationController*>(m_shelf->catController());
        if (!stack) {
            auto* split = qobject_cast<ui::SplitViewController*>(m_shelf->splitViewController());
            stack = split ? qobject_cast<ui::NavigationController*>(split->primaryViewController()) : nullptr;
        }
        if (!stack || stack->viewControllers().isEmpty()) {
            return nullptr;
        }
        return qobject_cast<CategoryViewController*>(stack->viewControllers().first());
    }

    void closeBrowser() {
        if (GetParam() == ui::Idiom::Phone && m_shelf->presentedViewController()) {
            m_shelf->presentedViewController()->dismiss(false);
            settleScreens();
        }
    }

    bool itemsAskedFor(const std::string& category) {
        for (const std::string& request : loggedRequests()) {
            if (request.find("/category/items/" + category) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void switchTo(const std::string& locale) {
        Locale* chosen = store::records::findFirstByAttribute<Locale>(QStringLiteral("cmsID"),
                                                                      QVariant::fromValue(std::stoll(locale)));
        ASSERT_NE(chosen, nullptr);
        // As the settings' country chooser does.
        LocaleManager::setCurrentLocale(chosen);
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        settleScreens();
    }

    TabBarItems m_items;
    CustomTabBarController* m_tabs = nullptr;
    ShelfViewController* m_shelf = nullptr;
};

// The category lists of every country are held while the user switches the country: the browser shows none of the
// old country's rows, only its spinner, until the new country's list comes. A category of the old country that
// reaches the shelf (as a row left behind would hand it over) asks the server for nothing, offers no offline mode,
// and leaves the shelf where it was.
TEST_P(CountrySwitchScreenTest, TheBrowserShowsNoRowOfTheCountryLeftBehind) {
    showTabs();
    if (HasFatalFailure()) {
        return;
    }
    const std::string first = m_locale;
    const std::string second = otherLocale();
    ASSERT_FALSE(second.empty());
    CategoryViewController* root = openBrowser();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return listed(root) == topCategoriesOf(first); }))
        << describe(listed(root));
    closeBrowser();

    addFault({{"path", "^/api2/category/list/.*"}, {"kind", "hold"}});
    switchTo(second);
    if (HasFatalFailure()) {
        return;
    }
    root = openBrowser();
    ASSERT_NE(root, nullptr);
    settleScreens();
    for (const std::string& id : listed(root)) {
        EXPECT_EQ(topCategoriesOf(first).count(id), 0u) << "a row of the country left behind: " << id;
    }
    EXPECT_TRUE(listed(root).empty()) << "nothing of the new country is stored yet: " << describe(listed(root));
    EXPECT_TRUE(root->tableView()->refreshControl()->isRefreshing()) << "the list says that it loads";
    EXPECT_FALSE(root->emptyLabel()->isVisible()) << "a loading list does not say that it has no categories";
    ASSERT_FALSE(
        testkit::grabPng(m_window.get(), QStringLiteral("country-switch-categories-loading-") + idiomName()).isEmpty());

    // A category of the old country reaches the shelf anyway.
    FileCategory* stale = storedCategory(*topCategoriesOf(first).begin(), first);
    ASSERT_NE(stale, nullptr);
    clearRequestLog();
    m_shelf->categoryViewController(root, stale, true, true);
    settleScreens();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << "no question about offline mode";
    EXPECT_FALSE(itemsAskedFor(std::to_string(*stale->cmsID())));
    EXPECT_EQ(m_shelf->currentCategory(), nullptr);
    EXPECT_NE(m_shelf->navigationItem()->title(), stale->name());

    control("DELETE", "/_control/faults");
    EXPECT_TRUE(testsupport::spinUntil([&] {
        return listed(root) == topCategoriesOf(second) && !root->tableView()->refreshControl()->isRefreshing();
    })) << describe(listed(root));
    waitUntilIdle();
    EXPECT_FALSE(root->emptyLabel()->isVisible());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    EXPECT_EQ(m_shelf->currentCategory(), nullptr);
    EXPECT_FALSE(m_shelf->emptyLabel()->isVisible() &&
                 m_shelf->emptyLabel()->text() ==
                     LanguageSwitcher::get(QStringLiteral("SHELF_EMPTY_CATEGORY"),
                                           QStringLiteral("No documents in this category")))
        << "the shelf is on no category";
    ASSERT_FALSE(
        testkit::grabPng(m_window.get(), QStringLiteral("country-switch-categories-loaded-") + idiomName()).isEmpty());
    closeBrowser();
}

// The shelf shows a category when the server deletes it; the next reload of the category list (the user pulls the
// browser) takes it from the store, and the shelf goes back to the list instead of saying that the category has no
// documents. Asking again for the deleted category's documents is no question of the connection either.
TEST_P(CountrySwitchScreenTest, AShelfOfADeletedCategoryGoesBackToTheList) {
    showTabs();
    if (HasFatalFailure()) {
        return;
    }
    const std::string leaf = categoryAtDepth(2, 0);
    FileCategory* category = storedCategory(leaf, m_locale);
    ASSERT_NE(category, nullptr);
    const QString name = category->name();
    m_shelf->categoryViewController(nullptr, category, true, true);
    waitUntilIdle();
    ASSERT_EQ(m_shelf->currentCategory(), category);
    ASSERT_EQ(m_shelf->navigationItem()->title(), name);

    // Its documents are asked for again while the server deletes it.
    addFault({{"path", "^/api2/category/items/" + leaf + "$"}, {"kind", "hold"}, {"times", 1}});
    m_shelf->reloadShelf();
    ASSERT_TRUE(testsupport::spinUntil([this] { return control("GET", "/_control/faults") == json::array(); }));
    edit("DELETE", "/_control/content/categories/" + leaf);
    CategoryViewController* root = openBrowser();
    ASSERT_NE(root, nullptr);
    root->reloadFromServer();
    EXPECT_TRUE(
        testsupport::spinUntil([&] { return FileCategory::currentCategoryWithID(std::stoll(leaf)) == nullptr; }));
    control("DELETE", "/_control/faults");
    waitUntilIdle();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << "no question about offline mode";
    EXPECT_EQ(m_shelf->currentCategory(), nullptr);
    EXPECT_NE(m_shelf->navigationItem()->title(), name);
    EXPECT_FALSE(m_shelf->emptyLabel()->isVisible() &&
                 m_shelf->emptyLabel()->text() ==
                     LanguageSwitcher::get(QStringLiteral("SHELF_EMPTY_CATEGORY"),
                                           QStringLiteral("No documents in this category")));
    ASSERT_FALSE(
        testkit::grabPng(m_window.get(), QStringLiteral("country-switch-category-deleted-") + idiomName()).isEmpty());
    closeBrowser();
}

// Favourite folders belong to one country: a favourites shelf that shows a folder of the country left behind shows
// all favourites of the new one after the switch.
TEST_P(CountrySwitchScreenTest, AFavouritesShelfLeavesAFolderOfTheCountryLeftBehind) {
    useIdiom(GetParam());
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Messe"));
    ASSERT_NE(folder, nullptr);
    ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Favorites);
    showWindow(new CustomNavigationController(shelf));
    settleScreens();
    shelf->favoriteFolderViewController(nullptr, folder, true);
    settleScreens();
    ASSERT_EQ(shelf->databaseFilter()->filterType(), ShelfDatabaseFilter::kFavoriteFolder);

    switchTo(otherLocale());
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(shelf->databaseFilter()->filterType(), ShelfDatabaseFilter::kFavorites);
    EXPECT_EQ(shelf->navigationItem()->title(),
              LanguageSwitcher::get(QStringLiteral("FAVORITES"), QStringLiteral("Favorites")));
}

INSTANTIATE_TEST_SUITE_P(Idioms, CountrySwitchScreenTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             return std::string(param.param == ui::Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace countryswitch
}  // namespace backendtest
