// Closing the PDF screen and every way the closing can stop short: a question cancelled, drawings that cannot be
// saved, the export screen of a link-basket item left with "Cancel" or Escape, an export that fails, an export that
// cannot start, the save question cancelled after an export; and the covering steps beside it (the share menu's export
// screen, a mail that cannot go, a mail or basket step whose export cannot start). After each the screen is the user's
// again, at both idioms: its bars are shown, a tap hides and shows them, a double tap zooms, Escape leaves it be, and
// "Quit" closes it. Everything is driven through the window: taps on the bars, the page and the alerts' buttons, and
// keys to the widget that has the keyboard.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/viewer/PDFExportViewController.h"
#include "app/viewer/PDFViewController.h"
#include "platform/core/Container.h"
#include "platform/device/MailComposeController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/viewer/PdfScreenFixture.h"
#include "tests/app/viewer/PdfScreenTestWorld.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

namespace pdfscreentest {
namespace {

constexpr qint64 kFirstClosingDocumentID = 300;

class PDFViewControllerClosingTest : public PDFViewControllerShareTest {
protected:
    void SetUp() override {
        PDFViewControllerShareTest::SetUp();
        // The questions come only with automatic saving off.
        SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                              QString(settingkeys::kAutoSaveRedlining), false);
    }
    void TearDown() override {
        PDFViewControllerShareTest::TearDown();
        QVRedliningObjectManager::getInstance().setRedliningSaveBasePath({});
        if (!m_blockedFolder.isEmpty()) {
            QFile::remove(m_blockedFolder);
        }
    }

    // A tap on a bar button where its bar draws it.
    void tapBarItem(ui::BarButtonItem* item) {
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->hostWidget(), nullptr) << item->objectName().toStdString() << " is on no bar";
        ASSERT_TRUE(item->hostWidget()->isVisible()) << item->objectName().toStdString() << " is on a hidden bar";
        ui::testkit::tap(item->hostWidget(), item->frame().center());
        settleAll();
    }
    ui::BarButtonItem* barItem(const char* name) {
        for (ui::BarButtonItem* item : screen().rightBarItems()) {
            if (item->objectName() == QLatin1String(name)) {
                return item;
            }
        }
        return nullptr;
    }
    bool press(const char* title) {
        const bool pressed = ui::testkit::pressAlertButton(QString::fromUtf8(title));
        EXPECT_TRUE(pressed) << title << " among " << ui::testkit::presented().join(QLatin1Char('|')).toStdString();
        settleAll();
        return pressed;
    }
    // A key as the window system gives it: to the widget that has the keyboard.
    void pressKey(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
        settleAll();
    }

    // A drawing on the shown page that is saved, then moved with the selection tool: the drawings have unsaved
    // changes. The toolbar stays open.
    void moveADrawing() {
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        tapBarItem(barItem("redliningItem"));
        ASSERT_TRUE(screen().isRedliningMenuVisible());
        const int page = drawRectangle();
        ASSERT_TRUE(drawings.saveRedliningToFile());
        drawings.setRedliningHasChanges(false);
        ui::testkit::tap(screen().redliningMenuViewController()->selectionButton());
        settleAll();
        // Saving let go of it: a tap on its left edge takes it again, and a drag from inside it moves it.
        tapPage(QPoint(400, 300));
        ui::testkit::drag(viewer().view(), QPoint(500, 300), QPoint(560, 340), 8, &m_clock);
        settleAll();
        ASSERT_NE(drawings.getRedliningObjectsForPage(page), nullptr);
        ASSERT_EQ(drawings.getRedliningObjectsForPage(page)->size(), 1);
        ASSERT_TRUE(drawings.redliningHasUnsavedChanges());
    }
    // Phones have no drawing toolbar: their changes come through the drawing store.
    static void changeDrawingsThroughTheStore() {
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        drawings.addRedliningObject(std::make_shared<QVRedliningRectObject>(QRectF(40, 40, 120, 80)), 1);
        drawings.setRedliningHasChanges(true);
    }
    void closeDrawingMode() {
        if (screen().isRedliningMenuVisible()) {
            tapBarItem(barItem("redliningItem"));
            ASSERT_FALSE(screen().isRedliningMenuVisible());
        }
    }
    void quit() { tapBarItem(screen().quitItem()); }
    void blockDrawingFolder() {
        m_blockedFolder = QDir(core::Container::documentsPath()).filePath(QStringLiteral("blocked-closing-drawings"));
        QDir(m_blockedFolder).removeRecursively();
        ASSERT_TRUE(testsupport::writeFile(m_blockedFolder, "not a folder"));
        QVRedliningObjectManager::getInstance().setRedliningSaveBasePath(m_blockedFolder);
    }
    void unblockDrawingFolder() {
        QVRedliningObjectManager::getInstance().setRedliningSaveBasePath({});
        QFile::remove(m_blockedFolder);
    }

