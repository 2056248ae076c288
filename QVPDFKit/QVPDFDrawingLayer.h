#pragma once

#include <QGraphicsObject>
#include <QRectF>
#include <QWheelEvent>

#include <functional>

class QVPDFRenderScrollView;

// The layer that carries a page's drawings over the rendered page. The kit only places it and passes rotation on;
// the drawing library makes it (through the factory it installs) and decides everything it shows and does.
class QVPDFDrawingLayer : public QGraphicsObject {
    Q_OBJECT

public:
    // Makes the layer of `pageNumber` whose frame is `frame` in the zoom item's coordinates; the layer has loaded
    // its page's drawings when it is returned. Null makes no layer.
    using Factory = std::function<QVPDFDrawingLayer*(int pageNumber, const QRectF& frame)>;

    using QGraphicsObject::QGraphicsObject;

    // Before the interface turns: drawings prepare for the new size and hide.
    virtual void pageWillRotateToInterfaceOrientation(qint64 orientation) = 0;
    // After the turn, with the page's new frame in the zoom item's coordinates: the layer takes it, rescales the
    // drawings and shows them again unless they were hidden before the turn.
    virtual void pageWasRotated(const QRectF& frame) = 0;
    // A wheel turn over `point` (this layer's coordinates), offered before the page zooms or scrolls by it: true
    // when the drawings took it.
    virtual bool wheelTurned(const QPointF& point, const QWheelEvent& event) {
        Q_UNUSED(point);
        Q_UNUSED(event);
        return false;
    }
};
