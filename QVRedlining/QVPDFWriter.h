#pragma once

#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <vector>

class QBuffer;
class QPDF;
class QPdfWriter;

// Writes a new PDF file that holds copies of chosen pages of a source PDF, one output page per beginPage /
// endPage pair, with drawings drawn over each copied page.
//
// Design note. The copied pages stay vector: they are not drawn through a painter but carried over from the
// source with qpdf when the writer finishes. What the caller draws between beginPage and endPage goes through
// getContext(), a painter on an overlay PDF that has one page per output page, the size of that page; finish()
// puts every copied source page and its overlay page together as two form XObjects on one new page and writes
// the result atomically (a temporary file in the target folder, renamed when complete, owner-only). Until then
// nothing exists at the save path, so a failed export never leaves a half-written file behind.
//
// The painter's coordinates are those of a page view the size of the output page: origin at the top left of
// the page as it is shown (after its rotation), y downwards, in points. (When the page's crop box has another
// shape than its media box, the shown page is fitted into the output page and the origin is its top left.) For a page
// rotated by a quarter turn the output page's width and height are those of the source's media box exchanged, and the
// copied page is turned upright on it; drawings land where they were drawn on the page as shown.
//
// One writer belongs to one export; it is not shared between threads at the same time (the export hands it to
// the main thread to draw while its own thread waits). The painter is used on the main thread only: the drawing
// objects are scene items that draw there, and the fonts a text brings into the overlay belong to the thread that
// drew it, so the writer's own painter steps (starting, restoring and ending pages) run there too.
class QVPDFWriter {
public:
    // Opens the PDF at `path` for reading; null (with `errorText` set when given) when it cannot be read.
    static std::shared_ptr<QPDF> openPDFDocument(const QString& path, QString* errorText = nullptr);

    // initWithPDFDocument: keeps `document` and takes its page count; null when the document is null or has no
    // pages. Nothing is written to `savePath` before finish().
    static std::unique_ptr<QVPDFWriter> initWithPDFDocument(std::shared_ptr<QPDF> document, const QString& savePath);

    ~QVPDFWriter();
    QVPDFWriter(const QVPDFWriter&) = delete;
    QVPDFWriter& operator=(const QVPDFWriter&) = delete;

    // The source's page count.
    int numberOfPages() const { return static_cast<int>(m_sourcePages.size()); }

    // Starts the output page that copies source page `pageNumber` (1-based). A page beyond the page count is a
    // programming error: "you can't create a new page: the input document has too few pages.".
    void beginPageWithPage(int pageNumber);
    // The page after the last one started by beginPage (the first one at creation).
    void beginPage();
    // Restores the painter state saved when the page began and ends the output page.
    void endPage();
    // Completes the output file at the save path. False, with `errorText` set when given, when it could not be
    // written; nothing is left at the save path then. A writer is finished once.
    bool finish(QString* errorText = nullptr);

    // The rotation of the source page in progress, in degrees (0, 90, 180 or 270).
    int getPageRotation() const { return m_currentPageRotation; }
    // The painter of the page in progress, for the main thread; valid between beginPage and endPage.
    QPainter& getContext();
    // The box of the output page in progress: the source page's media box, width and height exchanged for a page
    // turned by a quarter.
    QRectF getCurrentMediaBox() const { return m_currentMediaBox; }
    // Where the page as shown lies on the output page in progress, in the painter's coordinates before it is moved
    // there: all of it, unless the page's crop box has another shape than its media box, in which case the crop
    // box is fitted in, centred. Drawings are fitted to this box's size, so they stay on what they were drawn on.
    QRectF getCurrentDrawingBox() const { return m_currentDrawingBox; }

    QString savePath() const { return m_savePath; }

private:
    // One page of the output: the source page it copies, its box (at the origin of the source's media box), what
    // of the source page it shows and how that is turned, and its page of the overlay (-1: nothing drawn).
    struct OutputPage {
        int sourcePage = 0;
        QRectF mediaBox;
        QRectF effectiveBox;
        int rotation = 0;
        int overlayPage = -1;
    };

    QVPDFWriter(std::shared_ptr<QPDF> document, std::vector<QPDFPageObjectHelper> pages, const QString& savePath);

    bool writeOutput(QString* errorText);
    void endDrawing();

    std::shared_ptr<QPDF> m_docRef;
    // The source's pages, listed once: each copied page is looked up here, not by walking the page tree again.
    std::vector<QPDFPageObjectHelper> m_sourcePages;
    QString m_savePath;
    std::unique_ptr<QBuffer> m_overlayBuffer;
    std::unique_ptr<QPdfWriter> m_overlayWriter;
    std::unique_ptr<QPainter> m_context;
    // Handed out outside a page, so that a stray drawing goes nowhere instead of onto another page.
    QPainter m_idleContext;
    QList<OutputPage> m_outputPages;
    int m_overlayPageCount = 0;
    QRectF m_currentMediaBox;
    QRectF m_currentDrawingBox;
    int m_currentPageNumber = 0;
    int m_currentPageRotation = 0;
    bool m_pageOpen = false;
    bool m_finished = false;
    // Why the output cannot be completed; finish() reports it.
    QString m_failure;
};
