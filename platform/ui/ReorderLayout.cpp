/*
 * A flow layout that lets the user pick up a cell with a long press and drag it to a new position.
 * Its viewport filter turns a left press on a movable item into a hold task on the clock; moving
 * past the slop or releasing first cancels it, and if it fires beginDrag lifts the item. While
 * dragging, the item is drawn centred on the pointer above the others, and each move over another
 * slot moves the item there in the delegate and the view, so m_dragged always names its current
 * index. endDrag releases the mouse grab, puts the item back where it was picked up if it is
 * dropped outside the viewport, and reports the end to the delegate.
 */
#include "platform/ui/ReorderLayout.h"

#include "platform/ui/CollectionView.h"

#include <QMouseEvent>

namespace ui {

namespace {
// Moving further than this before the hold completes makes the press a scroll, not a pick-up.
constexpr int kHoldSlop = 10;
// Lifts the dragged cell above every other element.
constexpr int kDraggedZIndex = 100;
}  // namespace

ReorderLayout::ReorderLayout(dispatch::Clock& clock, QObject* parent) : FlowLayout(parent), m_clock(clock) {}

ReorderLayout::~ReorderLayout() {
    // A pending hold is cancelled and any mouse grab released, so neither outlives the layout.
    cancelHold();
    if (m_grabbingViewport)
        m_grabbingViewport->releaseMouse();
}

void ReorderLayout::setReorderingEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        cancelHold();
        // Disabling mid-drag ends the drag with no drop point, so it never counts as a drop
        // outside.
        if (m_dragged)
            endDrag();
    }
    // Re-evaluated on each call: the filter is installed only while enabled and attached.
    installFilter();
}

void ReorderLayout::attachToCollectionView(CollectionView* view) {
    FlowLayout::attachToCollectionView(view);
    installFilter();
}

void ReorderLayout::installFilter() {
    // The filter is taken off the previous viewport first, so at most one viewport feeds events to
    // this layout.
    if (m_filteredViewport)
        m_filteredViewport->removeEventFilter(this);
    m_filteredViewport = nullptr;
    if (m_enabled && collectionView()) {
        m_filteredViewport = collectionView()->viewport();
        m_filteredViewport->installEventFilter(this);
    }
}

void ReorderLayout::cancelHold() {
    if (m_holdTask)
        m_clock.cancel(*m_holdTask);
    // m_pressed is cleared too, so a hold that fires anyway finds nothing to lift.
    m_holdTask.reset();
    m_pressed.reset();
}

void ReorderLayout::prepare() {
    FlowLayout::prepare();
    // A reload during the drag may have shrunk the data: keep the drag on the nearest item that still
    // exists, or drop it when its section has none left.
    if (!m_dragged || !collectionView())
        return;
    CollectionView* view = collectionView();
    // If the dragged item's section is gone or empty, the drag ends at once and the delegate
    // learns the path it had.
    if (m_dragged->section >= view->numberOfSections() || view->numberOfItemsInSection(m_dragged->section) == 0) {
        const IndexPath lost = *m_dragged;
        m_dragged.reset();
        m_pickedUpAt.reset();
        if (m_grabbingViewport)
            m_grabbingViewport->releaseMouse();
        m_grabbingViewport = nullptr;
        if (m_delegate)
            m_delegate->didEndDragging(lost);
        return;
    }
    // Otherwise the item is clamped into range: a dragged item 7 in a section now holding 5 items
    // becomes item 4.
    m_dragged->item = std::min(m_dragged->item, view->numberOfItemsInSection(m_dragged->section) - 1);
}

QRect ReorderLayout::draggedFrame() const {
    QRect frame(QPoint(), itemSize());
    frame.moveCenter(m_dragPoint);
    return frame;
}

QList<LayoutAttributes> ReorderLayout::layoutAttributesForElementsInRect(const QRect& rect) const {
    QList<LayoutAttributes> result = FlowLayout::layoutAttributesForElementsInRect(rect);
    if (!m_dragged)
        return result;
    // The item's flow slot is removed so it is not drawn twice; the lifted frame is added only
    // when it reaches the queried rect.
    result.removeIf(
        [this](const LayoutAttributes& a) { return a.category == ElementCategory::Cell && a.indexPath == *m_dragged; });
    if (draggedFrame().intersects(rect))
        result.append(LayoutAttributes{ElementCategory::Cell, {}, *m_dragged, draggedFrame(), kDraggedZIndex});
    return result;
}

std::optional<LayoutAttributes> ReorderLayout::layoutAttributesForItem(const IndexPath& indexPath) const {
    if (m_dragged && indexPath == *m_dragged)
        return LayoutAttributes{ElementCategory::Cell, {}, indexPath, draggedFrame(), kDraggedZIndex};
    return FlowLayout::layoutAttributesForItem(indexPath);
}

