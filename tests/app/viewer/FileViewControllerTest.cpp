// The file screen against the emulator's generated content: a double tap on a shelf document that was never
// downloaded fetches it with the token, stores it and shows it; each kind of document opens in its own view; the
// web view reads no other file of the container; "open in" hands a copy named after the title to the desktop.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "app/viewer/DocumentViewer.h"
#include "app/viewer/FileOpener.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/FullScreenPlayerViewController.h"
#include "app/viewer/ImageZoomView.h"
#include "app/viewer/MediaPlayerView.h"
#include "app/viewer/PDFViewController.h"
#include "emulator/generator/MediaFactory.h"
#include "emulator/generator/OfficeFactory.h"
#include "emulator/generator/VideoFactory.h"
#include "platform/core/Container.h"
#include "platform/device/DocumentConverter.h"
#include "platform/device/LocalFileWebView.h"
#include "platform/device/SystemOpener.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/app/viewer/ScreensAtRest.h"
#include "tests/support/ServerThemes.h"
#include "tests/support/WebClicks.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWindow>

#include <unistd.h>

#include <csignal>
#include <map>

namespace backendtest {
namespace {

// The screen's web view, as the web and media module makes it.
device::LocalFileWebView* webViewOf(const FileViewController* screen) {
    return qobject_cast<device::LocalFileWebView*>(screen->webView());
}

using nlohmann::json;
namespace testkit = ui::testkit;

class FileScreenTest : public LibraryTestWorld {
protected:
    void SetUp() override {
        LibraryTestWorld::SetUp();
        DocumentViewerServices::setShared(std::make_shared<DocumentViewer>());
        device::SystemOpener::setLauncher([this](const QString& program, const QStringList& arguments) {
            m_launches.push_back(QStringList{program} + arguments);
            return true;
        });
    }
    void TearDown() override {
        FileOpener::sharedInstance().cancel();
        device::SystemOpener::setLauncher(nullptr);
        DocumentViewerServices::setShared(nullptr);
        LibraryTestWorld::TearDown();
    }

    // The highlights shelf of the app's tab bar in a shown window, idle.
    ShelfViewController* showHighlights(CustomTabBarController** tabsOut) {
        CustomTabBarController* tabs = CustomTabBarController::makeWithItems(m_items);
        showWindow(tabs);
        auto* shelf = qobject_cast<ShelfViewController*>(tabs->screenNamed(QStringLiteral("ShelfViewController")));
        EXPECT_NE(shelf, nullptr);
        if (shelf) {
            EXPECT_TRUE(testsupport::spinUntil([shelf] { return shelf->busyView() == nullptr; }));
            testsupport::drainMainQueue();
            shelf->collectionView()->layoutIfNeeded();
        }
        *tabsOut = tabs;
        return shelf;
    }

    // The generated document record of `file`.
    json generatedDocument(File* file) const {
        for (const json& document : generated()["documents"]) {
            if (file->cmsID() && idText(document["id"]) == std::to_string(*file->cmsID())) {
                return document;
            }
        }
        return json();
    }

    static FileViewController* shownScreen(ui::ViewController* presenter) {
        auto* stack = qobject_cast<ui::NavigationController*>(presenter->presentedViewController());
        return stack ? qobject_cast<FileViewController*>(stack->topViewController()) : nullptr;
    }

    // A document of the current user with a stored copy holding `bytes`, as the opener leaves it.
    File* storedDocument(qint64 id, const QString& title, const QString& extension, const QString& mimeType,
                         const QByteArray& bytes, bool shareable = true) {
        store::Context& context = store::records::defaultContext();
        File* file = context.insert<File>();
        file->setCmsID(id);
        file->setTitle(title);
        file->setFileURL(QStringLiteral("/uploads/files/%1/document.%2").arg(id).arg(extension));
        file->setMimeType(mimeType);
        file->setShareable(shareable);
        file->addFileStateForUser();
        const QString path = core::Container::tmpPath() + QStringLiteral("/%1.%2").arg(id).arg(extension);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file->setFilePath(Path::getRelativePath(path));
        EXPECT_EQ(context.save(), std::nullopt);
        return file;
    }

