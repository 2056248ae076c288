#include "QVRedlining/QVPDFExporter.h"

#include "QVRedlining/QVPDFWriter.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

#include <QFileInfo>

#include <memory>
#include <optional>
#include <utility>

// Design note. An export runs on a global queue and hops to the main thread, waiting, for everything that belongs
// there: reading the drawing store, copying and drawing its objects (scene items), and every block. The waiting is
// safe because the main thread never waits for an export: whoever starts one keeps its event loop running and
// hears back through the blocks. A failure (a page that the source does not have, a source that cannot be read,
// an output that cannot be written) is reported through the failure block on the main thread; it never escapes
// the background queue as an exception, and nothing is written at the save path then.

namespace {

struct Blocks {
    QVPDFExporter::ProgressBlock progress;
    QVPDFExporter::CompletionBlock completion;
    QVPDFExporter::FailureBlock failure;
};

void onMain(const std::function<void()>& work) {
    dispatch::mainQueue().sync(work);
}

// The blocks may hold what belongs to the main thread (a screen, its widgets): they are let go of there.
void releaseOnMain(std::shared_ptr<Blocks> blocks) {
    dispatch::mainQueue().async([kept = std::move(blocks)]() mutable { kept.reset(); });
}

void reportProgress(const Blocks& blocks, double value) {
    if (blocks.progress) {
        onMain([&blocks, value] { blocks.progress(value); });
    }
}

void reportFailure(const Blocks& blocks, int code, const QString& description) {
    const QString kind = code == QVPDFExporter::kWrongPageError
                             ? QString::fromLatin1(QVPDFExporter::kWrongPageException)
                             : QStringLiteral("PDF export failed");
    LOG_ERROR(QStringLiteral("%1: %2").arg(kind, description));
    if (blocks.failure) {
        const Error error(QString::fromLatin1(QVPDFExporter::kErrorDomain), code, description);
        onMain([&blocks, &error] { blocks.failure(error); });
    }
}

QString wrongPageReason(int page, int pageCount) {
    if (page < 1) {
        return QStringLiteral("The page '%1' is no page of the pdf (pages 1 to '%2')").arg(page).arg(pageCount);
    }
    return QStringLiteral("The page '%1' is greater then the maximum page of the pdf '%2'").arg(page).arg(pageCount);
}

// Opens the source and makes the writer; reports the failure and answers null when there is none to be had.
std::unique_ptr<QVPDFWriter> openWriter(const QString& sourcePath, const QString& savePath, const Blocks& blocks,
                                        std::shared_ptr<QPDF>* document) {
    QString reason;
    *document = QVPDFWriter::openPDFDocument(sourcePath, &reason);
    if (!*document) {
        reportFailure(blocks, QVPDFExporter::kSourceError,
                      QStringLiteral("The pdf '%1' cannot be read: %2").arg(QFileInfo(sourcePath).fileName(), reason));
        return nullptr;
    }
    std::unique_ptr<QVPDFWriter> writer = QVPDFWriter::initWithPDFDocument(*document, savePath);
    if (!writer) {
        reportFailure(blocks, QVPDFExporter::kWrongPageError, wrongPageReason(1, 0));
    }
    return writer;
}

// Draws the store's drawings of `page` onto the writer's page in progress. The objects are the store's own and
// live on the main thread: the page's list is read there, and each object is copied (through the drawing-file
// coding, which also rescales it to the page view it was placed on), fitted to the output page and drawn there.
// The store's objects themselves are never changed.
void drawRedlining(QVPDFWriter& writer, int page) {
    QVRedliningObjectManager::ObjectList objects;
    onMain([&objects, page] {
        if (const QVRedliningObjectManager::ObjectList* list =
                QVRedliningObjectManager::getInstance().getRedliningObjectsForPage(page)) {
            objects = *list;
        }
    });
    for (const QVRedliningObjectManager::Object& object : std::as_const(objects)) {
        onMain([&writer, &object] {
            const QVRedliningObjectManager::Object copy = QVRedliningObjectManager::archivedCopyOfObject(object);
            if (!copy) {
                return;  // logged by the copy; the other drawings of the page still go out
            }
            copy->scaleToFrame(QRectF(QPointF(0, 0), writer.getCurrentDrawingBox().size()));
            copy->printObjectToPDFWriter(writer.getContext());
        });
    }
    // The copies were the last owners of their scene items; they went on the main thread, the list's references
    // to the store's objects go here.
    onMain([&objects] { objects.clear(); });
}

// Completes the output file, then reports the end: 1.0 and completion, or the write failure.
void finishExport(std::unique_ptr<QVPDFWriter> writer, std::shared_ptr<QPDF> document, const Blocks& blocks) {
    QString reason;
    if (!writer->finish(&reason)) {
        reportFailure(blocks, QVPDFExporter::kWriteError, QStringLiteral("The pdf cannot be written: %1").arg(reason));
        return;
    }
    reportProgress(blocks, 1.0);
    writer.reset();
    document.reset();
    if (blocks.completion) {
        onMain(blocks.completion);
    }
}

// The chosen-pages export; no list means every page of the source.
void exportPages(const QString& sourcePath, const std::optional<QList<int>>& chosenPages, bool exportRedlining,
                 const QString& savePath, const Blocks& blocks) {
    std::shared_ptr<QPDF> document;
    std::unique_ptr<QVPDFWriter> writer = openWriter(sourcePath, savePath, blocks, &document);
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
            reportFailure(blocks, QVPDFExporter::kWrongPageError, wrongPageReason(page, pageCount));
            return;
        }
    }
    const auto count = static_cast<int>(pages.size());
    for (int index = 0; index < count; ++index) {
        writer->beginPageWithPage(pages[index]);
        if (exportRedlining) {
            drawRedlining(*writer, pages[index]);
        }
        writer->endPage();
        reportProgress(blocks, static_cast<double>(static_cast<float>(index) / static_cast<float>(count)));
    }
    finishExport(std::move(writer), std::move(document), blocks);
}

