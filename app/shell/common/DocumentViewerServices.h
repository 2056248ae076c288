#pragma once

#include "platform/core/Error.h"

#include <functional>
#include <memory>
#include <optional>

class File;
class FileState;
class QWidget;
class ShareFile;
class ShelfViewController;

namespace ui {
class ViewController;
}  // namespace ui

// What the shelves ask of the document viewer: open a document (downloading it first when needed), make the
// screen that shows it, and make the file-detail overlay of one file state. The viewer lives in a layer beside the
// shell, so the shelves reach it only through this interface, which start-up wires to the real viewer. Until then
// the shared instance is PlainDocumentViewer: a tap shows nothing, a double tap opens nothing and says so in the
// log.
class DocumentViewerServices {
public:
    using Completion = std::function<void()>;
    // An empty error means "no error to show": the caller decides from the connection what to tell the user.
    using ErrorBlock = std::function<void(const std::optional<Error>& error)>;

    virtual ~DocumentViewerServices() = default;

    // The file opener: when the file needs no download the completion runs at once; otherwise it is downloaded
    // with progress on `progressView` (a plain progress bar or the drawn progress circle, faded in while the
    // document comes) and the completion follows; without a connection the error block runs with
    // no error; a failed check or download runs it with the error. Blocks run on the main queue.
    virtual void openFile(File* file, QWidget* progressView, Completion completion, ErrorBlock failure) = 0;

    // The document screen prepared for `file`; nullptr when it cannot show the file (the caller reports an
    // opening failure). The caller takes the controller.
    virtual ui::ViewController* fileViewControllerForFile(File* file) = 0;
    // The document screen prepared for a link-basket item: its exported copy (with the item's own drawings) or its
    // whole document; nullptr when it cannot be shown. The caller takes the controller.
    virtual ui::ViewController* fileViewControllerForShareFile(ShareFile* shareFile);

    // Whether the document screen treats `file` as a PDF: its address ends in ".pdf" (any case), else its MIME
    // type is "application/pdf".
    virtual bool isPDF(File* file) const;

    // The file-detail overlay filled with `state`, for `shelf` to add as a child covering its view; nullptr when
    // there is none. The caller takes the controller.
    virtual ui::ViewController* overlayForFileState(FileState* state, ShelfViewController* shelf) = 0;

    // The instance the shelves use; PlainDocumentViewer until start-up sets another one.
    static DocumentViewerServices& shared();
    // Null brings back the plain stand-in.
    static void setShared(std::shared_ptr<DocumentViewerServices> services);
};

// The stand-in until the document viewer is wired: it opens nothing (the open request is logged and neither block
// runs, so the shelf shows no error for a feature that is not there) and has no overlay.
class PlainDocumentViewer final : public DocumentViewerServices {
public:
    void openFile(File* file, QWidget* progressView, Completion completion, ErrorBlock failure) override;
    ui::ViewController* fileViewControllerForFile(File* file) override;
    ui::ViewController* overlayForFileState(FileState* state, ShelfViewController* shelf) override;

    // How many open requests it has logged (tests check that a double tap reached the opener).
    int openRequests() const { return m_openRequests; }

private:
    int m_openRequests = 0;
};
