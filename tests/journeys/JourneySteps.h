#pragma once

// The steps the journeys share: logging in, choosing the country, answering the tracking question, the settings
// screens, the shelves' documents and the category browser, each walked through the real screens.
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningPage.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginViewController.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/leads/FormViewController.h"
#include "app/leads/NoteViewController.h"
#include "app/leads/ProductCell.h"
#include "app/leads/RadioButton.h"
#include "app/leads/ReportCell.h"
#include "app/leads/ReportManager.h"
#include "app/leads/ReportViewController.h"
#include "app/leads/capture/CameraCaptureViewController.h"
#include "app/leads/capture/PictureStrip.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/shell/basket/LinkBasketViewCell.h"
#include "app/shell/basket/LinkBasketViewController.h"
#include "app/shell/basket/ShareReadConfirmationViewController.h"
#include "app/shell/favorites/FavFolderPopoverViewController.h"
#include "app/shell/favorites/FavoriteFolderViewController.h"
#include "app/shell/library/CategoryViewController.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/locations/LocationTableViewController.h"
#include "app/shell/settings/SettingDetailViewController.h"
#include "app/shell/settings/SettingViewCell.h"
#include "app/shell/settings/SettingViewController.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewCell.h"
#include "app/shell/start/LocaleViewController.h"
#include "app/shell/sync/SyncViewController.h"
#include "app/video/ClickSegmentedControl.h"
#include "app/video/YouTubeListViewControllers.h"
#include "app/video/YouTubeMainViewController.h"
#include "app/video/YouTubeVideoCell.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/OverlayButton.h"
#include "app/viewer/OverlayViewController.h"
#include "app/viewer/PDFExportViewController.h"
#include "app/viewer/PDFThumbCoverCell.h"
#include "app/viewer/PDFThumbViewController.h"
#include "app/viewer/PDFViewController.h"
#include "emulator/generator/BusinessCardFactory.h"
#include "platform/device/Camera.h"
#include "platform/device/CameraView.h"
#include "platform/device/MailComposeController.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/journeys/JourneyWorld.h"
#include "tests/support/TestSupport.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace journeys {

namespace testkit = ui::testkit;

// A round trip to the server and an import: a search's answer, a category's file list.
constexpr std::chrono::seconds kSearchDeadline{20};

inline bool contains(const std::vector<qint64>& ids, qint64 id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

inline std::string describe(const std::vector<qint64>& ids) {
    std::string out;
    for (const qint64 id : ids) {
        out += (out.empty() ? "" : " ") + std::to_string(id);
    }
    return "[" + out + "]";
}

// Types `typed` into the first field of the alert on screen, as the user taps into it and types; false when no alert
// with a field is up.
inline bool typeIntoAlert(const QString& typed) {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("alertField") && widget->isVisible()) {
            testkit::tap(widget);
            typeText(widget, typed);
            return true;
        }
    }
    return false;
}

// The video proxy's page size, which the lists ask for.
constexpr int kVideoPage = 20;

// The entries a video list shows.
inline int entries(YouTubeListViewController* list) {
    ui::CollectionView* collection = list->collectionView();
    return collection->numberOfSections() > 0 ? collection->numberOfItemsInSection(0) : 0;
}

// Every entry on screen shows its thumbnail, where it has one.
inline bool thumbnailsShown(YouTubeListViewController* list) {
    const QList<ui::CollectionViewCell*> cells = list->collectionView()->visibleCells();
    return !cells.isEmpty() && std::all_of(cells.begin(), cells.end(), [](ui::CollectionViewCell* cell) {
        const auto* entry = qobject_cast<YouTubeShadowCollectionCellCollectionViewCell*>(cell);
        return entry && (entry->thumbnailUrl().isEmpty() || entry->hasImage());
    });
}

