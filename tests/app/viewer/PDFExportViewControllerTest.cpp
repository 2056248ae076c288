// The export screen presented full screen in a navigation controller over generated PDFs and a real store file, at
// both idioms: picking pages and the buttons that follow, the drawing badge, the one-page document that exports by
// itself, the whole document that is handed back unexported, exports written into Documents/LinkBasketExport with
// or without drawings, "Cancel" and Escape, and an export that fails.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/viewer/PDFExportViewController.h"
#include "app/viewer/PDFThumbCoverCell.h"
#include "app/viewer/PDFThumbRenderQueue.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/viewer/PdfScreenTestWorld.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThreadPool>

#include <optional>

namespace pdfscreentest {
namespace {

using Ms = std::chrono::milliseconds;
// Each case of the whole-document test counts up from this id, so its three documents get 53, 54
// and 55 and never share an id.
constexpr qint64 kDocumentID = 52;

// What the export callback handed back; its third, bool argument is dropped. An unset optional of
// this type means the callback never ran.
struct Result {
    QList<int> pages;
    QString savePath;
};

// Each test builds a document with makeDocument, presents the export screen over it through
// present(), and then drives the screen and the manual clock. The callback result, the window and
// the screen are kept as members between those steps.
class PDFExportViewControllerTest : public PdfScreenTestWorld {
protected:
    // The export folder is emptied first so that exportedFiles() sees only what this test wrote;
    // the drawing test, for example, expects exactly two files after its two idioms.
    void SetUp() override {
        PdfScreenTestWorld::SetUp();
        ui::testkit::useStableRendering();
        QDir(exportFolder()).removeRecursively();
    }
    // The window goes first so that the screen and its cells are torn down before the wait for
    // queued thumbnail renders. Only after that wait is the shared document closed and the drawing
    // manager's document id cleared.
    void TearDown() override {
        m_window.reset();
        PDFThumbRenderQueue::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished();
        QVPDFDocument::getInstance().closeDocument();
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        drawings.setPDFID(QString());
        // Drawing files live in the container that every test of the binary shares.
        QDir(drawings.redliningSaveBasePath()).removeRecursively();
        testsupport::drainMainQueue();
        PdfScreenTestWorld::TearDown();
    }

public:
    // Reached from the cases' steps as well.
    static QString exportFolder() { return QDir(core::Container::documentsPath()).filePath("LinkBasketExport"); }
    // Entry names only, not paths, and no subfolders.
    static QStringList exportedFiles() { return QDir(exportFolder()).entryList(QDir::Files); }

    // Drawings on `pages` of the document, saved to its drawing file and not left loaded.
    static void drawOn(File* file, const QList<qint64>& pages) {
        // The manager works on one document at a time, so the file's drawing id is set before
        // adding objects and cleared after saving.
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        drawings.setPDFID(file->getUserRedliningId());
        // Page numbers here start at 1 while grid indexes start at 0: drawOn(file, {2, 5}) puts
        // badges on cells 1 and 4.
        for (const qint64 page : pages) {
            drawings.addRedliningObject(std::make_shared<QVRedliningRectObject>(QRectF(40, 40, 120, 80)), page);
        }
        ASSERT_TRUE(drawings.saveRedliningToFile());
        drawings.setPDFID(QString());
    }

