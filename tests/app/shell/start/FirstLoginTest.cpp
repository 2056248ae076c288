// A new user's first login through the app's real start-up against the emulator's generated content: the store is
// empty, the user logs in and chooses the country, and the library shows what the imports write as it lands —
// highlights, the category tree and search hits — without a restart.
#include "app/backend/LoginViewController.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/CoverDownloader.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewCell.h"
#include "app/shell/start/LocaleViewController.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/core/Clock.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/EmmSdk.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/support/BuildPaths.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <set>
#include <string>
#include <vector>

namespace backendtest {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

std::set<qint64> firstLoginShownIDs(ShelfViewController* shelf) {
    std::set<qint64> ids;
    // Collects the cmsID of every file the shelf's fetched results controller holds right now, so
    // a test can compare what is shown with what was imported. A null shelf or a shelf without a
    // results controller gives the empty set. Each fetched object is treated as a FileState.
    // Entries that have no file, or whose file has no cmsID, all become -1, so any number of them
    // add a single -1. Because the result is a set, order and duplicates never affect a
    // comparison.
    if (store::FetchedResultsController* results = shelf ? shelf->fetchedResultsController() : nullptr) {
        for (store::ManagedObject* object : results->fetchedObjects()) {
            File* file = static_cast<FileState*>(object)->file();
            ids.insert(file && file->cmsID() ? *file->cmsID() : -1);
        }
    }
    return ids;
}

// Formats the ids for failure messages in the set's ascending order, for example {3, 17, 42}; an
// empty set gives {}.
QString describe(const std::set<qint64>& ids) {
    QStringList parts;
    for (qint64 id : ids) {
        parts << QString::number(id);
    }
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral(", ")));
}

// Runs every test once per Idiom, the tablet and the phone, as the instantiation at the end lists
// them.
class FirstLoginTest : public LibraryTestWorld, public ::testing::WithParamInterface<Idiom> {
protected:
    void SetUp() override {
        // Stable rendering and the English language are set before the base set-up runs; the
        // resource directory and the served generated content come after it.
        testkit::useStableRendering();
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        BackendTestWorld::SetUp();
        ResourceBundle::setDirectory(buildpaths::resources());
        serveGeneratedContent();
    }
    void TearDown() override {
        // Waits until CoverDownloader has no download running before the delegate is released.
        // Then the shared EMM SDK and application lifecycle objects are reset and the log sinks
        // cleared, so the run for the next idiom starts from fresh shared state.
        testsupport::spinUntil([] { return CoverDownloader::shared().runningCount() == 0; });
        m_delegate.reset();
        device::EmmSdk::shared()._reset();
        device::ApplicationLifecycle::shared()._reset();
        logging::setSinks({});
        LibraryTestWorld::TearDown();
    }

    // Starts the app as main() does, in the personal login mode, against the emulator.
    void launch() {
        const QString deployment = m_dir.filePath(QStringLiteral("AppSettings.plist"));
        // Writes a deployment in the personal login mode into the test directory. Its login secret
        // is the appSecret of the generated content, and it names the EMM state file beside it.
        writeDeployment(QStringLiteral("personal"),
                        {{QStringLiteral("LoginSecret"), QString::fromStdString(generated()["appSecret"])},
                         {QStringLiteral("EmmStateFile"), m_dir.filePath(QStringLiteral("emm-state.json"))}});
        // The delegate gets the in-memory keychain and the manual clock that the fixture owns.
        // Because of the clock, animations only advance when settle() moves it on.
        LaunchOptions options;
        options.idiom = GetParam();
        options.dataDir = m_dir.filePath(QStringLiteral("container"));
        options.deploymentPath = deployment;
        options.keychain = m_keychain;
        options.clock = &m_clock;
        m_delegate = std::make_unique<AppDelegate>(options);
        // A launch that succeeds returns an empty optional; any value fails here. An ASSERT inside
        // this helper only leaves launch(), not the test that called it.
        ASSERT_FALSE(m_delegate->applicationDidFinishLaunching().has_value());
    }

    // Before login this is the login screen; after login it is replaced by the tab bar, which the
    // test waits for.
    ui::ViewController* root() const { return m_delegate->window()->rootViewController(); }
    CustomTabBarController* tabBar() const { return m_delegate->tabBarController(); }

    // Lets the time of the running animations pass. Called where the test means time to pass (after a tap that
    // animates); waits for what the app does meanwhile wait on their condition alone and leave the clock as it is.
    void settle() {
        // The main queue is drained before the clock moves, so work queued by a tap is in place
        // while the animations' time passes. It is drained again afterwards, so completions fired
        // by those animations have run when settle() returns.
        testsupport::drainMainQueue();
        testkit::settle(m_clock);
        testsupport::drainMainQueue();
    }

