/*
 * Builds the fixtures the search tests share: a five-page PDF written with qpdf whose single font
 * has fixed widths and metrics, the selection where its word lies in text space, pixel probes that
 * read a render view's highlight back from a grab, and a scripted page scan. The probe maps
 * text-space points through the selection's text matrix, the layer's page and scene transforms and
 * the view's viewport transform, so the same points land on the right paper at any page rotation.
 * ScriptedScan keeps its answers, call records and hold state under one mutex, since its scan runs
 * on the search worker while the test reads and steers it from the main thread.
 */
#include "tests/QVPDFKit/search/SearchTestSupport.h"

#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFSearchLayer.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <locale>
#include <sstream>

namespace searchtest {

// Returns false instead of throwing: any std::exception raised while building or writing, such as
// qpdf failing to open the output path, ends here.
bool writeFivePageDocument(const QString& path, int rotate) {
    using Handle = QPDFObjectHandle;
    try {
        QPDF qpdf;
        // emptyPDF gives a catalog whose /Pages node has no kids yet; the loop below fills /Kids
        // and /Count.
        qpdf.emptyPDF();
        Handle pages = qpdf.getRoot().getKey("/Pages");
        Handle fonts = Handle::newDictionary();
        // Widths and metrics of our own in the dictionary, which both the renderer and the kit's scanner follow: every
        // character 0.6 em wide, the ascent a full em above the baseline.
        std::string widths;
        // One width for each code from 32 to 126, 95 in all, to match /FirstChar and /LastChar.
        for (int code = 32; code <= 126; ++code) {
            widths += " 600";
        }
        fonts.replaceKey(
            "/F1", qpdf.makeIndirectObject(Handle::parse(
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
                       "/LastChar 126 /Widths [" +
                       widths +
                       " ] /FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -250 "
                       "600 1000] /ItalicAngle 0 /Ascent 1000 /Descent -250 /CapHeight 720 /StemV 80 >> >>")));
        // A single font and resource dictionary is shared by all five pages.
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/Font", fonts);
        Handle kids = Handle::newArray();
        for (int number = 1; number <= kPageCount; ++number) {
            std::ostringstream content;
            // The classic locale writes numbers as plain C-locale digits, whatever the global
            // locale is.
            content.imbue(std::locale::classic());
            content << "BT /F1 14 Tf 72 720 Td (Product overview, sheet " << number << ") Tj ET\n";
            // The word appears only on pages 2 and 5, so the two matching pages have pages without
            // matches between them.
            if (number == 2 || number == 5) {
                content << "BT /F1 24 Tf 260 400 Td (" << kWord << ") Tj ET\n";
            }
            Handle page = qpdf.makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
            page.replaceKey("/Parent", pages);
            // The rotation is written unchanged onto every page.
            page.replaceKey("/Rotate", Handle::newInteger(rotate));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", Handle::newStream(&qpdf, content.str()));
            kids.appendItem(page);
        }
        pages.replaceKey("/Kids", kids);
        pages.replaceKey("/Count", Handle::newInteger(kPageCount));
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(qpdf, fileName.constData());
        // A static /ID makes the written bytes the same on every run.
        writer.setStaticID(true);
        writer.write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QVPDFSelection wordSelection() {
    // "Brochure" is 8 characters of 0.6 em; the box reaches from below the baseline to well above the capitals, so
    // that bare paper inside it can be probed above the letters.
    return QVPDFSelection(QRectF(0, -0.25, 4.85, 1.45), QTransform(24, 0, 0, 24, 260, 400));
}

HighlightProbe probeHighlight(QVPDFRenderScrollView& view, const QVPDFSelection& selection) {
    HighlightProbe probe;
    QVPDFSearchLayer* layer = view.searchLayer();
    // markRect is in layer coordinates; going through the scene to the view puts the mark in the
    // same pixel space as the grab.
    const QRectF inScene = layer->mapRectToScene(layer->markRect(selection));
    const QRectF inView = view.mapFromScene(inScene).boundingRect();
    probe.mark = inView.toAlignedRect();
    // RGB32 makes every pixel read as an opaque colour for the channel tests below.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Text space to view pixels; a missing page-to-layer transform counts as identity.
    const QTransform toView = selection.transform() * layer->pageToLayer().value_or(QTransform()) *
                              layer->sceneTransform() * view.viewportTransform();
    const auto pixel = [&image, &toView](QPointF textPoint) {
        const QPoint at = toView.map(textPoint).toPoint();
        // A point outside the grab gives an invalid QColor, which both isHighlightedPaper and
        // isWhite reject.
        return image.rect().contains(at) ? QColor(image.pixel(at)) : QColor();
    };
    // In the middle of the word's width: above the capitals (0.72 em) but inside the box (a tenth of its height below
    // its top, which lies at least an em above the baseline), and beyond the box's top.
    const QRectF box = selection.rect();
    const double middle = box.center().x();
    // bottom() is the larger y, 1.2 em, so this reads 1.2 - 0.145 = 1.055 em at x = 2.425 em,
    // above the 0.72 capitals.
    probe.paperInside = pixel(QPointF(middle, box.bottom() - 0.1 * box.height()));
    // 1.2 + 0.5075 is about 1.71 em, clear of the box's edge.
    probe.paperOutside = pixel(QPointF(middle, box.bottom() + 0.35 * box.height()));
    // The scan covers the mark plus 12 pixels on each side, clipped to the grab, so ink reaching
    // past the mark is still found.
    const QRect around = probe.mark.adjusted(-12, -12, 12, 12).intersected(image.rect());
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor colour(image.pixel(x, y));
            const int darkest = std::min({colour.red(), colour.green(), colour.blue()});
            const int lightest = std::max({colour.red(), colour.green(), colour.blue()});
            // A pixel counts as ink when even its brightest channel is below 128. The first such
            // pixel replaces the empty rectangle, and later ones grow it.
            if (lightest < 128) {
                probe.ink = probe.ink.united(QRect(x, y, 1, 1));
            }
            if (probe.mark.contains(x, y)) {
                // This starts at 255, so it stays 255 if the mark is empty or lies outside the
                // grab.
                probe.darkestInsideMark = std::min(probe.darkestInsideMark, darkest);
            }
        }
    }
    return probe;
}

bool isHighlightedPaper(const QColor& colour) {
    // White times yellow is yellow; at 60 % over white the blue channel keeps 40 %: (255, 255, 102).
    return colour.isValid() && colour.red() >= 250 && colour.green() >= 250 && std::abs(colour.blue() - 102) <= 6;
}

// Allows 5 units of slack per channel; an invalid colour is never white.
bool isWhite(const QColor& colour) {
    return colour.isValid() && colour.red() >= 250 && colour.green() >= 250 && colour.blue() >= 250;
}

// A later answer for the same keyword and page replaces the earlier one.
void ScriptedScan::answer(const QString& keyword, int page, QList<QVPDFSelection> selections) {
    std::lock_guard lock(m_mutex);
    m_answers[{keyword, page}] = std::move(selections);
}

// release() sets this back to 0, the starting value.
void ScriptedScan::holdPage(int page) {
    std::lock_guard lock(m_mutex);
    m_heldPage = page;
}

// The lock is dropped before notify_all so a woken scan can take the mutex at once; every waiting
// scan wakes and rechecks its page.
void ScriptedScan::release() {
    {
        std::lock_guard lock(m_mutex);
        m_heldPage = 0;
    }
    m_released.notify_all();
}

bool ScriptedScan::isHeld() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

// The returned function captures this, so every call goes through scan() under the same mutex.
QVPDFSearchTask::ScanFunction ScriptedScan::function() {
    return [this](const QVPDFSearchTask::PageScan& request) { return scan(request.page, request.keyword); };
}

QList<QVPDFSelection> ScriptedScan::scan(int page, const QString& keyword) {
    std::unique_lock lock(m_mutex);
    // The call is recorded before any hold, so scannedPages already lists a page whose scan is
    // still held.
    m_calls[keyword].push_back(page);
    m_threads.insert(std::this_thread::get_id());
    if (page == m_heldPage) {
        // The flag is set under the lock, and wait releases the lock, so isHeld() sees true while
        // the worker sleeps.
        m_held = true;
        // Released by the test; the destructor releases too, so a failing test never leaves a worker waiting.
        m_released.wait(lock, [this, page] { return m_heldPage != page; });
        m_held = false;
    }
    // A keyword and page with no answer give an empty list, meaning no matches.
    const auto found = m_answers.find({keyword, page});
    return found == m_answers.end() ? QList<QVPDFSelection>() : found->second;
}

std::vector<int> ScriptedScan::scannedPages(const QString& keyword) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_calls.find(keyword);
    return found == m_calls.end() ? std::vector<int>() : found->second;
}

bool ScriptedScan::scannedOnThisThread() const {
    std::lock_guard lock(m_mutex);
    return m_threads.count(std::this_thread::get_id()) != 0;
}

}  // namespace searchtest
