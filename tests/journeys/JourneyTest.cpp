// The main road as a new user walks it, through the real app against the emulator, at both idioms: log in, choose
// the country, answer the tracking question, see the highlights with their covers and titles, browse three category
// levels, search, open a document and page it, draw, put it into the link basket and close it, restart, lose the
// server and open the stored document. Further journeys fetch everything before a trip, and settle the settings
// (the country and with it the language) and send the support log, and share a page selection through the basket
// until its recipient has read it, and (on tablets) walk to a customer's site and scan a QR code for documents. Two
// more browse the video channel and mail a video, and record a lead at a trade fair (with the visitor's business
// card read by the OCR service) and upload it. Each step leaves a screenshot.
#include "tests/journeys/JourneySteps.h"

#include <minizip/unzip.h>

namespace journeys {
namespace {

TEST_P(JourneyTest, ANewUserWalksTheMainRoad) {
    if (ranInChildProcess()) {
        return;
    }
    std::vector<std::string> categoryPath;
    const qint64 documentID = pdfInThirdLevel(&categoryPath);
    ASSERT_GT(documentID, 0) << "the generated content has a shareable PDF three category levels deep";
    const QString documentTitle = QString::fromStdString((*document(documentID))["title"].get<std::string>());

    // The login screen of a new installation, with nothing to complain about.
    // The user helps with the anonymous usage figures.
    firstLogin(true);
    if (HasFatalFailure()) {
        return;
    }

    // The highlights fill in as their import lands, each with its cover and title.
    ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
    ASSERT_NE(highlights, nullptr);
    const std::set<qint64> expectedHighlights = highlightIDs();
    ASSERT_FALSE(expectedHighlights.empty());
    ASSERT_TRUE(waitFor([&] { return serverAnswered("/api2/highlight/list/" + localeID()); }))
        << "the app asks for the highlights of the chosen country";
    const bool highlightsShown = waitFor(
        [&] {
            const std::vector<qint64> shown = shownIDs(highlights);
            return std::set<qint64>(shown.begin(), shown.end()) == expectedHighlights;
        },
        kScreenDeadline);
    EXPECT_TRUE(highlightsShown) << "the highlights of the first login show " << describe(shownIDs(highlights))
                                 << "; the shelf says \"" << highlights->emptyLabel()->text().toStdString() << "\"";
    if (highlightsShown) {
        expectCoversAndTitles(highlights);
    }
    // The reload that the shelf's appearance started is over: no busy view is left on the shelf.
    EXPECT_TRUE(waitFor([&] { return busyViewsOn(highlights).empty(); }, kScreenDeadline))
        << "busy views on the highlights: " << busyViewsOn(highlights);
    step(QStringLiteral("highlights"));

    // Three category levels down to the document's category, whose documents the shelf then shows.
    ASSERT_TRUE(selectTab(TabBarItems::Categories));
    ShelfViewController* categoryShelf = shelfIn(TabBarItems::Categories);
    ASSERT_NE(categoryShelf, nullptr);
    bool browsed = false;
    browseCategories(categoryPath, categoryShelf, &browsed);
    // The shelf fetches the category's file list from the server and shows what that import saves.
    const bool categoryShown =
        browsed && waitFor([&] { return contains(shownIDs(categoryShelf), documentID); }, kSearchDeadline);
    EXPECT_TRUE(categoryShown) << "category " << categoryPath.back() << " shows " << describe(shownIDs(categoryShelf))
                               << "; the shelf says \"" << categoryShelf->emptyLabel()->text().toStdString() << "\"";
    if (categoryShown) {
        expectCoversAndTitles(categoryShelf);
    }
    step(QStringLiteral("category-documents"));

    // A search from the highlights for the longest word of the document's title finds it.
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    QString word;
    for (const QString& part : documentTitle.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        word = part.size() > word.size() ? part : word;
    }
    QLineEdit* field = highlights->searchBar()->textField();
    testkit::tap(field);
    typeText(field, word);
    QTest::keyClick(field, Qt::Key_Return);
    const bool found = waitFor([&] { return contains(shownIDs(highlights), documentID); }, kSearchDeadline);
    EXPECT_TRUE(found) << "searching \"" << word.toStdString() << "\" shows " << describe(shownIDs(highlights));
    step(QStringLiteral("search"));

    // The document opens from wherever the user found it, and pages.
    ShelfViewController* source = found ? highlights : categoryShown ? categoryShelf : nullptr;
    if (!source) {
        // The failures above are recorded; a user whose shelves stay empty restarts the app, which shows what the
        // store holds, and the journey goes on from there.
        restart();
        ASSERT_TRUE(waitFor([&] { return rootIsTabBar(); })) << shownScreens();
        highlights = shelfIn(TabBarItems::Highlights);
        ASSERT_NE(highlights, nullptr);
        ASSERT_TRUE(waitFor([&] { return contains(shownIDs(highlights), documentID); }, kScreenDeadline))
            << "even after a restart the highlights show " << describe(shownIDs(highlights));
        step(QStringLiteral("restarted-for-an-empty-library"));
        source = highlights;
    }
    if (source == categoryShelf) {
        ASSERT_TRUE(selectTab(TabBarItems::Categories));
    }
    ASSERT_TRUE(doubleTapDocument(source, documentID));
    FileViewController* screen = nullptr;
    ASSERT_TRUE(waitFor([&] {
        screen = fileScreen();
        return screen && screen->pdfViewController() && screen->pdfViewController()->pdfViewController();
    })) << shownScreens();
    PDFViewController* pdf = screen->pdfViewController();
    QVPDFViewController* viewer = pdf->pdfViewController();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    ASSERT_TRUE(pagesRendered());
    step(QStringLiteral("document"));
    EXPECT_TRUE(waitFor([this] { return analyticsHeardOf(); }, kScreenDeadline))
        << "the analytics services hear of the accepted login and the opened document";

    QWidget* pages = viewer->view();
    const int firstPage = viewer->currentPage();
    testkit::drag(pages, QPoint(pages->width() * 4 / 5, pages->height() / 2),
                  QPoint(pages->width() / 5, pages->height() / 2), 12);
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == firstPage + 1; }, kScreenDeadline))
        << "a swipe turns from page " << firstPage << " to " << viewer->currentPage();
    ASSERT_TRUE(pagesRendered());
    step(QStringLiteral("document-paged"));

    // Drawing takes a tablet's room: phones show documents only, so drawing and sharing from the toolbar are
    // steps of the tablet's journey.
    const bool draws = GetParam() == Idiom::Tablet;
    ui::BarButtonItem* drawingItem = nullptr;
    if (draws) {
        // A tap brings the bar; its drawing button opens the toolbar, and a stroke draws on the page.
        testkit::tap(pages);
        ASSERT_TRUE(waitFor([&] { return !pdf->isNavBarHidden(); }, kScreenDeadline));
        for (ui::BarButtonItem* item : pdf->rightBarItems()) {
            drawingItem = item->objectName() == QLatin1String("redliningItem") ? item : drawingItem;
        }
        ASSERT_NE(drawingItem, nullptr);
        tapBarItem(drawingItem);
        ASSERT_TRUE(waitFor([&] { return pdf->isRedliningMenuVisible(); }, kScreenDeadline));
        QVRedliningMenuViewController* tools = pdf->redliningMenuViewController();
        testkit::tap(tools->freehandButton());
        settle();
        const int drawnPage = viewer->currentPage();
        testkit::drag(pages, QPoint(pages->width() / 3, pages->height() / 3),
                      QPoint(pages->width() * 2 / 3, pages->height() / 2), 12);
        settle();
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        ASSERT_NE(drawings.getRedliningObjectsForPage(drawnPage), nullptr);
        EXPECT_EQ(drawings.getRedliningObjectsForPage(drawnPage)->size(), 1);
        step(QStringLiteral("drawing"));

        // The toolbar's share button puts the document with its drawing into the link basket.
        ASSERT_TRUE(tools->mailButton()->isVisible());
        testkit::tap(tools->mailButton());
        ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().isEmpty(); }, kScreenDeadline)) << shownScreens();
        step(QStringLiteral("share-menu"));
        ASSERT_TRUE(testkit::pressAlertButton(text("ADD_TO_LINK_BASKET", "Add to link basket"))) << shownScreens();
        PDFExportViewController* exporting = nullptr;
        ASSERT_TRUE(waitFor([&] { return (exporting = exportScreen()) != nullptr; })) << shownScreens();
        ASSERT_TRUE(pagesRendered());
        EXPECT_TRUE(pagePicturesDrawn(exporting)) << "the export screen's pages stay blank";
        tapBarItem(exporting->selectButton());
        step(QStringLiteral("share-pages"));
        tapBarItem(exporting->exportButton());
        const QString withDrawings = text("WITH_ANNOTATIONS", "with Annotations");
        ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(withDrawings); })) << shownScreens();
        const QString added = text("BASKET_ADD_SUCCESSFULLY_TITLE", "Successfully added");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(added); })) << shownScreens();
        step(QStringLiteral("shared-into-basket"));
        ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok")));
        ASSERT_TRUE(waitFor([&] { return exportScreen() == nullptr; })) << shownScreens();
        EXPECT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), 1);
    }

    // Closed, the document keeps its drawing.
    if (pdf->isRedliningMenuVisible()) {
        tapBarItem(drawingItem);
        ASSERT_TRUE(waitFor([&] { return !pdf->isRedliningMenuVisible(); }, kScreenDeadline));
    }
    if (pdf->isNavBarHidden()) {
        testkit::tap(pages);
        ASSERT_TRUE(waitFor([&] { return !pdf->isNavBarHidden(); }, kScreenDeadline));
    }
    tapBarItem(pdf->quitItem());
    // Without automatic saving the screen asks first.
    testkit::pressAlertButton(text("YES", "Yes"));
    ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
    step(QStringLiteral("document-closed"));
    if (GetParam() == Idiom::Tablet) {
        ASSERT_TRUE(selectTab(TabBarItems::LinkBasket));
        step(QStringLiteral("basket"));
    }

    // A restart brings the user back to the library of the chosen country, without a login or a chooser.
    restart();
    // The stored login is renewed behind the login screen, without typing.
    const bool renewed = waitFor([&] { return rootIsTabBar(); }, kScreenDeadline);
    EXPECT_TRUE(renewed) << "after a restart the stored login brings the library back; shown: " << shownScreens();
    if (!renewed) {
        step(QStringLiteral("restart-login"));
        logIn();
    }
    ASSERT_TRUE(waitFor([&] { return rootIsTabBar(); })) << shownScreens();
    highlights = shelfIn(TabBarItems::Highlights);
    ASSERT_NE(highlights, nullptr);
    EXPECT_TRUE(waitFor([&] {
        const std::vector<qint64> shown = shownIDs(highlights);
        return std::set<qint64>(shown.begin(), shown.end()) == expectedHighlights;
    })) << "after the restart the highlights show "
        << describe(shownIDs(highlights));
    EXPECT_EQ(tabs()->presentedViewController(), nullptr) << shownScreens();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    EXPECT_TRUE(waitFor([&] { return busyViewsOn(highlights).empty(); }, kScreenDeadline))
        << "busy views on the highlights after the restart: " << busyViewsOn(highlights);
    step(QStringLiteral("restarted"));

    // Without the server, the stored document still opens, with its drawing.
    stopServer();
    if (!contains(shownIDs(highlights), documentID)) {
        QLineEdit* search = highlights->searchBar()->textField();
        testkit::tap(search);
        typeText(search, word);
        ASSERT_TRUE(waitFor([&] { return contains(shownIDs(highlights), documentID); }, kScreenDeadline))
            << "searching offline for \"" << word.toStdString() << "\" shows " << describe(shownIDs(highlights));
    }
    ASSERT_TRUE(doubleTapDocument(highlights, documentID));
    // The app may offer offline mode when it finds no server; the user takes it.
    const QString yes = text("YES", "Yes");
    bool answered = false;
    const bool opened = waitFor([&] {
        if (testkit::visibleAlerts().isEmpty()) {
            return fileScreen() && fileScreen()->pdfViewController();
        }
        if (answered) {
            return true;
        }
        step(QStringLiteral("offline-question"));
        answered = true;
        return !testkit::pressAlertButton(yes);
    });
    ASSERT_TRUE(opened && fileScreen() && fileScreen()->pdfViewController()) << shownScreens();
    pdf = fileScreen()->pdfViewController();
    ASSERT_TRUE(pagesRendered());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    const QString drawingID = pdf->currentFile() ? pdf->currentFile()->getUserRedliningId() : QString();
    EXPECT_EQ(QVRedliningObjectManager::pdfHasRedlining(drawingID), draws);
    step(QStringLiteral("offline-document"));
}