    // Types the demo user's name and password into the login screen and taps "Login".
    void typeLogin() {
        // Fails unless the root is still the login screen. The demo user's name is typed as both
        // the name and the password.
        auto* login = qobject_cast<LoginViewController*>(root());
        ASSERT_NE(login, nullptr);
        login->nameTextField()->setText(QString::fromLatin1(kDemoUser));
        login->passwordTextField()->setText(QString::fromLatin1(kDemoUser));
        testkit::tap(login->loginButton());
    }

    LocaleViewController* chooser() const {
        // Null while the tab bar presents nothing, or when what it presents is not a
        // LocaleViewController.
        return qobject_cast<LocaleViewController*>(tabBar()->presentedViewController());
    }

    // Taps the country of `m_locale` in the chooser.
    void chooseCountry() {
        // Waits until the chooser is up and has loaded its locales, then lets the presentation
        // animation run out.
        ASSERT_TRUE(testsupport::spinUntil([&] { return chooser() && !chooser()->locales().empty(); }));
        settle();
        LocaleViewController* shown = chooser();
        // The row is found by comparing titles with the first generated locale. If titles repeat,
        // the last match wins; no match leaves -1 and fails.
        const json& wanted = generated()["locales"][0];
        int row = -1;
        for (size_t i = 0; i < shown->locales().size(); ++i) {
            if (shown->locales()[i]->title().toStdString() == wanted["title"].get<std::string>()) {
                row = int(i);
            }
        }
        ASSERT_GE(row, 0);
        // Lays out the table so that cellForRowAt can return a cell for the row.
        shown->tableView()->layoutIfNeeded();
        auto* cell = dynamic_cast<LocaleViewCell*>(shown->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0)));
        ASSERT_NE(cell, nullptr);
        testkit::tap(cell->button());
        // The dismissal animates, so the clock must move before the chooser can disappear from the
        // tab bar.
        settle();
        ASSERT_TRUE(testsupport::spinUntil([&] { return chooser() == nullptr; }));
    }

    // The tab that the item `tag` stands for.
    ui::ViewController* tab(TabBarItems::Tag tag) const {
        // Matches by the identity of the tab bar item, which the delegate's TabBarItems hands out
        // per tag; no match gives null.
        for (ui::ViewController* candidate : tabBar()->viewControllers()) {
            if (candidate->tabBarItem() == m_delegate->tabBarItems()->item(tag)) {
                return candidate;
            }
        }
        return nullptr;
    }
    ShelfViewController* shelfOf(TabBarItems::Tag tag) const {
        // findScreen looks inside the tab for a screen of that class name; the cast gives null
        // when none is found.
        return qobject_cast<ShelfViewController*>(
            CustomTabBarController::findScreen(tab(tag), QStringLiteral("ShelfViewController")));
    }
    void select(TabBarItems::Tag tag) {
        tabBar()->setSelectedViewController(tab(tag));
        settle();
    }

    // The root of the category browser: beside the shelf on tablets, presented from the shelf's bar on phones.
    CategoryViewController* categoryBrowser() {
        ShelfViewController* shelf = shelfOf(TabBarItems::Categories);
        // On tablets the browser is looked up inside the tab. On phones the first left bar button
        // of the shelf presents the shelf's catController, unless it is already presented, and the
        // browser is searched inside that controller.
        if (GetParam() == Idiom::Tablet) {
            return qobject_cast<CategoryViewController*>(CustomTabBarController::findScreen(
                tab(TabBarItems::Categories), QStringLiteral("CategoryViewController")));
        }
        if (!shelf->catController()->presentingViewController()) {
            shelf->navigationItem()->leftBarButtonItems().first()->trigger();
            settle();
        }
        return qobject_cast<CategoryViewController*>(
            CustomTabBarController::findScreen(shelf->catController(), QStringLiteral("CategoryViewController")));
    }

    // Used as the suffix of screenshot names, as in first-login-highlights-phone.
    std::string idiomName() const { return GetParam() == Idiom::Tablet ? "tablet" : "phone"; }

    // Time passes for the app only when settle() advances this clock.
    dispatch::ManualClock m_clock;
    std::shared_ptr<keychain::InMemoryBackend> m_keychain = std::make_shared<keychain::InMemoryBackend>();
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_P(FirstLoginTest, TheLibraryShowsTheImportedContentWithoutARestart) {
    launch();
    typeLogin();
    // The tab bar replaces the login screen as root once the login is accepted.
    ASSERT_TRUE(testsupport::spinUntil([&] { return root() == tabBar(); }));
    settle();
    chooseCountry();

    // Highlights: the shelf that shows first fills with what its reload imported.
    const std::set<qint64> highlights = highlightIDs();
    // An empty expected set would make the comparison below pass without anything being imported.
    ASSERT_FALSE(highlights.empty());
    ShelfViewController* highlightShelf = shelfOf(TabBarItems::Highlights);
    ASSERT_NE(highlightShelf, nullptr);
    // Waits up to 60 seconds for the shown set to equal the expected set exactly; neither extra
    // nor missing files are allowed. On failure the message adds the number of stored files and
    // the logged requests.
    EXPECT_TRUE(testsupport::spinUntil([&] { return firstLoginShownIDs(highlightShelf) == highlights; },
                                       std::chrono::seconds(60)))
        << "shown " << describe(firstLoginShownIDs(highlightShelf)).toStdString() << ", expected "
        << describe(highlights).toStdString() << "; stored files " << store::records::count<File>() << "; requests "
        << testing::PrintToString(loggedRequests());
    EXPECT_FALSE(highlightShelf->emptyLabel()->isVisible());
    // The login's locale step switched the language: the locations shelf of tablets stays what it is.
    if (ShelfViewController* locations = shelfOf(TabBarItems::Locations); GetParam() == Idiom::Tablet) {
        ASSERT_NE(locations, nullptr);
        EXPECT_EQ(locations->databaseFilter()->filterType(), ShelfDatabaseFilter::kBeacon);
        EXPECT_TRUE(firstLoginShownIDs(locations).empty());
    }
    testkit::grabPng(m_delegate->window(), QStringLiteral("first-login-highlights-%1").arg(idiomName().c_str()));

    // Categories: the browser lists the roots of the chosen country.
    select(TabBarItems::Categories);
    // On phones this call presents the browser.
    CategoryViewController* browser = categoryBrowser();
    ASSERT_NE(browser, nullptr);
    std::set<std::string> roots;
    for (const json& category : generated()["categories"]) {
        // A root is a category of the chosen locale whose parent_ids is missing or empty. value()
        // turns a missing key into an empty array, so a category with no parent_ids counts as a
        // root, while one with parent_ids [4] is skipped.
        if (idText(category["_locale"]) == m_locale && category.value("parent_ids", json::array()).empty()) {
            roots.insert(idText(category["id"]));
        }
    }
    ASSERT_FALSE(roots.empty());
    // Only the number of rows is compared with the number of roots, not their ids.
    EXPECT_TRUE(
        testsupport::spinUntil([&] { return browser->categories().size() == roots.size(); }, std::chrono::seconds(60)))
        << browser->categories().size() << " rows, expected " << roots.size() << "; stored categories "
        << store::records::count<FileCategory>();
    EXPECT_FALSE(browser->emptyLabel()->isVisible());
    testkit::grabPng(m_delegate->window(), QStringLiteral("first-login-categories-%1").arg(idiomName().c_str()));
    // The browser is only presented on the phone path. It is dismissed without animation so that
    // the highlights tab can be selected next.
    if (browser->presentingViewController()) {
        browser->navigationController()->dismiss(false);
        settle();
    }

    // Search on the highlights shelf finds documents of the country by their title.
    select(TabBarItems::Highlights);
    QString word;
    // Takes the first word of the title of the first document, in generated order, that lists the
    // chosen locale. The isEmpty check keeps that first match. A title such as "Annual report"
    // gives "Annual".
    for (const json& document : generated()["documents"]) {
        for (const json& locale : document["_locales"]) {
            if (word.isEmpty() && idText(locale) == m_locale) {
                word = QString::fromStdString(document["title"].get<std::string>()).section(u' ', 0, 0);
            }
        }
    }
    ASSERT_FALSE(word.isEmpty());
    highlightShelf->searchBar()->setText(word);
    // Setting the text alone does not search; emitting the signal stands for pressing the search
    // button.
    emit highlightShelf->searchBar()->searchButtonClicked();
    EXPECT_TRUE(testsupport::spinUntil(
        [&] {
            // A search counts as done when the shelf shows at least one file and its title is the
            // localized SEARCH string, or "Search" as the fallback. Whether the files contain the
            // word is not checked.
            return !firstLoginShownIDs(highlightShelf).empty() &&
                   highlightShelf->navigationItem()->title() ==
                       LanguageSwitcher::get(QStringLiteral("SEARCH"), QStringLiteral("Search"));
        },
        std::chrono::seconds(30)))
        << "searched for " << word.toStdString();
}

// Names the instances Tablet and Phone.
INSTANTIATE_TEST_SUITE_P(Idioms, FirstLoginTest, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace backendtest
