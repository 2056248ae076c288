// The outline list of a 5,000-entry file, offscreen: the time from pushing the list until every entry is in the
// table and the rows on screen are painted, and the outline walk alone on the calling thread; each on a freshly
// opened file. Then the walk of a 32,000-entry outline whose every entry goes through the name tree, with the name
// tree pairs it read.
//
// Options: --runs N (default 10). Prints the median and the slowest run of each.
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFPageDictForName.h"
#include "QVPDFKit/QVPDFTOCViewController.h"
#include "QVPDFKit/QVPDFToc.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int runs = 10;
    if (!bench::parsePositiveOptions(argc, argv, {{"--runs", &runs}})) {
        std::fprintf(stderr, "usage: bench_outline [--runs N]\n");
        return 2;
    }
    QTemporaryDir folder;
    QString error;
    const QString name = QString::fromLatin1(pdffixtures::kOutline5000);
    if (!folder.isValid() || !pdffixtures::writeFixture(folder.path(), name, &error)) {
        std::fprintf(stderr, "cannot write the fixture: %s\n", qPrintable(error));
        return 1;
    }
    const QUrl url = QUrl::fromLocalFile(QDir(folder.path()).filePath(name));
    // Each run opens the file afresh, so that every walk reads the outline's objects from the file as the first
    // look at a newly opened document does.
    auto open = [&url] {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            url, [&opened] { opened = true; }, [](const Error&) {});
        if (!opened) {
            std::fprintf(stderr, "cannot open the fixture\n");
        }
        return opened;
    };
    std::vector<double> walks;
    std::vector<double> walkCpu;
    int entries = 0;
    for (int run = 0; run < runs; ++run) {
        if (!open()) {
            return 1;
        }
        QElapsedTimer timer;
        const double cpuStart = bench::threadCpuMs();
        timer.start();
        const auto elements = QVPDFToc::create()->getTOC();
        walks.push_back(timer.nsecsElapsed() / 1e6);
        walkCpu.push_back(bench::threadCpuMs() - cpuStart);
        entries = elements ? static_cast<int>(elements->size()) : 0;
    }

    std::vector<double> listed;
    std::vector<double> listedCpu;
    for (int run = 0; run < runs; ++run) {
        if (!open()) {
            return 1;
        }
        ui::Window window;
        window.resize(1024, 768);
        auto* document = new ui::ViewController;
        auto* navigation = new ui::NavigationController(document);
        window.setRootViewController(navigation);
        window.show();
        QApplication::processEvents();

        auto* list = new QVPDFTOCViewController(QRect(0, 0, 320, 600));
        QElapsedTimer timer;
        const double cpuStart = bench::processCpuMs();
        timer.start();
        // The event loop sleeps between events, as the app's does; a polling wait would take a core from the walk.
        QEventLoop loop;
        QObject::connect(list, &QVPDFTOCViewController::loadingFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        navigation->pushViewController(list, false);
        if (list->isLoading()) {
            loop.exec();
        }
        const bool loaded = !list->isLoading() && list->tableView()->numberOfRowsInSection(0) == 5000;
        list->tableView()->viewport()->repaint();
        listed.push_back(timer.nsecsElapsed() / 1e6);
        listedCpu.push_back(bench::processCpuMs() - cpuStart);
        if (!loaded) {
            std::fprintf(stderr, "the list did not fill (%d rows)\n", list->tableView()->numberOfRowsInSection(0));
            return 1;
        }
    }

    // Every entry a named destination: the name tree must be read once per walk, not once per entry.
    const QString namedName = QString::fromLatin1(pdffixtures::kOutlineNames32000);
    if (!pdffixtures::writeFixture(folder.path(), namedName, &error)) {
        std::fprintf(stderr, "cannot write the fixture: %s\n", qPrintable(error));
        return 1;
    }
    const QUrl namedUrl = QUrl::fromLocalFile(QDir(folder.path()).filePath(namedName));
    std::vector<double> namedWalks;
    std::uint64_t pairsRead = 0;
    int namedEntries = 0;
    for (int run = 0; run < runs; ++run) {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            namedUrl, [&opened] { opened = true; }, [](const Error&) {});
        if (!opened) {
            std::fprintf(stderr, "cannot open the fixture\n");
            return 1;
        }
        const std::uint64_t before = QVPDFPageDictForName::pairsRead();
        QElapsedTimer timer;
        timer.start();
        const auto elements = QVPDFToc::create()->getTOC();
        namedWalks.push_back(timer.nsecsElapsed() / 1e6);
        pairsRead = QVPDFPageDictForName::pairsRead() - before;
        namedEntries = elements ? static_cast<int>(elements->size()) : 0;
    }
    QVPDFDocument::getInstance().closeDocument();

    std::printf("outline entries: %d\n", entries);
    std::printf("outline walk: median %.1f ms, slowest %.1f ms\n", bench::median(walks),
                *std::max_element(walks.begin(), walks.end()));
    bench::figure("outline listed (push to painted rows), median", bench::median(listed), "ms", bench::Goal::Below, 200,
                  1, "slowest " + bench::fixed(*std::max_element(listed.begin(), listed.end()), 1) + " ms");
    // The wall times above count the time the walk's thread waited for a core; on a loaded machine that dominates.
    std::printf("outline walk on its thread's CPU: median %.1f ms, slowest %.1f ms\n", bench::median(walkCpu),
                *std::max_element(walkCpu.begin(), walkCpu.end()));
    bench::figure("outline listed, CPU of all threads, median", bench::median(listedCpu), "ms", bench::Goal::Below,
                  200, 1, "slowest " + bench::fixed(*std::max_element(listedCpu.begin(), listedCpu.end()), 1) + " ms");
    bench::figure("named outline (" + std::to_string(namedEntries) + " entries through the name tree), median",
                  bench::median(namedWalks), "ms", bench::Goal::Below, 1000, 1,
                  "slowest " + bench::fixed(*std::max_element(namedWalks.begin(), namedWalks.end()), 1) + " ms, " +
                      std::to_string(pairsRead) + " name tree pairs read per walk");
    return 0;
}
