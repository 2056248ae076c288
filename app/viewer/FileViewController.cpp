/*
 * Opens one stored document and shows it with the viewer its kind needs: a PDF child screen, a PDF
 * child screen fed by a converted copy, a zooming picture, a media player or a web view. The entry
 * points check the file and then call prepare, which marks the document read, sets the titles,
 * holds the stored copy and picks the viewer. openFile keeps its completion in m_completionBlock,
 * and finishOpening answers it at most once: at once for most kinds, when a web view finishes
 * loading, or in the destructor. Callbacks that may outlive the screen, such as conversion, web
 * loading, dialogs and the player's exit, reach it through a QPointer and do nothing once it is
 * gone.
 */
#include "app/viewer/FileViewController.h"

#include "app/backend/FileDownloadOperation.h"
#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/shell/start/TabBarItems.h"
#include "app/viewer/DocumentActions.h"
#include "app/viewer/FullScreenPlayerViewController.h"
#include "app/viewer/ImageZoomView.h"
#include "app/viewer/MediaPlayerView.h"
#include "app/viewer/PDFViewController.h"
#include "platform/core/Container.h"
#include "platform/device/MediaPlayer.h"
#include "platform/device/SystemOpener.h"
#include "platform/device/WebMediaDevices.h"
#include "platform/device/WebMediaModule.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QVBoxLayout>

namespace {

// The cast assumes the QVBoxLayout that loadView installs; prepare calls loadViewIfNeeded before
// any show method adds to it.
QVBoxLayout* contentLayout(QWidget* view) {
    return static_cast<QVBoxLayout*>(view->layout());
}

QString couldNotBeShownText() {
    return lang::text("DOCUMENT_NOT_SHOWN", "This document could not be shown.");
}

QString typeNotShownText() {
    return lang::text("DOCUMENT_TYPE_NOT_SHOWN", "This document type cannot be shown on this device.");
}

// The text of the message and the busy overlay: body size, white on the screen's black.
ui::Label* makeScreenLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new ui::Label(parent);
    label->setObjectName(name);
    label->setText(text);
    label->setNumberOfLines(3);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(17);
    label->setFont(font);
    label->setTextColor(Qt::white);
    label->setMinimumHeight(66);
    return label;
}

// A dark button over the screen's black, at least 160 by 44 pixels.
GradientButton* makeScreenButton(const QString& title, const QString& name, QWidget* parent) {
    auto* button = new GradientButton(title, parent);
    button->setObjectName(name);
    button->setDarkButton(true);
    button->setMinimumSize(160, 44);
    return button;
}

}  // namespace

// m_actions exists from construction on, so prepare and the bar button callbacks use it without a
// null check.
FileViewController::FileViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("FileViewController"));
    m_actions = new DocumentActions(this);
}

DocumentActions* FileViewController::documentActions() const {
    return m_actions;
}

PDFViewController* FileViewController::pdfViewController() const {
    return m_pdfViewController;
}
ImageZoomView* FileViewController::imageView() const {
    return m_imageView;
}
QWidget* FileViewController::webView() const {
    return m_webView;
}
MediaPlayerView* FileViewController::playerView() const {
    return m_playerView;
}
LoadView* FileViewController::loadingView() const {
    return m_loadView;
}

// Teardown runs in three steps: the pending conversion ends, a waiting caller is answered with
// false, and the held stored copy is released.
FileViewController::~FileViewController() {
    if (m_conversionTicket != 0) {
        // Nobody waits for the document any more: a conversion only this screen wanted ends.
        DocumentConversion::sharedInstance().cancel(m_conversionTicket);
        m_conversionTicket = 0;
    }
    if (m_completionBlock) {
        // A screen that goes before its content reported still answers its caller once.
        finishOpening(false);
    }
    if (!m_heldPath.isEmpty()) {
        // The document's record is looked up afresh: a sync may have removed it while the screen was up.
        const QString heldPath = m_heldPath;
        m_heldPath.clear();
        File* file = m_heldFile ? store::records::defaultContext().existing<File>(*m_heldFile) : nullptr;
        FileDownloadOperation::releaseOpenFile(heldPath, file ? Path::getContainedPath(file->filePath()) : QString());
    }
}

