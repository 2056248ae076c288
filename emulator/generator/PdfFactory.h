#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <map>
#include <vector>

namespace emulator {

// Page numbers throughout are 1-based, as the app's PDF kit counts them.

struct PdfLink {
    enum Kind { InternalPage, NamedDestination, ExternalUri };

    int page = 1;  // the page that carries the link
    QRectF rect;   // in PDF points, origin bottom-left
    Kind kind = InternalPage;
    int targetPage = 1;  // InternalPage: the page to jump to
    QString target;      // NamedDestination: the name; ExternalUri: the address
};

struct PdfOutlineItem {
    QString title;
    int page = 1;
    std::vector<PdfOutlineItem> children;
};

struct PdfSpec {
    QString title;
    QString author;
    int pageCount = 4;
    QSizeF pageSize = {595, 842};  // points; width > height gives a landscape page
    // Paragraph drawn under a heading on each page, as real text; pages beyond the list get the heading only.
    std::vector<QString> pageTexts;
    std::vector<PdfOutlineItem> outline;
    std::map<QString, int> namedDestinations;  // name -> page
    std::vector<PdfLink> links;
    // Link annotations whose address selects one of the app's interactive kinds (slideshowUri(), videoUri() and
    // videoServiceUri() of AnnotationUris.h). They are written exactly like ExternalUri links; the page shows a
    // framed placeholder under each, and they stay apart from `links` so a reader of a PdfSpec can tell which
    // documents carry them.
    std::vector<PdfLink> mediaLinks;
};

// Renders the document and answers its bytes; empty with `error` set when the PdfSpec is inconsistent (a page or
// target out of range, a link to a name the document does not define, an empty or non-positive page size) or
// the PDF could not be produced. The same spec always gives the same bytes: the document ID is derived from
// the content and no creation date or XMP packet is written.
//
// Draws with QPdfWriter, so a QGuiApplication must exist; safe to call from one thread at a time.
QByteArray renderPdf(const PdfSpec& spec, QString* error = nullptr);

// renderPdf() written to `path` (replaced when it exists).
bool writePdf(const QString& path, const PdfSpec& spec, QString* error = nullptr);

}  // namespace emulator
