// Freeing storage keeps what the user made: a salesperson draws on a document and puts it into the link basket,
// deletes the stored document from the sync tab, downloads it again there, and finds the drawing and the basket item
// as they were. Through the real app against the emulator, at both idioms, with a screenshot at each step.
#include "QVPDFKit/QVPDFViewController.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningPage.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/leads/capture/CameraCaptureViewController.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/shell/basket/LinkBasketViewCell.h"
#include "app/shell/basket/LinkBasketViewController.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/sync/SyncViewCell.h"
#include "app/shell/sync/SyncViewController.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/PDFExportViewController.h"
#include "app/viewer/PDFViewController.h"
#include "platform/device/Camera.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/journeys/JourneySteps.h"

#include <QFileInfo>
#include <QImage>
#include <QLineEdit>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace journeys {
namespace {

namespace testkit = ui::testkit;

class StorageJourneyTest : public JourneyTest {
protected:
    // A shareable PDF among the highlights, so that the first shelf after the login holds it; 0 when there is none.
    qint64 shareablePdfHighlight() const {
        for (const qint64 id : highlightIDs()) {
            const nlohmann::json* generated = document(id);
            if (generated && generated->value("file_mime_type", std::string()) == "application/pdf" &&
                generated->value("shareable", 0) == 1 &&
                generated->value("readconfirmation", nlohmann::json()) != nlohmann::json(1)) {
                return id;
            }
        }
        return 0;
    }

    // The sync tab, narrowed by its search field to the documents titled like `title`.
    SyncViewController* syncTabSearching(const QString& title) {
        EXPECT_TRUE(selectTab(TabBarItems::Sync));
        auto* sync = qobject_cast<SyncViewController*>(tabs()->screenNamed(QStringLiteral("SyncViewController")));
        if (!sync) {
            ADD_FAILURE() << "no sync screen";
            return nullptr;
        }
        EXPECT_TRUE(waitFor([&] {
            return sync->rebuildCount() > 0 && sync->loadingOverlay() == nullptr &&
                   !sync->wrappedFileCategories().empty();
        })) << "the sync tab shows the category tree";
        QLineEdit* field = sync->searchBar()->textField();
        if (field->text() != title) {
            field->clear();
            testkit::tap(field);
            typeText(field, title);
        }
        return sync;
    }

    // Waits until the sync tab's row of document `id` is on screen in `state`; the row, or nullptr.
    SyncViewCell* rowIn(SyncViewController* sync, qint64 id, SyncViewCell::ButtonState state,
                        std::chrono::milliseconds deadline = kScreenDeadline) {
        const bool shown = waitFor(
            [&] {
                SyncViewCell* row = sync->cellForFileID(id);
                return row && row->buttonState() == state;
            },
            deadline);
        const SyncViewCell* row = sync->cellForFileID(id);
        EXPECT_TRUE(shown) << "the row of document " << id << " shows state " << int(state) << ", not "
                           << (row ? int(row->buttonState()) : -1);
        settle();
        return shown ? sync->cellForFileID(id) : nullptr;
    }

    // The highlights shelf's cell of document `id`, on screen with its cover; nullptr when it is not.
    ShelfCell* shelfCellOf(qint64 id) const {
        for (ShelfCell* cell : visibleShelfCells(shelfIn(TabBarItems::Highlights))) {
            const File* file = cell->fileState() ? cell->fileState()->file() : nullptr;
            if (file && file->cmsID() == id && cell->coverView()->coverState() == CoverView::CoverState::Cover) {
                return cell;
            }
        }
        return nullptr;
    }

    // The basket tab lists one item, whose cover has come in.
    bool basketShowsItsCover() {
        auto* screen = qobject_cast<LinkBasketViewController*>(CustomTabBarController::findScreen(
            tab(TabBarItems::LinkBasket), QStringLiteral("LinkBasketViewController")));
        return screen && waitFor(
                             [&] {
                                 const auto cells = screen->tableView()->visibleCells();
                                 const auto* row =
                                     cells.size() == 1 ? qobject_cast<LinkBasketViewCell*>(cells.front()) : nullptr;
                                 return row && row->coverView()->coverState() == CoverView::CoverState::Cover;
                             },
                             kScreenDeadline);
    }
    // How many pictures page `page` (0-based) of the PDF file `path` draws; -1 when the file does not read.
    static int imagesOnPage(const QString& path, int page) {
        try {
            QPDF pdf;
            pdf.processFile(path.toLocal8Bit().constData());
            const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
            if (page < 0 || std::size_t(page) >= pages.size()) {
                return -1;
            }
            // Also the pictures of the forms the page draws: an export lays its drawings over the page as one.
            int images = 0;
            QPDFPageObjectHelper(pages[std::size_t(page)])
                .forEachImage(true, [&images](QPDFObjectHandle&, QPDFObjectHandle&, std::string const&) { ++images; });
            return images;
        } catch (const std::exception&) {
            return -1;
        }
    }

