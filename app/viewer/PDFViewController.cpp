#include "app/viewer/PDFViewController.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFBookmarkViewController.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "QVPDFKit/QVPDFLayout.h"
#include "QVPDFKit/QVPDFTOCViewController.h"
#include "QVPDFKit/QVPDFThumbScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningPage.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/theme/Theme.h"
#include "app/leads/capture/CameraCaptureViewController.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/TabBarItems.h"
#include "app/viewer/CDBookmarkDataSource.h"
#include "app/viewer/DocumentActions.h"
#include "platform/device/Camera.h"
#include "platform/device/IdleTimer.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace {

// The screen's own view: it lays out the kit viewer and the strip's container whenever its size changes.
class PDFScreenView final : public QWidget {
public:
    explicit PDFScreenView(std::function<void()> relayout) : m_relayout(std::move(relayout)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_relayout) {
            m_relayout();
        }
    }

private:
    std::function<void()> m_relayout;
};

// The kit's pages are scroll views that take the mouse themselves, so a recogniser on the kit viewer's view
// would never see a tap on a page. The relay follows every mouse event addressed to that view or anything under it
// (from the application, ahead of the pages' own filters, which swallow what they handle) and hands a copy, in the
// view's coordinates, to a surface that carries the screen's tap recognisers. The pages still get the originals,
// so paging, zooming and links work as before. The surface is never shown and has no window, so the copies reach
// nothing else (the presentation pointer follows the originals only).
class TapRelay final : public QObject {
public:
    TapRelay(QWidget* root, QWidget* surface) : QObject(root), m_root(root), m_surface(surface) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
                if (watched->isWidgetType() && m_root &&
                    (watched == m_root || m_root->isAncestorOf(static_cast<QWidget*>(watched)))) {
                    relay(static_cast<QMouseEvent*>(event));
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void relay(const QMouseEvent* event) {
        if (!m_surface) {
            return;
        }
        // An event a child ignored travels on to its parents as a copy with the same kind, time and place: relay
        // it once. Two real events never share all three (a press is followed by a release before the next).
        if (event->timestamp() == m_lastTimestamp && event->type() == m_lastType &&
            event->globalPosition() == m_lastPosition) {
            return;
        }
        m_lastTimestamp = event->timestamp();
        m_lastType = event->type();
        m_lastPosition = event->globalPosition();
        const QPointF local = m_root->mapFromGlobal(event->globalPosition());
        QMouseEvent copy(event->type(), local, local, event->globalPosition(), event->button(), event->buttons(),
                         event->modifiers(), event->pointingDevice());
        copy.setTimestamp(event->timestamp());
        QCoreApplication::sendEvent(m_surface, &copy);
    }

    QPointer<QWidget> m_root;
    QPointer<QWidget> m_surface;
    quint64 m_lastTimestamp = 0;
    QEvent::Type m_lastType = QEvent::None;
    QPointF m_lastPosition;
};

// Takes the relayed events so that none travels further.
class TapSurface final : public QWidget {
protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

const QColor kBackdrop(0x40, 0x40, 0x40);
// The strip's container: dark and partly see-through, so the page stays visible behind the thumbnails.
const QColor kPreviewBackground(0, 0, 0, 170);

using lang::text;

ui::BarButtonItem* imageItem(const char* image, const char* name, QObject* parent, std::function<void()> action) {
    auto* item = new ui::BarButtonItem(TabBarItems::tabIcon(QString::fromLatin1(image)), true, parent);
    item->setObjectName(QString::fromLatin1(name));
    item->setAction(std::move(action));
    return item;
}

}  // namespace

PDFViewController::PDFViewController(QObject* parent, dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock) {
    setObjectName(QString::fromLatin1(kNibName));
    // Every page the kit shows carries the drawing layer of its page.
    QVRedliningPage::install();
    // A drawing's picture from the camera comes through the same camera screen as the lead form's pictures.
    const QPointer<PDFViewController> self(this);
    QVRedliningPage::setCameraPicker([self](QWidget*, std::function<void(const QImage&, int)> answer) {
        if (!self) {
            answer(QImage(), 0);
            return;
        }
        auto* screen = new CameraCaptureViewController(device::makeCamera());
        screen->setKind(CaptureKind::Picture);
        screen->setCompletion([answer](CameraCaptureViewController& done, const std::optional<QImage>& picture) {
            done.dismiss(true);
            // The camera delivers the picture upright.
            answer(picture.value_or(QImage()), 0);
        });
        self->presentCover(screen);
    });
    // Alerts and sheets have no presenter; every one that shows while this screen is up covers it.
    ui::AlertHost::shared().addWillShowObserver(this, [self] {
        if (self) {
            self->alertWillShow();
        }
    });
    // The drawing layer's picture file dialog covers the page as well.
    QVRedliningPage::setPickerWillCover([self] {
        if (self) {
            self->alertWillShow();
        }
    });
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &PDFViewController::applicationWillTerminate);
    }
}

