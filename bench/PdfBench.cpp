// What the PDF kit's opening and rendering cost: opening a long and a damaged document, whole documents rendered page
// by page at a width of 1024, the time from a page change to the bitmap on screen, tile latency when zoomed, and the
// memory that ten page views take while paging through a long document; at the end, figures with goals against
// mutool run on the same documents (PdfMutoolComparison.h). bench/render-compare.sh puts the whole-document figures
// next to other renderers.
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "emulator/generator/PdfFactory.h"
#include "platform/core/Clock.h"
#include "platform/ui/Animation.h"
#include "tests/support/BuildPaths.h"
#include "tools/pdf-fixtures/CorpusFixtures.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "bench/PdfMutoolComparison.h"
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// A page of text, for what opening costs where the document itself costs nothing.
constexpr char kOnePage[] = "one-page.pdf";

bool writeOnePage(const QString& path, QString* error) {
    emulator::PdfSpec spec;
    spec.title = QStringLiteral("One page");
    spec.author = QStringLiteral("Bench");
    spec.pageCount = 1;
    spec.pageTexts.push_back(QStringLiteral("Prices are list prices before the discounts of the current agreement."));
    return emulator::writePdf(path, spec, error);
}

// Writes `name` (a fixture, a corpus document or the one-page file) into `folder` unless it is there.
bool writeInput(const QString& folder, const QString& name, QString* error) {
    if (QFileInfo::exists(QDir(folder).filePath(name))) {
        return true;
    }
    if (name == QLatin1String(kOnePage)) {
        return writeOnePage(QDir(folder).filePath(name), error);
    }
    if (pdffixtures::corpusNames().contains(name)) {
        return pdffixtures::writeCorpusFile(QDir(folder).filePath(name), name, error);
    }
    return pdffixtures::writeFixture(folder, name, error);
}

QString inputPath(const char* name) {
    static QTemporaryDir folder;
    QString error;
    if (!writeInput(folder.path(), QString::fromLatin1(name), &error)) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(error));
        return {};
    }
    return QDir(folder.path()).filePath(QString::fromLatin1(name));
}

bool open(const char* name) {
    bool opened = false;
    QVPDFDocument::getInstance().openDocument(
        QUrl::fromLocalFile(inputPath(name)), [&opened] { opened = true; }, [](const Error&) {});
    return opened;
}

