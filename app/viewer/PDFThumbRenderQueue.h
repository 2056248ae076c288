#pragma once

#include "app/viewer/PDFThumbRenderOperation.h"
#include "platform/core/OperationQueue.h"

#include <QMutex>
#include <QString>

#include <memory>

// The one queue that renders page pictures for the page grid, at most five at a time, and the place where they are
// kept: "<tmp>/<MD5 of the document's bytes>/<page>.png". Keying the folder by content rather than by path lets a
// document that was moved or stored twice reuse its pictures, while a changed document never shows stale ones.
// The folders are never cleaned here; the temporary folder is the system's to empty.
class PDFThumbRenderQueue {
public:
    static constexpr int kMaxConcurrentOperations = 5;

    static PDFThumbRenderQueue& sharedInstance();

    PDFThumbRenderQueue();
    PDFThumbRenderQueue(const PDFThumbRenderQueue&) = delete;
    PDFThumbRenderQueue& operator=(const PDFThumbRenderQueue&) = delete;

    void addRenderOperation(std::shared_ptr<PDFThumbRenderOperation> operation);
    // Operations queued or running.
    int count() const;
    dispatch::OperationQueue& operationQueue() { return m_queue; }

    // Digests the file of the open document (main thread). A file that cannot be read leaves the digest as it was.
    void calcDocumentHash();
    // 32 lower-case hexadecimal digits; computed first when there is none yet. Empty when no document could be read:
    // pictures are then rendered every time and not stored.
    QString getDocumentHash();

    // "<tmp>/<digest>", created when missing; empty without a digest. Callable from any thread.
    QString cachePath();
    // "<tmp>/<digest>/<page>.png"; empty without a digest.
    QString cachePathForPage(qint64 pageNumber);

private:
    QString storedHash() const;

    dispatch::OperationQueue m_queue;
    mutable QMutex m_hashMutex;
    QString m_documentHash;
};
