#pragma once

#include "platform/core/Error.h"

#include <QList>
#include <QString>

#include <functional>

// Writes chosen pages of a PDF file into a new PDF file, with or without the drawings the drawing store holds for
// them, on a background queue.
//
// Every block is called on the main thread, synchronously: the background work waits until it returns. The
// drawings are read from the drawing store on the main thread too, so the store must hold the drawings of the
// exported document (the bound drawing id) when the export starts; its own objects are never changed (each one is
// drawn from a full copy made through the drawing-file coding).
//
// An export either completes (progress reaches 1.0, then the completion block, once, after the file is complete)
// or fails (the failure block with what went wrong, no completion, nothing written at the save path), or is
// cancelled by cancelAllExports (no block at all, nothing written at the save path), also when it is asked for after
// that cancel while the application quits.
//
// Drawings still selected go out as drawn, not in the selection's look: the export deselects them first, as a
// save does.
class QVPDFExporter {
public:
    using ProgressBlock = std::function<void(double)>;
    using CompletionBlock = std::function<void()>;
    using FailureBlock = std::function<void(const Error&)>;

    inline static constexpr char kErrorDomain[] = "QVPDFExporter";
    // The error's code when a page asked for is not in the source (beyond its last page, below 1, or the source has
    // no pages); the description names the page and the page count.
    inline static constexpr int kWrongPageError = 1;
    // The error's code when the source cannot be read.
    inline static constexpr int kSourceError = 2;
    // The error's code when the output file cannot be written.
    inline static constexpr int kWriteError = 3;
    // The name under which a wrong page is logged.
    inline static constexpr char kWrongPageException[] = "WrongPageException";

    QVPDFExporter() = delete;

    // The chosen-pages export: one output page per entry of `pages` (1-based), in list order (a page listed twice
    // is copied twice). With `exportRedlining` each page carries the store's drawings for its number. Progress is
    // i / N after the page at index i of N (0, 1/N, ...), then 1.0 once the file is complete.
    static void printRedliningToPDF(const QString& sourcePath, const QList<int>& pages, bool exportRedlining,
                                    const QString& savePath, ProgressBlock progress, CompletionBlock completion,
                                    FailureBlock failure = {});

    // The page-range export without drawings: pages `fromPage` (raised to 1, lowered to the page count) to
    // `toPage`. Progress 0.0 first, then after each page, then 1.0 again at the end. A `toPage` beyond the page
    // count, or a source that cannot be read or has no pages, fails.
    static void printPDFWithPath(const QString& sourcePath, int fromPage, int toPage, const QString& savePath,
                                 ProgressBlock progress, CompletionBlock completion, FailureBlock failure = {});

    // The whole document with its drawings: the chosen-pages export of pages 1 to the page count.
    static void printRedliningToPDF(const QString& sourcePath, const QString& savePath, ProgressBlock progress,
                                    CompletionBlock completion, FailureBlock failure = {});

    // Ends every export that is still running, for an application that quits: none of their blocks is called any
    // more and nothing of theirs is left at their save paths. Returns once none of them needs the main thread
    // again (an export waits for the main thread for each drawing and each report, and a main thread that has left
    // its event loop would never answer), so that the process can end without waiting for ever. An export asked for
    // after it, until the event loop runs again, is cancelled before it starts. Main thread.
    static void cancelAllExports();
};
