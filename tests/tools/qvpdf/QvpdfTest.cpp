// qvpdf run as a process, as a person runs it: what it says about files that do not open, and render-all in one
// process and in several.
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// The same pages, whether one process renders them or four share them out; each an opaque PNG.
TEST(QvpdfRenderAllTest, ProcessesShareThePagesAndWriteEachOnceAsAnOpaquePng) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString input = pdfkittest::fixturePath(pdffixtures::kGeometry);
    struct Case {
        const char* jobs;
        QString out;
    };
    const std::vector<Case> cases = {{"1", folder.filePath(QStringLiteral("one"))},
                                     {"4", folder.filePath(QStringLiteral("four"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobs);
        const Outcome run =
            qvpdf({QStringLiteral("render-all"), input, QStringLiteral("--width"), QStringLiteral("120"),
                   QStringLiteral("--jobs"), QString::fromLatin1(c.jobs), QStringLiteral("--out"), c.out});
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_TRUE(run.out.contains(QStringLiteral("pages: 13\n"))) << qPrintable(run.out);
        EXPECT_TRUE(run.out.contains(QStringLiteral("processes: ") + QString::fromLatin1(c.jobs)));
        EXPECT_EQ(QDir(c.out).entryList(QDir::Files).size(), 13);
    }
    for (int page = 1; page <= 13; ++page) {
        SCOPED_TRACE(page);
        const QString name = QStringLiteral("%1.png").arg(page);
        const QImage one(QDir(cases[0].out).filePath(name));
        const QImage four(QDir(cases[1].out).filePath(name));
        ASSERT_FALSE(one.isNull());
        EXPECT_FALSE(one.hasAlphaChannel());
        EXPECT_EQ(one.width(), 120);
        EXPECT_EQ(one, four);
    }
}

}  // namespace
