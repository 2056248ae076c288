#pragma once

#include "QVRedlining/QVRedliningLineObject.h"

// A rectangle drawn by dragging: the outline is rebuilt from the start point on every sample, so the shape follows
// the finger. Appearance, looks and archived fields are the line's.
class QVRedliningRectObject : public QVRedliningLineObject {
    Q_OBJECT

public:
    explicit QVRedliningRectObject(const QRectF& frame = QRectF());
    explicit QVRedliningRectObject(FromArchive tag) : QVRedliningLineObject(tag) {}

    QStringList archiveClassChain() const override;
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder);

    void performDrawOperation(const QPointF& point, int state) override;

protected:
    // The box is outlined from the start point to the last sample already; the freehand buffer that runs
    // underneath is never drawn.
    void finishStroke(const QPointF&) override {}
};
