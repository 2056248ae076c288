#pragma once

#include "QVRedlining/CAShapeLayerWithNSCoding.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QGraphicsItem;
class QPainter;

namespace core {
class UndoManager;
}

// The base of every drawing object: the page it belongs to, where its drawing gesture began, whether it is
// selected, and its placement on the page.
//
// Placement is always one form: rotate by an angle, scale by one factor on both axes, then translate; the layer
// applies it about the centre of its bounds. Gestures change it incrementally (the pinch and rotation hand over
// their cumulative values, the object keeps the last one as baseline); undo and redo set it absolutely, and the
// absolute forms register their own inverse, so an undone move can be redone and undone again.
class QVRedliningObject : public CAShapeLayerWithNSCoding {
    Q_OBJECT

public:
    // Steps of a drawing gesture.
    enum GestureState { kGestureBegan = 1, kGestureChanged = 2, kGestureEnded = 3 };

    // initWithFrame: `frame` is the page view's bounds; the object covers the whole page while it is drawn.
    explicit QVRedliningObject(const QRectF& frame = QRectF());
    ~QVRedliningObject() override;

    QStringList archiveClassChain() const override;
    // The layer's fields, then "startPoint" and "page".
    void encodeWithCoder(archive::Encoder& coder) const override;
    void initWithCoder(archive::Decoder& coder) override;

    // The registry that placement, colour and text changes register their inverses with. The drawing store sets
    // its own here when it makes it; null registers nothing.
    static core::UndoManager* undoManager();
    static void setUndoManager(core::UndoManager* manager);
    static bool isUndoingOrRedoing();

    // One step of the drawing gesture, `point` in page-view coordinates. Began records the start point; ended
    // shrinks the frame to the outline's bounding box and moves the outline into it.
    virtual void performDrawOperation(const QPointF& point, int state);
    // Takes the object off its page (out of its parent item and the scene); the object itself stays.
    virtual void removeRedliningObject();

    // Moves by (-dx, -dy), keeping rotation and scale.
    virtual void translateLayerWithSize(const QSizeF& size);
    // Sets the translation to `translation`, after registering the current one for undo.
    void translateLayerWithSizeFromIdentity(const QSizeF& translation);
    virtual void translateDidBegin() {}
    virtual void translateDidFinshed() {}
    // `factor` is the pinch's cumulative scale; the object grows about its centre by the change since the last.
    virtual void scaleLayerWithFactor(double factor);
    void scaleLayerWithFactorFromIdentity(double scale);
    virtual void scaleDidBegin() {}
    virtual void scaleDidFinshed() {}
    // `radians` is the rotation gesture's cumulative angle.
    virtual void rotateLayerWithRadians(double radians);
    virtual void rotateLayerWithRadiansFromIdentity(double radians);
    virtual void rotateDidBegin() {}
    virtual void rotateDidFinshed() {}

    // The drawing look and the selected look (dash 14/7 and a shadow); every concrete object has its own.
    virtual void setupDrawingState();
    virtual void setupSelectedState();

    virtual void resetScaleFactor();
    void resetRotationAngle();

    static QRectF rectFromPoint(const QPointF& p, const QPointF& q);

    // Whether a touch at `point` (parent coordinates) lies within 5 points of the stroked outline.
    virtual bool pathHitTest(const QPointF& point) const;

    // Draws the object into a PDF page: `context` is the writer's drawing context, its origin at the page's top
    // left with y downwards, in the coordinates the object is scaled to.
    virtual void printObjectToPDFWriter(QPainter& context);

    virtual QString description() const;
    // Completes what reading the object from a file started in the background (an image object decodes its photo
    // while the rest of the file is read); false when that part of the file turned out unusable.
    virtual bool finishLoading() { return true; }

    // Placement read back from the transform.
    float rotation() const;
    float scaleX() const;
    float scaleY() const;
    double transX() const;
    double transY() const;

    virtual void willRotateToNewInterfaceOrientation() {}

    QPointF startPoint() const { return m_startPoint; }
    void setStartPoint(const QPointF& point) { m_startPoint = point; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    qint64 page() const { return m_page; }
    void setPage(qint64 page) { m_page = page; }
    QGraphicsItem* redliningPage() const { return m_redliningPage; }
    virtual void setRedliningPage(QGraphicsItem* page) { m_redliningPage = page; }

    double lastScale() const { return m_lastScale; }
    double lastRotation() const { return m_lastRotation; }

protected:
    // While a box-shaped object is dragged out: its outline becomes the box from the gesture's start to `point`,
    // drawn as itself or as the ellipse inside it. Answers the box.
    enum class BoxOutline { Rectangle, Ellipse };
    QRectF outlineDraggedBox(const QPointF& point, BoxOutline shape);

    void _translateLayerWithSize(const QSizeF& size, bool restoreIdentity);
    void _scaleLayerWithFactor(double factor, bool restoreIdentity);
    void _rotateLayerWithRadians(double radians, bool restoreIdentity);

    // The common form of every placement.
    static QTransform placement(double radians, double sx, double sy, double tx, double ty);

    // The selected look's two running animations: the shadow fades in, the dashes march along the outline.
    void addSelectedAnimations();

    double m_lastScale = 1.0;
    double m_lastRotation = 0.0;
    QPointF m_startPoint;
    bool m_selected = false;
    qint64 m_page = 0;
    QGraphicsItem* m_redliningPage = nullptr;  // not owned
};
