// What finding a page's links costs on a page with 500 of them: reading them from the file (the part that runs on
// a background queue), and the whole way from the render view's request to 500 views attached over the page
// (reading, choosing the kinds, creating, placing and stacking the views), each time on a freshly opened file.
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "platform/core/Clock.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsItem>
#include <QTemporaryDir>
#include <QUrl>

#include "bench/BenchGoals.h"
#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

QString inputPath() {
    static QTemporaryDir folder;
    static const QString path = [] {
        QString error;
        if (!pdffixtures::writeFixture(folder.path(), QString::fromLatin1(pdffixtures::kLinks500), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return QString();
        }
        return QDir(folder.path()).filePath(QString::fromLatin1(pdffixtures::kLinks500));
    }();
    return path;
}

bool spin(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60'000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The background part: the 500 entries read from a file qpdf has just opened, through a read-only mapping as the
// annotation manager's reader opens it.
void readLinksOfA500LinkPage(benchmark::State& state) {
    QFile file(inputPath());
    const uchar* bytes = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
    if (!bytes) {
        state.SkipWithError("cannot map the input");
        return;
    }
    std::size_t links = 0;
    for (auto _ : state) {
        QPDF qpdf;
        qpdf.processMemoryFile("links-500", reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(file.size()));
        const auto start = std::chrono::steady_clock::now();
        const std::vector<QVPDFLinkRecord> records = QVPDFLinkReader::readPage(qpdf, 1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        links = records.size();
    }
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(readLinksOfA500LinkPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// From addAnnotations to the 500 views attached over the page, the document opened afresh each time (so the
// manager's reader opens its own qpdf instance of the file inside the measured time too).
void findAndAttach500Links(benchmark::State& state) {
    const QUrl url = QUrl::fromLocalFile(inputPath());
    dispatch::ManualClock clock;
    QVPDFRenderScrollView view(0, QRect(0, 0, 768, 1024), nullptr, clock);
    QVPDFAnnotationManager& manager = QVPDFDocument::getInstance().annotationManager();
    int attached = 0;
    for (auto _ : state) {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            url, [&opened] { opened = true; }, [](const Error&) {});
        if (!opened) {
            state.SkipWithError("cannot open the input");
            return;
        }
        view.changePageNumber(0);
        view.changePageNumber(1);
        const auto start = std::chrono::steady_clock::now();
        view.addAnnotations();
        const bool done = spin([&] {
            return manager.isPageParsed(1) && view.annotationLayer() &&
                   view.annotationLayer()->childItems().size() == manager.getPDFAnnotationForPage(1).size();
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!done) {
            state.SkipWithError("the annotations never came");
            return;
        }
        attached = static_cast<int>(view.annotationLayer()->childItems().size());
        QVPDFDocument::getInstance().closeDocument();
    }
    state.counters["views"] = attached;
}
BENCHMARK(findAndAttach500Links)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const bool ran = bench::runBenchmarks(&argc, argv,
                                          {{.benchmark = "findAndAttach500Links/iterations:20/manual_time",
                                            .name = "500 links found and their views attached",
                                            .comparison = bench::Goal::Below,
                                            .goal = 20}});
    return ran ? 0 : 1;
}
