/*
 * Command-line tool that writes the PDF kit's fixture files. It reads a folder and optional
 * fixture names, creates the folder if needed, then writes each fixture in turn. After each file
 * it prints the written path, and it stops at the first failure with exit status 1.
 */
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>

// pdf-fixtures FOLDER [NAME...]: writes the named fixtures, or all of them, into FOLDER (created if missing).
int main(int argc, char** argv) {
    // A QGuiApplication rather than a core application, since the text fixture header says
    // text-qt.pdf needs one.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the PDF kit's test files."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Where to write the files."));
    parser.addPositionalArgument(
        QStringLiteral("names"),
        QStringLiteral("Fixtures to write (default all): ") + pdffixtures::fixtureNames().join(QStringLiteral(", ")),
        QStringLiteral("[names...]"));
    parser.process(app);

    QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty()) {
        // showHelp ends the process with status 2, so takeFirst below never runs on an empty list.
        parser.showHelp(2);
    }
    const QString folder = arguments.takeFirst();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // With nothing after the folder, every name from fixtureNames is written.
    const QStringList names = arguments.isEmpty() ? pdffixtures::fixtureNames() : arguments;
    for (const QString& name : names) {
        QString error;
        if (!pdffixtures::writeFixture(folder, name, &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
            return 1;
        }
        std::printf("%s\n", qPrintable(QDir(folder).filePath(name)));
    }
    return 0;
}
