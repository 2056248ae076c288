// The document screens' action menu and read confirmation against the emulator's generated content: the menu's
// entries (no share for a document that may not be passed on), the download again (nothing for a queued document, a
// failure said to the user, the shown copy left alone until the screen closes), when a share counts, and the read
// confirmation (the warning, "Yes" online and offline, "No"), at both idioms and in German.
#include "app/backend/FileDownloadOperation.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "app/viewer/DocumentActions.h"
#include "app/viewer/DocumentViewer.h"
#include "app/viewer/FileOpener.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/PDFViewController.h"
#include "app/viewer/ProgressViewController.h"
#include "platform/device/MailComposeController.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/foundation/tracking/TrackingSink.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/app/viewer/ScreensAtRest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>

namespace backendtest {
namespace {

using nlohmann::json;
namespace testkit = ui::testkit;

class DocumentActionsTest : public LibraryTestWorld {
protected:
    void SetUp() override {
        LibraryTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        DocumentViewerServices::setShared(std::make_shared<DocumentViewer>());
        TrackingManager::reset();
        TrackingManager::addTracker(m_tracker);
        TrackingManager::enableTracking(true);
        device::MailComposeController::setAvailabilityCheck([] { return true; });
        device::MailComposeController::setLauncher(
            [this](const QString&, const QStringList&, device::MailComposeController::LaunchFinished done) {
                ++m_mailLaunches;
                m_finishMail = std::move(done);
            });
        // Mails go as attachments: no recipients question and no signed links in the way.
        SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kFileSharingGroup),
                                                              QString(settingkeys::kSendAsFile), true);
    }
    void TearDown() override {
        closeScreen();
        control("DELETE", "/_control/faults");
        setOfflineMode(false);
        FileOpener::sharedInstance().cancel();
        testsupport::spinUntil([] { return SyncManager::sharedInstance()->filesInQueue().empty(); });
        SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kFileSharingGroup),
                                                              QString(settingkeys::kSendAsFile), false);
        device::MailComposeController::setLauncher(nullptr);
        device::MailComposeController::setAvailabilityCheck(nullptr);
        TrackingManager::reset();
        DocumentViewerServices::setShared(nullptr);
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        LibraryTestWorld::TearDown();
    }

    // The `index`th document of the current user that is (or is not) a PDF, downloaded; no sound or film, whose
    // player would start.
    File* document(bool pdf, int index = 0) {
        std::vector<File*> found;
        for (File* file : AccountManager::currentUser()->files()) {
            if (file->cmsID() && FileViewController::isPDF(file) == pdf &&
                !file->mimeType().startsWith(QLatin1String("audio/")) &&
                !file->mimeType().startsWith(QLatin1String("video/")) &&
                // Office documents open behind their conversion; the menu is checked on documents shown at once.
                DocumentConversion::convertibleExtension(file->mimeType(), file->fileURL()).isEmpty() &&
                file->fileURL().contains(QStringLiteral("/uploads/files/"))) {
                found.push_back(file);
            }
        }
        std::sort(found.begin(), found.end(), [](File* a, File* b) { return *a->cmsID() < *b->cmsID(); });
        if (index >= int(found.size())) {
            ADD_FAILURE() << "no such document";
            return nullptr;
        }
        File* file = found[std::size_t(index)];
        if (!file->hasStoredCopy()) {
            EXPECT_TRUE(download(file));
        }
        return file;
    }

    bool download(File* file) {
        bool ended = false;
        SyncManager::sharedInstance()->downloadFileWithID(
            *file->cmsID(), [&ended] { ended = true; }, {}, [&ended](const Error&) { ended = true; });
        return testsupport::spinUntil([&ended] { return ended; }, std::chrono::seconds(60)) && file->hasStoredCopy();
    }

    // The file screen of `file`, presented full screen over the tab bar as the shelves present it.
    FileViewController* open(File* file) {
        auto* screen = new FileViewController;
        m_screen = presentOpened(screen, screen->openFileWithFile(file), false);
        return m_screen;
    }

    // The PDF screen of `file` on its own, without a file screen around it: in a navigation stack of its own with a
    // translucent bar, presented full screen over the tab bar.
    PDFViewController* openPdfScreenAlone(File* file) {
        auto* screen = new PDFViewController;
        m_pdfAlone = presentOpened(screen, screen->openPDFWithFile(file), true);
        return m_pdfAlone;
    }

    // `screen` presented when its document `opened`; else it goes, and the test fails.
    template <typename Screen>
    Screen* presentOpened(Screen* screen, bool opened, bool translucentBar) {
        if (!opened) {
            delete screen;
            ADD_FAILURE() << "the document did not open";
            return nullptr;
        }
        present(screen, translucentBar);
        return screen;
    }

    // `screen` in a navigation stack of its own presented full screen over the tab bar; waits until it shows.
    void present(ui::ViewController* screen, bool translucentBar) {
        if (!m_tabs) {
            m_tabs = CustomTabBarController::makeWithItems(m_items);
            showWindow(m_tabs);
        }
        auto* stack = new ui::NavigationController(screen);
        stack->setTranslucent(translucentBar);
        m_tabs->present(stack, ui::PresentationStyle::FullScreen, false);
        EXPECT_TRUE(testsupport::spinUntil([screen] { return screen->view()->isVisible(); }));
        testsupport::drainMainQueue();
    }

    // "Quit" on the screen, answering the read confirmation with `answer` when one is asked; waits for it to go.
    void quit(const QString& answer = QString()) {
        const QPointer<ui::ViewController> shown =
            m_pdfAlone ? static_cast<ui::ViewController*>(m_pdfAlone) : static_cast<ui::ViewController*>(m_screen);
        if (!shown) {
            return;
        }
        if (PDFViewController* pdf = m_pdfAlone ? m_pdfAlone.data() : m_screen->pdfViewController()) {
            pdf->quitItem()->trigger();
        } else {
            m_screen->quitButton()->trigger();
        }
        testsupport::drainMainQueue();
        if (!answer.isEmpty()) {
            // Asked over the document, which goes only with the answer.
            EXPECT_NE(m_tabs->presentedViewController(), nullptr);
            EXPECT_EQ(alert() ? alert()->message() : QString(),
                      QStringLiteral("Have you read the document and acknowledged the content?"));
            EXPECT_TRUE(testkit::pressAlertButton(answer)) << answer.toStdString();
        }
        EXPECT_TRUE(testsupport::spinUntil([this] { return m_tabs->presentedViewController() == nullptr; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(testsupport::spinUntil([shown] { return shown.isNull(); }));
    }
    void closeScreen() {
        while (ui::AlertHost::shared().currentAlert()) {
            ui::AlertHost::shared().currentAlert()->dismissWithButtonIndex(-1);
            testsupport::drainMainQueue();
        }
        m_window.reset();
        m_tabs = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The actions of the shown screen: the PDF screen's for a PDF.
    DocumentActions* actions() const {
        if (PDFViewController* pdf = m_screen ? m_screen->pdfViewController() : nullptr) {
            return pdf->documentActions();
        }
        return m_screen ? m_screen->documentActions() : nullptr;
    }
    void tapActionButton() {
        if (PDFViewController* pdf = m_screen->pdfViewController()) {
            // The bar slides in with a tap on the page; the button is what counts here.
            pdf->showNavBar(true, false);
            pdf->buttonActionTouched();
        } else {
            m_screen->actionButton()->trigger();
        }
        testsupport::drainMainQueue();
    }
    static QStringList sheetButtons() {
        QStringList titles;
        if (auto alert = ui::AlertHost::shared().currentAlert()) {
            for (int i = 0; i < alert->buttonCount(); ++i) {
                titles << alert->buttonTitle(i);
            }
        }
        return titles;
    }
    static std::shared_ptr<ui::AlertController> alert() { return ui::AlertHost::shared().currentAlert(); }

    int shareEvents() const {
        return int(std::count_if(m_tracker->events.begin(), m_tracker->events.end(),
                                 [](const TrackEvent& e) { return e.trackEventType() == TrackEvent::kDocShare; }));
    }
    int confirmationPosts(const File* file) {
        const std::string path = "POST /api2/read/confirm/" + std::to_string(*file->cmsID());
        const std::vector<std::string> requests = loggedRequests();
        return int(std::count(requests.begin(), requests.end(), path));
    }

    static ino_t inodeOf(const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }

    TabBarItems m_items;
    CustomTabBarController* m_tabs = nullptr;
    QPointer<FileViewController> m_screen;
    QPointer<PDFViewController> m_pdfAlone;
    std::shared_ptr<trackingtest::RecordingTracker> m_tracker = std::make_shared<trackingtest::RecordingTracker>();
    int m_mailLaunches = 0;
    device::MailComposeController::LaunchFinished m_finishMail;
};

// ---- The menu ----

// The menu of both screens: favourite, download, and share only for a document the company lets its staff pass on.
TEST_F(DocumentActionsTest, TheMenuOffersShareOnlyForAShareableDocument) {
    struct Case {
        const char* name;
        bool pdf;
        bool shareable;
        QStringList expected;
    };
    const QStringList withShare{QStringLiteral("Add to favorites"), QStringLiteral("Download"),
                                QStringLiteral("Share")};
    const QStringList withoutShare{QStringLiteral("Add to favorites"), QStringLiteral("Download")};
    const Case cases[] = {
        {"file screen, shareable", false, true, withShare},
        {"file screen, not shareable", false, false, withoutShare},
        {"PDF screen, shareable", true, true, withShare},
        {"PDF screen, not shareable", true, false, withoutShare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File* file = document(c.pdf);
        ASSERT_NE(file, nullptr);
        file->setShareable(c.shareable);
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        ASSERT_NE(open(file), nullptr);
        tapActionButton();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->style(), ui::AlertStyle::ActionSheet);
        EXPECT_EQ(sheetButtons(), c.expected);
        alert()->dismissWithButtonIndex(-1);
        testsupport::drainMainQueue();
        closeScreen();
    }
}

// The favourite entry: without folders it flips the favourite (the menu then offers the removal, and only the adding
// counts as a usage event); with folders it asks for the folder and changes nothing by itself.
TEST_F(DocumentActionsTest, TheFavouriteEntryFlipsOrAsksForTheFolder) {
    struct Case {
        const char* name;
        bool pdf;
        bool folders;
    };
    const Case cases[] = {
        {"file screen, no folders", false, false},
        {"PDF screen, no folders", true, false},
        {"file screen, folders", false, true},
        {"PDF screen, folders", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folders && FavoriteFolder::getFavoriteFolders().empty()) {
            ASSERT_NE(FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fair")), nullptr);
            ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        }
        m_tracker->events.clear();
        File* file = document(c.pdf);
        ASSERT_NE(file, nullptr);
        FileState* state = file->fileStateForCurrentUser();
        ASSERT_NE(state, nullptr);
        ASSERT_FALSE(state->favorite());
        ASSERT_NE(open(file), nullptr);
        tapActionButton();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Add to favorites")));
        testsupport::drainMainQueue();
        if (c.folders) {
            ui::NavigationController* chooser = actions()->folderChooser();
            ASSERT_NE(chooser, nullptr);
            ASSERT_TRUE(testsupport::spinUntil([chooser] { return chooser->presentingViewController() != nullptr; }));
            EXPECT_EQ(chooser->topViewController()->title(), QStringLiteral("Select Folder"));
            EXPECT_FALSE(state->favorite());
            chooser->dismiss(false);
            testsupport::drainMainQueue();
        } else {
            EXPECT_TRUE(state->favorite());
            ASSERT_EQ(m_tracker->events.size(), std::size_t(1));
            EXPECT_EQ(m_tracker->events.back().trackEventType(), TrackEvent::kDocFavorite);
            EXPECT_EQ(m_tracker->events.back().screenName(), QStringLiteral("DocumentView"));
            tapActionButton();
            EXPECT_EQ(sheetButtons().value(0), QStringLiteral("Remove from favorites"));
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Remove from favorites")));
            testsupport::drainMainQueue();
            EXPECT_FALSE(state->favorite());
            EXPECT_EQ(m_tracker->events.size(), std::size_t(1)) << "taking it out is no event";
        }
        closeScreen();
    }
}

struct LookCase {
    const char* name;
    ui::Idiom idiom;
    const char* language;
};

class DocumentActionsLookTest : public DocumentActionsTest, public ::testing::WithParamInterface<LookCase> {};

// The menus of the file screen and the PDF screen, and the read confirmation's warning and question, in the UI
// language.
TEST_P(DocumentActionsLookTest, TheMenusAndTheReadConfirmationInTheUILanguage) {
    const LookCase& c = GetParam();
    useIdiom(c.idiom);
    LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
    const bool german = QString::fromLatin1(c.language) == QLatin1String("de");
    auto say = [german](const char* key, const char* english) {
        return german ? backendtest::german(key) : QString::fromUtf8(english);
    };
    const QString name = QString::fromLatin1(c.name);
    for (const bool pdf : {false, true}) {
        SCOPED_TRACE(pdf ? "PDF" : "file");
        File* file = document(pdf);
        ASSERT_NE(file, nullptr);
        file->setShareable(true);
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        ASSERT_NE(open(file), nullptr);
        tapActionButton();
        EXPECT_EQ(sheetButtons(), (QStringList{say("FAV_ADD", "Add to favorites"), say("DOWNLOAD", "Download"),
                                               say("SHARE", "Share")}));
        EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()); }));
        ASSERT_FALSE(
            testkit::grabPng(m_window.get(), QStringLiteral("document-actions-%1-%2")
                                                 .arg(pdf ? QStringLiteral("pdf") : QStringLiteral("file"), name))
                .isEmpty());
        alert()->dismissWithButtonIndex(-1);
        testsupport::drainMainQueue();
        closeScreen();
    }

    File* file = document(false);
    ASSERT_NE(file, nullptr);
    file->setNeedsReadConfirmation(true);
    file->setConfirmationDate(QDateTime());
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    ASSERT_NE(open(file), nullptr);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), say("READ_CONFIRMATION", "Read confirmation"));
    EXPECT_EQ(alert()->message(), say("FILE_REQUIRES_READ_CONFIRMATION", "This file requires a read confirmation!"));
    EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()); }));
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("read-confirmation-warning-") + name).isEmpty());
    ASSERT_TRUE(testkit::pressAlertButton(say("OK", "Ok")));
    testsupport::drainMainQueue();
    m_screen->quitButton()->trigger();
    testsupport::drainMainQueue();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(),
              say("FILE_READ_CONFIRMATION", "Have you read the document and acknowledged the content?"));
    EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()); }));
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("read-confirmation-question-") + name).isEmpty());
    ASSERT_TRUE(testkit::pressAlertButton(say("NO", "No")));
    testsupport::drainMainQueue();
}

