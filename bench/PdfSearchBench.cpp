// The text search's page scanner on a generated 500-page text document (a brochure's paragraphs on every page,
// written by QPdfWriter, so with embedded subset fonts and ToUnicode maps as real brochures have): pages per second
// on one core, the whole document on two cores (a qpdf instance and a font cache per worker, as a search has) with the
// time to the first match, and the memory a scanned page leaves behind. Then the search as the search screen runs it
// (QVPDFSearchTask with the kit's scan, its rows and marks added on the GUI thread): the first row listed after the
// start, the whole search, and the GUI thread's longest gap between two ticks of a 1 ms timer while it runs.
//
// At the end, the whole search of every file the benchmark holds against `pdftotext FILE - | grep` on the same file in
// the same run, in CPU time (the least of the runs on each side, the two sides taking turns, so that load on the
// machine moves both alike): the brochure, the corpus's text and typeset documents (written by QPdfWriter, the text
// one a glyph per "Tj"), and cuts of those two rewritten by other producers (pdftocairo, mutool convert and clean, qpdf
// with object streams, ghostscript), those whose tools are installed. The kit's side opens the file, reads its fonts
// and scans every page; each side's matches are listed beside it.
//
// Options: --runs N (default 3) for the one-core figure's median and the comparison's runs.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "QVPDFKit/QVPDFSearchTask.h"
#include "QVPDFKit/QVPDFSearchViewController.h"
#include "emulator/generator/PdfFactory.h"
#include "tools/pdf-fixtures/CorpusFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "bench/BenchSupport.h"
#include <fcntl.h>
#include <qpdf/QPDF.hh>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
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
              const std::function<void(int page, int matches)>& scanned = {}, const QString& keyword = kKeyword) {
    auto shared = std::shared_ptr<QVPDFFontCache>(&cache, [](QVPDFFontCache*) {});
    int matches = 0;
    for (int page = first; page <= last; page += step) {
        QVPDFScanner scanner(qpdf);
        scanner.setKeyword(keyword);
        scanner.setFontCache(shared);
        scanner.scanPage(page);
        matches += int(scanner.selectionsArray().size());
        if (scanned) {
            scanned(page, int(scanner.selectionsArray().size()));
        }
    }
    return matches;
}

// What one search through the screen took, in milliseconds of wall time from its start.
struct ScreenSearch {
    double firstRow = -1;
    double whole = -1;
    // The longest gap between two ticks, judged by its wall time less the time the GUI thread waited for a core.
    bench::Stretch worstGuiGap;
    // The most CPU time the GUI thread spent between two ticks: the part the search's own work on the GUI thread took.
    double worstGuiBusy = 0;
    // When the longest gap ended, and how many rows were listed then.
    double worstGapAt = 0;
    int rowsAtWorstGap = 0;
    int rows = 0;
};