    // Opens the stored copy and presents the screen the way the export menu does; no time passes on the clock.
    void present(const Idiom& idiom, const QString& stored, const std::function<PDFExportViewController*()>& make) {
        // Both are reset because the tests call present once per idiom, and a result from the
        // previous pass must not leak into the next.
        m_window.reset();
        m_result.reset();
        // The idiom is set before the window and screen are built, so the layout follows the
        // chosen device size.
        ui::Device::set(idiom.idiom, idiom.size);
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(QUrl::fromLocalFile(Path::getContainedPath(stored)),
                                                  [&] { opened = true; }, {});
        // The test needs the open's completion to have run before openDocument returns; otherwise
        // `opened` is still false here.
        ASSERT_TRUE(opened);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(idiom.size);
        // A bare root controller that does the presenting; screenShown() asks it whether anything
        // is still presented over it.
        m_base = new ui::ViewController;
        m_window->setRootViewController(m_base);
        m_window->show();
        m_screen = make();
        // The presentation is animated; settleAnimations() then jumps it to its end, so the screen
        // reaches Appeared without m_clock moving.
        m_base->present(new ui::NavigationController(m_screen), ui::PresentationStyle::FullScreen, true);
        settleAnimations();
        ASSERT_EQ(m_screen->appearanceState(), ui::AppearanceState::Appeared);
    }
    // Presents over a stored File: the opened path is the file's own filePath, and the callback
    // records pages and path.
    void present(const Idiom& idiom, File* file) {
        present(idiom, file->filePath(), [this, file] {
            return new PDFExportViewController(
                file,
                [this](const QList<int>& pages, const QString& path, bool) {
                    m_result = Result{pages, path};
                },
                nullptr, m_clock);
        });
    }
    // Same as the File overload, but the screen is built from a basket item, and the document
    // opened is the item's localPath rather than the original file.
    void present(const Idiom& idiom, ShareFile* item) {
        present(idiom, item->localPath(), [this, item] {
            return new PDFExportViewController(
                item,
                [this](const QList<int>& pages, const QString& path, bool) {
                    m_result = Result{pages, path};
                },
                nullptr, m_clock);
        });
    }

