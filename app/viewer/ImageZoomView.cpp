/*
 * Draws one image fitted to the viewport at a zoom factor, and scrolls it with the scroll area's
 * own bars. fittedSize is the aspect-kept fit at zoom 1. imageRect scales that fit by m_zoom and
 * either centres it or offsets it by the scroll-bar values, and paintEvent draws into that
 * rectangle. setZoomScale, driven by pinching and by Ctrl with the wheel, recomputes the ranges
 * and then the scroll values so that an anchor point stays over the same part of the image. A
 * resize reruns updateScrollRanges. Left-button drags move the scroll bars, and every scroll only
 * repaints.
 */
#include "app/viewer/ImageZoomView.h"

#include "platform/ui/PinchGestureRecognizer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ImageZoomView::ImageZoomView(const QImage& image, QWidget* parent) : QAbstractScrollArea(parent), m_image(image) {
    setObjectName(QStringLiteral("ImageZoomView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The recogniser is attached to the viewport, so pinch locations are viewport coordinates, as
    // setZoomScale expects for its anchor.
    m_pinch = new ui::PinchGestureRecognizer(viewport());
    m_pinch->setAction([this](ui::GestureRecognizer& recognizer) {
        auto& pinch = static_cast<ui::PinchGestureRecognizer&>(recognizer);
        // The recogniser's scale is relative to where the pinch started; take it as an increment each time.
        setZoomScale(m_zoom * pinch.scale(), pinch.location());
        // Resetting to 1.0 makes the next scale() a ratio to the current zoom. Two updates of 1.1
        // then give 1.21 times the starting zoom instead of compounding the same total twice.
        pinch.setScale(1.0);
    });
}

QSizeF ImageZoomView::fittedSize() const {
    if (m_image.isNull()) {
        return QSizeF();
    }
    // For example, a 2000×1000 image in an 800×600 viewport fits as 800×400; a null image gives an
    // empty size and so an empty image rect.
    return QSizeF(m_image.size()).scaled(QSizeF(viewport()->size()), Qt::KeepAspectRatio);
}

QRectF ImageZoomView::imageRect() const {
    const QSizeF size = fittedSize() * m_zoom;
    const QSizeF area(viewport()->size());
    // Centred while smaller than the view, scrolled otherwise.
    const qreal x = size.width() < area.width() ? (area.width() - size.width()) / 2 : -horizontalScrollBar()->value();
    const qreal y = size.height() < area.height() ? (area.height() - size.height()) / 2 : -verticalScrollBar()->value();
    return QRectF(QPointF(x, y), size);
}

void ImageZoomView::setZoomScale(double scale, QPointF anchor) {
    // Out-of-range requests are clamped silently, so a pinch past 5.0 stays at 5.0.
    const double clamped = std::clamp(scale, kMinimumZoomScale, kMaximumZoomScale);
    // Any negative coordinate counts as "no anchor", which is what the default (-1, -1) relies on.
    if (anchor.x() < 0 || anchor.y() < 0) {
        anchor = QRectF(viewport()->rect()).center();
    }
    const QRectF before = imageRect();
    // The anchor as a fraction of the picture, so that it can be kept in place.
    const QPointF fraction = before.isEmpty() ? QPointF(0.5, 0.5)
                                              : QPointF((anchor.x() - before.x()) / before.width(),
                                                        (anchor.y() - before.y()) / before.height());
    m_zoom = clamped;
    // Ranges are widened before the values are set, so the new values are not clamped to the old,
    // smaller ranges.
    updateScrollRanges();
    const QSizeF size = fittedSize() * m_zoom;
    // The new scroll value puts the anchor's fraction back under the anchor. Take the 800×400 fit
    // going from zoom 1 to 2 about (400, 300): the fraction is (0.5, 0.5), the new size is
    // 1600×800, and the values become 400 and 100. QScrollBar clamps a value that falls outside
    // its range.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(fraction.x() * size.width() - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(fraction.y() * size.height() - anchor.y())));
    viewport()->update();
}

void ImageZoomView::updateScrollRanges() {
    const QSizeF size = fittedSize() * m_zoom;
    const QSize area = viewport()->size();
    // The size is rounded up so the last partial pixel can be scrolled to; the range is zero while
    // the picture is smaller than the view.
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(size.width())) - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(size.height())) - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
}

void ImageZoomView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // A dark ground around the picture, as in any picture viewer, whatever the app's style paints.
    painter.fillRect(viewport()->rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image);
}

void ImageZoomView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

void ImageZoomView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One wheel notch reports 120, so each notch multiplies the zoom by 1.25 and each notch
        // back divides by it.
        const double steps = event->angleDelta().y() / 120.0;
        setZoomScale(m_zoom * std::pow(1.25, steps), event->position());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ImageZoomView::scrollContentsBy(int, int) {
    // The default would shift the viewport's pixels; here imageRect reads the scroll values at
    // paint time, so a repaint is all that is needed.
    viewport()->update();
}

void ImageZoomView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only the left button starts a drag; moves with no recorded start do nothing.
        m_dragFrom = event->position();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void ImageZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragFrom) {
        const QPointF delta = event->position() - *m_dragFrom;
        // The start is moved on each time, so each delta is incremental. Subtracting it makes the
        // picture follow the pointer.
        m_dragFrom = event->position();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - static_cast<int>(std::lround(delta.x())));
        verticalScrollBar()->setValue(verticalScrollBar()->value() - static_cast<int>(std::lround(delta.y())));
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ImageZoomView::mouseReleaseEvent(QMouseEvent* event) {
    m_dragFrom.reset();
    QAbstractScrollArea::mouseReleaseEvent(event);
}
