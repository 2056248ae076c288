// Every screen that shows a document's or a category's title, walked at the phone idiom in German with the demo
// content generator's longest titles: the screens are built as the app builds them (its tab bar, the shelves' own
// buttons, the overlay's tap) over the emulator's generated content, and every label on screen that shows a title
// must show whole words. A screen that shows titles is one more row of the table below.
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/TimestampManager.h"
#include "app/shell/favorites/FavFolderPopoverViewController.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "app/shell/sync/SyncViewController.h"
#include "app/viewer/DocumentViewer.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/OverlayViewController.h"
#include "emulator/generate/ContentTables.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/app/viewer/ScreensAtRest.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
using emulator::tables::Language;

const QChar kEllipsis(0x2026);
// The smallest a title may be made to keep a word whole: a word that fits its place at this size must not be cut.
constexpr double kSmallestReadable = 0.7;

void settleScreens() {
    testsupport::drainMainQueue();
    EXPECT_TRUE(testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; }));
    testsupport::drainMainQueue();
}

// The generator's document titles ("<kind> <subject> <number>") longest first, and its office documents' fixed ones.
QStringList longestDocumentTitles() {
    QStringList titles;
    for (int kind = 0; kind < emulator::tables::kTitleWords; ++kind) {
        for (int subject = 0; subject < emulator::tables::kTitleWords; ++subject) {
            titles.append(QStringLiteral("%1 %2 %3")
                              .arg(QString::fromUtf8(emulator::tables::documentKind(Language::German, kind)),
                                   QString::fromUtf8(emulator::tables::documentSubject(Language::German, subject)))
                              .arg(100 + kind * 8 + subject));
        }
    }
    std::stable_sort(titles.begin(), titles.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    titles.prepend(QStringLiteral("Produktpräsentation"));
    return titles;
}

// `text` as one line of words, for comparing a label's text with a title.
QString flattened(const QString& text) {
    return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

// The title of `titles` that `text` shows, whole or cut short with "…"; empty when it shows none.
QString titleShownIn(const QString& text, const QStringList& titles) {
    const QString shown = flattened(text);
    if (shown.isEmpty()) {
        return {};
    }
    for (const QString& title : titles) {
        if (shown == title) {
            return title;
        }
    }
    if (shown.endsWith(kEllipsis)) {
        const QString start = shown.chopped(1).trimmed();
        for (const QString& title : titles) {
            if (!start.isEmpty() && title.startsWith(start)) {
                return title;
            }
        }
    }
    return {};
}

// What is wrong with `lines` as the shown form of `title` in a place `width` wide at `font`: a word left out without
// "…", or a word cut at a character although it would fit whole at the smallest readable size.
QString wordFaults(const QString& title, const QStringList& lines, QFont font, int width) {
    const QString faults = testsupport::wrappingFaults(title, lines);
    if (!faults.isEmpty()) {
        return faults;
    }
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, int(font.pixelSize() * kSmallestReadable)));
    } else {
        font.setPointSizeF(font.pointSizeF() * kSmallestReadable);
    }
    const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (!line.endsWith(kEllipsis)) {
            continue;
        }
        const QStringList tokens = line.chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.isEmpty() || words.contains(tokens.last())) {
            continue;
        }
        for (const QString& word : words) {
            if (word.startsWith(tokens.last()) && QFontMetrics(font).horizontalAdvance(word) <= width) {
                return QStringLiteral("\"%1\" is cut to \"%2\" though it fits whole when smaller").arg(word, line);
            }
        }
    }
    return {};
}

// The controllers shown in `controller`'s tree: its children, and what it presents.
void collectControllers(ui::ViewController* controller, std::vector<ui::ViewController*>* found) {
    if (!controller) {
        return;
    }
    found->push_back(controller);
    for (ui::ViewController* child : controller->childViewControllers()) {
        collectControllers(child, found);
    }
    if (ui::ViewController* presented = controller->presentedViewController();
        presented && presented->presentingViewController() == controller) {
        collectControllers(presented, found);
    }
}