// Runs one search on `screen` (its document open) and keeps the GUI thread's event loop turning meanwhile; a 1 ms
// timer notes the longest gap between its ticks, which is the longest the GUI could not answer.
ScreenSearch searchThroughScreen(QVPDFSearchViewController& screen) {
    ScreenSearch result;
    QElapsedTimer wall;
    bench::GapMeter gaps;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (gaps.tick()) {
            result.worstGuiGap = gaps.worst();
            result.worstGapAt = wall.nsecsElapsed() / 1e6;
            result.rowsAtWorstGap = int(screen.dataSource().size());
        }
        if (result.firstRow < 0 && !screen.dataSource().isEmpty()) {
            result.firstRow = wall.nsecsElapsed() / 1e6;
        }
        if (!screen.isSearchRunning() && QVPDFSearchTask::activeWorkers() == 0) {
            result.whole = wall.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    wall.start();
    gaps.restart();
    ticker.start();
    screen.searchPDFForString(kKeyword);
    loop.exec();
    result.rows = int(screen.dataSource().size());
    result.worstGuiBusy = gaps.worstCpuMs();
    return result;
}

constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

using bench::childCpuMs;

// Runs `program` with `arguments`; its standard output, or none when it failed.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// One file the search is compared on.
struct SearchFile {
    QString label;
    QString path;
    QString keyword;
};

// The kit's whole search of a file: open it, read its fonts, scan every page; its CPU time and matches.
struct KitSearch {
    double cpuMs = kNotMeasured;
    int pages = 0;
    int matches = 0;
};

KitSearch searchWithKit(const SearchFile& file) {
    KitSearch result;
    const double start = bench::threadCpuMs();
    const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(file.path);
    if (!qpdf) {
        return result;
    }
    QVPDFFontCache cache;
    result.pages = int(qpdf->getAllPages().size());
    result.matches = scanPages(*qpdf, cache, 1, result.pages, 1, {}, file.keyword);
    result.cpuMs = bench::threadCpuMs() - start;
    return result;
}

// The files of the comparison, written into `folder`: the brochure at `brochure`, the corpus's text and typeset
// documents, and the cuts of those two that each installed producer rewrote (a producer that fails is left out).
std::vector<SearchFile> comparisonFiles(const QString& folder, const QString& brochure) {
    std::vector<SearchFile> files{{QStringLiteral("brochure (QPdfWriter)"), brochure, kKeyword}};
    // A word of two of the corpus's syllables: a few matches a page, as a search for a term has.
    const QString corpusKeyword = QStringLiteral("pretel");
    const QDir dir(folder);
    const std::pair<const char*, const char*> corpus[] = {{pdffixtures::kCorpusText, "text"},
                                                          {pdffixtures::kCorpusTypeset, "typeset"}};
    std::vector<std::pair<QString, QString>> cuts;  // (name, path)
    const QString qpdfTool = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    for (const auto& [name, shortName] : corpus) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QString error;
        if (!pdffixtures::writeCorpusFile(path, QString::fromLatin1(name), &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", name, qPrintable(error));
            continue;
        }
        files.push_back({QStringLiteral("%1 (QPdfWriter)").arg(QString::fromLatin1(name)), path, corpusKeyword});
        const QString cut = dir.filePath(QStringLiteral("cut-%1.pdf").arg(QString::fromLatin1(shortName)));
        if (!qpdfTool.isEmpty() && runTool(qpdfTool, {QStringLiteral("--empty"), QStringLiteral("--pages"), path,
                                                      QStringLiteral("1-8"), QStringLiteral("--"), cut})) {
            cuts.emplace_back(QString::fromLatin1(shortName), cut);
        }
    }
    struct Producer {
        const char* label;
        const char* tool;
        std::function<QStringList(const QString& in, const QString& out)> arguments;
    };
    const Producer producers[] = {
        {"pdftocairo", "pdftocairo",
         [](const QString& in, const QString& out) {
             return QStringList{"-pdf", in, out};
         }},
        {"mutool convert", "mutool",
         [](const QString& in, const QString& out) {
             return QStringList{"convert", "-o", out, in};
         }},
        {"mutool clean", "mutool",
         [](const QString& in, const QString& out) {
             return QStringList{"clean", "-ggg", "-z", in, out};
         }},
        {"qpdf object streams", "qpdf",
         [](const QString& in, const QString& out) {
             return QStringList{"--object-streams=generate", in, out};
         }},
        {"ghostscript", "gs",
         [](const QString& in, const QString& out) {
             return QStringList{"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + out,
                                in};
         }},
    };
    int index = 0;
    for (const auto& [shortName, cut] : cuts) {
        for (const Producer& producer : producers) {
            const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(producer.tool));
            const QString out = dir.filePath(QStringLiteral("other-%1.pdf").arg(++index));
            if (tool.isEmpty() || !runTool(tool, producer.arguments(cut, out)) || !QVPDFEngines::openQpdf(out)) {
                continue;
            }
            files.push_back(
                {QStringLiteral("%1 cut, %2").arg(shortName, QString::fromLatin1(producer.label)), out, corpusKeyword});
        }
    }
    return files;
}

