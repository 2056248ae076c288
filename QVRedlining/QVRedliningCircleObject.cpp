/*
 * A circle drawing object built on the line object: it keeps the line's archiving and stroke
 * handling and changes only what a drag draws, an ellipse outlined in the dragged box.
 */
#include "QVRedlining/QVRedliningCircleObject.h"

QVRedliningCircleObject::QVRedliningCircleObject(const QRectF& frame) : QVRedliningLineObject(frame) {}

QStringList QVRedliningCircleObject::archiveClassChain() const {
    // The most derived name comes first, followed by the whole chain of the line object.
    return QStringList{QStringLiteral("QVRedliningCircleObject")} + QVRedliningLineObject::archiveClassChain();
}

std::shared_ptr<archive::Archivable> QVRedliningCircleObject::decode(archive::Decoder& coder) {
    auto object = std::make_shared<QVRedliningCircleObject>(FromArchive{});
    object->initWithCoder(coder);
    return object;
}

void QVRedliningCircleObject::performDrawOperation(const QPointF& point, int state) {
    // The line's step runs its stroke buffer too; any outline it sets is replaced right here.
    QVRedliningLineObject::performDrawOperation(point, state);
    if (state == kGestureBegan) {
        setStartPoint(point);
    } else if (state == kGestureChanged) {
        outlineDraggedBox(point, BoxOutline::Ellipse);
    }
}
