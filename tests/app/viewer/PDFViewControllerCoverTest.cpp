// Screens that cover the PDF screen and give it back: a picture for a drawing taken with the camera screen (the
// fixture camera), the browser, the bookmark list, the export screen, the mail program and the menus, through the
// real screens at both idioms. The document, its page, the drawings, the toolbar and the bars are there again
// afterwards, the picture sits in the frame the user drew, the drawings were written to their file before a screen
// covered the page, and "Quit" still closes the screen.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningLineStyleButton.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningPage.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/leads/capture/CameraCaptureViewController.h"
#include "app/viewer/DocumentActions.h"
#include "app/viewer/PDFViewController.h"
#include "app/viewer/ViewerAnnotations.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/Camera.h"
#include "platform/device/MailComposeController.h"
#include "platform/device/MediaPlayer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/viewer/PdfScreenFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

namespace pdfscreentest {
namespace {

constexpr qint64 kCoveredDocumentID = 610;

class PDFViewControllerCoverTest : public PDFViewControllerShareTest {
protected:
    void SetUp() override {
        PDFViewControllerShareTest::SetUp();
        // The camera plays one generated picture, wider than high, so that its place in a frame shows.
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 0, 200, 150), QColor(240, 200, 40));
        painter.end();
        m_picturePath = m_dir.filePath(QStringLiteral("camera-picture.png"));
        ASSERT_TRUE(picture.save(m_picturePath));
        device::setCameraFixtureFiles({m_picturePath});
    }
    void TearDown() override {
        device::setCameraFixtureFiles({});
        PDFViewControllerShareTest::TearDown();
    }

    // A tap on the bar's action item, with the bar shown first the way a user brings it up.
    void tapActionItem(const Idiom& idiom) {
        if (m_navigation->isNavigationBarHidden()) {
            tapPage(QPoint(idiom.size.width() / 3, idiom.size.height() / 2));
        }
        ui::BarButtonItem* action = nullptr;
        for (ui::BarButtonItem* item : screen().rightBarItems()) {
            if (item->objectName() == QLatin1String("actionItem")) {
                action = item;
            }
        }
        ASSERT_NE(action, nullptr);
        ASSERT_NE(action->hostWidget(), nullptr);
        ASSERT_TRUE(action->hostWidget()->isVisible());
        ui::testkit::tap(action->hostWidget(), action->frame().center());
        settleAll();
    }
    // A tap on a bar button of the export screen where its bar draws it.
    void tapExportBarItem(ui::BarButtonItem* item) {
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->hostWidget(), nullptr);
        ui::testkit::tap(item->hostWidget(), item->frame().center());
        settleAll();
    }
    bool press(const char* title) {
        const bool pressed = ui::testkit::pressAlertButton(QString::fromUtf8(title));
        EXPECT_TRUE(pressed) << title << " among " << ui::testkit::presented().join(QLatin1Char('|')).toStdString();
        settleAll();
        return pressed;
    }

    // The presentation that lies directly over the PDF screen's own stack, if any: what the screen presented last.
    ui::ViewController* coverOverScreen() {
        const QList<ui::ViewController*> presented = m_window->presentationHost()->presentedControllers();
        const qsizetype first = presented.indexOf(m_navigation.data()) + 1;
        return first < presented.size() ? presented.at(first) : nullptr;
    }

    CameraCaptureViewController* cameraScreen() {
        for (ui::ViewController* controller : m_window->presentationHost()->presentedControllers()) {
            if (auto* camera = qobject_cast<CameraCaptureViewController*>(controller)) {
                return camera;
            }
        }
        return nullptr;
    }

    // The file dialog shown over the window, if any.
    static QFileDialog* visibleFileDialog() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // The drawing layer of `page` and the view that shows it.
    QVRedliningPage* layer(int page) { return QVRedliningPage::pageForNumber(page); }
    static QGraphicsView* viewOf(QVRedliningPage* layer) {
        return layer && layer->scene() && !layer->scene()->views().isEmpty() ? layer->scene()->views().first()
                                                                             : nullptr;
    }
    // The point at fractions of `page`'s layer, in the kit viewer's view, where a user's drag goes.
    QPoint pointOnPage(int page, double fx, double fy) {
        QVRedliningPage* pageLayer = layer(page);
        QGraphicsView* view = viewOf(pageLayer);
        if (!view) {
            ADD_FAILURE() << "no drawing layer for page " << page;
            return {};
        }
        const QRectF bounds = pageLayer->boundingRect();
        const QPointF inLayer(bounds.left() + bounds.width() * fx, bounds.top() + bounds.height() * fy);
        const QPoint inView = view->mapFromScene(pageLayer->mapToScene(inLayer));
        return viewer().view()->mapFromGlobal(view->viewport()->mapToGlobal(inView));
    }
    // A point of the kit viewer's view in `page`'s layer, where the drawing objects have their frames.
    QPointF toLayer(int page, QPoint inViewer) {
        QVRedliningPage* pageLayer = layer(page);
        QGraphicsView* view = viewOf(pageLayer);
        if (!view) {
            return {};
        }
        const QPoint inViewport = view->viewport()->mapFromGlobal(viewer().view()->mapToGlobal(inViewer));
        return pageLayer->mapFromScene(view->mapToScene(inViewport));
    }

    template <typename T>
    static int countOf(const QVRedliningObjectManager::ObjectList& list) {
        int count = 0;
        for (const QVRedliningObjectManager::Object& object : list) {
            count += std::dynamic_pointer_cast<T>(object) ? 1 : 0;
        }
        return count;
    }

    QString m_picturePath;
};