// The black window palette is the background that the panels' white labels and the spinner colour
// in addPanel are chosen against.
void FileViewController::loadView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::black);
    view->setPalette(palette);
    setView(view);

    m_quitButton = new ui::BarButtonItem(LanguageSwitcher::get(QStringLiteral("QUIT"), QStringLiteral("Quit")), this);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    // Quit goes through _hideView, so the read confirmation is asked before the screen is
    // dismissed.
    m_quitButton->setAction([this] { _hideView(); });
    m_quitButton->setClosesScreen(true);
    navigationItem()->setLeftBarButtonItem(m_quitButton);
}

// A null file is no PDF. Only the URL's path is looked at, case-insensitively:
// ".../Report.PDF?v=2" has the path "/Report.PDF", the suffix "PDF" and so matches.
bool FileViewController::isPDF(File* file) {
    if (!file) {
        return false;
    }
    if (QFileInfo(QUrl(file->fileURL()).path()).suffix().toLower() == QLatin1String("pdf")) {
        return true;
    }
    return file->mimeType() == QLatin1String("application/pdf");
}

bool FileViewController::isImage(File* file) {
    if (!file) {
        return false;
    }
    // An empty contained path gives false without opening anything on disk.
    const QString path = Path::getContainedPath(file->filePath());
    if (path.isEmpty()) {
        return false;
    }
    // Decoding the header is enough to know; the picture itself is read when it is shown.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // A format whose header yields no valid size counts as no picture and ends up in the web view.
    return reader.canRead() && reader.size().isValid();
}

// Only the file name's extension is used, never the content: "clip.mp4" maps to "video/mp4" and is
// media, while a name with no extension gets no audio or video type.
bool FileViewController::isMedia(File* file) {
    if (!file) {
        return false;
    }
    const QString name = QFileInfo(file->filePath()).fileName();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/"));
}

// Empty when no document is current yet, which openInButtonTouched and prepare treat as nothing to
// show.
QString FileViewController::storedPath() const {
    return m_currentFile ? Path::getContainedPath(m_currentFile->filePath()) : QString();
}

// The file must not be null; both callers check it first. A zero-byte copy counts as unusable just
// like a missing one. It also has a side effect: the record's stored state is deleted for every
// user before false is returned.
bool FileViewController::hasUsableCopy(File* file) {
    const QString path = Path::getContainedPath(file->filePath());
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isFile() && info.size() > 0) {
        return true;
    }
    LOG_WARN(QStringLiteral("The stored copy of document %1 is missing or empty; its stored state is removed")
                 .arg(file->cmsID() ? QString::number(*file->cmsID()) : QString()));
    file->deleteForAllUsers();
    return false;
}

// The read flag is saved asynchronously and a save error is only logged. Without a context the
// flag is set but not saved.
void FileViewController::markRead(File* file) {
    FileState* state = file ? file->fileStateForCurrentUser() : nullptr;
    if (!state) {
        return;
    }
    state->setRead(true);
    if (store::Context* context = state->managedObjectContext()) {
        context->saveWithCompletion([](bool, std::optional<Error> error) {
            if (error) {
                LOG_ERROR(error->logText());
            }
        });
    }
}

// Only when the stored copy is usable is prepare called; a failed check has already deleted the
// stored state.
bool FileViewController::openFileWithFile(File* file) {
    if (!file || file->fileURL().isEmpty()) {
        LOG_WARN(QStringLiteral("File or fileURL was nil"));
        return false;
    }
    if (!hasUsableCopy(file)) {
        return false;
    }
    return prepare(file, nullptr);
}

// Unlike openFileWithFile, the stored copy is not checked here, so nothing is deleted. For a
// non-PDF an empty stored path still makes prepare return false.
bool FileViewController::openFileWithShareFile(ShareFile* shareFile) {
    File* file = shareFile ? shareFile->file() : nullptr;
    if (!file || file->fileURL().isEmpty()) {
        LOG_WARN(QStringLiteral("File or fileURL was nil"));
        return false;
    }
    return prepare(file, shareFile);
}

