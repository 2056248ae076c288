#include "QVPDFKit/QVPDFBookmarkViewController.h"
#include "QVPDFKit/QVPDFTOCViewController.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "platform/ui/OutlineView.h"
#include "tests/journeys/JourneySteps.h"
#include "tests/support/InterfaceTexts.h"

#include <QRegularExpression>

namespace journeys {
namespace {

// The language whose words must not show: English in the German interface, German in the English one and in the
// interface of a country without a table (which speaks the English table).
QString otherLanguage(const QString& code) {
    return code == QLatin1String("de") ? QStringLiteral("en") : QStringLiteral("de");
}

// A text that is a word of the current table in another case ("YES" where the table says "Yes"): a call site's own
// default shown instead of the table's word.
bool differsOnlyInCase(const QString& shown, const QSet<QString>& words) {
    const QString simplified = shown.simplified();
    // Only the short words of buttons and titles: a sentence may well start a word of another entry.
    if (simplified.size() > 12) {
        return false;
    }
    for (const QString& word : words) {
        if (word != simplified && word.compare(simplified, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// The words of the table the interface speaks now, by the language the interface speaks.
QSet<QString> currentWords() {
    QSet<QString> words;
    for (const QString& word : testsupport::shippedTextTable(LanguageSwitcher::interfaceLanguage())) {
        words.insert(word.simplified());
    }
    return words;
}

// A request's address or the transport's account of a request in a text the user reads.
bool showsTechnicalText(const QString& shown) {
    static const QRegularExpression technical(QStringLiteral("https?://|\\((GET|POST|PUT|HEAD|DELETE) "));
    return technical.match(shown).hasMatch();
}

// Numbers in the other language's form: a decimal point before a size unit in German, a decimal comma in English.
const QRegularExpression& foreignNumber(const QString& code) {
    static const QRegularExpression pointed(QStringLiteral("\\b\\d+\\.\\d+ (bytes|KB|MB|GB)\\b"));
    static const QRegularExpression commaed(QStringLiteral("\\b\\d+,\\d+ (bytes|KB|MB|GB)\\b"));
    return code == QLatin1String("de") ? pointed : commaed;
}

// Dates in the English form inside the German interface (day/month/year with slashes). The other way round is not
// checked: the shelf's rows, the detail panel and the basket write their dates in one fixed day.month.year form in
// every language.
const QRegularExpression* foreignDate(const QString& code) {
    static const QRegularExpression slashed(QStringLiteral("\\b\\d{1,2}/\\d{1,2}/\\d{2,4}\\b"));
    return code == QLatin1String("de") ? &slashed : nullptr;
}

// The bar item named `name` among `items`, if there is one.
ui::BarButtonItem* barItemNamed(const QList<ui::BarButtonItem*>& items, const char* name) {
    for (ui::BarButtonItem* item : items) {
        if (item->objectName() == QLatin1String(name)) {
            return item;
        }
    }
    return nullptr;
}

}  // namespace

// A salesperson who works in two countries switches the interface language in the settings, from English to German
// and back, and later starts the app again with German stored. After each switch, every screen speaks the chosen
// language only: titles, bars, tabs, rows, buttons, placeholders, tooltips and alerts, and dates and sizes are
// written the way that language (and the country) writes them.
class LanguageJourney : public JourneyTest {
protected:
    // The texts on screen now that are in the other language, and numbers in the other language's form; `where`
    // names the screen.
    void expectOneLanguage(const QString& where) {
        settle();
        const QString current = LanguageSwitcher::getCurrentLanguage();
        const testsupport::ForeignTexts foreign(current, otherLanguage(current));
        ASSERT_FALSE(foreign.isEmpty());
        const QList<testsupport::ShownText> shown = testsupport::visibleTexts(app().window());
        QStringList faults = testsupport::textsInOtherLanguage(shown, foreign);
        const QSet<QString> words = currentWords();
        for (const testsupport::ShownText& text : shown) {
            if (differsOnlyInCase(text.text, words)) {
                faults << text.where + QStringLiteral(": \"") + text.text + QStringLiteral("\" [not the table's word]");
            }
            if (showsTechnicalText(text.text)) {
                faults << text.where + QStringLiteral(": \"") + text.text + QStringLiteral("\" [technical]");
            }
            if (foreignNumber(current).match(text.text).hasMatch()) {
                faults << text.where + QStringLiteral(": \"") + text.text + QStringLiteral("\" [number form]");
            }
            if (const QRegularExpression* date = foreignDate(current); date && date->match(text.text).hasMatch()) {
                faults << text.where + QStringLiteral(": \"") + text.text + QStringLiteral("\" [date form]");
            }
        }
        EXPECT_TRUE(faults.isEmpty()) << where.toStdString() << " in \"" << current.toStdString() << "\":\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
        ++m_checkedScreens;
    }

    // A screenshot of the German screens (the texts run longest there) and of the screens of the country without a
    // table.
    void germanStep(const QString& name) {
        const QString current = LanguageSwitcher::getCurrentLanguage();
        if (current == QLatin1String("de") || current == QLatin1String("fr")) {
            step(current == QLatin1String("fr") ? QStringLiteral("fr-") + name : name);
        }
    }

    // The covers' "new" ribbons show the word of the current language: a ribbon drawn now looks the same as the one
    // on each cover.
    void expectRibbonsInCurrentLanguage(ShelfViewController* shelf, const QString& where) {
        int ribbons = 0;
        for (ShelfCell* cell : visibleShelfCells(shelf)) {
            const ui::ImageView* ribbon = cell->coverView()->ribbonView();
            if (!ribbon || !ribbon->isVisible() || ribbon->image().isNull()) {
                continue;
            }
            ++ribbons;
            const QImage shown = ribbon->image().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ThemeImageBuilder::activeImageBuilder().invalidateCache();
            const QImage fresh = ThemeImageBuilder::activeImageBuilder()
                                     .imageForNewFilesWithSize(QSizeF(shown.size()) / shown.devicePixelRatio())
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(shown.size(), fresh.size());
            EXPECT_TRUE(shown == fresh) << where.toStdString() << ": a cover's ribbon shows a word of another language";
        }
        EXPECT_GT(ribbons, 0) << where.toStdString() << ": the journey sees new documents";
    }

    // The interface language chosen through the settings: the locale group's country row, and the country of
    // language `code` in the chooser.
    void switchLanguageTo(const QString& code) {
        SettingViewController* list = nullptr;
        LocaleViewController* chooser = openCountryChooserInSettings(&list);
        ASSERT_NE(chooser, nullptr);
        expectOneLanguage(QStringLiteral("the country chooser"));
        tapCountry(chooser, [&](const Locale* locale) { return locale->iso2() == code; });
        ASSERT_TRUE(waitFor([&] { return LanguageSwitcher::getCurrentLanguage() == code; }, kScreenDeadline));
        // The category tree and the shelves of the new country come from the server.
        ASSERT_TRUE(waitFor([&] {
            return SyncManager::sharedInstance()->isActive() == false &&
                   !shownIDs(shelfIn(TabBarItems::Highlights)).empty();
        })) << shownScreens();
        settle();
        germanStep(QStringLiteral("settings-after-switch"));
        expectOneLanguage(QStringLiteral("the settings after the switch"));
        backToSettingsList(list);
    }

    // Every settings group, one after the other.
    void walkSettings() {
        ASSERT_TRUE(selectTab(TabBarItems::Settings)) << shownScreens();
        SettingViewController* list = settingsList();
        ASSERT_NE(list, nullptr);
        expectOneLanguage(QStringLiteral("settings"));
        for (const QVariant& group : list->groups()) {
            const QString key = group.toMap().value(QStringLiteral("key")).toString();
            SettingDetailViewController* detail = openSettingsGroup(list, key);
            ASSERT_NE(detail, nullptr);
            germanStep(QStringLiteral("settings-") + key.toLower());
            expectOneLanguage(QStringLiteral("settings group ") + key);
            backToSettingsList(list);
        }
    }

    // The shelves, their search field while the user types, and a document's detail panel.
    void walkShelves() {
        ASSERT_TRUE(selectTab(TabBarItems::Highlights)) << shownScreens();
        ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
        ASSERT_NE(highlights, nullptr);
        ASSERT_TRUE(waitFor([&] { return !shownIDs(highlights).empty() && busyViewsOn(highlights).empty(); }))
            << shownScreens();
        expectCoversAndTitles(highlights);
        germanStep(QStringLiteral("highlights"));
        expectOneLanguage(QStringLiteral("highlights"));
        expectRibbonsInCurrentLanguage(highlights, QStringLiteral("highlights"));

        if (ui::SearchBar* search = highlights->searchBar()) {
            testkit::tap(search->textField());
            // An offscreen window that is not active gives no focus to the click; editing begins all the same.
            if (!search->isEditing()) {
                search->beginEditing();
            }
            EXPECT_TRUE(waitFor([&] { return search->isEditing(); }, kScreenDeadline));
            EXPECT_TRUE(search->cancelButton()->isVisible());
            settle();
            germanStep(QStringLiteral("highlights-search"));
            expectOneLanguage(QStringLiteral("the shelf's search"));
            search->endEditing();
            settle();
        }

        const std::vector<qint64> shown = shownIDs(highlights);
        ASSERT_TRUE(tapDocument(highlights, shown.front()));
        ASSERT_TRUE(waitFor(
            [&] {
                ui::ViewController* overlay = highlights->overlay();
                return overlay && overlay->isViewLoaded() && overlay->view()->isVisible();
            },
            kScreenDeadline))
            << shownScreens();
        settle();
        germanStep(QStringLiteral("overlay"));
        expectOneLanguage(QStringLiteral("the document's detail panel"));
        ui::ViewController* overlay = highlights->overlay();
        testkit::tap(overlay->view(), QPoint(4, overlay->view()->height() - 4));
        ASSERT_TRUE(waitFor([&] { return highlights->overlay() == nullptr; }, kScreenDeadline)) << shownScreens();
        settle();
    }

    // The sync screen with its category and document rows.
    void walkSync() {
        ASSERT_TRUE(selectTab(TabBarItems::Sync)) << shownScreens();
        auto* sync = qobject_cast<SyncViewController*>(tabs()->screenNamed(QStringLiteral("SyncViewController")));
        ASSERT_NE(sync, nullptr);
        ASSERT_TRUE(waitFor([&] {
            return !sync->isBuildingTree() && !sync->wrappedFileCategories().empty() &&
                   !sync->outlineView()->visibleCells().isEmpty() &&
                   (!sync->loadingOverlay() || !sync->loadingOverlay()->isVisible());
        })) << shownScreens();
        settle();
        germanStep(QStringLiteral("sync"));
        expectOneLanguage(QStringLiteral("sync"));
    }

    // The lead list, a new lead's form with its date and the calendar under it.
    void walkLeads() {
        if (!selectTab(TabBarItems::Report)) {
            return;
        }
        auto* reports =
            qobject_cast<ReportViewController*>(tabs()->screenNamed(QStringLiteral("ReportViewController")));
        ASSERT_NE(reports, nullptr);
        settle();
        expectOneLanguage(QStringLiteral("leads"));
        testkit::tap(reports->buttonNew());
        FormViewController* form = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                form = qobject_cast<FormViewController*>(reports->presentedViewController());
                return form && form->isViewLoaded() && form->view()->isVisible();
            },
            kScreenDeadline))
            << shownScreens();
        settle();
        germanStep(QStringLiteral("lead-form"));
        expectOneLanguage(QStringLiteral("the lead form"));
        // The calendar speaks the country's language where the interface speaks it; France, without a table, reads
        // English.
        const QDate today = QDate::currentDate();
        const QLocale countryLocale(LocaleManager::getCurrentLocale()->iso5());
        const QLocale country = QLocale(LanguageSwitcher::interfaceLanguage()).language() == countryLocale.language()
                                    ? countryLocale
                                    : LanguageSwitcher::locale();
        EXPECT_EQ(country.language(), QLocale(LanguageSwitcher::interfaceLanguage()).language());
        // The day itself reads as every other day on the screens, in every language.
        EXPECT_EQ(form->b_date()->text(), today.toString(QStringLiteral("dd.MM.yyyy")))
            << "in " << LocaleManager::getCurrentLocale()->iso5().toStdString();
        tapInForm(form->b_date());
        QCalendarWidget* calendar = form->datePicker();
        ASSERT_TRUE(waitFor([&] { return calendar->isVisible(); }, kScreenDeadline));
        settle();
        germanStep(QStringLiteral("lead-calendar"));
        EXPECT_EQ(calendar->locale().language(), country.language()) << "the calendar's month and day names";
        tapInForm(form->b_date());
        ASSERT_TRUE(waitFor([&] { return !calendar->isVisible(); }, kScreenDeadline));
        tapInForm(form->b_cancel());
        ASSERT_TRUE(waitFor([&] { return reports->presentedViewController() == nullptr; }, kScreenDeadline))
            << shownScreens();
        settle();
    }

    // The other tabs as they come up.
    void walkOtherTabs() {
        for (const TabBarItems::Tag tag : {TabBarItems::Categories, TabBarItems::Favorites, TabBarItems::LinkBasket,
                                           TabBarItems::Locations, TabBarItems::Video}) {
            if (!selectTab(tag)) {
                continue;
            }
            ui::ViewController* shown = tab(tag);
            EXPECT_TRUE(waitFor([&] { return shown->isViewLoaded() && shown->view()->isVisible(); }, kScreenDeadline));
            settle();
            germanStep(QStringLiteral("tab-%1").arg(int(tag)));
            expectOneLanguage(QStringLiteral("tab %1").arg(int(tag)));
        }
    }

    // A shareable PDF among the highlights, opened: the bar and the page strip, the outline and the bookmark lists,
    // the action menu and its share menu; on tablets the export screen's page selection into the basket, its
    // confirmation, and the basket item opened from the basket.
    void walkDocument() {
        ASSERT_TRUE(selectTab(TabBarItems::Highlights)) << shownScreens();
        ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
        ASSERT_NE(highlights, nullptr);
        qint64 documentID = 0;
        ASSERT_TRUE(waitFor([&] { return (documentID = shownPdf(highlights, true)) != 0; }, kScreenDeadline))
            << "a shareable PDF among the highlights " << describe(shownIDs(highlights));
        ASSERT_TRUE(waitFor([&] { return busyViewsOn(highlights).empty(); }, kScreenDeadline));
        ASSERT_TRUE(doubleTapDocument(highlights, documentID));
        PDFViewController* pdf = openedDocument();
        ASSERT_NE(pdf, nullptr) << shownScreens();
        showBars(pdf);
        ASSERT_FALSE(HasFatalFailure());
        germanStep(QStringLiteral("document"));
        expectOneLanguage(QStringLiteral("the document's bar and page strip"));
        const bool tablet = GetParam() == Idiom::Tablet;
        if (tablet) {
            // A drawing on the page, so that the export asks whether the drawings go with the pages.
            int drawnPage = 0;
            drawStroke(pdf, &drawnPage);
            ASSERT_FALSE(HasFatalFailure());
            showBars(pdf);
            ASSERT_FALSE(HasFatalFailure());
        }

        // The outline and the bookmarks: popovers on tablets, pushed over the document on phones.
        const auto closeList = [&](ui::BarButtonItem* item, const std::function<bool()>& gone) {
            if (tablet) {
                tapBarItem(item);
            } else {
                pdf->navigationController()->popViewController(true);
            }
            ASSERT_TRUE(waitFor(gone, kScreenDeadline)) << shownScreens();
            settle();
            showBars(pdf);
        };
        ui::BarButtonItem* tocItem = barItemNamed(pdf->rightBarItems(), "tocItem");
        ASSERT_NE(tocItem, nullptr);
        tapBarItem(tocItem);
        const auto tocShown = [&] {
            QVPDFTOCViewController* toc = pdf->tocViewController();
            return toc && toc->isViewLoaded() && toc->view()->isVisible() && !toc->isLoading();
        };
        ASSERT_TRUE(waitFor(tocShown, kScreenDeadline)) << shownScreens();
        settle();
        germanStep(QStringLiteral("document-outline"));
        expectOneLanguage(QStringLiteral("the document's outline"));
        closeList(tocItem, [&] { return !tocShown(); });
        ASSERT_FALSE(HasFatalFailure());

        ui::BarButtonItem* bookmarkItem = barItemNamed(pdf->rightBarItems(), "bookmarkItem");
        ASSERT_NE(bookmarkItem, nullptr);
        tapBarItem(bookmarkItem);
        const auto bookmarksShown = [&] {
            QVPDFBookmarkViewController* list = pdf->bookmarkViewController();
            return list && list->isViewLoaded() && list->view()->isVisible();
        };
        ASSERT_TRUE(waitFor(bookmarksShown, kScreenDeadline)) << shownScreens();
        settle();
        germanStep(QStringLiteral("document-bookmarks"));
        expectOneLanguage(QStringLiteral("the document's bookmarks"));
        closeList(bookmarkItem, [&] { return !bookmarksShown(); });
        ASSERT_FALSE(HasFatalFailure());

        // The action menu, and its share menu (the mail's recipients on phones, which have no basket).
        ui::BarButtonItem* actionItem = barItemNamed(pdf->rightBarItems(), "actionItem");
        ASSERT_NE(actionItem, nullptr);
        tapBarItem(actionItem);
        ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().isEmpty(); }, kScreenDeadline)) << shownScreens();
        germanStep(QStringLiteral("document-actions"));
        expectOneLanguage(QStringLiteral("the document's action menu"));
        ASSERT_TRUE(testkit::pressAlertButton(text("SHARE", "Share"))) << shownScreens();
        ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().isEmpty(); }, kScreenDeadline)) << shownScreens();
        germanStep(QStringLiteral("document-share"));
        expectOneLanguage(QStringLiteral("the document's share menu"));
        if (!tablet) {
            ASSERT_TRUE(testkit::pressAlertButton(text("CANCEL", "Cancel"))) << shownScreens();
            closeDocument(pdf);
            return;
        }
        ASSERT_TRUE(testkit::pressAlertButton(text("ADD_TO_LINK_BASKET", "Add to link basket"))) << shownScreens();
        PDFExportViewController* exporting = nullptr;
        ASSERT_TRUE(waitFor([&] { return (exporting = exportScreen()) != nullptr; })) << shownScreens();
        EXPECT_TRUE(pagePicturesDrawn(exporting)) << "the export screen's pages stay blank";
        ui::CollectionView* pageGrid = exporting->thumbViewController()->collectionView();
        for (const int page : {0, 1}) {
            ui::CollectionViewCell* cell = pageGrid->cellForItemAt(ui::IndexPath{0, page});
            ASSERT_NE(cell, nullptr) << "page " << page + 1;
            testkit::tap(pageGrid->viewport(), cell->geometry().center());
            settle();
        }
        germanStep(QStringLiteral("export-pages"));
        expectOneLanguage(QStringLiteral("the export screen's page selection"));
        const qsizetype before = LinkBasketManager::sharedInstance().getShareFiles().size();
        tapBarItem(exporting->exportButton());
        ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().isEmpty(); }, kScreenDeadline)) << shownScreens();
        germanStep(QStringLiteral("export-annotations"));
        expectOneLanguage(QStringLiteral("the export's question about the drawings"));
        ASSERT_TRUE(testkit::pressAlertButton(text("WITH_ANNOTATIONS", "with Annotations"))) << shownScreens();
        const QString added = text("BASKET_ADD_SUCCESSFULLY_TITLE", "Successfully added");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(added); })) << shownScreens();
        germanStep(QStringLiteral("export-added"));
        expectOneLanguage(QStringLiteral("the export's confirmation"));
        ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok")));
        ASSERT_TRUE(waitFor([&] { return exportScreen() == nullptr; })) << shownScreens();
        ASSERT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), before + 1);
        ShareFile* exported = nullptr;
        for (ShareFile* item : LinkBasketManager::sharedInstance().getShareFiles()) {
            exported = !exported || item->date() > exported->date() ? item : exported;
        }
        closeDocument(pdf);
        ASSERT_FALSE(HasFatalFailure());

        // The basket lists the exported pages; the newest item opens as a document of its own.
        ASSERT_TRUE(selectTab(TabBarItems::LinkBasket)) << shownScreens();
        auto* basket = qobject_cast<LinkBasketViewController*>(CustomTabBarController::findScreen(
            tab(TabBarItems::LinkBasket), QStringLiteral("LinkBasketViewController")));
        ASSERT_NE(basket, nullptr);
        ASSERT_TRUE(waitFor([&] { return basket->shareFiles().contains(exported); }, kScreenDeadline))
            << shownScreens();
        settle();
        germanStep(QStringLiteral("basket"));
        expectOneLanguage(QStringLiteral("the basket"));
        LinkBasketViewCell* row = basket->cellForShareFile(exported);
        ASSERT_NE(row, nullptr);
        testkit::tap(row->coverButton());
        PDFViewController* item = openedDocument();
        ASSERT_NE(item, nullptr) << shownScreens();
        EXPECT_EQ(item->currentShareFile(), exported);
        showBars(item);
        ASSERT_FALSE(HasFatalFailure());
        germanStep(QStringLiteral("basket-item"));
        expectOneLanguage(QStringLiteral("the basket item"));
        closeDocument(item);
    }

    // A download from a document's action menu that the server fails: the error says what happened in the interface
    // language, without the transport's account or the request's address.
    void walkFailedDownload() {
        ASSERT_TRUE(selectTab(TabBarItems::Highlights)) << shownScreens();
        ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
        ASSERT_NE(highlights, nullptr);
        qint64 documentID = 0;
        ASSERT_TRUE(waitFor([&] { return (documentID = shownPdf(highlights, true)) != 0; }, kScreenDeadline));
        ASSERT_TRUE(waitFor([&] { return busyViewsOn(highlights).empty(); }, kScreenDeadline));
        ASSERT_TRUE(doubleTapDocument(highlights, documentID));
        PDFViewController* pdf = openedDocument();
        ASSERT_NE(pdf, nullptr) << shownScreens();
        showBars(pdf);
        ASSERT_FALSE(HasFatalFailure());
        const std::string location = (*document(documentID))["file_location"].get<std::string>();
        ASSERT_TRUE(playOnServer("/_control/faults", {{"path", location}, {"kind", "status"}, {"status", 500}}));
        ui::BarButtonItem* actionItem = barItemNamed(pdf->rightBarItems(), "actionItem");
        ASSERT_NE(actionItem, nullptr);
        tapBarItem(actionItem);
        ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().isEmpty(); }, kScreenDeadline)) << shownScreens();
        ASSERT_TRUE(testkit::pressAlertButton(text("DOWNLOAD", "Download"))) << shownScreens();
        ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(text("YES", "Yes")); }, kScreenDeadline))
            << shownScreens();
        const QString error = text("ERROR", "Error");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(error); })) << shownScreens();
        germanStep(QStringLiteral("download-failed"));
        expectOneLanguage(QStringLiteral("the failed download"));
        ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok"))) << shownScreens();
        ASSERT_TRUE(releaseHeldAnswers());
        closeDocument(pdf);
    }

    // The document screen that opens, once its pages are drawn.
    PDFViewController* openedDocument() {
        const bool opened = waitFor([&] {
            return fileScreen() && fileScreen()->pdfViewController() &&
                   fileScreen()->pdfViewController()->pdfViewController();
        });
        if (!opened || !pagesRendered()) {
            return nullptr;
        }
        return fileScreen()->pdfViewController();
    }

    // A tap on the page brings the bar and the page strip.
    void showBars(PDFViewController* pdf) {
        if (pdf->isNavBarHidden()) {
            testkit::tap(pdf->pdfViewController()->view());
            ASSERT_TRUE(waitFor([&] { return !pdf->isNavBarHidden(); }, kScreenDeadline));
        }
        settle();
    }

    void closeDocument(PDFViewController* pdf) {
        showBars(pdf);
        ASSERT_FALSE(HasFatalFailure());
        tapBarItem(pdf->quitItem());
        // Without automatic saving the screen may ask first.
        testkit::pressAlertButton(text("YES", "Yes"));
        ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
        settle();
    }

    // A video of the channel, opened from the video tab's list.
    void walkVideo() {
        if (!selectTab(TabBarItems::Video)) {
            return;
        }
        auto* tv =
            qobject_cast<YouTubeMainViewController*>(tabs()->screenNamed(QStringLiteral("YouTubeMainViewController")));
        ASSERT_NE(tv, nullptr);
        YouTubeListViewController* videos = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                videos = tv->currentList();
                return videos && entries(videos) > 0;
            },
            kSearchDeadline))
            << shownScreens();
        ASSERT_TRUE(tapListEntry(videos, 0));
        YouTubeVideoDetailViewController* detail = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                detail = presentedInStack<YouTubeVideoDetailViewController>();
                return detail && detail->isViewLoaded() && detail->view()->isVisible();
            },
            kScreenDeadline))
            << shownScreens();
        settle();
        germanStep(QStringLiteral("video"));
        expectOneLanguage(QStringLiteral("the video"));
        tapBarItem(detail->navigationItem()->leftBarButtonItem());
        ASSERT_TRUE(
            waitFor([&] { return presentedInStack<YouTubeVideoDetailViewController>() == nullptr; }, kScreenDeadline))
            << shownScreens();
        settle();
    }

    void walkScreens() {
        walkShelves();
        walkOtherTabs();
        walkSync();
        walkSettings();
        walkLeads();
        walkDocument();
        ASSERT_FALSE(HasFatalFailure());
        walkFailedDownload();
        ASSERT_FALSE(HasFatalFailure());
        walkVideo();
    }

    // Germany, the United Kingdom and France, which the app has no text table for.
    int contentLocales() const override { return 3; }

    int m_checkedScreens = 0;
    dispatch::ManualClock m_loginClock{dispatch::Clock::system().now()};
};

