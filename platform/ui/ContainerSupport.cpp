/*
 * Backs containers that place their children by hand: LayoutWidget reruns its layout function on
 * each resize and, when asked, on each show, while runTransition drives a progress callback and
 * then a completion, either at once or through a self-deleting Animation.
 */
#include "platform/ui/ContainerSupport.h"

#include "platform/ui/Animation.h"

namespace ui::detail {

void LayoutWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void LayoutWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_relayoutOnShow) {
        relayout();
    }
}

void runTransition(QObject* context, bool animated, const std::function<void(qreal)>& step,
                   const std::function<void()>& done) {
    // With no context there is nothing to own an animation, so the transition finishes
    // synchronously.
    if (!animated || context == nullptr) {
        if (step) {
            step(1.0);
        }
        if (done) {
            done();
        }
        return;
    }
    if (step) {
        step(0.0);
    }
    // Time comes from the Clock like every other animation, so tests settle transitions too.
    auto* animation = new Animation(0.0, 1.0, std::chrono::milliseconds(kTransitionMs),
                                    step ? step : Animation::Apply([](qreal) {}), context);
    animation->setDeleteWhenDone(true);
    animation->setCompletion([step, done](bool finished) {
        // A completion with finished false runs neither the last step nor done.
        if (!finished) {
            return;
        }
        if (step) {
            step(1.0);
        }
        if (done) {
            done();
        }
    });
    animation->start();
}

}  // namespace ui::detail
