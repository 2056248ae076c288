/*
 * Holds the process-wide viewer services in one shared pointer, created as a PlainDocumentViewer
 * on first use, and provides the plain viewer's answers, which open nothing and build no screens.
 */
#include "app/shell/common/DocumentViewerServices.h"

#include "app/foundation/entities/File.h"
#include "platform/log/Log.h"

namespace {

std::shared_ptr<DocumentViewerServices>& sharedSlot() {
    // This is a function-local static, so it is built on the first call to shared() or
    // setShared(), not at program start.
    static std::shared_ptr<DocumentViewerServices> services = std::make_shared<PlainDocumentViewer>();
    return services;
}

}  // namespace

bool DocumentViewerServices::isPDF(File* file) const {
    return file != nullptr && file->isPDFFile();
}

DocumentViewerServices& DocumentViewerServices::shared() {
    // The reference stays valid only while the slot, or another shared_ptr, still holds that
    // instance; a later setShared can release it.
    return *sharedSlot();
}

void DocumentViewerServices::setShared(std::shared_ptr<DocumentViewerServices> services) {
    // Passing null puts a fresh plain viewer in place, so shared() never dereferences an empty
    // pointer.
    sharedSlot() = services ? std::move(services) : std::make_shared<PlainDocumentViewer>();
}

void PlainDocumentViewer::openFile(File* file, QWidget*, Completion, ErrorBlock) {
    ++m_openRequests;
    LOG_INFO(QStringLiteral("Opening documents is not available in this build; not opened: %1")
                 .arg(file && file->cmsID() ? QString::number(*file->cmsID()) : QStringLiteral("(none)")));
}

ui::ViewController* PlainDocumentViewer::fileViewControllerForFile(File*) {
    return nullptr;
}

ui::ViewController* DocumentViewerServices::fileViewControllerForShareFile(ShareFile*) {
    LOG_INFO(QStringLiteral("Opening link-basket items is not available in this build"));
    return nullptr;
}

ui::ViewController* PlainDocumentViewer::overlayForFileState(FileState*, ShelfViewController*) {
    return nullptr;
}
