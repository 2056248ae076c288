#pragma once

#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFPage.h"
#include "platform/core/Error.h"

#include <QRectF>
#include <QString>
#include <QUrl>

#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

// Raised for a programming error of the caller: opening an address that is not a local file.
class QVPDFAnnotationManager;
class QVPDFSelectionManager;

class PDFOpenException : public std::runtime_error {
public:
    explicit PDFOpenException(const std::string& reason) : std::runtime_error(reason) {}
    static constexpr const char* name() { return "PDFOpenException"; }
    std::string reason() const { return what(); }
};

// The one open PDF document of the process. Opening and closing run on the main thread; pages (and through
// them the engines) may be used on any thread and keep the file's engines alive after a close.
class QVPDFDocument {
public:
    inline static constexpr char kErrorDomain[] = "QVPDFDocument";
    inline static constexpr char kClosedNotification[] = "pdfClosedEvent";

    // Made on first use.
    static QVPDFDocument& getInstance();

    // A second instance is a programming error and aborts with "Duplication initialization of PDFDocument".
    QVPDFDocument();
    ~QVPDFDocument();
    QVPDFDocument(const QVPDFDocument&) = delete;
    QVPDFDocument& operator=(const QVPDFDocument&) = delete;

    // Closes any open document first, then opens `url`. Exactly one of the callbacks has run when this returns,
    // except for an address that is not a file address, which throws PDFOpenException and calls neither.
    void openDocument(const QUrl& url, const std::function<void()>& completion,
                      const std::function<void(const Error&)>& error);
    void closeDocument();

    // A reading of one local file made ahead of its opening, so that the main thread never waits for it: qpdf's
    // reading (recovery included) and the pixel engine's, both made by prepareDocument.
    struct Prepared {
        QString localFilePath;
        // Empty when the file is refused: it cannot be read, has no page, or no page of it can be drawn.
        std::shared_ptr<QVPDFEngines> engines;
        QString failure;
    };
    // Reads `localFilePath` as openDocument would and loads its pixel engine too; any thread. The pixel engine
    // belongs to the application's thread.
    static std::shared_ptr<const Prepared> prepareDocument(const QString& localFilePath);
    // Main thread. The next openDocument of that same file takes `prepared` instead of reading the file (and refuses
    // it at once when it was refused); an open of another file drops it; nullptr drops it now.
    void setPreparedDocument(std::shared_ptr<const Prepared> prepared) { m_prepared = std::move(prepared); }

    // The open document's engines; empty when closed.
    std::shared_ptr<const QVPDFEngines> getDocument() const;
    // Same as getDocument(), under the name the renderers use.
    std::shared_ptr<const QVPDFEngines> engines() const { return getDocument(); }
    bool isOpen() const { return getDocument() != nullptr; }

    // The catalog of the open document (an uninitialised handle when closed). The handle belongs to the shared qpdf
    // instance: use it on the main thread, or inside engines()->withQpdf().
    QPDFObjectHandle getCatalog() const;
    // Empty when closed or when the number is outside 1..count.
    QVPDFPageRef getPage(int pageNumber) const;
    int getNumberOfPages() const;

    // The page's effective box fitted into `target`, centred, relative to the target's own origin; an empty
    // target gives the effective box itself (width and height swapped for a quarter-turned page).
    static QRectF getRectForPage(const QVPDFPage& page, const QRectF& target);
    static QRectF getRectForPage(const QVPDFPageRef& page, const QRectF& target);

    // The address text of the opened file, without any "file://localhost".
    QString getFilePath() const { return m_filePath; }
    QString fileName() const { return m_fileName; }

    // The annotations of the open document: made on first use, kept across documents (emptied on close). Main
    // thread only.
    QVPDFAnnotationManager& annotationManager();
    void setAnnotationManager(std::unique_ptr<QVPDFAnnotationManager> manager);
    // The keyword matches of the open document: made on first use, emptied and dropped on close. Main thread only.
    QVPDFSelectionManager& selectionManager();
    void setSelectionManager(std::unique_ptr<QVPDFSelectionManager> manager);
    // Whether a selection manager exists now (none from a close until the next use).
    bool hasSelectionManager() const { return m_selectionManager != nullptr; }

    void setRenderingQuality(int quality) { m_interQuality = quality; }
    int getRenderingQuality() const { return m_interQuality; }

private:
    void setEngines(std::shared_ptr<const QVPDFEngines> engines);

    // Render queues ask for pages while the main thread may close the document: the pointer itself is guarded,
    // the engines it points to stay alive for whoever copied it.
    mutable std::mutex m_enginesMutex;
    std::shared_ptr<const QVPDFEngines> m_engines;
    std::shared_ptr<const Prepared> m_prepared;
    QString m_filePath;
    QString m_fileName;
    std::unique_ptr<QVPDFAnnotationManager> m_annotationManager;
    std::unique_ptr<QVPDFSelectionManager> m_selectionManager;
    // Read by the render queues while the main thread may write it.
    std::atomic<int> m_interQuality = 3;
};

// Keeps a dictionary of the open document in a list; valid while the document is open.
class QVPDFDictionary {
public:
    QVPDFDictionary() = default;
    explicit QVPDFDictionary(QPDFObjectHandle dictionary) : m_dictionary(std::move(dictionary)) {}

    const QPDFObjectHandle& dictionary() const { return m_dictionary; }
    void setDictionary(QPDFObjectHandle dictionary) { m_dictionary = std::move(dictionary); }

private:
    QPDFObjectHandle m_dictionary;
};