// Before a trip the salesperson fetches everything from the sync tab, travels without the server and opens what was
// fetched; after it, deletes everything from the device again.
TEST_P(JourneyTest, ASalespersonFetchesEverythingBeforeATripAndFreesTheDeviceAfter) {
    if (ranInChildProcess()) {
        return;
    }
    // This salesperson keeps the usage figures to themselves: nothing of the trip reaches the analytics services.
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(selectTab(TabBarItems::Sync)) << shownScreens();
    auto* sync = qobject_cast<SyncViewController*>(tabs()->screenNamed(QStringLiteral("SyncViewController")));
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return sync->rebuildCount() > 0 && sync->loadingOverlay() == nullptr && !sync->isBuildingTree() &&
               !sync->wrappedFileCategories().empty();
    })) << "the sync tab shows the category tree";
    settle();
    step(QStringLiteral("sync"));

    // Download all, from the bar on tablets and from the action sheet on phones, after the question with the size.
    const bool tablet = GetParam() == Idiom::Tablet;
    const auto runFromBar = [&](ui::BarButtonItem* tabletItem, const QString& sheetTitle) {
        if (tablet) {
            tapBarItem(tabletItem);
        } else {
            tapBarItem(sync->actionItem());
            ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(sheetTitle); }, kScreenDeadline))
                << shownScreens();
        }
    };
    runFromBar(sync->downloadAllItem(), text("DOWN_ALL", "Download all"));
    const QString startSync = text("Start sync", "Start sync");
    ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(startSync); }, kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("sync-question"));
    ASSERT_TRUE(testkit::pressAlertButton(text("YES", "Yes")));
    std::shared_ptr<SyncManager> manager = SyncManager::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return sync->buttonsEnabled() && !manager->isActive(); })) << shownScreens();
    settle();
    step(QStringLiteral("sync-downloaded"));
    std::set<qint64> fetched;
    for (File* file : store::records::findAll<File>()) {
        if (file->downloaded() && file->cmsID()) {
            fetched.insert(*file->cmsID());
        }
    }
    ASSERT_FALSE(fetched.empty()) << "download all stored documents";

    // On the trip: no server, offline mode on, and a fetched highlight opens from the device.
    stopServer();
    InterfaceManager::sharedInstance().activeOfflineMode(true);
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
    ASSERT_NE(highlights, nullptr);
    qint64 documentID = 0;
    ASSERT_TRUE(waitFor([&] { return (documentID = shownPdf(highlights, true)) != 0; }, kScreenDeadline))
        << "a fetched PDF among the highlights " << describe(shownIDs(highlights));
    ASSERT_TRUE(doubleTapDocument(highlights, documentID));
    ASSERT_TRUE(waitFor([&] { return fileScreen() && fileScreen()->pdfViewController(); })) << shownScreens();
    ASSERT_TRUE(pagesRendered());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    step(QStringLiteral("trip-document"));
    PDFViewController* pdf = fileScreen()->pdfViewController();
    if (pdf->isNavBarHidden()) {
        testkit::tap(pdf->pdfViewController()->view());
        ASSERT_TRUE(waitFor([&] { return !pdf->isNavBarHidden(); }, kScreenDeadline));
    }
    tapBarItem(pdf->quitItem());
    testkit::pressAlertButton(text("YES", "Yes"));
    ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();

    // Back home: delete all frees the device of this user's documents.
    ASSERT_TRUE(selectTab(TabBarItems::Sync));
    runFromBar(sync->deleteAllItem(), text("DELETE_ALL", "Delete all"));
    const QString deleteAll = text("DELETE_ALL", "Delete all");
    ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(deleteAll); }, kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("sync-delete-question"));
    ASSERT_TRUE(testkit::pressAlertButton(text("YES", "Yes")));
    ASSERT_TRUE(waitFor([&] { return sync->loadingOverlay() == nullptr && sync->buttonsEnabled(); })) << shownScreens();
    settle();
    for (File* file : store::records::findAll<File>()) {
        EXPECT_FALSE(file->downloaded()) << file->title().toStdString();
    }
    step(QStringLiteral("sync-deleted"));
    EXPECT_FALSE(analyticsHeardOf()) << "a declined question sends nothing";
}

// The names of the entries of a zip archive.
QStringList zipEntries(const QString& path) {
    QStringList names;
    unzFile zip = unzOpen64(path.toLocal8Bit().constData());
    if (!zip) {
        return names;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512] = {};
        if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK) {
            names << QString::fromUtf8(name);
        }
    }
    unzClose(zip);
    return names;
}

