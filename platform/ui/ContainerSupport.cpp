#include "platform/ui/ContainerSupport.h"

#include <QVariantAnimation>

namespace ui::detail {

void LayoutWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void runTransition(QObject* context, bool animated, const std::function<void(qreal)>& step,
                   const std::function<void()>& done) {
    if (!animated || context == nullptr) {
        if (step) {
            step(1.0);
        }
        if (done) {
            done();
        }
        return;
    }
    auto* animation = new QVariantAnimation(context);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kTransitionMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    if (step) {
        step(0.0);
        QObject::connect(animation, &QVariantAnimation::valueChanged, context,
                         [step](const QVariant& value) { step(value.toReal()); });
    }
    QObject::connect(animation, &QVariantAnimation::finished, context, [step, done] {
        if (step) {
            step(1.0);
        }
        if (done) {
            done();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ui::detail
