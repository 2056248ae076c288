// qvpdf run as a process, as a person runs it: what it says about files that do not open, and render-all in one
// process and in several; and how render-all sizes its pool from what it measured.
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"
#include "tools/pdf-fixtures/TextFixtures.h"
#include "tools/qvpdf/PoolSizing.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome qvpdf(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QVPDF_BINARY), arguments);
    Outcome run;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Start-up of a short command is mostly the dynamic loader: the inspector names none of the libraries only the
// viewer needs (the media player of the video annotations, the web engine of the in-app browser, the widgets of
// video output, the SVG library of the browser's icons). The names are read from the program file itself, where the
// loader reads them.
TEST(QvpdfStartupTest, NamesNoLibraryOnlyTheViewerNeeds) {
    QFile program(QStringLiteral(QVPDF_BINARY));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray image = program.readAll();
    ASSERT_FALSE(image.isEmpty());
    ASSERT_TRUE(image.contains("libQt6Core.so")) << "the library names are not where this test looks";
    for (const char* library : {"libQt6Multimedia.so", "libQt6MultimediaWidgets.so", "libQt6WebEngineCore.so",
                                "libQt6WebEngineWidgets.so", "libQt6Svg.so"}) {
        EXPECT_FALSE(image.contains(library)) << library;
    }
}

