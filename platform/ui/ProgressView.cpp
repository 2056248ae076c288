/*
 * Draws a thin rounded bar: the full track in the track colour, then a fill whose width is the
 * displayed fraction of it. setProgress keeps the clamped target in m_progress and either sets
 * m_displayed to it at once or animates m_displayed toward it on the given clock, repainting at
 * each step. Unset colours fall back to Appearance, and any Appearance change repaints the bar.
 */
#include "platform/ui/ProgressView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"

#include <QPainter>

#include <algorithm>

namespace ui {

ProgressView::ProgressView(QWidget* parent, dispatch::Clock& clock) : QWidget(parent), m_clock(clock) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { update(); });
}

void ProgressView::setProgress(qreal progress, bool animated) {
    // Out-of-range input is clamped rather than rejected: 1.4 is stored as 1.0 and -0.2 as 0.0.
    m_progress = std::clamp(progress, 0.0, 1.0);
    // A running animation is stopped first so that two animations never write m_displayed at once.
    if (m_animation)
        m_animation->stop();
    if (!animated) {
        m_displayed = m_progress;
        update();
        return;
    }
    // The animation starts from what is drawn, not from the old target: a bar stopped at 0.5 on
    // its way to 0.8 and then set to 0.3 animates from 0.5 down to 0.3.
    m_animation = Animator(m_clock).value(this, m_displayed, m_progress, kAnimationDuration, [this](qreal value) {
        m_displayed = value;
        update();
    });
}

QColor ProgressView::progressTintColor() const {
    return m_progressTint.isValid() ? m_progressTint : Appearance::shared().tintColor();
}

void ProgressView::setProgressTintColor(const QColor& color) {
    m_progressTint = color;
    update();
}

QColor ProgressView::trackTintColor() const {
    return m_trackTint.isValid() ? m_trackTint : Appearance::shared().backgroundColorDark();
}

void ProgressView::setTrackTintColor(const QColor& color) {
    m_trackTint = color;
    update();
}

QSize ProgressView::sizeHint() const {
    return QSize(100, 4);
}

void ProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    const qreal radius = track.height() / 2.0;
    painter.setBrush(trackTintColor());
    painter.drawRoundedRect(track, radius, radius);
    QRectF fill = track;
    // The fill keeps the track's radius and is the fraction of its width: at 0.25 on a 200-pixel
    // bar it is 50 pixels wide.
    fill.setWidth(track.width() * m_displayed);
    painter.setBrush(progressTintColor());
    painter.drawRoundedRect(fill, radius, radius);
}

}  // namespace ui