// The picture lands in the frame and the screen is whole again: at both idioms, answering the closing question
// "Yes" (the file keeps the stroke and the picture) and "No" (the file is as it was before the sitting, although the
// stroke was written to it while the camera was up).
TEST_F(PDFViewControllerCoverTest, ACameraPictureForADrawingLandsInItsFrameAndGivesTheScreenBackWhole) {
    struct Case {
        const Idiom& idiom;
        const char* answer;
        bool fileKeepsDrawings;
    };
    const Case cases[] = {{kTablet, "Yes", true}, {kPhone, "No", false}};
    // The closing question comes only with automatic saving off.
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                          QString(settingkeys::kAutoSaveRedlining), false);
    qint64 id = kCoveredDocumentID;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idiom.name);
        // One page per screen, so that the page shown is the page drawn on.
        File* file =
            makeDocument(id++, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        const QString drawingId = file->getUserRedliningId();
        const QString drawingFile = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(drawingId);
        QFile::remove(drawingFile);
        ASSERT_TRUE(showPresented(c.idiom, file));
        renders();
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();

        // Phones offer no drawing button; the toolbar is opened the way the button opens it.
        screen().buttonRedliningTouched();
        ui::testkit::settle(m_clock);
        QVRedliningMenuViewController* menu = screen().redliningMenuViewController();
        ASSERT_NE(menu, nullptr);
        const int page = viewer().currentPage();
        ASSERT_NE(layer(page), nullptr);
        ui::testkit::tap(menu->freehandButton());
        ui::testkit::settle(m_clock);
        ui::testkit::drag(viewer().view(), pointOnPage(page, 0.15, 0.2), pointOnPage(page, 0.5, 0.3), 12, &m_clock);
        ui::testkit::settle(m_clock);
        ASSERT_NE(drawings.getRedliningObjectsForPage(page), nullptr);
        ASSERT_EQ(countOf<QVRedliningLineObject>(*drawings.getRedliningObjectsForPage(page)), 1);

        // The image tool, a frame dragged on the page, and "Camera".
        ui::testkit::tap(menu->imgButton());
        ui::testkit::settle(m_clock);
        const QPoint from = pointOnPage(page, 0.2, 0.45);
        const QPoint to = pointOnPage(page, 0.6, 0.75);
        ui::testkit::drag(viewer().view(), from, to, 12, &m_clock);
        ui::testkit::settle(m_clock);
        const QRectF drawnFrame = QRectF(toLayer(page, from), toLayer(page, to)).normalized();
        ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Camera")))
            << ui::testkit::visibleAlerts().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(testsupport::spinUntil([&] {
            ui::testkit::settle(m_clock);
            return cameraScreen() != nullptr;
        }));
        CameraCaptureViewController* camera = cameraScreen();

        // Under the camera the document stays open, and the stroke is already in the drawing file.
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
        const auto onFile = QVRedliningObjectManager::loadRedliningForPDFID(drawingId);
        ASSERT_TRUE(onFile.has_value()) << "nothing written before the camera covered the page";
        ASSERT_TRUE(onFile->contains(page));
        EXPECT_EQ(countOf<QVRedliningLineObject>(onFile->at(page)), 1);

        ASSERT_TRUE(testsupport::spinUntil([&] { return camera->shutterButton()->isEnabled(); }));
        ui::testkit::tap(camera->shutterButton());
        ASSERT_TRUE(testsupport::spinUntil([&] {
            ui::testkit::settle(m_clock);
            return cameraScreen() == nullptr;
        }));
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);

        // The same document at the same page, shown, with its drawings, its toolbar and its bar.
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
        EXPECT_EQ(screen().appearanceState(), ui::AppearanceState::Appeared);
        EXPECT_EQ(viewer().currentPage(), page);
        renders();
        EXPECT_TRUE(screen().isRedliningMenuVisible());
        EXPECT_TRUE(menu->view()->isVisible());
        EXPECT_EQ(screen().redliningMenuViewController(), menu);
        EXPECT_FALSE(screen().isNavBarHidden());
        EXPECT_FALSE(m_navigation->isNavigationBarHidden());
        EXPECT_EQ(drawings.pdfID(), drawingId);
        const QVRedliningObjectManager::ObjectList* objects = drawings.getRedliningObjectsForPage(page);
        ASSERT_NE(objects, nullptr);
        EXPECT_EQ(countOf<QVRedliningLineObject>(*objects), 1);
        ASSERT_EQ(countOf<QVRedliningImageObject>(*objects), 1);
        std::shared_ptr<QVRedliningImageObject> image;
        for (const QVRedliningObjectManager::Object& object : *objects) {
            if (auto candidate = std::dynamic_pointer_cast<QVRedliningImageObject>(object)) {
                image = candidate;
            }
        }
        ASSERT_FALSE(image->image().isNull());
        // The picture keeps the frame's top left corner and fills it in one direction, in its own proportions. The
        // drag is recognised a few points after the press, hence the margin.
        const QRectF placed = image->frame();
        const QRectF margin = drawnFrame.adjusted(-8, -8, 8, 8);
        EXPECT_TRUE(margin.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << " in "
            << drawnFrame.x() << "," << drawnFrame.y() << " " << drawnFrame.width() << "x" << drawnFrame.height();
        EXPECT_NEAR(placed.left(), drawnFrame.left(), 8);
        EXPECT_NEAR(placed.top(), drawnFrame.top(), 8);
        EXPECT_NEAR(placed.width() / placed.height(), 4.0 / 3.0, 0.02);
        EXPECT_TRUE(image->parentLayer() != nullptr) << "the picture is on its page";
        grab(QStringLiteral("pdfscreen-%1-after-camera").arg(QLatin1String(c.idiom.name)));

        // Back to reading: a tap on the page shows the bar and the strip, the next hides them.
        screen().buttonRedliningTouched();
        ui::testkit::settle(m_clock);
        tapPage(QPoint(c.idiom.size.width() / 3, c.idiom.size.height() / 2));
        EXPECT_TRUE(screen().isNavBarHidden());
        tapPage(QPoint(c.idiom.size.width() / 3, c.idiom.size.height() / 2));
        EXPECT_FALSE(screen().isNavBarHidden());
        EXPECT_TRUE(screen().isStripShown());

        // "Quit" asks about the drawings and closes.
        screen().quitItem()->trigger();
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
        ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
        ASSERT_TRUE(ui::testkit::pressAlertButton(QString::fromLatin1(c.answer)));
        ui::testkit::settle(m_clock);
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
        EXPECT_TRUE(m_window->presentationHost()->presentedControllers().isEmpty());
        closeScreen();
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
        const auto kept = QVRedliningObjectManager::loadRedliningForPDFID(drawingId);
        if (!c.fileKeepsDrawings) {
            EXPECT_FALSE(QFileInfo::exists(drawingFile)) << "the file is as it was before the sitting";
            continue;
        }
        ASSERT_TRUE(kept.has_value());
        ASSERT_TRUE(kept->contains(page));
        EXPECT_EQ(countOf<QVRedliningLineObject>(kept->at(page)), 1);
        ASSERT_EQ(countOf<QVRedliningImageObject>(kept->at(page)), 1);
        for (const QVRedliningObjectManager::Object& object : kept->at(page)) {
            if (auto stored = std::dynamic_pointer_cast<QVRedliningImageObject>(object)) {
                EXPECT_FALSE(stored->image().isNull());
                EXPECT_NEAR(stored->frame().left(), placed.left(), 1);
                EXPECT_NEAR(stored->frame().top(), placed.top(), 1);
            }
        }
    }
}

