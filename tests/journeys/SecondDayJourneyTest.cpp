// The second day of the app: a salesperson who worked offline yesterday starts it again with offline mode still on
// and finds the same country's shelves, categories and basket; a colleague takes the tablet over after a logout and
// sees only their own country at once, while nothing more is asked of the server for the user who left; and a
// salesperson switches the country while the categories load on a slow line, and loses nothing of either.
#include "app/backend/LoginManager.h"
#include "app/foundation/locale/LocaleManager.h"
#include "emulator/generate/GeneratedSettings.h"
#include "platform/core/Clock.h"
#include "tests/journeys/JourneySteps.h"

namespace journeys {
namespace {

using nlohmann::json;

class SecondDayJourney : public JourneyTest {
protected:
    void TearDown() override {
        LoginManager::setClock(nullptr);
        JourneyTest::TearDown();
    }

    // The time the login's validity is measured by; the journey moves it to the next morning.
    dispatch::ManualClock m_loginClock{dispatch::Clock::system().now()};

    // The top-level categories of `locale` that the generated content holds.
    std::set<std::string> topCategoriesOf(const std::string& locale) const {
        std::set<std::string> ids;
        for (const json& category : content()["categories"]) {
            if (idOf(category["_locale"]) == locale && category.value("parent_ids", json::array()).empty()) {
                ids.insert(idOf(category["id"]));
            }
        }
        return ids;
    }

    // The highlights of `locale` that user `username` may see: a user limited to some categories sees only their
    // documents.
    std::set<qint64> highlightsFor(const std::string& username, const std::string& locale) const {
        const json* limits = nullptr;
        for (const json& user : content()["users"]) {
            if (user.value("username", std::string()) == username && user.contains("categories")) {
                limits = &user["categories"];
            }
        }
        std::set<qint64> ids;
        for (const qint64 id : highlightIDs(locale)) {
            const json* generated = document(id);
            bool sees = limits == nullptr;
            for (const json& category : generated->value("_categories", json::array())) {
                for (const json& allowed : limits ? *limits : json::array()) {
                    sees = sees || idOf(allowed) == idOf(category);
                }
            }
            if (sees) {
                ids.insert(id);
            }
        }
        return ids;
    }

    static std::string idOf(const json& value) {
        return value.is_string()   ? value.get<std::string>()
               : value.is_number() ? std::to_string(value.get<long long>())
                                   : std::string();
    }

    // The category browser's top level as the user sees it: its title and the categories it lists.
    CategoryViewController* topCategoryLevel() {
        if (GetParam() == Idiom::Tablet) {
            return qobject_cast<CategoryViewController*>(CustomTabBarController::findScreen(
                tab(TabBarItems::Categories), QStringLiteral("CategoryViewController")));
        }
        ShelfViewController* shelf = shelfIn(TabBarItems::Categories);
        auto* browser = shelf ? qobject_cast<ui::NavigationController*>(shelf->catController()) : nullptr;
        if (!browser) {
            return nullptr;
        }
        if (!browser->presentingViewController()) {
            tapBarItem(shelf->navigationItem()->leftBarButtonItem());
            waitFor([&] { return browser->presentingViewController() != nullptr; }, kScreenDeadline);
        }
        return qobject_cast<CategoryViewController*>(browser->viewControllers().value(0));
    }

    // Closes the phone's category browser again; tablets show it beside the shelf.
    void closeCategoryBrowser() {
        if (GetParam() == Idiom::Tablet) {
            return;
        }
        ShelfViewController* shelf = shelfIn(TabBarItems::Categories);
        auto* browser = qobject_cast<ui::NavigationController*>(shelf->catController());
        if (browser && browser->presentingViewController()) {
            browser->dismiss(false);
            waitFor([&] { return browser->presentingViewController() == nullptr; }, kScreenDeadline);
        }
    }

    static std::set<std::string> listedCategories(CategoryViewController* level) {
        std::set<std::string> ids;
        for (const FileCategory* category : level->categories()) {
            if (category->cmsID()) {
                ids.insert(std::to_string(*category->cmsID()));
            }
        }
        return ids;
    }

