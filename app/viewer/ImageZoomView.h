#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <optional>

namespace ui {
class PinchGestureRecognizer;
}

// The file screen's picture view: the image fitted into the view keeping its aspect ratio, zoomable from 1.0 (the
// whole picture) to 5.0 by pinching or by the wheel with Ctrl held, and scrollable while zoomed. The zoom keeps
// the point under the fingers (or the pointer) in place; dragging moves a zoomed picture.
class ImageZoomView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr double kMinimumZoomScale = 1.0;
    static constexpr double kMaximumZoomScale = 5.0;

    explicit ImageZoomView(const QImage& image, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    double zoomScale() const { return m_zoom; }
    // Clamped to the limits; `anchor` (viewport coordinates) stays over the same point of the picture, the centre
    // when none is given.
    void setZoomScale(double scale, QPointF anchor = QPointF(-1, -1));
    // Where the fitted picture lies at the current zoom, in viewport coordinates.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSizeF fittedSize() const;
    void updateScrollRanges();

    QImage m_image;
    double m_zoom = kMinimumZoomScale;
    ui::PinchGestureRecognizer* m_pinch = nullptr;
    std::optional<QPointF> m_dragFrom;
};
