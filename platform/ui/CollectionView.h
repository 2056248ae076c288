#pragma once

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/RefreshControl.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

class QScrollBar;

namespace ui {

class CollectionView;

// Answers what the view shows. Held by plain pointer: the owner of the view (its controller) is also
// the owner of its data source and outlives it.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView& view, int section) = 0;
    // Answers a cell from CollectionView::dequeueReusableCell, configured for `indexPath`.
    virtual CollectionViewCell* cellForItemAt(CollectionView& view, const IndexPath& indexPath) = 0;
    // Fills a decoration view the layout asked for (a header title, a themed strip).
    virtual void configureDecorationView(CollectionView&, CollectionReusableView*, const QString& /*kind*/,
                                         const IndexPath&) {}
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual bool shouldSelectItemAt(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItemAt(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItemAt(CollectionView&, const IndexPath&) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell*, const IndexPath&) {}
};

// A scrolling view of real cell widgets placed by a layout. Only the cells inside the viewport (and
// a margin of a quarter viewport on each side, so a small scroll does not create anything) exist
// as visible widgets; cells that leave are hidden and kept per reuse identifier for the next
// dequeueReusableCell.
class CollectionView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CellFactory = std::function<CollectionViewCell*()>;
    using ReusableViewFactory = std::function<CollectionReusableView*()>;

    explicit CollectionView(CollectionViewLayout* layout, QWidget* parent = nullptr);
    ~CollectionView() override;

    CollectionViewLayout* collectionViewLayout() const { return m_layout; }
    // Takes ownership of `layout`; the previous layout is deleted.
    void setCollectionViewLayout(CollectionViewLayout* layout);

    CollectionViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(CollectionViewDataSource* dataSource);
    CollectionViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(CollectionViewDelegate* delegate) { m_delegate = delegate; }

    void registerCell(const QString& identifier, CellFactory factory);
    void registerDecorationView(const QString& kind, ReusableViewFactory factory);
    // Answers a recycled cell of `identifier`, or a new one from its factory; prepareForReuse() has run.
    // An identifier nobody registered is a programming error and ends the process.
    CollectionViewCell* dequeueReusableCell(const QString& identifier, const IndexPath& indexPath);

    int numberOfSections() const { return int(m_itemCounts.size()); }
    int numberOfItemsInSection(int section) const;

    void reloadData();
    // Applies the insertions, deletions and reloads that `updates` records as one change: deletions
    // and reloads name old positions, insertions new ones. When the counts the data source reports
    // afterwards do not match, the view warns and reloads everything.
    void performBatchUpdates(const std::function<void()>& updates);
    void insertItems(const QList<IndexPath>& indexPaths);
    void deleteItems(const QList<IndexPath>& indexPaths);
    void reloadItems(const QList<IndexPath>& indexPaths);
    void insertSections(const QList<int>& sections);
    void deleteSections(const QList<int>& sections);
    void reloadSections(const QList<int>& sections);
    // Tells the view that the data source already moved one item; the cells follow without a reload.
    void moveItem(const IndexPath& from, const IndexPath& to);

    // `point` in content coordinates (viewport point + contentOffset()).
    std::optional<IndexPath> indexPathForItemAtPoint(const QPoint& point) const;
    CollectionViewCell* cellForItemAt(const IndexPath& indexPath) const;
    QList<CollectionViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleItems() const;
    QList<CollectionReusableView*> visibleDecorationViews() const;

    QPoint contentOffset() const;
    void setContentOffset(const QPoint& offset);
    QSize contentSize() const;
    void scrollToItem(const IndexPath& indexPath);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    void selectItem(const IndexPath& indexPath);
    void deselectItem(const IndexPath& indexPath);
    QList<IndexPath> indexPathsForSelectedItems() const;

    // Keeps a band of the view free around the items (the viewport), where the owner places a bar of its own (a
    // search bar above a shelf). The items are laid out and hit-tested inside the rest.
    void setViewportInsets(const QMargins& insets) { setViewportMargins(insets); }

