/*
 * Lays out same-sized items in left-aligned, wrapping rows, with the sections stacked vertically.
 * prepare reads the viewport width and the item counts, works out one column count for all
 * sections, and records each section's top and height. The content size, the frames and the
 * rectangle queries are then computed from those records and the spacing and inset values, so
 * prepare must run after any change to the data or the width and before the queries.
 */
#include "platform/ui/FlowLayout.h"

#include "platform/ui/CollectionView.h"

#include <algorithm>

namespace ui {

FlowLayout::FlowLayout(QObject* parent) : CollectionViewLayout(parent) {}

// Each setter invalidates the layout, since every frame is derived from these values.
void FlowLayout::setItemSize(const QSize& size) {
    m_itemSize = size;
    invalidateLayout();
}

void FlowLayout::setMinimumLineSpacing(int spacing) {
    m_lineSpacing = spacing;
    invalidateLayout();
}

void FlowLayout::setMinimumInteritemSpacing(int spacing) {
    m_interitemSpacing = spacing;
    invalidateLayout();
}

void FlowLayout::setSectionInset(const QMargins& inset) {
    m_sectionInset = inset;
    invalidateLayout();
}

void FlowLayout::prepare() {
    m_sections.clear();
    CollectionView* view = collectionView();
    if (!view)
        return;
    // The content is as wide as the viewport, so only vertical scrolling can occur.
    m_width = view->viewport()->width();
    const int available = m_width - m_sectionInset.left() - m_sectionInset.right();
    const int stride = std::max(1, m_itemSize.width() + m_interitemSpacing);
    // Adding one spacing accounts for the missing gap after the last column: with 300 available,
    // items 50 wide and spacing 10, (300 + 10) / 60 gives 5 columns, filling exactly 290. A
    // viewport narrower than one item still gets one column.
    m_columns = std::max(1, (available + m_interitemSpacing) / stride);
    int top = 0;
    for (int s = 0; s < view->numberOfSections(); ++s) {
        Section section;
        section.top = top;
        section.items = view->numberOfItemsInSection(s);
        // Rounds up: 7 items in 5 columns make 2 rows.
        const int rows = (section.items + m_columns - 1) / m_columns;
        // An empty section still takes the height of its top and bottom insets.
        section.height = m_sectionInset.top() + m_sectionInset.bottom();
        if (rows > 0)
            section.height += rows * m_itemSize.height() + (rows - 1) * m_lineSpacing;
        top += section.height;
        m_sections.push_back(section);
    }
}

QSize FlowLayout::collectionViewContentSize() const {
    const int height = m_sections.empty() ? 0 : m_sections.back().top + m_sections.back().height;
    return QSize(m_width, height);
}

// The frame follows from the item's row and column alone; callers pass a section within
// m_sections.
QRect FlowLayout::itemFrame(int section, int item) const {
    const int row = item / m_columns;
    const int column = item % m_columns;
    const int x = m_sectionInset.left() + column * (m_itemSize.width() + m_interitemSpacing);
    const int y = m_sections[section].top + m_sectionInset.top() + row * (m_itemSize.height() + m_lineSpacing);
    return QRect(QPoint(x, y), m_itemSize);
}

QList<LayoutAttributes> FlowLayout::layoutAttributesForElementsInRect(const QRect& rect) const {
    QList<LayoutAttributes> result;
    const int rowStride = m_itemSize.height() + m_lineSpacing;
    for (int s = 0; s < int(m_sections.size()); ++s) {
        const Section& section = m_sections[s];
        // QRect::bottom is inclusive, so a section starting exactly at rect.bottom() still
        // overlaps.
        if (section.items == 0 || section.top + section.height <= rect.top() || section.top > rect.bottom())
            continue;
        // Rows are found by arithmetic rather than by scanning, so the cost follows the rectangle, not the item count.
        const int firstRowTop = section.top + m_sectionInset.top();
        const int rows = (section.items + m_columns - 1) / m_columns;
        // Subtracting one item height starts from a row that begins above the rectangle but
        // reaches into it; a row too early is dropped below by the intersection test, and negative
        // results clamp to 0.
        const int firstRow = std::clamp((rect.top() - firstRowTop - m_itemSize.height()) / rowStride, 0, rows - 1);
        const int lastRow = std::clamp((rect.bottom() - firstRowTop) / rowStride, 0, rows - 1);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < m_columns; ++column) {
                const int item = row * m_columns + column;
                if (item >= section.items)
                    break;
                const QRect frame = itemFrame(s, item);
                if (!frame.intersects(rect))
                    continue;
                result.append(LayoutAttributes{ElementCategory::Cell, {}, IndexPath{s, item}, frame, 0});
            }
        }
    }
    return result;
}

// Indices outside the prepared sections or their item counts yield no attributes.
std::optional<LayoutAttributes> FlowLayout::layoutAttributesForItem(const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= int(m_sections.size()) || indexPath.item < 0 ||
        indexPath.item >= m_sections[indexPath.section].items)
        return std::nullopt;
    return LayoutAttributes{ElementCategory::Cell, {}, indexPath, itemFrame(indexPath.section, indexPath.item), 0};
}

}  // namespace ui
