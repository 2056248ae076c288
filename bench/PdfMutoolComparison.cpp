#include "bench/PdfMutoolComparison.h"

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "tools/pdf-fixtures/CorpusFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "bench/BenchSupport.h"
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <qpdf/QPDF.hh>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace pdfbench {

namespace {

constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();
// Each side's figure is the least of this many runs: other work on the machine only ever adds to a run.
constexpr int kRuns = 3;

using bench::childCpuMs;

double leastOf(const std::function<double()>& run) {
    double least = kNotMeasured;
    for (int index = 0; index < kRuns; ++index) {
        const double value = run();
        if (std::isnan(value)) {
            return kNotMeasured;
        }
        least = std::isnan(least) ? value : std::min(least, value);
    }
    return least;
}

// The size at which both sides draw a page: 1024 pixels across, as the comparison script and the viewer's pages.
QSizeF targetOf(const QVPDFPage& page) {
    QSizeF shown = page.effectiveBox().size();
    if (page.rotationAngle() == 90 || page.rotationAngle() == 270) {
        shown.transpose();
    }
    return {1024, std::round(1024 * shown.height() / shown.width())};
}

// The kit's CPU time per page (ms) over pages 2..`pages` of `path`, in this process; page 1 is drawn first and not
// counted, as on mutool's side (see mutoolPerPage), so that neither side counts opening or its first fonts.
double kitPerPage(const QString& path, int pages) {
    QVPDFDocument& document = QVPDFDocument::getInstance();
    bool opened = false;
    document.openDocument(
        QUrl::fromLocalFile(path), [&opened] { opened = true; }, [](const Error&) {});
    if (!opened || document.getNumberOfPages() < pages) {
        return kNotMeasured;
    }
    const PageRenderer& renderer = *PageRenderer::standard();
    const QVPDFPageRef first = document.getPage(1);
    if (renderer.renderFitted(*first, targetOf(*first), 2).isNull()) {
        return kNotMeasured;
    }
    const double start = bench::processCpuMs();
    for (int number = 2; number <= pages; ++number) {
        const QVPDFPageRef page = document.getPage(number);
        if (renderer.renderFitted(*page, targetOf(*page), 2).isNull()) {
            return kNotMeasured;
        }
    }
    const double perPage = (bench::processCpuMs() - start) / (pages - 1);
    document.closeDocument();
    return perPage;
}

// mutool's CPU time per page (ms) over the same pages: its run over pages 1..`pages` less its run over page 1 alone,
// which takes away its start, its opening and its first page.
double mutoolPerPage(const QString& mutool, const QString& path, int pages) {
    const auto draw = [&](int last) {
        return childCpuMs({mutool.toStdString(), "draw", "-q", "-w", "1024", "-F", "pnm", "-o", "/dev/null",
                           path.toStdString(), "1-" + std::to_string(last)});
    };
    const double one = leastOf([&] { return draw(1); });
    const double all = leastOf([&] { return draw(pages); });
    return (all - one) / (pages - 1);
}

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return kNotMeasured;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return kNotMeasured;
}

// Pages through the document at `path` as the viewer does (each page drawn at 1024 across and its annotations read
// by the background reader) from the first page to the last and back; the resident memory it left, in MB above
// what the process held before opening it.
double residentAfterPagingThrough(const QString& path) {
    const double before = residentMegabytes();
    QVPDFDocument& document = QVPDFDocument::getInstance();
    bool opened = false;
    document.openDocument(
        QUrl::fromLocalFile(path), [&opened] { opened = true; }, [](const Error&) {});
    if (!opened) {
        return kNotMeasured;
    }
    const PageRenderer& renderer = *PageRenderer::standard();
    const int count = document.getNumberOfPages();
    std::vector<int> order;
    for (int number = 1; number <= count; ++number) {
        order.push_back(number);
    }
    for (int number = count - 1; number >= 1; --number) {
        order.push_back(number);
    }
    for (const int number : order) {
        const QVPDFPageRef page = document.getPage(number);
        if (renderer.renderFitted(*page, targetOf(*page), 2).isNull()) {
            document.closeDocument();
            return kNotMeasured;
        }
        std::atomic<bool> read = false;
        document.annotationManager().readDocumentInBackground(
            [&read, number](QPDF* qpdf) {
                if (qpdf) {
                    QPDFObjectHandle pageObject = qpdf->getAllPages().at(size_t(number - 1));
                    benchmark::DoNotOptimize(pageObject.getKey("/Annots").isArray());
                }
                read = true;
            },
            {});
        if (!bench::spin([&read] { return read.load(); }, 60000)) {
            document.closeDocument();
            return kNotMeasured;
        }
    }
    const double after = residentMegabytes();
    document.closeDocument();
    QCoreApplication::processEvents();
    return after - before;
}

struct RenderClass {
    const char* name;
    const char* figure;
    int pages;
    double goal;
};

}  // namespace