    // The row of setting `key` in a group's detail screen, scrolled into view.
    SettingViewCell* settingCell(SettingDetailViewController* detail, const QString& key) {
        const QVariantList settings = detail->getGroup().value(QStringLiteral("settings")).toList();
        for (int i = 0; i < settings.size(); ++i) {
            if (settings.at(i).toMap().value(QStringLiteral("key")).toString() == key) {
                detail->tableView()->scrollToItem(ui::IndexPath::forRow(i, 0));
                settle();
                return dynamic_cast<SettingViewCell*>(detail->tableView()->cellForRowAt(ui::IndexPath::forRow(i, 0)));
            }
        }
        return nullptr;
    }

    // Switches offline mode with a click on its switch in the settings.
    void setOfflineMode(bool on) {
        ASSERT_TRUE(selectTab(TabBarItems::Settings)) << shownScreens();
        SettingViewController* list = settingsList();
        ASSERT_NE(list, nullptr);
        SettingDetailViewController* offline = openSettingsGroup(list, settingkeys::kOfflineGroup);
        ASSERT_NE(offline, nullptr);
        SettingViewCell* row = settingCell(offline, settingkeys::kOfflineMode);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->switchControl(), nullptr);
        if (row->switchControl()->isOn() != on) {
            testkit::tap(row->switchControl());
        }
        ASSERT_TRUE(waitFor([&] { return InterfaceManager::isInOfflineMode() == on; }, kScreenDeadline));
        settle();
        step(on ? QStringLiteral("offline-mode-on") : QStringLiteral("offline-mode-off"));
        backToSettingsList(list);
    }

    // The value the settings' locale group shows for the content language.
    QString shownContentLanguage() {
        SettingViewController* list = settingsList();
        if (!list) {
            return {};
        }
        SettingDetailViewController* localeGroup = openSettingsGroup(list, settingkeys::kLocaleGroup);
        if (!localeGroup) {
            return {};
        }
        SettingViewCell* row = settingCell(localeGroup, settingkeys::kCurrentLocale);
        const QString shown = row && row->valueLabel() ? row->valueLabel()->text() : QString();
        step(QStringLiteral("settings-content-language"));
        backToSettingsList(list);
        return shown;
    }