// Runs the GUI thread's events until `done`; false after 60 s.
bool spin(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60'000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Opening a document as the viewer does, up to its page count. A healthy file costs the object engine's reading
// only, however long it is; a damaged one whose pages are found by reading it again with its cross-reference table
// rebuilt also loads the pixel engine, to check that it draws those pages.
void openDocument(benchmark::State& state, const char* name) {
    const QUrl url = QUrl::fromLocalFile(inputPath(name));
    QVPDFDocument& document = QVPDFDocument::getInstance();
    for (auto _ : state) {
        bool opened = false;
        document.openDocument(
            url, [&opened] { opened = true; }, [](const Error&) {});
        if (!opened) {
            state.SkipWithError("cannot open the input");
            break;
        }
        benchmark::DoNotOptimize(document.getNumberOfPages());
        document.closeDocument();
    }
}
BENCHMARK_CAPTURE(openDocument, pages_1000, pdffixtures::kPages1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openDocument, damaged_catalogue_entry, pdffixtures::kDamagedCatalogueEntry)
    ->Unit(benchmark::kMillisecond);

void renderAllAtWidth1024(benchmark::State& state, const char* name) {
    if (!open(name)) {
        state.SkipWithError("cannot open the input");
        return;
    }
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    const PageRenderer& renderer = *PageRenderer::standard();
    int pages = 0;
    for (auto _ : state) {
        for (int number = 1; number <= document.getNumberOfPages(); ++number) {
            const QVPDFPageRef page = document.getPage(number);
            const QSizeF box = page->effectiveBox().size();
            const bool turned = page->rotationAngle() == 90 || page->rotationAngle() == 270;
            const qreal aspect = turned ? box.width() / box.height() : box.height() / box.width();
            benchmark::DoNotOptimize(renderer.renderFitted(*page, QSizeF(1024, std::round(1024 * aspect)), 2));
            ++pages;
        }
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_second"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
    QVPDFDocument::getInstance().closeDocument();
}
// Documents like those a salesperson carries (see tools/pdf-fixtures/CorpusFixtures.h): full pages of text in embedded
// fonts and a typeset report with tables. Their figures against mutool come at the end (PdfMutoolComparison.h).
BENCHMARK_CAPTURE(renderAllAtWidth1024, text_1000, pdffixtures::kCorpusText)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(renderAllAtWidth1024, typeset_117, pdffixtures::kCorpusTypeset)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// An A4 page 4096 pixels across, drawn whole by the engine's plain render (argument 0) or cut into 1024-pixel tiles
// by its clipped render with the scale correction (argument 1): what the tiles of a deep zoom cost beside a page.
void a4At4096WholeOrInTiles(benchmark::State& state) {
    const bool tiled = state.range(0) == 1;
    if (!open(pdffixtures::kRulers)) {
        state.SkipWithError("cannot open the input");
        return;
    }
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(1);
    const QRect pageRect = PageRenderer::pixelRect(PageRenderer::pageFrame(*page, QRectF(0, 0, 4096, 5793), 2), 1.0);
    const PageRenderer& renderer = *PageRenderer::standard();
    for (auto _ : state) {
        if (!tiled) {
            benchmark::DoNotOptimize(renderer.render(*page, pageRect, pageRect));
            continue;
        }
        for (int top = 0; top < pageRect.height(); top += 1024) {
            for (int left = 0; left < pageRect.width(); left += 1024) {
                benchmark::DoNotOptimize(
                    renderer.render(*page, pageRect, QRect(left, top, 1024, 1024).intersected(pageRect)));
            }
        }
    }
    QVPDFDocument::getInstance().closeDocument();
}
BENCHMARK(a4At4096WholeOrInTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// From changePageNumber to the new bitmap set in the view, the load overlay's fade skipped.
void pageChangeToBitmap(benchmark::State& state) {
    if (!open(pdffixtures::kHeavy)) {
        state.SkipWithError("cannot open the input");
        return;
    }
    dispatch::ManualClock clock;
    QVPDFRenderScrollView view(0, QRect(0, 0, 768, 1024), nullptr, clock);
    view.show();
    for (auto _ : state) {
        view.changePageNumber(0);
        const auto start = std::chrono::steady_clock::now();
        view.changePageNumber(1);
        // The completion runs when the new bitmap is set, at the end of the load box's fade, which this clock only
        // ends when settled. The previous page's bitmap stays up until then, so the completion is what is waited for.
        // It lives as long as the view, so the flag it sets does too.
        auto shown = std::make_shared<bool>(false);
        view.commitStateForRenderingWithCompletionBlock([shown] { *shown = true; });
        const bool done = spin([&] {
            if (view.imageView()->pendingRenderCount() == 0) {
                ui::Animation::settleAll();
            }
            return *shown;
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!done) {
            state.SkipWithError("the bitmap never came");
            break;
        }
        if (view.imageView()->image().isNull()) {
            state.SkipWithError("the completion ran without a bitmap");
            break;
        }
    }
    QVPDFDocument::getInstance().closeDocument();
}
BENCHMARK(pageChangeToBitmap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// From a redraw of the zoomed view to the first visible tile in the cache.
void tileLatency(benchmark::State& state) {
    const qreal zoom = state.range(0);
    if (!open(pdffixtures::kHeavy)) {
        state.SkipWithError("cannot open the input");
        return;
    }
    dispatch::ManualClock clock;
    QVPDFRenderScrollView view(1, QRect(0, 0, 768, 1024), nullptr, clock);
    view.show();
    view.setZoomScale(zoom);
    view.centerOn(384, 512);
    QVPDFTiledLayer* layer = view.tiledLayer();
    for (auto _ : state) {
        layer->commitStateForRendering();
        const auto start = std::chrono::steady_clock::now();
        view.viewport()->repaint();
        const bool done = spin([layer] { return layer->cachedTileCount() > 0; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!done) {
            state.SkipWithError("no tile came");
            break;
        }
    }
    QVPDFDocument::getInstance().closeDocument();
}
BENCHMARK(tileLatency)->Arg(2)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Ten page views, as the paging viewer keeps, moved through all 1000 pages ten at a time.
void tenViewsPagingThrough1000Pages(benchmark::State& state) {
    if (!open(pdffixtures::kPages1000)) {
        state.SkipWithError("cannot open the input");
        return;
    }
    const double before = peakResidentMegabytes();
    dispatch::ManualClock clock;
    std::vector<std::unique_ptr<QVPDFRenderScrollView>> views;
    for (int slot = 0; slot < 10; ++slot) {
        views.push_back(std::make_unique<QVPDFRenderScrollView>(0, QRect(0, 0, 768, 1024), nullptr, clock));
    }
    int pages = 0;
    for (auto _ : state) {
        for (int first = 1; first <= 1000; first += 10) {
            for (int slot = 0; slot < 10; ++slot) {
                views[size_t(slot)]->changePageNumber(first + slot);
                views[size_t(slot)]->commitStateForRenderingWithCompletionBlock({});
            }
            const bool rendered = spin([&views] {
                for (const auto& view : views) {
                    if (view->imageView()->pendingRenderCount() > 0) {
                        return false;
                    }
                }
                return true;
            });
            if (!rendered) {
                state.SkipWithError("the page bitmaps never came");
                views.clear();
                QVPDFDocument::getInstance().closeDocument();
                return;
            }
            ui::Animation::settleAll();
            QCoreApplication::processEvents();
            pages += 10;
        }
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_second"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    views.clear();
    QVPDFDocument::getInstance().closeDocument();
}
BENCHMARK(tenViewsPagingThrough1000Pages)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // bench_pdf --write-inputs FOLDER: only writes the documents the comparison script hands to every renderer: the
    // corpus, the one-page file and the small fixtures it cuts and passes through other programs' writers.
    if (argc == 3 && qstrcmp(argv[1], "--write-inputs") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QString error;
        QStringList names = pdffixtures::corpusNames();
        names << QString::fromLatin1(kOnePage) << QString::fromLatin1(pdffixtures::kPages1000)
              << QString::fromLatin1(pdffixtures::kGeometry) << QString::fromLatin1(pdffixtures::kRulers)
              << QString::fromLatin1(pdffixtures::kAnnotated) << QString::fromLatin1(pdffixtures::kHeavy);
        for (const QString& name : names) {
            if (!QDir().mkpath(folder) || !writeInput(folder, name, &error)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
                return 1;
            }
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // Out before the teardown, so that a fault there cannot take the figures with it.
    std::fflush(stdout);
    pdfbench::compareWithMutool(inputPath, buildpaths::qvpdf());
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
