#pragma once

#include "app/shell/common/DocumentViewerServices.h"

// The document viewer as the shelves reach it: the file opener makes a document ready, the file screen shows it,
// and a single tap shows the file-detail overlay.
class DocumentViewer final : public DocumentViewerServices {
public:
    DocumentViewer();
    ~DocumentViewer() override;

    void openFile(File* file, QWidget* progressView, Completion completion, ErrorBlock failure) override;
    ui::ViewController* fileViewControllerForFile(File* file) override;
    ui::ViewController* fileViewControllerForShareFile(ShareFile* shareFile) override;
    bool isPDF(File* file) const override;
    ui::ViewController* overlayForFileState(FileState* state, ShelfViewController* shelf) override;
};
