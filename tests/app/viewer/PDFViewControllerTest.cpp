// The PDF screen inside a stand-in for the file screen, in the app's window on a navigation stack, at both idioms:
// opening a generated document with its drawings bound and the layout its orientation asks for, the bar and the
// strip on taps, paging, the outline and bookmark lists (popovers on tablets, pushed on phones), bookmarks added
// through the list surviving a restart, presentation mode, and closing the document with the screen.
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTOCViewController.h"
#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/shell/start/CustWindow.h"
#include "app/viewer/CDBookmarkDataSource.h"
#include "app/viewer/PDFExportPopover.h"
#include "app/viewer/PDFExportViewController.h"
#include "app/viewer/PDFThumbViewController.h"
#include "app/viewer/PDFViewController.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/IdleTimer.h"
#include "platform/device/MailComposeController.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/viewer/ViewerTestSupport.h"
#include "tests/app/foundation/tracking/TrackingSink.h"
#include "tests/app/viewer/PdfScreenFixture.h"
#include "tests/app/viewer/PdfScreenTestWorld.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QTest>
#include <QThreadPool>

namespace pdfscreentest {
namespace {

constexpr qint64 kDocumentID = 31;

TEST_F(PDFViewControllerTest, OpensTheDocumentWithItsDrawingsCredentialsAndTheLayoutOfItsOrientation) {
    struct Case {
        qint64 orientation;
        bool singlePage;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        SCOPED_TRACE(c.orientation);
        File* file = makeDocument(kDocumentID + c.orientation, QStringLiteral("Catalogue"),
                                  QString::fromLatin1(pdffixtures::kOutlineNested), c.orientation);
        ASSERT_TRUE(show(kTablet, file));
        EXPECT_EQ(screen().currentFile(), file);
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
        EXPECT_EQ(dynamic_cast<const QVPDFSinglePageLayout*>(&viewer().layout()) != nullptr, c.singlePage);
        EXPECT_EQ(dynamic_cast<const QVPDFFirstSinglePageLayout*>(&viewer().layout()) != nullptr, !c.singlePage);
        EXPECT_EQ(QVRedliningObjectManager::getInstance().pdfID(),
                  QStringLiteral("%1_alice").arg(kDocumentID + c.orientation));
        EXPECT_FALSE(QVRedliningObjectManager::getInstance().redliningHasUnsavedChanges());
        const QVPDFAnnotationManager& annotations = QVPDFDocument::getInstance().annotationManager();
        EXPECT_EQ(annotations.htaccessUser(), QString::fromLatin1(kHtaccessUser));
        EXPECT_EQ(annotations.htaccessPassword(), QString::fromLatin1(kHtaccessPassword));
        // The browser hands the token and the credentials to the content server only.
        EXPECT_EQ(QVPDFWebsiteViewController::contentServer().origin, QUrl(QString::fromLatin1(kServer)));
        EXPECT_EQ(QVPDFWebsiteViewController::contentServer().token, QString::fromLatin1(kToken));
        EXPECT_TRUE(QVPDFWebsiteViewController::isContentServer(QUrl(QString::fromLatin1(kServer) + "/web/a.html")));
        EXPECT_FALSE(QVPDFWebsiteViewController::isContentServer(QUrl(QStringLiteral("https://elsewhere.test/"))));
        EXPECT_TRUE(QVPDFWebsiteViewController::leaksServerSecrets(
            QUrl(QStringLiteral("https://elsewhere.test/?token=") + QString::fromLatin1(kToken))));
        EXPECT_TRUE(device::isIdleTimerDisabled());
        EXPECT_EQ(m_host->navigationItem()->title(), QStringLiteral("Catalogue"));
    }
}

TEST_F(PDFViewControllerTest, ADocumentThatCannotBeOpenedIsReportedAndLeavesNoCredentials) {
    struct Case {
        const char* name;
        std::function<File*()> make;
    };
    const Case cases[] = {
        {"no stored copy", [this] { return makeDocument(kDocumentID, QStringLiteral("None"), QString()); }},
        {"broken file",
         [this] {
             return makeDocument(kDocumentID + 1, QStringLiteral("Broken"), QString::fromLatin1(pdffixtures::kBroken));
         }},
        // Files with no page that can be shown: the screen never comes up empty.
        {"no page in the page tree",
         [this] {
             return makeDocument(kDocumentID + 3, QStringLiteral("Empty"), QString::fromLatin1(pdffixtures::kNoPages));
         }},
        {"page tree unreachable",
         [this] {
             return makeDocument(kDocumentID + 4, QStringLiteral("Unreachable"),
                                 QString::fromLatin1(pdffixtures::kDamagedPageTreeUnreachable));
         }},
        {"cut in half",
         [this] {
             return makeDocument(kDocumentID + 5, QStringLiteral("Half"),
                                 QString::fromLatin1(pdffixtures::kDamagedCutInHalf));
         }},
        {"stored path outside the container",
         [this] {
             File* file = makeDocument(kDocumentID + 2, QStringLiteral("Outside"),
                                       QString::fromLatin1(pdffixtures::kOutlineNested));
             const QString outside = m_dir.filePath(QStringLiteral("outside.pdf"));
             EXPECT_TRUE(
                 QFile::copy(QFileInfo(QDir(core::Container::documentsPath())
                                           .filePath(QStringLiteral("%1/%2")
                                                         .arg(kDocumentID + 2)
                                                         .arg(QString::fromLatin1(pdffixtures::kOutlineNested))))
                                 .absoluteFilePath(),
                             outside));
             file->setFilePath(outside);
             return file;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVPDFDocument::getInstance().annotationManager().setHtaccessCredentials(QString(), QString());
        File* file = c.make();
        EXPECT_FALSE(show(kTablet, file));
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
        EXPECT_TRUE(QVPDFDocument::getInstance().annotationManager().htaccessUser().isEmpty());
    }
}

// A damaged file whose pages an engine recovers opens like any other: every page in the strip and the first one
// drawn on screen as the page it is.
TEST_F(PDFViewControllerTest, ADamagedDocumentShowsThePagesRecoveredFromIt) {
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        File* file = makeDocument(kDocumentID, QStringLiteral("Price list"),
                                  QString::fromLatin1(pdffixtures::kDamagedPageTreeEntry), 1);
        ASSERT_TRUE(show(idiom, file));
        renders();
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), pdffixtures::kDamagedSourcePages);
        EXPECT_EQ(viewer().numberOfPages(), pdffixtures::kDamagedSourcePages);
        ASSERT_NE(screen().thumbScrollView(), nullptr);
        EXPECT_EQ(screen().thumbScrollView()->pageCount(), pdffixtures::kDamagedSourcePages);
        const QList<QVPDFRenderScrollView*> visible = viewer().getVisibleRenderViews();
        ASSERT_EQ(visible.size(), 1);
        EXPECT_EQ(pdffixtures::damagedPageShown(visible.first()->imageView()->image().toImage()), 1);
        grab(QStringLiteral("pdfscreen-damaged-recovered-%1").arg(QLatin1String(idiom.name)));
    }
}

TEST_F(PDFViewControllerTest, ATapShowsTheBarAndTheStripAndTheNextHidesThemAtBothIdioms) {
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        // One page per screen, so a page number names what is on screen.
        File* file =
            makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        ASSERT_TRUE(show(idiom, file));
        renders();
        // The bar: "Quit" on the left, actions, bookmarks, outline and presentation from the right edge leftwards, on
        // both the file screen's item and the screen's own.
        for (ui::NavigationItem* item : {m_host->navigationItem(), screen().navigationItem()}) {
            ASSERT_NE(item->leftBarButtonItem(), nullptr);
            EXPECT_EQ(item->leftBarButtonItem()->title(), QStringLiteral("Quit"));
            QStringList right;
            for (ui::BarButtonItem* button : item->rightBarButtonItems()) {
                right << button->objectName();
                EXPECT_FALSE(button->image().isNull()) << button->objectName().toStdString();
            }
            // The action menu at the edge, then the drawing button on tablets; phones have none.
            QStringList expected{QStringLiteral("bookmarkItem"), QStringLiteral("tocItem"),
                                 QStringLiteral("presentationItem")};
            if (idiom.idiom == ui::Idiom::Tablet) {
                expected.prepend(QStringLiteral("redliningItem"));
            }
            expected.prepend(QStringLiteral("actionItem"));
            EXPECT_EQ(right, expected);
        }
        EXPECT_TRUE(m_navigation->isNavigationBarHidden());
        EXPECT_TRUE(m_navigation->isTranslucent());
        EXPECT_EQ(screen().previewView()->y(), idiom.size.height());
        ASSERT_NE(screen().thumbScrollView(), nullptr);
        EXPECT_EQ(screen().thumbScrollView()->pageCount(), 12);
        grab(QStringLiteral("pdfscreen-%1-page").arg(QLatin1String(idiom.name)));

        tapPage(QPoint(idiom.size.width() / 2, idiom.size.height() / 2));
        EXPECT_FALSE(m_navigation->isNavigationBarHidden());
        EXPECT_TRUE(screen().isStripShown());
        EXPECT_EQ(screen().previewView()->geometry(), QRect(0, idiom.size.height() - PDFViewController::kPreviewHeight,
                                                            idiom.size.width(), PDFViewController::kPreviewHeight));
        renders();
        grab(QStringLiteral("pdfscreen-%1-bar-and-strip").arg(QLatin1String(idiom.name)));

        // A thumbnail moves the viewer, which pages on.
        screen().thumbScrollView()->ivTouched(5);
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
        EXPECT_EQ(viewer().currentPage(), 5);
        viewer().scrollView()->pageBy(1);
        ui::testkit::settle(m_clock);
        EXPECT_GT(viewer().currentPage(), 5);

        tapPage(QPoint(idiom.size.width() / 2, idiom.size.height() / 3));
        EXPECT_TRUE(m_navigation->isNavigationBarHidden());
        EXPECT_FALSE(screen().isStripShown());
        EXPECT_EQ(screen().previewView()->y(), idiom.size.height());
    }
}

