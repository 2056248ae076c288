/*
 * Pull-to-refresh driven by an event filter on its collection view's viewport. A left press with
 * the content at its top records a start, each move sets the pull distance, and the release either
 * triggers a refresh or collapses the control. updateGeometryInView sizes the control from the
 * pull, or to kHeight while refreshing, over the top of the viewport, and hides it at zero height.
 * The filter only watches events and never consumes them, so the view still scrolls and taps as
 * usual.
 */
#include "platform/ui/RefreshControl.h"

#include "platform/ui/CollectionView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

namespace {
constexpr int kPullSlop = 10;
}

RefreshControl::RefreshControl(QWidget* parent) : QWidget(parent) {
    // Hidden until a pull or a refresh gives it a height.
    hide();
}

void RefreshControl::attachTo(CollectionView* view) {
    // The filter moves with the control, so an old view stops feeding pulls to it.
    if (m_view)
        m_view->viewport()->removeEventFilter(this);
    m_view = view;
    setParent(view);
    if (view)
        view->viewport()->installEventFilter(this);
    updateGeometryInView();
}

void RefreshControl::updateGeometryInView() {
    if (!m_view)
        return;
    const QRect port = m_view->viewport()->geometry();
    // While not refreshing the height follows the pull up to kHeight: a 30-pixel pull gives 30, a
    // 90-pixel pull gives 44; while refreshing it is 44 whatever the pull.
    const int height = m_refreshing ? kHeight : std::min(m_pull, kHeight);
    setGeometry(port.left(), port.top(), port.width(), height);
    setVisible(height > 0);
    // Raised so it is drawn over the viewport's content rather than under it.
    if (isVisible())
        raise();
    update();
}

void RefreshControl::beginRefreshing() {
    m_refreshing = true;
    updateGeometryInView();
}

void RefreshControl::endRefreshing() {
    m_refreshing = false;
    // The pull is cleared too, or the control would stay open at the last pull height.
    m_pull = 0;
    updateGeometryInView();
}

void RefreshControl::triggerRefresh() {
    beginRefreshing();
    emit triggered();
}

void RefreshControl::setTitle(const QString& title) {
    m_title = title;
    update();
}

void RefreshControl::setTintColor(const QColor& color) {
    m_tint = color;
    update();
}

void RefreshControl::setPull(int distance) {
    // Dragging upward past the start gives a negative distance, which counts as no pull.
    m_pull = std::max(0, distance);
    updateGeometryInView();
}

bool RefreshControl::eventFilter(QObject* watched, QEvent* event) {
    if (!m_view || watched != m_view->viewport())
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Only a pull that starts with the content at its top is a refresh; elsewhere it is a scroll.
            if (mouse->button() == Qt::LeftButton && !m_refreshing && m_view->contentOffset().y() == 0)
                m_pullStartY = int(mouse->position().y());
            break;
        }
        case QEvent::MouseMove:
            // Once the content has scrolled away from its top the gesture is a scroll, and the
            // control collapses.
            if (m_pullStartY && m_view->contentOffset().y() > 0) {
                // The press went on to scroll the content up: it is no longer a pull.
                m_pullStartY.reset();
                setPull(0);
            } else if (m_pullStartY) {
                const int distance = int(static_cast<QMouseEvent*>(event)->position().y()) - *m_pullStartY;
                // Past 10 pixels the pending tap on a cell is cancelled, so the release does not
                // also select it.
                if (distance > kPullSlop)
                    m_view->cancelPendingTap();
                setPull(distance);
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_pullStartY) {
                // Decided before m_pull is cleared; a release at 60 pixels or more triggers, at 59
                // it only collapses.
                const bool trigger = m_pull >= kTriggerDistance;
                m_pullStartY.reset();
                // Cleared before triggerRefresh, so a later endRefreshing leaves no stale pull
                // behind.
                m_pull = 0;
                if (trigger) {
                    triggerRefresh();
                } else {
                    updateGeometryInView();
                }
            }
            break;
        default:
            break;
    }
    return false;
}

void RefreshControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().window());
    // The circle is at most 20 pixels and leaves 4 pixels above and below: a 44-pixel control gets
    // 20, a 12-pixel one gets 4, and at 8 pixels or less nothing is drawn.
    const int diameter = std::min(20, height() - 8);
    if (diameter <= 0)
        return;
    // The arc closes as the pull approaches the trigger distance, so the user sees how far to go.
    const int span = m_refreshing ? 300 : 300 * std::min(m_pull, kTriggerDistance) / kTriggerDistance;
    const int textWidth = m_title.isEmpty() ? 0 : fontMetrics().horizontalAdvance(m_title) + 8;
    // The circle and the title beside it are centred together, hence the title's width is taken
    // off before halving.
    const QRect circle((width() - diameter - textWidth) / 2, (height() - diameter) / 2, diameter, diameter);
    painter.setPen(QPen(m_tint, 2.5));
    // Qt's arc angles are in sixteenths of a degree; starting at 90 degrees with a negative span
    // draws clockwise from twelve o'clock.
    painter.drawArc(circle, 90 * 16, -span * 16);
    if (!m_title.isEmpty())
        painter.drawText(QRect(circle.right() + 8, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

}  // namespace ui
