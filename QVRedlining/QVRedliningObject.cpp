/*
 * Base drawing layer for redlining objects: it records the page and gesture start point,
 * serialises them after the layer's own fields, and keeps the object's placement as one affine
 * transform. Placement is always built as scale, then rotation, then translation, and rotation(),
 * scaleX(), scaleY(), transX() and transY() read those parts back from the matrix. Gesture setters
 * change the transform by the difference from a stored baseline (m_lastScale, m_lastRotation). The
 * FromIdentity setters rebuild it absolutely and first register their inverse with the undo
 * manager shared by every object.
 */
#include "QVRedlining/QVRedliningObject.h"

#include "platform/core/UndoManager.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPathStroker>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Shared by every object; while it is null, the FromIdentity setters register nothing and
// isUndoingOrRedoing() answers false.
core::UndoManager* g_undoManager = nullptr;

QString pointText(const QPointF& p) {
    return QStringLiteral("{%1, %2}").arg(p.x()).arg(p.y());
}

QString rectText(const QRectF& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

QVRedliningObject::QVRedliningObject(const QRectF& frame) : CAShapeLayerWithNSCoding(frame) {
    // Baselines start neutral (angle 0, scale 1), so the first gesture's delta is its whole
    // cumulative value.
    resetRotationAngle();
    m_lastScale = 1.0;
}

QVRedliningObject::~QVRedliningObject() = default;

core::UndoManager* QVRedliningObject::undoManager() {
    return g_undoManager;
}

void QVRedliningObject::setUndoManager(core::UndoManager* manager) {
    g_undoManager = manager;
}

bool QVRedliningObject::isUndoingOrRedoing() {
    return g_undoManager && (g_undoManager->isUndoing() || g_undoManager->isRedoing());
}

QStringList QVRedliningObject::archiveClassChain() const {
    // Most-derived name first, followed by the base layer's chain.
    return QStringList{QStringLiteral("QVRedliningObject")} + CAShapeLayerWithNSCoding::archiveClassChain();
}

void QVRedliningObject::encodeWithCoder(archive::Encoder& coder) const {
    CAShapeLayerWithNSCoding::encodeWithCoder(coder);
    coder.encodePoint(QStringLiteral("startPoint"), m_startPoint);
    coder.encodeInteger(QStringLiteral("page"), m_page);
}

void QVRedliningObject::initWithCoder(archive::Decoder& coder) {
    CAShapeLayerWithNSCoding::initWithCoder(coder);
    m_startPoint = coder.decodePoint(QStringLiteral("startPoint"));
    m_page = coder.decodeInteger(QStringLiteral("page"));
    // Decoded objects start new gestures from neutral baselines, not from values left by an
    // earlier gesture.
    resetRotationAngle();
    resetScaleFactor();
}

// kGestureChanged is not handled here.
void QVRedliningObject::performDrawOperation(const QPointF& point, int state) {
    if (state == kGestureBegan) {
        m_startPoint = point;
    } else if (state == kGestureEnded) {
        // Until now the layer covered the page and the outline was in page coordinates; from here on the frame is
        // the outline's box and the outline lies in the layer's own coordinates.
        const QRectF box = hasPath() ? path().boundingRect() : QRectF();
        // Example: an outline bounded by (10,20,30,40) makes that rect the frame, and the path
        // then moves by (-10,-20) so its box starts at the origin. Without a path, the frame
        // becomes an empty rect.
        setFrame(box);
        if (hasPath()) {
            setPath(path().translated(-box.topLeft()));
        }
        // The start point was in page coordinates, which no longer match the outline's local ones.
        m_startPoint = QPointF(0, 0);
    }
}

void QVRedliningObject::removeRedliningObject() {
    setParentLayer(nullptr);
}

// --- placement ---

QTransform QVRedliningObject::placement(double radians, double sx, double sy, double tx, double ty) {
    QTransform rotated;
    rotated.rotateRadians(radians);
    // QTransform applies left factors first: with sx=sy=2, radians 0 and tx=5, the point (1,0)
    // goes to (2,0), then to (7,0).
    return QTransform::fromScale(sx, sy) * rotated * QTransform::fromTranslate(tx, ty);
}

float QVRedliningObject::rotation() const {
    const QTransform t = affineTransform();
    // With a positive scale, m11 and m12 are s·cos and s·sin of the angle, so atan2 returns the
    // angle in (-π, π].
    return std::atan2(static_cast<float>(t.m12()), static_cast<float>(t.m11()));
}

float QVRedliningObject::scaleX() const {
    const QTransform t = affineTransform();
    // With equal scales on both axes, as placement() builds them, this gives that scale back.
    return std::sqrt(static_cast<float>(t.m11() * t.m11() + t.m21() * t.m21()));
}

float QVRedliningObject::scaleY() const {
    const QTransform t = affineTransform();
    return std::sqrt(static_cast<float>(t.m12() * t.m12() + t.m22() * t.m22()));
}

double QVRedliningObject::transX() const {
    return affineTransform().dx();
}

double QVRedliningObject::transY() const {
    return affineTransform().dy();
}

void QVRedliningObject::_translateLayerWithSize(const QSizeF& size, bool restoreIdentity) {
    const QTransform t = affineTransform();
    if (restoreIdentity) {
        // Absolute: `size` becomes the translation, and rotation and scale are kept.
        setAffineTransform(placement(rotation(), scaleX(), scaleY(), size.width(), size.height()));
    } else {
        // Relative: a translation of dx=10 moved by width 3 becomes dx=7.
        setAffineTransform(
            QTransform(t.m11(), t.m12(), t.m21(), t.m22(), t.dx() - size.width(), t.dy() - size.height()));
    }
}

void QVRedliningObject::_scaleLayerWithFactor(double factor, bool restoreIdentity) {
    if (restoreIdentity) {
        setAffineTransform(placement(rotation(), factor, factor, transX(), transY()));
        return;
    }
    // Example: with baseline 1.0 and a pinch reporting 1.2, the layer scales by 1.2 and 1.2
    // becomes the baseline.
    const double delta = factor - m_lastScale;
    m_lastScale = factor;
    QTransform t = affineTransform();
    t.scale(1.0 + delta, 1.0 + delta);  // applied before the rotation and translation already there
    setAffineTransform(t);
}

void QVRedliningObject::_rotateLayerWithRadians(double radians, bool restoreIdentity) {
    if (restoreIdentity) {
        setAffineTransform(placement(radians, scaleX(), scaleY(), transX(), transY()));
        return;
    }
    // Example: with baseline 0.3 and a gesture reporting 0.5, the layer turns by a further 0.2.
    // Like the scale, the rotation is applied before the existing transform.
    const double delta = radians - m_lastRotation;
    m_lastRotation = radians;
    QTransform t = affineTransform();
    t.rotateRadians(delta);
    setAffineTransform(t);
}

void QVRedliningObject::translateLayerWithSize(const QSizeF& size) {
    _translateLayerWithSize(size, false);
}

void QVRedliningObject::translateLayerWithSizeFromIdentity(const QSizeF& translation) {
    if (core::UndoManager* registry = undoManager()) {
        const QSizeF current(transX(), transY());
        // The closure does nothing if the object has been destroyed before undo runs.
        QPointer<QVRedliningObject> self(this);
        // The current value is captured before the change. Undo calls this same method, which
        // registers the value it replaces, so redo works as well.
        registry->registerUndo(this, [self, current] {
            if (self) {
                self->translateLayerWithSizeFromIdentity(current);
            }
        });
    }
    _translateLayerWithSize(translation, true);
}

void QVRedliningObject::scaleLayerWithFactor(double factor) {
    _scaleLayerWithFactor(factor, false);
}

void QVRedliningObject::scaleLayerWithFactorFromIdentity(double scale) {
    if (core::UndoManager* registry = undoManager()) {
        // One value stands for both axes, since undo restores a uniform scale.
        const double current = scaleX();
        QPointer<QVRedliningObject> self(this);
        registry->registerUndo(this, [self, current] {
            if (self) {
                self->scaleLayerWithFactorFromIdentity(current);
            }
        });
    }
    _scaleLayerWithFactor(scale, true);
}

void QVRedliningObject::rotateLayerWithRadians(double radians) {
    _rotateLayerWithRadians(radians, false);
}

void QVRedliningObject::rotateLayerWithRadiansFromIdentity(double radians) {
    if (core::UndoManager* registry = undoManager()) {
        const double current = rotation();
        QPointer<QVRedliningObject> self(this);
        registry->registerUndo(this, [self, current] {
            if (self) {
                self->rotateLayerWithRadiansFromIdentity(current);
            }
        });
    }
    _rotateLayerWithRadians(radians, true);
}

void QVRedliningObject::setupDrawingState() {
    // Concrete objects must override this. The manager calls it when an object is deselected, and
    // the selected-state one when it is selected.
    throw std::logic_error("You must override setupDrawingState in a subclass");
}

void QVRedliningObject::setupSelectedState() {
    throw std::logic_error("You must override setupSelectedState in a subclass");
}

void QVRedliningObject::resetScaleFactor() {
    m_lastScale = 1.0;
}

void QVRedliningObject::resetRotationAngle() {
    m_lastRotation = 0.0;
}

QRectF QVRedliningObject::rectFromPoint(const QPointF& p, const QPointF& q) {
    const double left = std::min(p.x(), q.x());
    const double top = std::min(p.y(), q.y());
    // Any two opposite corners work: (5,8) and (2,10) give (2,8,3,2). Equal points give a
    // zero-size rect.
    return QRectF(left, top, std::max(p.x(), q.x()) - left, std::max(p.y(), q.y()) - top);
}

QRectF QVRedliningObject::outlineDraggedBox(const QPointF& point, BoxOutline shape) {
    // Needs the start point recorded when the gesture began.
    const QRectF box = rectFromPoint(startPoint(), point);
    QPainterPath outline;
    if (shape == BoxOutline::Ellipse) {
        outline.addEllipse(box);
    } else {
        outline.addRect(box);
    }
    clearPath();
    setPath(outline);
    return box;
}

bool QVRedliningObject::pathHitTest(const QPointF& point) const {
    if (!hasPath()) {
        return false;
    }
    // The outline is in layer coordinates, so the touch is mapped out of the parent's.
    const QPointF local = mapFromParent(point);
    QPainterPathStroker stroker;
    stroker.setWidth(lineWidth());
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(miterLimit());
    // Dots have no stroke to build, so their outline comes from dotOutline at the line width.
    QPainterPath outline = isDot() ? dotOutline(lineWidth()) : stroker.createStroke(path());
    // Winding fill counts overlapping parts of the stroke as inside.
    outline.setFillRule(Qt::WindingFill);
    // 121 probes on a unit grid: a hit counts when any offset up to 5 along each axis touches the
    // outline, a square rather than a circle.
    for (int i = -5; i <= 5; ++i) {
        for (int j = -5; j <= 5; ++j) {
            if (outline.contains(local + QPointF(i, j))) {
                return true;
            }
        }
    }
    return false;
}

void QVRedliningObject::printObjectToPDFWriter(QPainter& context) {
    const double angle = rotation();
    const double sx = scaleX();
    const double sy = scaleY();
    const double tx = transX();
    const double ty = transY();
    context.save();
    const QRectF frameNow = frame();
    const QPointF centre = frameNow.center();
    // The same placement the item has on screen: about the centre of the untransformed frame.
    QTransform rotated;
    rotated.rotateRadians(angle);
    // Local content first moves by minus half the frame's size, so the frame's centre sits at the
    // origin. Example: frame (100,50,40,20) with no rotation, unit scale and zero translation
    // draws the local origin at (100,50).
    const QTransform mapping = QTransform::fromTranslate(frameNow.x() - centre.x(), frameNow.y() - centre.y()) *
                               rotated * QTransform::fromScale(sx, sy) *
                               QTransform::fromTranslate(tx + centre.x(), ty + centre.y());
    // Combined with the painter's existing transform; save/restore keeps it from leaking to the
    // next object.
    context.setTransform(mapping, true);
    renderInContext(context);
    context.restore();
}

QString QVRedliningObject::description() const {
    return QStringLiteral("Class: %1, Frame: %2, StartPoint: %3, Page: %4, rotation: %5, scaleX: %6, scaleY: %7")
        .arg(QString::fromLatin1(metaObject()->className()), rectText(frame()), pointText(m_startPoint))
        .arg(m_page)
        .arg(QString::asprintf("%f", static_cast<double>(rotation())),
             QString::asprintf("%f", static_cast<double>(scaleX())),
             QString::asprintf("%f", static_cast<double>(scaleY())));
}

void QVRedliningObject::addSelectedAnimations() {
    Animation shadow;
    shadow.keyPath = QStringLiteral("shadowOpacity");
    shadow.from = 0.0;
    shadow.to = 1.0;
    shadow.duration = std::chrono::milliseconds(500);
    // The shadow stays at full opacity once the fade is over.
    shadow.removedOnCompletion = false;
    addAnimation(shadow, shadow.keyPath);
    Animation dash;
    dash.keyPath = QStringLiteral("lineDashPhase");
    dash.from = 210.0;
    dash.to = 0.0;
    dash.duration = std::chrono::seconds(6);
    // The dash phase runs from 210 down to 0 every 6 seconds, repeated the largest float count of
    // times.
    dash.repeatCount = static_cast<double>(std::numeric_limits<float>::max());
    addAnimation(dash, dash.keyPath);
}