TEST_F(PDFViewControllerTest, ADoubleTapZoomsInAndTheNextResetsTheZoom) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    ASSERT_TRUE(show(kTablet, file));
    renders();
    ui::testkit::doubleTap(viewer().view(), QPoint(500, 400));
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(viewer().isZooming());
    // A double tap is no single tap: the bar stays hidden.
    EXPECT_TRUE(m_navigation->isNavigationBarHidden());
    screen().handleDoubleTap(QPointF(500, 400));
    ui::testkit::settle(m_clock);
    EXPECT_FALSE(viewer().isZooming());
    // Disabled recognisers (while drawing) leave the bar alone.
    screen().setGestureRecognizersEnabled(false);
    tapPage(QPoint(500, 400));
    EXPECT_TRUE(m_navigation->isNavigationBarHidden());
    screen().setGestureRecognizersEnabled(true);
    tapPage(QPoint(500, 400));
    EXPECT_FALSE(m_navigation->isNavigationBarHidden());
}

TEST_F(PDFViewControllerTest, OnTabletsTheOutlineAndBookmarkListsArePopoversThatReplaceEachOther) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested));
    ASSERT_TRUE(show(kTablet, file));
    tapPage(QPoint(512, 384));

    screen().buttonTocTouched();
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(presents("tocPopover"));
    ASSERT_NE(screen().tocViewController(), nullptr);
    ASSERT_TRUE(testsupport::spinUntil([this] {
        return !screen().tocViewController()->isLoading() && screen().tocViewController()->tocArray().size() >= 13;
    }));
    EXPECT_EQ(screen().tocViewController()->tocArray().front().value(QStringLiteral("title")).toString(),
              QStringLiteral("Introduction"));
    ui::testkit::settle(m_clock);
    // A column, not four fifths of the screen; each row ends with its entry's page number, right-aligned.
    QVPDFTOCViewController* toc = screen().tocViewController();
    EXPECT_LE(toc->view()->width(), PDFViewController::kTocPopoverMaxWidth);
    EXPECT_GE(toc->view()->width(), 320);
    int numbered = 0;
    for (ui::CollectionViewCell* row : toc->tableView()->visibleCells()) {
        auto* cell = static_cast<ui::TableViewCell*>(row);
        const QVariantMap& element = toc->tocArray().at(cell->indexPath().row());
        auto* page = cell->findChild<QLabel*>(QString::fromLatin1(QVPDFTOCViewController::kPageLabelName));
        ASSERT_NE(page, nullptr);
        const int number = element.value(QStringLiteral("page")).toInt();
        EXPECT_EQ(page->text(), number >= 1 ? QString::number(number) : QString());
        if (number >= 1) {
            ++numbered;
            EXPECT_TRUE(page->isVisible());
            EXPECT_NEAR(page->mapTo(cell, QPoint(page->width(), 0)).x(), cell->width() - 16, 1);
            EXPECT_LT(cell->textLabel()->geometry().right(), page->geometry().left());
        }
    }
    EXPECT_GT(numbered, 5);
    renders();
    grab(QStringLiteral("pdfscreen-tablet-outline"));

    screen().buttonBookmarkTouched();
    ui::testkit::settle(m_clock);
    EXPECT_FALSE(presents("tocPopover"));
    EXPECT_TRUE(presents("bookmarkPopover"));
    QVPDFBookmarkViewController* list = screen().bookmarkViewController();
    ASSERT_NE(list, nullptr);
    EXPECT_NE(dynamic_cast<CDBookmarkDataSource*>(list->bookmarkDataSource()), nullptr);
    // A second touch closes it.
    screen().buttonBookmarkTouched();
    ui::testkit::settle(m_clock);
    EXPECT_FALSE(presents("bookmarkPopover"));
    // The document stayed open all along.
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
}

// A phone's outline of a document that has none says so rather than showing a blank screen.
TEST_F(PDFViewControllerTest, OnAPhoneTheOutlineOfADocumentWithoutOneSaysThereIsNone) {
    File* file = makeDocument(kDocumentID, QStringLiteral("Price list"), QString::fromLatin1(pdffixtures::kRotated));
    ASSERT_TRUE(show(kPhone, file));
    renders();
    tapPage(QPoint(195, 422));
    screen().buttonTocTouched();
    ui::testkit::settle(m_clock);
    QVPDFTOCViewController* toc = screen().tocViewController();
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(m_navigation->topViewController(), toc);
    ASSERT_TRUE(testsupport::spinUntil([toc] { return !toc->isLoading(); }));
    testsupport::drainMainQueue();
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(toc->tocArray().isEmpty());
    ASSERT_NE(toc->emptyLabel(), nullptr);
    EXPECT_TRUE(toc->emptyLabel()->isVisible());
    EXPECT_EQ(toc->emptyLabel()->text(), QStringLiteral("This document has no table of contents."));
    grab(QStringLiteral("pdfscreen-phone-outline-empty"));
}

// The bookmark list's bar items work inside its popover: Edit starts editing, Done adds the page and Cancel leaves
// editing, each by a tap on the bar, and the popover stays open throughout.
TEST_F(PDFViewControllerTest, TheBookmarkListsEditTogglesEditingInsideItsPopover) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    ASSERT_TRUE(show(kTablet, file));
    renders();
    tapPage(QPoint(512, 384));
    screen().buttonBookmarkTouched();
    ui::testkit::settle(m_clock);
    ASSERT_TRUE(presents("bookmarkPopover"));
    QVPDFBookmarkViewController* list = screen().bookmarkViewController();
    ASSERT_NE(list, nullptr);
    const auto tapBarItem = [this, list](bool right, const QString& title) {
        const QList<ui::BarButtonItem*> items =
            right ? list->navigationItem()->rightBarButtonItems() : list->navigationItem()->leftBarButtonItems();
        ASSERT_EQ(items.size(), 1);
        ASSERT_EQ(items.front()->title(), title);
        ASSERT_NE(items.front()->hostWidget(), nullptr);
        ui::testkit::tap(items.front()->hostWidget(), items.front()->frame().center());
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
    };

    tapBarItem(true, QStringLiteral("Edit"));
    EXPECT_TRUE(presents("bookmarkPopover"));
    EXPECT_TRUE(list->isEditModeActive());
    ASSERT_NE(list->captionField(), nullptr);
    grab(QStringLiteral("pdfscreen-tablet-bookmarks-editing"));

    tapBarItem(true, QStringLiteral("Done"));
    EXPECT_TRUE(presents("bookmarkPopover"));
    EXPECT_FALSE(list->isEditModeActive());
    ASSERT_EQ(list->entries().size(), 1);

    tapBarItem(true, QStringLiteral("Edit"));
    EXPECT_TRUE(list->isEditModeActive());
    tapBarItem(false, QStringLiteral("Cancel"));
    EXPECT_TRUE(presents("bookmarkPopover"));
    EXPECT_FALSE(list->isEditModeActive());
    EXPECT_EQ(list->entries().size(), 1);
}

