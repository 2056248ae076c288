/*
 * Tracks the view a layout serves and whether its geometry is stale; attaching to a view or
 * invalidating sets the stale flag.
 */
#include "platform/ui/CollectionViewLayout.h"

#include "platform/ui/CollectionView.h"

namespace ui {

CollectionViewLayout::CollectionViewLayout(QObject* parent) : QObject(parent) {}

void CollectionViewLayout::attachToCollectionView(CollectionView* view) {
    m_collectionView = view;
    m_invalid = true;
}

std::optional<LayoutAttributes> CollectionViewLayout::layoutAttributesForDecorationView(const QString&,
                                                                                        const IndexPath&) const {
    return std::nullopt;
}

void CollectionViewLayout::invalidateLayout() {
    m_invalid = true;
    // m_collectionView is a QPointer, so a view that was destroyed is skipped instead of being
    // asked for a pass.
    if (m_collectionView)
        m_collectionView->setNeedsLayout();
}

}  // namespace ui