    // Transitions run on the system clock; they are jumped to their ends so that the manual clock stays put.
    static void settleAnimations() {
        // The main queue is drained first so that posted work which starts transitions has run.
        // Deferred deletes are then processed so that a dismissed screen is really deleted and
        // m_screen reads null.
        testsupport::drainMainQueue();
        ui::Animation::settleAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // True while the base presents anything at all, not only this screen.
    bool screenShown() const { return m_base && m_base->presentedViewController() != nullptr; }

    PDFThumbViewController& grid() { return *m_screen->thumbViewController(); }
    QWidget* viewport() { return grid().collectionView()->viewport(); }
    // Layout frames are in content coordinates, so the content offset is subtracted to get the
    // point inside the viewport, and the tap lands at the cell's centre.
    void tapPage(int index) {
        auto* layout = static_cast<ui::FlowLayout*>(grid().collectionView()->collectionViewLayout());
        const QRect frame = layout->layoutAttributesForItem(ui::IndexPath::forItem(index, 0))->frame;
        ui::testkit::tap(viewport(), frame.center() - grid().collectionView()->contentOffset());
    }
    PDFThumbCoverCell* cell(int index) {
        return static_cast<PDFThumbCoverCell*>(
            grid().collectionView()->cellForItemAt(ui::IndexPath::forItem(index, 0)));
    }
    // Thumbnails are rendered on the shared queue, and results reach cells via the main queue.
    // After at most 30 s of waiting, the main queue is drained and the UI is settled on the manual
    // clock.
    void waitForPictures() {
        ASSERT_TRUE(PDFThumbRenderQueue::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished(
            std::chrono::seconds(30)));
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
    }
    // Waits for the exporter (it works on a background queue and reports on the main thread).
    bool waitForExport() {
        // Stops on either a result or any visible alert, so a true return does not mean success;
        // callers check m_result themselves. Each turn settles animations so that the dismissal
        // after success completes.
        return testsupport::spinUntil(
            [this] {
                settleAnimations();
                return m_result.has_value() || !ui::testkit::visibleAlerts().isEmpty();
            },
            std::chrono::seconds(60));
    }
    // Used as the failure text of assertions; it is empty when no alert is up.
    QString alertMessage() const {
        const auto alert = ui::AlertHost::shared().currentAlert();
        return alert ? alert->message() : QString();
    }

    // Handed to every screen, so its delayed steps only run when a test advances this clock.
    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    QPointer<ui::ViewController> m_base;
    // Guarded pointer: it becomes null once the dismissed screen is deleted, which the export spin
    // loop checks.
    QPointer<PDFExportViewController> m_screen;
    std::optional<Result> m_result;
};

// The kGeometry fixture has 13 pages, so "Select all" is expected to pick 13 indexes.
TEST_F(PDFExportViewControllerTest, ExportIsEnabledOnlyWhilePagesArePickedAndTheSelectButtonFollows) {
    File* file = makeDocument(kDocumentID, QStringLiteral("Prices"), QString::fromLatin1(pdffixtures::kGeometry));
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        present(idiom, file);
        ui::NavigationItem* item = m_screen->navigationItem();
        ASSERT_EQ(item->rightBarButtonItems().size(), 2);
        EXPECT_EQ(item->rightBarButtonItems().first()->title(), QStringLiteral("Export"));
        EXPECT_EQ(item->leftBarButtonItem()->title(), QStringLiteral("Cancel"));
        EXPECT_FALSE(m_screen->exportButton()->isEnabled());
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Select all"));

        // The selection goes {1}, {1,4}, {4}, then empty; the title says "Deselect all" while
        // anything is picked, not only when all pages are.
        tapPage(1);
        EXPECT_TRUE(m_screen->exportButton()->isEnabled());
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Deselect all"));
        tapPage(4);
        tapPage(1);
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Deselect all"));
        tapPage(4);
        EXPECT_FALSE(m_screen->exportButton()->isEnabled());
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Select all"));

        m_screen->selectButton()->trigger();
        EXPECT_EQ(grid().getSelectedIndexes().size(), 13);
        EXPECT_TRUE(m_screen->exportButton()->isEnabled());
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Deselect all"));
        m_screen->selectButton()->trigger();
        EXPECT_TRUE(grid().getSelectedIndexes().isEmpty());
        EXPECT_FALSE(m_screen->exportButton()->isEnabled());
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Select all"));

        // Nothing happens by itself in a document of several pages.
        m_clock.advance(Ms(2000));
        EXPECT_EQ(m_screen->dimmingView(), nullptr);
        EXPECT_FALSE(m_result.has_value());
    }
}

// Drawings on pages 2 and 5 must show as badges on grid indexes 1 and 4 only.
TEST_F(PDFExportViewControllerTest, PagesWithDrawingsCarryTheBadge) {
    File* file = makeDocument(kDocumentID, QStringLiteral("Prices"), QString::fromLatin1(pdffixtures::kGeometry));
    drawOn(file, {2, 5});
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        // The drawing id is cleared again before each presentation, so the screen starts from no
        // loaded drawings.
        QVRedliningObjectManager::getInstance().setPDFID(QString());
        present(idiom, file);
        tapPage(0);
        tapPage(1);
        tapPage(2);
        waitForPictures();
        for (int i = 0; i < 6; ++i) {
            auto* badge = cell(i)->coverImage()->findChild<ui::ImageView*>(QStringLiteral("drawingBadge"));
            EXPECT_EQ(badge != nullptr, i == 1 || i == 4) << i;
            if (badge) {
                // The badge sits at x 10 inside the cover image at both idioms.
                EXPECT_EQ(badge->x(), 10);
            }
        }
        EXPECT_FALSE(ui::testkit::grabPng(m_window.get(), QStringLiteral("export_grid_%1").arg(idiom.name)).isEmpty());
    }
}

TEST_F(PDFExportViewControllerTest, TheBarSpeaksTheAppsLanguage) {
    // The language is set before the screen is built, so every bar title is created in German.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    File* file = makeDocument(kDocumentID, QStringLiteral("Preise"), QString::fromLatin1(pdffixtures::kGeometry));
    // A drawing on page 1 makes the export ask about annotations, which is the alert this test
    // expects.
    drawOn(file, {1});
    for (const Idiom& idiom : {kPhone, kTablet}) {
        SCOPED_TRACE(idiom.name);
        QVRedliningObjectManager::getInstance().setPDFID(QString());
        present(idiom, file);
        EXPECT_EQ(m_screen->cancelButton()->title(), QStringLiteral("Abbrechen"));
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Alle auswählen"));
        EXPECT_EQ(m_screen->exportButton()->title(), QStringLiteral("Exportieren"));
        tapPage(0);
        EXPECT_EQ(m_screen->selectButton()->title(), QStringLiteral("Auswahl aufheben"));
        m_screen->exportButton()->trigger();
        EXPECT_TRUE(ui::testkit::visibleAlerts().size() == 1);
        waitForPictures();
        ui::testkit::grabPng(m_window.get(), QStringLiteral("export_annotations_choice_de_%1").arg(idiom.name));
        EXPECT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Abbrechen")));
        // Leaving the choice leaves the pick as it was.
        EXPECT_EQ(m_screen->dimmingView(), nullptr);
        EXPECT_EQ(grid().getSelectedIndexes(), QSet<int>{0});
        EXPECT_TRUE(m_screen->exportButton()->isEnabled());
    }
}

// In every case the screen goes away at once. The callback then waits exactly
// kWholeDocumentCallbackDelay on the manual clock and arrives with no pages and no path, and
// nothing is written.
TEST_F(PDFExportViewControllerTest, TheWholeDocumentWithoutDrawingsComesBackUnexportedASecondAfterTheScreenWent) {
    struct Case {
        const char* name;
        const char* fixture;
        bool drawings;
        std::function<void(PDFExportViewControllerTest&)> act;
    };
    const Case cases[] = {
        {"a one-page document exports by itself", pdffixtures::kRotated, false,
         [](PDFExportViewControllerTest& t) {
             // One millisecond before the single-page delay nothing is picked yet; the last
             // millisecond picks the only page and leaves the screen.
             t.m_clock.advance(PDFExportViewController::kSinglePageExportDelay - Ms(1));
             EXPECT_TRUE(t.grid().getSelectedIndexes().isEmpty());
             EXPECT_TRUE(t.screenShown());
             t.m_clock.advance(Ms(1));
             EXPECT_EQ(t.grid().getSelectedIndexes().size(), 1);
         }},
        {"all pages picked", pdffixtures::kGeometry, false,
         [](PDFExportViewControllerTest& t) {
             t.m_screen->selectButton()->trigger();
             t.m_screen->exportButton()->trigger();
         }},
        {"all pages picked, drawings left out", pdffixtures::kGeometry, true,
         [](PDFExportViewControllerTest& t) {
             t.m_screen->selectButton()->trigger();
             t.m_screen->exportButton()->trigger();
             // Leaving drawings out of an all-pages export also takes the unexported
             // whole-document path, even though page 3 carries a drawing.
             EXPECT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("without Annotations")));
         }},
    };
    qint64 id = kDocumentID;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ++id gives each case a fresh document, 53, 54 and 55.
        File* file = makeDocument(++id, QStringLiteral("Prices"), QString::fromLatin1(c.fixture));
        if (c.drawings) {
            drawOn(file, {3});
        }
        present(kTablet, file);
        c.act(*this);
        settleAnimations();
        EXPECT_FALSE(screenShown());
        // Exactly at the delay and not one millisecond earlier: 1 ms short leaves m_result empty.
        m_clock.advance(PDFExportViewController::kWholeDocumentCallbackDelay - Ms(1));
        EXPECT_FALSE(m_result.has_value());
        m_clock.advance(Ms(1));
        ASSERT_TRUE(m_result.has_value());
        EXPECT_TRUE(m_result->pages.isEmpty());
        EXPECT_TRUE(m_result->savePath.isEmpty());
        EXPECT_TRUE(exportedFiles().isEmpty());
    }
}

