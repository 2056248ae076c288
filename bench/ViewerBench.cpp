// The paging viewer with its thumbnail strip over a 1,000-page document, offscreen at tablet size: the time from the
// end of a swipe to the next page's bitmap painted on screen, when the viewer had that page prefetched and when it had
// not (the user turned the page right after a jump, before the neighbours were drawn). The strip settles at once here,
// so what is measured is the viewer's own work and the paint, not the settling animation.
//
// Options: --turns N (default 40).
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLayout.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFThumbScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "platform/core/Container.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Notes each paint of a page's viewport that shows its bitmap.
class BitmapPaintWatch final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && view && watched == view->viewport() &&
            !view->imageView()->image().isNull()) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
    QVPDFRenderScrollView* view = nullptr;
    bool painted = false;
};

void send(QWidget* target, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local = target->mapFromGlobal(global);
    QMouseEvent event(type, local, target->mapTo(target->window(), local), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A leftward swipe across the strip with the real clock between moves; answers the time the release was sent.
void swipePressAndMove(QWidget* strip, QWidget** target) {
    const QPoint from(900, 400);
    *target = strip->childAt(from);
    const QPointF start = strip->mapToGlobal(QPointF(from));
    send(*target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) {
        QElapsedTimer pause;
        pause.start();
        while (pause.nsecsElapsed() < 4'000'000) {
        }
        send(*target, QEvent::MouseMove, start - QPointF(100.0 * i, 0), Qt::NoButton, Qt::LeftButton);
    }
}

QVPDFRenderScrollView* viewOf(const QVPDFViewController& controller, int page) {
    for (QVPDFRenderScrollView* view : controller.renderViews()) {
        if (view->pageNumber() == page) {
            return view;
        }
    }
    return nullptr;
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

bool idle(const QVPDFViewController& controller) {
    const QVPDFRenderScheduler& scheduler = QVPDFRenderScheduler::shared();
    if (scheduler.waitingCount() != 0 || scheduler.runningCount() != 0) {
        return false;
    }
    for (const QVPDFRenderScrollView* view : controller.renderViews()) {
        if (view->imageView()->pendingRenderCount() != 0 || view->imageView()->isLoadViewShown()) {
            return false;
        }
    }
    return true;
}

struct Turn {
    double painted = 0;    // release to the next page's bitmap painted
    double delivered = 0;  // release to the next page's render ending (cold only)
};

// Turns from the current page to the next by a swipe and times it.
bool turn(QVPDFViewController& controller, Turn* result) {
    const int next = controller.currentPage() + 1;
    QWidget* target = nullptr;
    swipePressAndMove(controller.scrollView(), &target);
    QVPDFRenderScrollView* nextView = viewOf(controller, next);
    if (!nextView) {
        return false;
    }
    BitmapPaintWatch watch;
    watch.view = nextView;
    nextView->viewport()->installEventFilter(&watch);
    bool delivered = nextView->imageView()->pendingRenderCount() == 0 &&
                     !QVPDFRenderScheduler::shared().isWaiting(nextView->imageView());
    QElapsedTimer timer;
    const auto connection = QObject::connect(nextView->imageView(), &QVPDFImageView::renderFinished, [&] {
        if (!delivered) {
            delivered = true;
            result->delivered = timer.nsecsElapsed() / 1e6;
        }
    });
    const QPointF end = controller.scrollView()->mapToGlobal(QPointF(100, 400));
    timer.start();
    send(target, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    const bool ok = bench::spin([&] { return watch.painted; }, 10000);
    result->painted = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    nextView->viewport()->removeEventFilter(&watch);
    return ok && controller.currentPage() == next;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int turns = 40;
    if (!bench::parsePositiveOptions(argc, argv, {{"--turns", &turns}})) {
        std::fprintf(stderr, "usage: bench_viewer [--turns N]\n");
        return 2;
    }
    QTemporaryDir folder;
    // A container of its own, so the thumbnail files land in a temporary folder and every run renders them anew.
    QTemporaryDir root;
    if (!root.isValid() || core::Container::setUp(root.path()).has_value()) {
        std::fprintf(stderr, "cannot set up the container\n");
        return 1;
    }
    QString error;
    if (!folder.isValid() ||
        !pdffixtures::writeFixture(folder.path(), QString::fromLatin1(pdffixtures::kPages1000), &error)) {
        std::fprintf(stderr, "cannot write the fixture: %s\n", qPrintable(error));
        return 1;
    }

    // The viewer over its thumbnail strip, as the PDF screen shows them on a tablet.
    constexpr int kStripHeight = 140;
    QWidget host;
    host.resize(1024, 768);
    QVPDFViewController controller;
    controller.view()->setParent(&host);
    controller.view()->setGeometry(0, 0, 1024, 768 - kStripHeight);
    controller.setLayout(QVPDFSinglePageLayout::layout());
    if (!controller.openDocumentWithURL(
            QUrl::fromLocalFile(QDir(folder.path()).filePath(QString::fromLatin1(pdffixtures::kPages1000))))) {
        std::fprintf(stderr, "cannot open the fixture\n");
        return 1;
    }
    controller.scrollView()->setSettleDuration(dispatch::Clock::Duration(0));
    QVPDFThumbScrollView strip(QRect(0, 768 - kStripHeight, 1024, kStripHeight), QSizeF(75, 100), &host);
    strip.setPdfViewController(&controller);
    strip.createPDFThumbs();
    host.show();

    // Memory over the whole document: every page turned to once, at the pace of the event loop.
    bench::spin([&] { return idle(controller); }, 20000);
    const long rssStart = residentKiB();
    int views = 0;
    while (controller.currentPage() < controller.numberOfPages()) {
        controller.scrollView()->pageBy(1);
        QCoreApplication::processEvents();
        // Without an event loop of its own the bench lets go of what was deleted later itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        views = std::max(views, static_cast<int>(controller.renderViews().size()));
    }
    bench::spin([&] { return idle(controller); }, 60000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const long rssEnd = residentKiB();

    controller.scrollToPage(1);

    // Prefetched: the window is drawn and its fades are over before each swipe.
    std::vector<double> prefetched;
    for (int i = 0; i < turns; ++i) {
        if (!bench::spin([&] { return idle(controller); }, 20000)) {
            std::fprintf(stderr, "renders did not finish\n");
            return 1;
        }
        Turn result;
        if (!turn(controller, &result)) {
            std::fprintf(stderr, "prefetched turn %d failed\n", i);
            return 1;
        }
        prefetched.push_back(result.painted);
    }

    // Cold: a jump to a page far away, and a swipe as soon as that page's render ended, before its neighbours are
    // drawn.
    std::vector<double> coldPainted;
    std::vector<double> coldDelivered;
    for (int i = 0; i < turns; ++i) {
        const int page = 100 + (i * 97) % 800;
        controller.scrollToPage(page);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVPDFRenderScrollView* shown = viewOf(controller, controller.currentPage());
        if (!shown) {
            return 1;
        }
        bool rendered = false;
        const auto connection =
            QObject::connect(shown->imageView(), &QVPDFImageView::renderFinished, [&rendered] { rendered = true; });
        if (!bench::spin([&] { return rendered; })) {
            std::fprintf(stderr, "jump %d did not render its page\n", i);
            return 1;
        }
        QObject::disconnect(connection);
        QVPDFRenderScrollView* next = viewOf(controller, controller.currentPage() + 1);
        if (!next || (next->imageView()->pendingRenderCount() == 0 &&
                      !QVPDFRenderScheduler::shared().isWaiting(next->imageView()))) {
            // The neighbour was drawn already: not a cold turn.
            continue;
        }
        Turn result;
        if (!turn(controller, &result)) {
            std::fprintf(stderr, "cold turn %d failed\n", i);
            return 1;
        }
        coldPainted.push_back(result.painted);
        coldDelivered.push_back(result.delivered);
    }

    bench::figure("page turn, neighbour prefetched (swipe end to bitmap painted), median", bench::median(prefetched),
                  "ms", bench::Goal::Below, 16, 2,
                  "max " + bench::fixed(*std::max_element(prefetched.begin(), prefetched.end()), 2) + " ms over " +
                      std::to_string(prefetched.size()) + " turns");
    if (!coldPainted.empty()) {
        std::printf(
            "page turn, cold: render ended after median %.2f ms; bitmap painted after median %.2f ms "
            "(includes the load overlay's %lld ms fade) over %zu turns\n",
            bench::median(coldDelivered), bench::median(coldPainted),
            static_cast<long long>(QVPDFImageView::kLoadFadeDuration.count()), coldPainted.size());
    } else {
        std::printf("page turn, cold: every neighbour was drawn before the page it follows had faded in\n");
    }
    std::printf("paging through %d pages: at most %d render views; resident memory %.1f MiB before, %.1f MiB after\n",
                controller.numberOfPages(), views, rssStart / 1024.0, rssEnd / 1024.0);
    return 0;
}