// The picture file dialog covers the page as the camera does, and the app may end while it is up: the drawings are in
// their file by the time it shows, the frame drawn for the picture with them (it joins the drawings after the
// picture-source question, whose own save could not hold it), and the file reads back. Leaving the dialog without a
// picture takes the frame away again.
TEST_F(PDFViewControllerCoverTest, ThePictureFileDialogFindsTheDrawingsAndThePicturesFrameOnFile) {
    qint64 id = kCoveredDocumentID + 60;
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        File* file =
            makeDocument(id++, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        const QString drawingId = file->getUserRedliningId();
        QFile::remove(QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(drawingId));
        ASSERT_TRUE(showPresented(idiom, file));
        renders();
        // Phones offer no drawing button; the toolbar is opened the way the button opens it.
        screen().buttonRedliningTouched();
        ui::testkit::settle(m_clock);
        QVRedliningMenuViewController* menu = screen().redliningMenuViewController();
        ASSERT_NE(menu, nullptr);
        const int page = viewer().currentPage();
        ui::testkit::tap(menu->freehandButton());
        ui::testkit::settle(m_clock);
        ui::testkit::drag(viewer().view(), pointOnPage(page, 0.15, 0.2), pointOnPage(page, 0.5, 0.3), 12, &m_clock);
        ui::testkit::settle(m_clock);
        ui::testkit::tap(menu->imgButton());
        ui::testkit::settle(m_clock);
        ui::testkit::drag(viewer().view(), pointOnPage(page, 0.2, 0.45), pointOnPage(page, 0.6, 0.75), 12, &m_clock);
        ui::testkit::settle(m_clock);
        ASSERT_TRUE(press("Photo Library"));
        QFileDialog* dialog = visibleFileDialog();
        ASSERT_NE(dialog, nullptr);

        const auto onFile = QVRedliningObjectManager::loadRedliningForPDFID(drawingId);
        ASSERT_TRUE(onFile.has_value()) << "the drawings were not written before the file dialog covered the page";
        ASSERT_TRUE(onFile->contains(page));
        EXPECT_EQ(countOf<QVRedliningLineObject>(onFile->at(page)), 1);
        EXPECT_EQ(countOf<QVRedliningImageObject>(onFile->at(page)), 1) << "the picture's frame is not on file";
        EXPECT_TRUE(QVRedliningObjectManager::getInstance().redliningHasUnsavedChanges())
            << "the closing question would not come";

        QTest::keyClick(dialog, Qt::Key_Escape);
        settleAll();
        EXPECT_EQ(visibleFileDialog(), nullptr);
        const QVRedliningObjectManager::ObjectList* objects =
            QVRedliningObjectManager::getInstance().getRedliningObjectsForPage(page);
        ASSERT_NE(objects, nullptr);
        EXPECT_EQ(countOf<QVRedliningLineObject>(*objects), 1);
        EXPECT_EQ(countOf<QVRedliningImageObject>(*objects), 0);
        EXPECT_EQ(screen().appearanceState(), ui::AppearanceState::Appeared);
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
        closeScreen();
    }
}