// With the drawing on page 2 kept, the export writes a file on each idiom, so two files are
// expected at the end.
TEST_F(PDFExportViewControllerTest, AnExportWithDrawingsWritesANewFileInTheExportFolder) {
    File* file = makeDocument(kDocumentID, QStringLiteral("Prices"), QString::fromLatin1(pdffixtures::kGeometry));
    drawOn(file, {2});
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        QVRedliningObjectManager::getInstance().setPDFID(QString());
        present(idiom, file);
        m_screen->selectButton()->trigger();
        m_screen->exportButton()->trigger();
        // The annotation choice is shown as an untitled sheet.
        EXPECT_EQ(ui::testkit::presented().last(), QStringLiteral("sheet: (untitled)"));
        ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("with Annotations")));
        // While writing, the screen shows a dimming view and the export button is off.
        ASSERT_NE(m_screen->dimmingView(), nullptr);
        EXPECT_FALSE(m_screen->exportButton()->isEnabled());
        // The picture of the export under way, once the exporter has reported a first step.
        testsupport::spinUntil([this] {
            return m_result.has_value() || !m_screen || !m_screen->progressView() ||
                   m_screen->progressView()->progress() > 0.2;
        });
        if (m_screen && m_screen->dimmingView()) {
            ui::testkit::grabPng(m_window.get(), QStringLiteral("export_progress_%1").arg(idiom.name));
        }
        ASSERT_TRUE(waitForExport());
        ASSERT_TRUE(m_result.has_value()) << alertMessage().toStdString();
        EXPECT_FALSE(screenShown());
        QList<int> all;
        // Pages come back numbered from 1, so picking all 13 grid indexes 0 to 12 gives 1 to 13.
        for (int page = 1; page <= 13; ++page) {
            all.append(page);
        }
        EXPECT_EQ(m_result->pages, all);
        const QFileInfo written(m_result->savePath);
        EXPECT_TRUE(written.isAbsolute());
        // The file lands directly in the export folder, with an absolute path and a .pdf name.
        EXPECT_EQ(written.absolutePath(), QFileInfo(exportFolder()).absoluteFilePath());
        EXPECT_TRUE(written.fileName().endsWith(QStringLiteral(".pdf")));
        EXPECT_TRUE(written.isFile());
    }
    EXPECT_EQ(exportedFiles().size(), 2);
}

