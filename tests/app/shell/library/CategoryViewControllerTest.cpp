// The category browser over a real store holding a generated category tree: which categories each level lists
// and in what order, going three levels deep and back, what the shelf (a recording delegate) is told, a language
// switch deep in the tree, and screenshots at both idioms.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/shell/library/CategoryCell.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomSplitViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/ViewController.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace testkit = ui::testkit;

// Stands in for the category shelf: notes every choice as "name dismiss fetch".
class RecordingCategoryDelegate final : public CategoryViewControllerDelegate {
public:
    void categoryViewController(CategoryViewController* sender, FileCategory* category, bool shouldDismiss,
                                bool fetchRemote) override {
        calls.push_back(category->name().toStdString() + (shouldDismiss ? " dismiss" : " stay") +
                        (fetchRemote ? " fetch" : " local"));
        senders.push_back(sender);
    }
    std::vector<std::string> calls;
    std::vector<CategoryViewController*> senders;
};

class CategoryBrowserTest : public ShellTestWorld {
protected:
    void SetUp() override {
        ShellTestWorld::SetUp();
        m_user = logIn(QStringLiteral("alice"), 42);
        m_locale = addLocale(m_user, 1, QStringLiteral("en"));
        LocaleManager::setCurrentLocale(m_locale);
        // Every reload from the server completes at once, from the store.
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode,
                                                              true);
    }

    void TearDown() override {
        m_window.reset();
        ShellTestWorld::TearDown();
    }

    // A category of `locale` that alice may see, under `parent` (none: a root) at `position` (none: no sorting).
    FileCategory* addCategory(qint64 id, const char* name, FileCategory* parent, std::optional<qint64> position,
                              Locale* locale = nullptr, bool visible = true) {
        Locale* in = locale ? locale : m_locale;
        FileCategory* category = FileCategory::fileCategoryWithID(id, in, m_user);
        category->setName(QString::fromUtf8(name));
        if (!visible) {
            category->removeUsersObject(m_user);
        }
        if (parent) {
            parent->addSubcategoriesObject(category);
        }
        if (position) {
            CategorySorting::sortingWithID(1000 + id, category, parent ? parent->cmsID().value_or(0) : 0,
                                           in->cmsID().value_or(0))
                ->setPosition(*position);
        }
        EXPECT_FALSE(mainContext().save());
        return category;
    }

    // Roots: "Archive" has no sorting, "Products" comes at 0, two brochures share 1; below "Products" two levels.
    void addTree() {
        addCategory(10, "Brochures 10", nullptr, 1);
        addCategory(2, "Brochures 2", nullptr, 1);
        addCategory(3, "Archive", nullptr, std::nullopt);
        FileCategory* products = addCategory(4, "Products", nullptr, 0);
        FileCategory* machines = addCategory(41, "Machines", products, 0);
        addCategory(42, "Spare parts", products, 1);
        addCategory(412, "Mill", machines, 0);
        addCategory(411, "Lathe", machines, 1);
        // Not alice's, and not of the current locale: never listed.
        addCategory(5, "Hidden", nullptr, 0, nullptr, false);
        addCategory(6, "Other locale", nullptr, 0, addLocale(m_user, 2, QStringLiteral("de")));
    }

    static std::vector<std::string> names(const CategoryViewController* level) {
        std::vector<std::string> names;
        for (FileCategory* category : level->categories()) {
            names.push_back(category->name().toStdString());
        }
        return names;
    }

    // The browser's root in a navigation stack; on tablets beside a stand-in shelf as in the categories tab.
    CategoryViewController* showBrowser() {
        m_root = new CategoryViewController;
        m_root->setDelegate(&m_delegate);
        m_navigation = new CustomNavigationController(m_root);
        if (ui::Device::isPad()) {
            auto* split = new CustomSplitViewController;
            auto* shelf = new ui::ViewController;
            shelf->setTitle(QStringLiteral("Highlights"));
            split->setViewControllers({m_navigation, new CustomNavigationController(shelf)});
            showWindow(split);
        } else {
            showWindow(m_navigation);
        }
        settle();
        return m_root;
    }

    CategoryViewController* top() const {
        return qobject_cast<CategoryViewController*>(m_navigation->topViewController());
    }

    // Taps the row showing `name` on the level on top, and lets the push finish.
    void tapRow(const char* name) {
        CategoryViewController* level = top();
        ASSERT_NE(level, nullptr);
        const std::vector<std::string> rows = names(level);
        const auto found = std::find(rows.begin(), rows.end(), std::string(name));
        ASSERT_NE(found, rows.end()) << name;
        const int row = int(found - rows.begin());
        ui::TableView* table = level->tableView();
        table->layoutIfNeeded();
        ui::TableViewCell* cell = table->cellForRowAt(ui::IndexPath{0, row});
        ASSERT_NE(cell, nullptr) << name;
        testkit::tap(cell);
        settle();
    }

    // Ends the transitions and lets the lists place their rows, as the next turn of the event loop would.
    void settle() {
        testkit::settle(m_clock);
        QCoreApplication::processEvents();
    }

    void back() {
        m_navigation->popViewController(true);
        settle();
        releasePopped();
    }

    // Runs the turn of the event loop in which the stack lets go of popped levels, then deletes them.
    static void releasePopped() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    User* m_user = nullptr;
    Locale* m_locale = nullptr;
    dispatch::ManualClock m_clock;
    RecordingCategoryDelegate m_delegate;
    QPointer<CategoryViewController> m_root;
    QPointer<CustomNavigationController> m_navigation;
};

