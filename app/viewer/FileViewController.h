#pragma once

#include "platform/store/ObjectID.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class DocumentActions;
class File;
class ImageZoomView;
class LoadView;
class MediaPlayerView;
class PDFViewController;
class ShareFile;

namespace ui {
class BarButtonItem;
}

// The file screen: one stored document of any kind. A PDF is shown by the PDF screen as a child, a picture in a
// zooming view, a sound or a film in the player, an office or text document by the PDF screen too, read-only, from
// the PDF converted from it (made on the spot, behind a busy overlay with a cancel, when no converted copy is there
// yet), and everything else in a web view that may read nothing of the container but the document itself. The caller
// opens the document first (openFileWithFile or openFile) and, when that succeeds, presents the screen full screen
// inside a navigation controller of its own.
//
// "Open in" hands a copy of the document, named after its title, to the desktop, which opens it in the program
// the user chose for its kind.
class FileViewController : public ui::ViewController {
    Q_OBJECT

public:
    using Completion = std::function<void(bool opened)>;

    explicit FileViewController(QObject* parent = nullptr);
    ~FileViewController() override;

    // Ready to be presented: true. A missing file or address, or an empty or missing stored copy, gives false; an
    // empty or missing copy also forgets the document's stored state for every user.
    bool openFileWithFile(File* file);
    // The same for a link-basket item: a PDF opens the item's own copy, anything else its file's stored document.
    bool openFileWithShareFile(ShareFile* shareFile);
    // The same with the answer through `completion`; for web content it comes once the content has loaded (or
    // failed to).
    void openFile(File* file, Completion completion);

    // A PDF by its address's extension, else by its MIME type.
    static bool isPDF(File* file);
    // The stored copy decodes as a picture.
    static bool isImage(File* file);
    // The stored copy is a sound or a film by its extension.
    static bool isMedia(File* file);

    File* currentFile() const { return m_currentFile; }
    ShareFile* currentShareFile() const { return m_currentShareFile; }
    PDFViewController* pdfViewController() const;
    ImageZoomView* imageView() const;
    // The web view of web content (a device::LocalFileWebView of the web and media module).
    QWidget* webView() const;
    MediaPlayerView* playerView() const;
    // A film document's player covers the screen full screen (it does so on the screen's first appearance).
    bool isPresentingVideoPlayer() const { return m_isPresentingVideoPlayer; }
    ui::BarButtonItem* quitButton() const { return m_quitButton; }
    ui::BarButtonItem* openInButton() const { return m_openInButton; }
    ui::BarButtonItem* actionButton() const { return m_actionButton; }
    // The actions of the action button and the read confirmation (also those of a PDF, which its screen shows).
    DocumentActions* documentActions() const;
    LoadView* loadingView() const;
    // Office and text documents: whether this screen shows one, the conversion under way, and the screen's message
    // when it cannot show the document (empty while there is none).
    bool isConvertedDocument() const { return m_converted; }
    bool isConverting() const { return m_conversionTicket != 0; }
    QString messageText() const;
    QWidget* conversionView() const { return m_conversionView; }
    // The overlay's cancel: ends the conversion and closes the screen.
    void cancelConversion();

    // "Quit": asks for the read confirmation when the document wants one, then closes the screen's presentation.
    void _hideView();
    // The action menu: favourite, download again, share.
    void buttonActionTouched();
    // Hands a share copy of the stored document to the desktop's program for its kind; false when there is no stored
    // document to hand on.
    bool openInButtonTouched();

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    bool prepare(File* file, ShareFile* shareFile);
    static bool hasUsableCopy(File* file);
    static void markRead(File* file);
    bool showPDF(File* file, ShareFile* shareFile);
    // The PDF screen as a child filling this one; `open` opens its document. False (and no child stays) when that
    // fails.
    bool addPDFScreen(const std::function<bool(PDFViewController*)>& open);
    void showContent(const QString& path);
    void showImage(const QString& path);
    void showWebContent(const QString& path);
    void showPlayer(const QString& path);
    void presentVideoPlayer();
    // The player back in this screen, below the bar.
    void embedPlayer();
    void showConvertedDocument(const QString& path, const QString& extension);
    bool showConvertedPDF(const QString& pdfPath);
    // A panel over the screen's black: a spinner when busy, a centred sentence and, when there is an action, one
    // button.
    struct Panel {
        QString name;
        bool busy = false;
        QString text;
        QString textName;
        QString buttonTitle = {};
        QString buttonName = {};
        std::function<void()> action = {};
    };
    QWidget* addPanel(const Panel& spec);
    void showConversionView();
    void removeConversionView();
    void showMessage(const QString& text, bool offerOpenIn);
    void setupRightBarButtons();
    void finishOpening(bool opened);
    QString storedPath() const;
    void closePresentation();
    void holdStoredCopy(File* file);

    File* m_currentFile = nullptr;
    ShareFile* m_currentShareFile = nullptr;
    ui::BarButtonItem* m_quitButton = nullptr;
    ui::BarButtonItem* m_openInButton = nullptr;
    ui::BarButtonItem* m_actionButton = nullptr;
    DocumentActions* m_actions = nullptr;
    QPointer<LoadView> m_loadView;
    Completion m_completionBlock;
    QPointer<PDFViewController> m_pdfViewController;
    QPointer<ImageZoomView> m_imageView;
    QPointer<QWidget> m_webView;
    bool m_webUnavailable = false;  // web content to show, but no module to show it with
    QPointer<MediaPlayerView> m_playerView;
    // Whether the player was shown once (a film goes full screen only the first time).
    bool m_played = false;
    bool m_isPresentingVideoPlayer = false;
    bool m_converted = false;
    quint64 m_conversionTicket = 0;
    QPointer<QWidget> m_conversionView;
    QPointer<QWidget> m_messageView;
    // The stored copy shown, kept from being overwritten by a new download while the screen is up.
    QString m_heldPath;
    std::optional<store::ObjectID> m_heldFile;
};
