#pragma once

#include "QVPDFKit/QVPDFEngines.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QPDF;
class QPdfDocument;

// A copy of a file that the pixel engine can draw where the file itself makes it draw white pages.
//
// Some producers write images in ICC-based colour spaces whose declared component count (/N) disagrees with the
// colour space of the profile they embed (/N 1 holding an RGB profile, /N 3 holding a gray one). The pixel engine
// leaves such images out without a word, so that a page of photos or scans shows white, where other readers simply
// trust the counts. The copy, written by qpdf into memory, replaces each such colour space with the
// device space of as many components as the image's own data holds, and the pages that need it are drawn from it.
//
// Every page is scanned once, on its first render, for such images: its resources, the forms, patterns and soft
// masks they draw, and its annotations' appearances, walked with a list of its own and a bound on the objects
// visited. The copy is made once, only when a page first needs it; a file without such images never pays for it.
//
// The copy also writes in place the filter names that a stream's filter list gives through references (`/Filter
// [14 0 R]`), which make the pixel engine leave the stream out (a white image, or a white page where it is the page's
// content), where other readers resolve them.
//
// The copy also draws form fields, which the pixel engine leaves out, making the appearances they lack
// (QVPDFFormAppearances): a page that shows a field is drawn from it.
class QVPDFDrawableCopy {
public:
    explicit QVPDFDrawableCopy(int pageCount);
    ~QVPDFDrawableCopy();
    QVPDFDrawableCopy(const QVPDFDrawableCopy&) = delete;
    QVPDFDrawableCopy& operator=(const QVPDFDrawableCopy&) = delete;

    // The pixel engine to draw `pageNumber` of `engines` with: the copy's for a page that needs it, else nullptr
    // (the file's own). A page that needs the copy when it cannot be made is logged and drawn from the file.
    // Thread-safe.
    QPdfDocument* documentFor(const QVPDFEngines& engines, int pageNumber);

    // Whether the page at `pageIndex` (from 0) of `qpdf` draws an image in a colour space the pixel engine cannot
    // draw, a stream whose filter list holds a reference, or form fields. False for a page that does not exist.
    static bool pageNeedsCopy(QPDF& qpdf, int pageIndex);
    // Rewrites every such colour space in `qpdf` (which the caller gives up to this) and writes the result; empty
    // when it cannot be written. `rewritten` receives how many colour spaces were replaced.
    static QByteArray writeCopy(QPDF& qpdf, int* rewritten = nullptr);

    // How many copies this process has made, for tests that check that a copy is made only when a page needs it.
    static int copiesMade();

private:
    enum class Verdict : signed char { Unknown, Own, Copy };
    enum class CopyState { NotTried, Made, Failed };

    // Makes the copy; called under m_mutex. False when it cannot be made (logged).
    bool ensureCopy(const QVPDFEngines& engines);

    std::unique_ptr<std::atomic<Verdict>[]> m_verdicts;
    int m_pageCount = 0;
    std::mutex m_mutex;
    CopyState m_state = CopyState::NotTried;
    QVPDFEngines::PdfDocumentPtr m_document;
};
