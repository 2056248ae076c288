// The text search's page scanner on a generated 500-page text document (a brochure's paragraphs on every page,
// written by QPdfWriter, so with embedded subset fonts and ToUnicode maps as real brochures have): pages per second
// on one core, the whole document on two cores (a qpdf instance and a font cache per worker, as a search has) with the
// time to the first match, and the memory a scanned page leaves behind. pdftotext reads the same file beside it.
//
// Options: --runs N (default 3) for the one-core figure's median.
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "emulator/generator/PdfFactory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include <qpdf/QPDF.hh>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kPages = 500;
const QString kKeyword = QStringLiteral("warranty");

bool writeBrochure(const QString& path, QString* error) {
    emulator::PdfSpec spec;
    spec.title = QStringLiteral("Product brochure");
    spec.author = QStringLiteral("Bench");
    spec.pageCount = kPages;
    const QString sentence = QStringLiteral(
        "Each model ships with a two-year warranty, spare parts for ten years and a service visit within two working "
        "days. Prices are list prices before the discounts of the current framework agreement. ");
    for (int page = 1; page <= kPages; ++page) {
        spec.pageTexts.push_back(QStringLiteral("Range %1. ").arg(page) + sentence.repeated(8));
    }
    return emulator::writePdf(path, spec, error);
}

// The resident memory of the process in KB, from /proc; 0 when it cannot be read.
double residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    return 0;
}

// Scans pages first..last (every `step`-th) with one instance and one font cache; answers the matches found.
int scanPages(QPDF& qpdf, QVPDFFontCache& cache, int first, int last, int step,
              const std::function<void(int page, int matches)>& scanned = {}) {
    auto shared = std::shared_ptr<QVPDFFontCache>(&cache, [](QVPDFFontCache*) {});
    int matches = 0;
    for (int page = first; page <= last; page += step) {
        QVPDFScanner scanner(qpdf);
        scanner.setKeyword(kKeyword);
        scanner.setFontCache(shared);
        scanner.scanPage(page);
        matches += int(scanner.selectionsArray().size());
        if (scanned) {
            scanned(page, int(scanner.selectionsArray().size()));
        }
    }
    return matches;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    int runs = 3;
    if (!bench::parsePositiveOptions(argc, argv, {{"--runs", &runs}})) {
        std::fprintf(stderr, "usage: bench_pdf_search [--runs N]\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("brochure-500.pdf"));
    QString error;
    if (!folder.isValid() || !writeBrochure(path, &error)) {
        std::fprintf(stderr, "cannot write the document: %s\n", qPrintable(error));
        return 1;
    }

    // One core: every page in order, as one search worker would.
    std::vector<double> oneCore;
    int matches = 0;
    int fontsRead = 0;
    for (int run = 0; run < runs; ++run) {
        const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(path, &error);
        if (!qpdf) {
            std::fprintf(stderr, "cannot open the document: %s\n", qPrintable(error));
            return 1;
        }
        QVPDFFontCache cache;
        const double cpuStart = bench::threadCpuMs();
        matches = scanPages(*qpdf, cache, 1, kPages, 1);
        oneCore.push_back(kPages / ((bench::threadCpuMs() - cpuStart) / 1000.0));
        fontsRead = cache.fontsRead();
    }
    std::printf("matches: %d on %d pages; fonts read per search: %d\n", matches, kPages, fontsRead);
    bench::figure("pages per second on one core (thread CPU), median", bench::median(oneCore), "pages/s",
                  bench::Goal::AtLeast, 50, 0);

    // Two cores: each worker its own instance and cache, the pages shared out in turn.
    QElapsedTimer wall;
    std::atomic<qint64> firstHitNs{-1};
    wall.start();
    std::vector<std::thread> workers;
    std::atomic<int> twoCoreMatches{0};
    for (int worker = 0; worker < 2; ++worker) {
        workers.emplace_back([&, worker] {
            const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(path);
            if (!qpdf) {
                return;
            }
            QVPDFFontCache cache;
            twoCoreMatches += scanPages(*qpdf, cache, 1 + worker, kPages, 2, [&](int, int found) {
                qint64 none = -1;
                if (found > 0) {
                    firstHitNs.compare_exchange_strong(none, wall.nsecsElapsed());
                }
            });
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double twoCoreSeconds = wall.nsecsElapsed() / 1e9;
    if (twoCoreMatches != matches) {
        std::fprintf(stderr, "two workers found %d matches, one found %d\n", twoCoreMatches.load(), matches);
        return 1;
    }
    bench::figure("500 pages on two cores (wall)", twoCoreSeconds, "s", bench::Goal::Below, 15, 2);
    bench::figure("first match listed after (wall)", firstHitNs.load() / 1e6, "ms", bench::Goal::Below, 1000, 1);

    // Memory: what 450 more scanned pages leave behind, after 50 pages have warmed the instance and the cache.
    {
        const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(path);
        QVPDFFontCache cache;
        scanPages(*qpdf, cache, 1, 50, 1);
        const double before = residentKb();
        scanPages(*qpdf, cache, 51, kPages, 1);
        const double after = residentKb();
        bench::figure("memory kept per scanned page", (after - before) / (kPages - 50), "KB", bench::Goal::Below, 8, 2,
                      "resident " + bench::fixed(after / 1024, 1) + " MB after the whole document");
    }

    // pdftotext on the same file, for comparison.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        std::printf("pdftotext: not installed\n");
        return 0;
    }
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(pdftotext, {path, QDir(folder.path()).filePath(QStringLiteral("brochure.txt"))});
    process.waitForFinished(600000);
    const double pdftotextSeconds = timer.nsecsElapsed() / 1e9;
    std::printf(
        "side by side on %d pages: scanner %.0f pages/s on one core, pdftotext %.0f pages/s (%.2f s, one "
        "process, text of every page)\n",
        kPages, bench::median(oneCore), kPages / pdftotextSeconds, pdftotextSeconds);
    return 0;
}
