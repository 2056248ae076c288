/*
 * Stores a tab's title, icon and badge, and emits changed so that a bar can repaint; the title and
 * badge setters emit only when the text differs, and setImage emits on every call.
 */
#include "platform/ui/TabBarItem.h"

namespace ui {

void TabBarItem::setTitle(const QString& title) {
    if (title != m_title) {
        m_title = title;
        emit changed();
    }
}

void TabBarItem::setImage(const QImage& image) {
    m_image = image;
    emit changed();
}

void TabBarItem::setBadgeValue(const QString& badge) {
    if (badge != m_badge) {
        m_badge = badge;
        emit changed();
    }
}

}  // namespace ui
