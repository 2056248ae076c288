#include "QVPDFKit/QVPDFEngines.h"

#include "QVPDFKit/QVPDFDrawableCopy.h"
#include "QVPDFKit/QVPDFFileMapping.h"
#include "QVPDFKit/QVPDFPageCopy.h"
#include "platform/log/Log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QThread>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace {

std::atomic<int> g_pixelEnginesLoaded = 0;

// The bytes of a mapped file, read in place by the pixel engine. It holds the mapping, because the engine may be
// deleted later on its own thread, after the engines that made it are gone.
class MappedBytesDevice : public QBuffer {
public:
    explicit MappedBytesDevice(std::shared_ptr<const QVPDFFileMapping> mapping) : m_mapping(std::move(mapping)) {
        setData(m_mapping->bytes());
    }

private:
    std::shared_ptr<const QVPDFFileMapping> m_mapping;
};

}  // namespace

void QVPDFEngines::PdfDocumentDeleter::operator()(QPdfDocument* document) const {
    // The last owner may be a render task on a worker thread; a QObject is deleted on its own thread.
    if (document->thread() == QThread::currentThread()) {
        delete document;
    } else {
        document->deleteLater();
    }
}

QVPDFEngines::~QVPDFEngines() = default;

std::shared_ptr<QVPDFEngines> QVPDFEngines::open(const QString& localFilePath, QString* failure, QThread* home) {
    std::shared_ptr<QVPDFEngines> engines(new QVPDFEngines());
    engines->m_filePath = localFilePath;
    engines->m_openingThread = home ? home : QThread::currentThread();

    bool rebuilt = false;
    // The pixel engine reads the same mapping later: a second mapping of the file would count every page both
    // engines touch twice in the process's resident memory.
    engines->m_qpdf = openMappedQpdf(localFilePath, engines->m_mapping, failure, &rebuilt);
    if (!engines->m_qpdf) {
        return nullptr;
    }

    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*engines->m_qpdf).getAllPages();
        engines->m_pages.reserve(pages.size());
        int pageNumber = 1;
        for (QPDFPageObjectHelper& page : pages) {
            engines->m_pages.push_back(pageGeometry(page, pageNumber++));
        }
    } catch (const std::exception& exception) {
        if (failure) {
            *failure = QString::fromLocal8Bit(exception.what());
        }
        return nullptr;
    }
    if (engines->m_pages.empty()) {
        // An empty viewer would be all the user got: a file without a page to show is refused like one that cannot
        // be read at all.
        if (failure) {
            *failure = QStringLiteral("The document has no page to show");
        }
        return nullptr;
    }
    engines->m_drawableCopy = std::make_unique<QVPDFDrawableCopy>(engines->pageCount());
    if (rebuilt) {
        // The pages of a damaged file are only worth showing when they can be drawn: the pixel engine, which the
        // viewer needs at once anyway, is asked now whether it reads the same pages. Healthy files stay lazy.
        LOG_WARN(QStringLiteral("The PDF %1 is damaged: its pages were found by rebuilding its cross-reference table")
                     .arg(QFileInfo(localFilePath).fileName()));
        if (!engines->pdfDocument()) {
            if (failure) {
                *failure = QStringLiteral("The pixel engine cannot draw the pages found in the damaged file");
            }
            return nullptr;
        }
    }
    return engines;
}

QVPDFEngines::PdfDocumentPtr QVPDFEngines::loadPdfDocument(const QByteArray& bytes, QString* failure) {
    auto* buffer = new QBuffer();
    buffer->setData(bytes);
    return loadPdfDocumentFrom(buffer, failure);
}

QVPDFEngines::PdfDocumentPtr QVPDFEngines::loadPdfDocumentFrom(QIODevice* device, QString* failure) {
    g_pixelEnginesLoaded.fetch_add(1, std::memory_order_relaxed);
    PdfDocumentPtr document(new QPdfDocument());
    device->setParent(document.get());
    QPdfDocument::Error pdfError = QPdfDocument::Error::FileNotFound;
    if (device->isOpen() || device->open(QIODevice::ReadOnly)) {
        // Not a sequential device, so the document is loaded (or has failed) when this returns.
        document->load(device);
        if (document->status() == QPdfDocument::Status::Ready) {
            pdfError = QPdfDocument::Error::None;
        } else if (pdfError = document->error(); pdfError == QPdfDocument::Error::None) {
            pdfError = QPdfDocument::Error::Unknown;
        }
    }
    if (pdfError != QPdfDocument::Error::None) {
        if (failure) {
            *failure =
                QStringLiteral("The pixel engine cannot load the file (error %1)").arg(static_cast<int>(pdfError));
        }
        return nullptr;
    }
    return document;
}

int QVPDFEngines::pixelEnginesLoaded() {
    return g_pixelEnginesLoaded.load(std::memory_order_relaxed);
}