TEST_P(LanguageJourney, TheInterfaceSpeaksOneLanguageAfterEverySwitchAndRestart) {
    if (ranInChildProcess()) {
        return;
    }
    // The web engine finds no graphics backend offscreen: a video opens as the lists open it, without its player.
    YouTubeListViewController::setVideoOpener(
        [](ui::ViewController* from, const YouTubeVideo& video, const QColor& tint) {
            auto* detail = new YouTubeVideoDetailViewController;
            detail->setPlayerEnabled(false);
            detail->setHighlightColor(tint);
            detail->setVideo(video);
            from->present(new ui::NavigationController(detail), ui::PresentationStyle::FullScreen, true);
        });
    struct OpenerReset {
        ~OpenerReset() { YouTubeListViewController::setVideoOpener({}); }
    } openerReset;
    LoginManager::setClock(&m_loginClock);
    // The first login in the English-speaking country.
    launch();
    ASSERT_NE(qobject_cast<LoginViewController*>(root()), nullptr) << shownScreens();
    logIn();
    LocaleViewController* chooser = nullptr;
    ASSERT_TRUE(waitFor([&] {
        chooser = rootIsTabBar() ? qobject_cast<LocaleViewController*>(tabs()->presentedViewController()) : nullptr;
        return chooser && chooser->locales().size() == std::size_t(contentLocales());
    })) << shownScreens();
    settle();
    tapCountry(chooser, [](const Locale* locale) { return locale->iso2() == QLatin1String("en"); });
    answerTrackingQuestion(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(LanguageSwitcher::getCurrentLanguage(), QStringLiteral("en"));
    walkScreens();
    ASSERT_FALSE(HasFatalFailure());

    switchLanguageTo(QStringLiteral("de"));
    ASSERT_FALSE(HasFatalFailure());
    walkScreens();
    ASSERT_FALSE(HasFatalFailure());

    switchLanguageTo(QStringLiteral("en"));
    ASSERT_FALSE(HasFatalFailure());
    walkScreens();
    ASSERT_FALSE(HasFatalFailure());

    // France has no table: the interface speaks the English table, all of it, and writes numbers the English way.
    switchLanguageTo(QStringLiteral("fr"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(LanguageSwitcher::interfaceLanguage(), QStringLiteral("en"));
    walkScreens();
    ASSERT_FALSE(HasFatalFailure());

    // German stored; the next morning the login has expired and the app starts on its login screen.
    switchLanguageTo(QStringLiteral("de"));
    ASSERT_FALSE(HasFatalFailure());
    m_loginClock.advance(std::chrono::hours(20));
    // A new process starts in the system's language; the restart in this process starts there too.
    LanguageSwitcher::setLanguage(LanguageSwitcher::systemLanguage());
    restart();
    ASSERT_NE(qobject_cast<LoginViewController*>(root()), nullptr) << shownScreens();
    EXPECT_EQ(LanguageSwitcher::getCurrentLanguage(), QStringLiteral("de"));
    step(QStringLiteral("login-after-restart"));
    expectOneLanguage(QStringLiteral("the login screen after a restart"));
    logIn();
    ASSERT_TRUE(waitFor([&] { return rootIsTabBar(); })) << shownScreens();
    walkShelves();
    ASSERT_FALSE(HasFatalFailure());
    walkSync();
    ASSERT_FALSE(HasFatalFailure());

    // A reset of the data forgets the country and logs out: the login screen that follows speaks the language a
    // first start speaks, as the next start will.
    const QString firstStartLanguage = LanguageSwitcher::languageCodeForTag(QLocale::system().uiLanguages().value(0));
    ASSERT_TRUE(selectTab(TabBarItems::Settings)) << shownScreens();
    SettingViewController* list = settingsList();
    ASSERT_NE(list, nullptr);
    SettingDetailViewController* syncGroup = openSettingsGroup(list, settingkeys::kSyncGroup);
    ASSERT_NE(syncGroup, nullptr);
    tapSettingRow(syncGroup, settingkeys::kResetSync);
    ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().isEmpty(); }, kScreenDeadline)) << shownScreens();
    expectOneLanguage(QStringLiteral("the reset question"));
    ASSERT_TRUE(testkit::pressAlertButton(text("YES", "Yes"))) << shownScreens();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<LoginViewController*>(root()) != nullptr; })) << shownScreens();
    settle();
    EXPECT_EQ(LanguageSwitcher::getCurrentLanguage(), firstStartLanguage);
    step(QStringLiteral("login-after-reset"));
    expectOneLanguage(QStringLiteral("the login screen after a reset"));
    EXPECT_GT(m_checkedScreens, 30);
}

INSTANTIATE_TEST_SUITE_P(Idioms, LanguageJourney, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return param.param == Idiom::Tablet ? std::string("Tablet") : std::string("Phone");
                         });

}  // namespace journeys
