/*
 * Answers the shelves' viewer calls by handing each one to the viewer's own parts: opening goes to
 * the shared file opener, a file screen is built and thrown away again when it cannot open its
 * document, and the overlay gets its shelf before it shows the file state.
 */
#include "app/viewer/DocumentViewer.h"

#include "app/viewer/FileOpener.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/OverlayViewController.h"

DocumentViewer::DocumentViewer() = default;
DocumentViewer::~DocumentViewer() = default;

void DocumentViewer::openFile(File* file, QWidget* progressView, Completion completion, ErrorBlock failure) {
    // The opener is one for the whole app, so an open that must fetch cancels any fetch still
    // running.
    FileOpener::sharedInstance().openFile(file, progressView, std::move(completion), std::move(failure));
}

ui::ViewController* DocumentViewer::fileViewControllerForFile(File* file) {
    auto* screen = new FileViewController;
    // A screen that cannot open the file is deleted here, so the caller gets null.
    if (!screen->openFileWithFile(file)) {
        delete screen;
        return nullptr;
    }
    return screen;
}

ui::ViewController* DocumentViewer::fileViewControllerForShareFile(ShareFile* shareFile) {
    auto* screen = new FileViewController;
    if (!screen->openFileWithShareFile(shareFile)) {
        delete screen;
        return nullptr;
    }
    return screen;
}

bool DocumentViewer::isPDF(File* file) const {
    return FileViewController::isPDF(file);
}

ui::ViewController* DocumentViewer::overlayForFileState(FileState* state, ShelfViewController* shelf) {
    auto* overlay = new OverlayViewController;
    overlay->setShelf(shelf);
    overlay->showFileState(state);
    return overlay;
}
