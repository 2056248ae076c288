/*
 * Draws a rectangle by dragging on top of the line object's drawing step; decoding makes an empty
 * rectangle from the archive tag and fills it from the coder.
 */
#include "QVRedlining/QVRedliningRectObject.h"

QVRedliningRectObject::QVRedliningRectObject(const QRectF& frame) : QVRedliningLineObject(frame) {}

QStringList QVRedliningRectObject::archiveClassChain() const {
    return QStringList{QStringLiteral("QVRedliningRectObject")} + QVRedliningLineObject::archiveClassChain();
}

std::shared_ptr<archive::Archivable> QVRedliningRectObject::decode(archive::Decoder& coder) {
    auto object = std::make_shared<QVRedliningRectObject>(FromArchive{});
    object->initWithCoder(coder);
    return object;
}

void QVRedliningRectObject::performDrawOperation(const QPointF& point, int state) {
    // The line's step runs its stroke buffer too; any outline it sets is replaced right here.
    QVRedliningLineObject::performDrawOperation(point, state);
    // The first sample fixes the corner the box grows from, and each later sample outlines the box
    // from that corner to the finger, replacing whatever the line's step drew.
    if (state == kGestureBegan) {
        setStartPoint(point);
    } else if (state == kGestureChanged) {
        outlineDraggedBox(point, BoxOutline::Rectangle);
    }
}
