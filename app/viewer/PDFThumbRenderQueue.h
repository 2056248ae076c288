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

    // Takes the file of the open document (main thread) as the one to digest. The digest itself is made by the first
    // caller of getDocumentHash, normally a render on the queue's threads: reading a large document through must not
    // hold up the main thread.
    void calcDocumentHash();
    // 32 lower-case hexadecimal digits of the file taken last; computed first when there is none yet. Empty when no
    // document could be read: pictures are then rendered every time and not stored.
    QString getDocumentHash();

    // "<tmp>/<digest>", created when missing; empty without a digest. Callable from any thread.
    QString cachePath();
    // "<tmp>/<digest>/<page>.png"; empty without a digest.
    QString cachePathForPage(qint64 pageNumber);

private:
    dispatch::OperationQueue m_queue;
    // Held while a file is digested, so that the renders starting together read it once.
    QMutex m_digestMutex;
    // Guards the four below; never held while reading the file, so that the main thread never waits for a digest.
    mutable QMutex m_hashMutex;
    QString m_documentPath;
    QString m_documentHash;
    // Whether the file taken last was digested (or found unreadable).
    bool m_digested = false;
    // Counts the files taken, so that a digest finished after the next file was taken is not stored.
    quint64 m_generation = 0;
};
