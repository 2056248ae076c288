/*
 * Flattens a tree served by an OutlineViewDataSource into a list of rows, each an item with its
 * depth, and feeds that list to the inherited table through a private adapter that answers the
 * table's data source and delegate calls. Expanding or collapsing an item splices the rows below
 * it into or out of m_rows, while expandAll rebuilds the whole list in one walk. Every change to
 * m_rows ends in rowsChanged, which marks the item-to-row map stale and reloads the table, or
 * defers that reload while beginUpdates and endUpdates are nested. The set of expanded items
 * outlives a collapse but is cleared by reloadOutline.
 */
#include "platform/ui/OutlineView.h"

#include <algorithm>

namespace ui {

// Speaks the table's protocols for the outline's own data source and delegate, row by row.
class OutlineView::Adapter : public TableViewDataSource, public TableViewDelegate {
public:
    // The adapter keeps a plain pointer back to its outline; the outline owns it through
    // m_adapter, so the adapter cannot outlive it.
    explicit Adapter(OutlineView* outline) : m_outline(outline) {}

    // The outline has a single section: the section argument is ignored and the count is the
    // length of the flat row list.
    int numberOfRowsInSection(TableView&, int) override { return m_outline->numberOfRows(); }
    TableViewCell* cellForRowAt(TableView&, const IndexPath& indexPath) override {
        // Without an outline data source the table gets no cell at all.
        if (!m_outline->m_outlineDataSource)
            return nullptr;
        return m_outline->m_outlineDataSource->cellForItem(*m_outline, m_outline->itemForRow(indexPath.row()),
                                                           indexPath);
    }
    int heightForRowAt(TableView&, const IndexPath& indexPath) override {
        // With no delegate, -1 tells the table to keep its rowHeight().
        if (!m_outline->m_outlineDelegate)
            return -1;
        return m_outline->m_outlineDelegate->heightForItem(*m_outline, m_outline->itemForRow(indexPath.row()));
    }
    // A tap on a row that can expand opens or closes it; rows do not stay selected.
    void didSelectRowAt(TableView&, const IndexPath& indexPath) override {
        // An out-of-range row yields nullptr, which neither expands nor collapses but is still
        // passed to didSelectItem.
        const OutlineItem item = m_outline->itemForRow(indexPath.row());
        m_outline->deselectRow(indexPath);
        // The default isItemExpandable asks the data source for the item's child count, so the
        // check may cost a data source call per tap.
        if (m_outline->m_outlineDataSource && item &&
            m_outline->m_outlineDataSource->isItemExpandable(*m_outline, item)) {
            if (m_outline->isItemExpanded(item))
                m_outline->collapseItem(item);
            else
                m_outline->expandItem(item);
        }
        // The delegate hears of the selection after the toggle, so it already sees the new rows.
        if (m_outline->m_outlineDelegate)
            m_outline->m_outlineDelegate->didSelectItem(*m_outline, item);
    }

private:
    OutlineView* m_outline;
};

// The table's own data source and delegate are both the adapter; clients hook in through
// setOutlineDataSource and setOutlineDelegate instead.
OutlineView::OutlineView(QWidget* parent) : TableView(parent), m_adapter(std::make_unique<Adapter>(this)) {
    TableView::setDataSource(m_adapter.get());
    TableView::setDelegate(m_adapter.get());
}

OutlineView::~OutlineView() {
    // The table must not ask an adapter that is gone while it is torn down.
    TableView::setDelegate(nullptr);
}

void OutlineView::setOutlineDataSource(OutlineViewDataSource* dataSource) {
    // A new data source drops every expansion and rebuilds the root rows, since items handed out
    // by the old one may be gone.
    m_outlineDataSource = dataSource;
    reloadOutline();
}

void OutlineView::setOutlineDelegate(OutlineViewDelegate* delegate) {
    m_outlineDelegate = delegate;
    // A new delegate can only change row heights, so the rows are kept and just the layout is
    // redone.
    collectionViewLayout()->invalidateLayout();
}

void OutlineView::reloadOutline() {
    // Expansions are forgotten because an OutlineItem is only guaranteed valid until the next
    // reloadOutline.
    m_expanded.clear();
    m_rows.clear();
    if (m_outlineDataSource) {
        const int count = m_outlineDataSource->numberOfChildrenOfItem(*this, nullptr);
        // A negative count reserves nothing and the loop below adds no rows.
        m_rows.reserve(std::max(0, count));
        // The root's children start at level 0 and nothing is expanded yet, so no deeper item is
        // asked for.
        for (int i = 0; i < count; ++i)
            m_rows.push_back(Row{m_outlineDataSource->childOfItem(*this, i, nullptr), 0});
    }
    rowsChanged();
}

void OutlineView::reloadVisibleRows() {
    QList<IndexPath> rows = indexPathsForVisibleItems();
    // With nothing on screen there is nothing to redraw.
    if (!rows.isEmpty())
        reloadRows(rows);
}

void OutlineView::reloadItem(OutlineItem item) {
    const int row = rowForItem(item);
    // An item that is not shown has row -1 and is skipped; the section is always 0.
    if (row >= 0)
        reloadRows({IndexPath::forRow(row, 0)});
}

// Walks depth first with an explicit stack, each frame remembering which child comes next, so rows
// come out in display order: if A has children B and C and B is expanded with child D, the rows
// are B at level + 1, D at level + 2, then C at level + 1. With expandEverything each expandable
// child not yet expanded is announced to the delegate and marked before its children are listed.
void OutlineView::appendShownDescendants(OutlineItem item, int level, std::vector<Row>& rows, bool expandEverything) {
    if (!m_outlineDataSource)
        return;
    struct Frame {
        OutlineItem item;
        int level;
        int count;
        int next = 0;
    };
    // The items on the path from `item` down to the one being listed: a data source whose tree leads back into
    // itself would otherwise list for ever.
    std::unordered_set<OutlineItem> path{item};
    // The child count of `item` is asked once here, and each expanded child's count once when its
    // frame is pushed.
    std::vector<Frame> stack{{item, level, m_outlineDataSource->numberOfChildrenOfItem(*this, item)}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // An exhausted frame leaves the path, so the same item may still be listed in a sibling
        // subtree; the set only blocks an item's own ancestors.
        if (frame.next >= frame.count) {
            path.erase(frame.item);
            stack.pop_back();
            continue;
        }
        // frame.next is advanced before any push_back, because the push may move the stack's
        // storage.
        const OutlineItem child = m_outlineDataSource->childOfItem(*this, frame.next++, frame.item);
        const int childLevel = frame.level + 1;
        rows.push_back(Row{child, childLevel});
        // An item that is its own ancestor still gets a row, but the walk does not go below it: if
        // A lists A as a child, A shows once more one level deeper and stops.
        if (path.count(child))
            continue;
        if (expandEverything && !m_expanded.count(child) && m_outlineDataSource->isItemExpandable(*this, child)) {
            if (m_outlineDelegate)
                m_outlineDelegate->willExpandItem(*this, child);
            m_expanded.insert(child);
        }
        if (m_expanded.count(child)) {
            const int count = m_outlineDataSource->numberOfChildrenOfItem(*this, child);
            // An expanded item without children pushes no frame.
            if (count > 0) {
                path.insert(child);
                // `frame` may dangle after this push; it is not used again in this pass.
                stack.push_back(Frame{child, childLevel, count});
            }
        }
    }
}

void OutlineView::expandItem(OutlineItem item, bool expandChildren) {
    if (!m_outlineDataSource || item == nullptr)
        return;
    const bool wasExpanded = m_expanded.count(item) > 0;
    // An item already expanded is left alone unless expandChildren asks for the walk to expand its
    // descendants too.
    if (wasExpanded && !expandChildren)
        return;
    if (!wasExpanded) {
        if (m_outlineDelegate)
            m_outlineDelegate->willExpandItem(*this, item);
        m_expanded.insert(item);
    }
    const int row = rowForItem(item);
    // An item not shown stays marked expanded with no rows changed and no reload, and appears
    // expanded once its parent lists it.
    if (row < 0)
        return;
    const int level = m_rows[row].level;
    std::vector<Row> below;
    // The new rows are gathered first, so m_rows is not touched while the data source is being
    // asked.
    appendShownDescendants(item, level, below, expandChildren);
    auto first = m_rows.begin() + row + 1;
    // The rows below an item run up to the first row at its level or shallower: for an item in row
    // 3 at level 1, with rows 4 to 6 at levels 2, 3, 2 and row 7 at level 1, rows 4 to 6 are
    // replaced.
    auto last = std::find_if(first, m_rows.end(), [level](const Row& other) { return other.level <= level; });
    // The iterator that erase returns marks the same spot, where the new rows are inserted.
    first = m_rows.erase(first, last);
    m_rows.insert(first, below.begin(), below.end());
    rowsChanged();
}

void OutlineView::collapseItem(OutlineItem item) {
    // Only an expanded item collapses, and the delegate hears of it before its state changes;
    // items below keep their own marks in m_expanded, so expanding again restores them.
    if (!m_expanded.count(item))
        return;
    if (m_outlineDelegate)
        m_outlineDelegate->willCollapseItem(*this, item);
    m_expanded.erase(item);
    const int row = rowForItem(item);
    // An item not shown is only unmarked; no rows change.
    if (row < 0)
        return;
    const int level = m_rows[row].level;
    auto first = m_rows.begin() + row + 1;
    // The same boundary as in expandItem: the run ends at the first row no deeper than the item.
    auto last = std::find_if(first, m_rows.end(), [level](const Row& other) { return other.level <= level; });
    m_rows.erase(first, last);
    rowsChanged();
}

void OutlineView::expandAll() {
    if (!m_outlineDataSource)
        return;
    std::vector<Row> rows;
    // The current row count is only a starting capacity; the list may grow past it.
    rows.reserve(m_rows.size());
    const int count = m_outlineDataSource->numberOfChildrenOfItem(*this, nullptr);
    for (int i = 0; i < count; ++i) {
        const OutlineItem root = m_outlineDataSource->childOfItem(*this, i, nullptr);
        rows.push_back(Row{root, 0});
        // Roots already expanded are not announced again; unexpandable roots get a row but no
        // descendants.
        if (!m_expanded.count(root) && m_outlineDataSource->isItemExpandable(*this, root)) {
            if (m_outlineDelegate)
                m_outlineDelegate->willExpandItem(*this, root);
            m_expanded.insert(root);
        }
        if (m_expanded.count(root))
            appendShownDescendants(root, 0, rows, true);
    }
    // The rebuilt list replaces the old one wholesale instead of being spliced in.
    m_rows = std::move(rows);
    rowsChanged();
}

void OutlineView::collapseAll() {
    // In row order, so the delegate hears of the outer items first.
    for (const Row& row : m_rows) {
        // Only expanded items that are shown are announced; those under a collapsed parent are
        // unmarked silently by the clear below.
        if (m_expanded.count(row.item) && m_outlineDelegate)
            m_outlineDelegate->willCollapseItem(*this, row.item);
    }
    m_expanded.clear();
    // Level 0 rows are the root's children and are the only ones kept.
    std::erase_if(m_rows, [](const Row& row) { return row.level > 0; });
    rowsChanged();
}

void OutlineView::beginUpdates() {
    // A counter, so nested batches only reload once the outermost one ends.
    ++m_updateDepth;
}

void OutlineView::endUpdates() {
    // An extra endUpdates at depth 0 does nothing; the outermost one reloads only if rows changed
    // in between.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_reloadPending) {
        m_reloadPending = false;
        reloadData();
    }
}