    // A stand-in converter in `folder` that takes its time, so that the overlay can be seen and cancelled.
    static QString writeSlowConverter(const QTemporaryDir& folder) {
        const QString slow = folder.filePath(QStringLiteral("slow-converter"));
        QFile script(slow);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 60\n");
        script.close();
        QFile::setPermissions(slow, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return slow;
    }

    TabBarItems m_items;
    std::vector<QStringList> m_launches;
};

class FileScreenIdiomTest : public FileScreenTest, public ::testing::WithParamInterface<ui::Idiom> {};

// A picture on the highlights that was never downloaded: the double tap fetches it once with the token, records
// the stored copy and presents the file screen with the zooming picture view.
TEST_P(FileScreenIdiomTest, ADoubleTapFetchesAStoresAndShowsADocumentNeverDownloaded) {
    useIdiom(GetParam());
    const QString idiom = GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    // The generated pictures are no highlights: one of the current locale becomes one on the server and is synced.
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
    CustomTabBarController* tabs = nullptr;
    ShelfViewController* shelf = showHighlights(&tabs);
    ASSERT_NE(shelf, nullptr);
    ui::CollectionView* collection = shelf->collectionView();
    std::optional<ui::IndexPath> picture;
    for (int item = 0; item < collection->numberOfItemsInSection(0) && !picture; ++item) {
        FileState* state = shelf->objectAt<FileState>(ui::IndexPath{0, item});
        if (state && state->file() && state->file()->cmsID() && std::to_string(*state->file()->cmsID()) == pictureID) {
            picture = ui::IndexPath{0, item};
        }
    }
    ASSERT_TRUE(picture.has_value()) << "the photograph is on the highlights";
    File* file = shelf->objectAt<FileState>(*picture)->file();
    ASSERT_TRUE(file->filePath().isEmpty());
    const json document = generatedDocument(file);
    collection->scrollToItem(*picture);
    collection->layoutIfNeeded();
    ui::CollectionViewCell* cell = collection->cellForItemAt(*picture);
    ASSERT_NE(cell, nullptr);
    clearRequestLog();

    testkit::doubleTap(collection->viewport(), cell->geometry().center());
    ASSERT_TRUE(testsupport::spinUntil([tabs] { return shownScreen(tabs) != nullptr; }));
    EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()) && allRequestsAnswered(); }));

    const std::string location = document["file_location"].get<std::string>();
    int fetches = 0;
    for (const json& entry : requestLog()) {
        if (entry.value("path", std::string()) == location) {
            ++fetches;
            EXPECT_TRUE(entry.contains("query") && entry["query"].contains("token"));
        }
    }
    EXPECT_EQ(fetches, 1);
    ASSERT_FALSE(file->filePath().isEmpty());
    EXPECT_EQ(QFileInfo(Path::getContainedPath(file->filePath())).size(), document["file_size"].get<qint64>());
    FileViewController* screen = shownScreen(tabs);
    EXPECT_EQ(screen->currentFile(), file);
    ASSERT_NE(screen->imageView(), nullptr);
    EXPECT_FALSE(screen->imageView()->image().isNull());
    EXPECT_TRUE(screen->imageView()->isVisible());
    EXPECT_EQ(screen->webView(), nullptr);
    EXPECT_TRUE(file->fileStateForCurrentUser()->read());
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem(), screen->quitButton());
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("file-screen-image-") + idiom).isEmpty());

    // Zoomed in on the picture.
    screen->imageView()->setZoomScale(2.5);
    EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()); }));
    ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("file-screen-image-zoomed-") + idiom).isEmpty());

    // "Quit" closes the screen and returns to the shelf.
    screen->quitButton()->trigger();
    EXPECT_TRUE(testsupport::spinUntil([tabs] { return tabs->presentedViewController() == nullptr; }));
}

// A PDF on the highlights, never downloaded: fetched once and shown by the PDF screen inside the file screen.
TEST_F(FileScreenTest, ADoubleTapOnAPdfShowsItInThePdfScreen) {
    CustomTabBarController* tabs = nullptr;
    ShelfViewController* shelf = showHighlights(&tabs);
    ASSERT_NE(shelf, nullptr);
    ui::CollectionView* collection = shelf->collectionView();
    std::optional<ui::IndexPath> pdf;
    for (int item = 0; item < collection->numberOfItemsInSection(0) && !pdf; ++item) {
        FileState* state = shelf->objectAt<FileState>(ui::IndexPath{0, item});
        if (state && FileViewController::isPDF(state->file()) && state->file()->filePath().isEmpty()) {
            pdf = ui::IndexPath{0, item};
        }
    }
    ASSERT_TRUE(pdf.has_value());
    File* file = shelf->objectAt<FileState>(*pdf)->file();
    const std::string location = generatedDocument(file)["file_location"].get<std::string>();
    collection->scrollToItem(*pdf);
    collection->layoutIfNeeded();
    ui::CollectionViewCell* cell = collection->cellForItemAt(*pdf);
    ASSERT_NE(cell, nullptr);
    clearRequestLog();

    testkit::doubleTap(collection->viewport(), cell->geometry().center());
    ASSERT_TRUE(testsupport::spinUntil([tabs] { return shownScreen(tabs) != nullptr; }));
    EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()) && allRequestsAnswered(); }));

    int fetches = 0;
    for (const json& entry : requestLog()) {
        fetches += entry.value("path", std::string()) == location ? 1 : 0;
    }
    EXPECT_EQ(fetches, 1);
    FileViewController* screen = shownScreen(tabs);
    ASSERT_NE(screen->pdfViewController(), nullptr);
    EXPECT_EQ(screen->pdfViewController()->currentFile(), file);
    EXPECT_EQ(screen->pdfViewController()->documentUrl(),
              QUrl::fromLocalFile(Path::getContainedPath(file->filePath())));
    EXPECT_EQ(screen->imageView(), nullptr);
    EXPECT_EQ(screen->webView(), nullptr);
    EXPECT_EQ(screen->openInButton(), nullptr) << "the PDF screen sets its own bar";
}