    // Adds a pull-to-refresh control over the top of the view (owned by the view); null removes it.
    void setRefreshControl(RefreshControl* control);
    RefreshControl* refreshControl() const { return m_refreshControl; }

    // Places the elements now instead of on the next pass; tests and benchmarks call it after changes.
    void layoutIfNeeded();
    void setNeedsLayout();

    // Cells made by the factories since construction: the measure of reuse.
    int cellsCreated() const { return m_cellsCreated; }

    // A gesture that took over the press (a drag, a pull, a swipe) makes sure the press neither
    // selects nor scrolls any more.
    void cancelPendingTap();
    bool isDragScrolling() const { return m_dragScrolling; }

    // How close to the end of the content the bottom of the viewport must come for reachedEnd(): the content
    // height less this lies above the viewport's bottom edge. The default asks for the last point to show.
    int nearEndThreshold() const { return m_nearEndThreshold; }
    void setNearEndThreshold(int points) { m_nearEndThreshold = points; }
    bool isNearEnd() const;
    // The scroll bar a mouse user drags; it lies over the right edge of the items and shows while they overflow.
    QScrollBar* overlayScrollBar() const { return m_overlayBar; }

signals:
    void contentOffsetChanged(QPoint offset);
    // The user, or the program, scrolled to within nearEndThreshold() of the end: by the end of a drag, the wheel
    // or a touchpad, the scroll bar, the keys (arrows, Page Down, End, Space) or setContentOffset. A wheel turn or
    // key press towards the end while already there (also when everything fits) says it again, so a paged list
    // asks for its next page by any of these. A drag says it once, when it ends, as on a touch screen.
    void reachedEnd();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct PendingUpdates {
        std::set<int> insertedSections, deletedSections, reloadedSections;
        std::set<IndexPath> insertedItems, deletedItems, reloadedItems;
    };
    void recountItems();
    void updateScrollBars();
    void placeElements();
    void enqueueCell(CollectionViewCell* cell);
    void enqueueDecoration(CollectionReusableView* view);
    // Hides the pooled views that the pass which let them go did not take again.
    void hidePooledViews();
    void applyUpdates(const PendingUpdates& updates);
    void setCellSelected(const IndexPath& indexPath, bool selected);
    void placeOverlayScrollBar();
    void reportIfNearEnd();

    QPointer<CollectionViewLayout> m_layout;
    CollectionViewDataSource* m_dataSource = nullptr;
    CollectionViewDelegate* m_delegate = nullptr;
    std::vector<int> m_itemCounts;
    QHash<QString, CellFactory> m_cellFactories;
    QHash<QString, ReusableViewFactory> m_decorationFactories;
    QHash<QString, QList<CollectionViewCell*>> m_cellPool;
    QHash<QString, QList<CollectionReusableView*>> m_decorationPool;
    std::map<IndexPath, CollectionViewCell*> m_visibleCells;
    std::map<std::pair<QString, IndexPath>, CollectionReusableView*> m_visibleDecorations;
    std::set<IndexPath> m_selected;
    std::vector<PendingUpdates> m_batches;
    QPointer<RefreshControl> m_refreshControl;
    int m_cellsCreated = 0;
    bool m_layoutQueued = false;
    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;
    std::optional<QPoint> m_pressPoint;    // a press that is still a tap
    std::optional<QPoint> m_scrollAnchor;  // a press that may still scroll the content
    int m_scrollStartOffset = 0;
    bool m_dragScrolling = false;
    int m_nearEndThreshold = 1;
    // Set while the range follows the content: an offset clamped by a shorter content is nobody's scroll.
    bool m_adjustingRange = false;
    // Set while the wheel or a key scrolls, which reports the end itself once it is done.
    bool m_inputScrolling = false;
    QScrollBar* m_overlayBar = nullptr;
};

}  // namespace ui
