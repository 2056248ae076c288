#pragma once

#include "platform/ui/TableView.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ui {

class OutlineView;

// An item of an outline: any pointer the data source hands out that stays valid until its next reloadOutline();
// nullptr stands for the invisible root.
using OutlineItem = const void*;

class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    virtual int numberOfChildrenOfItem(OutlineView& outline, OutlineItem item) = 0;
    virtual OutlineItem childOfItem(OutlineView& outline, int index, OutlineItem item) = 0;
    // Answers a cell from TableView::dequeueReusableCell, configured for `item`.
    virtual TableViewCell* cellForItem(OutlineView& outline, OutlineItem item, const IndexPath& indexPath) = 0;
    // By default an item with children can expand.
    virtual bool isItemExpandable(OutlineView& outline, OutlineItem item) {
        return numberOfChildrenOfItem(outline, item) > 0;
    }
};

class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;
    // A negative answer keeps the table's rowHeight().
    virtual int heightForItem(OutlineView&, OutlineItem) { return -1; }
    virtual void willExpandItem(OutlineView&, OutlineItem) {}
    virtual void willCollapseItem(OutlineView&, OutlineItem) {}
    virtual void didSelectItem(OutlineView&, OutlineItem) {}
};

// A table whose rows are the items of a tree: the root's children, and below each expanded item its children, one
// level deeper. Children are asked for only when their parent expands, so a large tree that is mostly collapsed
// costs nothing. The shown rows are kept as a flat list, which the table's row layout reads like any list.
//
// A tap on a row that can expand opens or closes it. Collapsing an item keeps the expanded state of the items below it:
// expanded again, it shows them as they were. The walks over the tree keep their own stack, so however deep the data
// source's tree is, nothing recurses.
class OutlineView : public TableView {
    Q_OBJECT

public:
    explicit OutlineView(QWidget* parent = nullptr);
    ~OutlineView() override;

    OutlineViewDataSource* outlineDataSource() const { return m_outlineDataSource; }
    void setOutlineDataSource(OutlineViewDataSource* dataSource);
    OutlineViewDelegate* outlineDelegate() const { return m_outlineDelegate; }
    void setOutlineDelegate(OutlineViewDelegate* delegate);

    // Asks the data source for the root level again and forgets every expansion: the items of the old tree may be
    // gone.
    void reloadOutline();
    // Redraws the shown rows with what the data source answers for them now; the tree's shape stays.
    void reloadVisibleRows();
    // Redraws the row of `item` if it is shown.
    void reloadItem(OutlineItem item);

    // Expands the item (and with `expandChildren` every item below it); the delegate hears of each item that
    // expands before it does. An item that is not shown is marked and appears expanded once its parent shows it.
    void expandItem(OutlineItem item, bool expandChildren = false);
    void collapseItem(OutlineItem item);
    // Every item of the tree expanded, in one pass over the tree.
    void expandAll();
    // Every expanded item collapsed, each announced to the delegate.
    void collapseAll();
    bool isItemExpanded(OutlineItem item) const { return m_expanded.count(item) > 0; }

    // Several expansions and collapses as one redraw.
    void beginUpdates();
    void endUpdates();

    int numberOfRows() const { return int(m_rows.size()); }
    OutlineItem itemForRow(int row) const;
    // -1 when the item is not shown.
    int rowForItem(OutlineItem item) const;
    // The depth of a shown item: 0 for the root's children; -1 when it is not shown.
    int levelForItem(OutlineItem item) const;
    int levelForRow(int row) const { return row >= 0 && row < int(m_rows.size()) ? m_rows[row].level : -1; }
    // Items in the rows on screen.
    std::vector<OutlineItem> visibleItems() const;

private:
    class Adapter;
    struct Row {
        OutlineItem item;
        int level;
    };

    // Appends `item`'s shown descendants (children of it and of every expanded one below) at `level` + 1.
    void appendShownDescendants(OutlineItem item, int level, std::vector<Row>& rows, bool expandEverything);
    void rowsChanged();
    const std::unordered_map<OutlineItem, int>& rowIndex() const;

    std::unique_ptr<Adapter> m_adapter;
    OutlineViewDataSource* m_outlineDataSource = nullptr;
    OutlineViewDelegate* m_outlineDelegate = nullptr;
    std::vector<Row> m_rows;
    std::unordered_set<OutlineItem> m_expanded;
    mutable std::unordered_map<OutlineItem, int> m_rowIndex;
    mutable bool m_rowIndexDirty = true;
    int m_updateDepth = 0;
    bool m_reloadPending = false;
};

}  // namespace ui