bool compareWithMutool(const std::function<QString(const char* name)>& inputPath, const QString& qvpdfBinary) {
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        std::fprintf(stderr, "mutool is not installed (./dev setup): no figures against it\n");
        return false;
    }
    double load = 0;
    getloadavg(&load, 1);
    std::printf("Against mutool on the same documents (load %.1f on %d processors)\n", load,
                int(sysconf(_SC_NPROCESSORS_ONLN)));

    // Render CPU per page. The goals follow what each kind of page costs in the engine both sides share the kind of:
    // text and tables go through the pixel engine's glyph drawing, which costs it a few times mutool's; line art
    // and photographs cost it about what they cost mutool.
    const RenderClass classes[] = {
        {pdffixtures::kCorpusText, "render CPU per page, text (embedded fonts) / mutool", 40, 3.5},
        {pdffixtures::kCorpusTypeset, "render CPU per page, typeset report with tables / mutool", 40, 3.5},
        {pdffixtures::kCorpusPhotos, "render CPU per page, photographs / mutool", 20, 1.2},
        {pdffixtures::kCorpusVector, "render CPU per page, dense line art / mutool", 20, 1.0},
    };
    for (const RenderClass& renderClass : classes) {
        const QString path = inputPath(renderClass.name);
        const double ours = leastOf([&] { return kitPerPage(path, renderClass.pages); });
        const double theirs = mutoolPerPage(mutool, path, renderClass.pages);
        bench::figure(renderClass.figure, ours / theirs, "x", bench::Goal::AtMost, renderClass.goal, 2,
                      "kit " + bench::fixed(ours, 1) + " ms, mutool " + bench::fixed(theirs, 1) + " ms per page");
    }

    // Opening, as a person does it from the command line: the whole `qvpdf info` against `mutool info`, on a one-page
    // file and on the 1,000-page text document.
    const std::pair<const char*, const char*> opened[] = {
        {pdffixtures::kCorpusText, "qvpdf info / mutool info CPU, 1,000-page text document"},
        {"one-page.pdf", "qvpdf info / mutool info CPU, one-page file"},
    };
    for (const auto& [name, figureName] : opened) {
        const std::string path = inputPath(name).toStdString();
        const double ours = leastOf([&] { return childCpuMs({qvpdfBinary.toStdString(), "info", path}); });
        const double theirs = leastOf([&] { return childCpuMs({mutool.toStdString(), "info", path}); });
        bench::figure(figureName, ours / theirs, "x", bench::Goal::AtMost, 2.0, 2,
                      "qvpdf " + bench::fixed(ours, 1) + " ms, mutool " + bench::fixed(theirs, 1) + " ms");
    }

    // Resident memory after paging a large photo document end to end and back: one mapping of the file is shared by
    // the engines, so what stays is at most the file once and the engines' own memory.
    const QString photos = inputPath(pdffixtures::kCorpusPhotos);
    const double fileMegabytes = QFileInfo(photos).size() / (1024.0 * 1024.0);
    const double resident = residentAfterPagingThrough(photos);
    bench::figure("resident growth after paging a photo document to its end and back / its file size",
                  resident / fileMegabytes, "x", bench::Goal::AtMost, 1.25, 2,
                  bench::fixed(resident, 0) + " MB for a file of " + bench::fixed(fileMegabytes, 0) + " MB");
    return true;
}

}  // namespace pdfbench