// The current user's state of the document `cmsID`.
FileState* stateOf(qint64 cmsID) {
    const std::vector<FileState*> states =
        store::records::defaultContext().fetch<FileState>(FileState::fetchRequest().where(store::Predicate::equal(
            QStringLiteral("user"), QVariant::fromValue(AccountManager::currentUser()->objectID()))));
    for (FileState* state : states) {
        if (state->file() && state->file()->cmsID() == cmsID) {
            return state;
        }
    }
    return nullptr;
}

class TitlesOnThePhoneTest;

struct TitleScreen {
    const char* name;
    // Brings the screen up in the window, as the user reaches it.
    std::function<void(TitlesOnThePhoneTest&)> show;
};

class TitlesOnThePhoneTest : public LibraryTestWorld, public ::testing::WithParamInterface<TitleScreen> {
public:
    void SetUp() override {
        LibraryTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        DocumentViewerServices::setShared(std::make_shared<DocumentViewer>());
        useIdiom(ui::Idiom::Phone);
        // The server's documents are given the generator's longest titles, and the app syncs them as it does any
        // change; the categories keep the generator's own titles, which are all of its category titles.
        const QStringList longest = longestDocumentTitles();
        int next = 0;
        for (const nlohmann::json& document : generated()["documents"]) {
            edit("PATCH", "/_control/content/documents/" + idText(document["id"]),
                 {{"title", longest.at(next++ % longest.size()).toStdString()}});
        }
        TimestampManager::resetAllTimestamps();
        ASSERT_TRUE(syncAll());
        clearRequestLog();
        for (const QString& title : longest) {
            m_titles.append(title);
        }
        for (FileCategory* category :
             store::records::defaultContext().fetch<FileCategory>(FileCategory::fetchRequest())) {
            m_titles.append(category->name());
        }
        // Folders are named by the user; one named like a long title.
        m_titles.append(QStringLiteral("Schulungsunterlagen Außenmöbel und Bürostühle Frühjahrsmesse"));
        // Longest first, so that a title cut short is taken for the longest it begins.
        std::stable_sort(m_titles.begin(), m_titles.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        LanguageSwitcher::setLanguage(QStringLiteral("de"));
    }

    void TearDown() override {
        SyncManager::sharedInstance()->stop();
        DocumentViewerServices::setShared(nullptr);
        LibraryTestWorld::TearDown();
    }

    using LibraryTestWorld::showWindow;
    ui::Window* window() const { return m_window.get(); }

    // Every fault of the titles the window shows now: labels of the UI layer as they draw, plain labels (which clip),
    // and the navigation bars' titles.
    QStringList faultsOnScreen() {
        QStringList faults;
        int titles = 0;
        auto check = [&](const QString& where, const QString& title, const QStringList& lines, const QFont& font,
                         int width) {
            ++titles;
            const QString fault = wordFaults(title, lines, font, width);
            if (!fault.isEmpty()) {
                faults.append(QStringLiteral("%1 shows \"%2\" as \"%3\": %4")
                                  .arg(where, title, lines.join(QLatin1Char('|')), fault));
            }
        };
        const QList<QWidget*> widgets = m_window->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            if (!widget->isVisible() || widget->width() <= 0 || !widget->visibleRegion().boundingRect().isValid()) {
                continue;
            }
            // Named after the nearest holder of a class of its own (a cell, a screen's view), not a plain container.
            const QWidget* holder = widget->parentWidget() ? widget->parentWidget() : widget;
            while (holder->parentWidget() &&
                   QLatin1String(holder->metaObject()->className()) == QLatin1String("QWidget")) {
                holder = holder->parentWidget();
            }
            const QString where = QString::fromLatin1(holder->metaObject()->className());
            if (auto* label = qobject_cast<ui::Label*>(widget)) {
                const QString title = titleShownIn(label->text(), m_titles);
                if (!title.isEmpty()) {
                    check(where, title, label->shownLines(), label->font(), label->contentsRect().width());
                }
            } else if (auto* plain = qobject_cast<QLabel*>(widget)) {
                const QString title = titleShownIn(plain->text(), m_titles);
                if (title.isEmpty()) {
                    continue;
                }
                // A plain label draws its text as it is and clips what its box does not hold.
                QStringList lines = plain->text().split(QLatin1Char('\n'));
                const int width = plain->contentsRect().width() - std::max(0, plain->indent());
                for (QString& line : lines) {
                    if (!plain->wordWrap() && plain->fontMetrics().horizontalAdvance(line) > width) {
                        QString kept = line;
                        while (!kept.isEmpty() && plain->fontMetrics().horizontalAdvance(kept) > width) {
                            kept.chop(1);
                        }
                        line = kept + kEllipsis;
                    }
                }
                check(where, title, lines, plain->font(), width);
            }
        }
        std::vector<ui::ViewController*> controllers;
        collectControllers(m_window->rootViewController(), &controllers);
        for (ui::ViewController* controller : controllers) {
            auto* stack = qobject_cast<ui::NavigationController*>(controller);
            if (!stack || !stack->isViewLoaded() || !stack->view()->isVisible() || stack->isNavigationBarHidden() ||
                !stack->topViewController()) {
                continue;
            }
            const QString title = titleShownIn(stack->topViewController()->navigationItem()->title(), m_titles);
            if (title.isEmpty()) {
                continue;
            }
            // The bar draws its title in its own font, made bold, in the room between its items.
            QFont barFont = stack->navigationBar()->font();
            barFont.setBold(true);
            check(QStringLiteral("the bar of ") +
                      QString::fromLatin1(stack->topViewController()->metaObject()->className()),
                  title, stack->shownTitle().split(QLatin1Char('\n')), barFont, stack->titleFrame().width());
        }
        if (titles == 0) {
            faults.append(QStringLiteral("no title is on screen"));
        }
        return faults;
    }