PDFViewController::~PDFViewController() {
    releaseDrawings();
    // The kit viewer is a child and goes with this screen; its destructor closes the document.
}

void PDFViewController::applicationWillTerminate() {
    // The document, its annotation views and the drawings live in process-wide holders that would otherwise be
    // torn down only after the application object, when their widgets and scene items can no longer be.
    if (m_pdfViewController) {
        m_pdfViewController->setAllowDealloc(true);
    }
    QVPDFDocument::getInstance().closeDocument();
    releaseDrawings();
}

void PDFViewController::releaseDrawings() {
    // The drawing store outlives every screen. Release this document's drawings while the application still
    // exists; anything not yet written goes to its file first, so leaving (or quitting) never drops a drawing.
    if (!m_opened) {
        return;
    }
    m_opened = false;
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    if (drawings.pdfID().isEmpty()) {
        return;
    }
    if (m_discardDrawings) {
        drawings.setRedliningHasChanges(false);
        restoreDrawingFileFromBeforeCovers();
    } else if (drawings.redliningHasUnsavedChanges() && !drawings.saveRedliningToFile()) {
        LOG_ERROR(QStringLiteral("The drawings of the closed document could not be saved"));
    }
    drawings.setPDFID(QString());
}

void PDFViewController::presentCover(ui::ViewController* cover) {
    present(cover, ui::PresentationStyle::FullScreen, true);
}

void PDFViewController::pushCover(ui::ViewController* cover) {
    // A list pushed over the screen on a phone hides it as a full-screen cover does, and passes the same path.
    willPresentOver(cover, ui::PresentationStyle::FullScreen);
    navigationController()->pushViewController(cover, true);
}

bool PDFViewController::willPresentOver(ui::ViewController* controller, ui::PresentationStyle style) {
    m_covers.removeAll(QPointer<ui::ViewController>());
    if (!wentThroughCoverPath(controller)) {
        m_covers.append(controller);
    }
    // Whatever comes over the page, the drawings go to their file first.
    saveDrawingsBeforeCover();
    // A cover that hides the screen makes it disappear: the kit viewer must keep the document open while it is away,
    // and the return must give back the screen as it was (bars, strip, toolbar), not set it up as a fresh appearance.
    // A popover (or a sheet beside the screen) leaves it in view and sends it no hooks at all.
    ui::Window* host = window();
    const bool hides =
        host ? host->presentationHost()->coversPresenter(style) : style != ui::PresentationStyle::Popover;
    if (hides) {
        if (m_pdfViewController) {
            m_pdfViewController->setAllowDealloc(false);
        }
        m_isPresentingViewController = true;
    }
    return true;
}

bool PDFViewController::wentThroughCoverPath(const ui::ViewController* controller) const {
    return controller &&
           std::any_of(m_covers.begin(), m_covers.end(),
                       [controller](const QPointer<ui::ViewController>& cover) { return cover.data() == controller; });
}

