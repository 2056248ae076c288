#include "QVRedlining/QVRedliningLineStyleButton.h"

#include "QVRedlining/QVRedliningStateManager.h"

#include <QPainter>

#include <algorithm>

QVRedliningLineStyleButton::QVRedliningLineStyleButton(QWidget* parent) : QVRedliningGradientButton(parent) {}

void QVRedliningLineStyleButton::setLineDashPattern(const QList<qreal>& pattern, double width, double alpha) {
    m_lineDashPattern = pattern;
    m_lineWidth = width;
    m_alphaValue = alpha;
    update();
}

void QVRedliningLineStyleButton::drawContent(QPainter& painter) {
    QColor color = QVRedliningStateManager::getInstance().getCurrentColor();
    color.setAlphaF(static_cast<float>(std::clamp(m_alphaValue, 0.0, 1.0)));
    // The sample is drawn at its width in points, but never wider than the button can show.
    const qreal penWidth = std::clamp(m_lineWidth, 0.5, std::max(0.5, height() - 2 * kInset + 6));
    QPen pen(color, penWidth, Qt::SolidLine, Qt::FlatCap);
    if (!m_lineDashPattern.isEmpty()) {
        // A pen's pattern is in multiples of its width; the stored one is in points.
        QList<qreal> scaled;
        for (qreal length : m_lineDashPattern) {
            scaled << length / penWidth;
        }
        pen.setDashPattern(scaled);
        pen.setDashOffset(0);
    }
    painter.save();
    painter.setPen(pen);
    const qreal y = height() / 2.0;
    painter.drawLine(QPointF(kInset, y), QPointF(width() - kInset, y));
    painter.restore();
}