// Taps entry `item` of a video list, scrolled into view; false when the list has no such entry.
inline bool tapListEntry(YouTubeListViewController* list, int item) {
    ui::CollectionView* collection = list->collectionView();
    if (item >= entries(list)) {
        return false;
    }
    collection->scrollToItem(ui::IndexPath{0, item});
    collection->layoutIfNeeded();
    ui::CollectionViewCell* cell = collection->cellForItemAt(ui::IndexPath{0, item});
    if (!cell) {
        return false;
    }
    testkit::tap(collection->viewport(), cell->geometry().center());
    return true;
}

// Brings `widget` into view inside the scroll areas around it (the lead form scrolls, and its product table also
// sideways on phones) and taps it.
inline void tapInForm(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            area->ensureWidgetVisible(widget);
        }
    }
    testsupport::drainMainQueue();
    testkit::tap(widget);
}

// A label shows `full`, or as much of it as fits, ending in "…".
inline bool showsText(const QLabel* label, const QString& full) {
    const QString shown = label->text().simplified();
    return shown == full || (shown.endsWith(QChar(0x2026)) && full.startsWith(shown.chopped(1).trimmed()));
}

// While it lives, the fixture camera shows the picture file `path`.
class CameraShows {
public:
    explicit CameraShows(const QString& path) { qputenv(device::kCameraFixtureVariable, path.toLocal8Bit()); }
    ~CameraShows() { qunsetenv(device::kCameraFixtureVariable); }
    CameraShows(const CameraShows&) = delete;
    CameraShows& operator=(const CameraShows&) = delete;
};

class JourneyTest : public JourneyWorld {
protected:
    PDFExportViewController* exportScreen() const { return presentedInStack<PDFExportViewController>(); }

    // The export screen's page pictures are drawn by a queue of their own; the screenshot waits until every cell on
    // screen shows its page.
    bool pagePicturesDrawn(PDFExportViewController* exporting) {
        return waitFor([exporting] {
            const QList<ui::CollectionViewCell*> cells =
                exporting->thumbViewController()->collectionView()->visibleCells();
            return !cells.isEmpty() && std::all_of(cells.begin(), cells.end(), [](ui::CollectionViewCell* cell) {
                const auto* page = qobject_cast<PDFThumbCoverCell*>(cell);
                return page && page->hasPicture();
            });
        });
    }

    // Opens document `id` from the highlights and waits for its pages.
    PDFViewController* openFromHighlights(qint64 id) {
        EXPECT_TRUE(selectTab(TabBarItems::Highlights));
        ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
        const bool shown = highlights && waitFor([&] {
                               const std::vector<qint64> ids = shownIDs(highlights);
                               return std::find(ids.begin(), ids.end(), id) != ids.end();
                           });
        EXPECT_TRUE(shown) << "the highlights show document " << id;
        if (!shown || !doubleTapDocument(highlights, id)) {
            return nullptr;
        }
        const bool opened = waitFor([&] {
            return fileScreen() && fileScreen()->pdfViewController() &&
                   fileScreen()->pdfViewController()->pdfViewController();
        });
        EXPECT_TRUE(opened) << shownScreens();
        EXPECT_TRUE(opened && pagesRendered());
        return opened ? fileScreen()->pdfViewController() : nullptr;
    }

    // A tap on the page brings the document's bar.
    void showBar(PDFViewController* pdf) {
        if (pdf->isNavBarHidden()) {
            testkit::tap(pdf->pdfViewController()->view());
            ASSERT_TRUE(waitFor([&] { return !pdf->isNavBarHidden(); }, kScreenDeadline));
        }
    }

    static ui::BarButtonItem* barItem(PDFViewController* pdf, const char* name) {
        for (ui::BarButtonItem* item : pdf->rightBarItems()) {
            if (item->objectName() == QLatin1String(name)) {
                return item;
            }
        }
        return nullptr;
    }

