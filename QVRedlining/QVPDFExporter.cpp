#include "QVRedlining/QVPDFExporter.h"

#include "QVRedlining/QVPDFWriter.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Design note. An export runs on a global queue and hops to the main thread, waiting, for everything that belongs
// there: reading the drawing store, copying and drawing its objects (scene items), and every block. The waiting is
// safe while the main thread runs its event loop and never waits for an export: whoever starts one keeps its event
// loop running and hears back through the blocks. A failure (a page that the source does not have, a source that
// cannot be read, an output that cannot be written) is reported through the failure block on the main thread; it
// never escapes the background queue as an exception, and nothing is written at the save path then.
//
// Quitting is the one time the main thread stops answering: after its event loop has ended nothing posted to it
// runs, and the process's end waits for the pool's work, so an export waiting for the main thread would hold the
// process for ever. Every export is therefore a Run kept in a list; cancelAllExports marks them all cancelled and
// wakes them. A cancelled export no longer waits for a main-thread call that has not started (the call is
// abandoned and does nothing if it ever runs), posts nothing more, removes what it wrote, and ends; the canceller
// waits for that and lets go of the blocks itself, on the main thread, while the application still exists.

namespace {

struct Blocks {
    QVPDFExporter::ProgressBlock progress;
    QVPDFExporter::CompletionBlock completion;
    QVPDFExporter::FailureBlock failure;
};

// What an export shares with the main thread, guarded by its mutex.
struct Run {
    explicit Run(Blocks made) : blocks(std::move(made)) {}

    std::mutex mutex;
    std::condition_variable changed;
    Blocks blocks;
    bool cancelled = false;
    // The background work is done and posts nothing any more.
    bool finished = false;
    // The main thread is inside a call of this export (a block, or work on the drawings).
    bool mainCallRunning = false;
    // Cancelled from inside one of its own main-thread calls: the canceller could not wait for it, so the export
    // hands its blocks back to the main thread itself.
    bool cancelledFromWithin = false;

