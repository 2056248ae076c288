#pragma once

#include "QVPDFKit/QVPDFAnnotation.h"

#include <QPointer>
#include <QRectF>
#include <QString>

#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <vector>

class QPDF;

// One entry of a page's "Annots" that carries an action or a destination, as the link finder reads it.
struct QVPDFLinkRecord {
    // Position in the page's "Annots", from 0.
    int index = 0;
    // "goToPage://..." for a jump, the address for a web link; for an ignored entry whatever could be read.
    QString actionString;
    // As the file gives it: (x1, y1, x2 - x1, y2 - y1), so width and height may be negative.
    QRectF pdfRect;
    // Why the entry gives no link (a javascript: address, a launch action, no "Rect", ...); empty for a link.
    QString ignoredReason;

    bool isLink() const { return ignoredReason.isEmpty(); }
};

// Reads the links of a page from the file. Pure reading, so it runs on any thread with a qpdf instance that is not
// used elsewhere at the same time.
class QVPDFLinkReader {
public:
    QVPDFLinkReader() = delete;

    // The entries of page `pageNumber` (from 1) that carry an action or a destination, in "Annots" order. A damaged
    // entry is listed as ignored and the next one is read; a page without "Annots" gives nothing.
    static std::vector<QVPDFLinkRecord> readPage(QPDF& qpdf, int pageNumber);
    // The same for the entries from position `first` up to (not including) `end` of the page's "Annots" only.
    static std::vector<QVPDFLinkRecord> readPage(QPDF& qpdf, int pageNumber, int first, int end);
    // How many entries the page's "Annots" lists (not all of them links); 0 when it has none or cannot be read.
    static int entryCount(QPDF& qpdf, int pageNumber);

    // The scheme of `address` in lower case, the way the browser reads it (leading blanks skipped; "host:8080"
    // names a port, not a scheme); empty when the address has none.
    static QString schemeOf(const QString& address);
    // Only these addresses may reach the browser or the system: http, https, mailto and tel, and an address without
    // a scheme, which the browser opens over http.
    static bool isAllowedExternalAddress(const QString& address);
    // Addresses that never become a link at all: javascript: and file:.
    static bool isForbiddenAddress(const QString& address);
    // The leading decimal number of `text` as a 32-bit integer (blanks and a sign before it allowed), clamped to
    // the 32-bit range; 0 when there is none.
    static int leadingInt32(const QString& text);
};

// A jump inside the document: "goToPage://pageNumberN" (a page number) or "goToPage://NAME" (a named
// destination). A tap posts "scrollToPageEvent" with the page to show.
class QVPDFLinkAnnotation : public QVPDFAnnotation {
    Q_OBJECT

public:
    inline static constexpr char kScrollToPageEvent[] = "scrollToPageEvent";
    inline static constexpr char kGoToPagePrefix[] = "goToPage://";
    inline static constexpr char kPageNumberMarker[] = "pageNumber";

    void createViewForAnnotation() override;
    // Resolves the target and posts "scrollToPageEvent"; nothing when the target cannot be resolved.
    void _btnTouched();
    // The page a tap jumps to; none when it cannot be resolved.
    std::optional<int> targetPage() const;

    const QPDFObjectHandle& dArray() const { return m_dArray; }
    void setDArray(const QPDFObjectHandle& array) { m_dArray = array; }
    QVPDFAnnotationButton* button() const { return m_btn; }

    static void loadClass();

private:
    QPointer<QVPDFAnnotationButton> m_btn;
    QPDFObjectHandle m_dArray;
};

// An address outside the document. A tap posts "externLinkEvent" with the address, for the viewer to open, but
// only for http, https, mailto and tel; any other address is logged and goes nowhere.
class QVPDFExtLinkAnnotation : public QVPDFAnnotation {
    Q_OBJECT

public:
    inline static constexpr char kExternLinkEvent[] = "externLinkEvent";

    void createViewForAnnotation() override;
    void _btnTouched();

    const QPDFObjectHandle& dArray() const { return m_dArray; }
    void setDArray(const QPDFObjectHandle& array) { m_dArray = array; }
    QVPDFAnnotationButton* button() const { return m_btn; }

    static void loadClass();

private:
    QPointer<QVPDFAnnotationButton> m_btn;
    QPDFObjectHandle m_dArray;
};

// The kit's finder: turns each link of a page into the annotation kind the annotation map chooses for its action
// string, places it over the link's area and registers it with the document's annotation manager.
class QVPDFLinkAnnotationFinder : public QVPDFAnnotationFinder {
public:
    void parse(QVPDFRenderScrollView* renderView) override;
    // Reads the page with the manager's background reader, then creates the annotations on the main thread.
    void parseInBackground(QVPDFRenderScrollView* renderView, std::function<void()> done) override;

    // Creates, places (when `renderView` still shows `page`) and registers the annotations of `links`; the
    // ignored entries are logged. Answers how many were registered.
    static int addAnnotations(const std::vector<QVPDFLinkRecord>& links, int page, QVPDFRenderScrollView* renderView);

    static void loadClass();
};
