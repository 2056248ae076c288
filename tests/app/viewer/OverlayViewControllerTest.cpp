// The file-detail overlay over the highlights shelf, against the emulator's generated content: what it shows at both
// idioms and in German, which taps close it, the favourite toggle without folders (the requests and a restart), and
// the download button through the sync manager (queued, progress, the end of a download, offline, a soft-deleted
// document, too little space, a failed download).
#include "QVPDFKit/QVPDFDocument.h"
#include "app/backend/FavoriteToggle.h"
#include "app/backend/FileDownloadOperation.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/theme/CustProgressView.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "app/viewer/DocumentViewer.h"
#include "app/viewer/FileOpener.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/OverlayButton.h"
#include "app/viewer/OverlayViewController.h"
#include "app/viewer/PDFExportPopover.h"
#include "app/viewer/PDFExportViewController.h"
#include "app/viewer/PDFThumbViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/MailComposeController.h"
#include "platform/device/SystemOpener.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/foundation/tracking/TrackingSink.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/app/viewer/ScreensAtRest.h"
#include "tests/support/InterfaceTexts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

namespace backendtest {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

class OverlayTest : public LibraryTestWorld {
protected:
    void SetUp() override {
        LibraryTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The favourite requests go out only where the deployment syncs favourites.
        writeDeployment(QStringLiteral("personal"),
                        {{QStringLiteral("LoginSecret"), QString::fromStdString(m_generated["appSecret"])},
                         {QStringLiteral("EnableFavoriteSync"), true}});
        DocumentViewerServices::setShared(std::make_shared<DocumentViewer>());
    }
    void TearDown() override {
        control("DELETE", "/_control/faults");
        TrackingManager::reset();
        device::MailComposeController::setLauncher({});
        device::MailComposeController::setAvailabilityCheck({});
        FileOpener::sharedInstance().cancel();
        SyncManager::sharedInstance()->setFreeSpaceProbe(nullptr);
        testsupport::spinUntil([] { return SyncManager::sharedInstance()->filesInQueue().empty(); });
        DocumentViewerServices::setShared(nullptr);
        LibraryTestWorld::TearDown();
    }

    // The highlights shelf of the app's tab bar in a shown window, idle.
    ShelfViewController* showHighlights() {
        CustomTabBarController* tabs = CustomTabBarController::makeWithItems(m_items);
        showWindow(tabs);
        auto* shelf = qobject_cast<ShelfViewController*>(tabs->screenNamed(QStringLiteral("ShelfViewController")));
        EXPECT_NE(shelf, nullptr);
        if (shelf) {
            EXPECT_TRUE(testsupport::spinUntil([shelf] { return shelf->busyView() == nullptr; }));
            testsupport::drainMainQueue();
            shelf->collectionView()->layoutIfNeeded();
        }
        return shelf;
    }

    // The overlay of the `index`th document of the highlights shelf, shown by a single tap on its cell.
    OverlayViewController* overlayFor(int index = 0) {
        ShelfViewController* shelf = showHighlights();
        return shelf ? tapForOverlay(shelf, index) : nullptr;
    }
    // The same for the document of `state`, wherever the shelf shows it.
    OverlayViewController* overlayFor(FileState* state) {
        ShelfViewController* shelf = showHighlights();
        if (!shelf) {
            return nullptr;
        }
        for (int item = 0; item < shelf->collectionView()->numberOfItemsInSection(0); ++item) {
            if (shelf->objectAt<FileState>(ui::IndexPath{0, item}) == state) {
                return tapForOverlay(shelf, item);
            }
        }
        ADD_FAILURE() << "the document is not on the shelf";
        return nullptr;
    }
    OverlayViewController* tapForOverlay(ShelfViewController* shelf, int index) {
        ui::CollectionView* collection = shelf->collectionView();
        const ui::IndexPath path{0, index};
        collection->scrollToItem(path);
        collection->layoutIfNeeded();
        ui::CollectionViewCell* cell = collection->cellForItemAt(path);
        EXPECT_NE(cell, nullptr) << "item " << index << " of " << collection->numberOfItemsInSection(0);
        if (!cell) {
            return nullptr;
        }
        testkit::tap(collection->viewport(), cell->geometry().center());
        EXPECT_TRUE(testsupport::spinUntil([shelf] { return shelf->overlay() != nullptr; }));
        auto* overlay = qobject_cast<OverlayViewController*>(shelf->overlay());
        EXPECT_NE(overlay, nullptr);
        if (overlay) {
            testsupport::drainMainQueue();
            EXPECT_EQ(overlay->view()->geometry(), shelf->view()->rect());
        }
        return overlay;
    }

    FileState* highlightState(int index = 0) {
        ShelfViewController* shelf = showHighlights();
        return shelf ? shelf->objectAt<FileState>(ui::IndexPath{0, index}) : nullptr;
    }