void PDFViewController::alertWillShow() {
    // An alert or sheet covers the page as much as a screen does; one that shows while another screen covers this
    // one is that screen's, and the drawings went to their file when it came.
    if (appearanceState() == ui::AppearanceState::Appeared || appearanceState() == ui::AppearanceState::Appearing) {
        saveDrawingsBeforeCover();
    }
}

void PDFViewController::saveDrawingsBeforeCover() {
    // Whatever covers the page may be the last the user sees of this sitting (the app can end under a camera or a
    // mail program), so the drawings made so far go to their file first. The unsaved-changes flag stays: the
    // closing question still comes, and "No" to it puts back the file as it was before the first such save.
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    if (!m_opened || m_readOnly || drawings.pdfID().isEmpty() || !drawings.redliningHasUnsavedChanges()) {
        return;
    }
    if (m_drawingFileUnreadable) {
        return;
    }
    if (!m_drawingFileBeforeCovers) {
        const QString path = drawings.redliningSavePath();
        QFile file(path);
        FileSnapshot snapshot{path, file.exists(), {}};
        if (snapshot.existed) {
            bool read = file.open(QIODevice::ReadOnly);
            if (read) {
                snapshot.bytes = file.readAll();
                read = file.error() == QFileDevice::NoError;
            }
            if (!read) {
                // Writing now would leave "No" nothing to put back: the file the user may want to keep stays as it
                // is until the user saves.
                LOG_ERROR(
                    QStringLiteral("The drawing file could not be read; the drawings are not saved before the "
                                   "page is covered"));
                m_drawingFileUnreadable = true;
                return;
            }
        }
        m_drawingFileBeforeCovers = std::move(snapshot);
    }
    if (!drawings.saveRedliningToFile()) {
        LOG_ERROR(QStringLiteral("The drawings could not be saved before the page was covered"));
    }
}