    // The salesperson draws a stroke across the current page of `pdf` and the drawing is kept; `page` gets its number.
    void drawStroke(PDFViewController* pdf, int* page) {
        const int drawnPage = pdf->pdfViewController()->currentPage();
        *page = drawnPage;
        QWidget* pages = pdf->pdfViewController()->view();
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        if (GetParam() == Idiom::Tablet) {
            // The drawing toolbar's freehand pen draws a stroke across the page.
            showBar(pdf);
            tapBarItem(barItem(pdf, "redliningItem"));
            ASSERT_TRUE(waitFor([&] { return pdf->isRedliningMenuVisible(); }, kScreenDeadline));
            testkit::tap(pdf->redliningMenuViewController()->freehandButton());
            settle();
            testkit::drag(pages, QPoint(pages->width() / 3, pages->height() / 3),
                          QPoint(pages->width() * 2 / 3, pages->height() / 2), 12);
            settle();
            ASSERT_NE(drawings.getRedliningObjectsForPage(drawnPage), nullptr);
            step(QStringLiteral("drawing"));
            tapBarItem(barItem(pdf, "redliningItem"));
            ASSERT_TRUE(waitFor([&] { return !pdf->isRedliningMenuVisible(); }, kScreenDeadline));
        } else {
            // Phones show documents only and have no drawing tools: the stroke the salesperson drew goes onto the page
            // as the pen puts it there, and is saved with the document.
            QVRedliningPage* layer = QVRedliningPage::pageForNumber(drawnPage);
            ASSERT_NE(layer, nullptr);
            const QRectF bounds = layer->boundingRect();
            const QPointF from(bounds.width() / 4, bounds.height() / 3);
            const QPointF to(bounds.width() * 3 / 4, bounds.height() / 2);
            auto stroke = std::make_shared<QVRedliningLineObject>(bounds);
            stroke->setRedliningPage(layer);
            stroke->performDrawOperation(from, QVRedliningObject::kGestureBegan);
            stroke->setParentLayer(layer);
            stroke->setSuperLayerFrame(layer->frame());
            constexpr int kMoves = 12;
            for (int move = 1; move <= kMoves; ++move) {
                stroke->performDrawOperation(from + (to - from) * move / kMoves, QVRedliningObject::kGestureChanged);
            }
            stroke->performDrawOperation(to, QVRedliningObject::kGestureEnded);
            drawings.addRedliningObject(stroke, drawnPage);
            step(QStringLiteral("drawing"));
            ASSERT_TRUE(drawings.saveRedliningToFile(QString()));
        }
    }

    // The current user's drawing of the document on `page`, as the drawing file holds it.
    static bool drawingOnPage(const File* file, int page) {
        const std::optional<QVRedliningObjectManager::PageMap> pages =
            QVRedliningObjectManager::loadRedliningForPDFID(file->getUserRedliningId());
        if (!pages) {
            return false;
        }
        const auto found = pages->find(page);
        return found != pages->end() && !found->second.isEmpty();
    }

    // Whether the analytics services heard from the app at all.
    bool analyticsHeardOf() const { return serverAnswered("/analytics/"); }

    // The settings group list of the settings tab, once it lists the groups.
    SettingViewController* settingsList() {
        SettingViewController* list = nullptr;
        const bool listed = waitFor(
            [&] {
                list =
                    qobject_cast<SettingViewController*>(tabs()->screenNamed(QStringLiteral("SettingViewController")));
                return list && !list->groups().isEmpty() && list->tableView()->visibleCells().size() > 0;
            },
            kScreenDeadline);
        EXPECT_TRUE(listed) << shownScreens();
        return listed ? list : nullptr;
    }

