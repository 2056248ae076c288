#pragma once

// The PDF screen's test fixtures: the screen inside a stand-in for the file screen, in the app's window on a
// navigation stack (or presented over a stand-in shelf, the way the shelf shows a document), at a chosen idiom.

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/shell/start/CustWindow.h"
#include "app/viewer/PDFExportViewController.h"
#include "app/viewer/PDFViewController.h"
#include "app/viewer/ViewerAnnotations.h"
#include "emulator/generator/VideoFactory.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/device/MailComposeController.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/viewer/ViewerTestSupport.h"
#include "tests/app/viewer/PdfScreenTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QResizeEvent>
#include <QTest>
#include <QThreadPool>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace pdfscreentest {

// Stands in for the file screen: it adds the PDF screen as a child filling its view and opens the document in it
// before it is shown, the way the file screen does.
class FileScreenStandIn final : public ui::ViewController {
public:
    explicit FileScreenStandIn(dispatch::Clock& clock) : m_clock(clock) {}

    PDFViewController* pdf = nullptr;

    bool openFile(File* file, QSize size) {
        return open(size, [file](PDFViewController& screen) { return screen.openPDFWithFile(file); });
    }
    bool openShareFile(ShareFile* item, QSize size) {
        return open(size, [item](PDFViewController& screen) { return screen.openPDFWithShareFile(item); });
    }

protected:
    void loadView() override {
        auto* root = new Root(this);
        setView(root);
    }

private:
    class Root final : public QWidget {
    public:
        explicit Root(FileScreenStandIn* owner) : m_owner(owner) {}

    protected:
        void resizeEvent(QResizeEvent* event) override {
            QWidget::resizeEvent(event);
            if (m_owner->pdf && m_owner->pdf->isViewLoaded()) {
                m_owner->pdf->view()->setGeometry(rect());
            }
        }

    private:
        FileScreenStandIn* m_owner;
    };

    bool open(QSize size, const std::function<bool(PDFViewController&)>& opener) {
        view()->resize(size);
        pdf = new PDFViewController(nullptr, m_clock);
        addChild(pdf);
        pdf->view()->setParent(view());
        pdf->view()->setGeometry(view()->rect());
        pdf->view()->show();
        return opener(*pdf);
    }

    dispatch::Clock& m_clock;
};

// Stands in for the shelf below the file screen: its search field holds the keyboard while the shelf is up.
class ShelfStandIn final : public ui::ViewController {
public:
    QPointer<QLineEdit> searchField;

protected:
    void loadView() override {
        auto* root = new QWidget;
        searchField = new QLineEdit(root);
        searchField->setGeometry(16, 60, 300, 36);
        setView(root);
    }
    void viewDidAppear(bool animated) override {
        ui::ViewController::viewDidAppear(animated);
        searchField->setFocus(Qt::OtherFocusReason);
    }
};

class PDFViewControllerTest : public PdfScreenTestWorld {
protected:
    void SetUp() override {
        PdfScreenTestWorld::SetUp();
        ui::testkit::useStableRendering();
    }
    // Runs what the main queue holds and every animation to its end, the screen's clock included.
    void settleAll() {
        testsupport::drainMainQueue();
        ui::Animation::settleAll();
        ui::testkit::settle(m_clock);
    }
    void TearDown() override {
        closeScreen();
        QVPDFDocument::getInstance().closeDocument();
        dispatch::threadPool().waitForDone();
        testsupport::drainMainQueue();
        QVPDFWebsiteViewController::setContentServer({});
        PdfScreenTestWorld::TearDown();
    }

