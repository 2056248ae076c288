/*
 * Turns touch samples into a smoothed stroke path and manages the line's look: width, colour,
 * opacity and dash pattern. During a gesture, performDrawOperation feeds m_points and m_drawPath,
 * and finishStroke closes the path when the gesture ends. The animated setters are called by the
 * toolbar and by undo. They register their own inverse only while undo or redo runs, so
 * alternating undo and redo keep working. The selected look swaps in a fixed dash pattern and the
 * drawing look puts m_savedLineDashPattern back, so that saved pattern is the one the line really
 * keeps.
 */
#include "QVRedlining/QVRedliningLineObject.h"

#include "QVRedlining/QVRedliningStateManager.h"
#include "platform/core/UndoManager.h"
#include "platform/ui/ArchiveConversions.h"

#include <QPointer>

#include <chrono>

namespace {
constexpr std::chrono::seconds kChangeDuration{1};
}  // namespace

// The look comes from the tool state as it is now, and the starting pattern is saved so that the
// drawing look can restore it after a selection.
QVRedliningLineObject::QVRedliningLineObject(const QRectF& frame) : QVRedliningObject(frame) {
    const QVRedliningStateManager& tool = QVRedliningStateManager::getInstance();
    setStrokeColor(tool.getCurrentColor());
    setFillColor(Qt::transparent);
    setLineWidth(tool.getCurrentLineWidth());
    setLineDashPattern(tool.getCurrentLineDashPattern());
    setLayerOpacity(static_cast<float>(tool.getCurrentAlphaValue()));
    m_savedLineDashPattern = lineDashPattern();
}

// Leaves the look at the base defaults; initWithCoder fills it in afterwards.
QVRedliningLineObject::QVRedliningLineObject(FromArchive) : QVRedliningObject(QRectF()) {}

void QVRedliningLineObject::performDrawOperation(const QPointF& point, int state) {
    if (state == kGestureEnded) {
        // Before the base step, which frames the object around its outline: the outline must reach the end first.
        finishStroke(point);
    }
    // The base step runs between finishing the stroke and resetting the buffer, so a new gesture
    // starts from an empty path.
    QVRedliningObject::performDrawOperation(point, state);
    // A new stroke clears any earlier path, so one object holds a single stroke.
    if (state == kGestureBegan) {
        m_touchCounter = 0;
        m_points[0] = point;
        m_drawPath = QPainterPath();
        m_drawPath.moveTo(point);
    } else if (state == kGestureChanged) {
        ++m_touchCounter;
        m_points[static_cast<std::size_t>(m_touchCounter)] = point;
        // The buffer holds five samples. Example: with samples s0..s4, the curve runs from s0
        // through controls s1 and s2 to the midpoint of s2 and s4. That midpoint and s4 then
        // become slots 0 and 1, so the next curve starts tangent to this one.
        if (m_touchCounter == 4) {
            m_points[3] = (m_points[2] + m_points[4]) / 2.0;
            m_drawPath.cubicTo(m_points[1], m_points[2], m_points[3]);
            m_points[0] = m_points[3];
            m_points[1] = m_points[4];
            m_touchCounter = 1;
            setPath(m_drawPath);
        }
    }
}

void QVRedliningLineObject::finishStroke(const QPointF& point) {
    // The smoothing draws a curve only for every third sample, ending halfway to the next one; the samples still in
    // the buffer are the stroke's end and are drawn now, as a curve of their own, through to the lifting point.
    const QPointF* pending = m_points.data();
    // The counter is 0 to 3 here: 4 is never left in the buffer because the change handler resets
    // it to 1.
    switch (m_touchCounter) {
        case 3:
            m_drawPath.cubicTo(pending[1], pending[2], pending[3]);
            break;
        case 2:
            m_drawPath.quadTo(pending[1], pending[2]);
            break;
        case 1:
            m_drawPath.lineTo(pending[1]);
            break;
        default:
            break;
    }
    m_touchCounter = 0;
    // A stroke that never left its first point still ends in a segment: a dot, which the layer draws round.
    if (m_drawPath.currentPosition() != point || m_drawPath.elementCount() < 2) {
        m_drawPath.lineTo(point);
    }
    setPath(m_drawPath);
}

// Returns without doing anything when there is no undo registry or when no undo or redo is
// running; a fresh change is registered by its caller.
void QVRedliningLineObject::registerInverse(std::function<void(QVRedliningLineObject&)> inverse) {
    core::UndoManager* registry = undoManager();
    if (!registry || !isUndoingOrRedoing()) {
        return;
    }
    // The guard skips the inverse if the object is destroyed before the history runs it.
    QPointer<QVRedliningLineObject> self(this);
    registry->registerUndo(this, [self, inverse = std::move(inverse)] {
        if (self) {
            inverse(*self);
        }
    });
}

void QVRedliningLineObject::setLineWidthAnimated(double width) {
    const double current = lineWidth();
    registerInverse([current](QVRedliningLineObject& object) { object.setLineWidthAnimated(current); });
    // The animation runs from the value now on screen, so a change made during a running animation
    // starts where the eye sees it. The model value is set at once.
    Animation animation{QStringLiteral("lineWidth"), presentationLineWidth(), width, kChangeDuration};
    addAnimation(animation, animation.keyPath);
    setLineWidth(width);
}

