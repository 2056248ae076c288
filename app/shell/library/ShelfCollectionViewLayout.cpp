/*
 * Lays out the shelves on a reorderable flow layout, either as a grid of covers or as list rows.
 * setupForMode sets spacing, insets and item size, then invalidates the layout. prepare caches the
 * row height and the first-row offset, and layoutAttributesForElementsInRect uses them to add one
 * background strip per row index over the requested rect, reaching at least the screen's height.
 * stripFrame and stripRowAt compute the same strip geometry from the current properties, so
 * callers can use them before a preparation.
 */
#include "app/shell/library/ShelfCollectionViewLayout.h"

#include "app/foundation/theme/Theme.h"
#include "platform/ui/CollectionView.h"

#include <algorithm>

ShelfCollectionViewLayout::ShelfCollectionViewLayout(dispatch::Clock& clock, QObject* parent)
    : ui::ReorderLayout(clock, parent) {
    // Starts in grid mode at the screen width until the view applies its own width.
    setupForMode(Mode::Grid, ui::Device::screenSize().width());
}

QSize ShelfCollectionViewLayout::itemSizeFor(Mode mode, ui::Idiom idiom, int viewWidth) {
    const int width = std::max(viewWidth, 1);
    if (mode == Mode::List)
        return QSize(std::max(idiom == ui::Idiom::Tablet ? width / 2 : width, 1), kListRowHeight);
    const QSize cell = Theme::shelfCellSize();
    const QMargins insets = insetsFor(mode, idiom);
    const int spacing = spacingFor(mode);
    const int available = width - insets.left() - insets.right();
    // Counts the columns that fit with spacing between them. For example, with 320 points on a
    // phone, insets 5+5, spacing 10 and a 90-wide cell: (310+10)/100 = 3 columns, each (310-20)/3
    // = 96 wide.
    const int columns = std::max(1, (available + spacing) / (cell.width() + spacing));
    // The spare width goes to the cells rather than to a gap at the right edge.
    const int cellWidth = std::max(cell.width(), (available - (columns - 1) * spacing) / columns);
    // A single column keeps the theme's width instead of stretching across the view.
    return QSize(columns == 1 ? cell.width() : cellWidth, cell.height());
}

QMargins ShelfCollectionViewLayout::insetsFor(Mode mode, ui::Idiom idiom) {
    if (mode == Mode::List)
        return {};
    return idiom == ui::Idiom::Tablet ? QMargins(10, 10, 10, 10) : QMargins(5, 10, 5, 5);
}

int ShelfCollectionViewLayout::spacingFor(Mode mode) {
    return mode == Mode::List ? 0 : 10;
}

void ShelfCollectionViewLayout::setupForMode(Mode mode, int viewWidth) {
    m_mode = mode;
    const ui::Idiom idiom = ui::Device::idiom();
    setMinimumLineSpacing(spacingFor(mode));
    setMinimumInteritemSpacing(spacingFor(mode));
    setSectionInset(insetsFor(mode, idiom));
    setItemSize(itemSizeFor(mode, idiom, viewWidth));
    invalidateLayout();
}

int ShelfCollectionViewLayout::currentRowHeight() const {
    // At least 1, so the divisions by the row height in the strip code never divide by zero.
    return std::max(1, itemSize().height() + minimumLineSpacing());
}

void ShelfCollectionViewLayout::prepare() {
    ui::ReorderLayout::prepare();
    m_rowHeight = currentRowHeight();
    // Strips start with the first row of cells (one line spacing above it for the first strip), so that each strip
    // covers exactly its row and the spacing below it and the strips join without gaps.
    m_firstRowOffset = sectionInset().top();
}

QList<ui::LayoutAttributes> ShelfCollectionViewLayout::layoutAttributesForElementsInRect(const QRect& rect) const {
    QList<ui::LayoutAttributes> attributes = ui::ReorderLayout::layoutAttributesForElementsInRect(rect);
    if (m_rowHeight <= 0)
        return attributes;
    const int top = std::max(0, rect.top() - m_firstRowOffset);
    const int bottom = rect.top() + rect.height() - m_firstRowOffset;
    const int first = top / m_rowHeight;
    // One extra row past the rect's bottom, and never fewer rows than fill the screen. For
    // example, a row height of 160 on an 800-high screen gives strips up to row 5 even on an empty
    // shelf.
    const int last = std::max(std::max(bottom, 0) / m_rowHeight + 1, ui::Device::screenSize().height() / m_rowHeight);
    for (int row = first; row <= last; ++row)
        if (auto strip =
                layoutAttributesForDecorationView(QString::fromLatin1(kRowBackgroundDecoration), ui::IndexPath{0, row}))
            attributes.append(*strip);
    return attributes;
}

std::optional<ui::LayoutAttributes> ShelfCollectionViewLayout::layoutAttributesForDecorationView(
    const QString& kind, const ui::IndexPath& indexPath) const {
    if (kind != QLatin1String(kRowBackgroundDecoration))
        return ui::ReorderLayout::layoutAttributesForDecorationView(kind, indexPath);
    ui::LayoutAttributes strip;
    strip.category = ui::ElementCategory::Decoration;
    strip.kind = kind;
    strip.indexPath = indexPath;
    // Drawn behind the cells.
    strip.zIndex = -100;
    // The index path's item is the row number.
    strip.frame = stripFrame(indexPath.item, collectionViewContentSize().width());
    return strip;
}

QRect ShelfCollectionViewLayout::stripFrame(int row, int width) const {
    const int rowHeight = currentRowHeight();
    const int firstRowOffset = sectionInset().top();
    const int spacing = minimumLineSpacing();
    if (row <= 0)
        return QRect(0, firstRowOffset - spacing, width, rowHeight + spacing);
    return QRect(0, firstRowOffset + row * rowHeight, width, rowHeight);
}

int ShelfCollectionViewLayout::stripRowAt(int y) const {
    // Inverts the strip frames: y 175 with top 10 and row height 160 gives row 1. Points above the
    // first row fall in row 0.
    return std::max(0, (y - sectionInset().top()) / currentRowHeight());
}
