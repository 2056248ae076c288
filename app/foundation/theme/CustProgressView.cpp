/*
 * Draws the progress ring. The constructor sets up a bold, centred percent label covering the
 * whole widget, and the setters store state and schedule a repaint. radius and sweepDegrees derive
 * the geometry from the widget's size and the task counters. paintEvent reads the active theme at
 * each paint, then draws the optional backdrop card, a faint track circle and the filled arc with
 * its glow.
 */
#include "app/foundation/theme/CustProgressView.h"

#include "app/foundation/theme/Theme.h"
#include "platform/ui/Label.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

CustProgressView::CustProgressView(QWidget* parent) : QWidget(parent), m_label(new ui::Label(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QFont font = m_label->font();
    font.setBold(true);
    font.setPixelSize(18);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setText(QStringLiteral("0.0 %"));
    // The label fills the widget here and again on each resize, so centring the text centres it in
    // the ring.
    m_label->setGeometry(rect());
}

void CustProgressView::setProgress(float progress) {
    m_progress = progress;
    if (progress >= 0.0f && progress <= 1.0f) {
        // Two decimals, so 0.1234 shows as "12.34 %".
        m_label->setText(QString::asprintf("%.2f %%", double(progress) * 100.0));
    }
    update();
}

void CustProgressView::setNumberOfTasks(int count) {
    m_numberOfTasks = count;
    update();
}

void CustProgressView::setCurrentTaskIndex(int index) {
    m_currentTaskIndex = index;
}

void CustProgressView::setBackdropColor(const QColor& color) {
    m_backdropColor = color;
    update();
}

void CustProgressView::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

qreal CustProgressView::radius() const {
    // For example, a 200 x 150 widget gives 150 / 2 - 25 = 50.
    return std::max<qreal>(0.0, std::min(width(), height()) / 2.0 - kRingInset);
}

qreal CustProgressView::sweepDegrees() const {
    // No tasks means nothing to show, not a division by zero.
    if (m_numberOfTasks <= 0) {
        return 0;
    }
    // Index 1 with progress 0.5 of 3 tasks gives 1.5 * 360 / 3 = 180 degrees; an index at or past
    // the count is clamped to a full circle.
    const qreal sweep = (m_currentTaskIndex + qreal(m_progress)) * 360.0 / m_numberOfTasks;
    return std::clamp<qreal>(sweep, 0.0, 360.0);
}

void CustProgressView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_label->setGeometry(rect());
}

void CustProgressView::paintEvent(QPaintEvent*) {
    const Theme& theme = Theme::activeTheme();
    // Set at each paint, so a theme that arrives later recolours the text on the next redraw.
    m_label->setTextColor(m_textColor.isValid() ? m_textColor : theme.textColor());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_backdropColor.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_backdropColor);
        // The half-pixel inset keeps the antialiased edge inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
    const qreal r = radius();
    // Below 50 on the short side there is no ring at all, only the backdrop and the label.
    if (r <= 0) {
        return;
    }
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF ring(centre.x() - r, centre.y() - r, 2 * r, 2 * r);

    QColor track(Qt::black);
    track.setAlphaF(0.1f);
    painter.setPen(QPen(track, kLineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);

    const qreal sweep = sweepDegrees();
    if (sweep <= 0) {
        return;
    }
    // Angles run counter-clockwise in Qt; the fill turns clockwise on screen, so the span is negative.
    QPainterPath arc;
    arc.arcMoveTo(ring, 0);
    arc.arcTo(ring, 0, -sweep);
    const QColor highlight = theme.highlightColor();
    // A soft glow in the highlight colour, offset up and to the left, under the stroke.
    QColor glow = highlight;
    glow.setAlphaF(0.35f);
    // Eight points wider than the stroke, so the glow shows on both sides of it.
    painter.strokePath(arc.translated(-1, -1), QPen(glow, kLineWidth + 8, Qt::SolidLine, Qt::FlatCap));
    painter.strokePath(arc, QPen(highlight, kLineWidth, Qt::SolidLine, Qt::FlatCap));
}
