#include "app/viewer/PDFThumbRenderQueue.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QUrl>

namespace {

// The document's file from the address text the kit keeps ("file:///..." with escapes, or a plain path).
QString localPathOfDocument() {
    const QString address = QVPDFDocument::getInstance().getFilePath();
    if (address.isEmpty()) {
        return {};
    }
    const QUrl url = QUrl::fromEncoded(address.toUtf8());
    return url.isLocalFile() ? url.toLocalFile() : address;
}

}  // namespace

PDFThumbRenderQueue& PDFThumbRenderQueue::sharedInstance() {
    static PDFThumbRenderQueue* instance = new PDFThumbRenderQueue;
    return *instance;
}

PDFThumbRenderQueue::PDFThumbRenderQueue() : m_queue(kMaxConcurrentOperations) {}

void PDFThumbRenderQueue::addRenderOperation(std::shared_ptr<PDFThumbRenderOperation> operation) {
    if (operation) {
        m_queue.addOperation(std::move(operation));
    }
}

int PDFThumbRenderQueue::count() const {
    return m_queue.operationCount();
}

void PDFThumbRenderQueue::calcDocumentHash() {
    const QString path = localPathOfDocument();
    if (path.isEmpty()) {
        return;
    }
    QMutexLocker lock(&m_hashMutex);
    // The same path is digested again: the file may have changed since.
    m_documentPath = path;
    m_documentHash.clear();
    m_digested = false;
    ++m_generation;
}

QString PDFThumbRenderQueue::getDocumentHash() {
    QMutexLocker digesting(&m_digestMutex);
    QString path;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_hashMutex);
        if (m_digested || (m_documentPath.isEmpty() && !dispatch::MainQueue::isCurrent())) {
            return m_documentHash;
        }
        path = m_documentPath;
        generation = m_generation;
    }
    if (path.isEmpty()) {
        // Asked on the main thread before the grid took a document: the kit's address is read there only.
        path = localPathOfDocument();
        if (path.isEmpty()) {
            return {};
        }
    }
    QString digest;
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Streamed, so that a large document is never held in memory twice.
    if (file.open(QIODevice::ReadOnly) && hash.addData(&file)) {
        digest = QString::fromLatin1(hash.result().toHex());
    } else {
        // Pictures of a file that cannot be read are never stored: they could only go into another document's folder.
        LOG_WARN(QStringLiteral("Cannot digest the document %1").arg(path));
    }
    QMutexLocker lock(&m_hashMutex);
    if (generation != m_generation) {
        // Another document was taken while this one was read; its pictures must not go into this one's folder.
        return {};
    }
    m_documentPath = path;
    m_documentHash = digest;
    m_digested = true;
    return digest;
}

QString PDFThumbRenderQueue::cachePath() {
    const QString digest = getDocumentHash();
    const QString tmp = core::Container::tmpPath();
    if (digest.isEmpty() || tmp.isEmpty()) {
        return {};
    }
    const QString path = QDir(tmp).filePath(digest);
    // Made on every call rather than once, because the system may empty the temporary folder at any time; an
    // existing folder is the normal case.
    QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString PDFThumbRenderQueue::cachePathForPage(qint64 pageNumber) {
    const QString folder = cachePath();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("%1.png").arg(pageNumber));
}