void QVRedliningLineObject::setLineColorAnimated(const QColor& color) {
    const QColor current = strokeColor();
    registerInverse([current](QVRedliningLineObject& object) { object.setLineColorAnimated(current); });
    Animation animation{QStringLiteral("strokeColor"), QVariant::fromValue(presentationStrokeColor()),
                        QVariant::fromValue(color), kChangeDuration};
    addAnimation(animation, animation.keyPath);
    setStrokeColor(color);
}

void QVRedliningLineObject::setLineAlphaAnimated(double alpha) {
    const double current = layerOpacity();
    registerInverse([current](QVRedliningLineObject& object) { object.setLineAlphaAnimated(current); });
    Animation animation{QStringLiteral("opacity"), presentationOpacity(), alpha, kChangeDuration};
    addAnimation(animation, animation.keyPath);
    setLayerOpacity(static_cast<float>(alpha));
}

void QVRedliningLineObject::setLineDashPatternAnimated(const QList<qreal>& pattern) {
    const QList<qreal> current = lineDashPattern();
    registerInverse([current](QVRedliningLineObject& object) { object.setLineDashPatternAnimated(current); });
    // Only the visible pattern changes; callers that want the drawing look to keep it must call
    // saveLineDashPattern as well.
    setLineDashPattern(pattern);
}

void QVRedliningLineObject::saveLineDashPattern() {
    m_savedLineDashPattern = lineDashPattern();
}

// The selection look is a black glow and a 14/7 dash. The line's own pattern stays in
// m_savedLineDashPattern.
void QVRedliningLineObject::setupSelectedState() {
    setShadowColor(Qt::black);
    setShadowRadius(2.0);
    setShadowOpacity(1.0f);
    setShadowOffset(QPointF(0, 0));
    setLineDashPattern({14.0, 7.0});
    addSelectedAnimations();
}

// Puts the saved pattern back and drops the selection animations together with any change
// animation still running.
void QVRedliningLineObject::setupDrawingState() {
    setShadowOpacity(0.0f);
    setLineDashPattern(m_savedLineDashPattern);
    removeAllAnimations();
}

QString QVRedliningLineObject::description() const {
    QStringList pattern;
    for (const qreal length : lineDashPattern()) {
        pattern.append(QString::number(length));
    }
    // Before a path is set, the outline reads as an empty rectangle at the origin.
    const QRectF outline = hasPath() ? path().boundingRect() : QRectF();
    return QVRedliningObject::description() +
           QStringLiteral(",\npath: {{%1, %2}, {%3, %4}},\nlineDashPattern: (%5),\ntouchCounter: %6")
               .arg(outline.x())
               .arg(outline.y())
               .arg(outline.width())
               .arg(outline.height())
               .arg(pattern.join(QStringLiteral(", ")))
               .arg(m_touchCounter);
}

QStringList QVRedliningLineObject::archiveClassChain() const {
    return QStringList{QStringLiteral("QVRedliningLineObject")} + QVRedliningObject::archiveClassChain();
}

void QVRedliningLineObject::encodeWithCoder(archive::Encoder& coder) const {
    QVRedliningObject::encodeWithCoder(coder);
    coder.encodeFloat(QStringLiteral("lineWidth"), static_cast<float>(lineWidth()));
    coder.encodeFloat(QStringLiteral("lineDashPhase"), static_cast<float>(lineDashPhase()));
    // A solid line is written as a null value, not as an empty list.
    if (lineDashPattern().isEmpty()) {
        coder.encodeValue(QStringLiteral("lineDashPattern"), archive::Value());
    } else {
        archive::Value::Array pattern;
        for (const qreal length : lineDashPattern()) {
            pattern.append(archive::Value::real(length));
        }
        coder.encodeValue(QStringLiteral("lineDashPattern"), archive::Value::array(pattern));
    }
    coder.encodeFloat(QStringLiteral("opacity"), layerOpacity());
}

void QVRedliningLineObject::initWithCoder(archive::Decoder& coder) {
    QVRedliningObject::initWithCoder(coder);
    setLineWidth(coder.decodeFloat(QStringLiteral("lineWidth")));
    setLineDashPhase(coder.decodeFloat(QStringLiteral("lineDashPhase")));
    const archive::Value pattern = coder.decodeValue(QStringLiteral("lineDashPattern"));
    QList<qreal> lengths;
    // Integer lengths are accepted as well as reals. Any other kind of value fails the whole read
    // before the pattern and the opacity are set.
    if (pattern.kind() == archive::Value::Kind::Array) {
        for (const archive::Value& length : pattern.toArray()) {
            if (length.kind() != archive::Value::Kind::Real && length.kind() != archive::Value::Kind::Integer) {
                coder.fail(QStringLiteral("a dash length that is no number"));
                return;
            }
            lengths.append(length.toReal());
        }
    } else if (!pattern.isNull()) {
        coder.fail(QStringLiteral("a dash pattern that is no list"));
        return;
    }
    setLineDashPattern(lengths);
    setLayerOpacity(coder.decodeFloat(QStringLiteral("opacity")));
    // The pattern read becomes the saved one, so a line that was selected when it was saved does
    // not keep the selection dashes.
    m_savedLineDashPattern = lengths;
}

std::shared_ptr<archive::Archivable> QVRedliningLineObject::decode(archive::Decoder& coder) {
    // Built with FromArchive so that decoding never reads the tool state.
    auto object = std::make_shared<QVRedliningLineObject>(FromArchive{});
    object->initWithCoder(coder);
    return object;
}