    // After the action menu's "Share" on a tablet: "Add to link basket", every page selected on the export screen,
    // exported with the drawings; the success message is closed and the export screen goes.
    void addEveryPageToTheBasketWithDrawings() {
        ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(text("ADD_TO_LINK_BASKET", "Add to link basket")); },
                            kScreenDeadline))
            << shownScreens();
        PDFExportViewController* exporting = nullptr;
        ASSERT_TRUE(waitFor([&] { return (exporting = presentedInStack<PDFExportViewController>()) != nullptr; }))
            << shownScreens();
        tapBarItem(exporting->selectButton());
        tapBarItem(exporting->exportButton());
        const QString withDrawings = text("WITH_ANNOTATIONS", "with Annotations");
        const QString added = text("BASKET_ADD_SUCCESSFULLY_TITLE", "Successfully added");
        ASSERT_TRUE(waitFor([&] {
            testkit::pressAlertButton(withDrawings);
            return testkit::visibleAlerts().contains(added);
        })) << shownScreens();
        ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok")));
        ASSERT_TRUE(waitFor([&] { return presentedInStack<PDFExportViewController>() == nullptr; })) << shownScreens();
    }
};

TEST_P(StorageJourneyTest, ADocumentDeletedFromTheDeviceComesBackWithItsDrawingAndBasketItem) {
    if (ranInChildProcess()) {
        return;
    }
    const qint64 documentID = shareablePdfHighlight();
    ASSERT_GT(documentID, 0) << "the generated content has a shareable PDF among the highlights";
    const QString title = QString::fromStdString((*document(documentID))["title"].get<std::string>());
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    using State = SyncViewCell::ButtonState;

    // The sync tab, searched for the document's title, stores it on the device from its row.
    SyncViewController* sync = syncTabSearching(title);
    ASSERT_NE(sync, nullptr);
    SyncViewCell* row = rowIn(sync, documentID, State::Download);
    ASSERT_NE(row, nullptr);
    testkit::tap(row->button());
    ASSERT_NE(rowIn(sync, documentID, State::Delete, kDeadline), nullptr);
    step(QStringLiteral("sync-stored"));

    // Opened from the highlights, the document gets a drawing and goes into the link basket.
    PDFViewController* pdf = openFromHighlights(documentID);
    ASSERT_NE(pdf, nullptr);
    File* file = pdf->currentFile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->downloaded());
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    int drawnPage = -1;
    drawStroke(pdf, &drawnPage);
    if (HasFatalFailure()) {
        return;
    }

    // The action menu's share puts the document, every page of it, into the link basket on a tablet; a phone has no
    // basket and mails the document as a link straight away (the recipients question is left with "Cancel" here).
    showBar(pdf);
    tapBarItem(barItem(pdf, "actionItem"));
    ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(text("SHARE", "Share")); }, kScreenDeadline))
        << shownScreens();
    const bool tablet = GetParam() == Idiom::Tablet;
    const int basketItems = tablet ? 1 : 0;
    std::optional<store::ObjectID> item;
    if (!tablet) {
        const QString recipient = text("RECIPIENT", "Recipient");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(recipient); }, kScreenDeadline))
            << shownScreens();
        EXPECT_FALSE(
            testkit::presented().join(QLatin1Char('|')).contains(text("ADD_TO_LINK_BASKET", "Add to link basket")));
        step(QStringLiteral("share-mail"));
        ASSERT_TRUE(testkit::pressAlertButton(text("CANCEL", "Cancel")));
        EXPECT_TRUE(LinkBasketManager::sharedInstance().getShareFiles().isEmpty());
    } else {
        addEveryPageToTheBasketWithDrawings();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), 1);
        item = LinkBasketManager::sharedInstance().getShareFiles().front()->objectID();
    }

    // Closed, the document keeps its drawing.
    showBar(pdf);
    tapBarItem(pdf->quitItem());
    testkit::pressAlertButton(text("YES", "Yes"));
    ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
    ASSERT_TRUE(drawingOnPage(file, drawnPage));
    const QString copy = Path::getContainedPath(file->filePath());
    ASSERT_TRUE(QFileInfo::exists(copy));

    // Back on the sync tab, the stored document is deleted from the device; the question says what stays.
    sync = syncTabSearching(title);
    row = rowIn(sync, documentID, State::Delete);
    ASSERT_NE(row, nullptr);
    testkit::tap(row->button());
    ASSERT_TRUE(waitFor([] { return testkit::visibleAlerts().contains(text("DELETE", "Delete")); }, kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("delete-question"));
    ASSERT_TRUE(testkit::pressAlertButton(text("YES", "Yes")));
    row = rowIn(sync, documentID, State::Download);
    ASSERT_NE(row, nullptr);
    step(QStringLiteral("deleted"));
    EXPECT_FALSE(QFileInfo::exists(copy)) << "the stored copy is gone";
    EXPECT_FALSE(file->downloaded());
    // What the salesperson made stays on the device.
    EXPECT_TRUE(drawingOnPage(file, drawnPage));
    EXPECT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), basketItems);
    if (GetParam() == Idiom::Tablet) {
        ASSERT_TRUE(selectTab(TabBarItems::LinkBasket));
        EXPECT_TRUE(basketShowsItsCover()) << "the basket lists the item with its cover";
        step(QStringLiteral("basket-while-deleted"));
        sync = syncTabSearching(title);
        row = rowIn(sync, documentID, State::Download);
        ASSERT_NE(row, nullptr);
    }

    // Downloaded again from its row, the document shows its drawing, and the basket still holds the item.
    testkit::tap(row->button());
    ASSERT_NE(rowIn(sync, documentID, State::Delete, kDeadline), nullptr);
    EXPECT_TRUE(file->downloaded());
    step(QStringLiteral("downloaded-again"));
    // The highlights show the document stored again, with its drawing.
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    EXPECT_TRUE(waitFor(
        [&] {
            ShelfCell* cell = shelfCellOf(documentID);
            return cell && cell->coverView()->isBadgeVisible(CoverView::Badge::Saved) &&
                   cell->coverView()->isBadgeVisible(CoverView::Badge::Drawings);
        },
        kScreenDeadline))
        << "the cover shows the stored document's drawing badge";
    step(QStringLiteral("highlights-with-drawing"));
    if (GetParam() == Idiom::Tablet) {
        // Opened, it shows the stroke where it was drawn.
        pdf = openFromHighlights(documentID);
        ASSERT_NE(pdf, nullptr);
        EXPECT_TRUE(waitFor(
            [&] {
                const QVRedliningObjectManager::ObjectList* objects = drawings.getRedliningObjectsForPage(drawnPage);
                return objects && !objects->isEmpty() && objects->front()->item()->isVisible();
            },
            kScreenDeadline))
            << "the document shows its drawing again";
        step(QStringLiteral("document-with-drawing"));
        showBar(pdf);
        tapBarItem(pdf->quitItem());
        testkit::pressAlertButton(text("YES", "Yes"));
        ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
    }
    const QList<ShareFile*> basket = LinkBasketManager::sharedInstance().getShareFiles();
    ASSERT_EQ(basket.size(), basketItems);
    if (GetParam() == Idiom::Tablet) {
        EXPECT_EQ(basket.front()->objectID(), item);
        EXPECT_EQ(basket.front()->file(), file);
        ASSERT_TRUE(selectTab(TabBarItems::LinkBasket));
        EXPECT_TRUE(basketShowsItsCover()) << "the basket lists the item with its cover";
        step(QStringLiteral("basket-again"));
    }
}