void PDFViewController::restoreDrawingFileFromBeforeCovers() {
    if (!m_drawingFileBeforeCovers) {
        return;
    }
    const FileSnapshot snapshot = *std::exchange(m_drawingFileBeforeCovers, std::nullopt);
    if (!snapshot.existed) {
        QFile::remove(snapshot.path);
        return;
    }
    QSaveFile file(snapshot.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(snapshot.bytes) != snapshot.bytes.size() || !file.commit()) {
        LOG_ERROR(QStringLiteral("The drawing file could not be put back as it was"));
        return;
    }
    QFile::setPermissions(snapshot.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void PDFViewController::loadView() {
    auto* root = new PDFScreenView([this] { layoutContent(); });
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    root->setPalette(palette);

    m_previewView = new QWidget(root);
    m_previewView->setObjectName(QStringLiteral("previewView"));
    m_previewView->setAutoFillBackground(true);
    QPalette previewPalette = m_previewView->palette();
    previewPalette.setColor(QPalette::Window, kPreviewBackground);
    m_previewView->setPalette(previewPalette);
    setView(root);
    layoutContent();
}

bool PDFViewController::isPhone() const {
    return ui::Device::idiom() == ui::Idiom::Phone;
}

// --- Opening ---------------------------------------------------------------------------------------------------

bool PDFViewController::openPDFWithFile(File* file) {
    if (!file) {
        return false;
    }
    m_currentFile = file;
    m_currentShareFile = nullptr;
    return openDocument(file->getUserRedliningId(), file->filePath());
}

bool PDFViewController::openPDFWithShareFile(ShareFile* shareFile) {
    if (!shareFile || !shareFile->file()) {
        return false;
    }
    m_currentShareFile = shareFile;
    m_currentFile = shareFile->file();
    const QString path = shareFile->localPath().isEmpty() ? m_currentFile->filePath() : shareFile->localPath();
    return openDocument(shareFile->getUserRedliningId(), path);
}

bool PDFViewController::openConvertedPDF(File* file, const QString& pdfPath) {
    if (!file) {
        return false;
    }
    m_currentFile = file;
    m_currentShareFile = nullptr;
    m_readOnly = true;
    // No drawing id: the pages show no drawings, and none of another document's.
    return openDocument(QString(), pdfPath);
}

void PDFViewController::prepareDrawings(const QString& drawingId) {
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    drawings.setPDFID(drawingId);
    drawings.loadRedliningFromFile();
    drawings.setRedliningHasChanges(false);
    drawings.deselectAllRedliningObjects();
    QVRedliningStateManager& tools = QVRedliningStateManager::getInstance();
    tools.setUserInteraction(false);
    tools.setPaintMode(false);
}

bool PDFViewController::openDocument(const QString& drawingId, const QString& path) {
    loadViewIfNeeded();
    prepareDrawings(drawingId);

    // Only a copy inside the container is opened: a stored path is data, and one that leads elsewhere (or is
    // empty) must not make the viewer read an arbitrary file.
    const QString absolute = path.isEmpty() ? QString() : Path::getContainedPath(path);
    if (absolute.isEmpty()) {
        LOG_WARN(QStringLiteral("The document has no stored copy to open"));
        return false;
    }
    _createPDFView();
    setGestureRecognizersEnabled(true);

    const QUrl url = QUrl::fromLocalFile(absolute);
    LOG_INFO(QStringLiteral("Open File at path: %1").arg(url.toString()));
    m_opened = m_pdfViewController->openDocumentWithURL(url);
    if (!m_opened) {
        return false;
    }
    m_documentUrl = url;

    // Protected web content of the document (slideshows, videos, the browser) may use the deployment's
    // credentials and the server token, but only towards the content server itself.
    const QString user = AppSettings::htaccessUser();
    const QString password = AppSettings::htaccessPassword();
    QVPDFDocument::getInstance().annotationManager().setHtaccessCredentials(user, password);
    QVPDFWebsiteViewController::setContentServer(
        {QUrl(AppSettings::cmsUrl()), KeychainBridge::token(), user, password});
    return true;
}

void PDFViewController::_createPDFView() {
    if (m_pdfViewController) {
        return;
    }
    // Landscape documents (orientation 1) read one page at a time; the others open with the cover alone and
    // facing pages after it.
    m_pdfViewController = new QVPDFViewController(nullptr, m_clock);
    if (m_currentFile && m_currentFile->orientation() == 1) {
        m_pdfViewController->setLayout(QVPDFSinglePageLayout::layout());
    } else {
        m_pdfViewController->setLayout(QVPDFFirstSinglePageLayout::layout());
    }
    m_pdfViewController->markAnnotations(false);

    QWidget* root = view();
    addChild(m_pdfViewController);
    QWidget* kitView = m_pdfViewController->view();
    kitView->setParent(root);
    kitView->setGeometry(root->rect());
    kitView->show();
    m_previewView->raise();

    m_tapSurface = std::make_unique<TapSurface>();
    m_tapSurface->setObjectName(QStringLiteral("pdfTapSurface"));
    new TapRelay(kitView, m_tapSurface.get());
    auto* doubleTap = new ui::TapGestureRecognizer(m_tapSurface.get(), m_clock);
    doubleTap->setObjectName(QStringLiteral("pdfDoubleTap"));
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->setAction([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureState::Recognized) {
            handleDoubleTap(recognizer.location());
        }
    });
    auto* singleTap = new ui::TapGestureRecognizer(m_tapSurface.get(), m_clock);
    singleTap->setObjectName(QStringLiteral("pdfSingleTap"));
    singleTap->requireToFail(doubleTap);
    singleTap->setAction([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureState::Recognized) {
            handleSingleTap();
        }
    });
}

void PDFViewController::setGestureRecognizersEnabled(bool enabled) {
    if (!m_tapSurface) {
        return;
    }
    const auto recognizers = m_tapSurface->findChildren<ui::GestureRecognizer*>(Qt::FindDirectChildrenOnly);
    for (ui::GestureRecognizer* recognizer : recognizers) {
        recognizer->setEnabled(enabled);
    }
}

// --- Appearing -------------------------------------------------------------------------------------------------

void PDFViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (m_pdfViewController) {
        m_pdfViewController->setAllowDealloc(true);
    }
    QVPDFLanguageSwitcher::setLanguage(LanguageSwitcher::interfaceLanguage());

    if (!m_isPresentingViewController) {
        hideThumbScrollView(false);
        _configureNavigationBar();
        createThumbScrollView();
        if (m_thumbScrollView && m_opened) {
            m_thumbScrollView->createPDFThumbs();
        }
        if (ui::NavigationController* navigation = navigationController()) {
            navigation->setTranslucent(true);
        }
        showNavBar(false, false);
    }
    device::setIdleTimerDisabled(true);
}

void PDFViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (m_isPresentingViewController) {
        m_isPresentingViewController = false;
    }
    // Inside the file screen that screen warns; shown on its own, this one does.
    if (!m_hideHandler) {
        ensureActions()->showReadConfirmationWarning();
    }
}

DocumentActions* PDFViewController::ensureActions() {
    if (!m_actions) {
        m_actions = new DocumentActions(this);
        const QPointer<PDFViewController> self(this);
        // The export menu covers the screen, which comes back from it unchanged.
        m_actions->setCoverHooks(
            [self] {
                if (!self) {
                    return;
                }
                if (self->m_pdfViewController) {
                    self->m_pdfViewController->setAllowDealloc(false);
                }
                self->m_isPresentingViewController = true;
            },
            [self] {
                if (!self) {
                    return;
                }
                if (self->m_pdfViewController) {
                    self->m_pdfViewController->setAllowDealloc(true);
                }
                self->m_isPresentingViewController = false;
            });
    }
    // The document as it is now: the screen may have been asked before it opened one.
    m_actions->setDocument(m_currentShareFile ? m_currentShareFile->file() : m_currentFile, m_currentShareFile);
    return m_actions;
}

void PDFViewController::buttonActionTouched() {
    ensureActions()->showActionMenu(m_actionItem);
}

void PDFViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    const bool leavingForGood = !m_pdfViewController || m_pdfViewController->allowDealloc();
    if (m_presentationMode && leavingForGood) {
        setPrensentationMode(false);
    }
    dismissPopovers(true);
    if (!leavingForGood) {
        saveDrawingsBeforeCover();
    }
    if (leavingForGood) {
        Theme::activeTheme().setupAppearance();
        if (ui::NavigationController* navigation = navigationController()) {
            navigation->setTranslucent(false);
        }
    }
    device::setIdleTimerDisabled(false);
}

// --- Bar -------------------------------------------------------------------------------------------------------

void PDFViewController::_configureNavigationBar() {
    if (!m_quitItem) {
        m_quitItem = new ui::BarButtonItem(text("QUIT", "Quit"), this);
        m_quitItem->setObjectName(QStringLiteral("quitItem"));
        m_quitItem->setAction([this] { _hideView(); });
        m_quitItem->setClosesScreen(true);
        // From the right edge leftwards.
        m_actionItem = imageItem("navbtn_action", "actionItem", this, [this] { buttonActionTouched(); });
        m_rightItems = {m_actionItem};
        // Drawing takes a tablet's room; phones show documents only. A converted document is shown, not drawn on.
        if (!isPhone() && !m_readOnly) {
            m_redliningItem = imageItem("btn_redlining", "redliningItem", this, [this] { buttonRedliningTouched(); });
            m_rightItems.append(m_redliningItem);
        }
        m_bookmarkItem = imageItem("btn_bookmark", "bookmarkItem", this, [this] { buttonBookmarkTouched(); });
        m_tocItem = imageItem("btn_toc", "tocItem", this, [this] { buttonTocTouched(); });
        m_presentationItem =
            imageItem("btn_presentation", "presentationItem", this, [this] { buttonPresentationTouched(); });
        m_rightItems += {m_bookmarkItem, m_tocItem, m_presentationItem};
        m_rightItems += m_extraRightItems;
    }
    // The quit item's word, and the icons' titles that a hover shows, in the language of the moment.
    m_quitItem->setTitle(text("QUIT", "Quit"));
    m_actionItem->setTitle(text("ACTIONS", "Actions"));
    if (m_redliningItem) {
        m_redliningItem->setTitle(text("REDLINING", "Redlining"));
    }
    m_bookmarkItem->setTitle(text("BOOKMARKS", "Bookmarks"));
    m_tocItem->setTitle(text("TABLE_OF_CONTENTS", "Contents"));
    m_presentationItem->setTitle(text("START_PRESENTATION_MODE", "Start presentation mode"));
    const QString title = documentTitle();
    QList<ui::NavigationItem*> targets{navigationItem()};
    if (ui::ViewController* parent = parentViewController()) {
        targets.append(parent->navigationItem());
        parent->setTitle(title);
    }
    for (ui::NavigationItem* item : targets) {
        item->setTitle(title);
        item->setLeftBarButtonItem(m_quitItem);
        item->setRightBarButtonItems(m_rightItems);
    }
}

