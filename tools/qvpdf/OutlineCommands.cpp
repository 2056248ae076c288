/*
 * Prints the outline and the named destinations of the document the caller already opened, as
 * tab-separated lines on stdout. The outline comes from the kit's table of contents, with a level,
 * page and title per entry. The destinations are read through qpdf directly, each with its source,
 * page number and name. Both pass their text through field() so each record stays on one line.
 * Check isOutlineCommand before runOutlineCommand, which treats every command other than "outline"
 * as "dests".
 */
#include "tools/qvpdf/OutlineCommands.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFPageDictForName.h"
#include "QVPDFKit/QVPDFToc.h"

#include <qpdf/QPDF.hh>

#include <cstdio>

namespace qvpdf {

namespace {

// One field per line part: tabs and line breaks inside a title or a name would break the columns.
QString field(QString text) {
    // Edits the copy in place, so the length is kept: "Intro\tPart" becomes "Intro Part".
    for (QChar& character : text) {
        if (character.category() == QChar::Other_Control) {
            character = QLatin1Char(' ');
        }
    }
    return text;
}

int printOutline() {
    // An empty result prints nothing and still exits 0.
    const auto elements = QVPDFToc::create()->getTOC();
    for (const QVariantMap& element : elements.value_or(QList<QVariantMap>())) {
        std::printf("%d\t%d\t%s\n", element.value(QString::fromLatin1(QVPDFToc::kLevelKey)).toInt(),
                    element.value(QString::fromLatin1(QVPDFToc::kPageKey)).toInt(),
                    qPrintable(field(element.value(QString::fromLatin1(QVPDFToc::kTitleKey)).toString())));
    }
    return 0;
}

int printDests() {
    const std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument();
    // With no open document the status is 1 and nothing is printed.
    if (!engines) {
        return 1;
    }
    engines->withQpdf([](QPDF& qpdf) {
        // Built once and used for every destination's page lookup.
        const QVPDFPageNumbers pages(qpdf);
        for (const auto& destination : QVPDFPageDictForName::allNamedDestinations(qpdf)) {
            std::printf("%s\t%d\t%s\n", destination.fromNameTree ? "tree" : "dests",
                        pages.pageNumberOf(destination.pageDict), qPrintable(field(destination.name)));
        }
    });
    return 0;
}

}  // namespace

const char* outlineUsage() {
    return "       qvpdf outline FILE   one line per outline entry: LEVEL<tab>PAGE<tab>TITLE, in outline order;\n"
           "                            LEVEL from 0, PAGE from 1 or -1 when the entry reaches no page\n"
           "       qvpdf dests FILE     one line per named destination: SOURCE<tab>PAGE<tab>NAME, SOURCE \"tree\"\n"
           "                            (name tree, in file order) or \"dests\" (old Dests dictionary, sorted)\n";
}

bool isOutlineCommand(const QString& command) {
    return command == QLatin1String("outline") || command == QLatin1String("dests");
}

int runOutlineCommand(const QString& command) {
    return command == QLatin1String("outline") ? printOutline() : printDests();
}

}  // namespace qvpdf
