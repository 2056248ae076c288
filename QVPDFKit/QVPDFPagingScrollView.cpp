/*
 * A horizontal strip that scrolls a content widget by a clamped offset and settles it on
 * whole-width pages. Mouse presses, moves and releases reach eventFilter from this widget, the
 * content widget and any widget given to watchInput; wheel and key events page directly. Settling
 * runs as an animation on the injected clock; m_animationIsUserScroll decides whether its end
 * emits didEndDecelerating or didEndScrollingAnimation. m_tracking and m_dragging carry one
 * gesture from press to release, and every offset change goes through applyOffset, which emits
 * didScroll.
 */
#include "QVPDFKit/QVPDFPagingScrollView.h"

#include "platform/ui/Animation.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A release faster than this (points per millisecond) turns the page even when the drag was short.
constexpr qreal kFlickVelocity = 0.3;
// A flick must still have travelled this far, so that a shaky tap does not turn the page.
constexpr qreal kFlickDistance = 20;
// Qt reports one standard wheel notch as 120 units of angleDelta.
constexpr int kWheelNotch = 120;

}  // namespace

QVPDFPagingScrollView::QVPDFPagingScrollView(QWidget* parent, dispatch::Clock& clock)
    : QWidget(parent), m_clock(clock), m_content(new QWidget(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // The content fills the view until a content size is set; layOutContent sizes it from then on.
    m_content->setGeometry(0, 0, width(), height());
    // Presses on the strip's empty parts drag it too.
    m_content->installEventFilter(this);
    // Watching the view itself lets presses outside the content drag the strip as well.
    installEventFilter(this);
}

QVPDFPagingScrollView::~QVPDFPagingScrollView() = default;

void QVPDFPagingScrollView::setContentSize(const QSizeF& size) {
    m_contentSize = size;
    // Shrinking the content can leave the old offset past the new end, so it is clamped again.
    m_offset = clamped(m_offset);
    layOutContent();
}

QRectF QVPDFPagingScrollView::visibleRect() const {
    return QRectF(m_offset, QSizeF(size()));
}

// The offset runs from 0 to content minus view: content 3000 wide in a view 1000 wide allows x
// from 0 to 2000; content narrower than the view pins x at 0.
QPointF QVPDFPagingScrollView::clamped(const QPointF& offset) const {
    const qreal maxX = std::max<qreal>(0, m_contentSize.width() - width());
    const qreal maxY = std::max<qreal>(0, m_contentSize.height() - height());
    return QPointF(std::clamp<qreal>(offset.x(), 0, maxX), std::clamp<qreal>(offset.y(), 0, maxY));
}

void QVPDFPagingScrollView::setContentOffset(const QPointF& offset, bool animated) {
    // A running animation would otherwise overwrite the new offset on its next tick.
    stopAnimation();
    if (animated) {
        animateTo(offset, false);
    } else {
        applyOffset(offset);
    }
}

void QVPDFPagingScrollView::applyOffset(const QPointF& offset) {
    const QPointF next = clamped(offset);
    // Unchanged offsets neither relayout nor emit didScroll.
    if (next == m_offset) {
        return;
    }
    m_offset = next;
    layOutContent();
    Q_EMIT didScroll();
}

void QVPDFPagingScrollView::layOutContent() {
    // Whole points: children placed at whole content coordinates then land on whole pixels.
    const int x = static_cast<int>(std::lround(m_offset.x()));
    const int y = static_cast<int>(std::lround(m_offset.y()));
    // The content is never smaller than the view, so it always covers it.
    const int w = std::max(width(), static_cast<int>(std::ceil(m_contentSize.width())));
    const int h = std::max(height(), static_cast<int>(std::ceil(m_contentSize.height())));
    m_content->setGeometry(-x, -y, w, h);
}

void QVPDFPagingScrollView::setScrollEnabled(bool enabled) {
    m_scrollEnabled = enabled;
    // Clearing the gesture means a move after re-enabling is not taken as the continuation of an
    // old drag.
    if (!enabled) {
        m_tracking = false;
        m_dragging = false;
    }
}

bool QVPDFPagingScrollView::isDecelerating() const {
    return m_animation && m_animation->isRunning() && m_animationIsUserScroll;
}

// Only the widget and the descendants it has now are watched; children added later need another
// call.
void QVPDFPagingScrollView::watchInput(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

// The member is cleared before stop, so anything that runs during stop sees no running animation.
void QVPDFPagingScrollView::stopAnimation() {
    if (m_animation) {
        ui::Animation* running = m_animation;
        m_animation = nullptr;
        running->stop();
    }
}

void QVPDFPagingScrollView::animateTo(const QPointF& target, bool userScroll) {
    const QPointF from = m_offset;
    const QPointF to = clamped(target);
    const auto finished = [this, userScroll] {
        if (userScroll) {
            Q_EMIT didEndDecelerating();
        } else {
            Q_EMIT didEndScrollingAnimation();
        }
    };
    // With nothing to travel or no duration the offset is set at once, and the end signal is still
    // emitted so listeners always see an end.
    if (from == to || m_settleDuration.count() <= 0) {
        applyOffset(to);
        finished();
        return;
    }
    m_animationIsUserScroll = userScroll;
    // Progress from 0 to 1 is mapped between the captured start and target; only a completed run
    // clears m_animation and emits its end signal.
    m_animation = ui::Animator(m_clock).value(
        this, 0.0, 1.0, m_settleDuration, [this, from, to](qreal t) { applyOffset(from + (to - from) * t); },
        [this, finished](bool done) {
            if (done) {
                m_animation = nullptr;
                finished();
            }
        },
        QEasingCurve::OutCubic);
}

void QVPDFPagingScrollView::pageBy(int screens) {
    if (!m_scrollEnabled || width() <= 0) {
        return;
    }
    stopAnimation();
    // The current page is the nearest whole page: offset 1450 in a view 1000 wide is page 1, so
    // pageBy(1) settles at 2000.
    const qreal page = std::round(m_offset.x() / width());
    animateTo(QPointF((page + screens) * width(), m_offset.y()), true);
}

bool QVPDFPagingScrollView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !m_scrollEnabled) {
                break;
            }
            auto* pressed = qobject_cast<QWidget*>(watched);
            // An optional predicate can refuse drags that start on a given widget.
            if (m_permission && !m_permission(pressed)) {
                break;
            }
            // A finger on a settling strip stops it where it is.
            if (m_animation && m_animationIsUserScroll) {
                stopAnimation();
            }
            m_tracking = true;
            m_dragging = false;
            m_pressGlobal = mouse->globalPosition();
            m_lastGlobal = m_pressGlobal;
            m_pressOffset = m_offset;
            m_lastMoveTime = m_clock.now();
            m_velocity = 0;
            break;
        }
        case QEvent::MouseMove: {
            if (!m_tracking) {
                break;
            }
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF global = mouse->globalPosition();
            const QPointF moved = global - m_pressGlobal;
            if (!m_dragging) {
                // A drag begins only once horizontal travel reaches kDragSlop and is at least the
                // vertical travel; until then moves are ignored.
                if (std::abs(moved.x()) < kDragSlop || std::abs(moved.x()) < std::abs(moved.y())) {
                    break;
                }
                m_dragging = true;
                Q_EMIT willBeginDragging();
            }
            const auto now = m_clock.now();
            const qreal elapsed = std::chrono::duration<qreal, std::milli>(now - m_lastMoveTime).count();
            if (elapsed > 0) {
                // Points per millisecond, sign flipped so a finger moving left gives positive
                // velocity, toward the next page: 30 points left in 10 ms gives 3.
                m_velocity = -(global.x() - m_lastGlobal.x()) / elapsed;
            }
            m_lastGlobal = global;
            m_lastMoveTime = now;
            // Measured from the press, not from the last move, so rounding does not accumulate;
            // the vertical offset is kept.
            applyOffset(QPointF(m_pressOffset.x() - moved.x(), m_offset.y()));
            break;
        }
        case QEvent::MouseButtonRelease: {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
                break;
            }
            // A press released without a drag neither scrolls nor settles.
            if (m_dragging) {
                endDrag();
            }
            m_tracking = false;
            m_dragging = false;
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void QVPDFPagingScrollView::endDrag() {
    m_tracking = false;
    m_dragging = false;
    if (!m_pagingEnabled || width() <= 0) {
        Q_EMIT didEndDecelerating();
        return;
    }
    const qreal w = width();
    // The target is the nearest page unless a flick overrides it, and never more than one page
    // from where the drag began. Width 1000, pressed at 2000, released at 2300 at 0.5 per ms: 300
    // travelled and fast enough, so page 3. Released slowly at 3600: round gives 4, clamped to 3.
    const qreal startPage = std::round(m_pressOffset.x() / w);
    const qreal travelled = m_offset.x() - startPage * w;
    qreal target = std::round(m_offset.x() / w);
    if (std::abs(travelled) >= kFlickDistance && std::abs(m_velocity) >= kFlickVelocity) {
        target = startPage + (m_velocity > 0 ? 1 : -1);
    }
    target = std::clamp(target, startPage - 1, startPage + 1);
    animateTo(QPointF(target * w, m_offset.y()), true);
}

void QVPDFPagingScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_offset = clamped(m_offset);
    layOutContent();
}

void QVPDFPagingScrollView::keyPressEvent(QKeyEvent* event) {
    // With paging or scrolling off, every key goes to QWidget unchanged.
    if (!m_pagingEnabled || !m_scrollEnabled) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            pageBy(-1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            pageBy(1);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void QVPDFPagingScrollView::wheelEvent(QWheelEvent* event) {
    if (!m_scrollEnabled) {
        event->ignore();
        return;
    }
    const QPoint delta = event->angleDelta();
    // The dominant axis decides, so an ordinary vertical wheel pages the strip horizontally.
    const int along = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (!m_pagingEnabled) {
        stopAnimation();
        // Without paging the offset moves by the raw delta, a positive delta moving toward lower
        // x.
        applyOffset(QPointF(m_offset.x() - along, m_offset.y()));
        Q_EMIT didEndDecelerating();
        event->accept();
        return;
    }
    // Partial deltas from fine-grained devices accumulate: three events of 40 make one notch back.
    // Division truncates toward zero, so -130 gives one notch forward and leaves -10.
    m_wheelRemainder += along;
    const int notches = m_wheelRemainder / kWheelNotch;
    if (notches != 0) {
        m_wheelRemainder -= notches * kWheelNotch;
        // Wheel up or left goes back.
        pageBy(-notches);
    }
    event->accept();
}