QString PDFViewController::documentTitle() const {
    if (m_currentShareFile) {
        return m_currentShareFile->customTitle();
    }
    return m_currentFile ? m_currentFile->title() : QString();
}

void PDFViewController::showNavBar(bool show, bool animated) {
    m_navBarHidden = !show;
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(!show, animated);
    }
}

void PDFViewController::_hideView() {
    // What the screen shows now is what it goes back to should the closing stop short.
    m_stripShownBeforeClosing = m_stripShown;
    if (m_currentShareFile) {
        checkForRedlinedShareFile();
    } else {
        askForRedliningSave();
    }
}

void PDFViewController::closingStopped() {
    // Every way the closing can end without closing comes here: a question cancelled, drawings that could not be
    // saved, an export screen that could not be shown or was left without a result. Whatever the steps did to the
    // screen on the way (the export screen covered it, and its return brought the screen back with its bars hidden,
    // the drawing toolbar's return may have touched its taps), it is given back as it was at "Quit": the bars
    // shown, the taps on unless the toolbar is up, and leaving final again, so that "Quit" works once more.
    if (m_pdfViewController) {
        m_pdfViewController->setAllowDealloc(true);
    }
    m_isPresentingViewController = false;
    if (!isViewLoaded()) {
        return;
    }
    placePreview(m_stripShownBeforeClosing && !m_redliningMenuVisible, false);
    showNavBar(true, false);
    setGestureRecognizersEnabled(!m_redliningMenuVisible);
}

void PDFViewController::closeScreen() {
    if (m_hideHandler) {
        m_hideHandler();
        return;
    }
    // Without a file screen to ask, this screen asks for the read confirmation and closes the presentation it is
    // shown in.
    const QPointer<PDFViewController> self(this);
    ensureActions()->showReadConfirmationDialog([self] {
        if (!self) {
            return;
        }
        ui::ViewController* top = self;
        while (top->parentViewController()) {
            top = top->parentViewController();
        }
        if (top->presentingViewController()) {
            top->dismiss(true);
        }
    });
}

// --- Taps ------------------------------------------------------------------------------------------------------

void PDFViewController::handleDoubleTap(const QPointF& location) {
    if (!m_pdfViewController) {
        return;
    }
    if (m_pdfViewController->isZooming()) {
        m_pdfViewController->resetZoom();
    } else {
        m_pdfViewController->zoomToRect(QRectF(location.x() - 150, location.y() - 150, 300, 300));
    }
}

void PDFViewController::handleSingleTap() {
    // While the drawing toolbar is up a tap belongs to the drawing.
    if (m_redliningMenuVisible) {
        return;
    }
    const bool show = m_navBarHidden;
    if (show) {
        showThumbScrollView();
    } else {
        hideThumbScrollView();
    }
    showNavBar(show, true);
}

// --- Strip -----------------------------------------------------------------------------------------------------

