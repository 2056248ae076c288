#pragma once

#include "QVPDFKit/QVPDFPageDictForName.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <qpdf/QPDFObjGen.hh>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class QPDF;
class QPDFObjectHandle;
class QVPDFEngines;
class QVPDFToc;

// Told of each outline element as the walk finds it, on the main queue.
class PDFTocDelegate {
public:
    virtual ~PDFTocDelegate() = default;
    virtual void tocElementFound(QVPDFToc& toc, const QVariantMap& element) {
        Q_UNUSED(toc);
        Q_UNUSED(element);
    }
    // The elements that reach the main queue together, in outline order. By default each goes to tocElementFound
    // while this is still the walker's delegate; a delegate that shows them overrides this to update its view once
    // for all of them instead of once per element.
    virtual void tocElementsFound(QVPDFToc& toc, const QList<QVariantMap>& elements);
};

// Walks the outline (table of contents) of the open document into a flat list of elements in outline order,
// each a map {"title": text, "level": 0 for top entries and one more per level below, "page": page number or -1}.
//
// The walk runs on a background queue while the main thread may close the document: it holds the file's engines
// for its whole length, reads the shared qpdf instance only under its lock (one entry at a time, so the main
// thread is never kept waiting long), and stops at the next entry once cancelled. Files come from outside: an
// entry reached twice (a loop in First/Next), a level deeper than kMaxDepth, or an entry without a title or that
// cannot be read is skipped with everything below it, and the walk goes on with the entries after it.
class QVPDFToc : public std::enable_shared_from_this<QVPDFToc> {
public:
    inline static constexpr char kTitleKey[] = "title";
    inline static constexpr char kLevelKey[] = "level";
    inline static constexpr char kPageKey[] = "page";
    // Deeper outlines are treated as damaged; readable ones stay far above this.
    static constexpr int kMaxDepth = 64;
    // Elements found while a batch is on its way to the main queue wait at least this long for the next one.
    static constexpr int kReportIntervalMs = 16;

    // Shared, because the reports to the delegate travel to the main queue with the walker.
    static std::shared_ptr<QVPDFToc> create();

    // Walks the open document's outline on the calling thread. None when no document is open, it has no pages,
    // no "Outlines" or no first entry; otherwise the elements found (all of them unless cancelled meanwhile).
    // A cancelled walker stays cancelled: a cancel that comes before the walk has started still counts.
    std::optional<QList<QVariantMap>> getTOC();
    // The same on the given engines, for tools that open a file without the document.
    std::optional<QList<QVariantMap>> getTOC(const std::shared_ptr<const QVPDFEngines>& engines);

    // Stops a running walk before its next entry; may be called from any thread.
    void cancel() { m_cancel = true; }
    bool isCancelled() const { return m_cancel; }

    // Not owned. Reports go to the delegate set at the time each report arrives on the main queue, so setting
    // none (on the main thread) stops the reports still under way.
    PDFTocDelegate* delegate() const { return m_delegate; }
    void setDelegate(PDFTocDelegate* delegate) { m_delegate = delegate; }

    // Elements found by the last walk so far; read it on the walking thread or after the walk.
    const QList<QVariantMap>& elements() const { return m_tocArray; }

    static QVariantMap makeElement(const QString& title, int level, int page);

private:
    QVPDFToc() = default;

    void getTOCElement(const QVPDFEngines& engines, const QPDFObjectHandle& first, const QVPDFPageNumbers& pages,
                       QVPDFPageDictForName::NameIndex& names);
    static int getPageNumberOfTarget(QPDF& qpdf, QPDFObjectHandle entry, const QVPDFPageNumbers& pages,
                                     QVPDFPageDictForName::NameIndex& names);
    void report(const QVariantMap& element);
    void deliverReports();
    void flushReports();
    // Under m_reportMutex.
    void queueDelivery();

    QList<QVariantMap> m_tocArray;
    int m_level = 0;
    // Entries met so far by this walk, to notice loops.
    std::set<QPDFObjGen> m_visited;
    std::atomic<bool> m_cancel = false;
    std::atomic<PDFTocDelegate*> m_delegate = nullptr;
    // Found but not yet handed to the main queue's delegate.
    std::mutex m_reportMutex;
    QList<QVariantMap> m_unreported;
    bool m_reportQueued = false;
    QElapsedTimer m_sinceReport;
};
