/*
 * Answers the search command from qpdf alone, without opening the kit's document. Each page gets a
 * fresh scanner that is handed the same font cache and the keyword, and it scans only that page.
 * Every selection it returns becomes one output line: the page number, followed by one box per
 * piece.
 */
#include "tools/qvpdf/SearchCommand.h"

#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFileMapping.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "tools/qvpdf/OpenFailure.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>

#include <cstdio>
#include <memory>

namespace qvpdf {

namespace {

// Fixed notation with three decimals: 72 prints as "72.000".
QString number(double value) {
    return QString::number(value, 'f', 3);
}

}  // namespace

int searchCommand(const QString& file, const QString& text) {
    // The object engine alone: a search never draws.
    std::shared_ptr<const QVPDFFileMapping> mapping;
    QString failure;
    const std::unique_ptr<QPDF> qpdf =
        QVPDFEngines::openMappedQpdf(QFileInfo(file).absoluteFilePath(), mapping, &failure);
    if (!qpdf) {
        std::fprintf(stderr, "qvpdf: %s: %s\n", qPrintable(file), qPrintable(openFailureReason(file)));
        return 1;
    }
    const int pageCount = int(qpdf->getAllPages().size());
    const std::shared_ptr<QVPDFFontCache> fonts = std::make_shared<QVPDFFontCache>();
    for (int page = 1; page <= pageCount; ++page) {
        QVPDFScanner scanner(*qpdf);
        scanner.setFontCache(fonts);
        scanner.setKeyword(text);
        scanner.scanPage(page);
        for (const QVPDFSelection& selection : scanner.selectionsArray()) {
            QString line = QString::number(page);
            for (const QVPDFSelection::Piece& piece : selection.pieces()) {
                // mapRect gives the axis-aligned box around the transformed rectangle, so a turned
                // piece yields its enclosing box.
                const QRectF box = piece.transform.mapRect(piece.rect);
                line += QStringLiteral("\t%1\t%2\t%3\t%4")
                            .arg(number(box.left()), number(box.top()), number(box.right()), number(box.bottom()));
            }
            line += QLatin1Char('\n');
            std::fputs(line.toUtf8().constData(), stdout);
        }
    }
    // Returns 0 even when no page had a match.
    return 0;
}

}  // namespace qvpdf