    // Waits until the highlights show exactly `expected`.
    bool highlightsShow(const std::set<qint64>& expected) {
        ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
        return highlights && waitFor([&] {
                   const std::vector<qint64> shown = shownIDs(highlights);
                   return std::set<qint64>(shown.begin(), shown.end()) == expected;
               });
    }
};

// Yesterday offline mode was switched on; today the app starts with it and the same country's library is there:
// the highlights of that country (and no other's), its categories, the basket's items and the content language.
TEST_P(SecondDayJourney, ASalespersonRestartsWithOfflineModeOnAndFindsTheSameCountry) {
    if (ranInChildProcess()) {
        return;
    }
    LoginManager::setClock(&m_loginClock);
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    const bool tablet = GetParam() == Idiom::Tablet;
    const std::set<qint64> expectedHighlights = highlightIDs(localeID());
    ASSERT_FALSE(expectedHighlights.empty());
    ASSERT_TRUE(highlightsShow(expectedHighlights)) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
    const QString highlightsTitle = highlights->title();

    // A highlight is fetched onto the device from its overlay (offline, the shelves show what is stored) and, on
    // tablets, which have a basket, put into the link basket with every page.
    qint64 storedID = 0;
    for (const qint64 id : shownIDs(highlights)) {
        const json* generated = document(id);
        if (!storedID && generated && generated->value("shareable", 0) == 1 &&
            generated->value("file_mime_type", std::string()) == "application/pdf" &&
            generated->value("readconfirmation", json()) != json(1)) {
            storedID = id;
        }
    }
    ASSERT_NE(storedID, 0) << "a shareable PDF among the highlights " << describe(shownIDs(highlights));
    ASSERT_TRUE(waitFor([&] { return busyViewsOn(highlights).empty(); }, kScreenDeadline));
    ASSERT_TRUE(tapDocument(highlights, storedID));
    OverlayViewController* overlay = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            overlay = qobject_cast<OverlayViewController*>(highlights->overlay());
            return overlay && overlay->isViewLoaded() && overlay->view()->isVisible();
        },
        kScreenDeadline));
    File* stored = overlay->fileState()->file();
    testkit::tap(overlay->downloadButton());
    ASSERT_TRUE(waitFor([] { return testkit::pressAlertButton(text("YES", "Yes")); }, kScreenDeadline))
        << shownScreens();
    ASSERT_TRUE(waitFor([&] { return stored->downloaded() && !overlay->isShowingProgress(); })) << shownScreens();
    if (tablet) {
        testkit::tap(overlay->mailButton());
        ASSERT_TRUE(waitFor([] { return testkit::pressAlertButton(text("ADD_TO_LINK_BASKET", "Add to link basket")); },
                            kScreenDeadline))
            << shownScreens();
        PDFExportViewController* exporting = nullptr;
        ASSERT_TRUE(waitFor([&] { return (exporting = exportScreen()) != nullptr; })) << shownScreens();
        tapBarItem(exporting->selectButton());
        tapBarItem(exporting->exportButton());
        const QString added = text("BASKET_ADD_SUCCESSFULLY_TITLE", "Successfully added");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(added); })) << shownScreens();
        ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok")));
        ASSERT_TRUE(waitFor([&] { return exportScreen() == nullptr; })) << shownScreens();
        ASSERT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), 1);
    }
    // A tap on the dimmed area beside the panel closes the overlay.
    testkit::tap(overlay->view(), QPoint(4, overlay->view()->height() - 4));
    ASSERT_TRUE(waitFor([&] { return highlights->overlay() == nullptr; }, kScreenDeadline)) << shownScreens();
    settle();
    const std::set<qint64> storedHighlights = {storedID};

    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    CategoryViewController* top = topCategoryLevel();
    ASSERT_NE(top, nullptr);
    const std::set<std::string> expectedCategories = topCategoriesOf(localeID());
    ASSERT_TRUE(waitFor([&] { return listedCategories(top) == expectedCategories; }, kScreenDeadline));
    const QString categoriesTitle = top->title();
    closeCategoryBrowser();

    setOfflineMode(true);
    if (HasFatalFailure()) {
        return;
    }

    // The next morning: the stored login has expired, and the app starts again with offline mode on. The user logs
    // in without the server.
    m_loginClock.advance(std::chrono::hours(20));
    restart();
    ASSERT_NE(qobject_cast<LoginViewController*>(root()), nullptr) << shownScreens();
    step(QStringLiteral("next-morning-login"));
    logIn();
    ASSERT_TRUE(waitFor([&] { return rootIsTabBar(); })) << shownScreens();
    EXPECT_TRUE(InterfaceManager::isInOfflineMode());
    EXPECT_EQ(LocaleManager::getCurrentLocaleID().toStdString(), localeID());
    ASSERT_NE(LocaleManager::getCurrentLocale(), nullptr) << "the stored country is current again";
    EXPECT_EQ(tabs()->presentedViewController(), nullptr) << "no chooser: " << shownScreens();
    highlights = shelfIn(TabBarItems::Highlights);
    ASSERT_NE(highlights, nullptr);
    // Offline the shelves show what is stored: the one highlight fetched, and nothing of the other country.
    EXPECT_TRUE(highlightsShow(storedHighlights))
        << "offline after the restart the highlights show " << describe(shownIDs(highlights));
    EXPECT_TRUE(highlights->title().startsWith(highlightsTitle)) << highlights->title().toStdString();
    step(QStringLiteral("restarted-offline-highlights"));

    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    top = topCategoryLevel();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(waitFor([&] { return listedCategories(top) == expectedCategories; }, kScreenDeadline))
        << "offline after the restart the categories of the same country are listed";
    EXPECT_EQ(top->title(), categoriesTitle);
    step(QStringLiteral("restarted-offline-categories"));
    closeCategoryBrowser();

    if (tablet) {
        ASSERT_TRUE(selectTab(TabBarItems::LinkBasket));
        auto* basket = qobject_cast<LinkBasketViewController*>(CustomTabBarController::findScreen(
            tab(TabBarItems::LinkBasket), QStringLiteral("LinkBasketViewController")));
        ASSERT_NE(basket, nullptr);
        EXPECT_TRUE(waitFor([&] { return basket->shareFiles().size() == 1; }, kScreenDeadline))
            << "the basket shows its stored item";
        // With the stored document's cover.
        EXPECT_TRUE(waitFor(
            [&] {
                const QList<ShareFile*> items = basket->shareFiles();
                LinkBasketViewCell* cell = items.isEmpty() ? nullptr : basket->cellForShareFile(items.front());
                return cell && cell->coverView()->coverState() == CoverView::CoverState::Cover;
            },
            kScreenDeadline));
        step(QStringLiteral("restarted-offline-basket"));
    }

    ASSERT_TRUE(selectTab(TabBarItems::Settings));
    EXPECT_EQ(shownContentLanguage().toStdString(), localeTitle()) << "the content language is shown";

    // Back online, everything stays as it was.
    setOfflineMode(false);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    EXPECT_TRUE(highlightsShow(expectedHighlights)) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    step(QStringLiteral("online-again"));
}