void PDFViewController::createThumbScrollView() {
    if (m_thumbScrollView || !m_previewView) {
        return;
    }
    m_thumbScrollView =
        new QVPDFThumbScrollView(m_previewView->rect(), QSizeF(kThumbSize), m_previewView.data(), m_clock);
    m_thumbScrollView->setObjectName(QStringLiteral("thumbScrollView"));
    m_thumbScrollView->setPdfViewController(m_pdfViewController);
    m_thumbScrollView->show();
}

void PDFViewController::showThumbScrollView() {
    placePreview(true, true);
}

void PDFViewController::hideThumbScrollView(bool animated) {
    placePreview(false, animated);
}

void PDFViewController::placePreview(bool shown, bool animated) {
    m_stripShown = shown;
    if (m_previewAnimation) {
        m_previewAnimation->stop();
    }
    if (!m_previewView || !isViewLoaded()) {
        return;
    }
    const int height = view()->height();
    const int target = shown ? height - m_previewView->height() : height;
    if (!animated || m_previewView->y() == target) {
        m_previewView->move(0, target);
        return;
    }
    const QPointer<QWidget> preview = m_previewView;
    m_previewAnimation = new ui::Animation(
        m_previewView->y(), target, std::chrono::milliseconds(static_cast<int>(kStripAnimationDuration * 1000)),
        [preview](qreal y) {
            if (preview) {
                preview->move(0, qRound(y));
            }
        },
        m_previewView, m_clock);
    m_previewAnimation->setDeleteWhenDone(true);
    m_previewAnimation->start();
}

void PDFViewController::layoutContent() {
    if (!isViewLoaded()) {
        return;
    }
    QWidget* root = view();
    if (m_pdfViewController && m_pdfViewController->isViewLoaded()) {
        m_pdfViewController->view()->setGeometry(root->rect());
    }
    if (m_previewView) {
        if (m_previewAnimation) {
            m_previewAnimation->stop();
        }
        m_previewView->setGeometry(0, m_stripShown ? root->height() - kPreviewHeight : root->height(), root->width(),
                                   kPreviewHeight);
        if (m_thumbScrollView) {
            m_thumbScrollView->setGeometry(m_previewView->rect());
        }
        m_previewView->raise();
    }
    placeRedliningMenu();
}

// --- Bookmarks and outline -------------------------------------------------------------------------------------

std::unique_ptr<QVPDFBookmarkDataSource> PDFViewController::makeBookmarkDataSource() const {
    if (m_currentShareFile) {
        return CDBookmarkShareFileDataSource::initWithShareFile(m_currentShareFile);
    }
    return CDBookmarkDataSource::initWithFile(m_currentFile);
}

void PDFViewController::makeBookmarkList() {
    if (m_bookmarkVC) {
        return;
    }
    m_bookmarkVC = new QVPDFBookmarkViewController;
    m_bookmarkVC->setBookmarkDataSource(makeBookmarkDataSource());
    const QPointer<QVPDFViewController> viewer = m_pdfViewController;
    m_bookmarkVC->setCurrentPageSource([viewer] { return viewer ? viewer->currentPage() : 0; });
}

void PDFViewController::buttonBookmarkTouched() {
    const QSize screen = isViewLoaded() ? view()->size() : ui::Device::screenSize();
    if (isPhone()) {
        ui::NavigationController* navigation = navigationController();
        if (!navigation) {
            LOG_WARN(QStringLiteral("The bookmark list needs a navigation stack on phones"));
            return;
        }
        // The list is given the document's bookmarks and the current page here as well: without them it would
        // show the kit's own storage and add bookmarks for page 0.
        makeBookmarkList();
        // The pushed list needs the bar for its way back, even when a choice of the outline brought the
        // screen back with the bar hidden.
        showNavBar(true, false);
        pushCover(m_bookmarkVC);
        return;
    }
    dismissPopover(m_tocPopover, true);
    if (!m_bookmarkPopover) {
        makeBookmarkList();
        m_bookmarkPopover = new ui::NavigationController(m_bookmarkVC, this);
        m_bookmarkPopover->setObjectName(QStringLiteral("bookmarkPopover"));
        m_bookmarkVC->setPopController(m_bookmarkPopover);
        m_bookmarkPopover->setPreferredContentSize(QSize(qRound(screen.width() * 0.7), qRound(screen.height() * 0.7)));
    }
    togglePopover(m_bookmarkPopover, m_bookmarkItem);
}

