#include "platform/ui/CollectionView.h"

#include "platform/ui/RefreshControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>

namespace ui {

namespace {

// A press that moves further than this is a scroll or a drag, not a tap.
constexpr int kTapSlop = 10;

int countBelow(const std::set<int>& values, int limit) {
    return int(std::distance(values.begin(), values.lower_bound(limit)));
}

// Maps an old index to its new one: removed indices (old space) close their gaps, then inserted
// indices (new space, ascending) open theirs.
int shiftIndex(int index, const std::set<int>& removedOld, const std::set<int>& insertedNew) {
    int result = index - countBelow(removedOld, index);
    for (int inserted : insertedNew)
        if (inserted <= result)
            ++result;
    return result;
}

// The overlay scroll bar's width: a mouse can take its handle, and it hides little of the items under it.
constexpr int kOverlayBarWidth = 10;

// A scroll bar drawn as a slim handle only, over the items' right edge, as touch screens show their scroll
// indicator; it takes presses, drags and clicks on its track like any scroll bar.
class OverlayScrollBar : public QScrollBar {
public:
    explicit OverlayScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
        setFocusPolicy(Qt::NoFocus);
        // The style's menu (scroll here, top, bottom) speaks the toolkit's language, not the app's; the keys and
        // the wheel do the same.
        setContextMenuPolicy(Qt::PreventContextMenu);
        setAttribute(Qt::WA_Hover);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlpha(isSliderDown() || underMouse() ? 160 : 100);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const qreal radius = (kOverlayBarWidth - 4) / 2.0;
        painter.drawRoundedRect(QRectF(handle).adjusted(2, 1, -2, -1), radius, radius);
    }
};

}  // namespace

CollectionView::CollectionView(CollectionViewLayout* layout, QWidget* parent) : QAbstractScrollArea(parent) {
    // Content is scrolled by dragging it, as on a touch screen, or with the wheel, the keys and a slim scroll
    // bar over the items; a scroll bar beside them that came and went with the content height would also change
    // the width the layout fills.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    m_overlayBar = new OverlayScrollBar(this);
    m_overlayBar->setObjectName(QStringLiteral("overlayScrollBar"));
    m_overlayBar->hide();
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_overlayBar, &QAbstractSlider::setValue);
    connect(m_overlayBar, &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    setCollectionViewLayout(layout);
}

CollectionView::~CollectionView() {
    // The refresh control and the layout filter the viewport's events and look at this view while doing
    // so. The widget base class still sends events (hide, close) after this destructor has run, when the
    // object is no longer a collection view: the helpers the view owns go first, while the view is whole.
    delete m_refreshControl;
    delete m_layout;
}

void CollectionView::setCollectionViewLayout(CollectionViewLayout* layout) {
    if (m_layout == layout)
        return;
    delete m_layout;
    m_layout = layout;
    if (m_layout) {
        m_layout->setParent(this);
        m_layout->attachToCollectionView(this);
    }
    setNeedsLayout();
}

void CollectionView::setDataSource(CollectionViewDataSource* dataSource) {
    m_dataSource = dataSource;
    reloadData();
}

void CollectionView::registerCell(const QString& identifier, CellFactory factory) {
    m_cellFactories.insert(identifier, std::move(factory));
}

void CollectionView::registerDecorationView(const QString& kind, ReusableViewFactory factory) {
    m_decorationFactories.insert(kind, std::move(factory));
}

CollectionViewCell* CollectionView::dequeueReusableCell(const QString& identifier, const IndexPath& indexPath) {
    CollectionViewCell* cell = nullptr;
    QList<CollectionViewCell*>& pool = m_cellPool[identifier];
    if (!pool.isEmpty()) {
        cell = pool.takeLast();
        cell->prepareForReuse();
    } else {
        const auto factory = m_cellFactories.constFind(identifier);
        // Like a null dereference, a missing registration is a bug to fix, not a state to recover from.
        if (factory == m_cellFactories.constEnd())
            qFatal("CollectionView: no cell registered for identifier %s", qPrintable(identifier));
        cell = (*factory)();
        cell->setParent(viewport());
        cell->setReuseIdentifier(identifier);
        ++m_cellsCreated;
    }
    cell->setIndexPath(indexPath);
    return cell;
}