// The salesperson logs out and hands the device to a colleague, who logs in and chooses another country: the
// colleague's highlights are there at once, and from the logout on the server hears nothing more in the name of the
// user who left (no list, no renewed login, no customer sites).
TEST_P(SecondDayJourney, AColleagueTakesTheDeviceOverAfterALogout) {
    if (ranInChildProcess()) {
        return;
    }
    // The first user works in the second country; the colleague has the first one only.
    const std::string firstCountry = idOf(content()["locales"][1]["id"]);
    const std::string colleagueCountry = localeID();
    firstLogin(false, firstCountry);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(highlightsShow(highlightIDs(firstCountry))) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    step(QStringLiteral("first-user-highlights"));
    const std::string firstUserID = emulator::settings::kDemoUserId;

    // Logout from the settings; the login screen comes back.
    ASSERT_TRUE(selectTab(TabBarItems::Settings));
    SettingViewController* list = settingsList();
    ASSERT_NE(list, nullptr);
    ui::BarButtonItem* logout = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (ui::ViewController* screen :
                 {static_cast<ui::ViewController*>(list), static_cast<ui::ViewController*>(list->detailVC())}) {
                if (!screen) {
                    continue;
                }
                for (ui::BarButtonItem* item : screen->navigationItem()->rightBarButtonItems()) {
                    logout = item->title() == text("LOGOUT", "Logout") ? item : logout;
                }
            }
            return logout != nullptr;
        },
        kScreenDeadline));
    tapBarItem(logout);
    ASSERT_TRUE(waitFor([] { return testkit::pressAlertButton(text("YES", "YES")); }, kScreenDeadline))
        << shownScreens();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<LoginViewController*>(root()) != nullptr; }, kScreenDeadline))
        << shownScreens();
    ASSERT_TRUE(waitFor([&] { return serverAnswered("/api2/auth/logout"); }, kScreenDeadline));
    step(QStringLiteral("logged-out"));

    // The colleague logs in.
    auto* login = qobject_cast<LoginViewController*>(root());
    login->nameTextField()->clear();
    testkit::tap(login->nameTextField());
    typeText(login->nameTextField(), QStringLiteral("vertrieb"));
    login->passwordTextField()->clear();
    testkit::tap(login->passwordTextField());
    typeText(login->passwordTextField(), QStringLiteral("vertrieb"));
    testkit::tap(login->loginButton());
    // The colleague has one country: the app takes it without asking, or asks with that one country offered.
    LocaleViewController* chooser = nullptr;
    ASSERT_TRUE(waitFor([&] {
        chooser = rootIsTabBar() ? qobject_cast<LocaleViewController*>(tabs()->presentedViewController()) : nullptr;
        return (chooser && !chooser->locales().empty()) ||
               (rootIsTabBar() && !chooser && LocaleManager::getCurrentLocaleID().toStdString() == colleagueCountry);
    })) << shownScreens();
    settle();
    if (chooser) {
        step(QStringLiteral("colleague-country"));
        tapCountry(chooser, [&](const Locale* locale) {
            return locale->cmsID() && std::to_string(*locale->cmsID()) == colleagueCountry;
        });
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_EQ(LocaleManager::getCurrentLocaleID().toStdString(), colleagueCountry);
    // The colleague's highlights, without leaving the tab first.
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    const std::set<qint64> colleagueHighlights = highlightsFor("vertrieb", colleagueCountry);
    ASSERT_FALSE(colleagueHighlights.empty());
    EXPECT_TRUE(highlightsShow(colleagueHighlights))
        << "the colleague's highlights show " << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    expectCoversAndTitles(shelfIn(TabBarItems::Highlights));
    EXPECT_TRUE(waitFor([&] { return busyViewsOn(shelfIn(TabBarItems::Highlights)).empty(); }, kScreenDeadline));
    step(QStringLiteral("colleague-highlights"));

    // Everything that reached the server after the logout's own request was asked in the colleague's name or in no
    // one's. The log is in the order the answers went out; the server numbers the requests as they came.
    const json log = requestsTo("/");
    std::uint64_t logoutArrival = 0;
    for (const json& entry : log) {
        if (entry.value("path", std::string()).rfind("/api2/auth/logout", 0) == 0) {
            logoutArrival = entry.value("arrival", std::uint64_t(0));
        }
    }
    ASSERT_NE(logoutArrival, 0u);
    for (const json& entry : log) {
        if (entry.value("arrival", std::uint64_t(0)) > logoutArrival) {
            EXPECT_NE(entry.value("tokenUser", std::string()), firstUserID)
                << entry.value("method", std::string()) << " " << entry.value("path", std::string())
                << " came in the name of the user who left";
        }
    }
}

