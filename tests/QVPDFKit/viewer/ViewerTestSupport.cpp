/*
 * Fakes a left-button drag sent straight to one target widget, with a manual clock advanced
 * between moves, and waits until the shared render scheduler and every page image view under a
 * root widget are idle. `swipe` routes each press, move and release through `send`, which works
 * out the local and window positions from one screen point. `waitForRenders` alternates spinning,
 * settling the clock and draining the main queue.
 */
#include "tests/QVPDFKit/viewer/ViewerTestSupport.h"

#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>

namespace viewertest {

namespace {

void send(QWidget* target, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local = target->mapFromGlobal(global);
    const QPointF scene = target->mapTo(target->window(), local);
    QMouseEvent event(type, local, scene, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

void swipe(QWidget* strip, QPoint from, QPoint to, int steps, dispatch::ManualClock& clock, int perStepMs) {
    // The widget under the press point gets every event of the drag; with no child there, the
    // strip itself does.
    QWidget* target = strip->childAt(from);
    if (!target) {
        target = strip;
    }
    const QPointF start = strip->mapToGlobal(QPointF(from));
    const QPointF end = strip->mapToGlobal(QPointF(to));
    send(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        clock.advance(std::chrono::milliseconds(perStepMs));
        // Move i of `steps` lies i/steps of the way along, e.g. 1/4 then 2/4 for four steps, so
        // the last move lands exactly on `end`.
        send(target, QEvent::MouseMove, start + (end - start) * i / steps, Qt::NoButton, Qt::LeftButton);
    }
    send(target, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

bool waitForRenders(QWidget* root, dispatch::ManualClock& clock) {
    const auto idle = [root] {
        const QVPDFRenderScheduler& scheduler = QVPDFRenderScheduler::shared();
        if (scheduler.waitingCount() != 0 || scheduler.runningCount() != 0) {
            return false;
        }
        for (const QVPDFImageView* view : root->findChildren<QVPDFImageView*>()) {
            if (view->pendingRenderCount() != 0) {
                return false;
            }
        }
        return true;
    };
    // Settling and draining can start new renders, so idleness is checked again in each of the
    // four rounds and once more at the end.
    for (int round = 0; round < 4; ++round) {
        if (!testsupport::spinUntil(idle, std::chrono::seconds(60))) {
            return false;
        }
        ui::testkit::settle(clock);
        testsupport::drainMainQueue();
    }
    return idle();
}

}  // namespace viewertest