void PDFViewController::buttonTocTouched() {
    const QSize screen = isViewLoaded() ? view()->size() : ui::Device::screenSize();
    if (isPhone()) {
        ui::NavigationController* navigation = navigationController();
        if (!navigation) {
            LOG_WARN(QStringLiteral("The outline needs a navigation stack on phones"));
            return;
        }
        if (!m_tocVC) {
            m_tocVC = new QVPDFTOCViewController(QRect(QPoint(0, 0), screen));
        }
        showNavBar(true, false);
        pushCover(m_tocVC);
        return;
    }
    dismissPopover(m_bookmarkPopover, true);
    if (!m_tocPopover) {
        // Titles and page numbers need a column, not the screen: four fifths of a wide screen would leave the
        // numbers far from their titles. A narrow tablet gets four fifths of its width.
        const QRect frame(0, 0, std::min(qRound(screen.width() * 0.8), kTocPopoverMaxWidth),
                          qRound(screen.height() * 0.7));
        m_tocVC = new QVPDFTOCViewController(frame);
        m_tocPopover = new ui::NavigationController(m_tocVC, this);
        m_tocPopover->setObjectName(QStringLiteral("tocPopover"));
        m_tocVC->setPopController(m_tocPopover);
        m_tocPopover->setPreferredContentSize(frame.size());
    }
    togglePopover(m_tocPopover, m_tocItem);
}

void PDFViewController::togglePopover(ui::NavigationController* popover, ui::BarButtonItem* anchor) {
    if (!popover) {
        return;
    }
    if (popover->presentingViewController()) {
        popover->dismiss(true);
        return;
    }
    if (anchor) {
        popover->setPopoverSource(anchor);
    }
    present(popover, ui::PresentationStyle::Popover, true);
}

void PDFViewController::dismissPopover(ui::NavigationController* popover, bool animated) {
    if (popover && popover->presentingViewController()) {
        popover->dismiss(animated);
    }
}

void PDFViewController::dismissPopovers(bool animated) {
    dismissPopover(m_tocPopover, animated);
    dismissPopover(m_bookmarkPopover, animated);
}

// --- Presentation mode and video -------------------------------------------------------------------------------

void PDFViewController::buttonPresentationTouched() {
    m_presentationMode = !m_presentationMode;
    setPrensentationMode(m_presentationMode);
}

void PDFViewController::setPrensentationMode(bool on) {
    auto* window = qobject_cast<CustWindow*>(this->window());
    if (!window && AppDelegate::sharedDelegate()) {
        window = AppDelegate::sharedDelegate()->window();
    }
    if (!window) {
        LOG_WARN(QStringLiteral("No app window to switch presentation mode on"));
        return;
    }
    window->activatePresentation(on);
}

void PDFViewController::videoBoundsChanged(const QRectF& oldBounds, const QRectF& newBounds) {
    if (oldBounds.size().isEmpty() || newBounds.size().isEmpty() || oldBounds.size() == newBounds.size()) {
        return;
    }
    // On a desktop the screen the app has is its window, whatever its size: a video is full screen when it covers
    // the window.
    const QSize screen = isViewLoaded() && view()->window() ? view()->window()->size() : ui::Device::screenSize();
    const bool fullScreen = newBounds.contains(QRectF(QPointF(0, 0), screen));
    if (fullScreen) {
        LOG_INFO(QStringLiteral("Fullscreen"));
        m_isPresentingViewController = true;
        if (m_pdfViewController) {
            m_pdfViewController->setAllowDealloc(false);
        }
    } else {
        LOG_INFO(QStringLiteral("Normal Screen"));
        m_isPresentingViewController = false;
        if (m_pdfViewController) {
            m_pdfViewController->setAllowDealloc(true);
        }
    }
}
