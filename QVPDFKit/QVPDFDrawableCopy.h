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
// The copy holds the pages and what they reach, nothing else of the file, within the bounds of every copy of pages
// (QVPDFPageCopy): a file whose pages reach more is not copied (logged, and its pages drawn from the file).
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
    // The copy of the pages of `qpdf`, read from a file of `fileSize` bytes (0 for one made in memory): what they reach
    // copied within the bounds of every copy of pages (see QVPDFPageCopy), then every such colour space and filter list
    // rewritten and the form fields drawn in it. `qpdf` keeps the file's objects as they are. Empty when the pages
    // reach more than a copy holds, or it cannot be written: `failure` then says why. `rewritten` receives how many
    // colour spaces were replaced.
    static QByteArray writeCopy(QPDF& qpdf, qint64 fileSize, QString* failure = nullptr, int* rewritten = nullptr);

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