// A salesperson declines the tracking question (and is not asked again after a restart), looks through the settings,
// moves to the other country, which switches the app's language with it, and sends the support log to the help desk.
TEST_P(JourneyTest, ASalespersonSettlesTheSettingsAndSendsTheLog) {
    if (ranInChildProcess()) {
        return;
    }
    // The mail program as the help desk's mail would reach it: the archive is read while it is handed over.
    QStringList attachedEntries;
    int mails = 0;
    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [&](const QString&, const QStringList& arguments, device::MailComposeController::LaunchFinished done) {
            for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
                if (arguments.at(i) == QLatin1String("--attach")) {
                    attachedEntries << QFileInfo(arguments.at(i + 1)).fileName() + QLatin1Char(':') +
                                           zipEntries(arguments.at(i + 1)).join(QLatin1Char(','));
                }
            }
            ++mails;
            done({true, false, 0, {}});
        });
    struct LauncherReset {
        ~LauncherReset() {
            device::MailComposeController::setLauncher({});
            device::MailComposeController::setAvailabilityCheck({});
        }
    } launcherReset;

    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    // The answer stands: the restarted app goes straight to its tabs and asks nothing.
    restart();
    ASSERT_TRUE(waitFor([&] { return rootIsTabBar(); })) << shownScreens();
    ASSERT_TRUE(waitFor([&] { return serverAnswered("/api2/highlight/list/" + localeID()); }));
    settle();
    EXPECT_FALSE(testkit::visibleAlerts().contains(text("TRACKING_OPT_IN_TITLE", "Tracking"))) << shownScreens();

    ASSERT_TRUE(selectTab(TabBarItems::Settings)) << shownScreens();
    SettingViewController* list = settingsList();
    ASSERT_NE(list, nullptr);
    // The deployment asks for consent, so its group is listed; the version shows beside the list on tablets.
    EXPECT_TRUE(list->groupTitles().contains(text("TRACKING_SETTINGS", "Tracking")))
        << list->groupTitles().join(QStringLiteral(", ")).toStdString();
    step(QStringLiteral("settings"));

    // The sync group: switches, the interval stepper and the reset rows.
    SettingDetailViewController* sync = openSettingsGroup(list, settingkeys::kSyncGroup);
    ASSERT_NE(sync, nullptr);
    step(QStringLiteral("settings-sync"));
    backToSettingsList(list);

    // The other country: the chooser opens from the locale group, and the app speaks its language from then on.
    SettingDetailViewController* localeGroup = openSettingsGroup(list, settingkeys::kLocaleGroup);
    ASSERT_NE(localeGroup, nullptr);
    const QString before = LanguageSwitcher::getCurrentLanguage();
    tapSettingRow(localeGroup, settingkeys::kCurrentLocale);
    LocaleViewController* chooser = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            chooser = qobject_cast<LocaleViewController*>(tabs()->presentedViewController());
            return chooser && chooser->locales().size() == 2;
        },
        kScreenDeadline))
        << shownScreens();
    settle();
    step(QStringLiteral("settings-country"));
    QString otherLanguage;
    tapCountry(chooser, [&](const Locale* locale) {
        const bool other = !locale->cmsID() || std::to_string(*locale->cmsID()) != localeID();
        if (other) {
            otherLanguage = locale->iso2();
        }
        return other;
    });
    ASSERT_FALSE(otherLanguage.isEmpty());
    ASSERT_NE(otherLanguage, before) << "the journeys' two countries speak different languages";
    EXPECT_TRUE(waitFor([&] { return LanguageSwitcher::getCurrentLanguage() == otherLanguage; }, kScreenDeadline));
    // The tabs and the settings speak the new language; tablets show the version again beside the list.
    EXPECT_TRUE(waitFor([&] { return list->title() == text("SETTINGS", "Settings"); }, kScreenDeadline))
        << list->title().toStdString();
    settle();
    step(QStringLiteral("settings-new-language"));
    backToSettingsList(list);

    // The support log, with the database: packed under the busy view, mailed as one zip.
    SettingDetailViewController* logGroup = openSettingsGroup(list, settingkeys::kLogGroup);
    ASSERT_NE(logGroup, nullptr);
    tapSettingRow(logGroup, settingkeys::kSendLog);
    ASSERT_TRUE(waitFor([&] { return mails == 1 && logGroup->logExporter() == nullptr; })) << shownScreens();
    settle();
    step(QStringLiteral("settings-log-sent"));
    ASSERT_EQ(attachedEntries.size(), 1);
    const QString attached = attachedEntries.first();
    EXPECT_TRUE(attached.startsWith(QStringLiteral("log.zip:"))) << attached.toStdString();
    for (const char* entry : {"Database.sqlite", "settings.plist", "info.txt"}) {
        EXPECT_TRUE(attached.split(QLatin1Char(':')).value(1).split(QLatin1Char(',')).contains(QLatin1String(entry)))
            << entry << " in " << attached.toStdString();
    }
    const QStringList alerts = testkit::visibleAlerts();
    if (!alerts.isEmpty()) {
        testkit::pressAlertButton(text("OK", "Ok"));
        settle();
    }
    EXPECT_FALSE(analyticsHeardOf()) << "a declined question sends nothing";
}