// A salesperson draws on a highlight, then opens the categories on a slow line (their list of the first country does
// not come) and picks the other country in the settings before it does. The first country's late list changes
// nothing of the second's: its categories and highlights are its own. Back in the first country, its categories,
// its highlights and the drawing are all there.
TEST_P(SecondDayJourney, ASalespersonSwitchesTheCountryWhileTheCategoriesLoad) {
    if (ranInChildProcess()) {
        return;
    }
    const std::string first = localeID();
    const std::string second = idOf(content()["locales"][1]["id"]);
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(highlightsShow(highlightIDs(first))) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    ASSERT_TRUE(waitFor([] { return !SyncManager::sharedInstance()->isActive(); }));

    // A stroke on a page of a highlight, kept when the document closes.
    const qint64 drawnID = shownPdf(shelfIn(TabBarItems::Highlights), false);
    ASSERT_NE(drawnID, 0) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    PDFViewController* pdf = openFromHighlights(drawnID);
    ASSERT_NE(pdf, nullptr);
    int drawnPage = -1;
    drawStroke(pdf, &drawnPage);
    if (HasFatalFailure()) {
        return;
    }
    showBar(pdf);
    tapBarItem(pdf->quitItem());
    testkit::pressAlertButton(text("YES", "Yes"));
    ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
    const auto drawingKept = [drawnID, drawnPage] {
        const File* file = store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), drawnID);
        return file && drawingOnPage(file, drawnPage);
    };
    ASSERT_TRUE(drawingKept());

    // The categories on a slow line: the server holds their list of the first country.
    ASSERT_TRUE(
        playOnServer("/_control/faults", {{"path", "/api2/category/list/" + first}, {"kind", "hold"}, {"times", 1}}));
    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    {
        // Refreshed with the keyboard, the list asks the server again, whether or not the tab just did.
        CategoryViewController* top = topCategoryLevel();
        ASSERT_NE(top, nullptr);
        QTest::keyClick(top->tableView(), Qt::Key_F5);
    }
    ASSERT_TRUE(waitFor([&] { return pendingServerFaults() == nlohmann::json::array(); }, kScreenDeadline))
        << "the categories asked for their list: " << pendingServerFaults().dump();
    step(QStringLiteral("categories-loading"));
    closeCategoryBrowser();

    // Before the list comes, the other country is chosen in the settings.
    SettingViewController* list = nullptr;
    LocaleViewController* chooser = openCountryChooserInSettings(&list);
    ASSERT_NE(chooser, nullptr);
    step(QStringLiteral("country-while-loading"));
    tapCountry(chooser, [&second](const Locale* locale) {
        return locale->cmsID() && std::to_string(*locale->cmsID()) == second;
    });
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(LocaleManager::getCurrentLocaleID().toStdString(), second);
    backToSettingsList(list);
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    ASSERT_TRUE(highlightsShow(highlightIDs(second))) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    ASSERT_TRUE(waitFor([] { return !SyncManager::sharedInstance()->isActive(); }));

    // Now the first country's list comes.
    ASSERT_TRUE(releaseHeldAnswers());
    ASSERT_TRUE(waitFor([&] { return serverAnswered("/api2/category/list/" + first); }, kScreenDeadline));
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << "nothing is said of the dropped list: " << shownScreens();
    EXPECT_TRUE(highlightsShow(highlightIDs(second))) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    step(QStringLiteral("second-country-highlights"));
    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    CategoryViewController* top = topCategoryLevel();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(waitFor([&] { return listedCategories(top) == topCategoriesOf(second); }, kScreenDeadline))
        << "the second country's categories are its own";
    step(QStringLiteral("second-country-categories"));
    closeCategoryBrowser();

    // Back in the first country, everything of it is there.
    chooser = openCountryChooserInSettings(&list);
    ASSERT_NE(chooser, nullptr);
    tapCountry(chooser,
               [&first](const Locale* locale) { return locale->cmsID() && std::to_string(*locale->cmsID()) == first; });
    if (HasFatalFailure()) {
        return;
    }
    backToSettingsList(list);
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    EXPECT_TRUE(highlightsShow(highlightIDs(first))) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    step(QStringLiteral("first-country-again"));
    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    top = topCategoryLevel();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(waitFor([&] { return listedCategories(top) == topCategoriesOf(first); }, kScreenDeadline))
        << "the first country's categories are back";
    step(QStringLiteral("first-country-categories"));
    closeCategoryBrowser();
    EXPECT_TRUE(drawingKept()) << "the drawing is still there";
}