TEST_F(PDFViewControllerTest, BookmarksAddedInTheListAreTheDocumentsAfterARestartAtBothIdioms) {
    int restart = 0;
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        const qint64 id = kDocumentID + restart++;
        File* file = makeDocument(id, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        ASSERT_TRUE(show(idiom, file));
        viewer().scrollToPage(3);
        ui::testkit::settle(m_clock);
        ASSERT_EQ(viewer().currentPage(), 3);
        tapPage(QPoint(idiom.size.width() / 2, idiom.size.height() / 2));

        screen().buttonBookmarkTouched();
        ui::testkit::settle(m_clock);
        QVPDFBookmarkViewController* list = screen().bookmarkViewController();
        ASSERT_NE(list, nullptr);
        if (idiom.idiom == ui::Idiom::Phone) {
            // Pushed: the viewer stays alive behind it.
            EXPECT_EQ(m_navigation->topViewController(), list);
            EXPECT_FALSE(viewer().allowDealloc());
        } else {
            EXPECT_TRUE(presents("bookmarkPopover"));
        }
        list->startEditing();
        ASSERT_NE(list->captionField(), nullptr);
        list->captionField()->setText(QStringLiteral("Scope"));
        list->endEditing();
        ui::testkit::settle(m_clock);
        EXPECT_EQ(list->entries().size(), 1);
        renders();
        grab(QStringLiteral("pdfscreen-%1-bookmarks").arg(QLatin1String(idiom.name)));

        // Choosing the bookmark jumps to its page and closes the list.
        viewer().scrollToPage(1);
        ui::testkit::settle(m_clock);
        list->selectRow(0);
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
        EXPECT_EQ(viewer().currentPage(), 3);
        EXPECT_FALSE(presents("bookmarkPopover"));
        EXPECT_EQ(m_navigation->topViewController(), m_host.data());
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
        EXPECT_TRUE(viewer().allowDealloc());

        if (idiom.idiom == ui::Idiom::Phone) {
            // The outline is pushed the same way, and an entry jumps and pops it.
            screen().buttonTocTouched();
            ui::testkit::settle(m_clock);
            QVPDFTOCViewController* toc = screen().tocViewController();
            ASSERT_NE(toc, nullptr);
            EXPECT_EQ(m_navigation->topViewController(), toc);
            // Back on the page the bar was hidden again; the list still has its way back.
            EXPECT_FALSE(m_navigation->isNavigationBarHidden());
            ASSERT_TRUE(testsupport::spinUntil([toc] { return !toc->isLoading() && toc->tocArray().size() >= 13; }));
            ui::testkit::settle(m_clock);
            grab(QStringLiteral("pdfscreen-phone-outline"));
            ASSERT_EQ(toc->tocArray().at(8).value(QStringLiteral("title")).toString(), QStringLiteral("Products"));
            toc->didSelectRowAt(*toc->tableView(), ui::IndexPath::forRow(8, 0));
            testsupport::drainMainQueue();
            ui::testkit::settle(m_clock);
            EXPECT_EQ(viewer().currentPage(), 8);
            EXPECT_EQ(m_navigation->topViewController(), m_host.data());
        }

        closeScreen();
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
        reopenStore();
        File* reopened = document(id);
        ASSERT_NE(reopened, nullptr);
        ASSERT_EQ(reopened->bookmarks().size(), 1U);
        EXPECT_EQ(reopened->bookmarks().front()->name(), QStringLiteral("Scope"));
        EXPECT_EQ(reopened->bookmarks().front()->page(), 3);
        // And the list of a new screen shows it again.
        ASSERT_TRUE(show(idiom, reopened));
        tapPage(QPoint(idiom.size.width() / 2, idiom.size.height() / 2));
        screen().buttonBookmarkTouched();
        ui::testkit::settle(m_clock);
        ASSERT_NE(screen().bookmarkViewController(), nullptr);
        EXPECT_EQ(screen().bookmarkViewController()->entries().size(), 1);
    }
}

TEST_F(PDFViewControllerTest, ALinkBasketCopyOpensItsExportWithItsOwnDrawingsAndBookmarks) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested));
    ShareFile* withoutCopy = ShareFile::createShareFileWithFile(file);
    ShareFile* withCopy = ShareFile::createShareFileWithFile(file, {1, 2});
    withCopy->setCustomTitle(QStringLiteral("Two pages"));
    const QString exported = QDir(core::Container::documentsPath()).filePath(QStringLiteral("LinkBasketExport"));
    ASSERT_TRUE(QDir().mkpath(exported));
    ASSERT_TRUE(pdffixtures::writeFixture(exported, QString::fromLatin1(pdffixtures::kRotated)));
    withCopy->setLocalPath(QStringLiteral("/Documents/LinkBasketExport/") + QString::fromLatin1(pdffixtures::kRotated));
    ASSERT_EQ(context().save(), std::nullopt);

    ASSERT_TRUE(showWith(
        kTablet, [withCopy](FileScreenStandIn& host, QSize size) { return host.openShareFile(withCopy, size); }));
    EXPECT_EQ(screen().currentShareFile(), withCopy);
    EXPECT_EQ(screen().currentFile(), file);
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 1);
    EXPECT_EQ(QVRedliningObjectManager::getInstance().pdfID(), withCopy->getUserRedliningId());
    EXPECT_NE(withCopy->getUserRedliningId(), file->getUserRedliningId());
    EXPECT_EQ(m_host->navigationItem()->title(), QStringLiteral("Two pages"));
    tapPage(QPoint(512, 384));
    screen().buttonBookmarkTouched();
    ui::testkit::settle(m_clock);
    ASSERT_NE(screen().bookmarkViewController(), nullptr);
    EXPECT_NE(dynamic_cast<CDBookmarkShareFileDataSource*>(screen().bookmarkViewController()->bookmarkDataSource()),
              nullptr);

    ASSERT_TRUE(showWith(
        kTablet, [withoutCopy](FileScreenStandIn& host, QSize size) { return host.openShareFile(withoutCopy, size); }));
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
    EXPECT_EQ(QVRedliningObjectManager::getInstance().pdfID(), withoutCopy->getUserRedliningId());
}