// Everything else that can open over the page, one row each, and gives it back (the browser of a web link; the
// bookmark list and the outline, pushed on phones and popovers on tablets; the favourite folder chooser; the export
// screen of the share menu, left with "Cancel" or with pages put into the link basket; the mail program, reached
// through the share menu or the drawing toolbar's mail button; the share and mail menus left without a choice; the
// drawing toolbar's colour, line-style and help popovers and its delete-all question; the drawing layer's
// picture-source question, its picture file dialog and its camera; the action menu's download question; the closing's
// save question, cancelled; a link basket item's closing question and its page selection, cancelled; a film of a
// page shown full screen): whatever lies over the screen went through its cover
// path, the drawings were in their file while it was up, and afterwards the document is open at its page with its
// drawings, the screen waits for no cover, the bar can be shown and "Quit" closes.
TEST_F(PDFViewControllerCoverTest, EveryCoverGivesTheScreenBackWithItsDocumentAndDrawingsAtBothIdioms) {
    struct Cover {
        const char* name;
        // Covers the page; answers a way back.
        std::function<std::function<void()>(const Idiom&)> cover;
        // Phones have no link basket, no page export and no drawing toolbar: their share is the mail.
        bool phone = true;
        // The document the row needs, when not the catalogue, and the page it is read at.
        std::function<File*(qint64 id)> document = {};
        int page = 0;
        // Read as an item of the link basket, whose closing asks first whether the drawings go with its pages.
        bool linkBasketItem = false;
    };
    // The mail program is a stand-in that takes each mail; mails go as attachments, so no recipients are asked for.
    int mailLaunches = 0;
    device::MailComposeController::LaunchFinished mailTaken;
    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [&](const QString&, const QStringList&, device::MailComposeController::LaunchFinished done) {
            ++mailLaunches;
            mailTaken = std::move(done);
        });
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kFileSharingGroup),
                                                          QString(settingkeys::kSendAsFile), true);
    // The mail program has the mail once a worker has written its attachment; the export screen hands over a second
    // after it went.
    const auto waitForMailProgram = [&](int launchesBefore) {
        EXPECT_TRUE(testsupport::spinUntil([&] {
            ui::testkit::advance(m_clock, std::chrono::milliseconds(500));
            settleAll();
            return mailLaunches > launchesBefore;
        })) << ui::testkit::presented().join(QLatin1Char('|')).toStdString();
    };
    // The mail program took the mail, and the user acknowledges it.
    const auto mailHandedOver = [&, this] {
        ASSERT_TRUE(mailTaken);
        std::exchange(mailTaken, {})(device::MailComposeController::LaunchOutcome{true, false, 0, QString()});
        ASSERT_TRUE(waitForAlert(QStringLiteral("Email handed over")));
        ASSERT_TRUE(press("Ok"));
    };
    const auto exportScreen = [this] {
        PDFExportViewController* exporting = presentedExportScreen(*m_window);
        EXPECT_NE(exporting, nullptr) << ui::testkit::presented().join(QLatin1Char('|')).toStdString();
        return exporting;
    };
    // Every page picked and exported, with the drawings.
    const auto exportWithDrawings = [this](PDFExportViewController& exporting) {
        tapExportBarItem(exporting.selectButton());
        tapExportBarItem(exporting.exportButton());
        press("with Annotations");
        // The pages are written by a worker; the screen goes once they are.
        EXPECT_TRUE(testsupport::spinUntil([this] {
            settleAll();
            return presentedExportScreen(*m_window) == nullptr;
        })) << ui::testkit::presented().join(QLatin1Char('|')).toStdString();
    };
    // A tap beside a menu closes it without a choice.
    const auto tapBesideTheMenu = [this] {
        ui::testkit::tapAt(m_window.get(), QPoint(12, m_window->height() / 3));
        settleAll();
    };
    const auto closeToolbar = [this] {
        if (screen().isRedliningMenuVisible()) {
            screen().buttonRedliningTouched();
            settleAll();
        }
    };
    const auto openToolbar = [this] {
        if (!screen().isRedliningMenuVisible()) {
            screen().buttonRedliningTouched();
            settleAll();
        }
    };
    // The image tool and a frame dragged on the page: the layer asks where the picture comes from.
    const auto askForPictureSource = [&, this] {
        openToolbar();
        ui::testkit::tap(screen().redliningMenuViewController()->imgButton());
        settleAll();
        const int page = viewer().currentPage();
        ui::testkit::drag(viewer().view(), pointOnPage(page, 0.2, 0.45), pointOnPage(page, 0.6, 0.75), 12, &m_clock);
        settleAll();
        EXPECT_FALSE(ui::testkit::visibleAlerts().isEmpty()) << "no picture-source question";
    };
    const Cover covers[] = {
        {"browser",
         [this](const Idiom&) -> std::function<void()> {
             auto browser = std::make_shared<QPointer<ui::ViewController>>();
             viewer().setBrowserFactory([browser](const QString&) {
                 *browser = new ui::ViewController;
                 return browser->data();
             });
             core::NotificationCenter::defaultCenter().post(
                 QString::fromLatin1(QVPDFViewController::kExternLinkNotification),
                 QStringLiteral("https://www.example.test/offer.html"));
             EXPECT_TRUE(testsupport::spinUntil([&] {
                 ui::testkit::settle(m_clock);
                 return !browser->isNull();
             }));
             return [browser] {
                 if (*browser) {
                     (*browser)->dismiss(true);
                 }
             };
         }},
        {"bookmark list",
         [this](const Idiom&) -> std::function<void()> {
             screen().buttonBookmarkTouched();
             ui::testkit::settle(m_clock);
             EXPECT_NE(screen().bookmarkViewController(), nullptr);
             if (ui::Device::idiom() == ui::Idiom::Phone) {
                 return [this] { m_navigation->popViewController(true); };
             }
             return [this] { screen().buttonBookmarkTouched(); };
         }},
        {"favourite folder chooser, left with Escape",
         [&, this](const Idiom& idiom) -> std::function<void()> {
             tapActionItem(idiom);
             press("Add to favorites");
             ui::NavigationController* chooser = screen().documentActions()->folderChooser();
             EXPECT_NE(chooser, nullptr);
             EXPECT_TRUE(chooser && testsupport::spinUntil([&] {
                             settleAll();
                             return chooser->presentingViewController() != nullptr;
                         }));
             return [this] {
                 QWidget* focus = QApplication::focusWidget();
                 QTest::keyClick(focus ? focus : m_window.get(), Qt::Key_Escape);
                 settleAll();
                 EXPECT_EQ(coverOverScreen(), nullptr) << "Escape left the chooser up";
             };
         }},
        {"outline",
         [this](const Idiom&) -> std::function<void()> {
             screen().buttonTocTouched();
             settleAll();
             EXPECT_NE(screen().tocViewController(), nullptr);
             if (ui::Device::idiom() == ui::Idiom::Phone) {
                 return [this] { m_navigation->popViewController(true); };
             }
             return [this] { screen().buttonTocTouched(); };
         }},
        {"drawing toolbar's colour popover",
         [&, this](const Idiom&) -> std::function<void()> {
             screen().buttonRedliningTouched();
             settleAll();
             ui::testkit::tap(screen().redliningMenuViewController()->colorButton());
             settleAll();
             EXPECT_NE(coverOverScreen(), nullptr) << "no colour popover";
             return [&] {
                 tapBesideTheMenu();
                 closeToolbar();
             };
         },
         false},
        {"share menu's export screen, cancelled",
         [&, this](const Idiom& idiom) -> std::function<void()> {
             tapActionItem(idiom);
             press("Share");
             press("Add to link basket");
             PDFExportViewController* exporting = exportScreen();
             return [this, exporting = QPointer<PDFExportViewController>(exporting)] {
                 if (exporting) {
                     tapExportBarItem(exporting->cancelButton());
                 }
             };
         },
         false},
        {"share menu's export screen, pages put into the basket",
         [&, this](const Idiom& idiom) -> std::function<void()> {
             tapActionItem(idiom);
             press("Share");
             press("Add to link basket");
             PDFExportViewController* exporting = exportScreen();
             return [&, this, exporting = QPointer<PDFExportViewController>(exporting)] {
                 if (exporting) {
                     exportWithDrawings(*exporting);
                     ASSERT_TRUE(waitForAlert(QStringLiteral("Successfully added")));
                     press("Ok");
                 }
             };
         },
         false},
        {"share menu's mail",
         [&, this](const Idiom& idiom) -> std::function<void()> {
             const int before = mailLaunches;
             tapActionItem(idiom);
             press("Share");
             // A tablet's share goes through the export menu and its screen; a phone's mails the document at once.
             if (idiom.idiom == ui::Idiom::Tablet) {
                 press("Send via Email");
                 if (PDFExportViewController* exporting = exportScreen()) {
                     exportWithDrawings(*exporting);
                 }
             }
             waitForMailProgram(before);
             return mailHandedOver;
         }},
        {"drawing toolbar's mail",
         [&, this](const Idiom&) -> std::function<void()> {
             const int before = mailLaunches;
             screen().buttonRedliningTouched();
             settleAll();
             ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
             settleAll();
             press("Send via Email");
             if (PDFExportViewController* exporting = exportScreen()) {
                 exportWithDrawings(*exporting);
             }
             waitForMailProgram(before);
             return [&] {
                 mailHandedOver();
                 closeToolbar();
             };
         },
         false},
        {"share menu left without a choice",
         [&, this](const Idiom& idiom) -> std::function<void()> {
             tapActionItem(idiom);
             EXPECT_FALSE(ui::testkit::visibleAlerts().isEmpty());
             return tapBesideTheMenu;
         }},
        {"drawing toolbar's mail menu left without a choice",
         [&, this](const Idiom&) -> std::function<void()> {
             screen().buttonRedliningTouched();
             settleAll();
             ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
             settleAll();
             EXPECT_FALSE(ui::testkit::visibleAlerts().isEmpty());
             return [&] {
                 tapBesideTheMenu();
                 closeToolbar();
             };
         },
         false},
        {"drawing toolbar's line-style popover",
         [&, this](const Idiom&) -> std::function<void()> {
             openToolbar();
             ui::testkit::tap(screen().redliningMenuViewController()->lineStyleButton());
             settleAll();
             EXPECT_NE(coverOverScreen(), nullptr) << "no line-style popover";
             return [&] {
                 tapBesideTheMenu();
                 closeToolbar();
             };
         },
         false},
        {"drawing toolbar's help popover",
         [&, this](const Idiom&) -> std::function<void()> {
             openToolbar();
             ui::testkit::tap(screen().redliningMenuViewController()->helpButton());
             settleAll();
             EXPECT_NE(coverOverScreen(), nullptr) << "no help popover";
             return [&] {
                 tapBesideTheMenu();
                 closeToolbar();
             };
         },
         false},
        {"drawing toolbar's delete-all question",
         [&, this](const Idiom&) -> std::function<void()> {
             openToolbar();
             ui::testkit::tap(screen().redliningMenuViewController()->deleteAllButton());
             settleAll();
             EXPECT_FALSE(ui::testkit::visibleAlerts().isEmpty()) << "no delete-all question";
             return [&] {
                 press("No");
                 closeToolbar();
             };
         },
         false},
        {"drawing layer's picture-source question",
         [&, this](const Idiom&) -> std::function<void()> {
             askForPictureSource();
             return [&] {
                 press("Cancel");
                 closeToolbar();
             };
         },
         false},
        {"drawing layer's picture file dialog",
         [&, this](const Idiom&) -> std::function<void()> {
             askForPictureSource();
             press("Photo Library");
             EXPECT_NE(visibleFileDialog(), nullptr) << "no file dialog";
             return [&, this] {
                 if (QFileDialog* dialog = visibleFileDialog()) {
                     QTest::keyClick(dialog, Qt::Key_Escape);
                     settleAll();
                 }
                 EXPECT_EQ(visibleFileDialog(), nullptr) << "Escape left the file dialog up";
                 closeToolbar();
             };
         },
         false},
        {"full-screen film",
         [&, this](const Idiom&) -> std::function<void()> {
             EXPECT_TRUE(testsupport::spinUntil([] { return filmOnPage(2) != nullptr; }));
             const QPointer<QVPDFCDVideoAnnotation> video(filmOnPage(2));
             if (!video) {
                 return [] {};
             }
             clickItem(video->btn());
             const QPointer<device::MediaPlayer> player(video->movieVC());
             EXPECT_TRUE(player && testsupport::spinUntil([player] { return player && player->isPlaying(); },
                                                          std::chrono::seconds(20)));
             const QSize windowSize = m_window->size();
             EXPECT_TRUE(video->fullScreenButton() && video->fullScreenButton()->isVisible());
             if (video->fullScreenButton()) {
                 clickItem(video->fullScreenButton());
             }
             settleAll();
             EXPECT_TRUE(video && video->isFullScreen());
             return [&, this, video, windowSize] {
                 if (video && video->fullScreenViewController() && video->fullScreenViewController()->playerView()) {
                     video->fullScreenViewController()->playerView()->leaveFullScreenButton()->click();
                 }
                 EXPECT_TRUE(testsupport::spinUntil([&] {
                     settleAll();
                     return (!video || !video->fullScreenViewController()) && m_window->size() == windowSize;
                 }));
             };
         },
         true, [this](qint64 id) { return makeFilmDocument(id); }, 2},
        {"drawing layer's camera, left with Cancel",
         [&, this](const Idiom&) -> std::function<void()> {
             askForPictureSource();
             press("Camera");
             EXPECT_TRUE(testsupport::spinUntil([&] {
                 settleAll();
                 return cameraScreen() != nullptr;
             })) << "no camera";
             return [&, this] {
                 if (CameraCaptureViewController* camera = cameraScreen()) {
                     ui::testkit::tap(camera->cancelButton());
                 }
                 EXPECT_TRUE(testsupport::spinUntil([&] {
                     settleAll();
                     return cameraScreen() == nullptr;
                 })) << "Cancel left the camera up";
                 closeToolbar();
             };
         },
         false},
        {"closing's save question, cancelled",
         [&, this](const Idiom&) -> std::function<void()> {
             // The question comes only with automatic saving off.
             SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                                   QString(settingkeys::kAutoSaveRedlining), false);
             if (m_navigation->isNavigationBarHidden()) {
                 tapPage(QPoint(m_window->width() / 3, m_window->height() / 2));
             }
             screen().quitItem()->trigger();
             settleAll();
             EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
             return [&] {
                 press("Cancel");
                 SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                                       QString(settingkeys::kAutoSaveRedlining), true);
             };
         }},
        {"closing's export question, page selection cancelled",
         [&, this](const Idiom& idiom) -> std::function<void()> {
             if (m_navigation->isNavigationBarHidden()) {
                 tapPage(QPoint(idiom.size.width() / 3, idiom.size.height() / 2));
             }
             screen().quitItem()->trigger();
             settleAll();
             EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Export")});
             press("Yes");
             PDFExportViewController* exporting = exportScreen();
             return [this, exporting = QPointer<PDFExportViewController>(exporting)] {
                 if (exporting) {
                     tapExportBarItem(exporting->cancelButton());
                 }
             };
         },
         true,
         {},
         0,
         true},
        {"action menu's download question",
         [&, this](const Idiom& idiom) -> std::function<void()> {
             tapActionItem(idiom);
             press("Download");
             EXPECT_FALSE(ui::testkit::visibleAlerts().isEmpty()) << "no download question";
             return [&] { press(ui::testkit::visibleAlerts().contains(QStringLiteral("Download")) ? "No" : "Ok"); };
         }},
    };
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                          QString(settingkeys::kAutoSaveRedlining), true);
    // With a favourite folder (of the user's content language) the favourite entry asks for the folder.
    if (!LocaleManager::getCurrentLocale()) {
        Locale* locale = context().insert<Locale>();
        locale->setCmsID(1);
        locale->addUsersObject(AccountManager::currentUser());
        ASSERT_EQ(context().save(), std::nullopt);
        LocaleManager::setCurrentLocale(locale);
    }
    ASSERT_NE(FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Messe")), nullptr);
    ASSERT_EQ(context().save(), std::nullopt);
    ASSERT_FALSE(FavoriteFolder::getFavoriteFolders().empty());
    qint64 id = kCoveredDocumentID + 10;
    for (const Idiom& idiom : {kTablet, kPhone}) {
        for (const Cover& cover : covers) {
            if (idiom.idiom == ui::Idiom::Phone && !cover.phone) {
                continue;
            }
            SCOPED_TRACE(
                QStringLiteral("%1, %2").arg(QLatin1String(idiom.name), QLatin1String(cover.name)).toStdString());
            File* file = cover.document ? cover.document(id++)
                                        : makeDocument(id++, QStringLiteral("Catalogue"),
                                                       QString::fromLatin1(pdffixtures::kOutlineNested), 1);
            file->setShareable(true);
            // The user's state of the document, which a favourite changes.
            ASSERT_NE(file->addFileStateForUser(), nullptr);
            ShareFile* item = cover.linkBasketItem ? ShareFile::createShareFileWithFile(file) : nullptr;
            ASSERT_EQ(context().save(), std::nullopt);
            const QString drawingId = item ? item->getUserRedliningId() : file->getUserRedliningId();
            QFile::remove(QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(drawingId));
            ASSERT_TRUE(showWith(
                idiom,
                [file, item](FileScreenStandIn& host, QSize size) {
                    return item ? host.openShareFile(item, size) : host.openFile(file, size);
                },
                true));
            renders();
            if (cover.page > 0) {
                viewer().scrollToPage(cover.page);
                ui::testkit::settle(m_clock);
                renders();
            }
            const int pages = QVPDFDocument::getInstance().getNumberOfPages();
            ASSERT_GT(pages, 0);
            QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
            screen().buttonRedliningTouched();
            ui::testkit::settle(m_clock);
            const int page = viewer().currentPage();
            ui::testkit::tap(screen().redliningMenuViewController()->freehandButton());
            ui::testkit::settle(m_clock);
            ui::testkit::drag(viewer().view(), pointOnPage(page, 0.15, 0.2), pointOnPage(page, 0.5, 0.3), 12, &m_clock);
            ui::testkit::settle(m_clock);
            screen().buttonRedliningTouched();
            ui::testkit::settle(m_clock);
            ASSERT_NE(drawings.getRedliningObjectsForPage(page), nullptr);

            const std::function<void()> back = cover.cover(idiom);
            ui::testkit::settle(m_clock);
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), pages);
            // Whatever lies over the screen went through its cover path, and the drawings were written before it
            // came, a menu, an alert or a popover as much as a screen that hides the page.
            ui::ViewController* over = coverOverScreen();
            EXPECT_TRUE(over == nullptr || screen().wentThroughCoverPath(over))
                << over->objectName().toStdString() << " was presented over the screen past its cover path";
            // A phone's list is pushed onto the screen's stack rather than presented: it passes the same path.
            ui::ViewController* pushed = m_navigation->topViewController();
            if (pushed != m_host.data()) {
                EXPECT_TRUE(screen().wentThroughCoverPath(pushed))
                    << pushed->metaObject()->className() << " was pushed over the screen past its cover path";
            }
            if (screen().appearanceState() != ui::AppearanceState::Appeared || over ||
                !ui::testkit::visibleAlerts().isEmpty() || visibleFileDialog()) {
                const auto onFile = QVRedliningObjectManager::loadRedliningForPDFID(drawingId);
                EXPECT_TRUE(onFile.has_value() && onFile->contains(page))
                    << "the drawings were not written before the page was covered";
            }
            back();
            ui::testkit::settle(m_clock);
            testsupport::drainMainQueue();
            ui::testkit::settle(m_clock);
            if (HasFatalFailure()) {
                return;
            }

            EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty())
                << ui::testkit::visibleAlerts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(presentedExportScreen(*m_window), nullptr);
            EXPECT_EQ(screen().appearanceState(), ui::AppearanceState::Appeared);
            EXPECT_FALSE(screen().isPresentingViewController()) << "the screen still waits for a cover to go";
            EXPECT_TRUE(viewer().allowDealloc()) << "leaving would not be for good";
            EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), pages);
            EXPECT_EQ(viewer().currentPage(), page);
            EXPECT_EQ(drawings.pdfID(), drawingId);
            ASSERT_NE(drawings.getRedliningObjectsForPage(page), nullptr);
            EXPECT_EQ(countOf<QVRedliningLineObject>(*drawings.getRedliningObjectsForPage(page)), 1);
            renders();
            // The bar can be shown: a tap toggles it, and one of two taps leaves it up.
            const bool hidden = screen().isNavBarHidden();
            tapPage(QPoint(idiom.size.width() / 3, idiom.size.height() / 2));
            EXPECT_NE(screen().isNavBarHidden(), hidden);
            if (screen().isNavBarHidden()) {
                tapPage(QPoint(idiom.size.width() / 3, idiom.size.height() / 2));
            }
            EXPECT_FALSE(m_navigation->isNavigationBarHidden());

            screen().quitItem()->trigger();
            settleAll();
            if (item) {
                // The drawings stay with the item, not with exported pages.
                EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Export")});
                press("No");
            }
            ui::testkit::settle(m_clock);
            testsupport::drainMainQueue();
            ui::testkit::settle(m_clock);
            EXPECT_TRUE(m_window->presentationHost()->presentedControllers().isEmpty());
            EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0) << "leaving closed the document";
            closeScreen();
            const auto kept = QVRedliningObjectManager::loadRedliningForPDFID(drawingId);
            ASSERT_TRUE(kept.has_value());
            EXPECT_TRUE(kept->contains(page));
        }
    }
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kFileSharingGroup),
                                                          QString(settingkeys::kSendAsFile), false);
}

}  // namespace
}  // namespace pdfscreentest

