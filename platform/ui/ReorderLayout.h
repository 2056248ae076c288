#pragma once

#include "platform/core/Clock.h"
#include "platform/ui/FlowLayout.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace ui {

// Told about a drag of the reorder layout. moveItem() must move the item in the data source before
// it returns: the view asks the data source again at the new positions right after.
class ReorderLayoutDelegate {
public:
    virtual ~ReorderLayoutDelegate() = default;
    virtual bool canMoveItemAt(const IndexPath&) { return true; }
    virtual void willBeginDragging(const IndexPath&) {}
    virtual void moveItem(const IndexPath& from, const IndexPath& to) = 0;
    // The item was dropped outside the view, at `globalPos` (on a list beside it, say); it is back at the place it
    // was picked up from already. Answers whether something there took the item.
    virtual bool dropItemOutside(const IndexPath&, const QPoint& /*globalPos*/) { return false; }
    virtual void didEndDragging(const IndexPath&) {}
};

// A flow layout whose items can be picked up by pressing and holding, then dragged: the picked-up
// cell follows the pointer above the others, and each time it passes over another slot the
// delegate hears one from -> to step. The hold is measured on the Clock so tests drive it.
//
// While an item is lifted the view holds the mouse, so that the drop is seen wherever it happens, also when
// the pointer left the view and the lifted cell went out of sight with it. A drop outside the view puts the
// item back where it was picked up and offers it to the delegate (which may file it on a list beside the view).
class ReorderLayout : public FlowLayout {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongPressDuration{500};

    explicit ReorderLayout(dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);
    ~ReorderLayout() override;

    void setReorderDelegate(ReorderLayoutDelegate* delegate) { m_delegate = delegate; }
    bool isReorderingEnabled() const { return m_enabled; }
    // Installs (or removes) the press-and-hold gesture on the collection view's viewport.
    void setReorderingEnabled(bool enabled);

    std::optional<IndexPath> draggedIndexPath() const { return m_dragged; }

    void attachToCollectionView(CollectionView* view) override;
    void prepare() override;
    QList<LayoutAttributes> layoutAttributesForElementsInRect(const QRect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installFilter();
    void cancelHold();
    void beginDrag();
    void dragTo(const QPoint& contentPoint);
    // `dropGlobal`: where the drop happened; none ends the drag where the item is now.
    void endDrag(std::optional<QPoint> dropGlobal = std::nullopt);
    QRect draggedFrame() const;

    dispatch::Clock& m_clock;
    ReorderLayoutDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_filteredViewport;
    bool m_enabled = false;
    std::optional<dispatch::Clock::TaskId> m_holdTask;
    std::optional<IndexPath> m_pressed;
    QPoint m_pressPoint;  // viewport coordinates
    std::optional<IndexPath> m_dragged;
    std::optional<IndexPath> m_pickedUpAt;  // where the lifted item came from
    QPointer<QWidget> m_grabbingViewport;
    QPoint m_dragPoint;  // content coordinates
};

}  // namespace ui