void ReorderLayout::beginDrag() {
    // The task has already fired, so its handle is dropped without cancelling it.
    m_holdTask.reset();
    CollectionView* view = collectionView();
    if (!view || !m_pressed)
        return;
    m_dragged = m_pressed;
    m_pickedUpAt = m_pressed;
    m_pressed.reset();
    // The press point is in viewport coordinates; adding the content offset gives the content
    // point the lifted item centres on.
    m_dragPoint = m_pressPoint + view->contentOffset();
    view->cancelPendingTap();
    // The pressed cell may go out of sight, and be reused, once the pointer leaves the view: the window system
    // would then have nobody to give the moves and the release to.
    m_grabbingViewport = view->viewport();
    m_grabbingViewport->grabMouse(Qt::ClosedHandCursor);
    if (m_delegate)
        m_delegate->willBeginDragging(*m_dragged);
    // Laid out at once so the item lifts under the pointer without waiting for the next move.
    invalidateLayout();
    view->layoutIfNeeded();
}

void ReorderLayout::dragTo(const QPoint& contentPoint) {
    CollectionView* view = collectionView();
    m_dragPoint = contentPoint;
    // Outside the view the item only follows the pointer: the slots there are out of sight.
    if (!view->viewport()->rect().contains(contentPoint - view->contentOffset())) {
        invalidateLayout();
        view->layoutIfNeeded();
        return;
    }
    // The slot under the pointer comes from the plain flow geometry, which ignores the lifted cell.
    std::optional<IndexPath> target;
    // The plain flow geometry includes the dragged item's own slot; a pointer over it gives the
    // item's own path, and no move happens.
    for (const LayoutAttributes& a : FlowLayout::layoutAttributesForElementsInRect(QRect(contentPoint, QSize(1, 1))))
        if (a.category == ElementCategory::Cell && a.frame.contains(contentPoint))
            target = a.indexPath;
    // A slot whose item the delegate refuses to move is never taken over.
    if (target && *target != *m_dragged && (!m_delegate || m_delegate->canMoveItemAt(*target))) {
        const IndexPath from = *m_dragged;
        m_dragged = *target;
        if (m_delegate)
            m_delegate->moveItem(from, *target);
        view->moveItem(from, *target);
    }
    invalidateLayout();
    view->layoutIfNeeded();
}

void ReorderLayout::endDrag(std::optional<QPoint> dropGlobal) {
    if (m_grabbingViewport) {
        m_grabbingViewport->releaseMouse();
    }
    m_grabbingViewport = nullptr;
    CollectionView* view = collectionView();
    // A drop counts as outside only when a global point is given and it lies off the viewport.
    const bool outside =
        dropGlobal && view && !view->viewport()->rect().contains(view->viewport()->mapFromGlobal(*dropGlobal));
    // The return move needs the pick-up index to still exist: picked up at (0, 2), dragged to (0,
    // 5) and dropped outside, it moves from (0, 5) back to (0, 2).
    if (outside && m_pickedUpAt && *m_pickedUpAt != *m_dragged &&
        m_pickedUpAt->item < view->numberOfItemsInSection(m_pickedUpAt->section)) {
        const IndexPath from = *m_dragged;
        m_dragged = *m_pickedUpAt;
        if (m_delegate)
            m_delegate->moveItem(from, *m_pickedUpAt);
        view->moveItem(from, *m_pickedUpAt);
    }
    const IndexPath dropped = *m_dragged;
    m_dragged.reset();
    m_pickedUpAt.reset();
    if (outside && m_delegate)
        m_delegate->dropItemOutside(dropped, *dropGlobal);
    invalidateLayout();
    if (collectionView()) {
        // The release that ended the drag must not also act as a tap on the cell below.
        collectionView()->cancelPendingTap();
        collectionView()->layoutIfNeeded();
    }
    if (m_delegate)
        m_delegate->didEndDragging(dropped);
}

bool ReorderLayout::eventFilter(QObject* watched, QEvent* event) {
    CollectionView* view = collectionView();
    if (!view || watched != view->viewport())
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Every press cancels an earlier hold first, whatever the button.
            cancelHold();
            if (mouse->button() != Qt::LeftButton || m_dragged)
                return false;
            const QPoint point = mouse->position().toPoint();
            const auto indexPath = view->indexPathForItemAtPoint(point + view->contentOffset());
            if (!indexPath || (m_delegate && !m_delegate->canMoveItemAt(*indexPath)))
                return false;
            m_pressed = indexPath;
            m_pressPoint = point;
            // The callback goes through a QPointer, so a layout deleted before the hold fires is
            // not touched.
            m_holdTask = m_clock.callAfter(kLongPressDuration, [self = QPointer<ReorderLayout>(this)] {
                if (self)
                    self->beginDrag();
            });
            // The press is passed on, so the view can still treat it as a tap or a scroll until
            // the hold fires.
            return false;
        }
        case QEvent::MouseMove: {
            const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (m_dragged) {
                dragTo(point + view->contentOffset());
                // Moves are consumed during a drag so the view does not also act on them.
                return true;
            }
            // A press at (10, 10) that moves to (16, 15) has travelled 6 + 5 = 11 pixels, more
            // than the slop, so the hold is cancelled.
            if (m_pressed && (point - m_pressPoint).manhattanLength() > kHoldSlop)
                cancelHold();
            return false;
        }
        case QEvent::MouseButtonRelease:
            cancelHold();
            if (m_dragged) {
                endDrag(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                return true;
            }
            return false;
        default:
            return false;
    }
}

}  // namespace ui