// A salesperson makes a folder, favourites a document into it from the file-detail overlay and downloads it from
// there, puts a page selection into the link basket through the document's action menu and, on tablets, sends it from
// the basket; once the recipient has opened the link, the sent links show it read.
TEST_P(JourneyTest, ASalespersonSharesPagesFromTheBasketAndSeesThemRead) {
    if (ranInChildProcess()) {
        return;
    }
    // The mail program takes every mail; the recipients it was handed are kept.
    QStringList mailedTo;
    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [&](const QString&, const QStringList& arguments, device::MailComposeController::LaunchFinished done) {
            mailedTo << arguments.filter(QStringLiteral("@"));
            done({true, false, 0, {}});
        });
    // The file dialog of "Save a copy…" answers with a path in the journey's own folder.
    const QString savedCopy = m_dir.filePath(QStringLiteral("saved-copy.pdf"));
    QString suggestedName;
    DocumentHandOver::setTargetChooser([&](QWidget*, const QString& name, std::function<void(const QString&)> chosen) {
        suggestedName = name;
        chosen(savedCopy);
    });
    struct LauncherReset {
        ~LauncherReset() {
            DocumentHandOver::setTargetChooser({});
            device::MailComposeController::setLauncher({});
            device::MailComposeController::setAvailabilityCheck({});
        }
    } launcherReset;

    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    const bool tablet = GetParam() == Idiom::Tablet;

    // The demo user starts without favourite folders: one is made from the favourites' folder list, beside the
    // shelf on tablets and from the shelf's folder button on phones.
    ASSERT_TRUE(selectTab(TabBarItems::Favorites)) << shownScreens();
    ShelfViewController* favourites = shelfIn(TabBarItems::Favorites);
    ASSERT_NE(favourites, nullptr);
    FavoriteFolderViewController* folders = nullptr;
    if (tablet) {
        folders = qobject_cast<FavoriteFolderViewController*>(CustomTabBarController::findScreen(
            tab(TabBarItems::Favorites), QStringLiteral("FavoriteFolderViewController")));
    } else {
        auto* stack = qobject_cast<ui::NavigationController*>(favourites->favFolderController());
        ASSERT_NE(stack, nullptr);
        ui::BarButtonItem* folderButton = nullptr;
        for (ui::BarButtonItem* item : favourites->navigationItem()->leftBarButtonItems()) {
            folderButton = item->title() == text("FOLDER", "Folders") ? item : folderButton;
        }
        tapBarItem(folderButton);
        ASSERT_TRUE(waitFor([&] { return stack->presentingViewController() != nullptr; }, kScreenDeadline))
            << shownScreens();
        folders = qobject_cast<FavoriteFolderViewController*>(stack->topViewController());
    }
    ASSERT_NE(folders, nullptr) << shownScreens();
    EXPECT_TRUE(folders->folders().empty());
    tapBarItem(folders->newFolderItem());
    ASSERT_TRUE(waitFor([] { return typeIntoAlert(QStringLiteral("Trade fair")); }, kScreenDeadline)) << shownScreens();
    step(QStringLiteral("new-folder"));
    ASSERT_TRUE(testkit::pressAlertButton(text("DONE", "Done"))) << shownScreens();
    ASSERT_TRUE(waitFor([&] { return folders->folders().size() == 1; }, kScreenDeadline));
    FavoriteFolder* folder = folders->folders().front();
    EXPECT_EQ(folder->title(), QStringLiteral("Trade fair"));
    step(QStringLiteral("folder-made"));
    if (!tablet) {
        tapBarItem(folders->navigationItem()->leftBarButtonItem());
        ASSERT_TRUE(waitFor([&] { return folders->navigationController()->presentingViewController() == nullptr; },
                            kScreenDeadline))
            << shownScreens();
    }

    // A shareable PDF among the highlights; a single tap lays its overlay over the shelf.
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
    ASSERT_NE(highlights, nullptr);
    qint64 documentID = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const qint64 id : shownIDs(highlights)) {
                const nlohmann::json* generated = document(id);
                if (!documentID && generated &&
                    generated->value("file_mime_type", std::string()) == "application/pdf" &&
                    generated->value("shareable", 0) == 1 &&
                    generated->value("readconfirmation", nlohmann::json()) != nlohmann::json(1)) {
                    documentID = id;
                }
            }
            return documentID != 0;
        },
        kScreenDeadline))
        << "a shareable PDF that asks for no read confirmation among the highlights " << describe(shownIDs(highlights));
    ASSERT_TRUE(waitFor([&] { return busyViewsOn(highlights).empty(); }, kScreenDeadline));
    ASSERT_TRUE(tapDocument(highlights, documentID));
    OverlayViewController* overlay = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            overlay = qobject_cast<OverlayViewController*>(highlights->overlay());
            return overlay && overlay->isViewLoaded() && overlay->view()->isVisible();
        },
        kScreenDeadline))
        << shownScreens();
    FileState* state = overlay->fileState();
    ASSERT_NE(state, nullptr);
    step(QStringLiteral("overlay"));

    // Its favourite button asks for the folder, now that there is one; the document goes into it.
    testkit::tap(overlay->favoriteButton());
    QPointer<ui::NavigationController> chooserStack;
    ASSERT_TRUE(waitFor(
        [&] {
            chooserStack = overlay->folderChooser();
            return chooserStack && chooserStack->presentingViewController() != nullptr;
        },
        kScreenDeadline))
        << shownScreens();
    auto* chooser = qobject_cast<FavFolderPopoverViewController*>(chooserStack->topViewController());
    ASSERT_NE(chooser, nullptr);
    settle();
    step(QStringLiteral("folder-chooser"));
    const int folderRow = chooser->showsWithoutFolderRow() ? 1 : 0;
    chooser->tableView()->layoutIfNeeded();
    ui::TableViewCell* folderCell = chooser->tableView()->cellForRowAt(ui::IndexPath{0, folderRow});
    ASSERT_NE(folderCell, nullptr);
    testkit::tap(folderCell);
    ASSERT_TRUE(waitFor([&] { return state->isInFavoriteFolder(folder); }, kScreenDeadline))
        << "the document goes into the folder";
    step(QStringLiteral("favourite-in-folder"));
    if (tablet) {
        // A tap beside the popover closes it.
        testkit::tapAt(app().window(), QPoint(8, app().window()->height() - 8));
    } else {
        tapBarItem(chooser->navigationItem()->rightBarButtonItem());
    }
    ASSERT_TRUE(waitFor([&] { return chooserStack.isNull() || chooserStack->presentingViewController() == nullptr; },
                        kScreenDeadline))
        << shownScreens();
    ASSERT_EQ(qobject_cast<OverlayViewController*>(highlights->overlay()), overlay) << "the overlay stays";

    // The download button, after the question with the size, fetches the document onto the device.
    File* file = state->file();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->downloaded());
    ASSERT_TRUE(overlay->downloadButton()->isEnabled());
    testkit::tap(overlay->downloadButton());
    const QString downloadTitle = text("DOWNLOAD", "Download");
    ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(downloadTitle); }, kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("download-question"));
    ASSERT_TRUE(testkit::pressAlertButton(text("YES", "Yes")));
    ASSERT_TRUE(waitFor([&] { return file->downloaded() && !overlay->isShowingProgress(); })) << shownScreens();
    step(QStringLiteral("downloaded"));

    // The action button offers the desktop's share sheet for the document; "Save a copy…" writes its bytes where the
    // file dialog says, under the document's title.
    ASSERT_TRUE(overlay->actionButton()->isEnabled());
    testkit::tap(overlay->actionButton());
    const QString saveCopy = text("SAVE_COPY", "Save a copy…");
    ASSERT_TRUE(waitFor(
        [&] {
            const auto sheet = ui::AlertHost::shared().currentAlert();
            return sheet && sheet->buttonIndexForTitle(saveCopy) >= 0;
        },
        kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("share-sheet"));
    ASSERT_TRUE(testkit::pressAlertButton(saveCopy));
    const QString stored = Path::getContainedPath(file->filePath());
    ASSERT_TRUE(waitFor([&] {
        DocumentHandOver::waitForCopies();
        return QFileInfo(savedCopy).size() == QFileInfo(stored).size();
    })) << "the copy is saved";
    EXPECT_TRUE(testsupport::readBytes(savedCopy) == testsupport::readBytes(stored))
        << "the saved copy is byte-identical";
    EXPECT_EQ(suggestedName, DocumentHandOver::shareCopyName(file->title(), QStringLiteral("pdf")));

    // The show button opens the document screen; its action menu's share offers the export screen, where the chosen
    // pages go into the link basket: two pages as a file of their own, or every page as the document itself, which is
    // sent as a link.
    testkit::tap(overlay->showButton());
    ASSERT_TRUE(waitFor([&] {
        return fileScreen() && fileScreen()->pdfViewController() &&
               fileScreen()->pdfViewController()->pdfViewController();
    })) << shownScreens();
    PDFViewController* pdf = fileScreen()->pdfViewController();
    ASSERT_TRUE(pagesRendered());
    ui::BarButtonItem* actionItem = nullptr;
    for (ui::BarButtonItem* item : pdf->rightBarItems()) {
        actionItem = item->objectName() == QLatin1String("actionItem") ? item : actionItem;
    }
    ASSERT_NE(actionItem, nullptr);
    // A tap on the page brings the bar.
    const auto showBar = [&] {
        if (pdf->isNavBarHidden()) {
            testkit::tap(pdf->pdfViewController()->view());
            ASSERT_TRUE(waitFor([&] { return !pdf->isNavBarHidden(); }, kScreenDeadline));
        }
    };
    showBar();
    step(QStringLiteral("document"));
    const auto shareIntoBasket = [&](bool everyPage, const QString& stepName) {
        const qsizetype before = LinkBasketManager::sharedInstance().getShareFiles().size();
        showBar();
        if (HasFatalFailure()) {
            return;
        }
        tapBarItem(actionItem);
        const QString share = text("SHARE", "Share");
        ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(share); }, kScreenDeadline)) << shownScreens();
        const QString toBasket = text("ADD_TO_LINK_BASKET", "Add to link basket");
        ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(toBasket); }, kScreenDeadline)) << shownScreens();
        PDFExportViewController* exporting = nullptr;
        ASSERT_TRUE(waitFor([&] { return (exporting = exportScreen()) != nullptr; })) << shownScreens();
        EXPECT_TRUE(pagePicturesDrawn(exporting)) << "the export screen's pages stay blank";
        if (everyPage) {
            tapBarItem(exporting->selectButton());
        } else {
            ui::CollectionView* pageGrid = exporting->thumbViewController()->collectionView();
            for (const int page : {0, 1}) {
                ui::CollectionViewCell* cell = pageGrid->cellForItemAt(ui::IndexPath{0, page});
                ASSERT_NE(cell, nullptr) << "page " << page + 1;
                testkit::tap(pageGrid->viewport(), cell->geometry().center());
                settle();
            }
            EXPECT_EQ(exporting->thumbViewController()->getSelectedIndexes(), (QSet<int>{0, 1}));
        }
        step(stepName);
        tapBarItem(exporting->exportButton());
        const QString added = text("BASKET_ADD_SUCCESSFULLY_TITLE", "Successfully added");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(added); })) << shownScreens();
        step(stepName + QStringLiteral("-in-basket"));
        ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok")));
        ASSERT_TRUE(waitFor([&] { return exportScreen() == nullptr; })) << shownScreens();
        ASSERT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), before + 1);
    };
    const auto closeDocument = [&] {
        showBar();
        tapBarItem(pdf->quitItem());
        // Without automatic saving the screen may ask first.
        testkit::pressAlertButton(text("YES", "Yes"));
        ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
    };
    if (!tablet) {
        // Phones have no link basket: the share mails the document as a link straight away, asking for the
        // recipients first (left with "Cancel" here, which sends nothing and puts nothing into a basket).
        showBar();
        tapBarItem(actionItem);
        ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(text("SHARE", "Share")); }, kScreenDeadline))
            << shownScreens();
        const QString recipient = text("RECIPIENT", "Recipient");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(recipient); }, kScreenDeadline))
            << shownScreens();
        EXPECT_FALSE(
            testkit::presented().join(QLatin1Char('|')).contains(text("ADD_TO_LINK_BASKET", "Add to link basket")));
        step(QStringLiteral("share-mail"));
        ASSERT_TRUE(testkit::pressAlertButton(text("CANCEL", "Cancel")));
        EXPECT_TRUE(LinkBasketManager::sharedInstance().getShareFiles().isEmpty());
        closeDocument();
        return;
    }
    shareIntoBasket(false, QStringLiteral("pages-chosen"));
    if (HasFatalFailure()) {
        return;
    }
    // The recipient is to see the whole document too, whose link tells when it was read.
    shareIntoBasket(true, QStringLiteral("every-page-chosen"));
    if (HasFatalFailure()) {
        return;
    }
    closeDocument();
    if (HasFatalFailure()) {
        return;
    }

    // The basket lists the selection; its actions send all by mail to the recipient typed in.
    ASSERT_TRUE(selectTab(TabBarItems::LinkBasket)) << shownScreens();
    auto* basket = qobject_cast<LinkBasketViewController*>(
        CustomTabBarController::findScreen(tab(TabBarItems::LinkBasket), QStringLiteral("LinkBasketViewController")));
    ASSERT_NE(basket, nullptr);
    ASSERT_TRUE(waitFor([&] { return basket->shareFiles().size() == 2; }, kScreenDeadline)) << shownScreens();
    // Both rows show their document's cover, read for the size the rows show it at: the same picture in both, not
    // one stretched from a cover read before the row's layout.
    const auto coverPixels = [&](ShareFile* item) {
        LinkBasketViewCell* row = basket->cellForShareFile(item);
        return row && row->coverView()->coverState() == CoverView::CoverState::Cover ? row->coverView()->image().size()
                                                                                     : QSize();
    };
    EXPECT_TRUE(waitFor(
        [&] {
            const QList<ShareFile*> items = basket->shareFiles();
            const QSize first = coverPixels(items.front());
            return !first.isEmpty() &&
                   std::all_of(items.begin(), items.end(), [&](ShareFile* item) { return coverPixels(item) == first; });
        },
        kScreenDeadline))
        << "the basket's rows show their covers at one size";
    step(QStringLiteral("basket"));
    tapBarItem(basket->actionItem());
    ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(text("SEND_ALL", "Send all")); }, kScreenDeadline))
        << shownScreens();
    // The exported pages go as a file of their own, whose size is asked about first.
    const QString sendFiles = text("SEND_FILES", "Send files");
    ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(sendFiles); }, kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("send-question"));
    ASSERT_TRUE(testkit::pressAlertButton(text("SEND", "Send")));
    ASSERT_TRUE(waitFor([] { return typeIntoAlert(QStringLiteral("buyer@example.org")); }, kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("recipient"));
    ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok")));
    const QString success = text("MAIL_HANDED_OVER_TITLE", "Email handed over");
    ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(success); })) << shownScreens();
    step(QStringLiteral("sent"));
    ASSERT_TRUE(testkit::pressAlertButton(text("OK", "OK")));
    EXPECT_TRUE(mailedTo.join(QLatin1Char(' ')).contains(QStringLiteral("buyer@example.org")))
        << mailedTo.join(QLatin1Char(' ')).toStdString();

    // The mail's link is registered with the server; the recipient then opens it.
    ShareLink* link = nullptr;
    ASSERT_TRUE(waitFor([&] {
        const auto links = store::records::findAll<ShareLink>();
        link = links.size() == 1 ? links.front() : nullptr;
        return link && link->synced();
    })) << "the sent link is registered";
    EXPECT_FALSE(link->read());
    ASSERT_TRUE(playOnServer("/_control/share/read", {{"share_uuid", link->uuid().toStdString()}, {"read", true}}));

    // The sent links open from the basket; a pull asks the server, and the read mark shows.
    tapBarItem(basket->linkItem());
    ShareReadConfirmationViewController* sent = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            sent =
                qobject_cast<ShareReadConfirmationViewController*>(basket->navigationController()->topViewController());
            return sent && !sent->refreshControl()->isRefreshing() && sent->shareLinks().size() == 1;
        },
        kScreenDeadline))
        << shownScreens();
    settle();
    step(QStringLiteral("sent-links"));
    QWidget* list = sent->tableView()->viewport();
    testkit::drag(list, QPoint(list->width() / 2, 20),
                  QPoint(list->width() / 2, 40 + ui::RefreshControl::kTriggerDistance), 8);
    ASSERT_TRUE(waitFor([&] { return link->read() && !sent->refreshControl()->isRefreshing(); })) << shownScreens();
    settle();
    LinkBasketViewCell* cell = sent->cellForShareLink(link);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->checkmarkIcon()->isVisible());
    step(QStringLiteral("sent-links-read"));
}

