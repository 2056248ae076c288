// qvpdf run as a process on files that do not open: its stderr says why.
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// exitCode stays -1 for a run that timed out or crashed, a value no normal exit reports, so either
// shows up as a mismatch.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome qvpdf(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QVPDF_BINARY), arguments);
    Outcome run;
    // After 60 s without finishing, the process is killed and waited for again so it does not
    // outlive the test, and the run is returned with exit code -1 and empty output.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also gives -1, whatever exitCode() would report.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Each case runs `info` on one path: a failure must exit with 1, write one stderr line "qvpdf:
// <path><reason>" and leave stdout empty.
TEST(QvpdfOpenFailureTest, SaysWhyAFileDidNotOpen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString text = folder.filePath(QStringLiteral("notes.pdf"));
    ASSERT_TRUE(testsupport::writeFile(text, "Meeting notes, not a document.\n"));
    const QString empty = folder.filePath(QStringLiteral("empty.pdf"));
    ASSERT_TRUE(testsupport::writeFile(empty, ""));
    const QString subfolder = folder.filePath(QStringLiteral("folder.pdf"));
    // A folder whose name ends in .pdf, so the reason has to come from what the path is, not from
    // its name.
    ASSERT_TRUE(QDir().mkpath(subfolder));

    struct Case {
        const char* name;
        QString path;
        int exitCode;
        QString stderrHas;
    };
    // A file with only an owner password opens without one, so it is expected to exit with 0 and
    // list its two pages.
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
        // Names the case in every failure reported inside the loop.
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

}  // namespace