    // The screen is the user's: nothing over it, its bars shown with "Quit" on them, leaving final again, the
    // document open; Escape leaves it be, taps hide and show the bars (once the drawing toolbar is closed, which
    // takes them while it is up) and a double tap zooms.
    void expectUsable(const Idiom& idiom, const QString& shot) {
        settleAll();
        EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty())
            << ui::testkit::visibleAlerts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(presentedExportScreen(*m_window), nullptr);
        ASSERT_NE(m_navigation->presentingViewController(), nullptr) << "the document's stack is still up";
        EXPECT_FALSE(m_navigation->isNavigationBarHidden());
        ASSERT_NE(screen().quitItem()->hostWidget(), nullptr);
        EXPECT_TRUE(screen().quitItem()->hostWidget()->isVisible());
        EXPECT_TRUE(viewer().allowDealloc());
        EXPECT_FALSE(screen().isPresentingViewController());
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12) << "the viewer's document stays open";
        renders();
        grab(shot);

        pressKey(Qt::Key_Escape);
        EXPECT_FALSE(m_navigation->isNavigationBarHidden());
        EXPECT_NE(m_navigation->presentingViewController(), nullptr);

        const QPoint middle(idiom.size.width() / 2, idiom.size.height() / 2);
        if (screen().isRedliningMenuVisible()) {
            tapPage(middle);
            EXPECT_FALSE(m_navigation->isNavigationBarHidden()) << "a tap belongs to the drawing while it is up";
            closeDrawingMode();
        }
        tapPage(middle);
        EXPECT_TRUE(m_navigation->isNavigationBarHidden()) << "a tap hides the bars";
        tapPage(middle);
        EXPECT_FALSE(m_navigation->isNavigationBarHidden()) << "the next shows them";
        ui::testkit::doubleTap(viewer().view(), middle);
        ui::testkit::settle(m_clock);
        EXPECT_TRUE(viewer().isZooming()) << "a double tap zooms";
        ui::testkit::doubleTap(viewer().view(), middle);
        ui::testkit::settle(m_clock);
        EXPECT_FALSE(viewer().isZooming()) << "the next zooms back";
        EXPECT_FALSE(m_navigation->isNavigationBarHidden());
    }
    // "Quit" again, the questions answered so that the screen goes: its presentation is dismissed.
    void expectQuitCloses(const QStringList& answers) {
        quit();
        for (const QString& answer : answers) {
            ASSERT_TRUE(press(answer.toUtf8().constData()));
        }
        EXPECT_TRUE(m_window->presentationHost()->presentedControllers().isEmpty()) << "the screen went";
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0) << "its document closed with it";
    }
    QString m_blockedFolder;
};

struct ClosingIdioms {
    bool tablet;
    bool phone;
};

// Each case brings a fresh screen to the point where its closing stopped; then the screen must be usable and "Quit"
// must close it.
struct ClosingCase {
    const char* name;
    ClosingIdioms idioms;
    bool linkBasketItem;
    // No drawing file can be written from the start.
    bool drawingsCannotBeSaved;
    // From the shown screen to the stop.
    std::function<void(File*, const Idiom&)> stop;
    // The answers that then close the screen.
    QStringList closingAnswers;
};

