#pragma once

#include "platform/core/Clock.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace ui {
class Animation;
}

// A horizontal scroll view of widgets: its content view holds the children at content coordinates and moves by the
// content offset, so children keep their own geometry (and may change it themselves) while the strip scrolls.
// Dragging with the mouse or a finger anywhere over the content scrolls it; with paging on, a released drag settles
// on a multiple of the view's width, as do the arrow keys, Page Up/Down and the wheel. Presses and releases still
// reach the children, so their taps work; a drag only begins past a small horizontal slop.
class QVPDFPagingScrollView : public QWidget {
    Q_OBJECT

public:
    // Horizontal travel before a press becomes a drag.
    static constexpr int kDragSlop = 8;
    static constexpr dispatch::Clock::Duration kSettleDuration{220};

    explicit QVPDFPagingScrollView(QWidget* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~QVPDFPagingScrollView() override;

    QWidget* contentView() const { return m_content; }

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return m_offset; }
    // Clamped to the content; emits didScroll when it changes. An animated change ends with didEndScrollingAnimation.
    void setContentOffset(const QPointF& offset, bool animated = false);
    // The content's part in view: the offset and the view's size.
    QRectF visibleRect() const;

    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    qreal decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(qreal rate) { m_decelerationRate = rate; }
    // How long a released drag or a key takes to settle on its page; zero settles at once.
    dispatch::Clock::Duration settleDuration() const { return m_settleDuration; }
    void setSettleDuration(dispatch::Clock::Duration duration) { m_settleDuration = duration; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const;

    // Lets presses on `widget` and its present descendants begin drags of this view.
    void watchInput(QWidget* widget);
    // Asked at each press: whether a drag may begin on the widget pressed (a zoomed page pans itself instead).
    void setDragPermission(std::function<bool(QWidget* pressed)> permission) { m_permission = std::move(permission); }

    // Moves by `screens` view widths from the nearest page, animated, as a user's scroll: ends with
    // didEndDecelerating.
    void pageBy(int screens);

Q_SIGNALS:
    void didScroll();
    void willBeginDragging();
    // A user's scroll (drag, keys, wheel) came to rest.
    void didEndDecelerating();
    void didEndScrollingAnimation();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF clamped(const QPointF& offset) const;
    void applyOffset(const QPointF& offset);
    void layOutContent();
    void stopAnimation();
    void animateTo(const QPointF& target, bool userScroll);
    void endDrag();

    dispatch::Clock& m_clock;
    QWidget* m_content;
    QSizeF m_contentSize;
    QPointF m_offset;
    bool m_pagingEnabled = false;
    bool m_scrollEnabled = true;
    qreal m_decelerationRate = 0.998;
    dispatch::Clock::Duration m_settleDuration = kSettleDuration;
    std::function<bool(QWidget*)> m_permission;

    bool m_tracking = false;
    bool m_dragging = false;
    QPointF m_pressGlobal;
    QPointF m_pressOffset;
    QPointF m_lastGlobal;
    dispatch::Clock::TimePoint m_lastMoveTime{};
    qreal m_velocity = 0;  // points per millisecond, positive towards later content
    int m_wheelRemainder = 0;
    QPointer<ui::Animation> m_animation;
    bool m_animationIsUserScroll = false;
};