    // The app's tab bar in the window, with the tab of `tag` chosen, and its shelf once idle.
    ShelfViewController* showTab(TabBarItems::Tag tag) {
        if (!m_tabs) {
            // Made now, in the language the test chose: the tabs take their titles from the items.
            m_items = std::make_unique<TabBarItems>();
            m_tabs = CustomTabBarController::makeWithItems(*m_items);
            showWindow(m_tabs);
        }
        ui::ViewController* chosen = nullptr;
        for (ui::ViewController* tab : m_tabs->viewControllers()) {
            if (tab->tabBarItem()->tag() == tag) {
                chosen = tab;
            }
        }
        EXPECT_NE(chosen, nullptr);
        if (!chosen) {
            return nullptr;
        }
        m_tabs->setSelectedViewController(chosen);
        auto* shelf = qobject_cast<ShelfViewController*>(
            CustomTabBarController::findScreen(chosen, QStringLiteral("ShelfViewController")));
        EXPECT_NE(shelf, nullptr);
        if (shelf) {
            waitUntilIdle(shelf);
        }
        return shelf;
    }

    // How many requests the server logged whose path holds `part`.
    int requestsContaining(const std::string& part) {
        int found = 0;
        for (const std::string& request : loggedRequests()) {
            found += request.find(part) != std::string::npos ? 1 : 0;
        }
        return found;
    }

    static void waitUntilIdle(ShelfViewController* shelf) {
        EXPECT_TRUE(testsupport::spinUntil([shelf] { return shelf->busyView() == nullptr; }));
        settleScreens();
        shelf->collectionView()->layoutIfNeeded();
    }

    // The category browser presented from the categories shelf's left button, as a phone shows it.
    ui::NavigationController* openCategoryBrowser(ShelfViewController* shelf) {
        shelf->navigationItem()->leftBarButtonItem()->trigger();
        settleScreens();
        auto* stack = qobject_cast<ui::NavigationController*>(shelf->catController());
        EXPECT_NE(stack, nullptr);
        return stack;
    }