    bool isCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

// The exports that run. Never destroyed: a worker may still leave the list while the process exits.
struct RunList {
    std::mutex mutex;
    std::vector<std::shared_ptr<Run>> runs;
    // From a quit's cancel until the event loop runs again: no export starts.
    bool closed = false;
};

RunList& runList() {
    static auto* const list = new RunList();
    return *list;
}

// Runs `work` on the main thread and waits for it; false, without running it, once the export is cancelled before
// the main thread took the call up.
bool onMain(const std::shared_ptr<Run>& run, const std::function<void()>& work) {
    enum class State { Pending, Running, Done, Abandoned };
    auto state = std::make_shared<State>(State::Pending);
    {
        std::lock_guard lock(run->mutex);
        if (run->cancelled) {
            return false;
        }
    }
    // The call keeps the run: the main thread may take it up after the worker gave up on it. Then it finds it
    // abandoned and leaves `work`, whose references into the worker's frame are gone, alone.
    dispatch::mainQueue().async([run, state, work] {
        {
            std::lock_guard lock(run->mutex);
            if (*state == State::Abandoned) {
                return;
            }
            *state = State::Running;
            run->mainCallRunning = true;
        }
        work();
        {
            std::lock_guard lock(run->mutex);
            *state = State::Done;
            run->mainCallRunning = false;
        }
        run->changed.notify_all();
    });
    std::unique_lock lock(run->mutex);
    run->changed.wait(lock,
                      [&run, &state] { return *state == State::Done || (run->cancelled && *state == State::Pending); });
    if (*state == State::Done) {
        return true;
    }
    *state = State::Abandoned;
    return false;
}

bool reportProgress(const std::shared_ptr<Run>& run, double value) {
    if (!run->blocks.progress) {
        return !run->isCancelled();
    }
    return onMain(run, [&run, value] { run->blocks.progress(value); });
}

void reportFailure(const std::shared_ptr<Run>& run, int code, const QString& description) {
    const QString kind = code == QVPDFExporter::kWrongPageError
                             ? QString::fromLatin1(QVPDFExporter::kWrongPageException)
                             : QStringLiteral("PDF export failed");
    LOG_ERROR(QStringLiteral("%1: %2").arg(kind, description));
    if (run->blocks.failure) {
        const Error error(QString::fromLatin1(QVPDFExporter::kErrorDomain), code, description);
        onMain(run, [&run, &error] { run->blocks.failure(error); });
    }
}

QString wrongPageReason(int page, int pageCount) {
    if (page < 1) {
        return QStringLiteral("The page '%1' is no page of the pdf (pages 1 to '%2')").arg(page).arg(pageCount);
    }
    return QStringLiteral("The page '%1' is greater then the maximum page of the pdf '%2'").arg(page).arg(pageCount);
}

// Opens the source and makes the writer; reports the failure and answers null when there is none to be had.
std::unique_ptr<QVPDFWriter> openWriter(const QString& sourcePath, const QString& savePath,
                                        const std::shared_ptr<Run>& run, std::shared_ptr<QPDF>* document) {
    QString reason;
    *document = QVPDFWriter::openPDFDocument(sourcePath, &reason);
    if (!*document) {
        reportFailure(run, QVPDFExporter::kSourceError,
                      QStringLiteral("The pdf '%1' cannot be read: %2").arg(QFileInfo(sourcePath).fileName(), reason));
        return nullptr;
    }
    std::unique_ptr<QVPDFWriter> writer = QVPDFWriter::initWithPDFDocument(*document, savePath);
    if (!writer) {
        reportFailure(run, QVPDFExporter::kWrongPageError, wrongPageReason(1, 0));
    }
    return writer;
}

// A drawing still selected on screen wears the selection's look (dashes, a shadow, a text's frame); what goes out
// is the drawing as drawn, so the selection is ended first, as a save ends it.
bool deselectDrawings(const std::shared_ptr<Run>& run) {
    return onMain(run, [] { QVRedliningObjectManager::getInstance().deselectAllRedliningObjects(); });
}

// Draws the store's drawings of `page` onto the writer's page in progress. The objects are the store's own and
// live on the main thread, so they never leave it: each one is taken from the page's list there, copied (through
// the drawing-file coding, which also rescales it to the page view it was placed on), fitted to the output page and
// drawn. The store's objects themselves are never changed. False once the export is cancelled.
bool drawRedlining(const std::shared_ptr<Run>& run, QVPDFWriter& writer, int page) {
    qsizetype count = 0;
    if (!onMain(run, [&count, page] {
            if (const QVRedliningObjectManager::ObjectList* list =
                    QVRedliningObjectManager::getInstance().getRedliningObjectsForPage(page)) {
                count = list->size();
            }
        })) {
        return false;
    }
    for (qsizetype index = 0; index < count; ++index) {
        const bool drawn = onMain(run, [&writer, page, index] {
            const QVRedliningObjectManager::ObjectList* list =
                QVRedliningObjectManager::getInstance().getRedliningObjectsForPage(page);
            if (!list || index >= list->size()) {
                return;
            }
            const QVRedliningObjectManager::Object copy =
                QVRedliningObjectManager::archivedCopyOfObject(list->at(index));
            if (!copy) {
                return;  // logged by the copy; the other drawings of the page still go out
            }
            copy->scaleToFrame(QRectF(QPointF(0, 0), writer.getCurrentDrawingBox().size()));
            copy->printObjectToPDFWriter(writer.getContext());
        });
        if (!drawn) {
            return false;
        }
    }
    return true;
}

// Completes the output file, then reports the end: 1.0 and completion, or the write failure. A cancelled export
// takes its file away again: nobody will be told about it.
void finishExport(const std::shared_ptr<Run>& run, std::unique_ptr<QVPDFWriter> writer, std::shared_ptr<QPDF> document,
                  const QString& savePath) {
    if (run->isCancelled()) {
        return;
    }
    QString reason;
    if (!writer->finish(&reason)) {
        reportFailure(run, QVPDFExporter::kWriteError, QStringLiteral("The pdf cannot be written: %1").arg(reason));
        return;
    }
    writer.reset();
    document.reset();
    const bool completed =
        reportProgress(run, 1.0) && (!run->blocks.completion || onMain(run, [&run] { run->blocks.completion(); }));
    if (!completed) {
        QFile::remove(savePath);
    }
}

// The chosen-pages export; no list means every page of the source.
void exportPages(const std::shared_ptr<Run>& run, const QString& sourcePath,
                 const std::optional<QList<int>>& chosenPages, bool exportRedlining, const QString& savePath) {
    std::shared_ptr<QPDF> document;
    std::unique_ptr<QVPDFWriter> writer = openWriter(sourcePath, savePath, run, &document);
    if (!writer) {
        return;
    }
    const int pageCount = writer->numberOfPages();
    QList<int> pages;
    if (chosenPages) {
        pages = *chosenPages;
    } else {
        for (int page = 1; page <= pageCount; ++page) {
            pages.append(page);
        }
    }
    // All pages are checked before the first one is written.
    for (int page : std::as_const(pages)) {
        if (page < 1 || page > pageCount) {
            reportFailure(run, QVPDFExporter::kWrongPageError, wrongPageReason(page, pageCount));
            return;
        }
    }
    if (exportRedlining && !deselectDrawings(run)) {
        return;
    }
    const auto count = static_cast<int>(pages.size());
    for (int index = 0; index < count; ++index) {
        writer->beginPageWithPage(pages[index]);
        if (exportRedlining && !drawRedlining(run, *writer, pages[index])) {
            return;
        }
        writer->endPage();
        if (!reportProgress(run, static_cast<double>(static_cast<float>(index) / static_cast<float>(count)))) {
            return;
        }
    }
    finishExport(run, std::move(writer), std::move(document), savePath);
}

void exportRange(const std::shared_ptr<Run>& run, const QString& sourcePath, int fromPage, int toPage,
                 const QString& savePath) {
    std::shared_ptr<QPDF> document;
    std::unique_ptr<QVPDFWriter> writer = openWriter(sourcePath, savePath, run, &document);
    if (!writer) {
        return;
    }
    const int pageCount = writer->numberOfPages();
    if (toPage > pageCount) {
        reportFailure(run, QVPDFExporter::kWrongPageError, wrongPageReason(toPage, pageCount));
        return;
    }
    const int firstPage = std::min(std::max(fromPage, 1), pageCount);
    if (!reportProgress(run, 0.0)) {
        return;
    }
    if (firstPage <= toPage) {
        const float step = 1.0f / static_cast<float>((toPage - firstPage) + 1);
        float progress = 0.0f;
        for (int page = firstPage; page <= toPage; ++page) {
            writer->beginPageWithPage(page);
            writer->endPage();
            progress += step;
            if (!reportProgress(run, static_cast<double>(progress))) {
                return;
            }
        }
    }
    finishExport(run, std::move(writer), std::move(document), savePath);
}

// Runs one export on a global queue, listed while it runs so that a quit can cancel it. While a quit's cancel holds,
// the export ends before it begins, as a cancelled one: no block is called and nothing is written.
void start(Blocks blocks, std::function<void(const std::shared_ptr<Run>&)> body) {
    auto run = std::make_shared<Run>(std::move(blocks));
    {
        std::lock_guard lock(runList().mutex);
        if (runList().closed) {
            LOG_INFO(QStringLiteral("An export asked for while the application quits is not started"));
            return;
        }
        runList().runs.push_back(run);
    }
    dispatch::globalQueue(dispatch::Priority::Default).async([run, body = std::move(body)] {
        body(run);
        {
            std::lock_guard lock(runList().mutex);
            // Not std::erase: the fuzz build compiles this library as C++17.
            auto& runs = runList().runs;
            runs.erase(std::remove(runs.begin(), runs.end(), run), runs.end());
        }
        std::lock_guard lock(run->mutex);
        // The blocks may hold what belongs to the main thread (a screen, its widgets): they are let go of there.
        // A cancelled export posts nothing: the main thread may be past its event loop, and the canceller takes
        // the blocks itself, unless it was waiting inside one of them.
        if (!run->cancelled || run->cancelledFromWithin) {
            dispatch::mainQueue().async([run] {
                Blocks released;
                std::lock_guard heldLock(run->mutex);
                released = std::move(run->blocks);
            });
        }
        run->finished = true;
        run->changed.notify_all();
    });
}

}  // namespace

void QVPDFExporter::printRedliningToPDF(const QString& sourcePath, const QList<int>& pages, bool exportRedlining,
                                        const QString& savePath, ProgressBlock progress, CompletionBlock completion,
                                        FailureBlock failure) {
    start(Blocks{std::move(progress), std::move(completion), std::move(failure)},
          [sourcePath, pages, exportRedlining, savePath](const std::shared_ptr<Run>& run) {
              exportPages(run, sourcePath, pages, exportRedlining, savePath);
          });
}

void QVPDFExporter::printPDFWithPath(const QString& sourcePath, int fromPage, int toPage, const QString& savePath,
                                     ProgressBlock progress, CompletionBlock completion, FailureBlock failure) {
    start(Blocks{std::move(progress), std::move(completion), std::move(failure)},
          [sourcePath, fromPage, toPage, savePath](const std::shared_ptr<Run>& run) {
              exportRange(run, sourcePath, fromPage, toPage, savePath);
          });
}

void QVPDFExporter::printRedliningToPDF(const QString& sourcePath, const QString& savePath, ProgressBlock progress,
                                        CompletionBlock completion, FailureBlock failure) {
    start(Blocks{std::move(progress), std::move(completion), std::move(failure)},
          [sourcePath, savePath](const std::shared_ptr<Run>& run) {
              exportPages(run, sourcePath, std::nullopt, true, savePath);
          });
}

void QVPDFExporter::cancelAllExports() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(runList().mutex);
        runs = runList().runs;
        runList().closed = true;
    }
    // The quit goes on after this cancel, and what it still runs on the main thread (the main queue's waiting work,
    // which a quit serves without the event loop) may ask for an export: that one would wait for a main thread that
    // no longer answers. So none starts until the event loop runs again, which it does only for an application that
    // goes on (the event is posted, and only the event loop delivers posted events).
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application,
            [] {
                std::lock_guard lock(runList().mutex);
                runList().closed = false;
            },
            Qt::QueuedConnection);
    }
    for (const std::shared_ptr<Run>& run : runs) {
        std::lock_guard lock(run->mutex);
        run->cancelled = true;
        run->changed.notify_all();
    }
    for (const std::shared_ptr<Run>& run : runs) {
        Blocks released;
        std::unique_lock lock(run->mutex);
        // A call of this export that runs on the main thread now can only be one that this cancel was made from:
        // waiting for the export would wait for ourselves. It hands its blocks back when it ends.
        run->changed.wait(lock, [&run] { return run->finished || run->mainCallRunning; });
        if (!run->finished) {
            run->cancelledFromWithin = true;
            continue;
        }
        released = std::move(run->blocks);
        lock.unlock();
    }
}