namespace pdfscreentest {
namespace {

// The closing question is an alert over the page: the drawings are in their file while it is up (the app may end
// there), and "No" puts back the file as it was before the sitting: none, the earlier drawings, or an earlier file
// that could not be read, which nothing overwrites. What cannot be read whoever runs the app (the superuser reads
// files of any permissions) is a folder standing where the drawing file belongs: it is there, it cannot be read, and
// it can be moved aside and written over like a file.
TEST_F(PDFViewControllerCoverTest, TheSaveQuestionFindsTheDrawingsSavedAndNoPutsTheFileBack) {
    enum class Earlier { None, Saved, Unreadable };
    struct Case {
        const Idiom& idiom;
        Earlier earlier;
    };
    const Case cases[] = {{kTablet, Earlier::None},
                          {kPhone, Earlier::Saved},
                          {kTablet, Earlier::Unreadable},
                          {kPhone, Earlier::Unreadable}};
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                          QString(settingkeys::kAutoSaveRedlining), false);
    qint64 id = kCoveredDocumentID + 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idiom.name);
        File* file =
            makeDocument(id++, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        const QString drawingId = file->getUserRedliningId();
        const QString drawingFile = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(drawingId);
        QFile::remove(drawingFile);
        // The unreadable earlier file is there when the document opens, as it would be in the field.
        const QString inside = QDir(drawingFile).filePath(QStringLiteral("kept.txt"));
        const auto unreadableKept = [&] {
            return QFileInfo(drawingFile).isDir() && QFileInfo(inside).isFile() && QFileInfo(inside).size() == 4;
        };
        if (c.earlier == Earlier::Unreadable) {
            ASSERT_TRUE(QDir().mkpath(drawingFile));
            ASSERT_TRUE(testsupport::writeFile(inside, "kept"));
        }
        ASSERT_TRUE(showPresented(c.idiom, file));
        renders();
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        screen().buttonRedliningTouched();
        ui::testkit::settle(m_clock);
        const int page = viewer().currentPage();
        ui::testkit::tap(screen().redliningMenuViewController()->freehandButton());
        ui::testkit::settle(m_clock);
        const auto stroke = [&](double y) {
            ui::testkit::drag(viewer().view(), pointOnPage(page, 0.15, y), pointOnPage(page, 0.5, y + 0.1), 12,
                              &m_clock);
            ui::testkit::settle(m_clock);
        };
        QByteArray earlierBytes;
        if (c.earlier == Earlier::Saved) {
            stroke(0.2);
            ASSERT_TRUE(drawings.saveRedliningToFile());
            QFile earlier(drawingFile);
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            earlierBytes = earlier.readAll();
            ASSERT_FALSE(earlierBytes.isEmpty());
        }
        stroke(0.5);
        ASSERT_TRUE(drawings.redliningHasUnsavedChanges());

        screen().quitItem()->trigger();
        settleAll();
        ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
        if (c.earlier == Earlier::Unreadable) {
            EXPECT_TRUE(unreadableKept()) << "written over a file that could not be put back";
        } else {
            const auto onFile = QVRedliningObjectManager::loadRedliningForPDFID(drawingId);
            ASSERT_TRUE(onFile.has_value()) << "nothing written before the question covered the page";
            ASSERT_TRUE(onFile->contains(page));
            EXPECT_EQ(countOf<QVRedliningLineObject>(onFile->at(page)), c.earlier == Earlier::Saved ? 2 : 1);
        }
        ASSERT_TRUE(press("No"));
        settleAll();
        closeScreen();
        switch (c.earlier) {
            case Earlier::None:
                EXPECT_FALSE(QFileInfo::exists(drawingFile)) << "the file is as it was before the sitting";
                break;
            case Earlier::Saved: {
                QFile after(drawingFile);
                ASSERT_TRUE(after.open(QIODevice::ReadOnly));
                EXPECT_EQ(after.readAll(), earlierBytes) << "the file is as it was before the sitting";
                break;
            }
            case Earlier::Unreadable:
                EXPECT_TRUE(unreadableKept()) << "the earlier file is not where it was";
                EXPECT_FALSE(QFileInfo(drawingFile).isFile()) << "an empty file was written in the earlier one's place";
                QDir(drawingFile).removeRecursively();
                QDir(QVRedliningObjectManager::damagedCopyPath(drawingFile)).removeRecursively();
                QFile::remove(QVRedliningObjectManager::damagedCopyPath(drawingFile));
                break;
        }
    }
}

}  // namespace
}  // namespace pdfscreentest