// A salesperson on a slow line (no category list of any country comes) switches the country in the settings and
// opens the categories: the browser lists nothing of the country left behind, only says that it loads, so no
// category of the old country can be tapped into a false question about offline mode. Once the new country's list
// comes, its categories show and open on the shelf.
TEST_P(SecondDayJourney, AfterACountrySwitchTheCategoriesShowNothingOfTheOldCountry) {
    if (ranInChildProcess()) {
        return;
    }
    const std::string first = localeID();
    const std::string second = idOf(content()["locales"][1]["id"]);
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(highlightsShow(highlightIDs(first))) << describe(shownIDs(shelfIn(TabBarItems::Highlights)));
    ASSERT_TRUE(waitFor([] { return !SyncManager::sharedInstance()->isActive(); }));
    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    CategoryViewController* top = topCategoryLevel();
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(waitFor([&] { return listedCategories(top) == topCategoriesOf(first); }, kScreenDeadline));
    closeCategoryBrowser();

    // From now on the server holds every category list.
    ASSERT_TRUE(playOnServer("/_control/faults", {{"path", "/api2/category/list/.*"}, {"kind", "hold"}}));
    SettingViewController* list = nullptr;
    LocaleViewController* chooser = openCountryChooserInSettings(&list);
    ASSERT_NE(chooser, nullptr);
    tapCountry(chooser, [&second](const Locale* locale) {
        return locale->cmsID() && std::to_string(*locale->cmsID()) == second;
    });
    if (HasFatalFailure()) {
        return;
    }
    backToSettingsList(list);
    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    top = topCategoryLevel();
    ASSERT_NE(top, nullptr);
    settle();
    step(QStringLiteral("categories-while-the-new-country-loads"));
    const std::set<std::string> left = topCategoriesOf(first);
    for (const std::string& id : listedCategories(top)) {
        EXPECT_FALSE(left.contains(id)) << "the browser lists category " << id << " of the country left behind";
    }
    EXPECT_TRUE(top->tableView()->refreshControl()->isRefreshing()) << "the browser says that it loads";
    EXPECT_FALSE(top->emptyLabel()->isVisible()) << "a loading browser does not say that there are no categories";
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();

    // The new country's list comes.
    ASSERT_TRUE(releaseHeldAnswers());
    ASSERT_TRUE(waitFor([&] {
        return listedCategories(top) == topCategoriesOf(second) && !top->tableView()->refreshControl()->isRefreshing();
    })) << "the new country's categories show";
    settle();
    EXPECT_FALSE(top->emptyLabel()->isVisible());
    step(QStringLiteral("categories-of-the-new-country"));

    // One of them is tapped: the shelf shows it, and nothing speaks of the connection.
    top->tableView()->layoutIfNeeded();
    const std::vector<FileCategory*> rows = top->categories();
    ASSERT_FALSE(rows.empty());
    const QString chosen = rows.front()->name();
    ui::TableViewCell* cell = top->tableView()->cellForRowAt(ui::IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    testkit::tap(cell);
    ShelfViewController* shelf = shelfIn(TabBarItems::Categories);
    ASSERT_TRUE(waitFor(
        [&] {
            return shelf->currentCategory() && shelf->currentCategory()->name() == chosen && busyViewsOn(shelf).empty();
        },
        kSearchDeadline))
        << shownScreens();
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    EXPECT_EQ(shelf->navigationItem()->title(), chosen);
    step(QStringLiteral("category-of-the-new-country"));
    closeCategoryBrowser();
}

INSTANTIATE_TEST_SUITE_P(Idioms, SecondDayJourney, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace journeys