int CollectionView::numberOfItemsInSection(int section) const {
    return section >= 0 && section < int(m_itemCounts.size()) ? m_itemCounts[section] : 0;
}

void CollectionView::recountItems() {
    m_itemCounts.clear();
    if (!m_dataSource)
        return;
    const int sections = std::max(0, m_dataSource->numberOfSections(*this));
    for (int s = 0; s < sections; ++s)
        m_itemCounts.push_back(std::max(0, m_dataSource->numberOfItemsInSection(*this, s)));
}

void CollectionView::reloadData() {
    for (auto& [indexPath, cell] : m_visibleCells)
        enqueueCell(cell);
    m_visibleCells.clear();
    for (auto& [key, view] : m_visibleDecorations)
        enqueueDecoration(view);
    m_visibleDecorations.clear();
    recountItems();
    std::erase_if(m_selected, [this](const IndexPath& ip) { return ip.item >= numberOfItemsInSection(ip.section); });
    hidePooledViews();
    if (m_layout)
        m_layout->invalidateLayout();
    // A view that is not on screen (a screen being loaded, before its container gave it its size) places nothing now:
    // its cells would be made and configured for a size that is not the shown one, and again once that is known. The
    // queued pass places them, or showing the view, or layoutIfNeeded() for a caller that needs them at once.
    if (isVisible())
        layoutIfNeeded();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates) {
    m_batches.emplace_back();
    if (updates)
        updates();
    const PendingUpdates batch = std::move(m_batches.back());
    m_batches.pop_back();
    if (m_batches.empty()) {
        applyUpdates(batch);
        return;
    }
    // A nested batch folds into the one around it.
    PendingUpdates& outer = m_batches.back();
    outer.insertedSections.insert(batch.insertedSections.begin(), batch.insertedSections.end());
    outer.deletedSections.insert(batch.deletedSections.begin(), batch.deletedSections.end());
    outer.reloadedSections.insert(batch.reloadedSections.begin(), batch.reloadedSections.end());
    outer.insertedItems.insert(batch.insertedItems.begin(), batch.insertedItems.end());
    outer.deletedItems.insert(batch.deletedItems.begin(), batch.deletedItems.end());
    outer.reloadedItems.insert(batch.reloadedItems.begin(), batch.reloadedItems.end());
}

void CollectionView::insertItems(const QList<IndexPath>& indexPaths) {
    performBatchUpdates([&] { m_batches.back().insertedItems.insert(indexPaths.begin(), indexPaths.end()); });
}

void CollectionView::deleteItems(const QList<IndexPath>& indexPaths) {
    performBatchUpdates([&] { m_batches.back().deletedItems.insert(indexPaths.begin(), indexPaths.end()); });
}

void CollectionView::reloadItems(const QList<IndexPath>& indexPaths) {
    performBatchUpdates([&] { m_batches.back().reloadedItems.insert(indexPaths.begin(), indexPaths.end()); });
}

void CollectionView::insertSections(const QList<int>& sections) {
    performBatchUpdates([&] { m_batches.back().insertedSections.insert(sections.begin(), sections.end()); });
}

void CollectionView::deleteSections(const QList<int>& sections) {
    performBatchUpdates([&] { m_batches.back().deletedSections.insert(sections.begin(), sections.end()); });
}

void CollectionView::reloadSections(const QList<int>& sections) {
    performBatchUpdates([&] { m_batches.back().reloadedSections.insert(sections.begin(), sections.end()); });
}