// Early failures answer the completion directly without storing it. It is stored only once the
// checks pass, so that from then on finishOpening, the web load hook or the destructor answers it.
void FileViewController::openFile(File* file, Completion completion) {
    if (!file || file->fileURL().isEmpty()) {
        LOG_WARN(QStringLiteral("File or fileURL was nil"));
        if (completion) {
            completion(false);
        }
        return;
    }
    if (!hasUsableCopy(file)) {
        if (completion) {
            completion(false);
        }
        return;
    }
    m_completionBlock = std::move(completion);
    if (!prepare(file, nullptr)) {
        finishOpening(false);
        return;
    }
    // Pictures, PDFs and players are ready now; web content answers when it has loaded.
    if (m_webUnavailable) {
        // The web module is missing: the screen shows only its explanatory label, so the caller
        // hears false.
        finishOpening(false);
    } else if (!m_webView) {
        // No web view means a picture, player, PDF, converted document or message panel is already
        // in place, so the answer is true now. With a web view, loadFinished answers later.
        finishOpening(true);
    }
}

// The view is loaded first because every viewer adds its widget to the view's layout. The document
// is marked read and its copy held before the viewer is chosen, so this also happens when the
// document later turns out unshowable.
bool FileViewController::prepare(File* file, ShareFile* shareFile) {
    loadViewIfNeeded();
    markRead(file);
    setTitle(shareFile ? shareFile->customTitle() : file->title());
    navigationItem()->setTitle(title());
    m_actions->setDocument(file, shareFile);
    holdStoredCopy(file);
    if (isPDF(file)) {
        if (!showPDF(file, shareFile)) {
            return false;
        }
        // For a PDF the current document changes only on success. Other kinds set it before
        // showing because storedPath and showContent read m_currentFile.
        m_currentFile = file;
        m_currentShareFile = shareFile;
        return true;
    }
    m_currentFile = file;
    m_currentShareFile = shareFile;
    const QString path = storedPath();
    if (path.isEmpty()) {
        return false;
    }
    const QString extension = DocumentConversion::convertibleExtension(file->mimeType(), path);
    if (!extension.isEmpty()) {
        // The bar buttons are made before the conversion starts, because showConvertedPDF hands
        // m_openInButton to the PDF screen.
        m_converted = true;
        setupRightBarButtons();
        showConvertedDocument(path, extension);
        return true;
    }
    showContent(path);
    setupRightBarButtons();
    return true;
}

// Opening the same path again is a no-op, so a path is never held twice. The new path is held
// before the old one is released. The object ID is kept so that the destructor can look the record
// up again.
void FileViewController::holdStoredCopy(File* file) {
    const QString path = Path::getContainedPath(file->filePath());
    if (path.isEmpty() || path == m_heldPath) {
        return;
    }
    FileDownloadOperation::holdOpenFile(path);
    if (!m_heldPath.isEmpty()) {
        FileDownloadOperation::releaseOpenFile(m_heldPath, path);
    }
    m_heldPath = path;
    m_heldFile = file->objectID();
}

// The raw pointers are used only inside addPDFScreen's synchronous call to open.
bool FileViewController::showPDF(File* file, ShareFile* shareFile) {
    return addPDFScreen([file, shareFile](PDFViewController* pdf) {
        return shareFile ? pdf->openPDFWithShareFile(shareFile) : pdf->openPDFWithFile(file);
    });
}

// The child is added, sized and laid out before open runs, so the PDF screen has its geometry
// while loading. On failure all of this is undone and m_pdfViewController stays unchanged.
bool FileViewController::addPDFScreen(const std::function<bool(PDFViewController*)>& open) {
    auto* pdf = new PDFViewController;
    addChild(pdf);
    pdf->view()->setGeometry(view()->rect());
    contentLayout(view())->addWidget(pdf->view());
    QPointer<FileViewController> self(this);
    pdf->setHideHandler([self] {
        if (self) {
            self->_hideView();
        }
    });
    if (!open(pdf)) {
        pdf->view()->hide();
        pdf->view()->deleteLater();
        pdf->removeFromParent();
        pdf->deleteLater();
        return false;
    }
    m_pdfViewController = pdf;
    return true;
}

// Media is tested first, by extension, then pictures, by content. A file named like a film is
// handed to the player even if its content is a picture.
void FileViewController::showContent(const QString& path) {
    if (isMedia(m_currentFile)) {
        showPlayer(path);
    } else if (isImage(m_currentFile)) {
        showImage(path);
    } else {
        // Also a picture that does not decode: the web view shows what it can of it.
        showWebContent(path);
    }
}

