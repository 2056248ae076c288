#pragma once

#include <QRectF>
#include <QtGlobal>

class QGraphicsItem;

// What the drawing store needs of a drawing object, beside archiving itself (archive::Archivable, which every
// stored object also is). The drawing-object base implements it; the store knows nothing else of the objects.
class QVRedliningStorable {
public:
    virtual ~QVRedliningStorable() = default;

    // The page number under which the store keeps the object.
    virtual qint64 page() const = 0;
    virtual void setPage(qint64 page) = 0;
    virtual bool selected() const = 0;
    virtual void setSelected(bool selected) = 0;
    // The drawing look and the selected look; the drawing look also stops the selected look's animations.
    virtual void setupDrawingState() = 0;
    virtual void setupSelectedState() = 0;
    virtual void setHidden(bool hidden) = 0;
    // Takes the object off its page view; the object itself stays as it is.
    virtual void removeRedliningObject() = 0;
    // Puts the object on top of `parent`'s children; null takes it off.
    virtual void setParentLayer(QGraphicsItem* parent) = 0;
    // The frame of the page view's layer that the object was last put on.
    virtual void setSuperLayerFrame(const QRectF& frame) = 0;
};