// Every file's whole search with the kit against pdftotext piped into grep, in CPU time per page.
void compareWithPdftotext(const QString& folder, const QString& brochure, int runs) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString grep = QStandardPaths::findExecutable(QStringLiteral("grep"));
    if (pdftotext.isEmpty() || grep.isEmpty()) {
        std::printf("pdftotext | grep: not installed, no comparison\n");
        return;
    }
    // grep answers 1 when it found nothing, which is no failure.
    const std::string pipeline = "\"$0\" -q \"$1\" - | \"$2\" -c -i -F -e \"$3\" >/dev/null; [ $? -le 1 ]";
    std::printf(
        "\nsearch CPU per page, the kit's whole search against pdftotext FILE - | grep -i (least of %d runs each)\n",
        runs);
    std::printf("%-42s %6s %10s %10s %7s %9s %9s\n", "file", "pages", "kit ms/p", "grep ms/p", "ratio", "kit hits",
                "grep hits");
    for (const SearchFile& file : comparisonFiles(folder, brochure)) {
        double kit = kNotMeasured;
        double theirs = kNotMeasured;
        KitSearch search;
        for (int run = 0; run < runs; ++run) {
            search = searchWithKit(file);
            kit = std::isnan(kit) ? search.cpuMs : std::min(kit, search.cpuMs);
            const double other = childCpuMs({"/bin/sh", "-c", pipeline, pdftotext.toStdString(),
                                             file.path.toStdString(), grep.toStdString(), file.keyword.toStdString()});
            theirs = std::isnan(theirs) ? other : std::min(theirs, other);
        }
        // pdftotext's matches, counted as grep finds them (each, not each line).
        int theirMatches = -1;
        if (const std::optional<QByteArray> out =
                runTool(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("\"$0\" -q \"$1\" - | \"$2\" -o -i -F -e \"$3\" | wc -l"),
                         pdftotext, file.path, grep, file.keyword})) {
            theirMatches = out->trimmed().toInt();
        }
        const int pages = std::max(search.pages, 1);
        const double ratio = kit / theirs;
        std::printf("%-42s %6d %10.2f %10.2f %6.2fx %9d %9d\n", qPrintable(file.label), search.pages, kit / pages,
                    theirs / pages, ratio, search.matches, theirMatches);
        bench::figure("search CPU against pdftotext | grep: " + file.label.toStdString(), ratio, "x",
                      bench::Goal::AtMost, 1.0, 2,
                      bench::fixed(kit / pages, 2) + " against " + bench::fixed(theirs / pages, 2) + " ms a page, " +
                          std::to_string(search.pages) + " pages, matches " + std::to_string(search.matches) +
                          " (grep " + std::to_string(theirMatches) + ")");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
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

    // The search as the screen runs it: one worker with its own instance and font cache, the GUI thread listing rows
    // and marking pages as they arrive.
    {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            QUrl::fromLocalFile(path), [&opened] { opened = true; }, [](const Error&) {});
        if (!opened) {
            std::fprintf(stderr, "the document did not open\n");
            return 1;
        }
        QVPDFSearchViewController screen;
        screen.view()->resize(360, 480);
        screen.view()->show();
        std::vector<double> firstRow;
        std::vector<double> whole;
        ScreenSearch worst;
        double worstBusy = 0;
        for (int run = 0; run < runs; ++run) {
            const ScreenSearch search = searchThroughScreen(screen);
            if (search.rows != kPages || search.firstRow < 0) {
                std::fprintf(stderr, "the screen listed %d rows of %d\n", search.rows, kPages);
                return 1;
            }
            firstRow.push_back(search.firstRow);
            whole.push_back(search.whole / 1000.0);
            worstBusy = std::max(worstBusy, search.worstGuiBusy);
            if (search.worstGuiGap.judgedMs() >= worst.worstGuiGap.judgedMs()) {
                worst = search;
            }
        }
        bench::figure("screen search: first row listed after start (wall), median", bench::median(firstRow), "ms",
                      bench::Goal::Below, 1000, 1);
        bench::figure("screen search: 500 pages, one worker (wall), median", bench::median(whole), "s",
                      bench::Goal::Below, 15, 2, "every page lists a row and marks its matches");
        bench::stretchFigure("screen search: GUI thread's longest gap while it runs, worst of the runs",
                             worst.worstGuiGap, bench::Goal::Below, 50, 1,
                             "ended " + bench::fixed(worst.worstGapAt, 0) + " ms after the start, " +
                                 std::to_string(worst.rowsAtWorstGap) + " rows listed then");
        bench::figure("screen search: GUI thread's most CPU between two ticks, worst of the runs", worstBusy, "ms",
                      bench::Goal::Below, 50, 1, "the CPU time alone, without waits of any kind");
        QVPDFDocument::getInstance().closeDocument();
    }

    compareWithPdftotext(folder.path(), path, runs);
    return 0;
}
