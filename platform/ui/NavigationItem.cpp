/*
 * Holds what the bar shows for one controller: title, back title, the hides-back flag and the left
 * and right BarButtonItem lists. Every setter can emit changed, which the bar treats as a cue to
 * lay out again. Items are held as QPointers, so deleted ones drop out when filtered by live.
 * adopt takes ownership of parentless items and forwards each item's changed signal as this
 * item's.
 */
#include "platform/ui/NavigationItem.h"

namespace ui {

// Only a real change emits. The item-list setters and setBackButtonTitle emit on every call.
void NavigationItem::setTitle(const QString& title) {
    if (title != m_title) {
        m_title = title;
        emit changed();
    }
}

BarButtonItem* NavigationItem::leftBarButtonItem() const {
    const auto items = leftBarButtonItems();
    // The first item still alive, since deleted items are filtered out first.
    return items.isEmpty() ? nullptr : items.first();
}

BarButtonItem* NavigationItem::rightBarButtonItem() const {
    const auto items = rightBarButtonItems();
    return items.isEmpty() ? nullptr : items.first();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem* item) {
    // Passing null clears that side.
    setLeftBarButtonItems(item ? QList<BarButtonItem*>{item} : QList<BarButtonItem*>{});
}

void NavigationItem::setRightBarButtonItem(BarButtonItem* item) {
    setRightBarButtonItems(item ? QList<BarButtonItem*>{item} : QList<BarButtonItem*>{});
}

void NavigationItem::setLeftBarButtonItems(const QList<BarButtonItem*>& items) {
    m_left = adopt(items);
    emit changed();
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem*>& items) {
    m_right = adopt(items);
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    if (hides != m_hidesBackButton) {
        m_hidesBackButton = hides;
        emit changed();
    }
}

void NavigationItem::setBackButtonTitle(const QString& title) {
    m_backTitle = title;
    emit changed();
}

// Skips entries whose QPointer went null because the item was deleted.
QList<BarButtonItem*> NavigationItem::live(const QList<QPointer<BarButtonItem>>& items) {
    QList<BarButtonItem*> result;
    for (const auto& item : items) {
        if (item) {
            result.append(item);
        }
    }
    return result;
}

QList<QPointer<BarButtonItem>> NavigationItem::adopt(const QList<BarButtonItem*>& items) {
    QList<QPointer<BarButtonItem>> result;
    for (auto* item : items) {
        if (item == nullptr) {
            continue;
        }
        // Only parentless items are adopted; an item that already has a parent keeps that owner.
        if (item->parent() == nullptr) {
            item->setParent(this);
        }
        // A bar repaints when one of its items changes.
        connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
        // Null entries are skipped when setting. The connection above is unique, so setting the
        // same item again still forwards each change once.
        result.append(item);
    }
    return result;
}

}  // namespace ui