void exportRange(const QString& sourcePath, int fromPage, int toPage, const QString& savePath, const Blocks& blocks) {
    std::shared_ptr<QPDF> document;
    std::unique_ptr<QVPDFWriter> writer = openWriter(sourcePath, savePath, blocks, &document);
    if (!writer) {
        return;
    }
    const int pageCount = writer->numberOfPages();
    if (toPage > pageCount) {
        reportFailure(blocks, QVPDFExporter::kWrongPageError, wrongPageReason(toPage, pageCount));
        return;
    }
    const int firstPage = std::min(std::max(fromPage, 1), pageCount);
    reportProgress(blocks, 0.0);
    if (firstPage <= toPage) {
        const float step = 1.0f / static_cast<float>((toPage - firstPage) + 1);
        float progress = 0.0f;
        for (int page = firstPage; page <= toPage; ++page) {
            writer->beginPageWithPage(page);
            writer->endPage();
            progress += step;
            reportProgress(blocks, static_cast<double>(progress));
        }
    }
    finishExport(std::move(writer), std::move(document), blocks);
}

}  // namespace

void QVPDFExporter::printRedliningToPDF(const QString& sourcePath, const QList<int>& pages, bool exportRedlining,
                                        const QString& savePath, ProgressBlock progress, CompletionBlock completion,
                                        FailureBlock failure) {
    auto blocks = std::make_shared<Blocks>(Blocks{std::move(progress), std::move(completion), std::move(failure)});
    dispatch::globalQueue(dispatch::Priority::Default)
        .async([sourcePath, pages, exportRedlining, savePath, blocks = std::move(blocks)]() mutable {
            exportPages(sourcePath, pages, exportRedlining, savePath, *blocks);
            releaseOnMain(std::move(blocks));
        });
}

void QVPDFExporter::printPDFWithPath(const QString& sourcePath, int fromPage, int toPage, const QString& savePath,
                                     ProgressBlock progress, CompletionBlock completion, FailureBlock failure) {
    auto blocks = std::make_shared<Blocks>(Blocks{std::move(progress), std::move(completion), std::move(failure)});
    dispatch::globalQueue(dispatch::Priority::Default)
        .async([sourcePath, fromPage, toPage, savePath, blocks = std::move(blocks)]() mutable {
            exportRange(sourcePath, fromPage, toPage, savePath, *blocks);
            releaseOnMain(std::move(blocks));
        });
}

void QVPDFExporter::printRedliningToPDF(const QString& sourcePath, const QString& savePath, ProgressBlock progress,
                                        CompletionBlock completion, FailureBlock failure) {
    auto blocks = std::make_shared<Blocks>(Blocks{std::move(progress), std::move(completion), std::move(failure)});
    dispatch::globalQueue(dispatch::Priority::Default)
        .async([sourcePath, savePath, blocks = std::move(blocks)]() mutable {
            exportPages(sourcePath, std::nullopt, true, savePath, *blocks);
            releaseOnMain(std::move(blocks));
        });
}
