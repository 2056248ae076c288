#pragma once

#include "platform/core/Clock.h"
#include "platform/core/KeyedArchiver.h"

#include <QColor>
#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVariant>

#include <memory>
#include <vector>

class QPainter;
class CAShapeLayerItem;

namespace dispatch {
class Timer;
}

// The drawing layer's shape layer: strokes and fills one vector path. Geometry is in points, origin top left,
// y downwards, in the coordinates of the page view that holds the layer.
//
// The layer is shown by a scene item of its own (item()), which a page view puts into its scene. The layer owns
// the item, never the other way round: the drawing store and the undo steps keep layers alive while they are off
// any page, and a scene that goes away deletes only the item, which the layer then simply no longer has.
//
// The item has a frame (its untransformed rectangle in the parent's coordinates; its own coordinates run from
// (0, 0) to the frame's size) and an affine transform that acts about the centre of that rectangle. The frame
// always means the untransformed rectangle here, so code that sets the transform to identity to read or change
// the frame, and puts it back after, behaves the same as on a layer whose frame is the transformed box.
//
// Appearance (stroke and fill colour, line width, dash pattern and phase, opacity, shadow) has a model value,
// which is what is archived and read back, and a shown value, which a running animation may move from one value
// to another over time. Animations run on the layer clock, so tests step them with a manual clock.
//
// The layer also records the page rectangle its geometry is scaled to, and rescales frame and path when the page
// changes size; the archived fields live in the subclasses' coding.
class CAShapeLayerWithNSCoding : public QObject, public archive::Archivable {
    Q_OBJECT

public:
    // One running change of a shown value: a number (line width, opacity, shadow opacity, dash phase) or a
    // colour (stroke colour), linear from `from` to `to`.
    struct Animation {
        QString keyPath;  // "lineWidth", "strokeColor", "opacity", "shadowOpacity" or "lineDashPhase"
        QVariant from;
        QVariant to;
        dispatch::Clock::Duration duration{0};
        double repeatCount = 1.0;  // a huge count repeats for as long as the layer lives
        bool removedOnCompletion = true;
    };

    // initWithFrame: frame and page rectangle both become `frame`.
    explicit CAShapeLayerWithNSCoding(const QRectF& frame = QRectF());
    ~CAShapeLayerWithNSCoding() override;

    // The scene item that shows the layer; null once a scene or parent item deleted it.
    QGraphicsItem* item() const;
    // Puts the item on top of `parent`'s children (out of any earlier parent); null takes it off.
    virtual void setParentLayer(QGraphicsItem* parent);
    QGraphicsItem* parentLayer() const;
    // Points of the parent's coordinates in the layer's own, through the current transform.
    QPointF mapFromParent(const QPointF& point) const;
    // The layer's own coordinates to the parent's: the untransformed frame's origin plus the transform about the
    // centre of the bounds.
    QTransform layerToParentTransform() const;

    // Fields written first by every drawing object: transform, colours, frame, page frames and path.
    QStringList archiveClassChain() const override;
    void encodeWithCoder(archive::Encoder& coder) const override;
    // Reads what encodeWithCoder wrote, then rescales from "pageFrame" to "superFrame".
    virtual void initWithCoder(archive::Decoder& coder);

    // The clock of every layer animation; the system clock unless a test sets its own. Null resets it.
    static void setAnimationClock(dispatch::Clock* clock);
    static dispatch::Clock& animationClock();