// A converted copy left from before is reused. If it exists but will not open, a fresh conversion
// is started instead of giving up.
void FileViewController::showConvertedDocument(const QString& path, const QString& extension) {
    const QString existing = DocumentConversion::existingConvertedCopy(path);
    if (!existing.isEmpty() && showConvertedPDF(existing)) {
        return;
    }
    DocumentConversion& conversion = DocumentConversion::sharedInstance();
    if (!conversion.isAvailable()) {
        showMessage(typeNotShownText(), m_currentFile && m_currentFile->shareable());
        return;
    }
    showConversionView();
    const QPointer<FileViewController> self(this);
    // The ticket marks the conversion as under way, which isConverting reports. The callback
    // clears it before anything else, so a finished conversion is never cancelled later. When the
    // result is Converted but the PDF will not open, the message offers no Open in.
    m_conversionTicket = conversion.convert(path, extension, [self](const DocumentConversion::Result& result) {
        if (!self) {
            return;
        }
        self->m_conversionTicket = 0;
        self->removeConversionView();
        switch (result.state) {
            case DocumentConversion::State::Converted:
                if (!self->showConvertedPDF(result.pdfPath)) {
                    self->showMessage(couldNotBeShownText(), false);
                }
                break;
            case DocumentConversion::State::Unavailable:
                self->showMessage(typeNotShownText(), self->m_currentFile && self->m_currentFile->shareable());
                break;
            case DocumentConversion::State::Failed:
                self->showMessage(couldNotBeShownText(), false);
                break;
            case DocumentConversion::State::Cancelled:
                // The user left, or logged out: the screen goes with it.
                break;
        }
    });
}

// The reference capture of pdfPath holds only because addPDFScreen calls open before returning.
bool FileViewController::showConvertedPDF(const QString& pdfPath) {
    const bool opened = addPDFScreen([this, &pdfPath](PDFViewController* pdf) {
        // "Open in" hands on the document itself, never the PDF made from it.
        pdf->setExtraRightItems(m_openInButton ? QList<ui::BarButtonItem*>{m_openInButton}
                                               : QList<ui::BarButtonItem*>{});
        return pdf->openConvertedPDF(m_currentFile, pdfPath);
    });
    if (opened && isInAppearingHierarchy()) {
        // The conversion ended while the screen was up: the PDF screen appears now, on its own.
        m_pdfViewController->beginAppearanceTransition(true, false);
        m_pdfViewController->endAppearanceTransition();
    }
    return opened;
}

