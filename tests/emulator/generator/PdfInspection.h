#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// Reads generated PDFs back the way an outside program sees them: through the qpdf, pdfinfo and pdftotext
// command-line tools, so the tests check the files and not our own idea of them.
namespace pdfinspect {

struct ToolResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program with an argument list (never through a shell) and waits up to a minute.
ToolResult runTool(const QString& program, const QStringList& arguments);

struct OutlineEntry {
    QString title;
    int page = -1;  // 1-based
    std::vector<OutlineEntry> kids;
};

struct LinkAnnotation {
    int page = -1;        // 1-based page carrying the annotation
    QRectF rect;          // as written: x1, y1 to x2, y2 in PDF points
    QString actionType;   // "GoTo" or "URI"
    int targetPage = -1;  // GoTo with an explicit destination
    QString targetName;   // GoTo with a named destination
    QString uri;          // URI action
};

struct PdfFacts {
    int pageCount = 0;
    QString title;
    QString author;
    QStringList infoKeys;  // keys of the /Info dictionary, without the slash
    bool hasXmpMetadata = false;
    QString pageMode;
    std::vector<OutlineEntry> outline;
    std::map<QString, int> namedDestinations;
    bool nameTreeHasKids = false;
    std::vector<LinkAnnotation> links;  // in page order, then in /Annots order
};

// Everything above from `qpdf --json`; nullopt with `error` set when qpdf fails or the JSON is not as expected.
std::optional<PdfFacts> inspect(const QString& path, QString* error);

// Text of one page (1-based) from pdftotext, whitespace collapsed to single spaces.
QString pageText(const QString& path, int page);

// `text` with every run of whitespace collapsed to one space and trimmed.
QString simplified(const QString& text);

}  // namespace pdfinspect