// On a tablet a salesperson walks to a customer's site (the scripted location source plays the walk): the locations
// tab counts the place on its badge, its list shows the site, and choosing it lays the site's documents on the
// location shelf. A QR code held in front of the camera (the fixture camera plays a picture of it) then brings that
// code's documents.
TEST_P(JourneyTest, ASalespersonWalksToACustomerAndScansACode) {
    if (GetParam() != Idiom::Tablet) {
        GTEST_SKIP() << "phones have no locations tab";
    }
    if (ranInChildProcess()) {
        return;
    }
    using nlohmann::json;
    const auto idOf = [](const json& id) {
        return id.is_string() ? std::stoll(id.get<std::string>()) : id.get<qint64>();
    };
    const std::set<qint64> visible = visibleDocumentIDs();
    // A place of the generated content with documents of the chosen country, and its documents.
    const auto placeWithDocuments = [&](const char* key) {
        for (const json& place : content()[key]) {
            std::set<qint64> documents;
            for (const json& id : place["_documents"]) {
                const qint64 documentID = idOf(id);
                if (visible.count(documentID)) {
                    documents.insert(documentID);
                }
            }
            if (!documents.empty()) {
                return std::make_pair(place, documents);
            }
        }
        return std::make_pair(json(), std::set<qint64>());
    };
    // The shelf of a place shows its documents: at least those of the chosen country, and nothing not bound to it.
    const auto showsPlace = [&](const std::vector<qint64>& shown, const json& place, const std::set<qint64>& expected) {
        std::set<qint64> bound;
        for (const json& id : place["_documents"]) {
            bound.insert(idOf(id));
        }
        const std::set<qint64> ids(shown.begin(), shown.end());
        return std::includes(ids.begin(), ids.end(), expected.begin(), expected.end()) &&
               std::includes(bound.begin(), bound.end(), ids.begin(), ids.end());
    };
    const auto [customer, customerDocuments] = placeWithDocuments("customers");
    const auto [code, codeDocuments] = placeWithDocuments("qrcodes");
    ASSERT_FALSE(customerDocuments.empty()) << "the generated content binds documents of the country to a customer";
    ASSERT_FALSE(codeDocuments.empty()) << "the generated content binds documents of the country to a QR code";
    const std::string customerID = std::to_string(idOf(customer["id"]));
    const std::string codeID = std::to_string(idOf(code["id"]));

    // The walk: a kilometre south of the site, then at its door until the journey is over.
    const double latitude = std::stod(customer["lat"].get<std::string>());
    const double longitude = std::stod(customer["lng"].get<std::string>());
    json steps = json::array();
    steps.push_back(
        {{"at", 0}, {"position", {{"latitude", latitude - 0.01}, {"longitude", longitude}, {"accuracy", 10}}}});
    for (int second = 2; second <= 300; ++second) {
        steps.push_back(
            {{"at", second}, {"position", {{"latitude", latitude}, {"longitude", longitude}, {"accuracy", 10}}}});
    }
    const QString script = m_dir.filePath(QStringLiteral("walk.json"));
    const QString picture = m_dir.filePath(QStringLiteral("code.png"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(json{{"bluetooth", true}, {"steps", steps}}.dump()));
    }
    ASSERT_TRUE(qrfixtures::cameraScene(QString::fromStdString(code["url"].get<std::string>())).save(picture));
    qputenv("FOLIORO_LOCATION_SCRIPT", script.toLocal8Bit());
    struct EnvironmentReset {
        ~EnvironmentReset() { qunsetenv("FOLIORO_LOCATION_SCRIPT"); }
    } environmentReset;
    const CameraShows cameraShows(picture);

    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }

    // Near the site the app fetches its documents and counts it on the locations tab.
    ASSERT_TRUE(waitFor([&] { return serverAnswered("/api2/customer/files/" + customerID); })) << shownScreens();
    ui::ViewController* locations = tab(TabBarItems::Locations);
    ASSERT_NE(locations, nullptr);
    ASSERT_TRUE(waitFor([&] { return locations->tabBarItem()->badgeValue() == QStringLiteral("1"); }, kScreenDeadline))
        << "the badge reads \"" << locations->tabBarItem()->badgeValue().toStdString() << "\"";
    step(QStringLiteral("customer-badge"));

    ASSERT_TRUE(selectTab(TabBarItems::Locations));
    auto* list = qobject_cast<LocationTableViewController*>(
        CustomTabBarController::findScreen(locations, QStringLiteral("LocationTableViewController")));
    ShelfViewController* shelf = shelfIn(TabBarItems::Locations);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(shelf, nullptr);
    const QString customerName = QString::fromStdString(customer["name"].get<std::string>());
    ASSERT_TRUE(waitFor(
        [&] {
            auto* row = list->tableView()->cellForRowAt(ui::IndexPath::forRow(0, 0));
            return row && list->locations().size() == 1 && list->locations().front().name() == customerName;
        },
        kScreenDeadline))
        << list->locations().size() << " places listed";
    testkit::tap(list->tableView()->cellForRowAt(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(waitFor([&] { return showsPlace(shownIDs(shelf), customer, customerDocuments); }, kScreenDeadline))
        << "the shelf of " << customerName.toStdString() << " shows " << describe(shownIDs(shelf)) << " for "
        << describe(std::vector<qint64>(customerDocuments.begin(), customerDocuments.end()));
    settle();
    step(QStringLiteral("customer-documents"));

    // The code in front of the camera: the scanner reads it, goes, and the shelf shows the code's documents.
    tapBarItem(list->scanItem());
    // The camera's first pictures may read the code before the tap's own settling is over: then the scanner has
    // come and gone already.
    ASSERT_TRUE(waitFor([&] { return list->scanner() != nullptr || serverAnswered("/api2/qrcode/files/" + codeID); },
                        kScreenDeadline))
        << shownScreens();
    if (list->scanner()) {
        step(QStringLiteral("scanner"));
    }
    ASSERT_TRUE(waitFor([&] { return serverAnswered("/api2/qrcode/files/" + codeID); })) << shownScreens();
    ASSERT_TRUE(waitFor([&] { return list->scanner() == nullptr && showsPlace(shownIDs(shelf), code, codeDocuments); },
                        kScreenDeadline))
        << "the shelf of code " << codeID << " shows " << describe(shownIDs(shelf)) << " for "
        << describe(std::vector<qint64>(codeDocuments.begin(), codeDocuments.end()));
    settle();
    step(QStringLiteral("code-documents"));
}

// A salesperson in the country whose channel the deployment names by its id (that channel can be searched) opens the
// TV tab, browses the channel's videos until the next page comes, switches to the playlists and opens one, searches
// the channel for a topic, opens a video and mails it to a customer through the mail program.
TEST_P(JourneyTest, ASalespersonBrowsesTheChannelAndMailsAVideo) {
    if (ranInChildProcess()) {
        return;
    }
    // The mail program takes every mail; the arguments it was handed are kept.
    QStringList mailArguments;
    int mails = 0;
    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [&](const QString&, const QStringList& arguments, device::MailComposeController::LaunchFinished done) {
            mailArguments = arguments;
            ++mails;
            done({true, false, 0, {}});
        });
    // The web engine finds no graphics backend offscreen, so a video opens as the lists open it, without its player;
    // the address the player would load is still counted.
    YouTubeListViewController::setVideoOpener(
        [](ui::ViewController* from, const YouTubeVideo& video, const QColor& tint) {
            auto* detail = new YouTubeVideoDetailViewController;
            detail->setPlayerEnabled(false);
            detail->setHighlightColor(tint);
            detail->setVideo(video);
            from->present(new ui::NavigationController(detail), ui::PresentationStyle::FullScreen, true);
        });
    struct LauncherReset {
        ~LauncherReset() {
            YouTubeListViewController::setVideoOpener({});
            device::MailComposeController::setLauncher({});
            device::MailComposeController::setAvailabilityCheck({});
        }
    } launcherReset;

    std::string country;
    std::string channelID;
    for (const auto& [id, settings] : content()["youtube"].items()) {
        const nlohmann::json config = settings.value("config", nlohmann::json::object());
        if (country.empty() && config.value("useAttribute", std::string()) == "channelid") {
            country = id;
            channelID = config.value("channelid", std::string());
        }
    }
    ASSERT_FALSE(channelID.empty()) << "the generated content names a channel by its id for one country";
    firstLogin(false, country);
    if (HasFatalFailure()) {
        return;
    }
    const bool tablet = GetParam() == Idiom::Tablet;

    // The tab asks the content server for the channel and lists its first page of videos, with their thumbnails.
    ASSERT_TRUE(selectTab(TabBarItems::Video)) << shownScreens();
    auto* tv =
        qobject_cast<YouTubeMainViewController*>(tabs()->screenNamed(QStringLiteral("YouTubeMainViewController")));
    ASSERT_NE(tv, nullptr);
    YouTubeChannelViewController* videos = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            videos = tv->channelList();
            return videos && tv->currentList() == videos && entries(videos) == kVideoPage && thumbnailsShown(videos);
        },
        kSearchDeadline))
        << "the video list shows " << (videos ? entries(videos) : 0) << " videos; " << shownScreens();
    EXPECT_EQ(tv->channelId(), QString::fromStdString(channelID));
    EXPECT_TRUE(serverAnswered("/api2/youtube/config/" + country));
    EXPECT_TRUE(serverAnswered("/v1/video/getAll/" + channelID));
    EXPECT_TRUE(serverAnswered("/thumbs/"));
    EXPECT_TRUE(tv->offersSearch());
    step(QStringLiteral("tv-videos"));

    // Dragging on through the list reaches its end, where the next page joins it.
    ui::CollectionView* videoList = videos->collectionView();
    QWidget* viewport = videoList->viewport();
    for (int drag = 0; drag < 40 && entries(videos) == kVideoPage; ++drag) {
        testkit::drag(viewport, QPoint(viewport->width() / 2, viewport->height() * 4 / 5),
                      QPoint(viewport->width() / 2, viewport->height() / 5), 8);
        settle();
        ASSERT_TRUE(waitFor([&] { return !videos->isShowingProgress(); }, kSearchDeadline));
    }
    ASSERT_EQ(entries(videos), 2 * kVideoPage) << "the drags to the end bring the second page";
    const nlohmann::json nextPages = requestsTo("/v1/channel/channelId/" + channelID);
    ASSERT_FALSE(nextPages.empty());
    EXPECT_EQ(nextPages.back()["query"].value("pageToken", std::string()), "p20");
    // One more drag brings the new entries into view.
    testkit::drag(viewport, QPoint(viewport->width() / 2, viewport->height() * 4 / 5),
                  QPoint(viewport->width() / 2, viewport->height() / 5), 8);
    EXPECT_TRUE(waitFor([&] { return thumbnailsShown(videos); }, kScreenDeadline));
    step(QStringLiteral("tv-next-page"));

    // The playlists: the segmented control on tablets, the switch button on phones.
    if (tablet) {
        ASSERT_NE(tv->segmentedControl(), nullptr);
        testkit::tap(tv->segmentedControl()->segmentButton(1));
    } else {
        tapBarItem(tv->switchButton());
    }
    YouTubePlaylistViewController* playlists = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            playlists = tv->playlistList();
            return playlists && tv->currentList() == playlists && entries(playlists) == kVideoPage &&
                   thumbnailsShown(playlists);
        },
        kSearchDeadline))
        << shownScreens();
    EXPECT_TRUE(serverAnswered("/v1/playlist/channelId/" + channelID));
    step(QStringLiteral("tv-playlists"));

    // A playlist opens on the tab's stack with its videos, under its title.
    const YouTubePlaylist playlist = playlists->pages().record()->items.at(1);
    ASSERT_TRUE(tapListEntry(playlists, 1));
    ui::NavigationController* stack = tv->navigationController();
    YouTubePlaylistItemViewController* playlistVideos = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            playlistVideos = qobject_cast<YouTubePlaylistItemViewController*>(stack->topViewController());
            return playlistVideos && entries(playlistVideos) == std::min(int(playlist.itemCount), kVideoPage) &&
                   thumbnailsShown(playlistVideos);
        },
        kSearchDeadline))
        << shownScreens();
    EXPECT_EQ(playlistVideos->playlistId(), playlist.playlistId);
    EXPECT_EQ(playlistVideos->title(), playlist.title);
    EXPECT_TRUE(serverAnswered("/v1/playlist/playlistId/" + playlist.playlistId.toStdString()));
    step(QStringLiteral("tv-playlist"));
    testkit::tap(stack->navigationBar(), stack->backButtonFrame().center());
    ASSERT_TRUE(waitFor([&] { return stack->topViewController() == tv; }, kScreenDeadline)) << shownScreens();

    // A search for a topic shows the channel's videos on it, whichever list was shown.
    const QString title = videos->pages().record()->items.at(0).video.title;
    const QString topic = title.section(QLatin1Char(' '), 0, 0);
    QLineEdit* field = tv->searchBar()->textField();
    testkit::tap(field);
    typeText(field, topic);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor(
        [&] {
            if (tv->currentList() != videos || videos->searchString() != topic || entries(videos) == 0) {
                return false;
            }
            const auto& items = videos->pages().record()->items;
            return std::all_of(items.begin(), items.end(), [&](const YouTubePlaylistItem& item) {
                return item.video.title.contains(topic, Qt::CaseInsensitive);
            });
        },
        kSearchDeadline))
        << "searching \"" << topic.toStdString() << "\" shows " << entries(videos) << " videos";
    EXPECT_TRUE(serverAnswered("/v1/channel/search/" + channelID + "/" + topic.toStdString()));
    EXPECT_TRUE(waitFor([&] { return thumbnailsShown(videos); }, kScreenDeadline));
    step(QStringLiteral("tv-search"));

    // A video opens full screen over the tab: its player page, title and description.
    const YouTubeVideo video = videos->pages().record()->items.at(0).video;
    ASSERT_TRUE(tapListEntry(videos, 0));
    YouTubeVideoDetailViewController* detail = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            detail = presentedInStack<YouTubeVideoDetailViewController>();
            return detail && detail->titleLabel()->text() == video.title;
        },
        kScreenDeadline))
        << shownScreens();
    EXPECT_EQ(detail->descriptionLabel()->text(), video.desc);
    // The player page of the video, playing by itself, from the embed host the deployment names.
    ASSERT_EQ(detail->playerLoads().size(), 1);
    const QUrl player = detail->playerLoads().front();
    EXPECT_EQ(player.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString(),
              QString::fromStdString(m_server->videoProxyUrl()));
    EXPECT_EQ(player.path(), QStringLiteral("/embed/") + video.videoId);
    EXPECT_EQ(QUrlQuery(player).queryItemValue(QStringLiteral("autoplay")), QStringLiteral("1"));
    step(QStringLiteral("tv-video"));

    // The action button mails the video's address, under its title, through the mail program.
    tapBarItem(detail->navigationItem()->rightBarButtonItem());
    const QString sent = text("MAIL_HANDED_OVER_TITLE", "Email handed over");
    ASSERT_TRUE(waitFor([&] { return mails == 1 && testkit::visibleAlerts().contains(sent); }, kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("tv-video-mailed"));
    const auto argumentAfter = [&](const char* option) {
        const qsizetype at = mailArguments.indexOf(QLatin1String(option));
        return at >= 0 && at + 1 < mailArguments.size() ? mailArguments.at(at + 1) : QString();
    };
    EXPECT_EQ(argumentAfter("--subject"), video.title);
    EXPECT_FALSE(video.url.isEmpty());
    EXPECT_TRUE(argumentAfter("--body").contains(video.url)) << argumentAfter("--body").toStdString();
    ASSERT_TRUE(testkit::pressAlertButton(text("OK", "OK")));

    // Done closes the video; the search result is still there.
    tapBarItem(detail->navigationItem()->leftBarButtonItem());
    ASSERT_TRUE(
        waitFor([&] { return presentedInStack<YouTubeVideoDetailViewController>() == nullptr; }, kScreenDeadline))
        << shownScreens();
    EXPECT_EQ(videos->searchString(), topic);
}