void CollectionView::applyUpdates(const PendingUpdates& updates) {
    const std::vector<int> oldCounts = m_itemCounts;
    recountItems();

    // Old section -> new section, or -1 when its cells cannot be kept.
    std::vector<int> sectionMap(oldCounts.size(), -1);
    for (int s = 0; s < int(oldCounts.size()); ++s)
        if (!updates.deletedSections.contains(s))
            sectionMap[s] = shiftIndex(s, updates.deletedSections, updates.insertedSections);

    bool consistent = int(m_itemCounts.size()) == int(oldCounts.size()) - int(updates.deletedSections.size()) +
                                                      int(updates.insertedSections.size());
    std::map<int, std::set<int>> deletedBySection, insertedBySection;
    for (const IndexPath& ip : updates.deletedItems)
        deletedBySection[ip.section].insert(ip.item);
    for (const IndexPath& ip : updates.insertedItems)
        insertedBySection[ip.section].insert(ip.item);
    for (int s = 0; consistent && s < int(oldCounts.size()); ++s) {
        const int ns = sectionMap[s];
        if (ns < 0 || updates.reloadedSections.contains(s))
            continue;
        const int expected = oldCounts[s] - int(deletedBySection[s].size()) + int(insertedBySection[ns].size());
        consistent = ns < int(m_itemCounts.size()) && m_itemCounts[ns] == expected;
    }
    if (!consistent) {
        qWarning("CollectionView: item counts after a batch update do not match its changes; reloading all data");
        reloadData();
        return;
    }

    auto mapItem = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (ip.section >= int(sectionMap.size()) || sectionMap[ip.section] < 0 ||
            updates.reloadedSections.contains(ip.section) || updates.deletedItems.contains(ip) ||
            updates.reloadedItems.contains(ip))
            return std::nullopt;
        const int ns = sectionMap[ip.section];
        return IndexPath{ns, shiftIndex(ip.item, deletedBySection[ip.section], insertedBySection[ns])};
    };

    std::map<IndexPath, CollectionViewCell*> kept;
    for (auto& [ip, cell] : m_visibleCells) {
        if (const auto moved = mapItem(ip)) {
            cell->setIndexPath(*moved);
            kept.emplace(*moved, cell);
        } else {
            enqueueCell(cell);
        }
    }
    m_visibleCells = std::move(kept);
    std::set<IndexPath> selected;
    for (const IndexPath& ip : m_selected)
        if (const auto moved = mapItem(ip))
            selected.insert(*moved);
    m_selected = std::move(selected);
    // Decorations are cheap and keyed by layout-specific positions; they are simply placed again.
    for (auto& [key, view] : m_visibleDecorations)
        enqueueDecoration(view);
    m_visibleDecorations.clear();
    if (m_layout)
        m_layout->invalidateLayout();
    layoutIfNeeded();
}

void CollectionView::moveItem(const IndexPath& from, const IndexPath& to) {
    if (from == to)
        return;
    auto mapItem = [&](IndexPath ip) {
        if (ip == from)
            return to;
        if (ip.section == from.section && ip.item > from.item)
            --ip.item;
        if (ip.section == to.section && ip.item >= to.item)
            ++ip.item;
        return ip;
    };
    recountItems();
    std::map<IndexPath, CollectionViewCell*> kept;
    for (auto& [ip, cell] : m_visibleCells) {
        const IndexPath moved = mapItem(ip);
        cell->setIndexPath(moved);
        kept.emplace(moved, cell);
    }
    m_visibleCells = std::move(kept);
    std::set<IndexPath> selected;
    for (const IndexPath& ip : m_selected)
        selected.insert(mapItem(ip));
    m_selected = std::move(selected);
    for (auto& [key, view] : m_visibleDecorations)
        enqueueDecoration(view);
    m_visibleDecorations.clear();
    if (m_layout)
        m_layout->invalidateLayout();
    layoutIfNeeded();
}

// A view let go is hidden only once the pass that let it go is over (hidePooledViews): a scroll lets views go and
// takes them again for the elements that come into view in the same pass, and hiding and showing each again cost
// more of a frame than placing it.
void CollectionView::enqueueCell(CollectionViewCell* cell) {
    m_cellPool[cell->reuseIdentifier()].append(cell);
}

void CollectionView::enqueueDecoration(CollectionReusableView* view) {
    m_decorationPool[view->reuseIdentifier()].append(view);
}