    // --- the shape layer's properties ---
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }
    QTransform affineTransform() const { return m_transform; }
    void setAffineTransform(const QTransform& transform);

    bool hasPath() const { return m_hasPath; }
    QPainterPath path() const { return m_path; }
    void setPath(const QPainterPath& path);
    void clearPath();

    // An invalid colour is "none": nothing is stroked or filled.
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor& color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    // Dash and gap lengths in points; empty draws a solid line.
    QList<qreal> lineDashPattern() const { return m_lineDashPattern; }
    void setLineDashPattern(const QList<qreal>& pattern);
    qreal lineDashPhase() const { return m_lineDashPhase; }
    void setLineDashPhase(qreal phase);
    float layerOpacity() const { return m_opacity; }
    void setLayerOpacity(float opacity);
    qreal miterLimit() const { return m_miterLimit; }

    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    qreal shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(qreal radius);
    float shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(float opacity);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF& offset);

    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden);

    // A bitmap stretched over the bounds, under the path.
    QImage contents() const { return m_contents; }
    void setContents(const QImage& image);

    // --- animations of the shown values ---
    // Replaces an animation under the same key; the model value is not changed (callers set it themselves).
    void addAnimation(const Animation& animation, const QString& key);
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    QStringList animationKeys() const;
    // The values the item draws with now: the model value, or what a running animation gives at this moment.
    qreal presentationLineWidth() const;
    QColor presentationStrokeColor() const;
    qreal presentationOpacity() const;
    qreal presentationShadowOpacity() const;
    qreal presentationLineDashPhase() const;

    // --- archiving and rescaling ---
    QRectF pageFrame() const { return m_pageFrame; }
    void setPageFrame(const QRectF& pageFrame) { m_pageFrame = pageFrame; }
    QRectF superLayerFrame() const { return m_superLayerFrame; }
    void setSuperLayerFrame(const QRectF& frame) { m_superLayerFrame = frame; }

    // Rescales frame and path from the page rectangle they are scaled to onto the size of `frame`; the
    // transform's rotation is taken out meanwhile and its translation is kept in points. A page rectangle
    // without width or height is logged and leaves the layer unchanged. A frame of no size (a dot, a straight
    // line along an axis) is rescaled like any other: it still has its place on the page.
    virtual void scaleToFrame(const QRectF& frame);

    // A path that never leaves its first point, such as the stroke of a tap: it has no length for a line's flat
    // ends to draw, so the layer draws it as a dot as wide as the line.
    bool isDot() const;
    // The dot's disc for a line of `width`; empty for a layer that is no dot.
    QPainterPath dotOutline(qreal width) const;

    // Paints the layer in its own coordinates (no transform, no shadow) with its model values: the PDF drawing.
    void renderInContext(QPainter& context) const;

    // What the item covers and draws, in the layer's own coordinates.
    QRectF itemBoundingRect() const;
    virtual void paintItem(QPainter& painter) const;

protected:
    // Every point of the path multiplied by (sx, sy).
    static QPainterPath scaledPath(const QPainterPath& path, qreal sx, qreal sy);

private:
    friend class CAShapeLayerItem;

    struct Running {
        QString key;
        Animation animation;
        dispatch::Clock::TimePoint begin;
    };

    void applyItemTransform();
    void itemChanged(bool geometry);
    // The area the stroke of `path` (from its element `fromElement` on) may paint, in the layer's coordinates.
    QRectF strokeArea(const QPainterPath& path, int fromElement = 0) const;
    void paintLayer(QPainter& painter, bool shown) const;
    // Called before the layer draws; a layer whose content is still being prepared finishes it here.
    virtual void prepareToPaint() const {}
    const Running* runningFor(const QString& keyPath) const;
    QVariant shownValue(const QString& keyPath, const QVariant& model) const;
    void onAnimationFrame();
    void updateShadowEffect();

    QRectF m_frame;
    QTransform m_transform;
    bool m_hasPath = false;
    QPainterPath m_path;
    QColor m_strokeColor;
    QColor m_fillColor{Qt::black};
    qreal m_lineWidth = 1.0;
    QList<qreal> m_lineDashPattern;
    qreal m_lineDashPhase = 0.0;
    float m_opacity = 1.0f;
    qreal m_miterLimit = 10.0;
    QColor m_shadowColor{Qt::black};
    qreal m_shadowRadius = 3.0;
    float m_shadowOpacity = 0.0f;
    QPointF m_shadowOffset{0.0, -3.0};
    QImage m_contents;
    bool m_hidden = false;
    CAShapeLayerItem* m_item = nullptr;  // owned; cleared when a scene deletes it first

    QRectF m_pageFrame;
    QRectF m_superLayerFrame;

    std::vector<Running> m_animations;
    std::unique_ptr<dispatch::Timer> m_animationFrames;
};