    // Closes the window and the store, then opens the store file again, as a new start of the app would.
    void restart() {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testsupport::drainMainQueue();
        store::Store::cleanUp();
        Error error;
        std::unique_ptr<store::Store> opened =
            store::Store::open(m_dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
        ASSERT_TRUE(opened) << error.logText().toStdString();
        store::Store::setDefaultStore(std::move(opened));
    }

    static File* fileWithID(qint64 id) {
        return store::records::defaultContext().fetchFirst<File>(
            File::fetchRequest().where(store::Predicate::equal(QStringLiteral("cmsID"), QVariant::fromValue(id))));
    }

    // The server folder of the document's own file (the generated content keeps each document in one).
    static std::string documentFolder(const File* file) {
        return "/uploads/files/" + std::to_string(*file->cmsID()) + "/";
    }
    // A fault on the transfers of the document's file.
    void faultDocument(const File* file, json fault) {
        fault["path"] = "^" + documentFolder(file) + ".*";
        addFault(fault);
    }

    // The requests for the document file itself.
    int documentFetches(const File* file) {
        const std::string location = documentFolder(file);
        int fetches = 0;
        for (const std::string& request : loggedRequests()) {
            if (request.find(location) != std::string::npos) {
                ++fetches;
            }
        }
        return fetches;
    }

    // Downloads a document through the sync manager and waits for its end.
    bool download(File* file) {
        bool ended = false;
        SyncManager::sharedInstance()->downloadFileWithID(
            *file->cmsID(), [&ended] { ended = true; }, {}, [&ended](const Error&) { ended = true; });
        return testsupport::spinUntil([&ended] { return ended; }, std::chrono::seconds(60)) && file->downloaded();
    }

    static void postProgress(qint64 id, double fraction) {
        core::NotificationCenter::defaultCenter().post(
            FileDownloadOperation::notificationNameForProgressChangeForFileWithID(id), QVariant(),
            {{QString::fromLatin1(FileDownloadOperation::kProgressKey), fraction},
             {QString::fromLatin1(FileDownloadOperation::kFileIDKey), id}});
    }

    static std::shared_ptr<ui::AlertController> alert() { return ui::AlertHost::shared().currentAlert(); }

    TabBarItems m_items;
};

struct IdiomCase {
    const char* name;
    ui::Idiom idiom;
    const char* language;
};

class OverlayLookTest : public OverlayTest, public ::testing::WithParamInterface<IdiomCase> {};

// The panel shows the document's title, dates, size and type beside its cover, with the five buttons; the captions
// follow the UI language.
TEST_P(OverlayLookTest, ShowsTheDocumentsDetailsAndButtons) {
    const IdiomCase& c = GetParam();
    useIdiom(c.idiom);
    LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
    OverlayViewController* overlay = overlayFor();
    ASSERT_NE(overlay, nullptr);
    FileState* state = overlay->fileState();
    ASSERT_NE(state, nullptr);
    File* file = state->file();
    EXPECT_EQ(overlay->titleLabel()->text(), file->title());
    EXPECT_EQ(overlay->createdDateLabel()->text(),
              file->created().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(overlay->modifiedDateLabel()->text(),
              file->modified().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(overlay->sizeLabel()->text(), FileSize::stringForCompleteFilesize(file));
    EXPECT_EQ(overlay->fileTypeLabel()->text(), file->getFileTypeString());
    const QString sizeCaption =
        QString::fromLatin1(c.language) == QLatin1String("de") ? german("SIZE_OVER_DESC") : QStringLiteral("Size:");
    EXPECT_EQ(overlay->sizeDescLabel()->text(), sizeCaption);
    EXPECT_TRUE(overlay->showButton()->isEnabled());
    EXPECT_TRUE(overlay->favoriteButton()->isEnabled());
    EXPECT_EQ(overlay->downloadButton()->isEnabled(), !file->downloaded());
    EXPECT_EQ(overlay->mailButton()->isEnabled(), file->shareable());
    EXPECT_EQ(overlay->actionButton()->isEnabled(), file->shareable());
    EXPECT_FALSE(overlay->isShowingProgress());
    EXPECT_FALSE(overlay->downloadReasonLabel()->isVisible());
    // The cover shows (not its loading spinner) before the picture is taken.
    CoverView* cover = overlay->coverView();
    ASSERT_TRUE(testsupport::spinUntil([cover] { return cover->coverState() == CoverView::CoverState::Cover; }));
    // Everything of the panel lies inside the window.
    const QRect panel = overlay->backgroundView()->geometry();
    EXPECT_TRUE(overlay->view()->rect().contains(panel))
        << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-") + QString::fromLatin1(c.name)).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(IdiomsAndLanguages, OverlayLookTest,
                         ::testing::Values(IdiomCase{"tablet", ui::Idiom::Tablet, "en"},
                                           IdiomCase{"phone", ui::Idiom::Phone, "en"},
                                           IdiomCase{"tablet-de", ui::Idiom::Tablet, "de"},
                                           IdiomCase{"phone-de", ui::Idiom::Phone, "de"}),
                         [](const ::testing::TestParamInfo<IdiomCase>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Only a tap on the dimmed area beside the panel closes the overlay; a tap on a label, on the panel's background
// or on a disabled button never does.
TEST_F(OverlayTest, ATapBesideThePanelClosesItATapOnALabelDoesNot) {
    struct Case {
        const char* name;
        std::function<std::pair<QWidget*, QPoint>(OverlayViewController&)> target;
        bool closes;
    };
    const Case cases[] = {
        {"the title",
         [](OverlayViewController& o) {
             return std::pair<QWidget*, QPoint>(o.titleLabel(), {-1, -1});
         },
         false},
        {"a caption",
         [](OverlayViewController& o) {
             return std::pair<QWidget*, QPoint>(o.sizeDescLabel(), {-1, -1});
         },
         false},
        {"a value",
         [](OverlayViewController& o) {
             return std::pair<QWidget*, QPoint>(o.sizeLabel(), {-1, -1});
         },
         false},
        {"the panel's corner",
         [](OverlayViewController& o) {
             return std::pair<QWidget*, QPoint>(o.backgroundView(), {6, 6});
         },
         false},
        {"beside the panel, top left",
         [](OverlayViewController& o) {
             return std::pair<QWidget*, QPoint>(o.view(), {4, 4});
         },
         true},
        {"beside the panel, below it",
         [](OverlayViewController& o) {
             const QRect panel = o.backgroundView()->geometry();
             return std::pair<QWidget*, QPoint>(o.view(), {panel.center().x(), panel.bottom() + 8});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayViewController* overlay = overlayFor();
        ASSERT_NE(overlay, nullptr);
        QPointer<OverlayViewController> alive(overlay);
        const auto [widget, point] = c.target(*overlay);
        testkit::tap(widget, point);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alive.isNull(), c.closes);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Escape closes the overlay as a tap beside the panel does.
TEST_F(OverlayTest, EscapeClosesTheOverlay) {
    OverlayViewController* overlay = overlayFor();
    ASSERT_NE(overlay, nullptr);
    QPointer<OverlayViewController> alive(overlay);
    QTest::keyClick(overlay->view(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// The action button makes the document ready, then offers the desktop's share sheet for a share copy of it, at the
// button, at both idioms: the copy is named after the title without the characters programs read specially, a copy
// left of that name is replaced, and it holds the stored file's bytes. "Save a copy…" writes those bytes where the
// user chose; then the share copy goes. A document that may not be shared keeps the button disabled.
TEST_F(OverlayTest, TheActionButtonOffersTheShareSheetForAShareCopy) {
    struct Case {
        const char* name;
        ui::Idiom idiom;
        bool shareable;
    };
    const Case cases[] = {{"tablet", ui::Idiom::Tablet, true},
                          {"phone", ui::Idiom::Phone, true},
                          {"not shareable", ui::Idiom::Tablet, false}};
    const QString copyName = QStringLiteral("Pricelist2027-draft.pdf");
    const QString shareCopy = QDir(DocumentHandOver::shareCopyFolder()).filePath(copyName);
    const QString target = m_dir.filePath(QStringLiteral("saved-copy.pdf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        FileState* state = highlightState();
        ASSERT_NE(state, nullptr);
        m_window.reset();
        state->file()->setShareable(c.shareable);
        state->file()->setTitle(QStringLiteral("Price/list: 2027 -draft?"));
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        // A copy of that name left by an earlier hand-over.
        ASSERT_TRUE(QDir().mkpath(DocumentHandOver::shareCopyFolder()));
        {
            QFile left(shareCopy);
            ASSERT_TRUE(left.open(QIODevice::WriteOnly));
            left.write("left by an earlier hand-over");
        }
        QFile::remove(target);
        QString suggested;
        DocumentHandOver::setTargetChooser(
            [&](QWidget*, const QString& name, std::function<void(const QString&)> chosen) {
                suggested = name;
                chosen(target);
            });
        OverlayViewController* overlay = overlayFor(state);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->actionButton()->isEnabled(), c.shareable);
        EXPECT_EQ(overlay->mailButton()->isEnabled(), c.shareable);
        testkit::tap(overlay->actionButton());
        if (!c.shareable) {
            testsupport::drainMainQueue();
            EXPECT_EQ(alert(), nullptr);
            m_window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            continue;
        }
        ASSERT_TRUE(testsupport::spinUntil([] { return alert() != nullptr; }, std::chrono::seconds(60)));
        EXPECT_TRUE(state->file()->hasStoredCopy()) << "made ready first";
        QStringList titles;
        for (int i = 0; i < alert()->buttonCount(); ++i) {
            titles << alert()->buttonTitle(i);
        }
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Open in default program"), QStringLiteral("Save a copy…"),
                                       QStringLiteral("Cancel")}));
        EXPECT_EQ(alert()->anchorWidget(), overlay->actionButton()->parentWidget());
        EXPECT_EQ(alert()->anchorRect(), overlay->actionButton()->geometry());
        const QByteArray stored = testsupport::readBytes(Path::getContainedPath(state->file()->filePath()));
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(QDir(DocumentHandOver::shareCopyFolder()).entryList(QDir::Files), QStringList{copyName});
        EXPECT_TRUE(testsupport::readBytes(shareCopy) == stored) << "the copy of that name is replaced";
        EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()); }));
        ASSERT_FALSE(
            testkit::grabPng(m_window.get(), QStringLiteral("overlay-share-sheet-") + QString::fromLatin1(c.name))
                .isEmpty());
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Save a copy…")));
        ASSERT_TRUE(testsupport::spinUntil(
            [&] {
                DocumentHandOver::waitForCopies();
                return QFileInfo::exists(target) && !QFileInfo::exists(shareCopy);
            },
            std::chrono::seconds(60)));
        EXPECT_EQ(suggested, copyName);
        EXPECT_TRUE(testsupport::readBytes(target) == stored) << "byte-identical";
        EXPECT_TRUE(QFileInfo(Path::getContainedPath(state->file()->filePath())).isFile()) << "the stored file stays";
        ui::AlertHost::shared().reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DocumentHandOver::setTargetChooser({});
}

// Without folders the favourite button flips the favourite: on sends the relation (POST), off its deletion
// (DELETE), each saved before it goes, so either state is there after a restart.
TEST_F(OverlayTest, AFavouriteWithoutFoldersOnThenOffSendsAPostThenADeleteAndSurvivesARestart) {
    FileState* state = highlightState();
    ASSERT_NE(state, nullptr);
    const qint64 id = *state->file()->cmsID();
    ASSERT_FALSE(state->favorite());
    m_window.reset();
    clearRequestLog();

    struct Step {
        const char* name;
        bool favourite;
        const char* request;
    };
    const Step steps[] = {{"on", true, "POST /api2/favorite/files"}, {"off", false, "DELETE /api2/favorite/files"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        OverlayViewController* overlay = overlayFor();
        ASSERT_NE(overlay, nullptr);
        ASSERT_EQ(*overlay->fileState()->file()->cmsID(), id);
        testkit::tap(overlay->favoriteButton());
        EXPECT_EQ(overlay->fileState()->favorite(), step.favourite);
        EXPECT_EQ(overlay->favoriteButton()->toolTip(),
                  step.favourite ? QStringLiteral("Remove from favorites") : QStringLiteral("Add to favorites"));
        // The server's answer settles the relation: synced with its server id, or deleted.
        FileState* shown = overlay->fileState();
        ASSERT_TRUE(testsupport::spinUntil([shown, &step] {
            FavoriteFolderRelation* relation = FavoriteFolderRelation::relationForFileState(shown, nullptr);
            return step.favourite ? relation && relation->synced() : relation == nullptr;
        }));
        restart();
        File* file = fileWithID(id);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->fileStateForCurrentUser(), nullptr);
        EXPECT_EQ(file->fileStateForCurrentUser()->favorite(), step.favourite) << "after the restart";
    }
    std::vector<std::string> favouriteRequests;
    for (const std::string& request : loggedRequests()) {
        if (request.find("/favorite/") != std::string::npos) {
            favouriteRequests.push_back(request.substr(0, request.find('?')));
        }
    }
    EXPECT_EQ(favouriteRequests,
              (std::vector<std::string>{"POST /api2/favorite/files", "DELETE /api2/favorite/files"}));
}

// The share of the favourite button's icon that is drawn: a filled heart covers far more than its outline.
double heartCoverage(const OverlayButton* button) {
    const QImage icon = button->image().toImage();
    int drawn = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            drawn += qAlpha(icon.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return icon.isNull() ? 0.0 : double(drawn) / (icon.width() * icon.height());
}

// The heart is filled while the document is a favourite and an outline otherwise, whether the overlay's own button
// or another screen changed the flag, at both idioms.
TEST_F(OverlayTest, TheHeartIsFilledWhileTheDocumentIsAFavourite) {
    struct Case {
        const char* name;
        ui::Idiom idiom;
    };
    const Case cases[] = {{"tablet", ui::Idiom::Tablet}, {"phone", ui::Idiom::Phone}};
    constexpr double kFilled = 0.3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        OverlayViewController* overlay = overlayFor();
        ASSERT_NE(overlay, nullptr);
        FileState* state = overlay->fileState();
        ASSERT_FALSE(state->favorite());
        EXPECT_LT(heartCoverage(overlay->favoriteButton()), kFilled) << "before";

        testkit::tap(overlay->favoriteButton());
        ASSERT_TRUE(state->favorite());
        EXPECT_GT(heartCoverage(overlay->favoriteButton()), kFilled) << "after the tap";
        ASSERT_TRUE(testsupport::spinUntil([state] {
            FavoriteFolderRelation* relation = FavoriteFolderRelation::relationForFileState(state, nullptr);
            return relation && relation->synced();
        }));

        // Another screen takes the favourite back while the overlay shows.
        ASSERT_FALSE(FavoriteToggle::toggleWithoutFolder(state));
        ASSERT_FALSE(state->favorite());
        EXPECT_TRUE(testsupport::spinUntil([overlay] { return heartCoverage(overlay->favoriteButton()) < kFilled; }))
            << "after the change elsewhere";
        EXPECT_EQ(overlay->favoriteButton()->toolTip(), QStringLiteral("Add to favorites"));
        ASSERT_TRUE(testsupport::spinUntil(
            [state] { return FavoriteFolderRelation::relationForFileState(state, nullptr) == nullptr; }));
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// With favourite folders the favourite button asks for the folder, at both idioms, and changes nothing by itself.
TEST_F(OverlayTest, WithFoldersTheFavouriteButtonOpensTheFolderChooser) {
    struct Case {
        const char* name;
        ui::Idiom idiom;
    };
    const Case cases[] = {{"tablet", ui::Idiom::Tablet}, {"phone", ui::Idiom::Phone}};
    ASSERT_NE(FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fair")), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        OverlayViewController* overlay = overlayFor();
        ASSERT_NE(overlay, nullptr);
        clearRequestLog();
        testkit::tap(overlay->favoriteButton());
        ui::NavigationController* chooser = overlay->folderChooser();
        ASSERT_NE(chooser, nullptr);
        ASSERT_TRUE(testsupport::spinUntil([chooser] { return chooser->presentingViewController() != nullptr; }));
        EXPECT_EQ(chooser->topViewController()->title(), QStringLiteral("Select Folder"));
        EXPECT_FALSE(overlay->fileState()->favorite());
        for (const std::string& request : loggedRequests()) {
            EXPECT_EQ(request.find("/favorite/files"), std::string::npos) << request;
        }
        chooser->dismiss(false);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The show button makes the document ready and presents its screen over the tab bar; the overlay goes.
TEST_F(OverlayTest, ShowPresentsTheDocumentScreenAndClosesTheOverlay) {
    OverlayViewController* overlay = overlayFor();
    ASSERT_NE(overlay, nullptr);
    QPointer<OverlayViewController> alive(overlay);
    ui::ViewController* tabs = m_window->rootViewController();
    testkit::tap(overlay->showButton());
    ASSERT_TRUE(testsupport::spinUntil([tabs] {
        auto* stack = qobject_cast<ui::NavigationController*>(tabs->presentedViewController());
        return stack && qobject_cast<FileViewController*>(stack->topViewController()) != nullptr;
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// A stored document the document screen cannot show goes to the desktop's program for its kind, as a copy of its own
// (the one argument of the opener); when the desktop has none, the user is told so. No document screen is presented.
TEST_F(OverlayTest, ADocumentTheScreenCannotShowIsHandedToTheDesktop) {
    struct Case {
        const char* name;
        bool desktopOpens;
    };
    const Case cases[] = {{"the desktop opens it", true}, {"no program for it", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QStringList> launches;
        device::SystemOpener::setLauncher([&launches, &c](const QString& program, const QStringList& arguments) {
            launches.push_back(QStringList{program} + arguments);
            return c.desktopOpens;
        });
        FileState* state = highlightState(0);
        ASSERT_NE(state, nullptr);
        File* file = state->file();
        ASSERT_TRUE(download(file));
        // A PDF by its name and first bytes that the PDF screen cannot read.
        const QString stored = Path::getContainedPath(file->filePath());
        const QString broken = QFileInfo(stored).path() + QStringLiteral("/broken-%1.pdf").arg(*file->cmsID());
        {
            QFile out(broken);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("%PDF-1.4\n% nothing a reader can use follows\n");
        }
        file->setFilePath(Path::getRelativePath(broken));
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        m_window.reset();
        OverlayViewController* overlay = overlayFor(state);
        ASSERT_NE(overlay, nullptr);
        ui::ViewController* tabs = m_window->rootViewController();
        testkit::tap(overlay->showButton());
        ASSERT_TRUE(testsupport::spinUntil([&launches] { return !launches.empty(); }, std::chrono::seconds(60)));
        ASSERT_EQ(launches.size(), 1u);
        // A copy of its own named after the title, as "Open in" hands it, never the stored file.
        const QString copy = QDir(DocumentHandOver::shareCopyFolder())
                                 .filePath(DocumentHandOver::shareCopyName(file->title(), QStringLiteral("pdf")));
        EXPECT_EQ(launches[0], (QStringList{QStringLiteral("xdg-open"), QFileInfo(copy).absoluteFilePath()}));
        EXPECT_NE(launches[0].last(), QFileInfo(broken).absoluteFilePath());
        QFile handed(copy);
        ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
        EXPECT_EQ(handed.readAll(), QByteArray("%PDF-1.4\n% nothing a reader can use follows\n"));
        testsupport::drainMainQueue();
        EXPECT_EQ(tabs->presentedViewController(), nullptr);
        if (c.desktopOpens) {
            EXPECT_EQ(alert(), nullptr);
        } else {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), QStringLiteral("Info"));
            EXPECT_EQ(alert()->message(), QStringLiteral("No program on this computer can open this file."));
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-no-program-tablet")).isEmpty());
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        }
        device::SystemOpener::setLauncher(nullptr);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The mail button shares through the app's mail composer: on a phone a document goes as a link at once, with no
// download first (the composer asks for the recipients); on a tablet a PDF is made ready and offered to the export
// menu (mail or link basket).
TEST_F(OverlayTest, TheMailButtonSharesThroughTheMailComposer) {
    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [](const QString&, const QStringList&, device::MailComposeController::LaunchFinished) {});
    struct Case {
        const char* name;
        ui::Idiom idiom;
        bool composerAtOnce;
    };
    const Case cases[] = {{"phone", ui::Idiom::Phone, true}, {"tablet", ui::Idiom::Tablet, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        OverlayViewController* overlay = overlayFor();
        ASSERT_NE(overlay, nullptr);
        File* file = overlay->fileState()->file();
        ASSERT_TRUE(file->isPDFFile());
        ASSERT_TRUE(overlay->mailButton()->isEnabled());
        clearRequestLog();
        testkit::tap(overlay->mailButton());
        if (c.composerAtOnce) {
            ASSERT_NE(overlay->mailComposer(), nullptr);
            ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
            EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Recipient")});
            EXPECT_EQ(documentFetches(file), 0) << "a link needs no download";
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Cancel")));
        } else {
            ASSERT_TRUE(testsupport::spinUntil([overlay] { return overlay->exportPopover() != nullptr; },
                                               std::chrono::seconds(60)));
            EXPECT_TRUE(file->hasStoredCopy()) << "made ready first";
            ASSERT_NE(overlay->exportPopover()->actionSheet(), nullptr);
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-mail-tablet")).isEmpty());
        }
        ui::AlertHost::shared().reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    device::MailComposeController::setLauncher({});
    device::MailComposeController::setAvailabilityCheck({});
}

// A document that is not on the device comes for the show button through the file opener: while it comes, the
// drawn progress circle stands over the middle of the panel with the percentage, at both idioms, and lets clicks
// through; once the document is there the screen opens.
TEST_F(OverlayTest, TheProgressCircleShowsWhileTheDocumentComesForTheShowButton) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        const QString name = idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
        SCOPED_TRACE(name.toStdString());
        useIdiom(idiom);
        OverlayViewController* overlay = overlayFor(idiom == ui::Idiom::Tablet ? 0 : 1);
        ASSERT_NE(overlay, nullptr);
        File* file = overlay->fileState()->file();
        ASSERT_FALSE(file->hasStoredCopy());
        ASSERT_NE(overlay->downloadCircle(), nullptr);
        EXPECT_FALSE(overlay->isShowingDownloadCircle());
        // Slow enough to be watched: some seconds for the whole document.
        const qint64 rate = std::max<qint64>(512, file->size() / 6);
        faultDocument(file, {{"kind", "throttle"}, {"bytesPerSecond", rate}, {"times", 1}});
        const QPointer<OverlayViewController> guard(overlay);
        const QPointer<CustProgressView> circle = overlay->downloadCircle();
        testkit::tap(overlay->showButton());
        ASSERT_TRUE(testsupport::spinUntil(
            [&] {
                return !guard || !circle ||
                       (guard->isShowingDownloadCircle() && ui::Animator::opacityOf(circle) > 0.99 &&
                        circle->getProgress() > 0.0f);
            },
            std::chrono::seconds(30)));
        ASSERT_TRUE(guard && circle) << "the document came before the circle was seen; size " << file->size();
        EXPECT_TRUE(circle->getProgress() < 1.0f);
        EXPECT_TRUE(circle->percentLabel()->text().endsWith(QStringLiteral(" %")));
        // In the middle of the panel, over its content, and no obstacle to a click.
        const QRect panel = overlay->backgroundView()->rect();
        EXPECT_EQ(circle->geometry().center(), panel.center());
        EXPECT_TRUE(panel.contains(circle->geometry()));
        EXPECT_TRUE(circle->testAttribute(Qt::WA_TransparentForMouseEvents));
        ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-opening-%1").arg(name)).isEmpty());

        ShelfViewController* shelf = overlay->shelf();
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return shelf->tabBarController()->presentedViewController() != nullptr; }, std::chrono::seconds(60)));
        EXPECT_TRUE(file->hasStoredCopy());
        EXPECT_TRUE(guard.isNull() || !guard->isShowingDownloadCircle());
        control("DELETE", "/_control/faults");
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A mail sent from the overlay is a share of the document, reported to the analytics services as the document
// screen reports its own, named after the shelf: on a phone the mail of the document, on a tablet the mail made
// through the export menu. A mail that has not gone yet reports nothing.
TEST_F(OverlayTest, AMailSentFromTheOverlayIsReportedAsAShare) {
    bool configured = false;
    InterfaceManager::sharedInstance().getTrackingSettingsWithCompletionBlock([&] { configured = true; }, {});
    ASSERT_TRUE(testsupport::spinUntil([&] { return configured; }));
    ASSERT_FALSE(TrackingManager::trackers()->empty());
    TrackingOptInHelper::setTrackingAccepted(true);
    device::MailComposeController::LaunchFinished finish;
    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [&finish](const QString&, const QStringList&, device::MailComposeController::LaunchFinished done) {
            finish = std::move(done);
        });
    const auto shares = [this] {
        EXPECT_TRUE(trackingtest::waitUntilSent());
        const trackingtest::SinkEvents events = trackingtest::sinkEvents(requestLog());
        return std::vector<trackingtest::SinkEvent>(events.counted);
    };
    struct Case {
        const char* name;
        ui::Idiom idiom;
    };
    for (const Case& c : {Case{"phone", ui::Idiom::Phone}, Case{"tablet", ui::Idiom::Tablet}}) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        finish = nullptr;
        OverlayViewController* overlay = overlayFor();
        ASSERT_NE(overlay, nullptr);
        File* file = overlay->fileState()->file();
        ASSERT_TRUE(file->isPDFFile());
        const std::string label = TrackEvent::documentLabel(file->cmsID(), file->title()).toStdString();
        clearRequestLog();
        testkit::tap(overlay->mailButton());
        if (c.idiom == ui::Idiom::Tablet) {
            ASSERT_TRUE(testsupport::spinUntil([overlay] { return overlay->exportPopover() != nullptr; },
                                               std::chrono::seconds(60)));
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Send via Email")));
            PDFExportViewController* exportScreen = nullptr;
            ASSERT_TRUE(testsupport::spinUntil([&] {
                for (ui::ViewController* controller : m_window->presentationHost()->presentedControllers()) {
                    if (auto* navigation = qobject_cast<ui::NavigationController*>(controller)) {
                        exportScreen = qobject_cast<PDFExportViewController*>(navigation->topViewController());
                    }
                }
                return exportScreen != nullptr;
            }));
            ui::Animation::settleAll();
            // The whole document as it is: it goes as a link.
            exportScreen->thumbViewController()->selectAllPages();
            exportScreen->exportButton()->trigger();
        }
        ASSERT_TRUE(
            testsupport::spinUntil([] { return testkit::visibleAlerts() == QStringList{QStringLiteral("Recipient")}; },
                                   std::chrono::seconds(30)));
        ui::AlertHost::shared().currentAlert()->setFieldText(0, QStringLiteral("buyer@example.org"));
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        ASSERT_TRUE(testsupport::spinUntil([&finish] { return bool(finish); }));
        EXPECT_TRUE(shares().empty()) << "the composer opened; nothing is sent yet";
        finish(device::MailComposeController::LaunchOutcome{true, false, 0, QString()});
        ASSERT_TRUE(testsupport::spinUntil(
            [] { return testkit::visibleAlerts().contains(QStringLiteral("Email handed over")); }));
        const std::vector<trackingtest::SinkEvent> reported = shares();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported.front().type, "docShare");
        EXPECT_EQ(reported.front().label, label);
        ui::AlertHost::shared().reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    device::MailComposeController::setLauncher({});
    device::MailComposeController::setAvailabilityCheck({});
    TrackingManager::reset();
}

// The export from the file details opens the document for the export only: left without a result, the document is
// closed again; an export that cannot start (the stored copy cannot be read) says why instead of closing silently.
TEST_F(OverlayTest, AnExportLeftOrUnableToStartClosesItsDocumentAndSaysWhy) {
    useIdiom(ui::Idiom::Tablet);
    OverlayViewController* overlay = overlayFor();
    ASSERT_NE(overlay, nullptr);
    File* file = overlay->fileState()->file();
    ASSERT_TRUE(file->isPDFFile());
    testkit::tap(overlay->mailButton());
    ASSERT_TRUE(
        testsupport::spinUntil([overlay] { return overlay->exportPopover() != nullptr; }, std::chrono::seconds(60)));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Send via Email")));
    PDFExportViewController* exportScreen = nullptr;
    ASSERT_TRUE(testsupport::spinUntil([&] {
        for (ui::ViewController* controller : m_window->presentationHost()->presentedControllers()) {
            if (auto* navigation = qobject_cast<ui::NavigationController*>(controller)) {
                exportScreen = qobject_cast<PDFExportViewController*>(navigation->topViewController());
            }
        }
        return exportScreen != nullptr;
    }));
    ui::Animation::settleAll();
    EXPECT_TRUE(QVPDFDocument::getInstance().isOpen());
    QApplication::setActiveWindow(m_window.get());
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    ui::Animation::settleAll();
    EXPECT_TRUE(testsupport::spinUntil([] { return !QVPDFDocument::getInstance().isOpen(); }))
        << "the document opened for the export stays open";

    // Without a stored copy there is nothing to export: the user is told so, and the caller gets its turn back.
    const QString stored = file->filePath();
    file->setFilePath(QString());
    bool gaveBack = false;
    PDFExportPopover::presentExportView(
        overlay, file, nullptr, true, [](const QList<int>&, const QString&, bool) {}, dispatch::Clock::system(),
        [&gaveBack] { gaveBack = true; });
    ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
              QStringLiteral("This document is not stored on this device. Please download it first."));
    EXPECT_TRUE(gaveBack);
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    file->setFilePath(stored);
}

// An export that cannot start says why over the file details, in the interface language (German, English, and the
// English table in a country without one), at both idioms: a document without a stored copy, and a stored copy that
// cannot be read. The caller gets its turn back; screenshots of each alert.
TEST_F(OverlayTest, AnExportThatCannotStartSaysWhyInTheInterfaceLanguage) {
    struct Case {
        const char* name;
        const char* key;
        bool unreadable;  // else without a stored copy
    };
    const Case cases[] = {{"no-copy", "EXPORT_NO_COPY", false}, {"not-readable", "EXPORT_NOT_READABLE", true}};
    for (const char* language : {"de", "en", "fr"}) {
        // As the app does on a switch: the language, the themed pictures (the covers' ribbons) and the tab titles.
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        ThemeImageBuilder::activeImageBuilder().invalidateCache();
        m_items.retitleForLanguageSwitch();
        const QHash<QString, QString> table = testsupport::interfaceTable(QString::fromLatin1(language));
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            useIdiom(idiom);
            OverlayViewController* overlay = overlayFor();
            ASSERT_NE(overlay, nullptr);
            File* file = overlay->fileState()->file();
            ASSERT_TRUE(file->isPDFFile());
            if (!file->hasStoredCopy()) {
                // Stored before the details open, as a document the user exports is.
                ASSERT_TRUE(download(file));
                m_window.reset();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                overlay = overlayFor();
                ASSERT_NE(overlay, nullptr);
                file = overlay->fileState()->file();
            }
            // The covers are in before the pictures are taken.
            ASSERT_TRUE(testsupport::spinUntil(
                [this] {
                    const QList<CoverView*> covers = m_window->findChildren<CoverView*>();
                    return std::none_of(covers.begin(), covers.end(), [](const CoverView* cover) {
                        return cover->isVisible() && cover->coverState() == CoverView::CoverState::Loading;
                    });
                },
                std::chrono::seconds(60)));
            const QString stored = file->filePath();
            const QString path = Path::getContainedPath(stored);
            ASSERT_FALSE(path.isEmpty());
            QFile storedFile(path);
            ASSERT_TRUE(storedFile.open(QIODevice::ReadOnly));
            const QByteArray bytes = storedFile.readAll();
            storedFile.close();
            for (const Case& c : cases) {
                const QString shot =
                    QStringLiteral("export-cannot-start-%1-%2-%3")
                        .arg(QString::fromLatin1(c.name),
                             idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                             QString::fromLatin1(language));
                SCOPED_TRACE(shot.toStdString());
                QVPDFDocument::getInstance().closeDocument();
                if (c.unreadable) {
                    ASSERT_TRUE(testsupport::writeBytes(path, "not a PDF at all"));
                } else {
                    file->setFilePath(QString());
                }
                bool gaveBack = false;
                PDFExportPopover::presentExportView(
                    overlay, file, nullptr, true, [](const QList<int>&, const QString&, bool) {},
                    dispatch::Clock::system(), [&gaveBack] { gaveBack = true; });
                ASSERT_TRUE(testsupport::spinUntil([] { return !testkit::visibleAlerts().isEmpty(); },
                                                   std::chrono::seconds(60)));
                ui::Animation::settleAll();
                testsupport::drainMainQueue();
                ASSERT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()); }));
                const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title(), table.value(QStringLiteral("ERROR")));
                EXPECT_EQ(alert->message(), table.value(QString::fromLatin1(c.key)));
                EXPECT_TRUE(gaveBack);
                const QStringList faults = testsupport::languageFaults(m_window.get(), QString::fromLatin1(language));
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                EXPECT_FALSE(testkit::grabPng(m_window.get(), shot).isEmpty());
                EXPECT_TRUE(testkit::pressAlertButton(table.value(QStringLiteral("OK"))));
                file->setFilePath(stored);
                ASSERT_TRUE(testsupport::writeBytes(path, bytes));
            }
            ui::AlertHost::shared().reset();
            m_window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    ThemeImageBuilder::activeImageBuilder().invalidateCache();
    m_items.retitleForLanguageSwitch();
}

// A document in the download queue: show and download are disabled, the progress replaces the title, and the
// On a tablet a document that is no PDF has no export menu: the mail button offers mail and the link basket in a
// sheet at the button; the basket choice adds the document.
TEST_F(OverlayTest, OnATabletTheMailButtonOffersMailAndTheBasketForADocumentThatIsNoPDF) {
    useIdiom(ui::Idiom::Tablet);
    // The generated pictures are no highlights: one of the current locale becomes one and is synced.
    std::string pictureID;
    for (const json& document : generated()["documents"]) {
        bool inLocale = false;
        for (const json& locale : document["_locales"]) {
            inLocale = inLocale || idText(locale) == m_locale;
        }
        if (document["file_mime_type"] == "image/jpeg" && inLocale && pictureID.empty()) {
            pictureID = idText(document["id"]);
        }
    }
    ASSERT_FALSE(pictureID.empty());
    edit("PATCH", "/_control/content/documents/" + pictureID, {{"is_highlight", true}});
    ASSERT_TRUE(syncAll());
    ShelfViewController* shelf = showHighlights();
    ASSERT_NE(shelf, nullptr);
    FileState* state = nullptr;
    for (int item = 0; item < shelf->collectionView()->numberOfItemsInSection(0) && !state; ++item) {
        FileState* candidate = shelf->objectAt<FileState>(ui::IndexPath{0, item});
        if (candidate && candidate->file() && !candidate->file()->isPDFFile()) {
            state = candidate;
        }
    }
    ASSERT_NE(state, nullptr) << "a document that is no PDF among the highlights";
    m_window.reset();
    state->file()->setShareable(true);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    OverlayViewController* overlay = overlayFor(state);
    ASSERT_NE(overlay, nullptr);
    const qsizetype before = LinkBasketManager::sharedInstance().getShareFiles().size();
    testkit::tap(overlay->mailButton());
    ASSERT_TRUE(testsupport::spinUntil([] { return alert() != nullptr; }, std::chrono::seconds(60)));
    QStringList titles;
    for (int i = 0; i < alert()->buttonCount(); ++i) {
        titles << alert()->buttonTitle(i);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Send via Email"), QStringLiteral("Add to link basket")}));
    EXPECT_EQ(alert()->anchorWidget(), overlay->mailButton()->parentWidget());
    EXPECT_EQ(overlay->exportPopover(), nullptr);
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Add to link basket")));
    EXPECT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), before + 1);
    ui::AlertHost::shared().reset();
}

// download button does nothing, not even ask.
TEST_F(OverlayTest, AQueuedDocumentsDownloadDoesNothing) {
    FileState* state = highlightState();
    ASSERT_NE(state, nullptr);
    File* file = state->file();
    ASSERT_FALSE(file->downloaded());
    m_window.reset();
    faultDocument(file, {{"kind", "hold"}});
    SyncManager::sharedInstance()->downloadFileWithID(
        *file->cmsID(), [] {}, [](double) {}, [](const Error&) {});
    ASSERT_TRUE(SyncManager::sharedInstance()->isInDownloadQueueWithFileID(*file->cmsID()));

    OverlayViewController* overlay = overlayFor();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isShowingProgress());
    EXPECT_FALSE(overlay->titleLabel()->isVisible());
    EXPECT_FALSE(overlay->showButton()->isEnabled());
    EXPECT_FALSE(overlay->downloadButton()->isEnabled());
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-queued-tablet")).isEmpty());

    overlay->downloadButtonTouched();
    overlay->showButtonTouched();
    testsupport::drainMainQueue();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(SyncManager::sharedInstance()->filesInQueue(), (std::vector<qint64>{*file->cmsID()}));
    // Released, the one transfer ends; the emulator logs a request when it has answered it.
    control("DELETE", "/_control/faults");
    const qint64 id = *file->cmsID();
    ASSERT_TRUE(testsupport::spinUntil([id] { return !SyncManager::sharedInstance()->isInDownloadQueueWithFileID(id); },
                                       std::chrono::seconds(60)));
    EXPECT_EQ(documentFetches(file), 1) << "no second transfer";
}

// The progress label reads the percentage with two decimals; the show button comes back at the end of the
// transfer, the download button only when the download has ended (the document left the queue).
TEST_F(OverlayTest, ProgressReadsTwoDecimalsAndTheDownloadButtonComesBackOnlyAtTheEnd) {
    struct Case {
        double fraction;
        const char* label;
    };
    const Case cases[] = {{0.0, "0.00%"}, {0.5, "50.00%"}, {0.123456, "12.35%"}, {1.0, "100.00%"}};
    for (const Case& c : cases) {
        EXPECT_EQ(OverlayViewController::progressText(c.fraction), QString::fromLatin1(c.label)) << c.fraction;
    }

    OverlayViewController* overlay = overlayFor();
    ASSERT_NE(overlay, nullptr);
    File* file = overlay->fileState()->file();
    const qint64 id = *file->cmsID();
    // The download goes through the question; the transfer is held so the steps can be watched.
    faultDocument(file, {{"kind", "hold"}});
    testkit::tap(overlay->downloadButton());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), QStringLiteral("Download"));
    EXPECT_TRUE(alert()->message().contains(overlay->sizeLabel()->text())) << alert()->message().toStdString();
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    ASSERT_TRUE(SyncManager::sharedInstance()->isInDownloadQueueWithFileID(id));
    EXPECT_TRUE(overlay->isShowingProgress());
    EXPECT_FALSE(overlay->downloadButton()->isEnabled());

    postProgress(id, 0.5);
    EXPECT_EQ(overlay->progressLabel()->text(), QStringLiteral("50.00%"));
    EXPECT_FALSE(overlay->showButton()->isEnabled());
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-progress-tablet")).isEmpty());
    postProgress(id, 1.0);
    EXPECT_TRUE(overlay->showButton()->isEnabled());
    EXPECT_FALSE(overlay->isShowingProgress());
    EXPECT_FALSE(overlay->downloadButton()->isEnabled()) << "not at progress 1.0";

    // The transfer goes on and ends: only now does the download button follow the document again.
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([id] { return !SyncManager::sharedInstance()->isInDownloadQueueWithFileID(id); },
                                       std::chrono::seconds(60)));
    testsupport::drainMainQueue();
    EXPECT_EQ(overlay->downloadButton()->isEnabled(), !file->downloaded());
}

// The end of a download brings the buttons back: a failed one shows its error in an alert and offers the download
// again; a successful one leaves the download button off, since the document is on the device.
TEST_F(OverlayTest, TheEndOfADownloadBringsTheButtonsBackAndAnErrorIsShown) {
    struct Case {
        const char* name;
        bool fails;
    };
    // The first highlight is a plain document; the second has media files that the generated content places on
    // another server, which is fine for a download that fails anyway.
    const Case cases[] = {{"failed", true}, {"succeeded", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayViewController* overlay = overlayFor(c.fails ? 1 : 0);
        ASSERT_NE(overlay, nullptr);
        File* file = overlay->fileState()->file();
        ASSERT_FALSE(file->downloaded());
        const qint64 id = *file->cmsID();
        if (c.fails) {
            faultDocument(file, {{"kind", "status"}, {"status", 500}});
        }
        testkit::tap(overlay->downloadButton());
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
        ASSERT_TRUE(
            testsupport::spinUntil([id] { return !SyncManager::sharedInstance()->isInDownloadQueueWithFileID(id); },
                                   std::chrono::seconds(60)));
        testsupport::drainMainQueue();
        EXPECT_FALSE(overlay->isShowingProgress());
        EXPECT_TRUE(overlay->showButton()->isEnabled());
        EXPECT_EQ(overlay->downloadButton()->isEnabled(), c.fails);
        EXPECT_EQ(file->downloaded(), !c.fails);
        if (c.fails) {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), QStringLiteral("Error"));
            EXPECT_FALSE(alert()->message().isEmpty());
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-download-error-tablet")).isEmpty());
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
            control("DELETE", "/_control/faults");
        } else {
            EXPECT_EQ(alert(), nullptr) << alert()->title().toStdString() << ": " << alert()->message().toStdString();
        }
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Cases of the download button that start no transfer: offline (disabled, and the overlay says why), a document
// removed from the device whose file is still there (restored at once, without a request), and too little space
// (told so, as the sync screen tells it).
TEST_F(OverlayTest, DownloadsThatStartNoTransfer) {
    struct Case {
        const char* name;
        int index;  // on the highlights shelf
        bool offline;
        bool softDeleted;
        bool spaceFree;
        bool buttonEnabled;
        const char* alertTitle;  // nullptr: no alert
    };
    const Case cases[] = {
        {"offline", 0, true, false, true, false, nullptr},
        {"soft-deleted but downloaded", 0, false, true, true, true, nullptr},
        {"too little space", 1, false, false, false, true, "Not enough disk space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileState* state = highlightState(c.index);
        ASSERT_NE(state, nullptr);
        File* file = state->file();
        m_window.reset();
        if (c.softDeleted || c.offline) {
            ASSERT_TRUE(download(file));
            // Offline the shelves show only documents on the device: one with a newer version on the server.
            file->setUpdateAvailable(c.offline);
            state->setPretendDeletion(c.softDeleted);
            ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        }
        SyncManager::sharedInstance()->setFreeSpaceProbe([&c](quint64) { return c.spaceFree; });
        setOfflineMode(c.offline);

        OverlayViewController* overlay = overlayFor(state);
        ASSERT_NE(overlay, nullptr);
        // What the shelf itself asked for when it appeared is not the overlay's.
        testsupport::drainMainQueue();
        clearRequestLog();
        ASSERT_EQ(overlay->fileState(), state);
        EXPECT_EQ(overlay->downloadButton()->isEnabled(), c.buttonEnabled);
        EXPECT_EQ(overlay->downloadReasonLabel()->isVisible(), c.offline);
        if (c.offline) {
            EXPECT_TRUE(overlay->downloadReasonLabel()->text().contains(QStringLiteral("Offline")));
            EXPECT_TRUE(overlay->downloadButton()->toolTip().contains(overlay->downloadReasonLabel()->text()));
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("overlay-offline-tablet")).isEmpty());
        }
        overlay->downloadButtonTouched();
        testsupport::drainMainQueue();
        if (c.alertTitle) {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), QString::fromLatin1(c.alertTitle));
            EXPECT_TRUE(alert()->message().contains(overlay->sizeLabel()->text()));
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        } else {
            EXPECT_EQ(alert(), nullptr);
        }
        EXPECT_FALSE(state->pretendDeletion());
        EXPECT_FALSE(SyncManager::sharedInstance()->isInDownloadQueueWithFileID(*file->cmsID()));
        // Covers the shelf asked for may still be answered; anything else would be the overlay's.
        std::vector<std::string> requests = loggedRequests();
        std::erase_if(requests, [](const std::string& r) { return r.find("/uploads/thumbs/") != std::string::npos; });
        EXPECT_TRUE(requests.empty()) << requests.front();
        if (c.softDeleted) {
            EXPECT_FALSE(overlay->downloadButton()->isEnabled()) << "restored: nothing left to download";
        }
        setOfflineMode(false);
        SyncManager::sharedInstance()->setFreeSpaceProbe(nullptr);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace backendtest
