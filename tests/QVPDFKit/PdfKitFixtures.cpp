/*
 * Supplies PDF fixture files to the tests. fixturePath hands out paths in one temporary folder per
 * test binary: it copies a file the build already made, or else generates the file. The two
 * writers use qpdf to build page trees whose structure the page helpers would correct.
 */
#include "tests/QVPDFKit/PdfKitFixtures.h"

#include "tests/support/BuildPaths.h"
#include "tools/pdf-fixtures/FixtureWriter.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <exception>
#include <vector>

namespace pdfkittest {

QString fixturePath(const char* name) {
    // Both statics are shared by every caller, so the lock makes concurrent first requests for one
    // name produce the file once.
    static QMutex mutex;
    static QTemporaryDir folder;
    QMutexLocker locker(&mutex);
    const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
    // A file already in the folder is returned as it is, so later calls cost one existence check.
    if (QFileInfo::exists(path)) {
        return path;
    }
    // Files the build has written already are copied: each binary painting its own would repeat the slowest part
    // of the sanitizer runs.
    const QString made = QDir(buildpaths::madePdfFixtures()).filePath(QString::fromLatin1(name));
    // The copy is tried only when the folder exists and the build made the file; the check above
    // ensures that the target is not there yet.
    if (folder.isValid() && QFileInfo::exists(made) && QFile::copy(made, path)) {
        return path;
    }
    QString error;
    // As a last resort the generator writes the file itself. Failure is reported with a warning
    // and an empty path, which callers see as a fixture that cannot be opened.
    if (!folder.isValid() || !pdffixtures::writeFixture(folder.path(), QString::fromLatin1(name), &error)) {
        qWarning("Cannot write the fixture %s: %s", name, qPrintable(error));
        return {};
    }
    return path;
}

QUrl fixtureUrl(const char* name) {
    return QUrl::fromLocalFile(fixturePath(name));
}

bool writeNestedPageTree(const QString& path, int depth, bool listedTwice) {
    try {
        QPDF pdf;
        pdf.emptyPDF();
        // Built by hand: the page helpers would flatten the tree.
        QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
        // The shift is capped at 62 so that it stays inside long long; depth 3 claims 8 pages.
        const long long pages = listedTwice ? (1LL << std::min(depth, 62)) : 1;
        // With depth 2 and listedTwice, the root lists node A twice, A lists node B twice and B
        // lists the page once, so the page is reached 4 times. Every node gets the same /Count of
        // 4.
        for (int level = 0; level <= depth; ++level) {
            QPDFObjectHandle kid = level < depth ? pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"))
                                                 : pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                                       "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
            kid.replaceKey("/Parent", node);
            node.replaceKey("/Kids", QPDFObjectHandle::newArray(
                                         std::vector<QPDFObjectHandle>(level < depth && listedTwice ? 2 : 1, kid)));
            node.replaceKey("/Count", QPDFObjectHandle::newInteger(pages));
            node = kid;
        }
        pdffixtures::writeFixtureFile(pdf, path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool writeMiscountedPageTree(const QString& path, int pages, int claimed) {
    try {
        QPDF pdf;
        pdf.emptyPDF();
        // Built by hand: the page helpers would set the count right.
        QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
        std::vector<QPDFObjectHandle> kids;
        // Each page is its own leaf directly under the root, with the root as its parent.
        for (int page = 0; page < pages; ++page) {
            QPDFObjectHandle kid = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
            kid.replaceKey("/Parent", root);
            kids.push_back(kid);
        }
        root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
        // The claimed count is written as given, whatever number of kids is listed.
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(claimed));
        pdffixtures::writeFixtureFile(pdf, path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace pdfkittest
