// Drawing on a page must feel direct: the time from a pointer move to the stroke repainted on screen, drawing a
// freehand stroke on the heavy fixture page at zoom 2 in a render view at tablet size, offscreen. Measured twice:
// right after zooming in, while the page's tiles are still being rendered on the workers (the stroke must not wait
// for them), and once the tiles have arrived. Goal: median under 8 ms.
//
// Options: --moves N (default 400).
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningPage.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "platform/core/Container.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

void send(QWidget* target, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, target->mapTo(target->window(), local), target->mapToGlobal(local), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Each move judged by its wall time less the GUI thread's run-queue wait.
struct Figures {
    bench::Stretch median;
    bench::Stretch p90;
    bench::Stretch worst;
    int timed = 0;
};

// One stroke of `moves` pointer moves in a loose spiral about the viewport's centre. A stroke adds a curve for every
// third sample, so only the moves that change the outline are timed: from the move until the viewport has painted.
Figures stroke(QVPDFRenderScrollView& view, int moves) {
    QWidget* viewport = view.viewport();
    bench::PaintWatch watch(viewport);
    const QPointF centre = QRectF(viewport->rect()).center();
    const auto pointAt = [&centre](int i) {
        const double t = i / 12.0;
        const double r = 40 + i * 0.4;
        return centre + QPointF(r * std::cos(t), r * std::sin(t));
    };
    // Press and move past the drag threshold, so that the stroke has begun before anything is timed.
    send(viewport, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    send(viewport, QEvent::MouseMove, pointAt(0), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<QVRedliningPage*>(view.redliningPage());
    const auto outline = [page] {
        const auto object = page ? page->currentRedliningObject() : nullptr;
        return object ? object->path().elementCount() : -1;
    };
    std::vector<bench::Stretch> times;
    times.reserve(moves);
    for (int i = 1; i <= moves; ++i) {
        const int before = outline();
        watch.painted = false;
        const bench::ThreadClocks start = bench::ThreadClocks::now();
        send(viewport, QEvent::MouseMove, pointAt(i), Qt::NoButton, Qt::LeftButton);
        if (outline() == before) {
            QCoreApplication::processEvents();
            continue;
        }
        if (!bench::spin([&watch] { return watch.painted; }, 2000)) {
            std::fprintf(stderr, "no repaint after move %d\n", i);
            break;
        }
        times.push_back(bench::between(start, bench::ThreadClocks::now()));
    }
    send(viewport, QEvent::MouseButtonRelease, pointAt(moves), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    if (times.empty()) {
        return {};
    }
    Figures figures;
    figures.median = bench::stretchAt(times, 0.5);
    figures.p90 = bench::stretchAt(times, 0.9);
    figures.worst = bench::stretchAt(times, 1.0);
    figures.timed = static_cast<int>(times.size());
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int moves = 400;
    if (!bench::parsePositiveOptions(argc, argv, {{"--moves", &moves}})) {
        std::fprintf(stderr, "usage: bench_redlining_page [--moves N]\n");
        return 2;
    }
    QTemporaryDir root;
    if (!root.isValid() || core::Container::setUp(root.path()).has_value()) {
        std::fprintf(stderr, "no container\n");
        return 1;
    }
    QString error;
    if (!pdffixtures::writeFixture(root.path(), QString::fromLatin1(pdffixtures::kHeavy), &error)) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return 1;
    }
    bool opened = false;
    QVPDFDocument::getInstance().openDocument(
        QUrl::fromLocalFile(QDir(root.path()).filePath(QString::fromLatin1(pdffixtures::kHeavy))),
        [&opened] { opened = true; }, [](const Error&) {});
    if (!opened) {
        std::fprintf(stderr, "the heavy fixture did not open\n");
        return 1;
    }
    QVRedliningPage::install();
    QVRedliningObjectManager::getInstance().setPDFID(QStringLiteral("bench_user"));

    QVPDFRenderScrollView view(1, QRect(0, 0, 768, 1004));
    view.show();
    bool rendered = false;
    view.commitStateForRenderingWithCompletionBlock([&rendered] { rendered = true; });
    if (!bench::spin([&rendered] { return rendered; }, 60000)) {
        std::fprintf(stderr, "the page bitmap did not arrive\n");
        return 1;
    }

    QVRedliningStateManager& tools = QVRedliningStateManager::getInstance();
    tools.setCurrentColor(QColor(220, 30, 30));
    tools.setCurrentLineWidth(4.0);
    tools.setUserInteraction(true);
    tools.setPaintMode(true);
    tools.setCurrentDrawType(QVRedliningStateManager::kDrawTypeFreehand);

    // Zooming is the viewer's gesture: it is handed back for the zoom and taken again for drawing.
    tools.setUserInteraction(false);
    view.setZoomScale(2.0);
    view.centerOn(view.pageBackgroundRect().center());
    tools.setUserInteraction(true);
    int delivered = 0;
    QObject::connect(view.tiledLayer(), &QVPDFTiledLayer::tileDelivered, [&delivered] { ++delivered; });
    const Figures rendering = stroke(view, moves);
    const int deliveredWhileDrawing = delivered;

    // Once every visible tile has arrived (none for half a second).
    int last = -1;
    QElapsedTimer quiet;
    bench::spin(
        [&] {
            if (delivered != last) {
                last = delivered;
                quiet.restart();
            }
            return quiet.elapsed() > 500;
        },
        30000);
    const Figures settled = stroke(view, moves);

    std::printf(
        "pointer move to stroke repainted, heavy page at zoom 2, %d moves per stroke (ms, wall less the GUI "
        "thread's run-queue wait):\n",
        moves);
    std::printf("  while tiles render (%d tiles arrived meanwhile): median %.3f, p90 %.3f, worst %.3f (%d timed)\n",
                deliveredWhileDrawing, rendering.median.judgedMs(), rendering.p90.judgedMs(),
                rendering.worst.judgedMs(), rendering.timed);
    std::printf("  tiles in place:                              median %.3f, p90 %.3f, worst %.3f (%d timed)\n",
                settled.median.judgedMs(), settled.p90.judgedMs(), settled.worst.judgedMs(), settled.timed);
    // A stroke with no timed move has no median to hold the goal with.
    bench::Stretch none;
    none.wallMs = std::numeric_limits<double>::quiet_NaN();
    bench::stretchFigure("pointer move to stroke repainted while tiles render, median",
                         rendering.timed > 0 ? rendering.median : none, bench::Goal::Below, 8, 3);
    bench::stretchFigure("pointer move to stroke repainted with tiles in place, median",
                         settled.timed > 0 ? settled.median : none, bench::Goal::Below, 8, 3);
    QVPDFDocument::getInstance().closeDocument();
    return 0;
}