QVPDFEngines::PdfDocumentPtr QVPDFEngines::loadCheckedPdfDocument(QString* failure) const {
    PdfDocumentPtr document;
    if (m_mapping) {
        // In place: the engine reads a block with a seek and a read each, which from the mapping is a copy in memory
        // instead of two system calls.
        document = loadPdfDocumentFrom(new MappedBytesDevice(m_mapping), failure);
    } else {
        // A file that could not be mapped. The pixel engine reads it in the pieces it needs, a byte at a time while
        // it rebuilds a damaged cross-reference table, with a seek before each. A buffered file refills 16 KB after
        // every seek, which made opening a damaged file of 1 MB take over a second; unbuffered, each piece is one
        // read of its own size.
        auto* file = new QFile(m_filePath);
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            delete file;
            if (failure) {
                *failure = QStringLiteral("The pixel engine cannot read the file");
            }
            return nullptr;
        }
        document = loadPdfDocumentFrom(file, failure);
    }
    if (!document) {
        return nullptr;
    }
    if (pageCount() != document->pageCount()) {
        if (failure) {
            *failure = QStringLiteral("The engines disagree on the page count (%1 and %2)")
                           .arg(pageCount())
                           .arg(document->pageCount());
        }
        return nullptr;
    }
    sendHome(*document);
    return document;
}

void QVPDFEngines::sendHome(QPdfDocument& document) const {
    // Made on whichever thread drew first; kept where the file was opened, whose event loop deletes it later when
    // a worker lets go of the engines last.
    if (QThread* home = m_openingThread.data(); home && home != document.thread()) {
        document.moveToThread(home);
    }
}

QVPDFEngines::PdfDocumentPtr QVPDFEngines::loadRewrittenPdfDocument(QString* failure) const {
    // An instance of its own, read as the shared one was (its table rebuilt where that one's was), so that it lists
    // the same pages; from the same mapping, which outlives it here: read from the file, each object costs a seek and
    // a read, which on a table of 300,000 entries took seconds.
    std::unique_ptr<QPDF> qpdf =
        m_mapping ? readQpdf(m_filePath, m_mapping->data(), m_mapping->size(), nullptr, nullptr) : openSeparateQpdf();
    if (!qpdf) {
        *failure = QStringLiteral("the file cannot be read again");
        return nullptr;
    }
    QByteArray bytes;
    try {
        QPDF copy;
        copy.emptyPDF();
        copy.setSuppressWarnings(true);
        // Of the catalogue, what changes what a page shows: optional content says which layers are hidden.
        if (!qvpdf::pagecopy::copyPages(*qpdf, copy, QFileInfo(m_filePath).size(), {"/OCProperties"}, failure)) {
            return nullptr;
        }
        bytes = qvpdf::pagecopy::written(copy);
    } catch (const std::exception& exception) {
        *failure = QStringLiteral("the copy cannot be written (%1)").arg(QString::fromLocal8Bit(exception.what()));
        return nullptr;
    }
    PdfDocumentPtr document = loadPdfDocument(bytes, failure);
    if (!document) {
        return nullptr;
    }
    if (document->pageCount() != pageCount()) {
        *failure =
            QStringLiteral("the copy's page count differs (%1 and %2)").arg(pageCount()).arg(document->pageCount());
        return nullptr;
    }
    sendHome(*document);
    return document;
}

QPdfDocument* QVPDFEngines::pdfDocument() const {
    std::call_once(m_pdfDocumentOnce, [this] {
        QString failure;
        m_pdfDocument = loadCheckedPdfDocument(&failure);
        if (m_pdfDocument) {
            return;
        }
        // A damaged file the pixel engine reads otherwise than qpdf would draw nothing at all; other readers draw
        // it, from the pages they find. Healthy files never come here.
        QString copyFailure;
        m_pdfDocument = loadRewrittenPdfDocument(&copyFailure);
        const QString name = QFileInfo(m_filePath).fileName();
        if (m_pdfDocument) {
            LOG_WARN(QStringLiteral("The PDF %1 is drawn from a copy of its pages: %2").arg(name, failure));
        } else {
            LOG_ERROR(
                QStringLiteral("Cannot draw the PDF %1: %2; no drawable copy: %3").arg(name, failure, copyFailure));
        }
    });
    return m_pdfDocument.get();
}

QPdfDocument* QVPDFEngines::pdfDocumentForPage(int pageNumber) const {
    QPdfDocument* copy = m_drawableCopy ? m_drawableCopy->documentFor(*this, pageNumber) : nullptr;
    return copy ? copy : pdfDocument();
}

QVPDFPageRef QVPDFEngines::page(int pageNumber) const {
    if (pageNumber < 1 || pageNumber > pageCount()) {
        return nullptr;
    }
    const QVPDFPage& geometry = m_pages[static_cast<size_t>(pageNumber - 1)];
    return std::make_shared<const QVPDFPage>(shared_from_this(), pageNumber, geometry.mediaBox(), geometry.cropBox(),
                                             geometry.rotationAngle());
}

std::unique_ptr<QPDF> QVPDFEngines::openSeparateQpdf() const {
    return openQpdf(m_filePath, nullptr);
}