TEST_F(PDFExportViewControllerTest, PickedPagesOfALinkBasketItemAreExportedInOrder) {
    File* file = makeDocument(kDocumentID, QStringLiteral("Prices"), QString::fromLatin1(pdffixtures::kGeometry));
    // The item's own copy lies in the export folder, as an earlier export left it.
    ASSERT_TRUE(QDir().mkpath(exportFolder()));
    const QString copy = QDir(exportFolder()).filePath(QStringLiteral("earlier.pdf"));
    ASSERT_TRUE(QFile::copy(Path::getContainedPath(file->filePath()), copy));
    // The item refers to the copy by a path relative to the container and carries pages 1 to 4 of
    // its own.
    ShareFile* item = ShareFile::createShareFileWithFile(file, {1, 2, 3, 4}, Path::getRelativePath(copy));
    ASSERT_NE(item, nullptr);
    present(kPhone, item);
    // Indexes 6 then 2 come back as pages {3, 7}: one is added to each index, and they are sorted
    // rather than kept in tap order.
    tapPage(6);
    tapPage(2);
    m_screen->exportButton()->trigger();
    // A basket item never asks about drawings.
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    ASSERT_TRUE(waitForExport());
    ASSERT_TRUE(m_result.has_value()) << alertMessage().toStdString();
    EXPECT_EQ(m_result->pages, (QList<int>{3, 7}));
    EXPECT_TRUE(QFileInfo(m_result->savePath).isFile());
}