// A damaged PDF stored on the device: the double tap on the shelf shows the pages an engine recovers in the PDF
// screen; a file with no page that can be shown gives the shelf's alert that it could not be opened. The PDF screen
// never comes up empty, and the damaged file is not passed on to another program.
TEST_P(FileScreenIdiomTest, ADoubleTapOnADamagedPdfShowsItsPagesOrSaysItCannotBeOpened) {
    useIdiom(GetParam());
    const QString idiom = GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    struct Case {
        const char* fixture;
        bool shown;
        const char* screenshot;  // followed by the idiom
    };
    const Case cases[] = {
        {pdffixtures::kDamagedCatalogueEntry, true, "file-screen-damaged-pdf-shown-"},
        {pdffixtures::kDamagedPageTreeUnreachable, false, "file-screen-damaged-pdf-refused-"},
        {pdffixtures::kNoPages, false, nullptr},
    };
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        m_launches.clear();
        CustomTabBarController* tabs = nullptr;
        ShelfViewController* shelf = showHighlights(&tabs);
        ASSERT_NE(shelf, nullptr);
        ui::CollectionView* collection = shelf->collectionView();
        // A PDF that asks for no read confirmation, neither as stored nor as the server describes it (the shelf's
        // reload may store that while the case runs): that question, asked once the shown case's screen is up, would
        // stand where the next case's alert is looked for.
        std::optional<ui::IndexPath> pdf;
        for (int item = 0; item < collection->numberOfItemsInSection(0) && !pdf; ++item) {
            FileState* state = shelf->objectAt<FileState>(ui::IndexPath{0, item});
            if (state && FileViewController::isPDF(state->file()) && !state->file()->needsReadConfirmation() &&
                generatedDocument(state->file()).value("readconfirmation", json()) != json(1)) {
                pdf = ui::IndexPath{0, item};
            }
        }
        ASSERT_TRUE(pdf.has_value());
        // Its stored copy is the damaged file, current, so the double tap fetches nothing.
        File* file = shelf->objectAt<FileState>(*pdf)->file();
        ASSERT_TRUE(pdffixtures::writeFixture(fixtures.path(), QString::fromLatin1(c.fixture)));
        const QString stored = core::Container::tmpPath() + QStringLiteral("/%1-%2").arg(*file->cmsID()).arg(c.fixture);
        QFile::remove(stored);
        ASSERT_TRUE(QFile::copy(fixtures.filePath(QString::fromLatin1(c.fixture)), stored));
        file->setFilePath(Path::getRelativePath(stored));
        file->setDownloaded(true);
        file->setUpdateAvailable(false);
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        collection->scrollToItem(*pdf);
        collection->layoutIfNeeded();
        ui::CollectionViewCell* cell = collection->cellForItemAt(*pdf);
        ASSERT_NE(cell, nullptr);
        clearRequestLog();

        testkit::doubleTap(collection->viewport(), cell->geometry().center());
        if (c.shown) {
            ASSERT_TRUE(testsupport::spinUntil([tabs] { return shownScreen(tabs) != nullptr; }));
            FileViewController* screen = shownScreen(tabs);
            ASSERT_NE(screen->pdfViewController(), nullptr);
            EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), pdffixtures::kDamagedSourcePages);
            QVPDFViewController* viewer = screen->pdfViewController()->pdfViewController();
            ASSERT_NE(viewer, nullptr);
            // The first page, drawn as the page it is.
            EXPECT_TRUE(testsupport::spinUntil([viewer] {
                const QList<QVPDFRenderScrollView*> visible = viewer->getVisibleRenderViews();
                return !visible.isEmpty() &&
                       pdffixtures::damagedPageShown(visible.first()->imageView()->image().toImage()) == 1;
            }));
        } else {
            ASSERT_TRUE(
                testsupport::spinUntil([] { return ui::AlertHost::shared().currentAlert() != nullptr; }));
            testsupport::drainMainQueue();
            EXPECT_EQ(tabs->presentedViewController(), nullptr);
            const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
            EXPECT_EQ(alert->title(), QStringLiteral("Open error"));
            EXPECT_EQ(alert->message(), QStringLiteral("It was not possible to open the file!"));
            EXPECT_FALSE(QVPDFDocument::getInstance().isOpen());
        }
        EXPECT_TRUE(m_launches.empty()) << "handed to another program";
        const std::string location = generatedDocument(file)["file_location"].get<std::string>();
        for (const json& entry : requestLog()) {
            EXPECT_NE(entry.value("path", std::string()), location) << "the stored copy is current";
        }
        if (c.screenshot) {
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.screenshot) + idiom).isEmpty());
        }
        if (const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert()) {
            alert->dismissWithButtonIndex(0);
        }
        m_window.reset();
        testsupport::drainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, FileScreenIdiomTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             return std::string(param.param == ui::Idiom::Tablet ? "Tablet" : "Phone");
                         });