// The drawing toolbar takes a one-finger drag for drawing; closed, the same drag pages. Closing the screen with
// unsaved drawings asks (Cancel keeps the screen, No leaves the file as it was, Yes saves), or saves at once when the
// user's setting says so.
TEST_F(PDFViewControllerTest, TheDrawingToolbarTakesTheDragAndClosingAsksAboutUnsavedDrawings) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    const QString drawingFile =
        QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(file->getUserRedliningId());
    QFile::remove(drawingFile);
    // Saving without a question is the default; this screen asks only with it off.
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                          QString(settingkeys::kAutoSaveRedlining), false);
    ASSERT_TRUE(show(kTablet, file));
    renders();
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();

    screen().buttonRedliningTouched();
    ui::testkit::settle(m_clock);
    QVRedliningMenuViewController* menu = screen().redliningMenuViewController();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(screen().isRedliningMenuVisible());
    EXPECT_TRUE(menu->view()->isVisible());
    EXPECT_FALSE(menu->mailButton()->isVisible());
    ui::testkit::tap(menu->freehandButton());
    ui::testkit::settle(m_clock);
    const int page = viewer().currentPage();
    ui::testkit::drag(viewer().view(), QPoint(700, 300), QPoint(300, 420), 12, &m_clock);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(viewer().currentPage(), page) << "a drag with a drawing tool draws";
    ASSERT_NE(drawings.getRedliningObjectsForPage(page), nullptr);
    EXPECT_EQ(drawings.getRedliningObjectsForPage(page)->size(), 1);
    EXPECT_TRUE(drawings.redliningHasUnsavedChanges());
    grab(QStringLiteral("pdfscreen-tablet-drawing"));

    // Closed again, the toolbar hands the drag back to paging.
    screen().buttonRedliningTouched();
    ui::testkit::settle(m_clock);
    EXPECT_FALSE(menu->view()->isVisible());
    ui::testkit::drag(viewer().view(), QPoint(800, 400), QPoint(200, 420), 12, &m_clock);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(viewer().currentPage(), page + 1);
    EXPECT_TRUE(drawings.redliningHasUnsavedChanges());

    // Cancel: the screen stays with its drawings unsaved.
    screen()._hideView();
    testsupport::drainMainQueue();
    ui::testkit::settle(m_clock);
    ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Cancel")));
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(drawings.redliningHasUnsavedChanges());
    // The question covered the page: the drawings went to their file before it showed, in case the app ends there.
    EXPECT_TRUE(QFileInfo::exists(drawingFile));
    // No: the screen goes and the file is as it was before the sitting (none).
    bool closed = false;
    screen().setHideHandler([&closed] { closed = true; });
    screen()._hideView();
    testsupport::drainMainQueue();
    ui::testkit::settle(m_clock);
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("No")));
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(closed);
    closeScreen();
    EXPECT_FALSE(QFileInfo::exists(drawingFile));
    EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(file->getUserRedliningId()));

    // With automatic saving on, closing saves without a question.
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                          QString(settingkeys::kAutoSaveRedlining), true);
    ASSERT_TRUE(show(kTablet, document(kDocumentID)));
    renders();
    screen().buttonRedliningTouched();
    ui::testkit::tap(screen().redliningMenuViewController()->rectButton());
    ui::testkit::settle(m_clock);
    ui::testkit::drag(viewer().view(), QPoint(400, 200), QPoint(600, 400), 8, &m_clock);
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(drawings.redliningHasUnsavedChanges());
    closed = false;
    screen().setHideHandler([&closed] { closed = true; });
    screen()._hideView();
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(document(kDocumentID)->getUserRedliningId()));
}

// The drawing files' folder can be blocked by a plain file of its name, so that no drawing file can be written,
// whoever runs the test.
class PDFViewControllerSaveFailureTest : public PDFViewControllerTest {
protected:
    void TearDown() override {
        QVRedliningObjectManager::getInstance().setRedliningSaveBasePath({});
        PDFViewControllerTest::TearDown();
        QFile::remove(m_blockedFolder);
        QDir(m_blockedFolder).removeRecursively();
    }
    void blockDrawingFolder() {
        m_blockedFolder = QDir(core::Container::documentsPath()).filePath(QStringLiteral("blocked-redlining"));
        QDir(m_blockedFolder).removeRecursively();
        ASSERT_TRUE(testsupport::writeFile(m_blockedFolder, "not a folder"));
        QVRedliningObjectManager::getInstance().setRedliningSaveBasePath(m_blockedFolder);
    }

    QString m_blockedFolder;
};

// Drawings that cannot be written when the screen closes (here a plain file stands where their folder goes) are
// not dropped without a word: the user is told, in the app's language, and the screen stays with them. With automatic
// saving as after "Yes" to the save question. Once the file can be written, closing saves and closes; "Discard"
// leaves with the drawings given up.
TEST_F(PDFViewControllerSaveFailureTest, DrawingsThatCannotBeSavedOnClosingAreReportedAndTheScreenStays) {
    struct Case {
        const char* name;
        bool autoSave;
        const char* language;
        const char* title;
        const char* message;
        const char* stay;
    };
    const QList<Case> cases = {
        {"automatic saving", true, "en", "Error",
         "The annotations could not be saved. The document stays open so that they are not lost.", "Ok"},
        {"saving after the question", false, "de", "Fehler",
         "Die Zeichnungen konnten nicht gespeichert werden. Das Dokument bleibt geöffnet, damit sie nicht verloren "
         "gehen.",
         "OK"},
    };
    qint64 id = kDocumentID + 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                              QString(settingkeys::kAutoSaveRedlining), c.autoSave);
        File* file =
            makeDocument(++id, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        blockDrawingFolder();
        ASSERT_TRUE(show(kTablet, file));
        renders();
        screen().buttonRedliningTouched();
        ui::testkit::tap(screen().redliningMenuViewController()->rectButton());
        ui::testkit::settle(m_clock);
        ui::testkit::drag(viewer().view(), QPoint(400, 200), QPoint(600, 400), 8, &m_clock);
        ui::testkit::settle(m_clock);
        QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
        ASSERT_TRUE(drawings.redliningHasUnsavedChanges());
        bool closed = false;
        screen().setHideHandler([&closed] { closed = true; });

        const auto answerSaveQuestion = [&] {
            if (!c.autoSave) {
                ASSERT_TRUE(ui::testkit::pressAlertButton(LanguageSwitcher::get(QStringLiteral("YES"), {})));
                ui::testkit::settle(m_clock);
            }
        };
        screen()._hideView();
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
        answerSaveQuestion();
        ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QString::fromUtf8(c.title)});
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), QString::fromUtf8(c.message));
        grab(QStringLiteral("pdfscreen-tablet-drawings-not-saved-%1").arg(QString::fromLatin1(c.language)));
        ASSERT_TRUE(ui::testkit::pressAlertButton(QString::fromLatin1(c.stay)));
        ui::testkit::settle(m_clock);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(screen().isViewLoaded());
        EXPECT_TRUE(drawings.redliningHasUnsavedChanges());
        EXPECT_EQ(drawings.pdfID(), file->getUserRedliningId());

        // The way is clear again: closing saves and closes.
        ASSERT_TRUE(QFile::remove(m_blockedFolder));
        ASSERT_TRUE(QDir().mkpath(m_blockedFolder));
        screen()._hideView();
        testsupport::drainMainQueue();
        ui::testkit::settle(m_clock);
        answerSaveQuestion();
        EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
        EXPECT_TRUE(closed);
        EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(file->getUserRedliningId()));
        closeScreen();
        QDir(m_blockedFolder).removeRecursively();
    }

    // "Discard" gives the drawings up and closes.
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                          QString(settingkeys::kAutoSaveRedlining), true);
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    File* file = makeDocument(++id, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    blockDrawingFolder();
    ASSERT_TRUE(show(kTablet, file));
    renders();
    screen().buttonRedliningTouched();
    ui::testkit::tap(screen().redliningMenuViewController()->rectButton());
    ui::testkit::settle(m_clock);
    ui::testkit::drag(viewer().view(), QPoint(400, 200), QPoint(600, 400), 8, &m_clock);
    ui::testkit::settle(m_clock);
    bool closed = false;
    screen().setHideHandler([&closed] { closed = true; });
    screen()._hideView();
    testsupport::drainMainQueue();
    ui::testkit::settle(m_clock);
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Discard")));
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(closed);
    closeScreen();
    EXPECT_TRUE(QFileInfo(m_blockedFolder).isFile()) << "nothing was written in its place";
    QFile::remove(m_blockedFolder);
    QVRedliningObjectManager::getInstance().setRedliningSaveBasePath({});
}