// The stretches above and below centre the spinner, the sentence and the button vertically.
QWidget* FileViewController::addPanel(const Panel& spec) {
    auto* panel = new QWidget(view());
    panel->setObjectName(spec.name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addStretch(1);
    if (spec.busy) {
        auto* spinnerRoom = new QWidget(panel);
        // A fixed square of the spinner's small side gives LoadView::showCentredIn a space of
        // known size to centre in.
        spinnerRoom->setFixedSize(LoadView::kSmallSide, LoadView::kSmallSide);
        layout->addWidget(spinnerRoom, 0, Qt::AlignHCenter);
        LoadView* spinner = LoadView::showCentredIn(spinnerRoom);
        // The veil dims what lies under it; over the screen's black it would only dim the spinner, which turns at
        // full strength instead, in the theme's highlight colour made readable on black.
        spinner->setIndicatorColor(
            ui::contrast::readableTextColor(Theme::activeTheme().highlightColor(), {QColor(Qt::black)},
                                            ui::contrast::kMinimumTextContrast, ui::contrast::kMinimumTextContrast));
        spinner->animateAlpha(1.0, LoadView::kFadeDuration);
    }
    layout->addWidget(makeScreenLabel(spec.text, spec.textName, panel));
    if (spec.action) {
        GradientButton* button = makeScreenButton(spec.buttonTitle, spec.buttonName, panel);
        // With this as the context the connection ends with the screen, so the action lambda's raw
        // this is not called afterwards.
        connect(button, &QAbstractButton::clicked, this, spec.action);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    contentLayout(view())->addWidget(panel);
    return panel;
}

void FileViewController::showConversionView() {
    m_conversionView =
        addPanel({QStringLiteral("conversionView"), true, lang::text("DOCUMENT_PREPARING", "Preparing the document…"),
                  QStringLiteral("conversionLabel"), lang::text("CANCEL", "Cancel"),
                  QStringLiteral("cancelConversionButton"), [this] { cancelConversion(); }});
}

// The panel is hidden now and deleted later, because this can run from the panel's own Cancel
// button while its clicked signal is still being delivered.
void FileViewController::removeConversionView() {
    if (m_conversionView) {
        m_conversionView->hide();
        m_conversionView->deleteLater();
        m_conversionView = nullptr;
    }
}

// If a Cancelled result still arrives after this, the callback finds no panel to remove and shows
// nothing.
void FileViewController::cancelConversion() {
    if (m_conversionTicket != 0) {
        DocumentConversion::sharedInstance().cancel(m_conversionTicket);
        m_conversionTicket = 0;
    }
    removeConversionView();
    closePresentation();
}

// Open in is offered only when the caller asks for it; the panel otherwise has a sentence and no
// button.
void FileViewController::showMessage(const QString& text, bool offerOpenIn) {
    Panel spec{QStringLiteral("messageView"), false, text, QStringLiteral("messageLabel")};
    if (offerOpenIn) {
        spec.buttonTitle = lang::text("OPEN_IN", "Open in…");
        spec.buttonName = QStringLiteral("messageOpenInButton");
        spec.action = [this] { openInButtonTouched(); };
    }
    m_messageView = addPanel(spec);
}

// The sentence is found by the label's object name in the message panel; empty when no message was
// shown.
QString FileViewController::messageText() const {
    const auto* label = m_messageView ? m_messageView->findChild<ui::Label*>(QStringLiteral("messageLabel")) : nullptr;
    return label ? label->text() : QString();
}

// setAutoTransform applies the picture's stored orientation. A copy that fails to decode falls
// back to the web view.
void FileViewController::showImage(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        showWebContent(path);
        return;
    }
    m_imageView = new ImageZoomView(image, view());
    contentLayout(view())->addWidget(m_imageView);
}

void FileViewController::showWebContent(const QString& path) {
    // The web view comes from the web and media module, loaded the first time web content is shown.
    QString why;
    auto* devices = qobject_cast<device::WebMediaDevices*>(device::webmedia::instance(&why));
    if (!devices) {
        // openFile reads this flag to answer false although a label is shown.
        m_webUnavailable = true;
        LOG_ERROR(QStringLiteral("Cannot show %1: %2").arg(QFileInfo(path).fileName(), why));
        contentLayout(view())->addWidget(makeScreenLabel(
            lang::text("WEB_CONTENT_UNAVAILABLE", "This document cannot be shown: the app's web viewer is missing."),
            QStringLiteral("webContentUnavailable"), view()));
        return;
    }
    const QPointer<FileViewController> self(this);
    device::DocumentWebViewHooks hooks;
    // Only one loading overlay is made, even if the web view starts loading more than once.
    hooks.loadStarted = [self] {
        if (self && !self->m_loadView) {
            self->m_loadView = LoadView::initWithFrame(self->view(), self->view()->rect());
        }
    };
    // Each finished load removes the overlay and reports the result. After the first call
    // finishOpening finds no completion, so later loads change nothing for the caller.
    hooks.loadFinished = [self](bool ok) {
        if (!self) {
            return;
        }
        if (self->m_loadView) {
            self->m_loadView->hide();
            self->m_loadView->deleteLater();
            self->m_loadView = nullptr;
        }
        self->finishOpening(ok);
    };
    // Links of the document to the web, mail or telephone go to the desktop's programs.
    hooks.linkActivated = [](const QUrl& url) { device::SystemOpener::openURL(url); };
    m_webView = devices->makeDocumentWebView(path, std::move(hooks), view());
    m_webView->setObjectName(QStringLiteral("fileWebView"));
    contentLayout(view())->addWidget(m_webView);
}

// Whether the player shows pictures is decided by the extension's MIME type. viewDidAppear later
// uses pictureView to decide on full screen.
void FileViewController::showPlayer(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    LOG_INFO(QStringLiteral("fileURL: %1").arg(QUrl::fromLocalFile(path).toString()));
    m_playerView = new MediaPlayerView(QUrl::fromLocalFile(path), m_currentFile->title(),
                                       type.name().startsWith(QLatin1String("video/")), view());
    contentLayout(view())->addWidget(m_playerView);
}

// The completion is moved out and the member cleared before it is called, so a completion that
// reopens or destroys the screen sees none pending and is never called twice. The explicit clear
// is needed because a moved-from std::function is left in an unspecified state.
void FileViewController::finishOpening(bool opened) {
    if (!m_completionBlock) {
        return;
    }
    Completion completion = std::move(m_completionBlock);
    m_completionBlock = nullptr;
    completion(opened);
}

// Each call makes new items and puts them in place of the old ones on the bar. Open in appears
// only for a shareable document.
void FileViewController::setupRightBarButtons() {
    QList<ui::BarButtonItem*> items;
    m_actionButton = new ui::BarButtonItem(TabBarItems::tabIcon(QStringLiteral("navbtn_action")), true, this);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setAction([this] { buttonActionTouched(); });
    items.append(m_actionButton);
    if (m_currentFile && m_currentFile->shareable()) {
        // Its own image: the action button beside it already shows the share arrow.
        m_openInButton = new ui::BarButtonItem(TabBarItems::tabIcon(QStringLiteral("btn_open_in")), true, this);
        m_openInButton->setObjectName(QStringLiteral("openInButton"));
        m_openInButton->setAction([this] { openInButtonTouched(); });
        items.append(m_openInButton);
    }
    navigationItem()->setRightBarButtonItems(items);
}

void FileViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The read confirmation warning is offered on every appearance, not just the first.
    m_actions->showReadConfirmationWarning();
    if (!m_playerView) {
        return;
    }
    if (m_isPresentingVideoPlayer) {
        // Back from the full-screen player: the film goes on here, where it left off.
        m_isPresentingVideoPlayer = false;
        embedPlayer();
    } else if (m_playerView->pictureView() && !m_played) {
        // A film opens full screen the first time the screen is shown.
        presentVideoPlayer();
    }
    // The player resumes on every appearance, including the return from full screen.
    m_played = true;
    m_playerView->player()->play();
}

