#pragma once

#include "QVPDFKit/QVPDFPage.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QIODevice;
class QVPDFFileMapping;
class QPDF;
class QPDFPageObjectHelper;
class QPdfDocument;
class QVPDFDrawableCopy;
class QThread;

// The two engines of one open file: qpdf for objects (catalog, pages, dictionaries) and Qt PDF for pixels.
// Held by shared ownership: the document, and every render, tile or thumbnail task that works on the file, keep
// them alive until they end, so closing the document never frees them underneath a task.
//
// Opening parses the file once, with qpdf (a damaged file whose table hides its pages twice, see openQpdf). The pixel
// engine is loaded on the first call of pdfDocument(), from the same mapping of the file: listing pages, reading
// outlines and links, or printing page geometry never pay for it. That mapping is the process's one mapping of the
// file (see QVPDFFileMapping), which the annotations' reader shares too.
//
// Thread rules: the page list and the file path are immutable and free to read from any thread. pdfDocument() may
// be called from any thread, and the Qt PDF document serialises its own engine, so render() may be called from
// worker threads. The qpdf instance is not thread-safe: reach it only through withQpdf(), or give a background task
// family its own instance with openSeparateQpdf().
class QVPDFEngines : public std::enable_shared_from_this<QVPDFEngines> {
public:
    struct PdfDocumentDeleter {
        void operator()(QPdfDocument* document) const;
    };
    using PdfDocumentPtr = std::unique_ptr<QPdfDocument, PdfDocumentDeleter>;

    // Opens the object engine on a local file. Empty when it fails (a file that needs a user password included), or
    // when the file has no page to show; `failure` then says why, for the log. The pixel engine is checked only when
    // first used (see pdfDocument()), except for a damaged file whose pages were found by rebuilding its table (see
    // openQpdf): that one is refused at once unless the pixel engine reads the same pages.
    // The pixel engine lives on `home` (the calling thread when null), whose event loop deletes it when a worker lets
    // go of the engines last: a reading made on a worker for the main thread names the main thread.
    static std::shared_ptr<QVPDFEngines> open(const QString& localFilePath, QString* failure = nullptr,
                                              QThread* home = nullptr);
    // The object engine alone on a local file, for work that needs no pixels; empty when the file cannot be read
    // (one that needs a user password included), is no PDF (no "%PDF-" in its first 1024 bytes, or no object in it:
    // refused before anything tries to recover it, see refusedUnread), or its page tree cannot be listed safely (nested
    // too deep, or listing too many pages), `failure` then says why.
    //
    // A file whose catalogue or page tree a damaged cross-reference table hides (read as written, it has no
    // catalogue, or a page tree without a page) is read a second time with the table rebuilt from the objects in the
    // file, as the pixel engine reads such files; that reading is kept when it lists pages. Every opening of the same
    // file therefore sees the same pages: the document's, its separate instances', the export's.
    static std::unique_ptr<QPDF> openQpdf(const QString& localFilePath, QString* failure = nullptr);
    // openQpdf through the process's read-only mapping of the file (shared with every other reader of the same file,
    // see QVPDFFileMapping), which `mapping` receives and must outlive the instance: qpdf then finds each object in
    // memory instead of seeking in the file and reading it for every object, which dominates walks over many small
    // objects (a long outline). A file that cannot be mapped is read as openQpdf reads it. Downloads replace a
    // document by renaming a new file into its place, so a mapped file never changes underneath. `rebuilt`, when
    // given, says whether the file was damaged and read a second time (see openQpdf).
    //
    // With `recovery` None, a file whose table is damaged is not rebuilt at all (neither by qpdf nor as above) but
    // refused: for a quick reading that leaves damaged files to the one reading that recovers them.
    enum class Recovery { Allowed, None };
    static std::unique_ptr<QPDF> openMappedQpdf(const QString& localFilePath,
                                                std::shared_ptr<const QVPDFFileMapping>& mapping,
                                                QString* failure = nullptr, bool* rebuilt = nullptr,
                                                Recovery recovery = Recovery::Allowed);
    // Why the file is refused before qpdf reads it (no "%PDF-" in its first 1024 bytes, or no object anywhere in it:
    // qpdf's recovery of such a file can take minutes, only to fail), or nothing. A file that cannot be read is not
    // refused here.
    static QString refusedUnread(const QString& localFilePath);
    // Why the page tree of `qpdf` cannot be listed safely (nested too deep, or listing too many pages), or nothing.
    // It never lists the pages itself, and never recurses; it throws what qpdf throws.
    static QString unsafePageTree(QPDF& qpdf);
    // A page box (/MediaBox, /CropBox) read from its array of four numbers, normalised; empty when it is not one
    // or covers nothing (no width or height, or sides no number can hold).
    static std::optional<QRectF> boxFromArray(QPDFObjectHandle box);
    // What `page` shows and how it is turned, as the file gives it (inherited attributes included): a page without
    // a usable media box is taken to be US Letter, one without a usable crop box shows its whole media box.
    static QVPDFPage pageGeometry(QPDFPageObjectHelper& page, int pageNumber);