    // The rows from the top level down to the first leaf with documents, tapped as the user would.
    static void chooseFullestLeaf(ui::NavigationController* stack) {
        for (int level = 0; level < 4; ++level) {
            auto* screen = qobject_cast<CategoryViewController*>(stack->topViewController());
            if (!screen) {
                return;
            }
            const std::vector<FileCategory*> rows = screen->categories();
            if (rows.empty()) {
                return;
            }
            // The row with the longest name, so the shelf's bar shows it.
            const auto longest = std::max_element(rows.begin(), rows.end(), [](FileCategory* a, FileCategory* b) {
                return a->name().size() < b->name().size();
            });
            screen->didSelectRowAt(*screen->tableView(), ui::IndexPath{0, int(longest - rows.begin())});
            settleScreens();
        }
    }

    FavoriteFolder* makeFavoritesInAFolder() {
        FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(m_titles.first());
        int made = 0;
        for (qint64 id : highlightIDs()) {
            FileState* state = stateOf(id);
            if (state && made < 4) {
                state->setFavorite(true);
                state->addToFavoriteFolder(folder);
                ++made;
            }
        }
        EXPECT_FALSE(store::records::defaultContext().save().has_value());
        return folder;
    }

    std::unique_ptr<TabBarItems> m_items;
    CustomTabBarController* m_tabs = nullptr;
    QStringList m_titles;
};

