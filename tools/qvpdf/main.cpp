/*
 * Entry point of qvpdf-kit: it takes a command and a file, then the command's options as
 * name-value pairs. search is handled first and opens the file its own way. render-all receives a
 * callback that opens the file after its options are checked. The other commands open the file
 * through the kit's document singleton, run, and close it before returning. Wrong arguments print
 * the usage and give status 2; a file that does not open gives 1.
 */
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "tools/qvpdf/LinksCommand.h"
#include "tools/qvpdf/OpenFailure.h"
#include "tools/qvpdf/OutlineCommands.h"
#include "tools/qvpdf/PagePng.h"
#include "tools/qvpdf/RenderAll.h"
#include "tools/qvpdf/SearchCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <optional>

// qvpdf info FILE
// qvpdf render FILE --page N --size WxH [--align 0|1|2] --out PNG
// qvpdf render-all FILE --width W [--out FOLDER] [--jobs N]
// qvpdf links FILE [--page N]
// qvpdf outline FILE, qvpdf dests FILE
// qvpdf search FILE TEXT
namespace {

// Returns 2 so a caller can return its result directly as the exit status.
int usage() {
    std::fprintf(stderr,
                 "usage: qvpdf info FILE\n"
                 "       qvpdf render FILE --page N --size WxH [--align 0|1|2] --out PNG\n"
                 "       qvpdf render-all FILE --width W [--out FOLDER] [--jobs N]\n"
                 "       qvpdf links FILE [--page N]\n"
                 "         one line per link entry: PAGE, INDEX in Annots (from 0), X1 Y1 X2 Y2,\n"
                 "         \"link\" or \"ignored: REASON\", action string; fields separated by tabs\n"
                 "       qvpdf search FILE TEXT\n"
                 "         one line per match: PAGE, then its box X1 Y1 X2 Y2 in page points (origin bottom\n"
                 "         left); fields separated by tabs; exit status 0 also when nothing is found\n");
    std::fputs(qvpdf::outlineUsage(), stderr);
    return 2;
}

// "--name value" pairs after the file; nullopt when an option lacks its value or is unknown.
std::optional<QHash<QString, QString>> parseOptions(const QStringList& arguments, const QStringList& known) {
    QHash<QString, QString> options;
    // Names sit at even positions with their values after them; one unknown name, or a name left
    // without a value, rejects the whole list. A repeated name keeps its last value, since insert
    // replaces: "--page 3 --page 5" gives "5".
    for (int i = 0; i < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        if (!known.contains(name) || i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        options.insert(name, arguments[i + 1]);
    }
    return options;
}

std::optional<int> positiveNumber(const QString& text) {
    bool ok = false;
    // Text that is not a whole number, the empty string and anything below 1 all give nullopt: "0"
    // and "-2" are refused.
    const int value = text.toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

QString boxText(const QRectF& box) {
    return QStringLiteral("[%1 %2 %3 %4]")
        .arg(QString::number(box.left()), QString::number(box.top()), QString::number(box.right()),
             QString::number(box.bottom()));
}

bool openFile(const QString& path) {
    bool opened = false;
    // opened becomes true only if the success callback runs before openDocument returns. The error
    // passed to the failure callback is dropped, and the message comes from openFailureReason
    // instead.
    QVPDFDocument::getInstance().openDocument(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), [&opened] { opened = true; }, [](const Error&) {});
    if (!opened) {
        std::fprintf(stderr, "qvpdf: %s: %s\n", qPrintable(path), qPrintable(qvpdf::openFailureReason(path)));
    }
    return opened;
}

int info() {
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    std::printf("file: %s\npages: %d\n", qPrintable(document.fileName()), document.getNumberOfPages());
    for (int number = 1; number <= document.getNumberOfPages(); ++number) {
        const QVPDFPageRef page = document.getPage(number);
        std::printf("page %d: media %s crop %s effective %s rotation %d\n", number,
                    qPrintable(boxText(page->mediaBox())), qPrintable(boxText(page->cropBox())),
                    qPrintable(boxText(page->effectiveBox())), page->rotationAngle());
    }
    return 0;
}

int render(const QHash<QString, QString>& options) {
    const auto pageNumber = positiveNumber(options.value(QStringLiteral("--page")));
    // "800x600" gives 800 and 600; "800" or "800x600x2" splits into a different count and leaves
    // both unset.
    const QStringList size = options.value(QStringLiteral("--size")).split(QLatin1Char('x'));
    const auto width = size.size() == 2 ? positiveNumber(size[0]) : std::nullopt;
    const auto height = size.size() == 2 ? positiveNumber(size[1]) : std::nullopt;
    const QString out = options.value(QStringLiteral("--out"));
    bool alignOk = true;
    // An absent --align means 2; a value that is not a number fails, but the range 0 to 2 is not
    // checked here.
    const int alignment = options.value(QStringLiteral("--align"), QStringLiteral("2")).toInt(&alignOk);
    if (!pageNumber || !width || !height || out.isEmpty() || !alignOk) {
        return usage();
    }
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(*pageNumber);
    // When getPage gives no page, the status is 1.
    if (!page) {
        std::fprintf(stderr, "no page %d\n", *pageNumber);
        return 1;
    }
    const QImage image = PageRenderer::standard()->renderFitted(*page, QSizeF(*width, *height), alignment);
    if (!qvpdf::writePagePng(image, out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Drops the program name, leaving the command, the file and whatever follows.
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        return usage();
    }
    const QString command = arguments.takeFirst();
    const QString file = arguments.takeFirst();
    // Checked before option parsing, since its one extra argument is a text, not a name-value
    // pair.
    if (command == QLatin1String("search")) {
        return arguments.size() == 1 ? qvpdf::searchCommand(file, arguments.first()) : usage();
    }
    QStringList known;
    if (command == QLatin1String("render")) {
        known = {QStringLiteral("--page"), QStringLiteral("--size"), QStringLiteral("--align"),
                 QStringLiteral("--out")};
    } else if (command == QLatin1String("render-all")) {
        known = {QStringLiteral("--width"), QStringLiteral("--out"), QStringLiteral("--jobs")};
    } else if (command == QLatin1String("links")) {
        known = {QStringLiteral("--page")};
    } else if (command != QLatin1String("info") && !qvpdf::isOutlineCommand(command)) {
        return usage();
    }
    const auto options = parseOptions(arguments, known);
    if (!options) {
        return usage();
    }
    if (command == QLatin1String("render-all")) {
        // It opens the file itself, after checking its options.
        const int status = qvpdf::renderAll(*options, [&file] { return openFile(file); });
        QVPDFDocument::getInstance().closeDocument();
        // Status 2 from renderAll means the options were wrong: the usage is printed and 2 is
        // still returned.
        return status == 2 ? usage() : status;
    }
    if (!openFile(file)) {
        return 1;
    }
    int status = 0;
    if (command == QLatin1String("info")) {
        status = info();
    } else if (command == QLatin1String("links")) {
        status = linksCommand(*options);
    } else if (qvpdf::isOutlineCommand(command)) {
        status = qvpdf::runOutlineCommand(command);
    } else {
        // Only render reaches here, since every other command has been matched or refused above.
        status = render(*options);
    }
    // The engines go while Qt PDF is still there; at exit its own state may already be gone.
    QVPDFDocument::getInstance().closeDocument();
    return status;
}