void CollectionView::hidePooledViews() {
    for (const QList<CollectionViewCell*>& pool : std::as_const(m_cellPool))
        for (CollectionViewCell* cell : pool)
            if (!cell->isHidden())
                cell->hide();
    for (const QList<CollectionReusableView*>& pool : std::as_const(m_decorationPool))
        for (CollectionReusableView* view : pool)
            if (!view->isHidden())
                view->hide();
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(const QPoint& point) const {
    if (!m_layout)
        return std::nullopt;
    std::optional<LayoutAttributes> best;
    for (const LayoutAttributes& a : m_layout->layoutAttributesForElementsInRect(QRect(point, QSize(1, 1))))
        if (a.category == ElementCategory::Cell && a.frame.contains(point) && (!best || a.zIndex > best->zIndex))
            best = a;
    return best ? std::optional<IndexPath>(best->indexPath) : std::nullopt;
}

CollectionViewCell* CollectionView::cellForItemAt(const IndexPath& indexPath) const {
    const auto it = m_visibleCells.find(indexPath);
    return it == m_visibleCells.end() ? nullptr : it->second;
}

QList<CollectionViewCell*> CollectionView::visibleCells() const {
    QList<CollectionViewCell*> cells;
    for (const auto& [ip, cell] : m_visibleCells)
        cells.append(cell);
    return cells;
}

QList<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    QList<IndexPath> paths;
    for (const auto& [ip, cell] : m_visibleCells)
        paths.append(ip);
    return paths;
}

QList<CollectionReusableView*> CollectionView::visibleDecorationViews() const {
    QList<CollectionReusableView*> views;
    for (const auto& [key, view] : m_visibleDecorations)
        views.append(view);
    return views;
}

QPoint CollectionView::contentOffset() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CollectionView::setContentOffset(const QPoint& offset) {
    layoutIfNeeded();
    horizontalScrollBar()->setValue(offset.x());
    verticalScrollBar()->setValue(offset.y());
}

QSize CollectionView::contentSize() const {
    return m_layout ? m_layout->collectionViewContentSize() : QSize();
}

void CollectionView::scrollToItem(const IndexPath& indexPath) {
    layoutIfNeeded();
    if (!m_layout)
        return;
    if (const auto a = m_layout->layoutAttributesForItem(indexPath)) {
        const int top = contentOffset().y();
        if (a->frame.top() < top)
            setContentOffset(QPoint(0, a->frame.top()));
        else if (a->frame.bottom() >= top + viewport()->height())
            setContentOffset(QPoint(0, a->frame.bottom() + 1 - viewport()->height()));
    }
}

void CollectionView::setCellSelected(const IndexPath& indexPath, bool selected) {
    if (selected)
        m_selected.insert(indexPath);
    else
        m_selected.erase(indexPath);
    if (CollectionViewCell* cell = cellForItemAt(indexPath))
        cell->setSelected(selected);
}

void CollectionView::selectItem(const IndexPath& indexPath) {
    if (!m_allowsMultipleSelection) {
        const std::set<IndexPath> previous = m_selected;
        for (const IndexPath& ip : previous)
            if (ip != indexPath)
                setCellSelected(ip, false);
    }
    setCellSelected(indexPath, true);
}

void CollectionView::deselectItem(const IndexPath& indexPath) {
    setCellSelected(indexPath, false);
}

QList<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return QList<IndexPath>(m_selected.begin(), m_selected.end());
}

void CollectionView::setRefreshControl(RefreshControl* control) {
    if (m_refreshControl == control)
        return;
    delete m_refreshControl;
    m_refreshControl = control;
    if (control)
        control->attachTo(this);
}

void CollectionView::setNeedsLayout() {
    if (m_layoutQueued)
        return;
    m_layoutQueued = true;
    QMetaObject::invokeMethod(this, &CollectionView::layoutIfNeeded, Qt::QueuedConnection);
}

void CollectionView::layoutIfNeeded() {
    m_layoutQueued = false;
    if (!m_layout) {
        hidePooledViews();
        return;
    }
    if (m_layout->needsPrepare()) {
        m_layout->markPrepared();
        m_layout->prepare();
        updateScrollBars();
    }
    placeElements();
}

void CollectionView::updateScrollBars() {
    const QSize content = contentSize();
    const QSize port = viewport()->size();
    m_adjustingRange = true;
    verticalScrollBar()->setPageStep(port.height());
    verticalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, content.height() - port.height()));
    horizontalScrollBar()->setPageStep(port.width());
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - port.width()));
    m_overlayBar->setPageStep(verticalScrollBar()->pageStep());
    m_overlayBar->setSingleStep(verticalScrollBar()->singleStep());
    m_overlayBar->setRange(verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
    m_overlayBar->setValue(verticalScrollBar()->value());
    m_adjustingRange = false;
    placeOverlayScrollBar();
}