TEST_F(PDFViewControllerTest, PresentationModeFollowsTheButtonAndEndsWhenTheScreenIsLeftForGood) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested));
    ASSERT_TRUE(showPresented(kTablet, file));
    renders();
    screen().buttonPresentationTouched();
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(screen().presentationMode());
    ASSERT_NE(m_window->drawView(), nullptr);
    EXPECT_TRUE(m_window->drawView()->getPresentationMode());
    // The pointer traces over the page while the page still pages.
    ui::testkit::drag(viewer().view(), QPoint(800, 400), QPoint(200, 420), 12, &m_clock);
    ui::testkit::settle(m_clock);
    EXPECT_EQ(viewer().currentPage(), 2);
    renders();
    // A stroke down the page is traced and does not page.
    ui::testkit::drag(viewer().view(), QPoint(300, 150), QPoint(340, 600), 12, &m_clock);
    ui::testkit::advance(m_clock, std::chrono::milliseconds(30));
    ASSERT_FALSE(m_window->drawView()->lines().empty());
    grab(QStringLiteral("pdfscreen-tablet-presentation"));
    ui::testkit::settle(m_clock);
    EXPECT_EQ(viewer().currentPage(), 2);

    // A video going full screen is a leave that comes back: nothing is switched off.
    screen().videoBoundsChanged(QRectF(100, 100, 320, 240), QRectF(0, 0, 1024, 768));
    EXPECT_TRUE(screen().isPresentingViewController());
    EXPECT_FALSE(viewer().allowDealloc());
    screen().videoBoundsChanged(QRectF(0, 0, 1024, 768), QRectF(100, 100, 320, 240));
    EXPECT_FALSE(screen().isPresentingViewController());
    EXPECT_TRUE(viewer().allowDealloc());

    // Leaving for good ("Quit" dismisses the screen's presentation) switches the window's pointer off.
    screen()._hideView();
    ui::testkit::settle(m_clock);
    EXPECT_TRUE(m_window->presentationHost()->presentedControllers().isEmpty());
    EXPECT_FALSE(m_window->drawView()->getPresentationMode());
    EXPECT_FALSE(device::isIdleTimerDisabled());
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
}

// A web link of the page opens the browser as a page sheet over the viewer: on a phone it covers the screen, which
// disappears and comes back when the browser is done; on a tablet the screen stays in view beside it. Either way
// the screen is still the one on screen afterwards, and leaving it ends presentation mode and closes the document.
TEST_F(PDFViewControllerTest, AfterAWebLinkTheScreenStillEndsPresentationModeWhenItIsLeftAtBothIdioms) {
    int restart = 0;
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        File* file = makeDocument(kDocumentID + restart++, QStringLiteral("Catalogue"),
                                  QString::fromLatin1(pdffixtures::kOutlineNested));
        ASSERT_TRUE(showPresented(idiom, file));
        renders();
        screen().buttonPresentationTouched();
        ui::testkit::settle(m_clock);
        ASSERT_TRUE(m_window->drawView()->getPresentationMode());

        // The browser is a stand-in (the kit's own tests cover the real one); its presentation is the viewer's.
        QPointer<ui::ViewController> browser;
        viewer().setBrowserFactory([&browser](const QString& address) {
            browser = new ui::ViewController;
            browser->setTitle(address);
            return browser.data();
        });
        core::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(QVPDFViewController::kExternLinkNotification),
            QStringLiteral("https://www.example.test/offer.html"));
        // The link reaches the viewer through the main queue: wait for the browser, not for a number of turns.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            ui::testkit::settle(m_clock);
            return !browser.isNull();
        }));
        ASSERT_NE(browser->navigationController(), nullptr);
        EXPECT_EQ(m_window->presentationHost()->styleOf(browser->navigationController()),
                  ui::PresentationStyle::PageSheet);
        // The document stays open behind the browser.
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
        EXPECT_EQ(screen().isInAppearingHierarchy(), idiom.idiom == ui::Idiom::Tablet);
        grab(QStringLiteral("pdfscreen-%1-web-link").arg(QLatin1String(idiom.name)));

        // Done: the screen is back, still presenting, with its document.
        browser->dismiss(true);
        ui::testkit::settle(m_clock);
        testsupport::drainMainQueue();
        EXPECT_EQ(m_window->presentationHost()->presentedControllers(),
                  (QList<ui::ViewController*>{m_navigation.data()}));
        EXPECT_EQ(screen().appearanceState(), ui::AppearanceState::Appeared);
        EXPECT_TRUE(m_window->drawView()->getPresentationMode());
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);

        screen()._hideView();
        ui::testkit::settle(m_clock);
        EXPECT_TRUE(m_window->presentationHost()->presentedControllers().isEmpty());
        EXPECT_FALSE(m_window->drawView()->getPresentationMode());
        EXPECT_FALSE(device::isIdleTimerDisabled());
        EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
    }
}

// The keyboard pages a document as soon as it opens, and again once a list or the browser over it is gone: the keys
// go where the window's keyboard focus is, as a user's keys do.
TEST_F(PDFViewControllerTest, ArrowAndPageKeysTurnPagesOnceTheDocumentOpensAndAfterWhatCoveredItAtBothIdioms) {
    int restart = 0;
    for (const Idiom& idiom : {kTablet, kPhone}) {
        SCOPED_TRACE(idiom.name);
        // One page per screen, so a page number names what is on screen.
        File* file = makeDocument(kDocumentID + restart++, QStringLiteral("Catalogue"),
                                  QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        ASSERT_TRUE(showPresented(idiom, file));
        renders();
        // The keyboard left the shelf's search field for the page.
        auto* shelf = static_cast<ShelfStandIn*>(m_window->rootViewController());
        EXPECT_FALSE(shelf->searchField->hasFocus());
        const auto press = [this](Qt::Key key) {
            QTest::keyClick(m_window->windowHandle(), key);
            ui::testkit::settle(m_clock);
        };
        ASSERT_EQ(viewer().currentPage(), 1);
        press(Qt::Key_Right);
        EXPECT_EQ(viewer().currentPage(), 2);
        press(Qt::Key_PageDown);
        EXPECT_EQ(viewer().currentPage(), 3);
        press(Qt::Key_Left);
        EXPECT_EQ(viewer().currentPage(), 2);
        press(Qt::Key_PageUp);
        EXPECT_EQ(viewer().currentPage(), 1);

        // The bookmark list over the page (a popover on tablets, pushed on phones), closed again.
        tapPage(QPoint(idiom.size.width() / 2, idiom.size.height() / 2));
        screen().buttonBookmarkTouched();
        ui::testkit::settle(m_clock);
        ASSERT_NE(screen().bookmarkViewController(), nullptr);
        if (idiom.idiom == ui::Idiom::Phone) {
            m_navigation->popViewController(true);
        } else {
            screen().buttonBookmarkTouched();
        }
        ui::testkit::settle(m_clock);
        press(Qt::Key_Right);
        EXPECT_EQ(viewer().currentPage(), 2);

        // The browser of a web link, closed again.
        QPointer<ui::ViewController> browser;
        viewer().setBrowserFactory([&browser](const QString&) {
            browser = new ui::ViewController;
            return browser.data();
        });
        core::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(QVPDFViewController::kExternLinkNotification),
            QStringLiteral("https://www.example.test/offer.html"));
        // The link reaches the viewer through the main queue: wait for the browser, not for a number of turns.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            ui::testkit::settle(m_clock);
            return !browser.isNull();
        }));
        browser->dismiss(true);
        ui::testkit::settle(m_clock);
        press(Qt::Key_PageDown);
        EXPECT_EQ(viewer().currentPage(), 3);
    }
}

TEST_F(PDFViewControllerTest, ClosingTheScreenClosesTheDocumentAndReleasesItsDrawings) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested));
    ASSERT_TRUE(show(kTablet, file));
    renders();
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
    EXPECT_FALSE(QVRedliningObjectManager::getInstance().pdfID().isEmpty());
    closeScreen();
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
    EXPECT_TRUE(QVRedliningObjectManager::getInstance().pdfID().isEmpty());
}

TEST_F(PDFViewControllerTest, QuittingWithTheScreenUpClosesTheDocumentAndKeepsChangedDrawings) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested));
    ASSERT_TRUE(show(kTablet, file));
    renders();
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    const QString drawingFile = drawings.redliningSavePath();
    ASSERT_FALSE(drawingFile.isEmpty());
    QFile::remove(drawingFile);
    // A drawing made but not yet saved when the app quits.
    drawings.addRedliningObject(std::make_shared<QVRedliningRectObject>(QRectF(40, 40, 120, 80)), 2);
    drawings.setRedliningHasChanges(true);

    screen().applicationWillTerminate();
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
    EXPECT_TRUE(drawings.pdfID().isEmpty());
    EXPECT_TRUE(QFile::exists(drawingFile));
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(file->getUserRedliningId()));
    // The windows go afterwards without anything left to close.
    closeScreen();
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 0);
    // The next start shows the drawing again, loaded and unchanged.
    ASSERT_TRUE(show(kTablet, file));
    EXPECT_TRUE(drawings.isLoaded());
    EXPECT_TRUE(drawings.pageHasRedlining(2));
    EXPECT_FALSE(drawings.redliningHasUnsavedChanges());
}

