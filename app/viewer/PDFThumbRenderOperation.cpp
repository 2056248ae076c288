#include "app/viewer/PDFThumbRenderOperation.h"

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/viewer/PDFThumbRenderQueue.h"
#include "platform/core/Dispatch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

qreal mainScreenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::max<qreal>(1.0, screen->devicePixelRatio()) : 1.0;
}

// `path` is "<tmp>/<digest>/<page>.png", as the queue names it.
void writePng(const QString& path, const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return;
    }
    // Written whole or not at all, owner-only and never through a link out of the container, so that a concurrent
    // reader never loads half a picture; a failure only costs a render next time.
    const QFileInfo file(path);
    QVProtectedFileManager::sharedInstance().writeProtectedDataToDirectory(QVProtectedFileManager::kTemporaryDirectory,
                                                                           file.dir().dirName(), png, file.fileName());
}

}  // namespace

PDFThumbRenderOperation::PDFThumbRenderOperation(qint64 pageNumber, qint64 largestPixelSize, CompletionBlock completion)
    : m_pageNumber(pageNumber),
      m_largestPixelSize(largestPixelSize),
      m_screenScale(mainScreenScale()),
      m_completion(std::move(completion)) {
    // Pictures come after the pages the user looks at.
    setQueuePriority(QueuePriority::Low);
}

QImage PDFThumbRenderOperation::image() const {
    std::lock_guard lock(m_resultMutex);
    return m_image;
}

bool PDFThumbRenderOperation::loadedFromCache() const {
    std::lock_guard lock(m_resultMutex);
    return m_fromCache;
}

QSize PDFThumbRenderOperation::pictureSize(const QSizeF& shownBox, qint64 largestPixelSize) {
    const qreal longer = std::max(shownBox.width(), shownBox.height());
    // A file's box may hold numbers too large for a double (or their differences, not a number at all); such a page
    // makes no picture rather than an undefined conversion below.
    if (shownBox.isEmpty() || !std::isfinite(shownBox.width()) || !std::isfinite(shownBox.height()) ||
        largestPixelSize <= 0) {
        return {};
    }
    const qreal scale = qreal(largestPixelSize) / longer;
    const auto even = [](qreal value) {
        const qint64 whole = static_cast<qint64>(value);
        return int(whole - whole % 2);
    };
    return QSize(even(shownBox.width() * scale), even(shownBox.height() * scale));
}

void PDFThumbRenderOperation::main() {
    const QString cacheFile = PDFThumbRenderQueue::sharedInstance().cachePathForPage(m_pageNumber);
    QImage cached;
    if (!cacheFile.isEmpty() && QFile::exists(cacheFile) && cached.load(cacheFile, "PNG")) {
        deliver(cached, true);
        return;
    }
    bool stopped = false;
    const QImage image = render(&stopped);
    if (stopped) {
        finish();
        return;
    }
    if (!image.isNull() && !cacheFile.isEmpty()) {
        writePng(cacheFile, image);
    }
    deliver(image, false);
}

QImage PDFThumbRenderOperation::render(bool* stopped) const {
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(int(m_pageNumber));
    if (!page || !page->engines()) {
        return {};
    }
    QSizeF shown = page->effectiveBox().size();
    if (page->rotationAngle() == 90 || page->rotationAngle() == 270) {
        shown.transpose();
    }
    const QSize points = pictureSize(shown, m_largestPixelSize);
    const QSize pixels(int(points.width() * m_screenScale), int(points.height() * m_screenScale));
    if (pixels.isEmpty()) {
        return {};
    }
    // Where a cancel is looked at before drawing, the expensive part. Once drawn, the picture is worth keeping in
    // the cache even if nobody waits for it any more; only its delivery is dropped then.
    if (isCancelled()) {
        *stopped = true;
        return {};
    }
    // A page the engine fails on gets no picture, so that a blank one is never stored for it.
    return PageRenderer::onWhite(
        PageRenderer::standard()->renderFitted(*page, QSizeF(pixels), /*centred*/ 2, 1.0, PageRenderer::kQualityHigh));
}

void PDFThumbRenderOperation::deliver(const QImage& image, bool fromCache) {
    {
        std::lock_guard lock(m_resultMutex);
        m_image = image;
        m_fromCache = fromCache;
    }
    CompletionBlock completion = m_completion;
    if (completion && !isCancelled()) {
        auto self = std::static_pointer_cast<PDFThumbRenderOperation>(shared_from_this());
        // Posted before the operation counts as finished, so that whoever waits for the queue to empty finds the
        // picture on its way. Cancelling happens on the main thread, so looking again there is what keeps a late
        // picture off a cell that has moved on to another page.
        dispatch::mainQueue().async([self, completion = std::move(completion), image] {
            if (!self->isCancelled()) {
                completion(image);
            }
        });
    }
    finish();
}