// At a trade fair a salesperson records a contact in the report tab: the company typed, the visitor's business card
// photographed and read by the OCR service into the fields still empty, the two people of the talk, the
// representation and the day of the talk, the urgency, what was promised for two products and a note on one of them,
// and a comment. Sent, the report waits under "Unsynced" until its upload and then stands under "Synced"; the server
// has received it as it was written, and the card with it.
TEST_P(JourneyTest, ASalespersonRecordsALeadAtAFair) {
    if (ranInChildProcess()) {
        return;
    }
    using nlohmann::json;
    // The camera sees the visitor's card.
    const QString picture = m_dir.filePath(QStringLiteral("card.png"));
    ASSERT_TRUE(emulator::businessCardImage(emulator::fixtureBusinessCard(), 1600).save(picture));
    const CameraShows cameraShows(picture);
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    // After the login the app fetched what the form offers: the active products (one is kept internal) and the
    // active representations.
    std::size_t offeredProducts = 0;
    for (const json& product : content()["products"]) {
        offeredProducts += product.value("active", false) && product.value("id", 0) != 11;
    }
    std::size_t offeredRepresentations = 0;
    for (const json& representation : content()["representations"]) {
        offeredRepresentations += representation.value("active", false);
    }
    ASSERT_GE(offeredProducts, 2U);
    ASSERT_GE(offeredRepresentations, 2U);
    ASSERT_TRUE(waitFor([&] {
        return ReportManager::instance().getAllProducts().size() == offeredProducts &&
               ReportManager::instance().getAllRepresentations().size() == offeredRepresentations;
    })) << "the products and representations arrive after the login";

    ASSERT_TRUE(selectTab(TabBarItems::Report)) << shownScreens();
    auto* reports = qobject_cast<ReportViewController*>(tabs()->screenNamed(QStringLiteral("ReportViewController")));
    ASSERT_NE(reports, nullptr);
    EXPECT_TRUE(reports->unsyncedCtrl()->fetchedObjects().empty());
    EXPECT_TRUE(reports->syncedCtrl()->fetchedObjects().empty());
    step(QStringLiteral("reports"));

    // A new report: the form comes up empty, dated today.
    testkit::tap(reports->buttonNew());
    FormViewController* form = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            form = qobject_cast<FormViewController*>(reports->presentedViewController());
            return form && form->isViewLoaded() && form->view()->isVisible();
        },
        kScreenDeadline))
        << shownScreens();
    EXPECT_EQ(form->date(), QDate::currentDate());
    step(QStringLiteral("report-new"));

    // The visitor names the company, which the salesperson types, then hands over a card: photographed through the
    // capture menu (the fixture camera shows the card), it goes to the OCR service, which fills the fields still
    // empty and leaves the typed name of the company as it is.
    const emulator::BusinessCardFixture& card = emulator::fixtureBusinessCard();
    const QString company = QStringLiteral("Kestrel Hydraulik");
    tapInForm(form->t_company());
    typeText(form->t_company(), company);
    tapInForm(form->b_takephoto());
    ASSERT_TRUE(waitFor([] { return !testkit::visibleAlerts().isEmpty(); }, kScreenDeadline)) << shownScreens();
    step(QStringLiteral("report-capture-menu"));
    ASSERT_TRUE(testkit::pressAlertButton(text("BUSINESSCARD_CAMERA", "Camera for business card"))) << shownScreens();
    CameraCaptureViewController* camera = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            camera = qobject_cast<CameraCaptureViewController*>(form->presentedViewController());
            return camera && camera->cameraView()->hasFrame() && camera->shutterButton()->isEnabled();
        },
        kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("report-camera"));
    testkit::tap(camera->shutterButton());
    ASSERT_TRUE(waitFor([&] { return form->businesscardCount() == 1 && form->presentedViewController() == nullptr; },
                        kScreenDeadline))
        << shownScreens();
    // The status line tells how far the reading is while the service works on it.
    ASSERT_TRUE(waitFor(
        [&] {
            return form->runningReadings() == 1 && form->l_businesscardstatus()->isVisible() &&
                   !form->l_businesscardstatus()->text().isEmpty();
        },
        kScreenDeadline))
        << shownScreens();
    settle();
    form->scrollArea()->ensureWidgetVisible(form->l_businesscardstatus());
    step(QStringLiteral("report-card-reading"));
    ASSERT_TRUE(waitFor([&] { return form->runningReadings() == 0; })) << shownScreens();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    EXPECT_FALSE(form->l_businesscardstatus()->isVisible());
    EXPECT_EQ(form->bcScrollView()->count(), 1);
    form->scrollArea()->ensureWidgetVisible(form->t_company());
    step(QStringLiteral("report-card-read"));
    // What the form ends with: the company as typed, the rest of the contact as read (the mobile number came
    // first on the card; of its three address lines the first two are kept), and the two people typed below.
    const QString lastname = card.name;
    struct Field {
        QLineEdit* field;
        QString value;
        const char* key;
    };
    const std::vector<Field> fields = {
        {form->t_company(), company, "company"},
        {form->t_lastname(), card.name, "lastname"},
        {form->t_department(), card.job, "department"},
        {form->t_street(), card.addressLines.value(0), "street"},
        {form->t_place(), card.addressLines.value(1), "place"},
        {form->t_phone(), card.mobile, "phone"},
        {form->t_mail(), card.email, "mail"},
        {form->t_homepage(), card.web, "website"},
        {form->t_contact(), QStringLiteral("Jana Krämer"), "contactperson"},
        {form->t_leader(), QStringLiteral("Tom Weber"), "leaderperson"},
    };
    for (const Field& entry : fields) {
        if (entry.field == form->t_contact() || entry.field == form->t_leader()) {
            tapInForm(entry.field);
            typeText(entry.field, entry.value);
        }
        EXPECT_EQ(entry.field->text(), entry.value) << entry.key;
    }
    const QByteArray storedCard = form->businesscardData(0);
    EXPECT_FALSE(storedCard.isEmpty());
    step(QStringLiteral("report-contact"));

    // The representation from its list: the list opens, the keyboard moves to the second and takes it.
    QComboBox* representation = form->representationPicker();
    tapInForm(representation);
    ASSERT_TRUE(waitFor([&] { return representation->view()->isVisible(); }, kScreenDeadline));
    QTest::keyClick(representation->view(), Qt::Key_Down);
    QTest::keyClick(representation->view(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !representation->view()->isVisible(); }, kScreenDeadline));
    ASSERT_EQ(representation->currentIndex(), 1);
    const std::string representationName = representation->currentText().toStdString();

    // The day of the talk, two days ago: the calendar opens under the date button, the keyboard walks back two days
    // and a tap on that day takes it and closes the calendar.
    tapInForm(form->b_date());
    QCalendarWidget* calendar = form->datePicker();
    ASSERT_TRUE(waitFor([&] { return calendar->isVisible(); }, kScreenDeadline));
    auto* days = calendar->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    form->scrollArea()->ensureWidgetVisible(calendar);
    QTest::keyClick(days, Qt::Key_Left);
    QTest::keyClick(days, Qt::Key_Left);
    const QDate day = QDate::currentDate().addDays(-2);
    ASSERT_EQ(calendar->selectedDate(), day);
    step(QStringLiteral("report-calendar"));
    testkit::tap(days->viewport(), days->visualRect(days->currentIndex()).center());
    ASSERT_TRUE(waitFor([&] { return !calendar->isVisible(); }, kScreenDeadline));
    EXPECT_EQ(form->date(), day);
    EXPECT_EQ(form->b_date()->text(), day.toString(QStringLiteral("dd.MM.yyyy")));

    tapInForm(form->b_urgent());
    EXPECT_TRUE(form->b_urgent()->isChecked());

    // Two products: a brochure taken and an appointment for the first, a brochure to send and an offer for the
    // second, which gets a note.
    ASSERT_GE(form->productCells().size(), 2U);
    ProductCell* first = form->productCells()[0];
    ProductCell* second = form->productCells()[1];
    const qint32 firstID = first->content()->product_id;
    const qint32 secondID = second->content()->product_id;
    for (RadioButton* mark :
         {first->b_getbrochure(), first->b_makeappointment(), second->b_sendbrochure(), second->b_createoffer()}) {
        tapInForm(mark);
        EXPECT_TRUE(mark->isChecked()) << mark->objectName().toStdString();
    }
    step(QStringLiteral("report-products"));
    const QString noteText = QStringLiteral("Offer with 20 chairs and delivery in March.");
    tapInForm(second->b_note());
    NoteViewController* note = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            note = qobject_cast<NoteViewController*>(form->presentedViewController());
            return note && note->isViewLoaded() && note->view()->isVisible();
        },
        kScreenDeadline))
        << shownScreens();
    testkit::tap(note->t_note());
    typeText(note->t_note(), noteText);
    step(QStringLiteral("report-note"));
    testkit::tap(note->b_ready());
    ASSERT_TRUE(waitFor([&] { return form->presentedViewController() == nullptr; }, kScreenDeadline)) << shownScreens();
    EXPECT_TRUE(second->b_note()->isChecked());
    EXPECT_FALSE(first->b_note()->isChecked());

    const QString comment = QStringLiteral("Visits the showroom in April.");
    tapInForm(form->t_comment());
    typeText(form->t_comment(), comment);
    step(QStringLiteral("report-comment"));

    // Sent from the form, the report waits under "Unsynced".
    testkit::tap(form->b_save());
    ASSERT_TRUE(waitFor([&] { return reports->presentedViewController() == nullptr; }, kScreenDeadline))
        << shownScreens();
    qint32 reportID = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto& waiting = reports->unsyncedCtrl()->fetchedObjects();
            reportID = waiting.size() == 1 ? qint32(static_cast<Contact*>(waiting.front())->id()) : 0;
            return reportID > 0 && reports->cellForContact(reportID);
        },
        kScreenDeadline))
        << shownScreens();
    ReportCell* row = reports->cellForContact(reportID);
    EXPECT_FALSE(row->alreadSynced());
    EXPECT_TRUE(showsText(row->l_title(), company)) << row->l_title()->text().toStdString();
    EXPECT_TRUE(showsText(row->l_detail(), lastname)) << row->l_detail()->text().toStdString();
    EXPECT_EQ(reports->titleForHeaderInSection(*reports->tableView(), 0), text("UNSYNCED", "Unsynced"));
    EXPECT_FALSE(serverAnswered("/api2/vsLeadscanContacts/"));
    step(QStringLiteral("report-unsynced"));

    // Its upload moves it under "Synced", where it opens read-only.
    testkit::tap(row->b_sync());
    ASSERT_TRUE(waitFor([&] {
        return reports->unsyncedCtrl()->fetchedObjects().empty() &&
               reports->syncedCtrl()->fetchedObjects().size() == 1 && reports->buttonSyncAll()->isEnabled() &&
               reports->cellForContact(reportID);
    })) << shownScreens();
    row = reports->cellForContact(reportID);
    EXPECT_TRUE(row->alreadSynced());
    EXPECT_EQ(row->b_edit()->text(), text("VIEW", "View"));
    EXPECT_TRUE(row->l_error()->text().isEmpty()) << row->l_error()->text().toStdString();
    EXPECT_EQ(reports->titleForHeaderInSection(*reports->tableView(), 1), text("SYNCED", "Synced"));
    step(QStringLiteral("report-synced"));

    // The server received the report as written.
    const json registered = requestsTo("/api2/vsLeadscanContacts/register");
    ASSERT_EQ(registered.size(), 1U);
    EXPECT_EQ(registered[0].value("method", std::string()), "POST");
    EXPECT_EQ(registered[0].value("status", 0), 200);
    const json report = json::parse(registered[0].value("body", std::string()), nullptr, false);
    ASSERT_TRUE(report.is_object()) << registered[0].dump();
    for (const Field& entry : fields) {
        EXPECT_EQ(report.value(entry.key, std::string()), entry.value.toStdString()) << entry.key;
    }
    EXPECT_EQ(report.value("notice", std::string()), comment.toStdString());
    EXPECT_EQ(report.value("urgent", json()), json(true));
    // The day goes as a calendar date, whatever the device's language writes on the button.
    EXPECT_EQ(report.value("date", std::string()), day.toString(Qt::ISODate).toStdString());
    EXPECT_FALSE(report.value("devicename", std::string()).empty());
    EXPECT_EQ(report.value("id", 0), reportID);
    json representationID;
    for (const json& candidate : content()["representations"]) {
        representationID =
            candidate.value("name", std::string()) == representationName ? candidate["id"] : representationID;
    }
    EXPECT_EQ(report.value("representation_id", json()), representationID) << representationName;
    // One line per offered product, the untouched ones with every mark off.
    ASSERT_TRUE(report.value("products", json()).is_array()) << report.dump();
    EXPECT_EQ(report["products"].size(), offeredProducts);
    for (const json& line : report["products"]) {
        const qint32 product = line.value("product_id", 0);
        const json expected = {{"product_id", product},
                               {"get", product == firstID},
                               {"date", product == firstID},
                               {"send", product == secondID},
                               {"create", product == secondID},
                               {"info", false},
                               {"notice", product == secondID ? noteText.toStdString() : std::string()}};
        EXPECT_EQ(line, expected);
    }

    // The card followed the report, as it was stored, under the id the server gave the report; the service read it
    // once.
    const std::optional<qint64> serverID = ReportManager::instance().contactWithId(reportID)->cms_id();
    ASSERT_TRUE(serverID.has_value());
    const json cards = requestsTo("/api2/vsLeadscanContacts/addBusinesscard/");
    ASSERT_EQ(cards.size(), 1U);
    EXPECT_EQ(cards[0].value("path", std::string()),
              "/api2/vsLeadscanContacts/addBusinesscard/" + std::to_string(*serverID));
    EXPECT_EQ(cards[0].value("status", 0), 200);
    const json parts = cards[0].value("parts", json::array());
    ASSERT_EQ(parts.size(), 1U) << cards[0].dump();
    EXPECT_EQ(parts[0].value("name", std::string()), "businesscard");
    EXPECT_EQ(parts[0].value("filename", std::string()), "businesscard.jpg");
    EXPECT_EQ(parts[0].value("contentType", std::string()), "image/jpeg");
    EXPECT_EQ(parts[0].value("size", 0LL), storedCard.size());
    EXPECT_TRUE(requestsTo("/api2/vsLeadscanContacts/addPhoto/").empty());
    EXPECT_EQ(requestsTo("/processBusinessCard").size(), 1U);
    EXPECT_FALSE(requestsTo("/result/").empty());
}

INSTANTIATE_TEST_SUITE_P(Idioms, JourneyTest, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace journeys