    ~QVPDFEngines();
    QVPDFEngines(const QVPDFEngines&) = delete;
    QVPDFEngines& operator=(const QVPDFEngines&) = delete;

    // The local file system path of the file.
    const QString& filePath() const { return m_filePath; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // Empty for a number outside 1..pageCount().
    QVPDFPageRef page(int pageNumber) const;

    // The pixel engine, loaded by the first call from whichever thread makes it and then kept; it belongs to the
    // thread that opened the file, and its render() may be called from any thread. Where it cannot load the file or
    // counts other pages than pageCount() (the page geometry would not match the pixels), it is loaded from a copy
    // that qpdf writes of the pages listed, as other readers draw such damaged files. Null when that fails too: the
    // reason is logged once, and every render of the file then comes out empty instead of showing wrong or white
    // pages.
    QPdfDocument* pdfDocument() const;
    // A pixel engine over `bytes`, read in place: it keeps its own reference to them, so bytes that merely wrap memory
    // (QByteArray::fromRawData over a mapping) must outlive it. Null when it cannot load them; `failure` says why.
    static PdfDocumentPtr loadPdfDocument(const QByteArray& bytes, QString* failure = nullptr);
    // How many pixel engines this process has loaded; a test hook, to show which paths leave the engine unloaded.
    static int pixelEnginesLoaded();
    // The pixel engine to draw `pageNumber` with: pdfDocument(), or for a page whose images it cannot draw, that of
    // a drawable copy (see QVPDFDrawableCopy). Any thread.
    QPdfDocument* pdfDocumentForPage(int pageNumber) const;

    // Runs fn(QPDF&) under the lock that serialises every use of the shared qpdf instance.
    template <typename Fn>
    auto withQpdf(Fn&& fn) const {
        std::lock_guard lock(m_qpdfMutex);
        return fn(*m_qpdf);
    }
    // A fresh qpdf instance of the same file for a background task family that must not wait for the lock;
    // empty when the file cannot be read any more.
    std::unique_ptr<QPDF> openSeparateQpdf() const;

private:
    QVPDFEngines() = default;
    // Reads the file from `bytes` when given, else from disk; then checks its page tree, and reads it again with its
    // table rebuilt when it lists no page (`rebuilt` then says whether that reading was kept).
    static std::unique_ptr<QPDF> readQpdf(const QString& localFilePath, const char* bytes, std::size_t size,
                                          QString* failure, bool* rebuilt, Recovery recovery = Recovery::Allowed);
    // A pixel engine reading `device` (opened, not sequential), which it takes as its child.
    static PdfDocumentPtr loadPdfDocumentFrom(QIODevice* device, QString* failure);
    // The pixel engine of this file with its page count checked, or null with `failure` set.
    PdfDocumentPtr loadCheckedPdfDocument(QString* failure) const;
    // A pixel engine over a copy of the file that qpdf writes from the object engine's reading, with one flat page
    // tree of exactly the pages listed: for a damaged file the pixel engine reads otherwise (a page count it trusts
    // that the tree does not hold, pages it cannot find). Null with `failure` set when it cannot be made or still
    // disagrees.
    PdfDocumentPtr loadRewrittenPdfDocument(QString* failure) const;
    // `document` moved to the thread that opened the file.
    void sendHome(QPdfDocument& document) const;

    QString m_filePath;
    // Before the instance, so that the instance goes first. Shared with the pixel engine, which reads the same bytes
    // and may be deleted later, on its own thread.
    std::shared_ptr<const QVPDFFileMapping> m_mapping;
    std::unique_ptr<QPDF> m_qpdf;
    mutable std::mutex m_qpdfMutex;
    // Where the pixel engine lives once loaded: the thread that opened the file, which runs its deferred deletion.
    QPointer<QThread> m_openingThread;
    mutable std::once_flag m_pdfDocumentOnce;
    mutable PdfDocumentPtr m_pdfDocument;
    std::unique_ptr<QVPDFDrawableCopy> m_drawableCopy;
    // Geometry only: a page handed out carries the engines, and a list of such pages here would keep the
    // engines alive for ever.
    std::vector<QVPDFPage> m_pages;
};