INSTANTIATE_TEST_SUITE_P(IdiomsAndLanguages, DocumentActionsLookTest,
                         ::testing::Values(LookCase{"tablet", ui::Idiom::Tablet, "en"},
                                           LookCase{"phone", ui::Idiom::Phone, "en"},
                                           LookCase{"tablet-de", ui::Idiom::Tablet, "de"},
                                           LookCase{"phone-de", ui::Idiom::Phone, "de"}),
                         [](const ::testing::TestParamInfo<LookCase>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- Download ----

// "Download" again: nothing for a document already queued; too little free space is said as the sync screen says it
// and starts nothing; a failure is said and the progress screen goes; a good download leaves the copy the open screen
// shows untouched (it goes to a new name) until the screen closes.
TEST_F(DocumentActionsTest, DownloadAgainFromTheMenu) {
    enum class Kind { Queued, NoSpace, Fails, Succeeds };
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {{"queued", Kind::Queued},
                          {"too little space", Kind::NoSpace},
                          {"fails", Kind::Fails},
                          {"succeeds", Kind::Succeeds}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File* file = document(true, 1);
        ASSERT_NE(file, nullptr);
        const qint64 id = *file->cmsID();
        FileViewController* screen = open(file);
        ASSERT_NE(screen, nullptr);
        const QString shown = Path::getContainedPath(file->filePath());
        const ino_t shownInode = inodeOf(shown);
        ASSERT_NE(shownInode, ino_t(0));
        QFile shownFile(shown);
        ASSERT_TRUE(shownFile.open(QIODevice::ReadOnly));
        const QByteArray shownBytes = shownFile.readAll();
        shownFile.close();
        clearRequestLog();
        const std::string files = "^/uploads/files/" + std::to_string(id) + "/.*";
        if (c.kind == Kind::Fails) {
            addFault({{"path", files}, {"kind", "status"}, {"status", 500}});
        } else if (c.kind == Kind::Succeeds) {
            // Held until the progress screen was looked at.
            addFault({{"path", files}, {"kind", "hold"}});
        }
        bool otherEnded = false;
        if (c.kind == Kind::Queued) {
            SyncManager::sharedInstance()->downloadFileWithID(
                id, [&otherEnded] { otherEnded = true; }, {}, [&otherEnded](const Error&) { otherEnded = true; });
        }
        SyncManager::sharedInstance()->setFreeSpaceProbe([&c](quint64) { return c.kind != Kind::NoSpace; });
        tapActionButton();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Download")));
        testsupport::drainMainQueue();
        DocumentActions* menu = actions();
        ASSERT_NE(menu, nullptr);
        if (c.kind == Kind::Fails || c.kind == Kind::Succeeds) {
            // The question says the size the download uses, and "Yes" starts it.
            ASSERT_NE(alert(), nullptr);
            EXPECT_TRUE(alert()->message().contains(FileSize::stringForCompleteFilesize(file)));
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
            testsupport::drainMainQueue();
        }
        switch (c.kind) {
            case Kind::Queued:
                EXPECT_EQ(alert(), nullptr) << "no question for a document already on its way";
                EXPECT_EQ(menu->progressViewController(), nullptr);
                ASSERT_TRUE(testsupport::spinUntil([&otherEnded] { return otherEnded; }, std::chrono::seconds(60)));
                break;
            case Kind::NoSpace:
                ASSERT_NE(alert(), nullptr);
                EXPECT_EQ(alert()->title(), QStringLiteral("Not enough disk space"));
                EXPECT_EQ(alert()->message(),
                          QStringLiteral("Not enough space to download %1 data. Please free some space to start the "
                                         "sync process.")
                              .arg(FileSize::stringForCompleteFilesize(file)));
                ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
                testsupport::drainMainQueue();
                EXPECT_EQ(menu->progressViewController(), nullptr);
                EXPECT_FALSE(SyncManager::sharedInstance()->isInDownloadQueueWithFileID(id));
                break;
            case Kind::Fails:
                ASSERT_TRUE(testsupport::spinUntil([] { return alert() != nullptr; }, std::chrono::seconds(60)));
                EXPECT_EQ(alert()->title(), QStringLiteral("Error"));
                EXPECT_FALSE(alert()->message().isEmpty());
                ASSERT_FALSE(
                    testkit::grabPng(m_window.get(), QStringLiteral("document-download-error-tablet")).isEmpty());
                EXPECT_EQ(menu->progressViewController(), nullptr);
                ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
                break;
            case Kind::Succeeds:
                ASSERT_NE(menu->progressViewController(), nullptr);
                EXPECT_TRUE(menu->progressViewController()->view()->isVisible());
                EXPECT_EQ(menu->progressViewController()->view()->geometry(), screen->view()->rect());
                EXPECT_EQ(menu->progressViewController()->progressLabel()->text(), QStringLiteral("0.00%"));
                // Halfway, as the transfer reports it.
                menu->progressViewController()->setProgress(0.5);
                EXPECT_EQ(menu->progressViewController()->progressLabel()->text(), QStringLiteral("50.00%"));
                ASSERT_FALSE(
                    testkit::grabPng(m_window.get(), QStringLiteral("document-download-progress-tablet")).isEmpty());
                control("DELETE", "/_control/faults");
                ASSERT_TRUE(testsupport::spinUntil([menu] { return menu->progressViewController() == nullptr; },
                                                   std::chrono::seconds(60)));
                EXPECT_EQ(alert(), nullptr);
                break;
        }
        testsupport::drainMainQueue();
        if (c.kind != Kind::Fails) {
            // One transfer of the document in all: the menu's download, or the one already queued; none without space.
            int fetches = 0;
            for (const std::string& request : loggedRequests()) {
                fetches += request.find("/uploads/files/" + std::to_string(id) + "/") != std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(fetches, c.kind == Kind::NoSpace ? 0 : 1);
        }
        // Whatever happened, the copy under the open screen is the one it opened.
        EXPECT_EQ(inodeOf(shown), shownInode);
        QFile after(shown);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), shownBytes);
        after.close();
        const QString stored = Path::getContainedPath(file->filePath());
        if (c.kind == Kind::Fails || c.kind == Kind::NoSpace) {
            EXPECT_EQ(stored, shown);
        } else {
            // The new copy went to its own name; the record names it, so the next opening shows it.
            EXPECT_NE(stored, shown);
            EXPECT_TRUE(QFileInfo(stored).isFile());
            EXPECT_NE(inodeOf(stored), shownInode);
        }
        quit();
        if (c.kind == Kind::Fails || c.kind == Kind::NoSpace) {
            EXPECT_TRUE(QFileInfo(shown).isFile());
        } else {
            EXPECT_FALSE(QFileInfo(shown).exists()) << "the old copy goes with the screen";
            EXPECT_TRUE(QFileInfo(stored).isFile());
            EXPECT_FALSE(FileDownloadOperation::isHeldOpen(stored));
        }
        control("DELETE", "/_control/faults");
        SyncManager::sharedInstance()->setFreeSpaceProbe(nullptr);
        closeScreen();
    }
}

TEST(ProgressViewControllerTest, TheLabelShowsTheFractionAsAPercentage) {
    struct Case {
        double fraction;
        const char* label;
    };
    const Case cases[] = {{0.0, "0.00%"}, {0.5, "50.00%"}, {0.1234, "12.34%"}, {1.0, "100.00%"}};
    ProgressViewController progress;
    progress.loadViewIfNeeded();
    EXPECT_EQ(progress.progressLabel()->text(), QStringLiteral("0.00%"));
    for (const Case& c : cases) {
        progress.setProgress(c.fraction);
        EXPECT_EQ(progress.progressLabel()->text(), QString::fromLatin1(c.label));
        EXPECT_DOUBLE_EQ(progress.progressBar()->progress(), c.fraction);
    }
}

// ---- Share ----

// A share counts once it is made: when the mail was sent or the document went into the link basket; a composer that
// opened and a mail that failed count nothing.
TEST_F(DocumentActionsTest, AShareCountsOnceWhenSentOrAddedToTheBasket) {
    enum class Outcome { Basket, MailSent, MailFailed };
    struct Case {
        const char* name;
        Outcome outcome;
        int events;
    };
    const Case cases[] = {
        {"basket add", Outcome::Basket, 1},
        {"mail sent", Outcome::MailSent, 1},
        {"mail failed", Outcome::MailFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tracker->events.clear();
        m_finishMail = nullptr;
        File* file = document(false);
        ASSERT_NE(file, nullptr);
        file->setShareable(true);
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        const qsizetype basketBefore = LinkBasketManager::sharedInstance().getShareFiles().size();
        ASSERT_NE(open(file), nullptr);
        tapActionButton();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Share")));
        testsupport::drainMainQueue();
        EXPECT_EQ(sheetButtons(),
                  (QStringList{QStringLiteral("Send via Email"), QStringLiteral("Add to link basket")}));
        if (c.outcome == Outcome::Basket) {
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Add to link basket")));
            testsupport::drainMainQueue();
            EXPECT_EQ(LinkBasketManager::sharedInstance().getShareFiles().size(), basketBefore + 1);
        } else {
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Send via Email")));
            ASSERT_TRUE(testsupport::spinUntil([this] { return bool(m_finishMail); }));
            EXPECT_EQ(shareEvents(), 0) << "the composer is open, nothing is sent yet";
            if (c.outcome == Outcome::MailSent) {
                m_finishMail(device::MailComposeController::LaunchOutcome{true, false, 0, QString()});
            } else {
                m_finishMail(device::MailComposeController::LaunchOutcome{false, false, 0, QStringLiteral("gone")});
            }
            ASSERT_TRUE(testsupport::spinUntil([] { return alert() != nullptr; }));
            alert()->dismissWithButtonIndex(0);
            testsupport::drainMainQueue();
        }
        EXPECT_EQ(shareEvents(), c.events);
        if (c.events > 0) {
            const TrackEvent& event = m_tracker->events.back();
            EXPECT_EQ(event.label(), TrackEvent::documentLabel(file->cmsID(), file->title()));
            EXPECT_EQ(event.screenName(), QStringLiteral("DocumentView"));
        }
        closeScreen();
    }
}

// A phone has no link basket: "Share" mails the document straight away, a PDF as well as any other document, with
// no menu that offers the basket and no page export; nothing goes into the basket, and a sent mail counts as a
// share.
TEST_F(DocumentActionsTest, OnAPhoneShareMailsTheDocumentAtOnce) {
    useIdiom(ui::Idiom::Phone);
    for (const bool pdf : {true, false}) {
        SCOPED_TRACE(pdf ? "PDF" : "no PDF");
        m_tracker->events.clear();
        m_finishMail = nullptr;
        const int launchesBefore = m_mailLaunches;
        File* file = document(pdf);
        ASSERT_NE(file, nullptr);
        file->setShareable(true);
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        const std::size_t itemsBefore = store::records::findAll<ShareFile>().size();
        ASSERT_NE(open(file), nullptr);
        tapActionButton();
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Share")));
        ASSERT_TRUE(testsupport::spinUntil([this] { return bool(m_finishMail); }));
        EXPECT_EQ(m_mailLaunches, launchesBefore + 1);
        EXPECT_FALSE(testkit::presented().join(QLatin1Char('|')).contains(QStringLiteral("Add to link basket")));
        EXPECT_EQ(actions()->exportPopover(), nullptr) << "no export menu";
        ASSERT_NE(actions()->mailComposer(), nullptr);
        m_finishMail(device::MailComposeController::LaunchOutcome{true, false, 0, QString()});
        ASSERT_TRUE(testsupport::spinUntil([] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->title(), QStringLiteral("Email handed over"));
        alert()->dismissWithButtonIndex(0);
        testsupport::drainMainQueue();
        EXPECT_EQ(shareEvents(), 1);
        EXPECT_EQ(store::records::findAll<ShareFile>().size(), itemsBefore) << "no basket item on a phone";
        closeScreen();
    }
}

// ---- Read confirmation ----

// A document that asks for a read confirmation warns when it is shown and asks when it is closed: "Yes" stores the
// date and posts it (offline: once the server is back), "No" closes without and the next opening warns again. The
// same whether the file screen holds the PDF screen or the PDF screen is shown on its own and asks itself.
TEST_F(DocumentActionsTest, TheReadConfirmationIsAskedOnCloseAndSentWhenOnline) {
    struct Case {
        const char* name;
        bool yes;
        bool offline;
        bool pdfScreenAlone;
    };
    const Case cases[] = {
        {"file screen, yes", true, false, false},        {"file screen, no", false, false, false},
        {"file screen, yes offline", true, true, false}, {"PDF screen alone, yes", true, false, true},
        {"PDF screen alone, no", false, false, true},    {"PDF screen alone, yes offline", true, true, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A document of its own per case: the server keeps what was confirmed. The PDF screen alone shows PDFs only.
        File* file = c.pdfScreenAlone ? document(true, 2 + index / 2) : document(index % 2 == 0, index / 2);
        ++index;
        ASSERT_NE(file, nullptr);
        file->setNeedsReadConfirmation(true);
        file->setConfirmationDate(QDateTime());
        file->setDidSendReadConfirmation(false);
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        setOfflineMode(c.offline);
        clearRequestLog();
        const auto show = [&] {
            return c.pdfScreenAlone ? openPdfScreenAlone(file) != nullptr : open(file) != nullptr;
        };

        ASSERT_TRUE(show());
        ASSERT_NE(alert(), nullptr) << "the warning on appearing";
        EXPECT_EQ(alert()->message(), QStringLiteral("This file requires a read confirmation!"));
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        testsupport::drainMainQueue();
        EXPECT_EQ(alert(), nullptr) << "warned once";
        quit(c.yes ? QStringLiteral("Yes") : QStringLiteral("No"));
        // A confirmation's request, as any request, is logged before its answer comes back.
        EXPECT_TRUE(testsupport::spinUntil([this] { return allRequestsAnswered(); }));

        EXPECT_EQ(file->confirmationDate().isValid(), c.yes);
        EXPECT_EQ(confirmationPosts(file), c.yes && !c.offline ? 1 : 0);
        if (c.yes && !c.offline) {
            EXPECT_TRUE(testsupport::spinUntil([file] { return file->didSendReadConfirmation(); }));
        }
        if (c.offline) {
            EXPECT_FALSE(file->didSendReadConfirmation());
            // Back online the way the settings' switch does it, with the sync manager wired in as start-up does.
            SyncControl::setShared(SyncManager::sharedInstance());
            InterfaceManager::sharedInstance().activeOfflineMode(false);
            EXPECT_TRUE(
                testsupport::spinUntil([file] { return file->didSendReadConfirmation(); }, std::chrono::seconds(30)));
            EXPECT_EQ(confirmationPosts(file), 1);
            testsupport::spinUntil([] { return !SyncManager::sharedInstance()->isSendingReadConfirmations(); });
            SyncControl::setShared(m_sync);
        }

        // The next opening: warned again after "No", quiet after "Yes".
        ASSERT_TRUE(show());
        EXPECT_EQ(alert() != nullptr, !c.yes);
        if (alert()) {
            ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        }
        quit(c.yes ? QString() : QStringLiteral("No"));
        EXPECT_EQ(confirmationPosts(file), c.yes ? 1 : 0) << "confirmed once";
        closeScreen();
    }
}

}  // namespace
}  // namespace backendtest
