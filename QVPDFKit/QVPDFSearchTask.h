#pragma once

#include "QVPDFKit/QVPDFScanner.h"
#include "QVPDFKit/QVPDFSelection.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QPDF;
class QVPDFEngines;
class QVPDFFontCache;

// One keyword search over a document's pages, page after page on a background queue.
//
// Design: the worker opens a qpdf instance of its own (qpdf objects are never shared between threads) and scans one
// page at a time. It shares nothing with the main thread but an atomic stop flag: each page's outcome travels to the
// main thread by a queued call, and there, before any callback runs, the task checks that it was neither stopped nor
// dropped. Whatever a stopped search still sends is therefore thrown away on arrival, so a new search never shows an
// old one's stale results, and the callbacks never run after their owner let go of the task. The flag is read before
// each page and handed to the page's scan, which reads it between operators: a stop ends the page in progress too.
class QVPDFSearchTask : public std::enable_shared_from_this<QVPDFSearchTask> {
public:
    // One page's scan as the worker asks for it.
    struct PageScan {
        // The search's own instance.
        QPDF& qpdf;
        // 1-based.
        int page;
        const QString& keyword;
        // Set when the search is stopped: the scan may end early with what it has (it is thrown away).
        const std::atomic<bool>& stopped;
        // The fonts the search has read so far, one cache for all its pages, so that each font of the document is
        // read once per search; used on the worker only.
        const std::shared_ptr<QVPDFFontCache>& fonts;
        // Where the kit's scanner reports what it did, when set (tests and benchmarks).
        QVPDFScanner::Work* work = nullptr;
    };
    // The matches of the keyword on the page. Runs on the worker.
    using ScanFunction = std::function<QList<QVPDFSelection>(const PageScan& scan)>;

    // Each runs on the main thread, in page order, only while the task is neither stopped nor dropped.
    struct Callbacks {
        // Page `page` holds matches.
        std::function<void(int page, const QList<QVPDFSelection>& selections)> pageFound;
        // Page `page` of `pageCount` has been scanned (after its pageFound, if any).
        std::function<void(int page, int pageCount)> pageScanned;
        // Every page has been scanned.
        std::function<void()> finished;
    };

    // The kit's page scanner.
    static ScanFunction defaultScan();

    // Starts scanning `engines`' file for `keyword` at once; none when there is no document. Main thread.
    static std::shared_ptr<QVPDFSearchTask> start(std::shared_ptr<const QVPDFEngines> engines, const QString& keyword,
                                                  ScanFunction scan, Callbacks callbacks);

    // Dropping the task stops it.
    ~QVPDFSearchTask();
    QVPDFSearchTask(const QVPDFSearchTask&) = delete;
    QVPDFSearchTask& operator=(const QVPDFSearchTask&) = delete;

    // Stops the search; the page in progress ends at its next operator. No callback runs any more. Main thread.
    void stop();
    bool isStopped() const { return m_flag->stopped.load(); }
    // Neither stopped nor finished. Main thread.
    bool isRunning() const { return !m_finished && !isStopped(); }
    const QString& keyword() const { return m_keyword; }

    // How many workers of any search are still on the background queue, stopped ones included: a test waits for 0.
    static int activeWorkers();

private:
    struct Flag {
        std::atomic<bool> stopped = false;
    };

    QVPDFSearchTask(QString keyword, Callbacks callbacks);
    void run(std::shared_ptr<const QVPDFEngines> engines, ScanFunction scan);
    // Main thread: whether a message of the worker may still reach the callbacks.
    bool accepts() const { return !isStopped(); }

    QString m_keyword;
    Callbacks m_callbacks;
    // Shared with the worker, which may outlive the task.
    std::shared_ptr<Flag> m_flag;
    bool m_finished = false;
};