TEST_F(PDFViewControllerTest, TheBarAndTheDuplicateAlertSpeakTheAppsLanguage) {
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    File* file = makeDocument(kDocumentID, QStringLiteral("Preisliste 2027"),
                              QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    ASSERT_TRUE(show(kPhone, file));
    tapPage(QPoint(195, 420));
    renders();
    EXPECT_EQ(m_host->navigationItem()->leftBarButtonItem()->title(), QStringLiteral("Schließen"));
    EXPECT_EQ(QVPDFLanguageSwitcher::getCurrentLanguage(), QStringLiteral("de"));
    grab(QStringLiteral("pdfscreen-phone-bar-de"));
    CDBookmarkDataSource source(file);
    source.addEntry(QVPDFBookmarkDataSource::makeEntry(QStringLiteral("Preise"), 4));
    source.addEntry(QVPDFBookmarkDataSource::makeEntry(QStringLiteral("Preise"), 4));
    const auto alert = ui::AlertHost::shared().currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Bereits vorhanden"));
    EXPECT_EQ(alert->message(), QStringLiteral("Der Eintrag 'Preise' verweist bereits auf Seite 4"));
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// The toolbar's mail button is there only for documents the company lets its staff pass on. Its menu left without a
// choice gives the screen back; "Add to link basket" goes through the export screen over the same open document and
// puts the picked pages with the drawings made on them into the basket, while the screen keeps its drawings unsaved.
// Drawings burned into the exported pages ("with Annotations") are not laid over them once more as the item's own
// drawings, which would show each twice; pages exported without them keep the drawings as the item's layer.
TEST_F(PDFViewControllerShareTest, TheMailButtonPutsPickedPagesWithTheirDrawingsIntoTheLinkBasket) {
    File* internal =
        makeDocument(kDocumentID, QStringLiteral("Internal"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    internal->setShareable(false);
    File* file =
        makeDocument(kDocumentID + 1, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    file->setShareable(true);
    ASSERT_EQ(context().save(), std::nullopt);

    ASSERT_TRUE(show(kTablet, internal));
    screen().buttonRedliningTouched();
    ui::testkit::settle(m_clock);
    EXPECT_FALSE(screen().redliningMenuViewController()->mailButton()->isVisible());

    ASSERT_TRUE(show(kTablet, file));
    renders();
    const int page = drawRectangle();
    QVRedliningMenuViewController* menu = screen().redliningMenuViewController();
    ASSERT_TRUE(menu->mailButton()->isVisible());

    ui::testkit::tap(menu->mailButton());
    settleAll();
    ASSERT_NE(screen().exportPopover(), nullptr);
    ASSERT_TRUE(screen().exportPopover()->actionSheet()->isVisible());
    EXPECT_EQ(screen().exportPopover()->actionSheet()->buttonTitle(0), QStringLiteral("Send via Email"));
    EXPECT_EQ(screen().exportPopover()->actionSheet()->buttonTitle(1), QStringLiteral("Add to link basket"));
    EXPECT_TRUE(screen().isPresentingViewController());
    EXPECT_FALSE(viewer().allowDealloc());
    grab(QStringLiteral("pdfscreen-tablet-share-menu"));
    // A tap beside the menu leaves it without a choice: the screen is its own again.
    ui::testkit::tap(m_window.get(), QPoint(500, 300));
    settleAll();
    EXPECT_FALSE(screen().exportPopover()->actionSheet()->isPending());
    EXPECT_FALSE(screen().isPresentingViewController());
    EXPECT_TRUE(viewer().allowDealloc());
    EXPECT_TRUE(shareFilesOf(file).empty());

    ui::testkit::tap(menu->mailButton());
    settleAll();
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Add to link basket")));
    settleAll();
    PDFExportViewController* exportScreen = presentedExportScreen(*m_window);
    ASSERT_NE(exportScreen, nullptr);
    // The export works on the screen's own document: nothing was closed under the viewer.
    EXPECT_EQ(QVPDFDocument::getInstance().getNumberOfPages(), 12);
    EXPECT_TRUE(viewer().isViewLoaded());
    exportAllPages(*exportScreen, "with Annotations");
    ASSERT_TRUE(waitForAlert(QStringLiteral("Successfully added")));
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
    settleAll();

    std::vector<ShareFile*> items = shareFilesOf(file);
    ASSERT_EQ(items.size(), 1U);
    ShareFile* burned = items.front();
    EXPECT_EQ(burned->exportPages().size(), 12);
    EXPECT_TRUE(burned->localPath().startsWith(QStringLiteral("/Documents/LinkBasketExport/")))
        << burned->localPath().toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path::getAbsolutePath(burned->localPath())));
    EXPECT_FALSE(burned->hasRedlining()) << "the drawings are in the pages already";
    EXPECT_FALSE(QVRedliningObjectManager::pdfHasRedlining(burned->getUserRedliningId()));
    EXPECT_FALSE(QFileInfo::exists(
        QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(burned->getUserRedliningId())));

    ui::testkit::tap(menu->mailButton());
    settleAll();
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Add to link basket")));
    settleAll();
    exportScreen = presentedExportScreen(*m_window);
    ASSERT_NE(exportScreen, nullptr);
    // Every page but one without the drawing: the whole document without its drawings would go unexported.
    exportScreen->thumbViewController()->selectAllPages();
    PDFThumbViewController& grid = *exportScreen->thumbViewController();
    grid.collectionView()->layoutIfNeeded();
    auto* layout = static_cast<ui::FlowLayout*>(grid.collectionView()->collectionViewLayout());
    const QRect left = layout->layoutAttributesForItem(ui::IndexPath::forItem(page == 1 ? 1 : 0, 0))->frame;
    ui::testkit::tap(grid.collectionView()->viewport(), left.center() - grid.collectionView()->contentOffset());
    settleAll();
    ASSERT_EQ(grid.getSelectedIndexes().size(), 11);
    exportScreen->exportButton()->trigger();
    settleAll();
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("without Annotations")));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Successfully added")));
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
    settleAll();
    items = shareFilesOf(file);
    ASSERT_EQ(items.size(), 2U);
    ShareFile* item = items.front() == burned ? items.back() : items.front();
    EXPECT_TRUE(QFileInfo::exists(Path::getAbsolutePath(item->localPath())));
    EXPECT_TRUE(item->hasRedlining()) << "pages without their drawings keep them as the item's own";
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(item->getUserRedliningId()));
    // Back on the PDF screen, its drawing is still there and still unsaved.
    EXPECT_EQ(presentedExportScreen(*m_window), nullptr);
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    EXPECT_EQ(drawings.pdfID(), file->getUserRedliningId());
    ASSERT_NE(drawings.getRedliningObjectsForPage(page), nullptr);
    EXPECT_EQ(drawings.getRedliningObjectsForPage(page)->size(), 1);
    EXPECT_TRUE(drawings.redliningHasUnsavedChanges());
    EXPECT_FALSE(screen().isPresentingViewController());
    EXPECT_TRUE(viewer().allowDealloc());
}