// On a tablet a salesperson frames a place on the page with the drawing tools' picture tool and takes a picture with
// the camera: the PDF screen comes back with the page, the stroke drawn before and the picture in the frame. The page
// then goes into the link basket with its drawings, and the exported copy carries the picture.
TEST_P(StorageJourneyTest, ACameraPictureGoesIntoADrawingAndLeavesWithTheExportedPage) {
    if (ranInChildProcess()) {
        return;
    }
    if (GetParam() == Idiom::Phone) {
        GTEST_SKIP() << "phones show documents without the drawing tools";
    }
    const qint64 documentID = shareablePdfHighlight();
    ASSERT_GT(documentID, 0) << "the generated content has a shareable PDF among the highlights";
    // What the camera sees: a picture of our own, in colours no page of the content has.
    QImage scene(640, 480, QImage::Format_RGB32);
    scene.fill(QColor(20, 160, 60));
    const QString picture = m_dir.filePath(QStringLiteral("camera-scene.png"));
    ASSERT_TRUE(scene.save(picture));
    const CameraShows cameraShows(picture);
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }

    PDFViewController* pdf = openFromHighlights(documentID);
    ASSERT_NE(pdf, nullptr);
    int drawnPage = -1;
    drawStroke(pdf, &drawnPage);
    if (HasFatalFailure()) {
        return;
    }
    const QString originalCopy = Path::getContainedPath(pdf->currentFile()->filePath());

    // The picture tool, a frame dragged on the page, and the camera.
    showBar(pdf);
    tapBarItem(barItem(pdf, "redliningItem"));
    ASSERT_TRUE(waitFor([&] { return pdf->isRedliningMenuVisible(); }, kScreenDeadline));
    testkit::tap(pdf->redliningMenuViewController()->imgButton());
    settle();
    QWidget* pages = pdf->pdfViewController()->view();
    testkit::drag(pages, QPoint(pages->width() / 4, pages->height() * 11 / 20),
                  QPoint(pages->width() * 3 / 5, pages->height() * 4 / 5), 12);
    settle();
    const QString camera = RedliningLanguageSwitcher::get(QStringLiteral("CAMERA"), QStringLiteral("Camera"));
    ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(camera); }, kScreenDeadline)) << shownScreens();
    CameraCaptureViewController* cameraScreen = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (ui::ViewController* shown : app().window()->presentationHost()->presentedControllers()) {
                cameraScreen = cameraScreen ? cameraScreen : qobject_cast<CameraCaptureViewController*>(shown);
            }
            return cameraScreen && cameraScreen->shutterButton()->isEnabled();
        },
        kScreenDeadline))
        << shownScreens();
    step(QStringLiteral("drawing-camera"));
    testkit::tap(cameraScreen->shutterButton());
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<ui::ViewController*> shown = app().window()->presentationHost()->presentedControllers();
            return std::none_of(shown.begin(), shown.end(), [](ui::ViewController* controller) {
                return qobject_cast<CameraCaptureViewController*>(controller) != nullptr;
            });
        },
        kScreenDeadline))
        << shownScreens();

    // The PDF screen is whole again: its pages, its toolbar, the stroke and the picture.
    ASSERT_EQ(fileScreen() ? fileScreen()->pdfViewController() : nullptr, pdf) << shownScreens();
    EXPECT_TRUE(pagesRendered());
    EXPECT_TRUE(pdf->isRedliningMenuVisible());
    const QVRedliningObjectManager::ObjectList* objects =
        QVRedliningObjectManager::getInstance().getRedliningObjectsForPage(drawnPage);
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(std::count_if(objects->begin(), objects->end(),
                            [](const auto& object) { return dynamic_cast<QVRedliningLineObject*>(object.get()); }),
              1);
    EXPECT_EQ(std::count_if(objects->begin(), objects->end(),
                            [](const auto& object) { return dynamic_cast<QVRedliningImageObject*>(object.get()); }),
              1);
    step(QStringLiteral("drawing-with-picture"));
    tapBarItem(barItem(pdf, "redliningItem"));
    ASSERT_TRUE(waitFor([&] { return !pdf->isRedliningMenuVisible(); }, kScreenDeadline));

    // The page leaves with its drawings: into the link basket as an exported copy.
    showBar(pdf);
    tapBarItem(barItem(pdf, "actionItem"));
    ASSERT_TRUE(waitFor([&] { return testkit::pressAlertButton(text("SHARE", "Share")); }, kScreenDeadline))
        << shownScreens();
    addEveryPageToTheBasketWithDrawings();
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), 1);
    const QString exported =
        Path::getContainedPath(LinkBasketManager::sharedInstance().getShareFiles().front()->localPath());
    ASSERT_FALSE(exported.isEmpty());
    // The exported copy's drawn page holds one picture more than the document's own page.
    // (The viewer counts pages from 1.)
    EXPECT_EQ(imagesOnPage(exported, drawnPage - 1), imagesOnPage(originalCopy, drawnPage - 1) + 1)
        << exported.toStdString();
    showBar(pdf);
    tapBarItem(pdf->quitItem());
    testkit::pressAlertButton(text("YES", "Yes"));
    ASSERT_TRUE(waitFor([&] { return fileScreen() == nullptr; })) << shownScreens();
    step(QStringLiteral("closed"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, StorageJourneyTest, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace journeys