// search prints one line per match, page then box, tab-separated; nothing found is no failure.
TEST(QvpdfSearchTest, PrintsEveryMatchWithItsBox) {
    const QString file = pdfkittest::fixturePath(pdffixtures::kTextGapped);
    ASSERT_FALSE(file.isEmpty());
    struct Case {
        const char* text;
        QStringList lines;
    };
    // The gapped file's font: widths 400 + 37c mod 300, ascent 750, descent -250, at 12 pt on page 1.
    const Case cases[] = {
        {"workflow for", {QStringLiteral("1\t72.000\t717.000\t%1\t729.000")}},
        {"area m2", {QStringLiteral("2\t72.000\t717.000\t%2\t735.000")}},
        {"nowhere to be found", {}},
    };
    const auto width = [](const char* text, double size) {
        double total = 0;
        for (const char* c = text; *c; ++c) {
            total += (*c == ' ' ? 250 : 400 + (int(static_cast<unsigned char>(*c)) * 37) % 300) * size / 1000;
        }
        return total;
    };
    const double workflowFor = 72 + width("Workflow", 12) + 300.25 * 12 / 1000 + width("for", 12);
    const double areaM2 = 72 + width("Area m2", 12);
    for (const Case& test : cases) {
        const Outcome run = qvpdf({QStringLiteral("search"), file, QString::fromUtf8(test.text)});
        EXPECT_EQ(run.exitCode, 0) << test.text << qPrintable(run.err);
        QStringList expected;
        for (const QString& line : test.lines) {
            expected << QString(line)
                            .replace(QStringLiteral("%1"), QString::number(workflowFor, 'f', 3))
                            .replace(QStringLiteral("%2"), QString::number(areaM2, 'f', 3));
        }
        EXPECT_EQ(run.out.toStdString(),
                  expected.isEmpty() ? std::string() : expected.join(QLatin1Char('\n')).toStdString() + "\n")
            << test.text;
    }
    const Outcome missing = qvpdf({QStringLiteral("search"), QStringLiteral("/nonexistent.pdf"), QStringLiteral("x")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(qvpdf({QStringLiteral("search"), file}).exitCode, 2);  // no text: the usage
}

TEST(QvpdfOpenFailureTest, SaysWhyAFileDidNotOpen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString text = folder.filePath(QStringLiteral("notes.pdf"));
    ASSERT_TRUE(testsupport::writeFile(text, "Meeting notes, not a document.\n"));
    const QString empty = folder.filePath(QStringLiteral("empty.pdf"));
    ASSERT_TRUE(testsupport::writeFile(empty, ""));
    const QString subfolder = folder.filePath(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir().mkpath(subfolder));

    struct Case {
        const char* name;
        QString path;
        int exitCode;
        QString stderrHas;
    };
    const std::vector<Case> cases = {
        {"missing", folder.filePath(QStringLiteral("missing.pdf")), 1, QStringLiteral(": no such file")},
        {"folder", subfolder, 1, QStringLiteral(": a folder, not a file")},
        {"text", text, 1, QStringLiteral(": not a PDF file")},
        {"empty", empty, 1, QStringLiteral(": not a PDF file")},
        {"cut off", pdfkittest::fixturePath(pdffixtures::kBroken), 1, QStringLiteral(": damaged PDF file")},
        {"user password", pdfkittest::fixturePath(pdffixtures::kUserPassword), 1,
         QStringLiteral(": password required")},
        {"owner password only", pdfkittest::fixturePath(pdffixtures::kOwnerPassword), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = qvpdf({QStringLiteral("info"), c.path});
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(run.err);
        if (c.exitCode == 0) {
            EXPECT_TRUE(run.out.contains(QStringLiteral("pages: 2"))) << qPrintable(run.out);
            continue;
        }
        // One line that names the file and the reason.
        EXPECT_TRUE(run.err.contains(QStringLiteral("qvpdf: ") + c.path + c.stderrHas)) << qPrintable(run.err);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// Damaged files: the pages an engine recovers are listed and drawn, each as the page it is; a file with no page that
// can be shown fails with one line that names it and says why, never "pages: 0".
TEST(QvpdfOpenFailureTest, ListsAndDrawsWhatADamagedFileHoldsOrSaysWhyNot) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* fixture;
        int pages;  // 0: refused
        QString stderrHas = {};
        std::vector<int> shows = {};  // which page of the healthy document each page shows; empty: page N shows N
    };
    const std::vector<Case> cases = {
        {pdffixtures::kDamagedCatalogueEntry, 4},
        {pdffixtures::kDamagedPageTreeEntry, 4},
        {pdffixtures::kDamagedOffsets, 4},
        {pdffixtures::kDamagedNoXref, 4},
        {pdffixtures::kDamagedCutAfterTrailer, 4},
        {pdffixtures::kHeaderWithinKilobyte, 4},
        {pdffixtures::kDamagedLinearizedCut, 4},
        {pdffixtures::kPageTreeCountLow, 15, {}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3}},
        {pdffixtures::kPageTreeListsItself, 4},
        {pdffixtures::kPageTreeLoopsToRoot, 4},
        {pdffixtures::kPageTreeNodeTwice, 5, {}, {1, 2, 3, 2, 3}},
        {pdffixtures::kPageWithoutType, 4},
        // /Kids lists 36 entries that are no page after the four pages, which the root's /Count says.
        {pdffixtures::kPageTreeKidsNotPages, 4},
        // The pixel engine reads these otherwise than the object engine: the pages are drawn from a copy qpdf wrote.
        {pdffixtures::kDamagedPageCountHigh, 4},
        {pdffixtures::kDamagedPageCountLow, 1},
        {pdffixtures::kDamagedPageEntries, 4},
        {pdffixtures::kDamagedPagesNamesAPage, 4},
        {pdffixtures::kCopyBesideManyObjects, 2},
        {pdffixtures::kDamagedCutInHalf, 0, QStringLiteral(": damaged PDF file")},
        {pdffixtures::kNotAPdf, 0, QStringLiteral(": not a PDF file\n")},
        {pdffixtures::kHeaderAfterKilobyte, 0, QStringLiteral(": not a PDF file\n")},
        // Refused before any reading tries to recover it; recovering it takes minutes, and a run that does not finish
        // gives exit code -1.
        {pdffixtures::kHeadersWithoutObject, 0, QStringLiteral(": damaged PDF file (no object in it)\n")},
        // The pixel engine never answers on such a tree: qvpdf must not hand it over to word the failure. A run that
        // does not finish gives exit code -1.
        {pdffixtures::kPageTreeTooDeep, 0, QStringLiteral(": the page tree is nested deeper than 1023 levels\n")},
        {pdffixtures::kDamagedPageTreeUnreachable, 0, QStringLiteral(": no page to show")},
        {pdffixtures::kNoPages, 0, QStringLiteral(": no page to show")},
        {pdffixtures::kBroken, 0, QStringLiteral(": damaged PDF file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = pdfkittest::fixturePath(c.fixture);
        const Outcome info = qvpdf({QStringLiteral("info"), path});
        if (c.pages == 0) {
            EXPECT_EQ(info.exitCode, 1) << qPrintable(info.out);
            EXPECT_TRUE(info.err.contains(QStringLiteral("qvpdf: ") + path + c.stderrHas)) << qPrintable(info.err);
            EXPECT_TRUE(info.out.isEmpty()) << qPrintable(info.out);
            continue;
        }
        ASSERT_EQ(info.exitCode, 0) << qPrintable(info.err);
        EXPECT_TRUE(info.out.contains(QStringLiteral("pages: %1\n").arg(c.pages))) << qPrintable(info.out);
        const QString out = folder.filePath(QString::fromLatin1(c.fixture));
        const Outcome drawn =
            qvpdf({QStringLiteral("render-all"), path, QStringLiteral("--width"), QStringLiteral("120"),
                   QStringLiteral("--out"), out, QStringLiteral("--jobs"), QStringLiteral("1")});
        ASSERT_EQ(drawn.exitCode, 0) << qPrintable(drawn.err);
        for (int page = 1; page <= c.pages; ++page) {
            SCOPED_TRACE(page);
            EXPECT_EQ(pdffixtures::damagedPageShown(QImage(QDir(out).filePath(QStringLiteral("%1.png").arg(page)))),
                      c.shows.empty() ? page : c.shows[static_cast<size_t>(page - 1)]);
        }
    }
}

// A page that does not render (one 14,400 points wide and 3 high is no pixel high at 120 across) is named, and every
// other page is rendered all the same, by one process or by several; the run then fails and says how many it left out.
TEST(QvpdfRenderAllTest, RendersEveryPageItCanAndNamesThePagesItCannot) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString input = pdfkittest::fixturePath(pdffixtures::kPageTooThin);
    ASSERT_FALSE(input.isEmpty());
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const QString out = folder.filePath(QString::fromLatin1(jobs));
        const Outcome run =
            qvpdf({QStringLiteral("render-all"), input, QStringLiteral("--width"), QStringLiteral("120"),
                   QStringLiteral("--out"), out, QStringLiteral("--jobs"), QString::fromLatin1(jobs)});
        EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
        EXPECT_EQ(run.err.toStdString(), "qvpdf: page 2 did not render\n");
        EXPECT_TRUE(run.out.contains(QStringLiteral("pages: 3\n"))) << qPrintable(run.out);
        EXPECT_TRUE(run.out.contains(QStringLiteral("pages not rendered: 1\n"))) << qPrintable(run.out);
        EXPECT_EQ(QDir(out).entryList(QDir::Files),
                  QStringList({QStringLiteral("1.png"), QStringLiteral("3.png"), QStringLiteral("4.png")}));
        const int shows[] = {1, 0, 2, 4};
        for (const int page : {1, 3, 4}) {
            SCOPED_TRACE(page);
            EXPECT_EQ(pdffixtures::damagedPageShown(QImage(QDir(out).filePath(QStringLiteral("%1.png").arg(page)))),
                      shows[page - 1]);
        }
    }
}

// The same pages, whether one process renders them or four share them out; each an opaque PNG.
TEST(QvpdfRenderAllTest, ProcessesShareThePagesAndWriteEachOnceAsAnOpaquePng) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString input = pdfkittest::fixturePath(pdffixtures::kGeometry);
    struct Case {
        const char* jobs;
        QString out;
    };
    // No --jobs: the process decides by what it measures, so only the pages are checked, not how many processes.
    const std::vector<Case> cases = {{"1", folder.filePath(QStringLiteral("one"))},
                                     {"4", folder.filePath(QStringLiteral("four"))},
                                     {nullptr, folder.filePath(QStringLiteral("sized"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobs ? c.jobs : "sized");
        QStringList arguments = {QStringLiteral("render-all"), input, QStringLiteral("--width"), QStringLiteral("120"),
                                 QStringLiteral("--out"),      c.out};
        if (c.jobs) {
            arguments << QStringLiteral("--jobs") << QString::fromLatin1(c.jobs);
        }
        const Outcome run = qvpdf(arguments);
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_TRUE(run.out.contains(QStringLiteral("pages: 13\n"))) << qPrintable(run.out);
        if (c.jobs) {
            EXPECT_TRUE(run.out.contains(QStringLiteral("processes: ") + QString::fromLatin1(c.jobs)));
        }
        EXPECT_EQ(QDir(c.out).entryList(QDir::Files).size(), 13);
    }
    for (int page = 1; page <= 13; ++page) {
        SCOPED_TRACE(page);
        const QString name = QStringLiteral("%1.png").arg(page);
        const QImage one(QDir(cases[0].out).filePath(name));
        ASSERT_FALSE(one.isNull());
        EXPECT_FALSE(one.hasAlphaChannel());
        EXPECT_EQ(one.width(), 120);
        EXPECT_EQ(one, QImage(QDir(cases[1].out).filePath(name)));
        EXPECT_EQ(one, QImage(QDir(cases[2].out).filePath(name)));
    }
}

// Workers are started only where the rest of the document repays their start, and never past the idle processors.
TEST(QvpdfPoolSizingTest, StartsOnlyTheWorkersThatPayForThemselves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        qvpdf::PoolFigures figures;
        int workers;
    };
    const std::vector<Case> cases = {
        // A second of text pages left: a worker's 0.4 s start would save 0.3 s.
        {"cheap pages", {.startSeconds = 0.4, .pageSeconds = 0.001, .pagesLeft = 1000, .idleProcessors = 7}, 0},
        // Six seconds of photos left: the third worker still saves 0.47 s, a fourth would save 0.28 s.
        {"dear pages", {.startSeconds = 0.4, .pageSeconds = 0.02, .pagesLeft = 300, .idleProcessors = 7}, 3},
        {"busy machine", {.startSeconds = 0.4, .pageSeconds = 0.02, .pagesLeft = 300, .idleProcessors = 0.9}, 0},
        {"part of a processor", {.startSeconds = 0.4, .pageSeconds = 0.02, .pagesLeft = 300, .idleProcessors = 2.9}, 2},
        {"free start, long document",
         {.startSeconds = 0, .pageSeconds = 0.01, .pagesLeft = 10000, .idleProcessors = 64},
         7},
        // Three pages go to at most three processes.
        {"few pages", {.startSeconds = 0, .pageSeconds = 0.01, .pagesLeft = 3, .idleProcessors = 8}, 2},
        {"nothing left", {.startSeconds = 0.4, .pageSeconds = 0.02, .pagesLeft = 0, .idleProcessors = 7}, 0},
        {"unmeasured page", {.startSeconds = 0.4, .pageSeconds = 0, .pagesLeft = 300, .idleProcessors = 7}, 0},
        {"not a number", {.startSeconds = 0.4, .pageSeconds = nan, .pagesLeft = 300, .idleProcessors = 7}, 0},
        {"negative start", {.startSeconds = -1, .pageSeconds = 0.02, .pagesLeft = 300, .idleProcessors = 7}, 0},
        {"no load figure", {.startSeconds = 0.4, .pageSeconds = 0.02, .pagesLeft = 300, .idleProcessors = nan}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvpdf::workersWorthStarting(c.figures), c.workers);
    }
}

// Workers are forked before the first pages are timed only where the pages left could ever pay for them: a document of
// a few pages forks none, and no more are forked than idle processors or the pool's bound allow.
TEST(QvpdfPoolSizingTest, PreparesNoWorkerThatTheDocumentCannotPayFor) {
    struct Case {
        int pages;
        double idle;
        int prepared;
    };
    const Case cases[] = {
        {1, 7.0, 0},
        {2, 7.0, 0},
        {4, 7.0, 0},
        {5, 7.0, 1},
        {8, 7.0, 4},
        {9, 7.0, 5},
        {100, 7.0, 7},
        {100, 31.0, 7},
        {100, 2.5, 2},
        {100, 0.9, 0},
        {100, -3.0, 0},
        {0, 7.0, 0},
        {100, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.idle << " idle");
        EXPECT_EQ(qvpdf::workersToPrepare(c.pages, 2, c.idle), c.prepared);
    }
    // And never fewer than the timed choice could want for the pages left after the probe.
    for (const int pages : {3, 5, 10, 40, 300}) {
        for (const double page : {0.001, 0.05, 5.0}) {
            const int chosen = qvpdf::workersWorthStarting(
                {.startSeconds = 0.01, .pageSeconds = page, .pagesLeft = pages - 2, .idleProcessors = 7.0});
            EXPECT_LE(chosen, qvpdf::workersToPrepare(pages, 2, 7.0)) << pages << " pages, " << page << " s/page";
        }
    }
}

// Over a spread of documents and machines, the CPU the chosen workers spend starting never exceeds the wall time
// they save, by the same model of the work.
TEST(QvpdfPoolSizingTest, NeverSpendsMoreStartingThanItSaves) {
    for (const double start : {0.05, 0.2, 0.5, 1.0, 3.0}) {
        for (const double page : {0.0005, 0.002, 0.01, 0.05, 0.3}) {
            for (const int left : {1, 10, 117, 300, 1000, 5000}) {
                for (const double idle : {0.0, 1.5, 3.0, 7.0, 31.0}) {
                    const int workers = qvpdf::workersWorthStarting(
                        {.startSeconds = start, .pageSeconds = page, .pagesLeft = left, .idleProcessors = idle});
                    SCOPED_TRACE(testing::Message() << start << " s start, " << page << " s/page, " << left
                                                    << " pages, " << idle << " idle: " << workers);
                    ASSERT_GE(workers, 0);
                    ASSERT_LE(workers, std::max(0.0, std::floor(idle)));
                    const double alone = left * page;
                    const double pooled = workers == 0 ? alone : start + (alone - start) / (workers + 1);
                    EXPECT_LE(workers * start, alone - pooled + 1e-12);
                }
            }
        }
    }
}

}  // namespace
