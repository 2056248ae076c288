/*
 * Paints a handle on a translucent background: a grey filled shape that is square except for a
 * rounded top-right corner.
 */
#include "app/shell/library/GrabberView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

GrabberView::GrabberView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void GrabberView::paintEvent(QPaintEvent*) {
    const QRectF box(rect());
    // The radius is clamped to half the width and height so the arc fits; at kSize, 28x10, it
    // stays 5.
    const qreal r = std::min({kCornerRadius, box.width() / 2, box.height() / 2});
    QPainterPath path;
    path.moveTo(box.topLeft());
    path.lineTo(box.right() - r, box.top());
    path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(box.bottomRight());
    path.lineTo(box.bottomLeft());
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fillColor());
}