    // Opens `file` in a fresh screen at `idiom` and shows it; the screen's result.
    bool show(const Idiom& idiom, File* file) {
        return showWith(idiom, [file](FileScreenStandIn& host, QSize size) { return host.openFile(file, size); });
    }
    // The same, the way the shelf shows a document: its stack presented full screen over the screen below, so
    // that "Quit" leaves through the real dismissal.
    bool showPresented(const Idiom& idiom, File* file) {
        return showWith(
            idiom, [file](FileScreenStandIn& host, QSize size) { return host.openFile(file, size); }, true);
    }
    bool showWith(const Idiom& idiom, const std::function<bool(FileScreenStandIn&, QSize)>& open,
                  bool presented = false) {
        closeScreen();
        ui::Device::set(idiom.idiom, idiom.size);
        m_window = std::make_unique<CustWindow>(idiom.size, nullptr, m_clock);
        m_host = new FileScreenStandIn(m_clock);
        // The bar hides when the screen appears, so the page takes the whole window.
        const bool opened = open(*m_host, idiom.size);
        m_navigation = new ui::NavigationController(m_host);
        if (presented) {
            m_window->setRootViewController(new ShelfStandIn);
            m_window->show();
            QApplication::setActiveWindow(m_window.get());
            m_navigation->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
            m_window->rootViewController()->present(m_navigation, ui::PresentationStyle::FullScreen, true);
        } else {
            m_window->setRootViewController(m_navigation);
            m_window->show();
        }
        ui::testkit::settle(m_clock);
        return opened;
    }
    void closeScreen() {
        m_window.reset();
        m_host = nullptr;
        m_navigation = nullptr;
        testsupport::drainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    PDFViewController& screen() { return *m_host->pdf; }
    QVPDFViewController& viewer() { return *screen().pdfViewController(); }
    void renders() { ASSERT_TRUE(viewertest::waitForRenders(m_window.get(), m_clock)); }
    // A single tap on the page, then the wait that rules out a double tap.
    void tapPage(QPoint at) {
        ui::testkit::tap(viewer().view(), at);
        ui::testkit::advance(m_clock, std::chrono::milliseconds(400));
        ui::testkit::settle(m_clock);
    }
    QString grab(const QString& name) {
        const QString path = ui::testkit::grabPng(m_window.get(), name);
        EXPECT_FALSE(path.isEmpty()) << name.toStdString();
        return path;
    }
    bool presents(const char* objectName) {
        const auto presented = m_window->presentationHost()->presentedControllers();
        return std::any_of(presented.begin(), presented.end(), [objectName](ui::ViewController* controller) {
            return controller->objectName() == QLatin1String(objectName);
        });
    }

    // A document of three pages whose page 2 carries a film, whose stored copy lies in the container (the app's
    // annotation kinds registered, as at start-up).
    File* makeFilmDocument(qint64 cmsID) {
        QVPDFAnnotationURLMapper::setMapPath({});
        registerViewerAnnotationKinds();
        const QString media = QDir(core::Container::documentsPath()).filePath(QStringLiteral("media"));
        EXPECT_TRUE(QDir().mkpath(media));
        const QString clip = QDir(media).filePath(QStringLiteral("clip.avi"));
        if (!QFileInfo::exists(clip)) {
            EXPECT_TRUE(testsupport::writeFile(clip, emulator::demoClipAvi(160, 120, 720, 3).toStdString()));
        }
        // One record of the film however many documents show it.
        if (store::records::findAll<Resource>(store::Predicate::equal(QStringLiteral("cmsID"), 701)).empty()) {
            auto* resource = context().insert<Resource>();
            resource->setCmsID(701);
            resource->setUrl(QStringLiteral("http://cms.example.test:8443/media/clip.avi"));
            resource->setPath(QStringLiteral("/Documents/media/clip.avi"));
        }

        const QString plain = m_dir.filePath(QStringLiteral("plain.pdf"));
        {
            QPdfWriter writer(plain);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setResolution(72);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            for (int page = 1; page <= 3; ++page) {
                if (page > 1) {
                    writer.newPage();
                }
                painter.drawText(QRectF(56, 40, 500, 40), QStringLiteral("Page %1").arg(page));
            }
        }
        QPDF pdf;
        pdf.processFile(plain.toStdString().c_str());
        QPDFObjectHandle link = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Border [0 0 0] >>");
        QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /URI >>");
        action.replaceKey("/URI", QPDFObjectHandle::newString("video://cms.example.test:8443/media/clip.avi"));
        link.replaceKey("/A", action);
        link.replaceKey("/Rect", QPDFObjectHandle::parse("[56 300 376 540]"));
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        annots.appendItem(pdf.makeIndirectObject(link));
        QPDFObjectHandle page = pdf.getAllPages().at(1);
        page.replaceKey("/Annots", annots);
        const QString folder = QDir(core::Container::documentsPath()).filePath(QString::number(cmsID));
        EXPECT_TRUE(QDir().mkpath(folder));
        QPDFWriter out(pdf, QDir(folder).filePath(QStringLiteral("film.pdf")).toStdString().c_str());
        out.write();

        File* file = makeDocument(cmsID, QStringLiteral("Film tour"), QString(), 1);
        file->setFilePath(QStringLiteral("/Documents/%1/film.pdf").arg(cmsID));
        EXPECT_EQ(context().save(), std::nullopt);
        return file;
    }
    // The film of `page` of the open document, once its view is there.
    static QVPDFCDVideoAnnotation* filmOnPage(int page) {
        for (QVPDFAnnotation* annotation :
             QVPDFDocument::getInstance().annotationManager().getPDFAnnotationForPage(page)) {
            if (auto* video = dynamic_cast<QVPDFCDVideoAnnotation*>(annotation); video && video->btn()) {
                return video;
            }
        }
        return nullptr;
    }
    // A click on an item of a page, through the page's view.
    static void clickItem(QGraphicsItem* item) {
        QGraphicsView* page = item->scene()->views().first();
        QTest::mouseClick(page->viewport(), Qt::LeftButton, Qt::NoModifier,
                          page->mapFromScene(item->sceneBoundingRect().center()));
    }

    dispatch::ManualClock m_clock;
    std::unique_ptr<CustWindow> m_window;
    QPointer<FileScreenStandIn> m_host;
    QPointer<ui::NavigationController> m_navigation;
};

// The export screen the PDF screen presents, if any.
inline PDFExportViewController* presentedExportScreen(CustWindow& window) {
    for (ui::ViewController* controller : window.presentationHost()->presentedControllers()) {
        if (auto* navigation = qobject_cast<ui::NavigationController*>(controller)) {
            if (auto* screen = qobject_cast<PDFExportViewController*>(navigation->topViewController())) {
                return screen;
            }
        }
    }
    return nullptr;
}

inline std::vector<ShareFile*> shareFilesOf(File* file) {
    return store::records::findAll<ShareFile>(
        store::Predicate::equal(QStringLiteral("file"), QVariant::fromValue(file->objectID())));
}

class PDFViewControllerShareTest : public PDFViewControllerTest {
protected:
    void SetUp() override {
        PDFViewControllerTest::SetUp();
        // Exports of earlier cases share the container.
        QDir(QDir(core::Container::documentsPath()).filePath(PDFExportViewController::kExportFolder))
            .removeRecursively();
    }
    void TearDown() override {
        device::MailComposeController::setLauncher({});
        device::MailComposeController::setAvailabilityCheck({});
        PDFViewControllerTest::TearDown();
    }
    // Opens the toolbar and draws a rectangle on the page shown; the page's number.
    int drawRectangle() {
        if (!screen().isRedliningMenuVisible()) {
            screen().buttonRedliningTouched();
        }
        ui::testkit::tap(screen().redliningMenuViewController()->rectButton());
        ui::testkit::settle(m_clock);
        ui::testkit::drag(viewer().view(), QPoint(400, 200), QPoint(600, 400), 8, &m_clock);
        ui::testkit::settle(m_clock);
        return viewer().currentPage();
    }
    // Picks every page on the export screen and starts the export; answers the drawings question when it comes.
    void exportAllPages(PDFExportViewController& exportScreen, const char* drawingsAnswer = nullptr) {
        exportScreen.thumbViewController()->selectAllPages();
        ASSERT_TRUE(exportScreen.exportButton()->isEnabled());
        exportScreen.exportButton()->trigger();
        settleAll();
        if (drawingsAnswer) {
            ASSERT_TRUE(ui::testkit::pressAlertButton(QString::fromLatin1(drawingsAnswer)));
        }
    }
    bool waitForAlert(const QString& title) {
        const bool shown = testsupport::spinUntil(
            [&] {
                settleAll();
                return ui::testkit::visibleAlerts().contains(title);
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(shown) << ui::testkit::presented().join(QLatin1Char('|')).toStdString();
        return shown;
    }
};

}  // namespace pdfscreentest
