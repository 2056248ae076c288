// The export screen's page grid over a generated document of 100 pages, offscreen: the time to render every page's
// picture with the shared queue (cold) and to read them all back from the document's cache folder (warm), and the
// time of each frame while the grid scrolls from end to end, once while the pictures are still being rendered and
// once with all of them on disk.
//
// Options: --pages N (100 or 1000, default 100).
#include "QVPDFKit/QVPDFDocument.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/viewer/PDFThumbCoverCell.h"
#include "app/viewer/PDFThumbRenderOperation.h"
#include "app/viewer/PDFThumbRenderQueue.h"
#include "app/viewer/PDFThumbViewController.h"
#include "platform/core/Container.h"
#include "platform/log/Log.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/BuildPaths.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::median;
using bench::scrollEndToEnd;

// Holds the grid filling its view, as the export screen does.
class GridHost final : public ui::ViewController {
public:
    PDFThumbViewController* grid = nullptr;

protected:
    void viewDidLoad() override {
        grid = new PDFThumbViewController;
        addChild(grid);
        grid->view()->setParent(view());
        grid->view()->show();
        grid->setNavItem(navigationItem());
    }
    void viewWillAppear(bool) override { grid->view()->setGeometry(view()->rect()); }
};

// Renders every page through the shared queue; the wall time in ms.
double renderAll(int pages, int* fromCache) {
    std::vector<std::shared_ptr<PDFThumbRenderOperation>> operations;
    QElapsedTimer timer;
    timer.start();
    for (int page = 1; page <= pages; ++page) {
        auto operation =
            std::make_shared<PDFThumbRenderOperation>(page, PDFThumbRenderOperation::kGridPixelSize, nullptr);
        operations.push_back(operation);
        PDFThumbRenderQueue::sharedInstance().addRenderOperation(operation);
    }
    PDFThumbRenderQueue::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    *fromCache = int(std::count_if(operations.begin(), operations.end(),
                                   [](const auto& operation) { return operation->loadedFromCache(); }));
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int pages = 100;
    if (!bench::parsePositiveOptions(argc, argv, {{"--pages", &pages}}) || (pages != 100 && pages != 1000)) {
        std::fprintf(stderr, "usage: bench_page_grid [--pages 100|1000]\n");
        return 2;
    }
    logging::setSinks({});
    // The app reads its settings, language tables and icons beside its program; the benchmark reads the checkout's.
    ResourceBundle::setDirectory(buildpaths::resources());
    QTemporaryDir dir;
    if (!dir.isValid() || core::Container::setUp(dir.filePath(QStringLiteral("container")))) {
        return 1;
    }
    const QString fixture = QString::fromLatin1(pages == 100 ? pdffixtures::kPages100 : pdffixtures::kPages1000);
    QString error;
    if (!pdffixtures::writeFixture(dir.path(), fixture, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    bool opened = false;
    QVPDFDocument::getInstance().openDocument(QUrl::fromLocalFile(QDir(dir.path()).filePath(fixture)),
                                              [&] { opened = true; }, {});
    if (!opened) {
        return 1;
    }
    PDFThumbRenderQueue& queue = PDFThumbRenderQueue::sharedInstance();
    queue.calcDocumentHash();

    int cached = 0;
    const double cold = renderAll(pages, &cached);
    std::printf("%d page pictures rendered by the queue (5 at a time): %.1f ms, %.2f ms a page; %d read from disk\n",
                pages, cold, cold / pages, cached);
    const double warm = renderAll(pages, &cached);
    bench::figure("the same pictures again, read from disk", cached, "pages", bench::Goal::AtLeast, pages, 0,
                  bench::fixed(warm, 1) + " ms, " + bench::fixed(warm / pages, 3) + " ms a page");

    // The grid while every picture is still to be rendered: the cache folder is emptied first.
    QDir(queue.cachePath()).removeRecursively();
    ui::Window window;
    window.resize(1024, 768);
    window.show();
    auto* host = new GridHost;
    window.setRootViewController(new ui::NavigationController(host));
    QCoreApplication::processEvents();
    ui::CollectionView* collection = host->grid->collectionView();
    collection->layoutIfNeeded();
    const bench::ScrollFrames rendering = scrollEndToEnd(collection);
    std::printf("scrolling %zu frames while pictures render; placing and configuring the cells alone: median %.2f ms\n",
                rendering.size(), median(rendering.placing));
    bench::reportScroll("scrolling while pictures render", rendering);
    queue.operationQueue().waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    const int made = collection->cellsCreated();

    collection->setContentOffset(QPoint(0, 0));
    collection->layoutIfNeeded();
    QCoreApplication::processEvents();
    queue.operationQueue().waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    const bench::ScrollFrames onDisk = scrollEndToEnd(collection);
    std::printf(
        "scrolling %zu frames with the pictures on disk; placing alone: median %.2f ms; %d cells made for %d pages\n",
        onDisk.size(), median(onDisk.placing), made, pages);
    bench::reportScroll("scrolling with the pictures on disk", onDisk);
    queue.operationQueue().waitUntilAllOperationsAreFinished();
    QVPDFDocument::getInstance().closeDocument();
    return 0;
}