// Opening the share menu is no share yet: taps on the mail button that end without a choice report nothing.
TEST_F(PDFViewControllerShareTest, TheMailButtonAloneReportsNoShareEvent) {
    auto tracker = std::make_shared<trackingtest::RecordingTracker>();
    TrackingManager::reset();
    TrackingManager::addTracker(tracker);
    TrackingManager::enableTracking(true);
    File* file = makeDocument(kDocumentID + 60, QStringLiteral("Catalogue"),
                              QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    file->setShareable(true);
    ASSERT_EQ(context().save(), std::nullopt);
    ASSERT_TRUE(show(kTablet, file));
    screen().buttonRedliningTouched();
    settleAll();
    for (int tap = 1; tap <= 2; ++tap) {
        ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
        settleAll();
        ASSERT_NE(screen().exportPopover(), nullptr);
        // Left without a choice.
        ui::testkit::tap(m_window.get(), QPoint(500, 300));
        settleAll();
    }
    EXPECT_TRUE(tracker->events.empty());
    TrackingManager::reset();
}

// "Send via Email" with the whole document picked and no drawings exports nothing: with the user's setting to send
// files, the document itself goes to the mail program as an attachment.
TEST_F(PDFViewControllerShareTest, TheMailButtonMailsTheWholeDocumentThroughTheMailProgram) {
    auto tracker = std::make_shared<trackingtest::RecordingTracker>();
    TrackingManager::reset();
    TrackingManager::addTracker(tracker);
    TrackingManager::enableTracking(true);
    QStringList launched;
    device::MailComposeController::LaunchFinished finish;
    device::MailComposeController::setAvailabilityCheck([] { return true; });
    device::MailComposeController::setLauncher(
        [&](const QString& program, const QStringList& arguments, device::MailComposeController::LaunchFinished done) {
            launched = QStringList{program} + arguments;
            finish = std::move(done);
        });
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kFileSharingGroup),
                                                          QString(settingkeys::kSendAsFile), true);
    // A document of its own: earlier cases leave saved drawings on theirs.
    File* file = makeDocument(kDocumentID + 40, QStringLiteral("Catalogue"),
                              QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    file->setShareable(true);
    ASSERT_EQ(context().save(), std::nullopt);
    QFile::remove(QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(file->getUserRedliningId()));
    ASSERT_TRUE(show(kTablet, file));
    renders();
    screen().buttonRedliningTouched();
    settleAll();

    ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
    settleAll();
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Send via Email")));
    settleAll();
    PDFExportViewController* exportScreen = presentedExportScreen(*m_window);
    ASSERT_NE(exportScreen, nullptr);
    exportAllPages(*exportScreen);
    // The whole document is handed back unexported a second after the export screen went.
    ui::testkit::advance(m_clock, std::chrono::milliseconds(1000));
    // The mail program starts once a worker has written the attachment.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        settleAll();
        return !launched.isEmpty();
    }));
    EXPECT_EQ(launched.first(), QStringLiteral("xdg-email"));
    EXPECT_TRUE(launched.contains(QStringLiteral("--attach")));
    const int subject = launched.indexOf(QStringLiteral("--subject"));
    ASSERT_GE(subject, 0);
    EXPECT_EQ(launched.value(subject + 1), QStringLiteral("Catalogue"));
    // Nothing was written for it.
    const QDir exports(QDir(core::Container::documentsPath()).filePath(PDFExportViewController::kExportFolder));
    EXPECT_TRUE(exports.entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(finish);
    EXPECT_TRUE(tracker->events.empty()) << "the composer opened; nothing is sent yet";
    finish(device::MailComposeController::LaunchOutcome{true, false, 0, QString()});
    ASSERT_TRUE(waitForAlert(QStringLiteral("Email handed over")));
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
    // The sent mail is the one share of the document.
    ASSERT_EQ(tracker->events.size(), std::size_t(1));
    EXPECT_EQ(tracker->events.back().trackEventType(), TrackEvent::kDocShare);
    EXPECT_EQ(tracker->events.back().label(), QStringLiteral("ID - %1, Title - Catalogue").arg(kDocumentID + 40));
    EXPECT_EQ(tracker->events.back().screenName(), QStringLiteral("PDFView"));
    TrackingManager::reset();
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kFileSharingGroup),
                                                          QString(settingkeys::kSendAsFile), false);
}

// Closing a link-basket copy with new drawings first offers to export them into the basket. "No" goes on to the
// save question; "Yes" goes through the export screen, adds the pages with their drawings as a new basket item and
// then asks about saving.
TEST_F(PDFViewControllerShareTest, ClosingALinkBasketCopyWithNewDrawingsOffersToExportThem) {
    SettingsManager::sharedInstance().writeSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                          QString(settingkeys::kAutoSaveRedlining), false);
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
    ShareFile* item = ShareFile::createShareFileWithFile(file);
    ASSERT_EQ(context().save(), std::nullopt);
    ASSERT_TRUE(
        showWith(kTablet, [item](FileScreenStandIn& host, QSize size) { return host.openShareFile(item, size); }));
    renders();
    drawRectangle();
    bool closed = false;
    screen().setHideHandler([&closed] { closed = true; });

    screen()._hideView();
    settleAll();
    ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Export")});
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("No")));
    settleAll();
    ASSERT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Redlining")});
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Cancel")));
    settleAll();
    EXPECT_FALSE(closed);
    EXPECT_EQ(shareFilesOf(file).size(), 1U);

    screen()._hideView();
    settleAll();
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Yes")));
    settleAll();
    PDFExportViewController* exportScreen = presentedExportScreen(*m_window);
    ASSERT_NE(exportScreen, nullptr);
    EXPECT_EQ(exportScreen->shareFile(), item);
    exportAllPages(*exportScreen);
    // The save question follows the export at once and takes the place of the basket's confirmation.
    ASSERT_TRUE(waitForAlert(QStringLiteral("Redlining")));
    EXPECT_EQ(shareFilesOf(file).size(), 2U);
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Yes")));
    settleAll();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(QVRedliningObjectManager::pdfHasRedlining(item->getUserRedliningId()));
    std::vector<ShareFile*> items = shareFilesOf(file);
    ASSERT_EQ(items.size(), 2U);
    ShareFile* added = items.front() == item ? items.back() : items.front();
    EXPECT_EQ(added->exportPages().size(), 12);
    EXPECT_TRUE(added->hasRedlining());
    EXPECT_TRUE(QFileInfo::exists(Path::getAbsolutePath(added->localPath())));
}

// Pages of a document picked for "Send via Email" go as an attachment of their own export. That export is the mail's
// and not the user's: it never shows in the link basket, and when the mail does not go (the mail program fails, or
// there is none) it is gone again, record and file. A sent mail leaves no item in the basket either.
TEST_F(PDFViewControllerShareTest, PagesPickedForAMailNeverShowInTheBasketAndGoWhenTheMailDoesNot) {
    const auto inBasket = [](File* document) {
        const std::vector<ShareFile*> items = shareFilesOf(document);
        return int(std::count_if(items.begin(), items.end(), [](ShareFile* item) { return !item->pretendDeletion(); }));
    };
    struct Case {
        const char* name;
        bool canSendMail;
        int exitCode;  // the mail program's, when it runs
        bool sent;
    };
    const Case cases[] = {
        {"the mail program fails", true, device::MailComposeController::kExitNoMailTool, false},
        {"no mail account", false, 0, false},
        {"handed to the mail program", true, 0, true},
    };
    const QDir exports(QDir(core::Container::documentsPath()).filePath(PDFExportViewController::kExportFolder));
    qint64 id = kDocumentID + 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device::MailComposeController::LaunchFinished finish;
        device::MailComposeController::setAvailabilityCheck([&c] { return c.canSendMail; });
        device::MailComposeController::setLauncher(
            [&](const QString&, const QStringList&, device::MailComposeController::LaunchFinished done) {
                finish = std::move(done);
            });
        File* file =
            makeDocument(++id, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        file->setShareable(true);
        ASSERT_EQ(context().save(), std::nullopt);
        ASSERT_TRUE(show(kTablet, file));
        renders();
        screen().buttonRedliningTouched();
        settleAll();
        ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
        settleAll();
        ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Send via Email")));
        settleAll();
        PDFExportViewController* exportScreen = presentedExportScreen(*m_window);
        ASSERT_NE(exportScreen, nullptr);
        // Pages 2 and 5 only: an export is written for them.
        PDFThumbViewController& grid = *exportScreen->thumbViewController();
        grid.collectionView()->layoutIfNeeded();
        auto* layout = static_cast<ui::FlowLayout*>(grid.collectionView()->collectionViewLayout());
        for (const int index : {1, 4}) {
            const QRect frame = layout->layoutAttributesForItem(ui::IndexPath::forItem(index, 0))->frame;
            ui::testkit::tap(grid.collectionView()->viewport(),
                             frame.center() - grid.collectionView()->contentOffset());
        }
        settleAll();
        ASSERT_EQ(grid.getSelectedIndexes().size(), 2);
        exportScreen->exportButton()->trigger();
        if (c.canSendMail) {
            ASSERT_TRUE(testsupport::spinUntil(
                [&] {
                    settleAll();
                    return bool(finish);
                },
                std::chrono::seconds(30)));
            // While the mail is out, the export is no item of the basket.
            EXPECT_EQ(inBasket(file), 0);
            finish(device::MailComposeController::LaunchOutcome{true, false, c.exitCode, QString()});
        }
        ASSERT_TRUE(waitForAlert(c.sent ? QStringLiteral("Email handed over")
                                        : (c.canSendMail ? QStringLiteral("Error") : QStringLiteral("Warning"))));
        ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
        ASSERT_TRUE(testsupport::spinUntil([&] {
            settleAll();
            return c.sent || shareFilesOf(file).empty();
        }));
        EXPECT_EQ(inBasket(file), 0);
        if (!c.sent) {
            EXPECT_TRUE(shareFilesOf(file).empty());
            EXPECT_TRUE(exports.entryList(QDir::Files).isEmpty())
                << exports.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        }
        closeScreen();
        QDir(exports.path()).removeRecursively();
    }
}

