#pragma once

#include "QVRedlining/QVRedliningObject.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>

// Drawings made the way a finger makes them, for tests, fuzz seeds and benchmarks: one gesture that begins at the
// first sample, moves through every later one and ends at the last.
namespace drawingfixtures {

// The page view of a tablet in portrait, which most fixtures draw on.
inline const QRectF kTabletPageView(0, 0, 768, 994);

// Plays the gesture on an object the caller has already placed (on a page, in a scene).
inline void stroke(QVRedliningObject& object, const QList<QPointF>& samples) {
    object.performDrawOperation(samples.first(), QVRedliningObject::kGestureBegan);
    for (qsizetype i = 1; i < samples.size(); ++i) {
        object.performDrawOperation(samples[i], QVRedliningObject::kGestureChanged);
    }
    object.performDrawOperation(samples.last(), QVRedliningObject::kGestureEnded);
}

// A new drawing of kind `Object` on a page view of `view`, drawn through `samples`.
template <class Object>
std::shared_ptr<Object> drawn(const QList<QPointF>& samples, const QRectF& view = kTabletPageView) {
    auto object = std::make_shared<Object>(view);
    object->setSuperLayerFrame(view);
    stroke(*object, samples);
    return object;
}

}  // namespace drawingfixtures