TEST_F(CategoryBrowserTest, RootListsTheUsersRootsOfTheLocaleByPositionThenByNameWithNumbersByValue) {
    addTree();
    showBrowser();
    // No sorting first (as a missing position sorts first), then 0, then the two at 1 by name: 2 before 10.
    EXPECT_EQ(names(m_root), (std::vector<std::string>{"Archive", "Products", "Brochures 2", "Brochures 10"}));
    EXPECT_EQ(m_root->title(), "Categories");
    EXPECT_FALSE(m_root->emptyLabel()->isVisible());
    // Only the row with sub-categories leads further.
    std::vector<ui::TableViewCellAccessory> accessories;
    m_root->tableView()->layoutIfNeeded();
    for (int row = 0; row < 4; ++row) {
        ui::TableViewCell* cell = m_root->tableView()->cellForRowAt(ui::IndexPath{0, row});
        ASSERT_NE(cell, nullptr);
        accessories.push_back(cell->accessoryType());
    }
    EXPECT_EQ(accessories, (std::vector<ui::TableViewCellAccessory>{
                               ui::TableViewCellAccessory::None, ui::TableViewCellAccessory::DisclosureIndicator,
                               ui::TableViewCellAccessory::None, ui::TableViewCellAccessory::None}));
    // Positions shown are written onto the categories, not saved.
    EXPECT_EQ(m_root->categories().at(3)->position(), 1);
}

TEST_F(CategoryBrowserTest, ThreeLevelsDeepAndBackTellTheShelfEachChoiceAndReselectOnReturn) {
    addTree();
    showBrowser();

    tapRow("Products");
    ASSERT_EQ(m_navigation->viewControllers().size(), 2);
    EXPECT_EQ(top()->title(), "Products");
    EXPECT_EQ(names(top()), (std::vector<std::string>{"Machines", "Spare parts"}));
    EXPECT_EQ(top()->delegate(), &m_delegate) << "deeper levels share the shelf";

    tapRow("Machines");
    ASSERT_EQ(m_navigation->viewControllers().size(), 3);
    EXPECT_EQ(names(top()), (std::vector<std::string>{"Mill", "Lathe"}));
    EXPECT_EQ(top()->navigationItem()->leftBarButtonItem(), nullptr) << "only the root shows the logo";

    // A leaf pushes nothing; the browser is not presented here, so it stays.
    tapRow("Lathe");
    EXPECT_EQ(m_navigation->viewControllers().size(), 3);
    EXPECT_EQ(top()->lastSelectedCategory()->name(), "Lathe");

    back();
    EXPECT_EQ(top()->title(), "Products");
    EXPECT_EQ(top()->tableView()->indexPathForSelectedRow(), (ui::IndexPath{0, 0}));
    back();
    EXPECT_EQ(top(), m_root.data());
    EXPECT_EQ(m_root->tableView()->indexPathForSelectedRow(), (ui::IndexPath{0, 1}));

    // Going down: the category at once, to dismiss and fetch. Coming back: the level's own choice, kept local.
    EXPECT_EQ(m_delegate.calls,
              (std::vector<std::string>{"Products dismiss fetch", "Machines dismiss fetch", "Lathe dismiss fetch",
                                        "Machines stay local", "Products stay local"}));
    EXPECT_EQ(m_delegate.senders.back(), m_root.data());

    // And down again on the same stack.
    tapRow("Products");
    tapRow("Spare parts");
    EXPECT_EQ(m_navigation->viewControllers().size(), 2);
    EXPECT_EQ(m_delegate.calls.back(), "Spare parts dismiss fetch");
}