    // Taps the group row titled by `key` in the list: tablets fill the detail beside it, phones push it.
    SettingDetailViewController* openSettingsGroup(SettingViewController* list, const QString& key) {
        const QVariantList& groups = list->groups();
        int row = -1;
        for (int i = 0; i < groups.size() && row < 0; ++i) {
            row = groups.at(i).toMap().value(QStringLiteral("key")).toString() == key ? i : -1;
        }
        if (row < 0) {
            ADD_FAILURE() << "the settings list has no group " << key.toStdString();
            return nullptr;
        }
        list->tableView()->scrollToItem(ui::IndexPath::forRow(row, 0));
        settle();
        ui::TableViewCell* cell = list->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0));
        if (!cell) {
            ADD_FAILURE() << "the group row " << key.toStdString() << " is not on screen";
            return nullptr;
        }
        testkit::tap(cell, QPoint(24, cell->height() / 2));
        SettingDetailViewController* detail = nullptr;
        const bool shown = waitFor(
            [&] {
                detail =
                    GetParam() == Idiom::Tablet
                        ? list->detailVC()
                        : qobject_cast<SettingDetailViewController*>(list->navigationController()->topViewController());
                return detail && detail->getGroup().value(QStringLiteral("key")).toString() == key;
            },
            kScreenDeadline);
        EXPECT_TRUE(shown) << "the group " << key.toStdString() << " opens; " << shownScreens();
        settle();
        return shown ? detail : nullptr;
    }

    // Taps the row of setting `key` in the detail screen where its caption is.
    void tapSettingRow(SettingDetailViewController* detail, const QString& key) {
        const QVariantList settings = detail->getGroup().value(QStringLiteral("settings")).toList();
        for (int i = 0; i < settings.size(); ++i) {
            if (settings.at(i).toMap().value(QStringLiteral("key")).toString() == key) {
                detail->tableView()->scrollToItem(ui::IndexPath::forRow(i, 0));
                settle();
                ui::TableViewCell* cell = detail->tableView()->cellForRowAt(ui::IndexPath::forRow(i, 0));
                ASSERT_NE(cell, nullptr) << key.toStdString();
                testkit::tap(cell, QPoint(24, cell->height() / 2));
                return;
            }
        }
        ADD_FAILURE() << "the group has no row " << key.toStdString();
    }

    // The country chooser, opened from the country row of the settings' locale group once it offers both countries;
    // `list` gets the settings list it was opened from.
    LocaleViewController* openCountryChooserInSettings(SettingViewController** list) {
        EXPECT_TRUE(selectTab(TabBarItems::Settings)) << shownScreens();
        *list = settingsList();
        SettingDetailViewController* localeGroup =
            *list ? openSettingsGroup(*list, settingkeys::kLocaleGroup) : nullptr;
        if (!localeGroup) {
            ADD_FAILURE() << "no locale group in the settings";
            return nullptr;
        }
        tapSettingRow(localeGroup, settingkeys::kCurrentLocale);
        LocaleViewController* chooser = nullptr;
        const bool shown = waitFor(
            [&] {
                chooser = qobject_cast<LocaleViewController*>(tabs()->presentedViewController());
                return chooser && chooser->locales().size() == std::size_t(contentLocales());
            },
            kScreenDeadline);
        EXPECT_TRUE(shown) << shownScreens();
        settle();
        return shown ? chooser : nullptr;
    }

    // Goes back from a phone's pushed detail screen to the group list; tablets show both at once.
    void backToSettingsList(SettingViewController* list) {
        if (GetParam() == Idiom::Phone && list->navigationController()->topViewController() != list) {
            list->navigationController()->popViewController(false);
            ASSERT_TRUE(
                waitFor([&] { return list->navigationController()->topViewController() == list; }, kScreenDeadline));
            settle();
        }
    }

    // Busy views left standing over the shelf (also ones fading out, which still cover it), with their alpha.
    static std::string busyViewsOn(ShelfViewController* shelf) {
        std::string out;
        for (const LoadView* busy : shelf->view()->findChildren<LoadView*>()) {
            if (busy->isVisible()) {
                out += (out.empty() ? "" : ", ") + std::string("alpha ") + std::to_string(busy->alpha());
            }
        }
        return out;
    }

    // Every shelf cell on screen shows its cover and its document's title.
    void expectCoversAndTitles(ShelfViewController* shelf) {
        const bool covered = waitFor([&] {
            const std::vector<ShelfCell*> cells = visibleShelfCells(shelf);
            return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](ShelfCell* cell) {
                return cell->coverView()->coverState() == CoverView::CoverState::Cover;
            });
        });
        EXPECT_TRUE(covered) << "every document on screen shows its cover";
        for (ShelfCell* cell : visibleShelfCells(shelf)) {
            const File* file = cell->fileState() ? cell->fileState()->file() : nullptr;
            ASSERT_NE(file, nullptr);
            const nlohmann::json* generated = document(file->cmsID().value_or(0));
            ASSERT_NE(generated, nullptr);
            // The title wraps onto lines of the cell and may end in "…" where it does not fit.
            const QString shown = cell->titleLabel()->text().simplified();
            const QString title = QString::fromStdString((*generated)["title"].get<std::string>());
            const bool elided = shown.endsWith(QChar(0x2026)) && title.startsWith(shown.chopped(1).trimmed());
            EXPECT_TRUE(shown == title || elided)
                << "\"" << shown.toStdString() << "\" for \"" << title.toStdString() << "\"";
            EXPECT_TRUE(cell->titleLabel()->isVisible());
        }
    }

    // The category browser's levels from the top, tapping the row of each category of `path`.
    // `reached` tells whether the last level was chosen.
    void browseCategories(const std::vector<std::string>& path, ShelfViewController* shelf, bool* reached) {
        *reached = false;
        ui::NavigationController* browser = nullptr;
        if (GetParam() == Idiom::Tablet) {
            auto* top = qobject_cast<CategoryViewController*>(CustomTabBarController::findScreen(
                tab(TabBarItems::Categories), QStringLiteral("CategoryViewController")));
            ASSERT_NE(top, nullptr);
            browser = top->navigationController();
        } else {
            // Phones present the browser from the shelf's left bar button.
            browser = qobject_cast<ui::NavigationController*>(shelf->catController());
            ASSERT_NE(browser, nullptr);
            tapBarItem(shelf->navigationItem()->leftBarButtonItem());
            ASSERT_TRUE(waitFor([&] { return browser->presentingViewController() != nullptr; }, kScreenDeadline))
                << shownScreens();
        }
        ASSERT_NE(browser, nullptr);
        for (std::size_t level = 0; level < path.size(); ++level) {
            auto* screen = qobject_cast<CategoryViewController*>(browser->topViewController());
            ASSERT_NE(screen, nullptr);
            int row = -1;
            // The login's sequence fetches the category tree; the level then lists what its import stored.
            ASSERT_TRUE(waitFor([&] { return serverAnswered("/api2/category/list/" + localeID()); }))
                << "the app asks for the category tree";
            // The first import stores each new category as it reads it and links the tree when it has read them
            // all, so a level read in between lists categories of every depth: the level is taken once it lists
            // only its own.
            const std::set<std::string> own = categoriesBelow(level == 0 ? std::string() : path[level - 1]);
            const bool listed = waitFor(
                [&] {
                    row = -1;
                    const std::vector<FileCategory*> rows = screen->categories();
                    for (std::size_t i = 0; i < rows.size(); ++i) {
                        const std::string id = rows[i]->cmsID() ? std::to_string(*rows[i]->cmsID()) : std::string();
                        if (!own.contains(id)) {
                            return false;
                        }
                        if (id == path[level]) {
                            row = int(i);
                        }
                    }
                    return row >= 0;
                },
                kScreenDeadline);
            step(QStringLiteral("categories-level-%1").arg(level + 1));
            ASSERT_TRUE(listed) << "level " << level + 1 << " lists category " << path[level] << "; the screen says \""
                                << screen->emptyLabel()->text().toStdString() << "\"";
            screen->tableView()->layoutIfNeeded();
            ui::TableViewCell* cell = screen->tableView()->cellForRowAt(ui::IndexPath{0, row});
            ASSERT_NE(cell, nullptr);
            testkit::tap(cell);
            if (level + 1 < path.size()) {
                ASSERT_TRUE(waitFor([&] { return browser->topViewController() != screen; }, kScreenDeadline));
            }
        }
        if (GetParam() == Idiom::Phone) {
            // The last level's choice closes the browser over the shelf.
            ASSERT_TRUE(waitFor([&] { return browser->presentingViewController() == nullptr; }, kScreenDeadline))
                << shownScreens();
        }
        *reached = true;
    }
};

}  // namespace journeys