// The screens that show titles, each reached as the user reaches it.
const TitleScreen kScreens[] = {
    {"highlights", [](TitlesOnThePhoneTest& t) { t.showTab(TabBarItems::Highlights); }},
    {"category-browser",
     [](TitlesOnThePhoneTest& t) {
         if (ShelfViewController* shelf = t.showTab(TabBarItems::Categories)) {
             t.openCategoryBrowser(shelf);
         }
     }},
    {"category-shelf",
     [](TitlesOnThePhoneTest& t) {
         if (ShelfViewController* shelf = t.showTab(TabBarItems::Categories)) {
             if (ui::NavigationController* stack = t.openCategoryBrowser(shelf)) {
                 TitlesOnThePhoneTest::chooseFullestLeaf(stack);
             }
             t.showTab(TabBarItems::Categories);
         }
     }},
    {"category-list",
     [](TitlesOnThePhoneTest& t) {
         if (ShelfViewController* shelf = t.showTab(TabBarItems::Categories)) {
             if (ui::NavigationController* stack = t.openCategoryBrowser(shelf)) {
                 TitlesOnThePhoneTest::chooseFullestLeaf(stack);
             }
             shelf->layoutButton()->trigger();
             t.showTab(TabBarItems::Categories);
         }
     }},
    {"favourites",
     [](TitlesOnThePhoneTest& t) {
         t.makeFavoritesInAFolder();
         t.showTab(TabBarItems::Favorites);
     }},
    {"favourite-folders",
     [](TitlesOnThePhoneTest& t) {
         t.makeFavoritesInAFolder();
         if (ShelfViewController* shelf = t.showTab(TabBarItems::Favorites)) {
             shelf->navigationItem()->leftBarButtonItem()->trigger();
             settleScreens();
         }
     }},
    {"search",
     [](TitlesOnThePhoneTest& t) {
         ShelfViewController* shelf = t.showTab(TabBarItems::Highlights);
         if (!shelf) {
             return;
         }
         // The kind word the longest titles share, searched as the user searches: typed, then the search button.
         shelf->searchBar()->setText(QStringLiteral("Schulungsunterlage"));
         emit shelf->searchBar()->searchButtonClicked();
         EXPECT_TRUE(testsupport::spinUntil(
             [&] { return t.requestsContaining("/search/") > 0 && shelf->busyView() == nullptr; }));
         TitlesOnThePhoneTest::waitUntilIdle(shelf);
     }},
    {"file-details",
     [](TitlesOnThePhoneTest& t) {
         ShelfViewController* shelf = t.showTab(TabBarItems::Highlights);
         if (!shelf) {
             return;
         }
         ui::CollectionView* collection = shelf->collectionView();
         ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, 0});
         ASSERT_NE(cell, nullptr);
         testkit::tap(collection->viewport(), cell->geometry().center());
         EXPECT_TRUE(testsupport::spinUntil([shelf] { return shelf->overlay() != nullptr; }));
         settleScreens();
     }},
    {"document-viewer",
     [](TitlesOnThePhoneTest& t) {
         ShelfViewController* shelf = t.showTab(TabBarItems::Highlights);
         if (!shelf) {
             return;
         }
         // The PDF with the longest title, opened by a double tap as the user opens it: its title is in the bar.
         ui::CollectionView* collection = shelf->collectionView();
         int chosen = -1;
         qsizetype longest = 0;
         for (int item = 0; item < collection->numberOfItemsInSection(0); ++item) {
             FileState* state = shelf->objectAt<FileState>(ui::IndexPath{0, item});
             File* file = state ? state->file() : nullptr;
             if (file && file->fileURL().endsWith(QStringLiteral(".pdf")) && file->title().size() > longest) {
                 longest = file->title().size();
                 chosen = item;
             }
         }
         ASSERT_GE(chosen, 0);
         collection->scrollToItem(ui::IndexPath{0, chosen});
         collection->layoutIfNeeded();
         ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, chosen});
         ASSERT_NE(cell, nullptr);
         testkit::doubleTap(collection->viewport(), cell->geometry().center());
         ASSERT_TRUE(testsupport::spinUntil(
             [&t] {
                 auto* stack = qobject_cast<ui::NavigationController*>(t.m_tabs->presentedViewController());
                 return stack && qobject_cast<FileViewController*>(stack->topViewController());
             },
             std::chrono::seconds(60)));
         EXPECT_TRUE(testsupport::spinUntil([&t] { return screensAtRest(t.window()); }));
         settleScreens();
         // The document opens with its bars hidden; a tap on the page brings them.
         auto* stack = qobject_cast<ui::NavigationController*>(t.m_tabs->presentedViewController());
         ASSERT_NE(stack, nullptr);
         testkit::tap(t.window(), t.window()->rect().center());
         EXPECT_TRUE(testsupport::spinUntil(
             [stack] { return !stack->isNavigationBarHidden() && stack->navigationBar()->isVisible(); }));
         EXPECT_TRUE(testsupport::spinUntil([&t] { return screensAtRest(t.window()); }));
         settleScreens();
     }},
    {"favourite-folder-chooser",
     [](TitlesOnThePhoneTest& t) {
         t.makeFavoritesInAFolder();
         // As the file details' star presents it on a phone: the folders to file a document in, full screen.
         auto* chooser = new FavFolderPopoverViewController;
         auto* stack = new ui::NavigationController(chooser);
         stack->setTranslucent(false);
         t.showWindow(stack);
         settleScreens();
     }},
    {"sync",
     [](TitlesOnThePhoneTest& t) {
         auto* screen = new SyncViewController(SyncManager::sharedInstance());
         t.showWindow(new CustomNavigationController(screen));
         EXPECT_TRUE(testsupport::spinUntil(
             [screen] {
                 return screen->rebuildCount() > 0 && screen->loadingOverlay() == nullptr && !screen->isBuildingTree();
             },
             std::chrono::seconds(60)));
         screen->expandAll();
         settleScreens();
     }},
};

TEST_P(TitlesOnThePhoneTest, ShowsEveryTitleInWholeWords) {
    const TitleScreen& screen = GetParam();
    screen.show(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(m_window, nullptr);
    // The screenshot shows the screen finished: covers in, no spinner turning.
    EXPECT_TRUE(testsupport::spinUntil(
        [this] {
            for (ui::ActivityIndicator* spinner : m_window->findChildren<ui::ActivityIndicator*>()) {
                if (spinner->isVisible() && spinner->isAnimating()) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(30)));
    settleScreens();
    const QStringList faults = faultsOnScreen();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("titles-phone-de-") + QString::fromLatin1(screen.name))
                     .isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Screens, TitlesOnThePhoneTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<TitleScreen>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace backendtest