void CollectionView::placeOverlayScrollBar() {
    const QRect port = viewport()->geometry();
    m_overlayBar->setGeometry(port.right() + 1 - kOverlayBarWidth, port.top(), kOverlayBarWidth, port.height());
    m_overlayBar->setVisible(m_overlayBar->maximum() > 0);
    if (m_overlayBar->isVisible())
        m_overlayBar->raise();
}

bool CollectionView::isNearEnd() const {
    return contentSize().height() - m_nearEndThreshold < contentOffset().y() + viewport()->height();
}

void CollectionView::reportIfNearEnd() {
    // Only the content size is asked here: a layout still to prepare is prepared, and the elements are where the
    // scroll that asks has just placed them.
    if (m_layout && m_layout->needsPrepare())
        layoutIfNeeded();
    if (isNearEnd())
        emit reachedEnd();
}

void CollectionView::placeElements() {
    const QPoint offset = contentOffset();
    const int margin = viewport()->height() / 4;
    const QRect area = QRect(offset, viewport()->size()).adjusted(0, -margin, 0, margin);
    const QList<LayoutAttributes> attributes =
        m_dataSource ? m_layout->layoutAttributesForElementsInRect(area) : QList<LayoutAttributes>();

    std::set<IndexPath> wantedCells;
    std::set<std::pair<QString, IndexPath>> wantedDecorations;
    for (const LayoutAttributes& a : attributes) {
        if (a.category == ElementCategory::Cell)
            wantedCells.insert(a.indexPath);
        else
            wantedDecorations.insert({a.kind, a.indexPath});
    }
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (wantedCells.contains(it->first)) {
            ++it;
        } else {
            enqueueCell(it->second);
            it = m_visibleCells.erase(it);
        }
    }
    for (auto it = m_visibleDecorations.begin(); it != m_visibleDecorations.end();) {
        if (wantedDecorations.contains(it->first)) {
            ++it;
        } else {
            enqueueDecoration(it->second);
            it = m_visibleDecorations.erase(it);
        }
    }

    for (const LayoutAttributes& a : attributes) {
        const QRect frame = a.frame.translated(-offset);
        if (a.category == ElementCategory::Cell) {
            CollectionViewCell*& cell = m_visibleCells[a.indexPath];
            if (!cell) {
                cell = m_dataSource->cellForItemAt(*this, a.indexPath);
                if (!cell) {
                    m_visibleCells.erase(a.indexPath);
                    continue;
                }
                cell->setIndexPath(a.indexPath);
                cell->setSelected(m_selected.contains(a.indexPath));
                if (m_delegate)
                    m_delegate->willDisplayCell(*this, cell, a.indexPath);
            }
            cell->setGeometry(frame);
            cell->show();
            if (a.zIndex > 0)
                cell->raise();
            continue;
        }
        const auto key = std::make_pair(a.kind, a.indexPath);
        CollectionReusableView*& view = m_visibleDecorations[key];
        if (!view) {
            QList<CollectionReusableView*>& pool = m_decorationPool[a.kind];
            if (!pool.isEmpty()) {
                view = pool.takeLast();
                view->prepareForReuse();
            } else if (const auto factory = m_decorationFactories.constFind(a.kind);
                       factory != m_decorationFactories.constEnd()) {
                view = (*factory)();
                view->setParent(viewport());
                view->setReuseIdentifier(a.kind);
            } else {
                m_visibleDecorations.erase(key);
                continue;
            }
            m_dataSource->configureDecorationView(*this, view, a.kind, a.indexPath);
            view->setGeometry(frame);
            view->show();
            if (a.zIndex < 0)
                view->lower();
        }
        view->setGeometry(frame);
    }
    hidePooledViews();
}