// "Send via Email" for a link-basket item mails the pages just picked on the export screen, under the item's title,
// and not the item itself. The file exported for the mail is only a carrier: once the mail program has the mail, or
// the mail cannot go, it is gone from the export folder, and the basket is as it was.
TEST_F(PDFViewControllerShareTest, MailingALinkBasketItemSendsThePickedPagesAndLeavesNoExportBehind) {
    struct Case {
        const char* name;
        bool canSendMail;
    };
    const QList<Case> cases = {{"handed to the mail program", true}, {"no mail account", false}};
    qint64 id = kDocumentID + 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList launched;
        device::MailComposeController::LaunchFinished finish;
        device::MailComposeController::setAvailabilityCheck([&c] { return c.canSendMail; });
        device::MailComposeController::setLauncher([&](const QString& program, const QStringList& arguments,
                                                       device::MailComposeController::LaunchFinished done) {
            launched = QStringList{program} + arguments;
            finish = std::move(done);
        });
        File* file =
            makeDocument(++id, QStringLiteral("Catalogue"), QString::fromLatin1(pdffixtures::kOutlineNested), 1);
        // The item's own copy: the twelve pages of the document, exported earlier.
        const QDir exports(QDir(core::Container::documentsPath()).filePath(PDFExportViewController::kExportFolder));
        ASSERT_TRUE(QDir().mkpath(exports.path()));
        const QString copy = exports.filePath(QStringLiteral("earlier-%1.pdf").arg(id));
        ASSERT_TRUE(QFile::copy(Path::getContainedPath(file->filePath()), copy));
        QList<qint64> sourcePages;
        for (qint64 page = 1; page <= 12; ++page) {
            sourcePages.append(page + 20);
        }
        ShareFile* item = ShareFile::createShareFileWithFile(file, sourcePages, Path::getRelativePath(copy));
        ASSERT_NE(item, nullptr);
        item->setCustomTitle(QStringLiteral("Spring offer"));
        file->setShareable(true);
        ASSERT_EQ(context().save(), std::nullopt);
        const QStringList exportsBefore = exports.entryList(QDir::Files);
        const size_t itemsBefore = shareFilesOf(file).size();

        // The item open on the PDF screen; its drawing toolbar's mail button offers the export menu.
        ASSERT_TRUE(
            showWith(kTablet, [item](FileScreenStandIn& host, QSize size) { return host.openShareFile(item, size); }));
        renders();
        screen().buttonRedliningTouched();
        settleAll();
        ui::testkit::tap(screen().redliningMenuViewController()->mailButton());
        settleAll();
        ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Send via Email")));
        settleAll();
        PDFExportViewController* exportScreen = presentedExportScreen(*m_window);
        ASSERT_NE(exportScreen, nullptr);
        EXPECT_EQ(exportScreen->shareFile(), item);
        // Pages 2 and 5 of the item's copy.
        PDFThumbViewController& grid = *exportScreen->thumbViewController();
        grid.collectionView()->layoutIfNeeded();
        auto* layout = static_cast<ui::FlowLayout*>(grid.collectionView()->collectionViewLayout());
        for (const int index : {1, 4}) {
            const QRect frame = layout->layoutAttributesForItem(ui::IndexPath::forItem(index, 0))->frame;
            ui::testkit::tap(grid.collectionView()->viewport(),
                             frame.center() - grid.collectionView()->contentOffset());
        }
        settleAll();
        ASSERT_EQ(grid.getSelectedIndexes().size(), 2);
        exportScreen->exportButton()->trigger();

        if (c.canSendMail) {
            ASSERT_TRUE(testsupport::spinUntil(
                [&] {
                    settleAll();
                    return !launched.isEmpty();
                },
                std::chrono::seconds(30)));
            const int subject = launched.indexOf(QStringLiteral("--subject"));
            ASSERT_GE(subject, 0);
            EXPECT_EQ(launched.value(subject + 1), QStringLiteral("Spring offer"));
            const int attach = launched.indexOf(QStringLiteral("--attach"));
            ASSERT_GE(attach, 0);
            EXPECT_EQ(QFileInfo(launched.value(attach + 1)).fileName(), QStringLiteral("Spring offer.pdf"));
            QPdfDocument attached;
            ASSERT_EQ(attached.load(launched.value(attach + 1)), QPdfDocument::Error::None);
            EXPECT_EQ(attached.pageCount(), 2) << "the picked pages, not the item's twelve";
            EXPECT_EQ(launched.count(QStringLiteral("--attach")), 1);
        } else {
            ASSERT_TRUE(waitForAlert(QStringLiteral("Warning")));
            EXPECT_TRUE(launched.isEmpty());
        }
        settleAll();
        EXPECT_EQ(exports.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(),
                  exportsBefore.join(QLatin1Char(' ')).toStdString())
            << "the mail's export is gone again";
        EXPECT_TRUE(QFileInfo::exists(copy));
        if (finish) {
            finish(device::MailComposeController::LaunchOutcome{true, false, 0, QString()});
            ASSERT_TRUE(waitForAlert(QStringLiteral("Email handed over")));
        }
        ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
        settleAll();
        // The basket is as it was: the item, and nothing new to be seen there.
        std::vector<ShareFile*> visible;
        for (ShareFile* other : shareFilesOf(file)) {
            if (!other->pretendDeletion()) {
                visible.push_back(other);
            }
        }
        EXPECT_EQ(visible, std::vector<ShareFile*>{item});
        EXPECT_LE(shareFilesOf(file).size(), itemsBefore + 1);
        EXPECT_EQ(item->localPath(), Path::getRelativePath(copy));
        EXPECT_FALSE(item->pretendDeletion());
    }
}

// Only a PDF goes through the export screen: anything else is added to the basket at once.
TEST_F(PDFViewControllerShareTest, ANonPdfDocumentGoesIntoTheBasketWithoutTheExportScreen) {
    File* file =
        makeDocument(kDocumentID, QStringLiteral("Showreel"), QString::fromLatin1(pdffixtures::kOutlineNested));
    file->setFileURL(QStringLiteral("/files/31/showreel.MP4"));
    ASSERT_EQ(context().save(), std::nullopt);
    ASSERT_TRUE(show(kTablet, file));
    PDFExportPopover popover(m_host, m_host->view(), nullptr, file, QRect(10, 10, 40, 40));
    bool cleaned = false;
    popover.setCleanBlock([&cleaned] { cleaned = true; });
    popover.present();
    settleAll();
    grab(QStringLiteral("share-menu-tablet"));
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Add to link basket")));
    settleAll();
    EXPECT_EQ(presentedExportScreen(*m_window), nullptr);
    ASSERT_TRUE(waitForAlert(QStringLiteral("Successfully added")));
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Ok")));
    const std::vector<ShareFile*> items = shareFilesOf(file);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_TRUE(items.front()->exportPages().isEmpty());
    EXPECT_TRUE(items.front()->localPath().isEmpty());
    EXPECT_FALSE(cleaned);
}

}  // namespace
}  // namespace pdfscreentest