// Every kind of document goes to the view made for it; web content answers once it has loaded.
TEST_F(FileScreenTest, EachKindOfDocumentOpensInItsView) {
    enum class View { Pdf, Image, Sound, Film, Web };
    QTemporaryDir fixtures;
    ASSERT_TRUE(pdffixtures::writeFixture(fixtures.path(), QString::fromLatin1(pdffixtures::kRotated)));
    QFile pdfFile(fixtures.filePath(QString::fromLatin1(pdffixtures::kRotated)));
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray pdf = pdfFile.readAll();
    struct Case {
        const char* name;
        QString extension;
        QString mimeType;
        QByteArray bytes;
        View view;
    };
    const QByteArray page =
        "<!DOCTYPE html><html><head><title>Opening hours</title></head>"
        "<body><h1>Opening hours</h1><p>Mon-Fri 8-18</p></body></html>";
    const std::vector<Case> cases = {
        {"a PDF", QStringLiteral("pdf"), QStringLiteral("application/pdf"), pdf, View::Pdf},
        // The MIME type decides when the address has another extension.
        {"a PDF by its type", QStringLiteral("dat"), QStringLiteral("application/pdf"), pdf, View::Pdf},
        {"a photograph", QStringLiteral("jpg"), QStringLiteral("image/jpeg"), emulator::photoJpeg(640, 480, 3),
         View::Image},
        {"a drawing", QStringLiteral("png"), QStringLiteral("image/png"),
         emulator::coverPng(QStringLiteral("Plan"), 300, 400, 5), View::Image},
        {"a sound", QStringLiteral("wav"), QStringLiteral("audio/wav"), emulator::waveAudio(1500, 440), View::Sound},
        {"a film", QStringLiteral("avi"), QStringLiteral("video/x-msvideo"), emulator::demoClipAvi(160, 120, 24, 9),
         View::Film},
        {"a web page", QStringLiteral("html"), QStringLiteral("text/html"), page, View::Web},
        // A picture by its name that does not decode is shown by the web view.
        {"a broken picture", QStringLiteral("png"), QStringLiteral("image/png"), QByteArray("not a picture"),
         View::Web},
    };
    qint64 id = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File* file = storedDocument(++id, QStringLiteral("Sample"), c.extension, c.mimeType, c.bytes);
        auto* screen = new FileViewController;
        std::optional<bool> opened;
        screen->openFile(file, [&opened](bool result) { opened = result; });
        // Presented as the shelf presents it: the bar translucent over PDFs only.
        auto* stack = new ui::NavigationController(screen);
        stack->setTranslucent(c.view == View::Pdf);
        showWindow(stack);
        ASSERT_TRUE(testsupport::spinUntil([&opened] { return opened.has_value(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(*opened);
        EXPECT_EQ(screen->imageView() != nullptr, c.view == View::Image);
        EXPECT_EQ(screen->webView() != nullptr, c.view == View::Web);
        EXPECT_EQ(screen->playerView() != nullptr, c.view == View::Sound || c.view == View::Film);
        EXPECT_EQ(screen->pdfViewController() != nullptr, c.view == View::Pdf);
        if (screen->pdfViewController()) {
            EXPECT_TRUE(screen->pdfViewController()->view()->isVisible());
            EXPECT_EQ(screen->pdfViewController()->currentFile(), file);
            EXPECT_NE(screen->pdfViewController()->pdfViewController(), nullptr);
        }
        if (screen->playerView()) {
            device::MediaPlayer* player = screen->playerView()->player();
            // Offscreen the backend may not get to play; a loaded media with its duration shows the player works.
            EXPECT_TRUE(testsupport::spinUntil([player] { return player->isLoaded() && player->duration() > 0; },
                                               std::chrono::seconds(20)))
                << (player->error() ? player->error()->logText().toStdString() : std::string());
            EXPECT_EQ(screen->playerView()->pictureView() != nullptr, c.view == View::Film);
        }
        // What each view looks like, once per kind.
        static const std::map<View, QString> shots = {{View::Pdf, QStringLiteral("file-screen-pdf-tablet")},
                                                      {View::Sound, QStringLiteral("file-screen-sound-tablet")},
                                                      {View::Film, QStringLiteral("file-screen-film-tablet")},
                                                      {View::Web, QStringLiteral("file-screen-web-tablet")}};
        if (shots.contains(c.view) && (c.view != View::Web || c.bytes == page) &&
            (c.view != View::Pdf || c.extension == QLatin1String("pdf"))) {
            EXPECT_TRUE(testsupport::spinUntil([this] { return screensAtRest(m_window.get()); }));
            EXPECT_FALSE(testkit::grabPng(m_window.get(), shots.at(c.view)).isEmpty());
        }
        if (c.view == View::Web && c.bytes == page) {
            EXPECT_EQ(webViewOf(screen)->title(), QStringLiteral("Opening hours"));
            EXPECT_EQ(screen->loadingView(), nullptr) << "the loading overlay is gone";
        }
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A film document opens full screen the first time its screen is shown, through the app's window; Escape brings it
// back into the screen, playing on, and the window to its size. A sound stays in its screen.
TEST_F(FileScreenTest, AFilmDocumentOpensFullScreenOnceAndEscapeBringsItBack) {
    const struct {
        const char* name;
        QString extension;
        QString mimeType;
        QByteArray bytes;
        bool fullScreen;
    } cases[] = {
        {"a film", QStringLiteral("avi"), QStringLiteral("video/x-msvideo"), emulator::demoClipAvi(160, 120, 720, 4),
         true},
        {"a sound", QStringLiteral("wav"), QStringLiteral("audio/wav"), emulator::waveAudio(4000, 440), false},
    };
    qint64 id = 950;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        File* file = storedDocument(++id, QStringLiteral("Sample"), c.extension, c.mimeType, c.bytes);
        auto* screen = new FileViewController;
        ASSERT_TRUE(screen->openFileWithFile(file));
        ui::Window* window = showWindow(new ui::NavigationController(screen));
        const QSize windowSize = window->size();
        const auto fullScreen = [window] {
            return (window->windowState() & Qt::WindowFullScreen) && window->windowHandle() &&
                   (window->windowHandle()->windowStates() & Qt::WindowFullScreen);
        };
        MediaPlayerView* playerView = screen->playerView();
        ASSERT_TRUE(playerView);
        const QPointer<device::MediaPlayer> player(playerView->player());
        EXPECT_TRUE(testsupport::spinUntil([player] { return player->isLoaded() && player->duration() > 0; },
                                           std::chrono::seconds(20)));
        EXPECT_EQ(screen->isPresentingVideoPlayer(), c.fullScreen);
        EXPECT_EQ(fullScreen(), c.fullScreen);
        if (!c.fullScreen) {
            EXPECT_EQ(playerView->parentWidget(), screen->view());
            m_window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            continue;
        }
        const auto covers = [window] {
            for (ui::ViewController* shown : window->presentationHost()->presentedControllers()) {
                if (qobject_cast<FullScreenPlayerViewController*>(shown)) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(covers());
        EXPECT_NE(playerView->parentWidget(), screen->view());
        EXPECT_TRUE(playerView->leaveFullScreenButton()->isVisible());
        const QSize screenSize = window->windowHandle()->screen()->geometry().size();
        EXPECT_TRUE(testsupport::spinUntil([&] { return window->size() == screenSize; }));
        EXPECT_TRUE(testsupport::spinUntil([player] { return player->isPlaying() && player->position() > 200; },
                                           std::chrono::seconds(20)));
        EXPECT_FALSE(testkit::grabPng(window, QStringLiteral("file-screen-film-fullscreen")).isEmpty());

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : playerView, Qt::Key_Escape);
        const qint64 left = player->position();
        EXPECT_TRUE(testsupport::spinUntil([&] { return !covers() && !screen->isPresentingVideoPlayer(); }));
        EXPECT_FALSE(fullScreen());
        EXPECT_TRUE(testsupport::spinUntil([&] { return window->size() == windowSize; }));
        // The same player, in the screen, going on from where it was.
        EXPECT_EQ(screen->playerView(), playerView);
        EXPECT_EQ(playerView->player(), player.data());
        EXPECT_EQ(playerView->parentWidget(), screen->view());
        EXPECT_FALSE(playerView->leaveFullScreenButton()->isVisible());
        EXPECT_GE(player->position(), left);
        EXPECT_TRUE(testsupport::spinUntil([player] { return player->isPlaying(); }));
        EXPECT_FALSE(testkit::grabPng(window, QStringLiteral("file-screen-film-back")).isEmpty());
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// An office document is shown by the PDF screen, read-only, from the PDF converted from it: at once when the
// converted copy of the stored file's version is there; behind a busy overlay with a cancel while it is made (the
// cancel ends the converter and closes the screen); with the screen's own message when it cannot be shown, and
// "Open in" where the document may be shared when no converter is installed.
TEST_P(FileScreenIdiomTest, AnOfficeDocumentIsShownFromItsConvertedPdfOrSaysWhyNot) {
    useIdiom(GetParam());
    const QString idiom = GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    DocumentConversion& conversion = DocumentConversion::sharedInstance();
    const QString installed = device::DocumentConverter::findProgram();
    QTemporaryDir fixtures;
    ASSERT_TRUE(pdffixtures::writeFixture(fixtures.path(), QString::fromLatin1(pdffixtures::kGeometry)));
    QFile pdfFile(fixtures.filePath(QString::fromLatin1(pdffixtures::kGeometry)));
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray pdf = pdfFile.readAll();
    const QString slow = writeSlowConverter(fixtures);

    enum class Shown { Pdf, Converting, Unsupported, Failed };
    struct Case {
        const char* name;
        QString program;
        QByteArray bytes;
        bool shareable;
        bool converted;
        Shown shown;
    };
    const QByteArray letter = officefactory::letterDocx({QStringLiteral("Dear customer")});
    const std::vector<Case> cases = {
        {"converted", QStringLiteral("/bin/false"), letter, true, true, Shown::Pdf},
        {"converting", slow, letter, true, false, Shown::Converting},
        {"unsupported", QString(), letter, true, false, Shown::Unsupported},
        {"unsupported-not-shareable", QString(), letter, false, false, Shown::Unsupported},
        {"failed", QStringLiteral("/bin/false"), QByteArray("not a package"), true, false, Shown::Failed},
    };
    qint64 id = 960;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversion.converter().setProgram(c.program);
        File* file = storedDocument(++id, QStringLiteral("Customer letter"), QStringLiteral("docx"),
                                    QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml."
                                                   "document"),
                                    c.bytes, c.shareable);
        const QString stored = Path::getContainedPath(file->filePath());
        const QString copyPath = DocumentConversion::convertedCopyPath(stored);
        if (c.converted) {
            QFile copy(copyPath);
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(pdf);
        }
        auto* root = new ui::ViewController;
        showWindow(root);
        auto* screen = new FileViewController;
        ASSERT_TRUE(screen->openFileWithFile(file));
        root->present(new ui::NavigationController(screen), ui::PresentationStyle::FullScreen, false);
        EXPECT_TRUE(screen->isConvertedDocument());
        EXPECT_EQ(screen->webView(), nullptr);
        if (c.shown == Shown::Failed || c.shown == Shown::Unsupported) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return !screen->messageText().isEmpty(); }));
        }
        EXPECT_TRUE(testsupport::spinUntil([&] {
            return screensAtRest(m_window.get()) && (c.shown != Shown::Pdf || screen->pdfViewController() != nullptr);
        }));
        switch (c.shown) {
            case Shown::Pdf: {
                ASSERT_NE(screen->pdfViewController(), nullptr);
                EXPECT_TRUE(screen->pdfViewController()->isReadOnly());
                EXPECT_TRUE(screen->pdfViewController()->view()->isVisible());
                // Drawing stays off, and "Open in" hands on the document itself.
                const QList<ui::BarButtonItem*> items = screen->navigationItem()->rightBarButtonItems();
                EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](ui::BarButtonItem* item) {
                    return item->objectName() == QLatin1String("redliningItem");
                }));
                EXPECT_TRUE(items.contains(screen->openInButton()));
                EXPECT_TRUE(screen->messageText().isEmpty());
                break;
            }
            case Shown::Converting: {
                ASSERT_TRUE(testsupport::spinUntil([&] { return conversion.converter().processId() > 0; }));
                ASSERT_NE(screen->conversionView(), nullptr);
                EXPECT_TRUE(screen->conversionView()->isVisible());
                const qint64 pid = conversion.converter().processId();
                EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("file-screen-office-converting-") + idiom)
                                 .isEmpty());
                auto* cancel =
                    screen->conversionView()->findChild<GradientButton*>(QStringLiteral("cancelConversionButton"));
                ASSERT_NE(cancel, nullptr);
                testkit::tap(cancel);
                EXPECT_FALSE(conversion.converter().isRunning());
                EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the converter ended";
                EXPECT_TRUE(testsupport::spinUntil([&] { return root->presentedViewController() == nullptr; }));
                EXPECT_TRUE(DocumentConversion::existingConvertedCopy(stored).isEmpty());
                break;
            }
            case Shown::Unsupported:
                EXPECT_EQ(screen->messageText(), QStringLiteral("This document type cannot be shown on this device."));
                EXPECT_EQ(m_window->findChild<GradientButton*>(QStringLiteral("messageOpenInButton")) != nullptr,
                          c.shareable);
                EXPECT_EQ(screen->pdfViewController(), nullptr);
                break;
            case Shown::Failed:
                EXPECT_EQ(screen->messageText(), QStringLiteral("This document could not be shown."));
                EXPECT_EQ(m_window->findChild<GradientButton*>(QStringLiteral("messageOpenInButton")), nullptr);
                EXPECT_FALSE(QFileInfo::exists(DocumentConversion::convertedCopyPath(stored)));
                break;
        }
        if (c.shown != Shown::Converting && std::string(c.name) != "unsupported-not-shareable") {
            EXPECT_FALSE(testkit::grabPng(m_window.get(),
                                          QStringLiteral("file-screen-office-%1-").arg(QLatin1String(c.name)) + idiom)
                             .isEmpty());
        }
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A removed document takes its converted copies along.
        if (c.converted) {
            ASSERT_TRUE(QFileInfo::exists(copyPath));
            file->deleteForAllUsers();
            EXPECT_FALSE(QFileInfo::exists(copyPath));
        }
    }
    conversion.cancelAll();
    conversion.converter().setProgram(installed);
}

