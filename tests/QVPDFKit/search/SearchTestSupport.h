#pragma once

#include "QVPDFKit/QVPDFSearchTask.h"
#include "QVPDFKit/QVPDFSelection.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QVPDFRenderScrollView;

namespace searchtest {

// The word the generated document shows on pages 2 and 5, and where: Helvetica at 24 points with every character
// 0.6 em wide and an ascent of one em (the font dictionary's widths and metrics), baseline at (260, 400).
inline constexpr char kWord[] = "Brochure";
inline constexpr int kPageCount = 5;
inline QString word() {
    return QString::fromLatin1(kWord);
}

// Writes the five-page document: a heading on every page, the word on pages 2 and 5, every page turned by `rotate`
// degrees. False when it failed.
bool writeFivePageDocument(const QString& path, int rotate = 0);

// The match of the word as a scanner reports it: a box in text space (font units of one em) under the text matrix
// that places it on the page.
QVPDFSelection wordSelection();

// What a render view shows of a match, read from its pixels (view coordinates).
struct HighlightProbe {
    // The mark's rectangle as the search layer places it.
    QRect mark;
    // Bare paper inside the mark above the letters, and the paper just beyond the mark's top edge (in text space, so
    // wherever the page's turn puts them).
    QColor paperInside;
    QColor paperOutside;
    // The bounding box of the dark pixels (the word's ink) around the mark, and the darkest channel inside the mark.
    QRect ink;
    int darkestInsideMark = 255;
};
HighlightProbe probeHighlight(QVPDFRenderScrollView& view, const QVPDFSelection& selection);
// Whether `colour` is the page's white with yellow multiplied at 60 % over it.
bool isHighlightedPaper(const QColor& colour);
bool isWhite(const QColor& colour);

// A page scan for the tests, run on the search's worker: it answers known matches per keyword and page, records
// every call, and can hold the worker inside the scan of one page until the test lets it go.
class ScriptedScan {
public:
    ~ScriptedScan() { release(); }

    // Matches of `keyword` on `page`.
    void answer(const QString& keyword, int page, QList<QVPDFSelection> selections);
    // Holds the scan of `page` (any keyword) until release().
    void holdPage(int page);
    void release();
    // Whether the worker is held inside the scan of the held page now.
    bool isHeld() const;

    // The scan function to give the search; it refers to this object, which must outlive every search.
    QVPDFSearchTask::ScanFunction function();

    // The pages scanned for `keyword`, in call order.
    std::vector<int> scannedPages(const QString& keyword) const;
    // Whether any scan ran on the thread that called this (the main thread in the tests).
    bool scannedOnThisThread() const;

private:
    QList<QVPDFSelection> scan(int page, const QString& keyword);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::pair<QString, int>, QList<QVPDFSelection>> m_answers;
    std::map<QString, std::vector<int>> m_calls;
    std::set<std::thread::id> m_threads;
    int m_heldPage = 0;
    bool m_held = false;
};

}  // namespace searchtest
