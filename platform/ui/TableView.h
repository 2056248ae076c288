#pragma once

#include "platform/ui/CollectionView.h"
#include "platform/ui/TableViewCell.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace ui {

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView& table, int section) = 0;
    // Answers a cell from TableView::dequeueReusableCell, configured for `indexPath`.
    virtual TableViewCell* cellForRowAt(TableView& table, const IndexPath& indexPath) = 0;
    // An empty title means the section has no header.
    virtual QString titleForHeaderInSection(TableView&, int) { return {}; }
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // A negative answer keeps the table's rowHeight().
    virtual int heightForRowAt(TableView&, const IndexPath&) { return -1; }
    virtual void willDisplayCell(TableView&, TableViewCell*, const IndexPath&) {}
    virtual void didSelectRowAt(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAt(TableView&, const IndexPath&) {}
    // Buttons revealed by swiping the row to the left; none means the row does not swipe.
    virtual QList<SwipeAction> trailingSwipeActionsForRowAt(TableView&, const IndexPath&) { return {}; }
};

// A section header drawn by the screen that shows the table (TableView::registerHeaderView): the table makes it
// from the screen's factory, recycles it like a row and hands it the section's title.
class TableViewHeaderView : public CollectionReusableView {
    Q_OBJECT
public:
    using CollectionReusableView::CollectionReusableView;
    virtual void setTitle(const QString& title) = 0;
};

// A single-column list of rows in sections. It is a collection view with a row layout, so rows are
// recycled the same way and only those on screen exist. Below and between its rows it shows the theme's light
// background (ui::Appearance), following a theme that changes, unless its screen gave the viewport a colour of its own.
// Swiping a row left reveals its swipe actions; a right click opens a context menu with the same actions for mouse
// users.
class TableView : public CollectionView {
    Q_OBJECT
public:
    static constexpr int kDefaultRowHeight = 44;
    static constexpr int kDefaultHeaderHeight = 32;
    static inline const QString kHeaderKind = QStringLiteral("ui.table.sectionHeader");

    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    TableViewDataSource* dataSource() const { return m_tableDataSource; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return m_tableDelegate; }
    void setDelegate(TableViewDelegate* delegate);

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    int sectionHeaderHeight() const { return m_headerHeight; }
    void setSectionHeaderHeight(int height);
    // Section headers made by `factory` instead of the plain titled strip; an empty factory brings the strip
    // back. Call it before the table shows its first headers: those already made stay until they are recycled.
    void registerHeaderView(std::function<TableViewHeaderView*()> factory);

    TableViewCell* dequeueReusableCell(const QString& identifier, const IndexPath& indexPath);
    TableViewCell* cellForRowAt(const IndexPath& indexPath) const;
    int numberOfRowsInSection(int section) const { return numberOfItemsInSection(section); }
    // Content coordinates.
    QRect rectForRow(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForRowAtPoint(const QPoint& point) const {
        return indexPathForItemAtPoint(point);
    }

    void reloadRows(const QList<IndexPath>& indexPaths) { reloadItems(indexPaths); }
    void insertRows(const QList<IndexPath>& indexPaths) { insertItems(indexPaths); }
    void deleteRows(const QList<IndexPath>& indexPaths) { deleteItems(indexPaths); }

    void selectRow(const IndexPath& indexPath) { selectItem(indexPath); }
    void deselectRow(const IndexPath& indexPath) { deselectItem(indexPath); }
    std::optional<IndexPath> indexPathForSelectedRow() const;
    QList<IndexPath> indexPathsForSelectedRows() const { return indexPathsForSelectedItems(); }

    // The row whose swipe buttons show, if any.
    std::optional<IndexPath> swipedRow() const;
    void openSwipeActions(const IndexPath& indexPath);
    void closeSwipeActions();
    // The swipe actions of the row as a menu (owned by the table, deleted when closed); null when
    // the row has none. contextMenuEvent pops it up without blocking.
    QMenu* contextMenuForRow(const IndexPath& indexPath);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Adapter;
    bool prepareSwipe(const IndexPath& indexPath);
    // The theme's light background below and between the rows and behind the plain headers.
    void applyThemeBackground();

    std::unique_ptr<Adapter> m_adapter;
    TableViewDataSource* m_tableDataSource = nullptr;
    TableViewDelegate* m_tableDelegate = nullptr;
    int m_rowHeight = kDefaultRowHeight;
    int m_headerHeight = kDefaultHeaderHeight;
    std::optional<IndexPath> m_openSwipe;
    // A press that may become a swipe: the row, where it started and the row's offset then.
    std::optional<IndexPath> m_swipeCandidate;
    QPoint m_swipeStart;
    int m_swipeStartOffset = 0;
    bool m_swiping = false;
    QColor m_themeBackground;
};

}  // namespace ui