// The busy overlay of a conversion lies on the screen's black: its spinner turns at full strength in the theme's
// highlight colour, moved where needed until its brightest spoke reads at 4.5:1 on black, whatever the theme.
TEST_P(FileScreenIdiomTest, TheConversionSpinnerIsReadableOnBlackInEveryTheme) {
    useIdiom(GetParam());
    const QString idiom = GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    DocumentConversion& conversion = DocumentConversion::sharedInstance();
    const QString installed = device::DocumentConverter::findProgram();
    QTemporaryDir fixtures;
    conversion.converter().setProgram(writeSlowConverter(fixtures));
    const QByteArray letter = officefactory::letterDocx({QStringLiteral("Dear customer")});
    qint64 id = 980;
    for (const contrastthemes::ThemeCase& theme : contrastthemes::themeCases()) {
        SCOPED_TRACE(theme.name);
        contrastthemes::applyTheme(theme.answer);
        File* file = storedDocument(++id, QStringLiteral("Customer letter"), QStringLiteral("docx"),
                                    QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml."
                                                   "document"),
                                    letter);
        auto* root = new ui::ViewController;
        showWindow(root);
        auto* screen = new FileViewController;
        ASSERT_TRUE(screen->openFileWithFile(file));
        root->present(new ui::NavigationController(screen), ui::PresentationStyle::FullScreen, false);
        ASSERT_TRUE(testsupport::spinUntil([&] { return conversion.converter().processId() > 0; }));
        ASSERT_NE(screen->conversionView(), nullptr);
        auto* spinner = screen->conversionView()->findChild<LoadView*>();
        ASSERT_NE(spinner, nullptr);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !spinner->isFading(); }));

        const QImage window = m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = window.devicePixelRatio();
        const QRect indicator(spinner->mapTo(m_window.get(), spinner->indicatorRect().topLeft()),
                              spinner->indicatorRect().size());
        const QRect pixels(QPoint(qRound(indicator.left() * ratio), qRound(indicator.top() * ratio)),
                           indicator.size() * ratio);
        QColor brightest(Qt::black);
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QColor pixel = window.pixelColor(x, y);
                if (ui::contrast::relativeLuminance(pixel) > ui::contrast::relativeLuminance(brightest)) {
                    brightest = pixel;
                }
            }
        }
        const QColor expected = spinner->indicatorColor();
        EXPECT_GE(ui::contrast::contrastRatio(expected, Qt::black), ui::contrast::kMinimumTextContrast);
        EXPECT_GE(ui::contrast::contrastRatio(brightest, Qt::black), ui::contrast::kMinimumTextContrast)
            << qPrintable(brightest.name());
        // The theme's colour at full strength, not dimmed by a veil: the hue of the highlight where it reads on black.
        EXPECT_LE(std::abs(brightest.red() - expected.red()) + std::abs(brightest.green() - expected.green()) +
                      std::abs(brightest.blue() - expected.blue()),
                  24)
            << qPrintable(brightest.name()) << " drawn for " << qPrintable(expected.name());
        EXPECT_EQ(expected, ui::contrast::readableTextColor(Theme::activeTheme().highlightColor(), {QColor(Qt::black)},
                                                            ui::contrast::kMinimumTextContrast,
                                                            ui::contrast::kMinimumTextContrast));
        if (theme.name == "builtin" || theme.name == "demo") {
            EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("file-screen-office-converting-%1-%2")
                                                              .arg(QString::fromStdString(theme.name), idiom))
                             .isEmpty());
        }
        screen->cancelConversion();
        EXPECT_FALSE(conversion.converter().isRunning());
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    contrastthemes::restoreBuiltInTheme();
    conversion.cancelAll();
    conversion.converter().setProgram(installed);
}