TEST_F(PDFViewControllerClosingTest, AfterEveryStepOfClosingThatStopsShortTheScreenIsUsableAndQuitWorksAtBothIdioms) {
    // The drawings change the way the idiom allows: moved with the toolbar on tablets, through the store on phones.
    const auto changeDrawings = [this](const Idiom& idiom) {
        if (idiom.idiom == ui::Idiom::Tablet) {
            moveADrawing();
            closeDrawingMode();
        } else {
            changeDrawingsThroughTheStore();
        }
    };
    const auto exportScreen = [this] {
        PDFExportViewController* screen = presentedExportScreen(*m_window);
        EXPECT_NE(screen, nullptr) << ui::testkit::presented().join(QLatin1Char('|')).toStdString();
        return screen;
    };
    const QStringList itemAnswers{QStringLiteral("No"), QStringLiteral("No")};
    const QStringList documentAnswers{QStringLiteral("No")};
    const QList<ClosingCase> cases = {
        {"page selection cancelled",
         {true, true},
         true,
         false,
         [&](File*, const Idiom& idiom) {
             changeDrawings(idiom);
             quit();
             ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Export")});
             ASSERT_TRUE(press("Yes"));
             PDFExportViewController* exporting = exportScreen();
             ASSERT_NE(exporting, nullptr);
             tapBarItem(exporting->cancelButton());
         },
         itemAnswers},
        {"page selection left with Escape",
         {true, false},
         true,
         false,
         [&](File*, const Idiom& idiom) {
             changeDrawings(idiom);
             quit();
             ASSERT_TRUE(press("Yes"));
             ASSERT_NE(exportScreen(), nullptr);
             pressKey(Qt::Key_Escape);
         },
         itemAnswers},
        {"export failed, then cancelled",
         {true, false},
         true,
         false,
         [&](File* file, const Idiom& idiom) {
             changeDrawings(idiom);
             // The stored copy goes after the screen opened it: the export screen still shows the open document,
             // and the exporter cannot read it.
             ASSERT_TRUE(QFile::remove(Path::getContainedPath(file->filePath())));
             quit();
             ASSERT_TRUE(press("Yes"));
             PDFExportViewController* exporting = exportScreen();
             ASSERT_NE(exporting, nullptr);
             tapBarItem(exporting->selectButton());
             tapBarItem(exporting->exportButton());
             ASSERT_TRUE(waitForAlert(QStringLiteral("Error")));
             ASSERT_TRUE(press("Ok"));
             ASSERT_EQ(presentedExportScreen(*m_window), exporting) << "the export screen stays for another try";
             tapBarItem(exporting->cancelButton());
         },
         itemAnswers},
        {"export could not start",
         {true, false},
         true,
         false,
         [&](File* file, const Idiom& idiom) {
             changeDrawings(idiom);
             // The document's stored copy was given up while the screen showed it: there is nothing to export from.
             file->setFilePath(QString());
             quit();
             ASSERT_TRUE(press("Yes"));
             EXPECT_EQ(presentedExportScreen(*m_window), nullptr);
             // It says why, and the screen is the user's again once that is read.
             ASSERT_TRUE(waitForAlert(QStringLiteral("Error")));
             EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
                       QStringLiteral("This document is not stored on this device. Please download it first."));
             ASSERT_TRUE(press("Ok"));
         },
         itemAnswers},
        {"exported, then the save question cancelled",
         {true, true},
         true,
         false,
         [&](File*, const Idiom& idiom) {
             changeDrawings(idiom);
             quit();
             ASSERT_TRUE(press("Yes"));
             PDFExportViewController* exporting = exportScreen();
             ASSERT_NE(exporting, nullptr);
             tapBarItem(exporting->selectButton());
             tapBarItem(exporting->exportButton());
             ASSERT_TRUE(waitForAlert(QStringLiteral("Redlining")));
             ASSERT_TRUE(press("Cancel"));
         },
         itemAnswers},
        {"not exported, then the save question cancelled",
         {true, true},
         true,
         false,
         [&](File*, const Idiom& idiom) {
             changeDrawings(idiom);
             quit();
             ASSERT_TRUE(press("No"));
             ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
             ASSERT_TRUE(press("Cancel"));
         },
         itemAnswers},
        {"quit with the drawing toolbar open, page selection cancelled",
         {true, false},
         true,
         false,
         [&](File*, const Idiom&) {
             moveADrawing();
             quit();
             ASSERT_TRUE(press("Yes"));
             PDFExportViewController* exporting = exportScreen();
             ASSERT_NE(exporting, nullptr);
             tapBarItem(exporting->cancelButton());
             EXPECT_TRUE(screen().isRedliningMenuVisible());
         },
         itemAnswers},
        {"document, save question cancelled",
         {true, true},
         false,
         false,
         [&](File*, const Idiom& idiom) {
             changeDrawings(idiom);
             quit();
             ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
             ASSERT_TRUE(press("Cancel"));
         },
         documentAnswers},
        {"document, drawings could not be saved",
         {true, false},
         false,
         true,
         [&](File*, const Idiom&) {
             // A plain file stands where the drawing files go, from before the document opened.
             drawRectangle();
             closeDrawingMode();
             quit();
             ASSERT_TRUE(press("Yes"));
             ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
             ASSERT_TRUE(press("Ok"));
             unblockDrawingFolder();
         },
         documentAnswers},
        // Beside the closing: screens that cover the PDF screen and come back without a result.
        {"share menu's page selection cancelled",
         {true, false},
         false,
         false,
         [&](File*, const Idiom& idiom) {
             changeDrawings(idiom);
             tapBarItem(barItem("actionItem"));
             ASSERT_TRUE(press("Share"));
             ASSERT_TRUE(press("Add to link basket"));
             PDFExportViewController* exporting = exportScreen();
             ASSERT_NE(exporting, nullptr);
             tapBarItem(exporting->cancelButton());
         },
         documentAnswers},
        {"mail could not go",
         {true, false},
         false,
         false,
         [&](File*, const Idiom&) {
             device::MailComposeController::setAvailabilityCheck([] { return false; });
             moveADrawing();
             ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
             settleAll();
             ASSERT_TRUE(press("Send via Email"));
             PDFExportViewController* exporting = exportScreen();
             ASSERT_NE(exporting, nullptr);
             tapBarItem(exporting->selectButton());
             tapBarItem(exporting->exportButton());
             ASSERT_TRUE(press("with Annotations"));
             ASSERT_TRUE(waitForAlert(QStringLiteral("Warning")));
             ASSERT_TRUE(press("Ok"));
         },
         documentAnswers},
        // The document's stored copy was given up while the screen showed it: the share menu's step has nothing to
        // export from, and the export screen never comes.
        {"share menu's basket step could not start",
         {true, false},
         false,
         false,
         [&](File* file, const Idiom& idiom) {
             changeDrawings(idiom);
             file->setFilePath(QString());
             tapBarItem(barItem("actionItem"));
             ASSERT_TRUE(press("Share"));
             ASSERT_TRUE(press("Add to link basket"));
             EXPECT_EQ(presentedExportScreen(*m_window), nullptr);
             // It says why, and the screen is the user's again once that is read.
             ASSERT_TRUE(waitForAlert(QStringLiteral("Error")));
             EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
                       QStringLiteral("This document is not stored on this device. Please download it first."));
             ASSERT_TRUE(press("Ok"));
         },
         documentAnswers},
        {"toolbar's mail step could not start",
         {true, false},
         false,
         false,
         [&](File* file, const Idiom&) {
             moveADrawing();
             file->setFilePath(QString());
             ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
             settleAll();
             ASSERT_TRUE(press("Send via Email"));
             EXPECT_EQ(presentedExportScreen(*m_window), nullptr);
             // It says why, and the screen is the user's again once that is read.
             ASSERT_TRUE(waitForAlert(QStringLiteral("Error")));
             EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
                       QStringLiteral("This document is not stored on this device. Please download it first."));
             ASSERT_TRUE(press("Ok"));
         },
         documentAnswers},
    };

    qint64 id = kFirstClosingDocumentID;
    for (const ClosingCase& c : cases) {
        for (const Idiom& idiom : {kTablet, kPhone}) {
            if ((idiom.idiom == ui::Idiom::Tablet && !c.idioms.tablet) ||
                (idiom.idiom == ui::Idiom::Phone && !c.idioms.phone)) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + " on the " + idiom.name);
            device::MailComposeController::setAvailabilityCheck({});
            // One page per screen, so that a tap and a double tap land on a page.
            File* file =
                makeDocument(++id, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
            file->setShareable(true);
            ShareFile* item = c.linkBasketItem ? ShareFile::createShareFileWithFile(file) : nullptr;
            ASSERT_EQ(context().save(), std::nullopt);
            if (c.drawingsCannotBeSaved) {
                blockDrawingFolder();
            }
            ASSERT_TRUE(showWith(
                idiom,
                [file, item](FileScreenStandIn& host, QSize size) {
                    return item ? host.openShareFile(item, size) : host.openFile(file, size);
                },
                true));
            renders();
            // The bars are up when "Quit" is touched.
            if (m_navigation->isNavigationBarHidden()) {
                tapPage(QPoint(idiom.size.width() / 2, idiom.size.height() / 2));
            }
            c.stop(file, idiom);
            if (HasFatalFailure()) {
                return;
            }
            QString slug = QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
            slug.remove(QLatin1Char(','));
            slug.remove(QLatin1Char('\''));
            expectUsable(idiom, QStringLiteral("pdfscreen-%1-closing-stopped-%2").arg(QLatin1String(idiom.name), slug));
            if (HasFatalFailure()) {
                return;
            }
            expectQuitCloses(c.closingAnswers);
            closeScreen();
        }
    }
}

}  // namespace
}  // namespace pdfscreentest
