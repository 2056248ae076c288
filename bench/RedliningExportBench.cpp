// The PDF export of chosen pages, offscreen: pages of a generated many-page document written into a new file,
// without drawings and with freehand strokes and a text on every page (median of several runs each, from the call
// to the completion block).
//
// Options: --pages N (default 20), --strokes S (per page, default 20), --points P (per stroke, default 200),
// --runs R (default 5).
#include "QVRedlining/QVPDFExporter.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Frame shared by every stroke and note as both their own frame and their super layer's frame.
const QRectF kPageView(0, 0, 612, 792);

// Builds one stroke from bench::wavyStroke inside a fixed box on the page. main passes page * 100
// + i as the index, so stroke 7 on page 3 gets 307.
std::shared_ptr<QVRedliningLineObject> stroke(int index, int points) {
    auto line = std::make_shared<QVRedliningLineObject>(kPageView);
    line->setSuperLayerFrame(kPageView);
    line->setPath(bench::wavyStroke(QRectF(40, 96, 530, 600), index, points));
    return line;
}

// Places a text box the way a drag does, from (60, 60) to (400, 120), before the text is set.
// Ending the edit is the last step, after the text is in place.
std::shared_ptr<QVRedliningTextObject> note(int page) {
    auto text = std::make_shared<QVRedliningTextObject>(kPageView);
    text->setSuperLayerFrame(kPageView);
    text->performDrawOperation({60, 60}, QVRedliningObject::kGestureBegan);
    text->performDrawOperation({400, 120}, QVRedliningObject::kGestureChanged);
    text->performDrawOperation({400, 120}, QVRedliningObject::kGestureEnded);
    text->setTextViewText(QStringLiteral("Note on page %1: call back about the offer").arg(page));
    text->endEditing();
    return text;
}

// Result of one export. ok becomes true only in the completion block, so a failed export leaves it
// false.
struct Run {
    double totalMs = 0;
    bool ok = false;
    qint64 bytes = 0;
};

Run exportOnce(const QString& source, const QList<int>& pages, bool drawings, const QString& target) {
    // Removing the old file first means the size read afterwards belongs to this run alone.
    QFile::remove(target);
    bool done = false;
    Run run;
    QElapsedTimer timer;
    timer.start();
    QVPDFExporter::printRedliningToPDF(
        source, pages, drawings, target, {},
        [&] {
            run.ok = true;
            done = true;
        },
        [&](const Error& error) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(error.description));
            done = true;
        });
    // Runs the event loop until either block has set done, so the time includes the exporter's
    // asynchronous work. No timeout is passed here.
    bench::spin([&] { return done; });
    run.totalMs = double(timer.nsecsElapsed()) / 1e6;
    // QFileInfo reports 0 if the file was not written.
    run.bytes = QFileInfo(target).size();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int pageCount = 20;
    int strokes = 20;
    int points = 200;
    int runs = 5;
    if (!bench::parsePositiveOptions(
            argc, argv, {{"--pages", &pageCount}, {"--strokes", &strokes}, {"--points", &points}, {"--runs", &runs}})) {
        std::fprintf(stderr, "usage: bench_redlining_export [--pages N] [--strokes S] [--points P] [--runs R]\n");
        return 2;
    }
    QTemporaryDir folder;
    QString failure;
    // A failed write fills failure. An invalid temporary directory leaves it empty.
    if (!folder.isValid() || !pdffixtures::writeFixture(folder.path(), pdffixtures::kPages100, &failure)) {
        std::fprintf(stderr, "no source: %s\n", qPrintable(failure));
        return 1;
    }
    const QString source = QDir(folder.path()).filePath(pdffixtures::kPages100);
    // Requests are capped at 100 pages: --pages 150 exports pages 1 to 100.
    pageCount = std::min(pageCount, 100);

    // The PDF id is set before adding objects, so every stroke and note is stored under it. Each
    // page gets strokes lines plus one note.
    QVRedliningObjectManager& store = QVRedliningObjectManager::getInstance();
    store.setPDFID(QStringLiteral("bench_export"));
    QList<int> pages;
    for (int page = 1; page <= pageCount; ++page) {
        pages.append(page);
        for (int i = 0; i < strokes; ++i) {
            store.addRedliningObject(stroke(page * 100 + i, points), page);
        }
        store.addRedliningObject(note(page), page);
    }

    const QString target = QDir(folder.path()).filePath(QStringLiteral("export.pdf"));
    // Both modes export the same page list to the same target, runs times each. The size printed
    // comes from the last run.
    for (const bool drawings : {false, true}) {
        std::vector<double> times;
        qint64 bytes = 0;
        for (int run = 0; run < runs; ++run) {
            const Run result = exportOnce(source, pages, drawings, target);
            // One failed run ends the benchmark with 1. The error was already printed by the
            // failure block.
            if (!result.ok) {
                return 1;
            }
            times.push_back(result.totalMs);
            bytes = result.bytes;
        }
        std::printf("%d pages %s: median %.1f ms, fastest %.1f ms, %.2f MB\n", pageCount,
                    drawings ? "with drawings" : "without drawings", bench::median(times),
                    *std::min_element(times.begin(), times.end()), double(bytes) / 1e6);
    }
    std::printf("(%d strokes of %d points and one text per page)\n", strokes, points);
    // The drawings are scene items: they go while the application still exists.
    store.setPDFID(QStringLiteral("bench_export_done"));
    return 0;
}
