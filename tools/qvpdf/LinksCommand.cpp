/*
 * Implements qvpdf links. It takes the page range from --page, or else the whole document, and
 * reads each page's link records through the qpdf engine. For each record it prints one
 * tab-separated line with the page, the index, the rectangle's corners, the verdict and the action
 * string.
 */
#include "tools/qvpdf/LinksCommand.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"

#include <qpdf/QPDF.hh>

#include <cstdio>

namespace {

QString number(double value) {
    // Twelve significant digits in the shortest form, so 72 prints as "72" while fractional
    // coordinates keep their precision.
    return QString::number(value, 'g', 12);
}

}  // namespace

int linksCommand(const QHash<QString, QString>& options) {
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    const int count = document.getNumberOfPages();
    int first = 1;
    int last = count;
    if (options.contains(QStringLiteral("--page"))) {
        bool ok = false;
        const int page = options.value(QStringLiteral("--page")).toInt(&ok);
        // The value must parse as an integer from 1 to count; on a document with no pages every
        // --page is refused.
        if (!ok || page < 1 || page > count) {
            std::fprintf(stderr, "no page %s (the file has %d)\n", qPrintable(options.value(QStringLiteral("--page"))),
                         count);
            return 2;
        }
        first = last = page;
    }
    const std::shared_ptr<const QVPDFEngines> engines = document.getDocument();
    for (int page = first; page <= last; ++page) {
        const std::vector<QVPDFLinkRecord> links =
            engines->withQpdf([page](QPDF& qpdf) { return QVPDFLinkReader::readPage(qpdf, page); });
        for (const QVPDFLinkRecord& link : links) {
            const QRectF& rect = link.pdfRect;
            const QString verdict =
                link.isLink() ? QStringLiteral("link") : QStringLiteral("ignored: ") + link.ignoredReason;
            // X2 and Y2 are derived from the width and height; a Rect at x 72 with width 100
            // prints 72 and 172.
            const QString line = QStringLiteral("%1\t%2\t%3 %4 %5 %6\t%7\t%8\n")
                                     .arg(page)
                                     .arg(link.index)
                                     .arg(number(rect.x()), number(rect.y()), number(rect.x() + rect.width()),
                                          number(rect.y() + rect.height()), verdict, link.actionString);
            std::fputs(line.toUtf8().constData(), stdout);
        }
    }
    return 0;
}
