// Freeing storage keeps what the user made: a salesperson draws on a document and puts it into the link basket,
// deletes the stored document from the sync tab, downloads it again there, and finds the drawing and the basket item
// as they were. Through the real app against the emulator, at both idioms, with a screenshot at each step.
#include "QVPDFKit/QVPDFViewController.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningPage.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/theme/GradientButton.h"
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
#include "platform/store/ActiveRecord.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/journeys/JourneySteps.h"

#include <QFileInfo>
#include <QLineEdit>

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

INSTANTIATE_TEST_SUITE_P(Idioms, StorageJourneyTest, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace journeys