// "Cancel" in the bar and Escape leave the screen alike: no result, no file, and the cancel block once the screen is
// gone, so that the screen below can take over again.
TEST_F(PDFExportViewControllerTest, CancelAndEscapeDismissWithoutCallingBackAndThenSaySo) {
    File* file = makeDocument(kDocumentID, QStringLiteral("Prices"), QString::fromLatin1(pdffixtures::kGeometry));
    for (const bool escape : {false, true}) {
        for (const Idiom& idiom : {kTablet, kPhone}) {
            SCOPED_TRACE(std::string(escape ? "Escape" : "Cancel") + " on the " + idiom.name);
            present(idiom, file);
            // The window must be active for a focus widget to exist, which the Escape branch
            // needs.
            QApplication::setActiveWindow(m_window.get());
            int cancelled = 0;
            // Counts the calls and checks, at the moment of the call, that the screen is already
            // gone.
            m_screen->setCancelBlock([this, &cancelled] {
                ++cancelled;
                EXPECT_FALSE(screenShown()) << "the cancel block follows the dismissal";
            });
            tapPage(0);
            if (escape) {
                QWidget* focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                ASSERT_TRUE(m_screen->view()->isAncestorOf(focus) || focus == m_screen->view());
                QTest::keyClick(focus, Qt::Key_Escape);
            } else {
                ui::BarButtonItem* cancel = m_screen->cancelButton();
                ASSERT_NE(cancel->hostWidget(), nullptr);
                // A real tap on the bar's host widget, rather than trigger(), exercises the same
                // route a finger takes.
                ui::testkit::tap(cancel->hostWidget(), cancel->frame().center());
            }
            settleAnimations();
            EXPECT_FALSE(screenShown());
            EXPECT_EQ(cancelled, 1);
            // Five seconds on the clock pass any delayed step, so neither a result nor a file can
            // show up later.
            m_clock.advance(Ms(5000));
            EXPECT_FALSE(m_result.has_value());
            EXPECT_TRUE(exportedFiles().isEmpty());
            // The document stays open for whoever opened it.
            EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 13);
        }
    }
}

TEST_F(PDFExportViewControllerTest, CancelWhileThePagesAreWrittenEndsWithoutAResultOrAFile) {
    // The 100-page fixture keeps the export busy long enough to cancel it.
    File* file = makeDocument(kDocumentID, QStringLiteral("Prices"), QString::fromLatin1(pdffixtures::kPages100));
    present(kTablet, file);
    m_screen->selectButton()->trigger();
    // Unpicking page 0 after "Select all" avoids the whole-document case, which skips the export,
    // so a file really gets written.
    tapPage(0);
    m_screen->exportButton()->trigger();
    ASSERT_NE(m_screen->dimmingView(), nullptr);
    // The bar stays usable above the veil.
    EXPECT_TRUE(m_screen->cancelButton()->isEnabled());
    m_screen->cancelButton()->trigger();
    settleAnimations();
    EXPECT_FALSE(screenShown());
    // The exporter finishes its file on its own (its steps wait for the main thread, which must keep turning);
    // what it wrote goes again.
    ASSERT_TRUE(testsupport::spinUntil([] { return dispatch::threadPool().activeThreadCount() == 0; },
                                       std::chrono::seconds(60)));
    testsupport::drainMainQueue();
    m_clock.advance(Ms(5000));
    EXPECT_FALSE(m_result.has_value());
    EXPECT_TRUE(exportedFiles().isEmpty());
}

TEST_F(PDFExportViewControllerTest, AFailedExportLiftsTheDimmingAndSaysWhyWhileTheScreenStays) {
    File* file = makeDocument(kDocumentID, QStringLiteral("Prices"), QString::fromLatin1(pdffixtures::kGeometry));
    present(kTablet, file);
    // The stored copy goes away after the document was opened: the exporter cannot read it.
    ASSERT_TRUE(QFile::remove(Path::getContainedPath(file->filePath())));
    tapPage(0);
    m_screen->exportButton()->trigger();
    ASSERT_TRUE(waitForExport());
    EXPECT_FALSE(m_result.has_value());
    // Exactly one alert is up, titled "Error", and it carries a message.
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
    EXPECT_FALSE(alertMessage().isEmpty());
    EXPECT_TRUE(screenShown());
    EXPECT_EQ(m_screen->dimmingView(), nullptr);
    EXPECT_TRUE(m_screen->exportButton()->isEnabled());
    EXPECT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
    // Dismissing the alert keeps the pick, so the user can try again.
    EXPECT_EQ(grid().getSelectedIndexes(), QSet<int>{0});
    EXPECT_TRUE(exportedFiles().isEmpty());
}

}  // namespace
}  // namespace pdfscreentest