OutlineItem OutlineView::itemForRow(int row) const {
    // Out-of-range rows answer nullptr, the same value that stands for the root.
    return row >= 0 && row < int(m_rows.size()) ? m_rows[row].item : nullptr;
}

// Rebuilt lazily from m_rows only after rowsChanged marks it stale; it is mutable so const lookups
// can build it. emplace keeps the first occurrence, so an item shown twice maps to its upper row.
const std::unordered_map<OutlineItem, int>& OutlineView::rowIndex() const {
    if (m_rowIndexDirty) {
        m_rowIndex.clear();
        m_rowIndex.reserve(m_rows.size());
        for (int i = 0; i < int(m_rows.size()); ++i)
            m_rowIndex.emplace(m_rows[i].item, i);
        m_rowIndexDirty = false;
    }
    return m_rowIndex;
}

int OutlineView::rowForItem(OutlineItem item) const {
    const auto& index = rowIndex();
    const auto found = index.find(item);
    return found == index.end() ? -1 : found->second;
}

int OutlineView::levelForItem(OutlineItem item) const {
    const int row = rowForItem(item);
    // Level comes from the item's row, so an item not shown answers -1.
    return row < 0 ? -1 : m_rows[row].level;
}

std::vector<OutlineItem> OutlineView::visibleItems() const {
    std::vector<OutlineItem> items;
    // Items come in the order the table lists its visible index paths.
    for (const IndexPath& indexPath : indexPathsForVisibleItems())
        items.push_back(itemForRow(indexPath.row()));
    return items;
}

void OutlineView::rowsChanged() {
    // The map is marked stale even when the reload is deferred, so rowForItem inside a batch reads
    // the new rows.
    m_rowIndexDirty = true;
    if (m_updateDepth > 0) {
        m_reloadPending = true;
        return;
    }
    reloadData();
}

}  // namespace ui
