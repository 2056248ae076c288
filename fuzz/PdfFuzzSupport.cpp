/*
 * Gives the PDF fuzz targets a shared scratch folder and helpers around it. Each input is written
 * to one file there, outputs carry an "out-" prefix so removeOutputs can clear them, and
 * drainMainQueue runs the main thread's queued work. fixtureSeeds turns named fixtures into seed
 * bytes: the generated file, plus (when qpdf rewrites it into different bytes) the plain rewrite,
 * a copy with a wrong startxref offset, and the rewrite's first half.
 */
#include "fuzz/PdfFuzzSupport.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <memory>
#include <optional>

namespace fuzz::pdf {

namespace {

// Made on the first call of any helper and then reused, so a folder that cannot be made aborts
// before any input is written.
QTemporaryDir& folder() {
    // Destroyed, and so removed, when the process ends normally.
    static QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("folioro-fuzz-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n", qPrintable(dir.errorString()));
        std::abort();
    }
    return dir;
}

std::optional<QByteArray> plainForm(const QByteArray& pdfBytes) {
    if (!pdfBytes.contains("obj")) {
        // Nothing to write plainly; qpdf's recovery would search every line of it for objects, for minutes.
        return std::nullopt;
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // Throws on bytes qpdf cannot read or decrypt; the catch below turns that into no plain
        // form.
        pdf.processMemoryFile("seed", pdfBytes.constData(), static_cast<size_t>(pdfBytes.size()));
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // A static ID keeps the output the same for the same fixture. The options after it write
        // streams uncompressed and objects outside object streams, so mutations reach readable
        // bytes.
        writer.setStaticID(true);
        writer.setPreserveEncryption(false);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
        // The caller owns the writer's buffer; the unique_ptr frees it.
        std::unique_ptr<Buffer> buffer(writer.getBuffer());
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                          static_cast<qsizetype>(buffer->getSize()));
    } catch (const std::exception&) {
        return std::nullopt;  // a file that needs a password stays in its generated form only
    }
}

}  // namespace

// The same path on every call, truncated first, so each input replaces the last one; a short write
// aborts.
QString writeInput(const uint8_t* data, size_t size) {
    const QString path = QDir(folder().path()).filePath(QStringLiteral("input.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

QVPDFDocument& openInput(const uint8_t* data, size_t size) {
    const QString path = writeInput(data, size);
    QVPDFDocument& document = QVPDFDocument::getInstance();
    document.openDocument(
        QUrl::fromLocalFile(path), [] {}, [](const Error&) {});
    return document;
}

QString outputPath(const QString& name) {
    return QDir(folder().path()).filePath(QStringLiteral("out-") + name);
}

void removeOutputs() {
    QDir dir(folder().path());
    // Hidden is included so that outputs whose names start with a dot are removed too.
    for (const QString& name : dir.entryList({QStringLiteral("out-*")}, QDir::Files | QDir::Hidden)) {
        dir.remove(name);
    }
}

std::vector<QByteArray> fixtureSeeds(const QStringList& names) {
    QTemporaryDir fixtures;
    std::vector<QByteArray> seeds;
    for (const QString& name : names) {
        QString error;
        if (!pdffixtures::writeFixture(fixtures.path(), name, &error)) {
            std::fprintf(stderr, "cannot generate the fixture %s: %s\n", qPrintable(name), qPrintable(error));
            std::abort();
        }
        QFile file(QDir(fixtures.path()).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::abort();
        }
        const QByteArray generated = file.readAll();
        seeds.push_back(generated);
        const std::optional<QByteArray> plain = plainForm(generated);
        // A rewrite equal to the generated bytes would only repeat the seed.
        if (!plain || *plain == generated) {
            continue;
        }
        seeds.push_back(*plain);
        QByteArray wrongOffset = *plain;
        static const QRegularExpression startXref(QStringLiteral("startxref\\s+(\\d+)"));
        // Latin-1 maps each byte to one character, so the match's positions are also byte offsets
        // into wrongOffset.
        const QRegularExpressionMatch match = startXref.match(QString::fromLatin1(wrongOffset));
        if (match.hasMatch()) {
            // For example, "startxref\n1234" becomes "startxref\n7", so the cross-reference table
            // is not at the offset given.
            wrongOffset.replace(match.capturedStart(1), match.capturedLength(1), QByteArray("7"));
            seeds.push_back(wrongOffset);
        }
        seeds.push_back(plain->left(plain->size() / 2));
    }
    return seeds;
}

void drainMainQueue() {
    // Twice: work delivered by the first round may queue more.
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace fuzz::pdf