// The flag is set before presenting because presenting makes this screen disappear, and
// viewWillDisappear must then leave the film playing. The exit handler embeds the player only if
// this screen is still alive and still shows that player.
void FileViewController::presentVideoPlayer() {
    auto* screen = new FullScreenPlayerViewController(m_playerView);
    const QPointer<FileViewController> self(this);
    screen->setExitHandler([self](MediaPlayerView* playerView) {
        if (self && playerView && playerView == self->m_playerView) {
            self->embedPlayer();
        }
    });
    m_isPresentingVideoPlayer = true;
    screen->presentOver(this);
}

// Both the exit handler and viewDidAppear may call this after full screen; the parent check makes
// the second call a no-op, so the player is not added to the layout twice.
void FileViewController::embedPlayer() {
    if (!m_playerView || m_playerView->parentWidget() == view()) {
        return;
    }
    m_playerView->setParent(view());
    contentLayout(view())->addWidget(m_playerView);
    m_playerView->show();
}

void FileViewController::buttonActionTouched() {
    m_actions->showActionMenu(m_actionButton);
}

void FileViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Covered by its own full-screen player, the film goes on there.
    if (m_playerView && !m_isPresentingVideoPlayer) {
        m_playerView->player()->pause();
    }
}

// Playback stops before the dialog is shown. The screen closes only once the confirmation's
// callback runs, and only if the screen still exists then.
void FileViewController::_hideView() {
    if (m_playerView) {
        m_playerView->player()->stop();
    }
    const QPointer<FileViewController> self(this);
    m_actions->showReadConfirmationDialog([self] {
        if (self) {
            self->closePresentation();
        }
    });
}

// Inside a navigation controller the whole navigation controller is dismissed, otherwise this
// screen. Nothing happens when neither was presented.
void FileViewController::closePresentation() {
    ui::ViewController* presented =
        navigationController() ? static_cast<ui::ViewController*>(navigationController()) : this;
    if (presented->presentingViewController()) {
        presented->dismiss(true);
    }
}

// True means the copy was started, not that a program opened it. A failed copy is reported through
// DocumentHandOver, and the captureless callback does not touch the screen.
bool FileViewController::openInButtonTouched() {
    const QString source = storedPath();
    if (source.isEmpty() || !m_currentFile) {
        return false;
    }
    // The desktop gets a copy of its own, never the stored file's path; the copy left by the last hand-over goes.
    DocumentHandOver::makeShareCopy(
        source, m_currentFile->title(), this,
        [](const std::optional<Error>& error, const QString& copy, DocumentHandOver::CopyKind) {
            if (error) {
                DocumentHandOver::showShareCopyFailed(*error);
                return;
            }
            DocumentHandOver::openInDefaultApplication(copy);
        });
    return true;
}