// The page of a web document reads nothing of the container but itself: a picture and a request for another
// stored file are refused, while the page's own content shows; its web links open in the desktop's browser and its mail
// links in the mail program, with nothing but their recipients, subject and body.
TEST_F(FileScreenTest, AWebDocumentCannotReadOtherFilesOfTheContainer) {
    File* secret = storedDocument(950, QStringLiteral("Secret"), QStringLiteral("png"), QStringLiteral("image/png"),
                                  emulator::coverPng(QStringLiteral("Secret"), 64, 64, 1));
    const QString secretUrl = QUrl::fromLocalFile(Path::getContainedPath(secret->filePath())).toString();
    const QByteArray page = QStringLiteral(
                                "<!DOCTYPE html><html><head><title>Probe</title></head><body>"
                                "<img id=\"other\" src=\"%1\"><p id=\"own\">own text</p>"
                                "<a id=\"web\" href=\"https://example.org/hours?a=1\">hours</a>"
                                "<a id=\"mail\" href=\"mailto:sales@example.org?subject=Hours&amp;"
                                "attach=/home/user/.ssh/id_rsa\">mail</a>"
                                "<script>var fetched = 'pending';"
                                "fetch('%1').then(function(r){fetched='read';})"
                                ".catch(function(){fetched='refused';});</script></body></html>")
                                .arg(secretUrl)
                                .toUtf8();
    File* file =
        storedDocument(951, QStringLiteral("Probe"), QStringLiteral("html"), QStringLiteral("text/html"), page);
    auto* screen = new FileViewController;
    std::optional<bool> opened;
    screen->openFile(file, [&opened](bool result) { opened = result; });
    showWindow(new ui::NavigationController(screen));
    ASSERT_TRUE(testsupport::spinUntil([&opened] { return opened.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*opened);

    auto evaluate = [screen](const QString& script) {
        auto result = std::make_shared<std::optional<QVariant>>();
        webViewOf(screen)->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
        EXPECT_TRUE(testsupport::spinUntil([result] { return result->has_value(); }));
        return result->value_or(QVariant());
    };
    EXPECT_TRUE(testsupport::spinUntil(
        [&] { return evaluate(QStringLiteral("fetched")).toString() != QLatin1String("pending"); }));
    EXPECT_EQ(evaluate(QStringLiteral("fetched")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('other').naturalWidth")).toInt(), 0);
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('own').textContent")).toString(),
              QStringLiteral("own text"));

    // A link to the web goes to the desktop's browser; the document stays shown.
    m_launches.clear();
    evaluate(QStringLiteral("document.getElementById('web').click(); true"));
    EXPECT_TRUE(testsupport::spinUntil([this] { return !m_launches.empty(); }));
    ASSERT_EQ(m_launches.size(), 1u);
    EXPECT_EQ(m_launches[0],
              (QStringList{QStringLiteral("xdg-open"), QStringLiteral("https://example.org/hours?a=1")}));
    EXPECT_EQ(webViewOf(screen)->url(), webViewOf(screen)->documentUrl());

    // A mail link, clicked as a user clicks it, reaches the mail program without the file it would attach.
    m_launches.clear();
    ASSERT_TRUE(testsupport::clickWebElement(webViewOf(screen), QStringLiteral("#mail")));
    EXPECT_TRUE(testsupport::spinUntil([this] { return !m_launches.empty(); }));
    ASSERT_EQ(m_launches.size(), 1u);
    EXPECT_EQ(m_launches[0],
              (QStringList{QStringLiteral("xdg-open"), QStringLiteral("mailto:sales@example.org?subject=Hours")}));
    EXPECT_EQ(webViewOf(screen)->url(), webViewOf(screen)->documentUrl());
}

// "Open in" hands the desktop one argument: a share copy in its private folder named after the title without the
// characters programs read specially; a document not to be shared has no such button.
TEST_F(FileScreenTest, OpenInHandsACopyNamedAfterTheTitleToTheDesktop) {
    const QByteArray bytes = emulator::photoJpeg(320, 240, 4);
    File* file = storedDocument(960, QStringLiteral("Price list: 2024/Q1 <draft>?*|\"%\\"), QStringLiteral("jpg"),
                                QStringLiteral("image/jpeg"), bytes);
    auto* screen = new FileViewController;
    ASSERT_TRUE(screen->openFileWithFile(file));
    showWindow(new ui::NavigationController(screen));
    ASSERT_NE(screen->openInButton(), nullptr);
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItems().contains(screen->openInButton()));
    // Twice: the copy left by the first is replaced, not taken for a new one.
    for (int round = 0; round < 2; ++round) {
        m_launches.clear();
        screen->openInButton()->trigger();
        const QString copy = DocumentHandOver::shareCopyFolder() + QStringLiteral("/Pricelist2024Q1draft.jpg");
        ASSERT_EQ(m_launches.size(), 1u);
        EXPECT_EQ(m_launches[0], (QStringList{QStringLiteral("xdg-open"), copy}));
        QFile handed(copy);
        ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
        EXPECT_EQ(handed.readAll(), bytes);
    }

    File* closed = storedDocument(961, QStringLiteral("Internal"), QStringLiteral("jpg"), QStringLiteral("image/jpeg"),
                                  bytes, false);
    auto* other = new FileViewController;
    ASSERT_TRUE(other->openFileWithFile(closed));
    EXPECT_EQ(other->openInButton(), nullptr);
    // Only the action button, whose menu offers no share either.
    EXPECT_EQ(other->navigationItem()->rightBarButtonItems(), QList<ui::BarButtonItem*>{other->actionButton()});
    delete other;
}

// A link-basket item that is no PDF shows its file's stored document.
TEST_F(FileScreenTest, ALinkBasketItemShowsItsFilesDocument) {
    File* file = storedDocument(980, QStringLiteral("Showroom"), QStringLiteral("jpg"), QStringLiteral("image/jpeg"),
                                emulator::photoJpeg(200, 150, 8));
    ShareFile* item = ShareFile::createShareFileWithFile(file);
    ASSERT_NE(item, nullptr);
    item->setCustomTitle(QStringLiteral("Showroom for Mr. Meier"));
    auto* screen = new FileViewController;
    ASSERT_TRUE(screen->openFileWithShareFile(item));
    showWindow(new ui::NavigationController(screen));
    EXPECT_EQ(screen->currentShareFile(), item);
    EXPECT_EQ(screen->currentFile(), file);
    ASSERT_NE(screen->imageView(), nullptr);
    EXPECT_EQ(screen->navigationItem()->title(), QStringLiteral("Showroom for Mr. Meier"));
    EXPECT_FALSE(screen->openFileWithShareFile(nullptr));
}

// What cannot be shown is refused before the screen exists: no address, no stored copy, an empty copy; an empty
// or missing copy also forgets the document's stored state.
TEST_F(FileScreenTest, ADocumentWithoutAUsableCopyIsRefused) {
    File* empty =
        storedDocument(970, QStringLiteral("Empty"), QStringLiteral("jpg"), QStringLiteral("image/jpeg"), QByteArray());
    const QString emptyPath = Path::getContainedPath(empty->filePath());
    empty->setDownloaded(true);
    FileViewController screen;
    EXPECT_FALSE(screen.openFileWithFile(nullptr));
    EXPECT_FALSE(screen.openFileWithFile(empty));
    testsupport::drainMainQueue();
    EXPECT_FALSE(QFileInfo::exists(emptyPath));
    EXPECT_FALSE(empty->downloaded());

    File* noAddress = storedDocument(971, QStringLiteral("No address"), QStringLiteral("jpg"),
                                     QStringLiteral("image/jpeg"), emulator::photoJpeg(32, 32, 1));
    noAddress->setFileURL(QString());
    std::optional<bool> opened;
    screen.openFile(noAddress, [&opened](bool result) { opened = result; });
    EXPECT_EQ(opened, std::optional<bool>(false));
}

// The picture view zooms between the whole picture and five times that.
TEST(ImageZoomViewTest, ZoomStopsAtOneAndFive) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ImageZoomView view(image);
    view.resize(800, 600);
    view.show();
    EXPECT_EQ(view.zoomScale(), 1.0);
    EXPECT_EQ(view.imageRect().size(), QSizeF(800, 600));
    view.setZoomScale(9.0);
    EXPECT_EQ(view.zoomScale(), 5.0);
    EXPECT_EQ(view.imageRect().size(), QSizeF(4000, 3000));
    view.setZoomScale(0.3);
    EXPECT_EQ(view.zoomScale(), 1.0);
    view.setZoomScale(2.0, QPointF(0, 0));
    EXPECT_EQ(view.imageRect().topLeft(), QPointF(0, 0)) << "the corner under the pointer stays";
    // Dragging moves the zoomed picture with the finger.
    ui::testkit::drag(view.viewport(), QPoint(400, 300), QPoint(300, 250));
    EXPECT_EQ(view.imageRect().topLeft(), QPointF(-100, -50));
}

}  // namespace
}  // namespace backendtest

namespace backendtest {
namespace {

// WebEngine was prepared as the app prepares it: a shared drawing context, and Chromium's sandbox off only for root,
// for whom it cannot start.
TEST(WebEngineStart, SharesTheContextAndDropsTheSandboxOnlyForRoot) {
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    const QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
    EXPECT_EQ(flags.contains("--no-sandbox"), ::geteuid() == 0);
    // A second call adds nothing.
    device::prepareWebEngine();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').count("--no-sandbox"), ::geteuid() == 0 ? 1 : 0);
}

}  // namespace
}  // namespace backendtest