TEST_F(CategoryBrowserTest, ALanguageSwitchThreeLevelsDeepReturnsToTheRootWhichReloads) {
    addTree();
    showBrowser();
    tapRow("Products");
    tapRow("Machines");
    ASSERT_EQ(m_navigation->viewControllers().size(), 3);
    QPointer<CategoryViewController> deepest = top();

    // While the list reloads, the refresh control turns; here the reload (offline) completes at once and stops it.
    core::NotificationCenter::defaultCenter().post(LocaleManager::languageSwitchNotification());
    settle();
    releasePopped();
    EXPECT_EQ(m_navigation->viewControllers().size(), 1);
    EXPECT_EQ(top(), m_root.data());
    EXPECT_TRUE(deepest.isNull()) << "the deeper levels are gone";
    EXPECT_EQ(m_root->lastSelectedCategory(), nullptr);
    EXPECT_FALSE(m_root->tableView()->refreshControl()->isRefreshing());
    EXPECT_EQ(names(m_root), (std::vector<std::string>{"Archive", "Products", "Brochures 2", "Brochures 10"}));
    // Nothing is re-selected on the shelf after the switch.
    EXPECT_EQ(m_delegate.calls.size(), 2u);
}

TEST_F(CategoryBrowserTest, AStoreWithoutCategoriesSaysSo) {
    showBrowser();
    EXPECT_TRUE(names(m_root).empty());
    EXPECT_TRUE(m_root->emptyLabel()->isVisible());
    EXPECT_EQ(m_root->emptyLabel()->text(), "No categories available");
}

TEST_F(CategoryBrowserTest, OnPhonesALeafClosesThePresentedBrowserAndSoDoesItsDismissButton) {
    useIdiom(ui::Idiom::Phone);
    addTree();
    auto* shelf = new ui::ViewController;
    shelf->setTitle(QStringLiteral("Categories"));
    showWindow(new CustomNavigationController(shelf));
    auto presentBrowser = [&] {
        m_root = new CategoryViewController;
        m_root->setDelegate(&m_delegate);
        m_navigation = new CustomNavigationController(m_root);
        shelf->present(m_navigation, ui::PresentationStyle::FullScreen, true);
        settle();
        ASSERT_NE(shelf->presentedViewController(), nullptr);
    };

    presentBrowser();
    tapRow("Brochures 2");
    EXPECT_EQ(shelf->presentedViewController(), nullptr);
    EXPECT_EQ(m_delegate.calls, (std::vector<std::string>{"Brochures 2 dismiss fetch"}));

    // A category with children keeps the browser up; the bar's Dismiss closes it from any level.
    presentBrowser();
    tapRow("Products");
    ASSERT_NE(shelf->presentedViewController(), nullptr);
    ui::BarButtonItem* dismiss = top()->navigationItem()->rightBarButtonItem();
    ASSERT_NE(dismiss, nullptr);
    dismiss->trigger();
    settle();
    EXPECT_EQ(shelf->presentedViewController(), nullptr);
}

struct IdiomCase {
    const char* name;
    ui::Idiom idiom;
};

class CategoryBrowserIdiomTest : public CategoryBrowserTest, public ::testing::WithParamInterface<IdiomCase> {};

TEST_P(CategoryBrowserIdiomTest, ScreenshotsOfTheRootAndTheThirdLevel) {
    useIdiom(GetParam().idiom);
    addTree();
    addCategory(43, "Accessories for the complete range of milling and turning machines, with spare blades", nullptr,
                2);
    showBrowser();
    const bool phone = GetParam().idiom == ui::Idiom::Phone;
    // Phones show the browser presented by the shelf, with a way to close it.
    ui::BarButtonItem* right = m_root->navigationItem()->rightBarButtonItem();
    EXPECT_EQ(right != nullptr, phone);
    if (right) {
        EXPECT_EQ(right->title(), "Dismiss");
    }
    ASSERT_NE(m_root->navigationItem()->leftBarButtonItem(), nullptr);

    const QString name = QStringLiteral("categories-%1").arg(QString::fromLatin1(GetParam().name));
    tapRow("Products");
    back();
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-root")).isEmpty());
    tapRow("Products");
    tapRow("Machines");
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-level3")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Idioms, CategoryBrowserIdiomTest,
                         ::testing::Values(IdiomCase{"tablet", ui::Idiom::Tablet},
                                           IdiomCase{"phone", ui::Idiom::Phone}),
                         [](const ::testing::TestParamInfo<IdiomCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
