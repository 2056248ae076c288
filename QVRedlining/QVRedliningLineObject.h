#pragma once

#include "QVRedlining/QVRedliningObject.h"

#include <QColor>
#include <QList>
#include <QPainterPath>

#include <array>

// A freehand or marker stroke. The stroke is smoothed while it is drawn: samples collect in a small buffer and
// every third sample after the fourth adds a cubic curve that ends halfway between two samples, so consecutive
// curves join without a kink; at the end the samples still in the buffer are drawn through to where the stroke
// ends, and a stroke that never moved is a dot. Colour, width, dash and opacity come from the tool state at creation
// and change later only through the animated setters.
class QVRedliningLineObject : public QVRedliningObject {
    Q_OBJECT

public:
    explicit QVRedliningLineObject(const QRectF& frame = QRectF());
    // For reading from a file: the look comes from the file, so the tool state is not consulted (reads may run
    // away from the main thread, where the tool state lives).
    struct FromArchive {};
    explicit QVRedliningLineObject(FromArchive);

    QStringList archiveClassChain() const override;
    // The object's fields, then "lineWidth", "lineDashPhase" (32-bit floats), "lineDashPattern" (a list of
    // numbers, or null for a solid line) and "opacity" (32-bit float).
    void encodeWithCoder(archive::Encoder& coder) const override;
    void initWithCoder(archive::Decoder& coder) override;
    // The factory for the archive's class allow-list.
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder);

    void performDrawOperation(const QPointF& point, int state) override;

    // Each registers its own inverse while the undo registry is undoing or redoing (a fresh change is registered
    // by whoever makes it), shows the change over one second and sets the new value at once.
    void setLineWidthAnimated(double width);
    void setLineColorAnimated(const QColor& color);
    void setLineAlphaAnimated(double alpha);
    // Without animation.
    void setLineDashPatternAnimated(const QList<qreal>& pattern);
    // The current dash pattern becomes the one the drawing look puts back.
    void saveLineDashPattern();
    QList<qreal> savedLineDashPattern() const { return m_savedLineDashPattern; }

    void setupSelectedState() override;
    void setupDrawingState() override;

    QString description() const override;

    int touchCounter() const { return m_touchCounter; }
    QPainterPath drawPath() const { return m_drawPath; }

protected:
    // Draws what the smoothing still holds, through to `point` where the stroke ends.
    virtual void finishStroke(const QPointF& point);

private:
    void registerInverse(std::function<void(QVRedliningLineObject&)> inverse);

    QPainterPath m_drawPath;
    QList<qreal> m_savedLineDashPattern;
    qint32 m_touchCounter = 0;
    std::array<QPointF, 5> m_points;
};
