// The category browser against the emulator: a reload from the server brings the server's tree into the browser,
// which can then be walked three levels deep; a failed reload asks about offline mode only when the store has no
// category at all.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
using nlohmann::json;

class RecordingCategoryDelegate final : public CategoryViewControllerDelegate {
public:
    void categoryViewController(CategoryViewController*, FileCategory* category, bool shouldDismiss,
                                bool fetchRemote) override {
        calls.push_back(category->name().toStdString() + (shouldDismiss ? " dismiss" : " stay") +
                        (fetchRemote ? " fetch" : " local"));
    }
    std::vector<std::string> calls;
};

class CategoryBrowserServerTest : public BackendTestWorld {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        BackendTestWorld::SetUp();
        ASSERT_EQ(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
        LocaleManager::setCurrentLocale(Locale::localeWithID(1, AccountManager::currentUser()));
        // The import looks the locale up in a context of its own.
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
    }

    void TearDown() override {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testsupport::drainMainQueue();
        BackendTestWorld::TearDown();
    }

    // A category on the server under `parent` (empty: a root of the locale); answers its id.
    std::string addServerCategory(const char* title, const std::string& parent = {}) {
        json body = {{"title", title}};
        if (parent.empty()) {
            body["_locale"] = kLocale;
        } else {
            body["parent"] = parent;
        }
        const json answer = control("POST", "/_control/content/categories", body);
        return answer.value("id", std::string());
    }

    void showBrowser() {
        m_root = new CategoryViewController;
        m_root->setDelegate(&m_delegate);
        m_navigation = new CustomNavigationController(m_root);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(1024, 768);
        m_window->setRootViewController(m_navigation);
        m_window->show();
        settle();
    }

    void settle() {
        testkit::settle(m_clock);
        QCoreApplication::processEvents();
    }

    // Pulls the list down and waits until the reload has ended.
    void pullToRefresh() {
        ui::RefreshControl* spinner = m_root->tableView()->refreshControl();
        m_root->reloadFromServer();
        spinner->beginRefreshing();
        ASSERT_TRUE(testsupport::spinUntil([spinner] { return !spinner->isRefreshing(); }));
        settle();
    }

    std::vector<std::string> names() const {
        std::vector<std::string> names;
        auto* level = qobject_cast<CategoryViewController*>(m_navigation->topViewController());
        for (FileCategory* category : level->categories()) {
            names.push_back(category->name().toStdString());
        }
        return names;
    }

    void tapRow(int row) {
        auto* level = qobject_cast<CategoryViewController*>(m_navigation->topViewController());
        level->tableView()->layoutIfNeeded();
        testkit::tap(level->tableView()->cellForRowAt(ui::IndexPath{0, row}));
        settle();
    }

    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    QPointer<CategoryViewController> m_root;
    QPointer<CustomNavigationController> m_navigation;
    RecordingCategoryDelegate m_delegate;
};

TEST_F(CategoryBrowserServerTest, AReloadBringsTheServersTreeWhichCanBeWalkedThreeLevelsDeep) {
    const std::string products = addServerCategory("Products");
    const std::string machines = addServerCategory("Machines", products);
    addServerCategory("Mill", machines);
    showBrowser();
    EXPECT_TRUE(names().empty());

    pullToRefresh();
    ASSERT_EQ(names(), (std::vector<std::string>{"Brochures", "Products"}));
    tapRow(1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Machines"}));
    tapRow(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Mill"}));
    tapRow(0);
    EXPECT_EQ(m_navigation->viewControllers().size(), 3);
    EXPECT_EQ(m_delegate.calls,
              (std::vector<std::string>{"Products dismiss fetch", "Machines dismiss fetch", "Mill dismiss fetch"}));
}

// A category import that someone else asked for (the shelf's reload, the sync) reaches the shown list as it lands,
// without the list appearing again.
TEST_F(CategoryBrowserServerTest, ACategoryImportReachesTheShownList) {
    showBrowser();
    EXPECT_TRUE(names().empty());
    addServerCategory("Products");
    bool imported = false;
    InterfaceManager::sharedInstance().getCategoriesFromAPIWithCompletionBlock([&] { imported = true; },
                                                                               [&](const Error&) { imported = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return imported; }));
    EXPECT_TRUE(testsupport::spinUntil([&] { return names().size() == 2; }));
    EXPECT_EQ(names(), (std::vector<std::string>{"Brochures", "Products"}));
    EXPECT_FALSE(m_root->emptyLabel()->isVisible());
}

TEST_F(CategoryBrowserServerTest, AFailedReloadAsksAboutOfflineModeOnlyWhenTheStoreHasNoCategory) {
    addFault({{"path", "/api2/category/list/.*"}, {"kind", "status"}, {"status", 500}});
    showBrowser();

    // Nothing stored: the offline-mode question; declining it does nothing more.
    pullToRefresh();
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("No connection")});
    clearRequestLog();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("No")));
    settle();
    EXPECT_TRUE(loggedRequests().empty());

    // Taking the offer switches offline mode on, and the reload that follows asks the server nothing.
    pullToRefresh();
    clearRequestLog();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    settle();
    EXPECT_TRUE(InterfaceManager::isInOfflineMode());
    EXPECT_TRUE(loggedRequests().empty());
    EXPECT_FALSE(m_root->tableView()->refreshControl()->isRefreshing());
    setOfflineMode(false);

    // With a category stored the list keeps it and nobody is asked.
    FileCategory* stored = FileCategory::fileCategoryWithID(11);
    stored->setName(QStringLiteral("Brochures"));
    stored->setLocaleID(1);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    pullToRefresh();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    EXPECT_EQ(names(), (std::vector<std::string>{"Brochures"}));
}

}  // namespace
}  // namespace backendtest