void CollectionView::scrollContentsBy(int, int) {
    placeElements();
    emit contentOffsetChanged(contentOffset());
    // A drag reports where it ends, the wheel and the keys once they are done; the scroll bar and the program
    // report here. A range that shrank with the content moved nobody's view.
    if (!m_adjustingRange && !m_dragScrolling && !m_inputScrolling)
        reportIfNearEnd();
}

void CollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_layout)
        m_layout->invalidateLayout();
    if (m_refreshControl)
        m_refreshControl->updateGeometryInView();
    placeOverlayScrollBar();
}

void CollectionView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // A view shown with a reload or a new size still to place shows its cells in the same turn, at the size it is
    // shown at (its pending resize came first): a picture taken at once finds them there.
    if (m_layoutQueued)
        layoutIfNeeded();
}

void CollectionView::wheelEvent(QWheelEvent* event) {
    const int before = verticalScrollBar()->value();
    m_inputScrolling = true;
    QAbstractScrollArea::wheelEvent(event);
    m_inputScrolling = false;
    // Towards the end when the delta is negative, as the scroll bar reads it (a touchpad set to move the content with
    // the fingers already reports its deltas that way round).
    const int turn = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    const int after = verticalScrollBar()->value();
    if (after > before || (after == before && turn < 0))
        reportIfNearEnd();
}

void CollectionView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Refresh) || event->key() == Qt::Key_F5) {
        // What a pull from the top does, for a keyboard.
        if (m_refreshControl && !m_refreshControl->isRefreshing()) {
            m_refreshControl->triggerRefresh();
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    bool towardsEnd = false;
    m_inputScrolling = true;
    if (event->key() == Qt::Key_End || event->matches(QKeySequence::MoveToEndOfDocument)) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        towardsEnd = true;
        event->accept();
    } else if (event->key() == Qt::Key_Home || event->matches(QKeySequence::MoveToStartOfDocument)) {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        event->accept();
    } else if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        towardsEnd = true;
        event->accept();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        towardsEnd =
            event->isAccepted() && (event->matches(QKeySequence::MoveToNextPage) || event->key() == Qt::Key_Down);
    }
    m_inputScrolling = false;
    if (towardsEnd || bar->value() > before)
        reportIfNearEnd();
}

void CollectionView::mousePressEvent(QMouseEvent* event) {
    m_pressPoint.reset();
    m_scrollAnchor.reset();
    m_dragScrolling = false;
    if (event->button() == Qt::LeftButton) {
        m_pressPoint = event->position().toPoint();
        m_scrollAnchor = event->position().toPoint();
        m_scrollStartOffset = contentOffset().y();
    }
    event->accept();
}

void CollectionView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_scrollAnchor || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint delta = event->position().toPoint() - *m_scrollAnchor;
    if (delta.manhattanLength() > kTapSlop)
        m_pressPoint.reset();
    if (!m_dragScrolling && std::abs(delta.y()) > kTapSlop && std::abs(delta.y()) >= std::abs(delta.x()))
        m_dragScrolling = true;
    if (m_dragScrolling)
        verticalScrollBar()->setValue(m_scrollStartOffset - delta.y());
}

void CollectionView::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = m_pressPoint && event->button() == Qt::LeftButton;
    const bool dragged = m_dragScrolling;
    m_pressPoint.reset();
    m_scrollAnchor.reset();
    m_dragScrolling = false;
    event->accept();
    // The end of a drag, where a touch screen asks whether the list has reached its end.
    if (dragged)
        reportIfNearEnd();
    if (!tap || !m_allowsSelection)
        return;
    const auto indexPath = indexPathForItemAtPoint(event->position().toPoint() + contentOffset());
    if (!indexPath)
        return;
    if (m_allowsMultipleSelection && m_selected.contains(*indexPath)) {
        deselectItem(*indexPath);
        if (m_delegate)
            m_delegate->didDeselectItemAt(*this, *indexPath);
        return;
    }
    if (m_delegate && !m_delegate->shouldSelectItemAt(*this, *indexPath))
        return;
    selectItem(*indexPath);
    if (m_delegate)
        m_delegate->didSelectItemAt(*this, *indexPath);
}

void CollectionView::cancelPendingTap() {
    m_pressPoint.reset();
    m_scrollAnchor.reset();
    m_dragScrolling = false;
}

}  // namespace ui
