#include "QVPDFKit/QVPDFSearchTask.h"

#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

#include <qpdf/QPDF.hh>

#include <exception>
#include <utility>

namespace {

std::atomic<int> gActiveWorkers = 0;

// Counts a worker from its start until everything it held is gone.
class WorkerCount {
public:
    WorkerCount() { gActiveWorkers.fetch_add(1); }
    ~WorkerCount() { gActiveWorkers.fetch_sub(1); }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;
};

}  // namespace

QVPDFSearchTask::ScanFunction QVPDFSearchTask::defaultScan() {
    return [](const PageScan& request) {
        QVPDFScanner scanner(request.qpdf);
        scanner.setKeyword(request.keyword);
        scanner.setFontCache(request.fonts);
        scanner.setCancelFlag(&request.stopped);
        scanner.scanPage(request.page);
        if (request.work) {
            *request.work = scanner.lastScanWork();
        }
        return scanner.selectionsArray();
    };
}

QVPDFSearchTask::QVPDFSearchTask(QString keyword, Callbacks callbacks)
    : m_keyword(std::move(keyword)), m_callbacks(std::move(callbacks)), m_flag(std::make_shared<Flag>()) {}

QVPDFSearchTask::~QVPDFSearchTask() {
    stop();
}

std::shared_ptr<QVPDFSearchTask> QVPDFSearchTask::start(std::shared_ptr<const QVPDFEngines> engines,
                                                        const QString& keyword, ScanFunction scan,
                                                        Callbacks callbacks) {
    if (!engines || !scan) {
        return nullptr;
    }
    std::shared_ptr<QVPDFSearchTask> task(new QVPDFSearchTask(keyword, std::move(callbacks)));
    task->run(std::move(engines), std::move(scan));
    return task;
}

void QVPDFSearchTask::stop() {
    m_flag->stopped.store(true);
}

int QVPDFSearchTask::activeWorkers() {
    return gActiveWorkers.load();
}

void QVPDFSearchTask::run(std::shared_ptr<const QVPDFEngines> engines, ScanFunction scan) {
    // The worker holds the flag and a weak reference: the main thread alone owns the task and its callbacks.
    const std::weak_ptr<QVPDFSearchTask> weak = weak_from_this();
    auto worker = [weak, flag = m_flag, keyword = m_keyword, engines = std::move(engines),
                   scan = std::move(scan)]() mutable {
        const WorkerCount counted;
        // Everything the worker holds goes before it stops counting itself.
        const std::shared_ptr<const QVPDFEngines> file = std::move(engines);
        const ScanFunction scanPage = std::move(scan);
        const auto toMain = [weak](std::function<void(QVPDFSearchTask&)> step) {
            dispatch::mainQueue().async([weak, step = std::move(step)] {
                const std::shared_ptr<QVPDFSearchTask> task = weak.lock();
                if (task && task->accepts()) {
                    step(*task);
                }
            });
        };
        // Opened here, not on the main thread: reading a large file's structure takes a while.
        const std::unique_ptr<QPDF> qpdf = file->openSeparateQpdf();
        // One per search: its fonts are read on this worker only and go with it.
        const auto fonts = std::make_shared<QVPDFFontCache>();
        const int pageCount = file->pageCount();
        for (int page = 1; page <= pageCount; ++page) {
            if (flag->stopped.load()) {
                return;
            }
            QList<QVPDFSelection> selections;
            if (qpdf) {
                try {
                    selections = scanPage(PageScan{*qpdf, page, keyword, flag->stopped, fonts});
                } catch (const std::exception& failure) {
                    // A page that cannot be read shows no matches; the search goes on with the next one.
                    LOG_WARN(QStringLiteral("Search: page %1 could not be scanned: %2")
                                 .arg(page)
                                 .arg(QString::fromLocal8Bit(failure.what())));
                }
            }
            // A page cut short by the stop would list part of its matches: nothing more of this search is sent.
            if (flag->stopped.load()) {
                return;
            }
            if (!selections.isEmpty()) {
                toMain([page, selections](QVPDFSearchTask& task) {
                    if (task.m_callbacks.pageFound) {
                        task.m_callbacks.pageFound(page, selections);
                    }
                });
            }
            toMain([page, pageCount](QVPDFSearchTask& task) {
                if (task.m_callbacks.pageScanned) {
                    task.m_callbacks.pageScanned(page, pageCount);
                }
            });
        }
        if (flag->stopped.load()) {
            return;
        }
        toMain([](QVPDFSearchTask& task) {
            task.m_finished = true;
            if (task.m_callbacks.finished) {
                task.m_callbacks.finished();
            }
        });
    };
    dispatch::globalQueue(dispatch::Priority::Default).async(std::move(worker));
}
