/*
 * Gives an archivable shape layer a place in a graphics scene. Each layer owns an item that hands
 * its bounding rectangle and painting back to the layer, and each side clears its pointer to the
 * other when either is destroyed. Setters store the model value and tell the item whether geometry
 * changed; setPath narrows repaints to the part of a growing stroke that changed. Animations sit
 * in a list driven by a per-layer timer on a replaceable clock, and the presentation getters
 * interpolate from them while painting. Archiving writes frame, page frame and untransformed path,
 * and decoding rescales them from the stored page frame to the superlayer frame.
 */
#include "QVRedlining/CAShapeLayerWithNSCoding.h"

#include "platform/core/Timer.h"
#include "platform/log/Log.h"
#include "platform/ui/ArchiveConversions.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsScene>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// Null means the system clock; setAnimationClock changes the clock that every layer reads from
// then on.
dispatch::Clock* g_animationClock = nullptr;

// Spacing of animation frames while any animation runs on a layer.
constexpr dispatch::Clock::Duration kAnimationFrameInterval{16};

// Interpolates each RGB channel and alpha linearly, and an invalid colour counts as transparent
// black. Example: mixing invalid with opaque red at t 0.5 gives red channel 0.5 and alpha 0.5.
QColor mixColors(const QColor& from, const QColor& to, qreal t) {
    const QColor a = from.isValid() ? from.toRgb() : QColor(0, 0, 0, 0);
    const QColor b = to.isValid() ? to.toRgb() : QColor(0, 0, 0, 0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

// The scene side of a layer: it only forwards geometry and painting to its layer.
class CAShapeLayerItem final : public QGraphicsItem {
public:
    explicit CAShapeLayerItem(CAShapeLayerWithNSCoding* layer) : m_layer(layer) {}
    // When the scene deletes the item first, for instance together with its parent, the layer
    // learns it has no item and its scene-side updates become no-ops.
    ~CAShapeLayerItem() override {
        if (m_layer) {
            m_layer->m_item = nullptr;
        }
    }

    // Called by the layer's destructor, so the item's destructor does not write into a layer that
    // is going away.
    void detach() { m_layer = nullptr; }
    // prepareGeometryChange is protected in QGraphicsItem; this exposes it to the layer, which
    // must call it before its bounding rectangle changes.
    void geometryWillChange() { prepareGeometryChange(); }

    // A detached item reports an empty area and paints nothing.
    QRectF boundingRect() const override { return m_layer ? m_layer->itemBoundingRect() : QRectF(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        if (m_layer) {
            m_layer->paintItem(*painter);
        }
    }

private:
    CAShapeLayerWithNSCoding* m_layer;
};

// m_pageFrame starts as the construction frame, the reference size that later rescales divide by.
CAShapeLayerWithNSCoding::CAShapeLayerWithNSCoding(const QRectF& frame) : m_pageFrame(frame) {
    m_item = new CAShapeLayerItem(this);
    setFrame(frame);
}

// Detaching first keeps the item's destructor from writing to m_item while it is being deleted.
CAShapeLayerWithNSCoding::~CAShapeLayerWithNSCoding() {
    if (m_item) {
        m_item->detach();
        delete m_item;
    }
}

QGraphicsItem* CAShapeLayerWithNSCoding::item() const {
    return m_item;
}

void CAShapeLayerWithNSCoding::setParentLayer(QGraphicsItem* parent) {
    if (!m_item) {
        return;
    }
    if (parent) {
        m_item->setParentItem(nullptr);  // re-adding makes it the topmost child
        m_item->setParentItem(parent);
        return;
    }
    // A null parent takes the item out of its scene altogether, not only out of its parent; the
    // layer still owns it.
    m_item->setParentItem(nullptr);
    if (QGraphicsScene* scene = m_item->scene()) {
        scene->removeItem(m_item);
    }
}

QGraphicsItem* CAShapeLayerWithNSCoding::parentLayer() const {
    return m_item ? m_item->parentItem() : nullptr;
}

// Same centred composition as the item transform, with the frame origin added, so it maps layer
// coordinates to parent coordinates in one step.
QTransform CAShapeLayerWithNSCoding::layerToParentTransform() const {
    const QPointF centre = bounds().center();
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * m_transform *
           QTransform::fromTranslate(centre.x() + m_frame.x(), centre.y() + m_frame.y());
}

QPointF CAShapeLayerWithNSCoding::mapFromParent(const QPointF& point) const {
    // A singular transform, such as a zero scale, inverts to the identity in Qt, so the point then
    // comes back unchanged.
    return layerToParentTransform().inverted().map(point);
}

// Geometry changes must be announced before the bounds they alter change, which is why setFrame,
// setLineWidth, clearPath and setPath call this before storing the new value.
void CAShapeLayerWithNSCoding::itemChanged(bool geometry) {
    if (!m_item) {
        return;
    }
    if (geometry) {
        m_item->geometryWillChange();
    }
    m_item->update();
}

void CAShapeLayerWithNSCoding::setAnimationClock(dispatch::Clock* clock) {
    g_animationClock = clock;
}

dispatch::Clock& CAShapeLayerWithNSCoding::animationClock() {
    return g_animationClock ? *g_animationClock : dispatch::Clock::system();
}

void CAShapeLayerWithNSCoding::setFrame(const QRectF& frame) {
    itemChanged(true);
    m_frame = frame;
    applyItemTransform();
}

void CAShapeLayerWithNSCoding::setAffineTransform(const QTransform& transform) {
    m_transform = transform;
    applyItemTransform();
}

void CAShapeLayerWithNSCoding::applyItemTransform() {
    if (!m_item) {
        return;
    }
    // The layer's transform acts about the centre of its bounds; the item's transform acts about its origin.
    const QPointF centre = bounds().center();
    // The frame origin becomes the item position, so the item transform carries only the centred
    // part of the layer transform.
    m_item->setPos(m_frame.topLeft());
    m_item->setTransform(QTransform::fromTranslate(-centre.x(), -centre.y()) * m_transform *
                         QTransform::fromTranslate(centre.x(), centre.y()));
}

// With fromElement 0 or less the whole path is measured by its control points; a positive index
// measures only the elements from there on, the newly added tail. Example: line width 4 and mitre
// limit 10 give a margin of 4*10/2+1 = 21 on every side.
QRectF CAShapeLayerWithNSCoding::strokeArea(const QPainterPath& path, int fromElement) const {
    // Half the widest line, and mitres beyond; the control points hold every curve.
    const qreal widest = std::max(m_lineWidth, presentationLineWidth());
    const qreal margin = widest * std::max<qreal>(m_miterLimit, 1.0) / 2.0 + 1.0;
    QRectF area;
    if (fromElement <= 0) {
        area = path.controlPointRect();
    } else {
        // Starting at the old end point keeps the join between the old and new segments inside the
        // area.
        qreal left = path.elementAt(fromElement).x;
        qreal right = left;
        qreal top = path.elementAt(fromElement).y;
        qreal bottom = top;
        for (int i = fromElement + 1; i < path.elementCount(); ++i) {
            const QPainterPath::Element element = path.elementAt(i);
            left = std::min(left, element.x);
            right = std::max(right, element.x);
            top = std::min(top, element.y);
            bottom = std::max(bottom, element.y);
        }
        area = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    return area.adjusted(-margin, -margin, margin, margin);
}

void CAShapeLayerWithNSCoding::setPath(const QPainterPath& path) {
    if (m_item && !m_item->scene()) {
        itemChanged(true);  // nothing shows it: no area to work out
    } else if (m_item) {
        const QRectF after = bounds().united(strokeArea(path));
        // A bounding rectangle that grew or shrank, or a shadow effect that paints outside it,
        // needs a full geometry update; only an unchanged rectangle without an effect takes the
        // partial repaint.
        if (after != itemBoundingRect() || m_item->graphicsEffect()) {
            itemChanged(true);
        } else {
            // A stroke being drawn grows by one curve per move inside a layer as large as its page: only what
            // changed is painted again, not the page under the whole layer. An unfilled path that keeps the old
            // one as its beginning changes from the old end point on (the join there included).
            int kept = 0;
            // Growing a filled path can change its interior anywhere, so only unfilled paths
            // qualify for the tail-only repaint.
            const bool filled = m_fillColor.isValid() && m_fillColor.alpha() > 0;
            if (m_hasPath && !filled && m_path.elementCount() > 0 && m_path.elementCount() <= path.elementCount()) {
                kept = m_path.elementCount();
                for (int i = 0; i < kept; ++i) {
                    const QPainterPath::Element was = m_path.elementAt(i);
                    const QPainterPath::Element now = path.elementAt(i);
                    if (was.x != now.x || was.y != now.y || was.type != now.type) {
                        kept = 0;
                        break;
                    }
                }
            }
            // Example: an old stroke of 5 elements grown to 7 with the first 5 unchanged repaints
            // elements 4 to 6 plus margin; if any of the first 5 moved, the areas of both the
            // whole old path and the whole new path are repainted.
            m_item->update(kept > 0 ? strokeArea(path, kept - 1)
                                    : (m_hasPath ? strokeArea(m_path) : QRectF()).united(strokeArea(path)));
        }
    }
    m_path = path;
    // Winding fill makes self-crossing paths fill solidly instead of leaving holes where they
    // overlap.
    m_path.setFillRule(Qt::WindingFill);
    // A path that was set, even an empty one, counts here: painting, isDot and the bounding
    // rectangle all check this flag first.
    m_hasPath = true;
}

void CAShapeLayerWithNSCoding::clearPath() {
    itemChanged(true);
    m_path = QPainterPath();
    m_hasPath = false;
}

void CAShapeLayerWithNSCoding::setStrokeColor(const QColor& color) {
    m_strokeColor = color;
    itemChanged(false);
}

void CAShapeLayerWithNSCoding::setFillColor(const QColor& color) {
    m_fillColor = color;
    itemChanged(false);
}

// Announced before storing because the margin around the path depends on the line width.
void CAShapeLayerWithNSCoding::setLineWidth(qreal width) {
    itemChanged(true);
    m_lineWidth = width;
}

void CAShapeLayerWithNSCoding::setLineDashPattern(const QList<qreal>& pattern) {
    m_lineDashPattern = pattern;
    itemChanged(false);
}

void CAShapeLayerWithNSCoding::setLineDashPhase(qreal phase) {
    m_lineDashPhase = phase;
    itemChanged(false);
}

// The item shows the presentation value, so a running opacity animation still overrides the new
// model value.
void CAShapeLayerWithNSCoding::setLayerOpacity(float opacity) {
    m_opacity = opacity;
    if (m_item) {
        m_item->setOpacity(presentationOpacity());
    }
}

void CAShapeLayerWithNSCoding::setShadowColor(const QColor& color) {
    m_shadowColor = color;
    updateShadowEffect();
}

void CAShapeLayerWithNSCoding::setShadowRadius(qreal radius) {
    m_shadowRadius = radius;
    updateShadowEffect();
}

void CAShapeLayerWithNSCoding::setShadowOpacity(float opacity) {
    m_shadowOpacity = opacity;
    updateShadowEffect();
}

void CAShapeLayerWithNSCoding::setShadowOffset(const QPointF& offset) {
    m_shadowOffset = offset;
    updateShadowEffect();
}

void CAShapeLayerWithNSCoding::setHidden(bool hidden) {
    m_hidden = hidden;
    if (m_item) {
        m_item->setVisible(!hidden);
    }
}

// Contents are drawn over the bounds, beneath the fill and stroke.
void CAShapeLayerWithNSCoding::setContents(const QImage& image) {
    m_contents = image;
    itemChanged(false);
}

// --- animations ---

void CAShapeLayerWithNSCoding::addAnimation(const Animation& animation, const QString& key) {
    // Adding under an existing key replaces that animation and restarts it from now.
    removeAnimation(key);
    m_animations.push_back(Running{key, animation, animationClock().now()});
    if (!m_animationFrames) {
        // One repeating timer per layer, created with the first animation and destroyed by
        // onAnimationFrame once the list empties; as a member it is destroyed together with the
        // layer, before the captured this could dangle.
        m_animationFrames = std::make_unique<dispatch::Timer>(animationClock(), kAnimationFrameInterval, true,
                                                              [this] { onAnimationFrame(); });
        m_animationFrames->start();
    }
    // An immediate frame shows the starting value without waiting for the first tick.
    onAnimationFrame();
}

void CAShapeLayerWithNSCoding::removeAnimation(const QString& key) {
    m_animations.erase(std::remove_if(m_animations.begin(), m_animations.end(),
                                      [&key](const Running& running) { return running.key == key; }),
                       m_animations.end());
    // Refreshing at once brings the model value back on screen.
    onAnimationFrame();
}

void CAShapeLayerWithNSCoding::removeAllAnimations() {
    m_animations.clear();
    onAnimationFrame();
}

QStringList CAShapeLayerWithNSCoding::animationKeys() const {
    QStringList keys;
    for (const Running& running : m_animations) {
        keys.append(running.key);
    }
    return keys;
}

void CAShapeLayerWithNSCoding::onAnimationFrame() {
    const dispatch::Clock::TimePoint now = animationClock().now();
    const auto finished = [now](const Running& running) {
        // Example: a duration of 0.5 s with repeatCount 3 ends 1.5 s after it began. Animations
        // not removed on completion are never erased, hold their end value and keep the timer
        // running.
        const auto total = std::chrono::duration<double>(running.animation.duration) * running.animation.repeatCount;
        return running.animation.removedOnCompletion && std::chrono::duration<double>(now - running.begin) >= total;
    };
    m_animations.erase(std::remove_if(m_animations.begin(), m_animations.end(), finished), m_animations.end());
    if (m_animations.empty() && m_animationFrames) {
        // Destroying the timer from inside its own firing is allowed: it drops the rest of that firing.
        m_animationFrames.reset();
    }
    if (m_item) {
        m_item->setOpacity(presentationOpacity());
    }
    updateShadowEffect();
    // Geometry is announced on every frame because an animated line width can change the bounding
    // rectangle.
    itemChanged(true);
}

const CAShapeLayerWithNSCoding::Running* CAShapeLayerWithNSCoding::runningFor(const QString& keyPath) const {
    // The animation added last wins when two animate the same value.
    for (auto it = m_animations.rbegin(); it != m_animations.rend(); ++it) {
        if (it->animation.keyPath == keyPath) {
            return &*it;
        }
    }
    return nullptr;
}

QVariant CAShapeLayerWithNSCoding::shownValue(const QString& keyPath, const QVariant& model) const {
    const Running* running = runningFor(keyPath);
    if (!running) {
        return model;
    }
    const Animation& animation = running->animation;
    const double duration = std::chrono::duration<double>(animation.duration).count();
    const double elapsed = std::chrono::duration<double>(animationClock().now() - running->begin).count();
    double t = 1.0;
    // t is the position within the current repeat: with a 2 s duration, three repeats and 5 s
    // elapsed, t is fmod(5,2)/2 = 0.5. After the last repeat, or with a zero duration, t stays 1
    // (the end value) unless the animation is removed on completion, when the model value shows.
    if (duration > 0.0 && elapsed < duration * animation.repeatCount) {
        t = std::fmod(std::max(elapsed, 0.0), duration) / duration;
    } else if (animation.removedOnCompletion) {
        return model;
    }
    if (animation.to.typeId() == QMetaType::QColor || animation.from.typeId() == QMetaType::QColor) {
        return mixColors(animation.from.value<QColor>(), animation.to.value<QColor>(), t);
    }
    const double from = animation.from.toDouble();
    return from + (animation.to.toDouble() - from) * t;
}

qreal CAShapeLayerWithNSCoding::presentationLineWidth() const {
    return shownValue(QStringLiteral("lineWidth"), m_lineWidth).toDouble();
}

QColor CAShapeLayerWithNSCoding::presentationStrokeColor() const {
    return shownValue(QStringLiteral("strokeColor"), m_strokeColor).value<QColor>();
}

qreal CAShapeLayerWithNSCoding::presentationOpacity() const {
    // The float model value is widened so that it, like the animated values, is read as a double.
    return shownValue(QStringLiteral("opacity"), static_cast<double>(m_opacity)).toDouble();
}

qreal CAShapeLayerWithNSCoding::presentationShadowOpacity() const {
    return shownValue(QStringLiteral("shadowOpacity"), static_cast<double>(m_shadowOpacity)).toDouble();
}

qreal CAShapeLayerWithNSCoding::presentationLineDashPhase() const {
    return shownValue(QStringLiteral("lineDashPhase"), m_lineDashPhase).toDouble();
}

void CAShapeLayerWithNSCoding::updateShadowEffect() {
    const qreal shown = presentationShadowOpacity();
    if (!m_item) {
        return;
    }
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(m_item->graphicsEffect());
    // No effect is kept while the shadow cannot be seen, which leaves setPath's partial repaint
    // available.
    if (shown <= 0.0 || !m_shadowColor.isValid()) {
        if (effect) {
            m_item->setGraphicsEffect(nullptr);
        }
        return;
    }
    if (!effect) {
        effect = new QGraphicsDropShadowEffect;
        m_item->setGraphicsEffect(effect);  // the item owns it
    }
    QColor color = m_shadowColor;
    // Example: a shadow colour with alpha 0.8 at a shown opacity of 0.5 is drawn with alpha 0.4.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * shown, 0.0, 1.0)));
    effect->setColor(color);
    // The effect's radius spans the whole blur; a layer's shadow radius is about half of that.
    effect->setBlurRadius(m_shadowRadius * 2.0);
    effect->setOffset(m_shadowOffset);
}

// --- rescaling ---

QPainterPath CAShapeLayerWithNSCoding::scaledPath(const QPainterPath& path, qreal sx, qreal sy) {
    return QTransform::fromScale(sx, sy).map(path);
}

void CAShapeLayerWithNSCoding::scaleToFrame(const QRectF& frame) {
    // Scales relative to the stored page frame; a page frame of zero width or height gives an
    // infinite or NaN factor, and the rescale is skipped with a log entry.
    const qreal sx = frame.width() / m_pageFrame.width();
    const qreal sy = frame.height() / m_pageFrame.height();
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        LOG_ERROR(QStringLiteral("scale is nan"));
        return;
    }
    // The frame here is the untransformed one, so the transform (its rotation, scale and translation in points)
    // stays as it is while frame and path are rescaled; taking the rotation out and back in would only add
    // rounding.
    setFrame(QRectF(m_frame.x() * sx, m_frame.y() * sy, m_frame.width() * sx, m_frame.height() * sy));
    if (m_hasPath) {
        setPath(scaledPath(m_path, sx, sy));
    }
    // The new page frame is the target size at the origin, so a second call with the same frame
    // scales by 1.
    m_pageFrame = QRectF(0, 0, frame.width(), frame.height());
}

// --- painting ---

QRectF CAShapeLayerWithNSCoding::itemBoundingRect() const {
    // A layer does not clip to its bounds: the path may reach outside, by half its line width and mitres beyond.
    QRectF rect = bounds();
    // Takes the wider of the model and shown line widths, as strokeArea does, so an animated line
    // width never paints outside the reported area.
    if (m_hasPath) {
        const qreal widest = std::max(m_lineWidth, presentationLineWidth());
        const qreal margin = widest * std::max<qreal>(m_miterLimit, 1.0) / 2.0 + 1.0;
        rect = rect.united(m_path.controlPointRect().adjusted(-margin, -margin, margin, margin));
    }
    return rect;
}

// A path whose elements all sit at one point, such as a tap without movement, strokes to nothing
// with flat caps, so painting draws it as a filled disc instead.
bool CAShapeLayerWithNSCoding::isDot() const {
    if (!m_hasPath || m_path.elementCount() == 0) {
        return false;
    }
    const QPointF first = m_path.elementAt(0);
    for (int i = 1; i < m_path.elementCount(); ++i) {
        if (QPointF(m_path.elementAt(i)) != first) {
            return false;
        }
    }
    return true;
}

QPainterPath CAShapeLayerWithNSCoding::dotOutline(qreal width) const {
    QPainterPath disc;
    if (isDot() && width > 0.0) {
        disc.addEllipse(QPointF(m_path.elementAt(0)), width / 2.0, width / 2.0);
    }
    return disc;
}

void CAShapeLayerWithNSCoding::paintItem(QPainter& painter) const {
    paintLayer(painter, true);
}

void CAShapeLayerWithNSCoding::renderInContext(QPainter& context) const {
    context.save();
    // With no item to carry it, the model opacity is applied here, and paintLayer is told to paint
    // model values rather than animated ones.
    context.setOpacity(context.opacity() * static_cast<qreal>(m_opacity));
    paintLayer(context, false);
    context.restore();
}

void CAShapeLayerWithNSCoding::paintLayer(QPainter& painter, bool shown) const {
    prepareToPaint();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!m_contents.isNull() && !m_frame.isEmpty()) {
        painter.drawImage(bounds(), m_contents);
    }
    if (!m_hasPath) {
        return;
    }
    // The fill goes first so the stroke lies on top of it.
    if (m_fillColor.isValid() && m_fillColor.alpha() > 0) {
        painter.fillPath(m_path, m_fillColor);
    }
    const QColor stroke = shown ? presentationStrokeColor() : m_strokeColor;
    const qreal width = shown ? presentationLineWidth() : m_lineWidth;
    if (!stroke.isValid() || stroke.alpha() == 0 || width <= 0.0) {
        return;
    }
    if (isDot()) {
        painter.fillPath(dotOutline(width), stroke);
        return;
    }
    // The bounding margins above assume this same mitre limit.
    QPen pen(stroke, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(m_miterLimit);
    if (!m_lineDashPattern.isEmpty()) {
        // The pen measures dashes in line widths, the layer in points.
        QList<qreal> pattern;
        qreal total = 0.0;
        for (const qreal length : m_lineDashPattern) {
            // Example: lengths 6 and 3 at width 3 become 2 and 1 line widths; negative lengths
            // count as zero.
            pattern.append(std::max(length, 0.0) / width);
            total += pattern.last();
        }
        if (pattern.size() % 2 == 1) {
            pattern.append(pattern);  // an odd list repeats to pair every dash with a gap
        }
        // A pattern of zero length would never advance along the path: it draws solid.
        if (total > 0.0) {
            pen.setDashPattern(pattern);
            // The phase is converted from points to line widths, like the pattern.
            pen.setDashOffset((shown ? presentationLineDashPhase() : m_lineDashPhase) / width);
        }
    }
    painter.strokePath(m_path, pen);
}

// --- archiving ---

QStringList CAShapeLayerWithNSCoding::archiveClassChain() const {
    return {QStringLiteral("CAShapeLayerWithNSCoding")};
}

void CAShapeLayerWithNSCoding::encodeWithCoder(archive::Encoder& coder) const {
    // The frame here is always the untransformed one, so nothing needs to be taken off and put back.
    coder.encodeTransform(QStringLiteral("affineTransform"), ui::toArchiveTransform(m_transform));
    coder.encodeColor(QStringLiteral("strokeColor"),
                      m_strokeColor.isValid() ? std::optional(ui::toArchiveColor(m_strokeColor)) : std::nullopt);
    coder.encodeColor(QStringLiteral("fillColor"),
                      m_fillColor.isValid() ? std::optional(ui::toArchiveColor(m_fillColor)) : std::nullopt);
    coder.encodeRect(QStringLiteral("frame"), m_frame);
    // The superlayer frame is the size the layer was last laid out against; decoding rescales from
    // pageFrame to it.
    coder.encodeRect(QStringLiteral("superFrame"), m_superLayerFrame);
    coder.encodeRect(QStringLiteral("pageFrame"), m_pageFrame);
    // With no path set, no path key is written, and initWithCoder reads that back as clearPath.
    if (m_hasPath) {
        coder.encodePath(QStringLiteral("path"), ui::toArchivePath(m_path));
    }
}

void CAShapeLayerWithNSCoding::initWithCoder(archive::Decoder& coder) {
    // The transform is reset first so frame and path are set untransformed; the stored transform
    // is applied only after them.
    setAffineTransform(QTransform());
    const std::optional<archive::Color> stroke = coder.decodeColor(QStringLiteral("strokeColor"));
    setStrokeColor(stroke ? ui::fromArchiveColor(*stroke) : QColor());
    const std::optional<archive::Color> fill = coder.decodeColor(QStringLiteral("fillColor"));
    setFillColor(fill ? ui::fromArchiveColor(*fill) : QColor());
    setFrame(coder.decodeRect(QStringLiteral("frame")));
    // Assigned directly rather than through a setter, because scaleToFrame below reads it as the
    // reference size.
    m_pageFrame = coder.decodeRect(QStringLiteral("pageFrame"));
    if (coder.contains(QStringLiteral("path"))) {
        setPath(ui::fromArchivePath(coder.decodePath(QStringLiteral("path"))));
    } else {
        clearPath();
    }
    setAffineTransform(ui::fromArchiveTransform(coder.decodeTransform(QStringLiteral("affineTransform"))));
    m_superLayerFrame = coder.decodeRect(QStringLiteral("superFrame"));
    // Example: page frame 600×800 and superlayer frame 300×400 halve the frame and the path; a
    // page frame of zero width or height leaves them as decoded.
    scaleToFrame(m_superLayerFrame);
}
