/*
 * Runs the page grid: a collection view in a flow layout whose cells show page pictures, plus the
 * set of page indexes picked for export. `m_selectedIndexes` holds the picks; visible cells mirror
 * it, and a cell that scrolls in reads it again in cellForItemAt. A tap flips one page, or, while
 * a range start is set (`m_rangeStartIndex`, -1 for none), flips every page from that start to the
 * tapped one. A long press on a page sets that start and may drag a rectangle, and a long press
 * beside the pages drags one too. Dragging near the top or bottom edge runs a timer that scrolls
 * the grid and stretches the rectangle.
 */
#include "app/viewer/PDFThumbViewController.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "app/foundation/theme/Theme.h"
#include "app/viewer/PDFThumbCoverCell.h"
#include "app/viewer/PDFThumbRenderQueue.h"
#include "platform/core/Timer.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Used both by loadView's layout and by layoutGrid's column arithmetic, so the two stay in step.
constexpr int kGridMargin = 8;
constexpr int kItemSpacing = 8;

}  // namespace

// Keeps the grid filling the controller's view and its columns centred.
class PDFThumbViewController::Root final : public QWidget {
public:
    explicit Root(PDFThumbViewController* owner) : m_owner(owner) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The column count depends on the viewport's width, so the side insets are worked out
        // again on every resize.
        m_owner->layoutGrid();
    }

private:
    PDFThumbViewController* m_owner;
};

// The dragged rectangle over the pages: a pale fill with an outline in the highlight colour. Mouse input passes
// through to the pages under it.
class PDFThumbViewController::SelectionLayer final : public QWidget {
public:
    explicit SelectionLayer(ui::CollectionView* view) : QWidget(view->viewport()), m_view(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // `contentRect` is in content coordinates; each call refits the layer to the viewport and
    // raises it above cells added since.
    void setPath(const QRectF& contentRect, bool shown) {
        m_rect = contentRect;
        m_shown = shown;
        setGeometry(parentWidget()->rect());
        raise();
        setVisible(shown);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_shown) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
        fill.setAlphaF(0.6f);
        painter.setBrush(fill);
        painter.setPen(QPen(PDFThumbCoverCell::selectedShadowColor(), 1.0));
        // Content to viewport coordinates: a rectangle whose top is at 500 with the grid scrolled
        // by 300 is drawn at 200, so it stays over the same pages while scrolling.
        painter.drawRect(m_rect.translated(-QPointF(m_view->contentOffset())));
    }

private:
    ui::CollectionView* m_view;
    QRectF m_rect;
    bool m_shown = false;
};

PDFThumbViewController::PDFThumbViewController(QObject* parent, dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock) {}

PDFThumbViewController::~PDFThumbViewController() {
    // The repeating timer's handler captures `this`, so the timer goes first.
    stopAutoScroll();
    // The view may outlive this controller when a host holds it; it must not call back into a dead data source.
    if (m_collectionView) {
        m_collectionView->setDelegate(nullptr);
        m_collectionView->setDataSource(nullptr);
    }
}

ui::CollectionView* PDFThumbViewController::collectionView() {
    loadViewIfNeeded();
    return m_collectionView;
}

void PDFThumbViewController::setNavItem(ui::NavigationItem* item) {
    m_navItem = item;
    updateExportButton();
}

// Only builds the widgets; viewDidLoad wires them, and layoutGrid does nothing until
// `m_collectionView` exists.
void PDFThumbViewController::loadView() {
    auto* root = new Root(this);
    m_layout = new ui::FlowLayout;
    m_layout->setItemSize(PDFThumbCoverCell::itemSize());
    m_layout->setMinimumInteritemSpacing(kItemSpacing);
    m_layout->setMinimumLineSpacing(kItemSpacing);
    m_layout->setSectionInset(QMargins(kGridMargin, kGridMargin, kGridMargin, kGridMargin));
    m_collectionView = new ui::CollectionView(m_layout, root);
    m_collectionView->setFrameShape(QFrame::NoFrame);
    QPalette palette = m_collectionView->viewport()->palette();
    palette.setColor(QPalette::Window, Theme::activeTheme().backgroundColorLight());
    palette.setColor(QPalette::Base, Theme::activeTheme().backgroundColorLight());
    m_collectionView->viewport()->setPalette(palette);
    m_collectionView->viewport()->setAutoFillBackground(true);
    setView(root);
}

void PDFThumbViewController::viewDidLoad() {
    // Takes the current file before any cell queues a render, so that the pictures go into this
    // document's folder.
    PDFThumbRenderQueue::sharedInstance().calcDocumentHash();
    m_collectionView->registerCell(QString::fromLatin1(PDFThumbCoverCell::kReuseIdentifier),
                                   [this] { return new PDFThumbCoverCell(m_clock); });
    m_selectedIndexes.clear();
    // No range start: a fresh view begins with nothing picked.
    m_rangeStartIndex = -1;
    m_selectionLayer = new SelectionLayer(m_collectionView);
    m_selectionLayer->setPath({}, false);
    // The grid picks pages itself; the view's own selection would only mark the last tapped item.
    m_collectionView->setAllowsMultipleSelection(false);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    connect(m_collectionView, &ui::CollectionView::contentOffsetChanged, m_selectionLayer,
            [this] { m_selectionLayer->update(); });
    // Covers presses beside the pages; each cell gets its own recogniser in cellForItemAt.
    m_gridLongPress = new ui::LongPressGestureRecognizer(m_collectionView->viewport(), m_clock);
    m_gridLongPress->setAction([this](ui::GestureRecognizer& recognizer) { gridLongPress(recognizer); });
    layoutGrid();
}

void PDFThumbViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The pages start below the bar rather than under it, so that the first row can be tapped whole.
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setTranslucent(false);
    }
    m_collectionView->reloadData();
}

void PDFThumbViewController::layoutGrid() {
    if (!m_collectionView) {
        return;
    }
    m_collectionView->setGeometry(view()->rect());
    // The columns that fit, centred: the space left over goes to both sides alike.
    const QSize item = m_layout->itemSize();
    const int width = m_collectionView->viewport()->width();
    // Columns that fit with one gap fewer than columns. For an item 100 wide and a viewport 340
    // wide: (340 - 16 + 8) / 108 = 3 columns, used = 300 + 16 = 316, side = max(8, 12) = 12.
    const int columns = std::max(1, (width - 2 * kGridMargin + kItemSpacing) / (item.width() + kItemSpacing));
    const int used = columns * item.width() + (columns - 1) * kItemSpacing;
    const int side = std::max(kGridMargin, (width - used) / 2);
    const QMargins inset(side, kGridMargin, side, kGridMargin);
    if (m_layout->sectionInset() != inset) {
        m_layout->setSectionInset(inset);
    }
    if (m_selectionLayer) {
        m_selectionLayer->setGeometry(m_collectionView->viewport()->rect());
    }
}

int PDFThumbViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    // A negative page count from the document is treated as no pages.
    return std::max(0, QVPDFDocument::getInstance().getNumberOfPages());
}

ui::CollectionViewCell* PDFThumbViewController::cellForItemAt(ui::CollectionView& view,
                                                              const ui::IndexPath& indexPath) {
    auto* cell = static_cast<PDFThumbCoverCell*>(
        view.dequeueReusableCell(QString::fromLatin1(PDFThumbCoverCell::kReuseIdentifier), indexPath));
    const int index = indexPath.item;
    // A reused cell still carries its last page's mark and pulse, so both are set again from the
    // controller's state; pages are numbered from 1 for rendering.
    cell->setSelectedForExport(m_selectedIndexes.contains(index));
    cell->renderPDFPage(index + 1);
    if (m_rangeStartIndex == index) {
        cell->addRangePulse();
    } else {
        cell->removeRangePulse();
    }
    // Reused cells keep their children, so each cell object gets one recogniser only. The QPointer
    // lets the action do nothing once the cell is gone, and the page is read from the cell's index
    // path when the press begins, so reuse does not mislead it.
    if (!cell->findChild<ui::LongPressGestureRecognizer*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* press = new ui::LongPressGestureRecognizer(cell, m_clock);
        const QPointer<PDFThumbCoverCell> target(cell);
        press->setAction([this, target](ui::GestureRecognizer& recognizer) {
            if (target) {
                cellLongPress(target, recognizer);
            }
        });
    }
    if (m_delegate) {
        m_delegate->pdfThumbViewControllerWillDisplayCell(*this, cell);
    }
    return cell;
}

void PDFThumbViewController::didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) {
    // The view's own selection is unused; the pick lives in `m_selectedIndexes` and the cell's
    // mark.
    view.deselectItem(indexPath);
    tapPage(indexPath.item);
}

PDFThumbCoverCell* PDFThumbViewController::visibleCell(int index) const {
    if (!m_collectionView) {
        return nullptr;
    }
    return static_cast<PDFThumbCoverCell*>(m_collectionView->cellForItemAt(ui::IndexPath::forItem(index, 0)));
}

std::optional<int> PDFThumbViewController::rangeStartIndex() const {
    return m_rangeStartIndex < 0 ? std::nullopt : std::optional<int>(int(m_rangeStartIndex));
}

void PDFThumbViewController::setRangeStart(std::optional<int> index) {
    m_rangeStartIndex = index ? *index : -1;
}

void PDFThumbViewController::removePulseFromRangeStart() {
    if (const auto start = rangeStartIndex()) {
        if (PDFThumbCoverCell* cell = visibleCell(*start)) {
            cell->removeRangePulse();
        }
    }
}

// With a range start of 3, tapping 7 flips pages 3 to 7 (pages already picked are unpicked), stops
// 3 pulsing and clears the start. Without one, only a page whose cell is on screen flips. The
// delegate receives visibleCell(index), which may be null.
void PDFThumbViewController::tapPage(int index) {
    if (const auto start = rangeStartIndex()) {
        const int from = std::min(*start, index);
        const int to = std::max(*start, index);
        for (int i = from; i <= to; ++i) {
            PDFThumbCoverCell* cell = toggleSelection(i);
            if (cell && i == *start) {
                cell->removeRangePulse();
            }
        }
        setRangeStart(std::nullopt);
    } else if (PDFThumbCoverCell* cell = visibleCell(index)) {
        cell->setSelectedForExport(!cell->selectedForExport());
        if (cell->selectedForExport()) {
            m_selectedIndexes.insert(index);
        } else {
            m_selectedIndexes.remove(index);
        }
    }
    updateExportButton();
    if (m_delegate) {
        m_delegate->pdfThumbViewControllerCellWasTouched(*this, visibleCell(index));
    }
}

void PDFThumbViewController::updateExportButton() {
    if (m_navItem && m_navItem->rightBarButtonItem()) {
        m_navItem->rightBarButtonItem()->setEnabled(!m_selectedIndexes.isEmpty());
    }
}

void PDFThumbViewController::selectAllPages() {
    loadViewIfNeeded();
    // Counted from the view, so this matches what numberOfItemsInSection reports; reloadData then
    // lets every visible cell read the new set.
    const int count = m_collectionView->numberOfItemsInSection(0);
    for (int i = 0; i < count; ++i) {
        m_selectedIndexes.insert(i);
    }
    removePulseFromRangeStart();
    m_collectionView->reloadData();
    updateExportButton();
}

void PDFThumbViewController::deselectAllPages() {
    loadViewIfNeeded();
    m_selectedIndexes.clear();
    removePulseFromRangeStart();
    m_collectionView->reloadData();
    updateExportButton();
}

// Maps the recogniser's location from its own widget into the viewport, then adds the scroll
// offset; the layout's frames and the drag rectangle are in these content coordinates.
QPointF PDFThumbViewController::contentPoint(const ui::GestureRecognizer& recognizer) const {
    const QPoint inViewport = recognizer.view()->mapTo(m_collectionView->viewport(), recognizer.location().toPoint());
    return QPointF(inViewport + m_collectionView->contentOffset());
}

QPointF PDFThumbViewController::rootPoint(const ui::GestureRecognizer& recognizer) const {
    // Relative to the collection view itself, unaffected by scrolling, as the edge bands of
    // autoScrollForPoint need.
    return QPointF(recognizer.view()->mapTo(m_collectionView, recognizer.location().toPoint()));
}

void PDFThumbViewController::cellLongPress(PDFThumbCoverCell* cell, ui::GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case ui::GestureState::Began: {
            // The press is a long press now: its release must neither toggle the page nor scroll the grid.
            m_collectionView->cancelPendingTap();
            removePulseFromRangeStart();
            cell->addRangePulse();
            m_startTouchPoint = contentPoint(recognizer);
            setRangeStart(cell->indexPath().item);
            break;
        }
        case ui::GestureState::Changed:
            trackDrag(contentPoint(recognizer), rootPoint(recognizer));
            break;
        case ui::GestureState::Ended:
            finishSelectionAtPoint(contentPoint(recognizer));
            break;
        case ui::GestureState::Cancelled:
        case ui::GestureState::Failed:
            cancelDrag();
            break;
        default:
            break;
    }
}

void PDFThumbViewController::gridLongPress(ui::GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case ui::GestureState::Began: {
            const QPointF point = contentPoint(recognizer);
            // A press on a page belongs to the page's own recogniser, which sees the same fingers.
            m_gridPressIgnored = m_collectionView->indexPathForItemAtPoint(point.toPoint()).has_value();
            if (m_gridPressIgnored) {
                return;
            }
            m_collectionView->cancelPendingTap();
            removePulseFromRangeStart();
            m_startTouchPoint = point;
            break;
        }
        case ui::GestureState::Changed:
            if (!m_gridPressIgnored) {
                trackDrag(contentPoint(recognizer), rootPoint(recognizer));
            }
            break;
        case ui::GestureState::Ended:
            if (!m_gridPressIgnored) {
                finishSelectionAtPoint(contentPoint(recognizer));
            }
            break;
        case ui::GestureState::Cancelled:
        case ui::GestureState::Failed:
            if (!m_gridPressIgnored) {
                cancelDrag();
            }
            break;
        default:
            break;
    }
}

void PDFThumbViewController::trackDrag(const QPointF& contentPoint, const QPointF& viewPoint) {
    // Normalized, so a drag up or to the left still gives a positive rectangle.
    m_selectionRect = QRectF(m_startTouchPoint, contentPoint).normalized();
    setSelectionPath(m_selectionRect, true);
    autoScrollForPoint(viewPoint);
}

void PDFThumbViewController::setSelectionPath(const QRectF& rect, bool shown) {
    m_selectionPathShown = shown;
    if (m_selectionLayer) {
        m_selectionLayer->setPath(rect, shown);
    }
}

void PDFThumbViewController::cancelDrag() {
    stopAutoScroll();
    setSelectionPath({}, false);
}

int PDFThumbViewController::indexAtPoint(const QPointF& point) {
    const int count = m_collectionView ? m_collectionView->numberOfItemsInSection(0) : 0;
    if (count <= 0) {
        return -1;
    }
    // Brings columnCount and insets up to date with the current width before they are used.
    m_collectionView->layoutIfNeeded();
    // From the layout's own geometry (insets and spacing included), so that the page found is the page drawn there.
    const QSize item = m_layout->itemSize();
    const QMargins inset = m_layout->sectionInset();
    const int columns = std::max(1, m_layout->columnCount());
    const qreal columnStride = std::max(1, item.width() + m_layout->minimumInteritemSpacing());
    const qreal rowStride = std::max(1, item.height() + m_layout->minimumLineSpacing());
    // Points in gaps or beyond the last column are clamped to the nearest column. With inset (12,
    // 8), items 100×130 and spacing 8 in 3 columns, point (230, 300) gives column floor(218 / 108)
    // = 2, row floor(292 / 138) = 2, index 8.
    const int column = std::clamp(int(std::floor((point.x() - inset.left()) / columnStride)), 0, columns - 1);
    const int row = std::max(0, int(std::floor((point.y() - inset.top()) / rowStride)));
    const qint64 index = qint64(column) + qint64(row) * columns;
    // A point below the last row maps to the last page.
    return int(std::min<qint64>(index, count - 1));
}

void PDFThumbViewController::finishSelectionAtPoint(const QPointF& point) {
    stopAutoScroll();
    const QRectF rect = QRectF(m_startTouchPoint, point).normalized();
    // The corners only bound the range: pages between them in other columns may lie outside the
    // rectangle, so the loop below keeps only the pages whose frames intersect it.
    const int a = indexAtPoint(rect.topLeft());
    const int b = indexAtPoint(rect.bottomRight());
    // `b` cannot be negative when `a` is not, since both depend only on the page count.
    if (a < 0) {
        // No pages, nothing to pick.
        setSelectionPath({}, false);
        return;
    }
    setRangeStart(a);
    // A rectangle over several pages flips them and leaves no range start; one that falls on a
    // single page keeps `a` as the start for the next tap.
    if (a != b) {
        for (int i = std::min(a, b); i <= std::max(a, b); ++i) {
            const auto attributes = m_layout->layoutAttributesForItem(ui::IndexPath::forItem(i, 0));
            if (!attributes || !QRectF(attributes->frame).intersects(rect)) {
                continue;
            }
            toggleSelection(i);
        }
        removePulseFromRangeStart();
        setRangeStart(std::nullopt);
    } else if (PDFThumbCoverCell* cell = visibleCell(a); cell && !cell->hasRangePulse()) {
        // A press beside the pages marks the nearest page; it pulses like one pressed directly, so the user sees
        // which page the next tap completes the range from.
        removePulseFromRangeStart();
        cell->addRangePulse();
    }
    setSelectionPath({}, false);
    updateExportButton();
}

void PDFThumbViewController::autoScrollForPoint(const QPointF& viewPoint) {
    const qreal height = m_collectionView->height();
    if (viewPoint.y() < kAutoScrollBand) {
        // Speed is the depth into the band as a fraction: a point a quarter of the band from the
        // top gives 0.75, the very edge gives 1.
        m_autoScrollVelocity = (kAutoScrollBand - viewPoint.y()) / kAutoScrollBand;
        m_autoScrollUp = true;
    } else if (const qreal d = viewPoint.y() - height + kAutoScrollBand; d > 0) {
        m_autoScrollVelocity = d / kAutoScrollBand;
        m_autoScrollUp = false;
    } else {
        // Leaving the bands does not stop the timer here; its next tick sees the flag and stops
        // it.
        m_autoScroll = false;
        return;
    }
    m_autoScroll = true;
    // One repeating timer per drag; later moves only change the speed and direction it reads.
    if (!m_autoScrollTimer) {
        m_autoScrollTimer =
            std::make_unique<dispatch::Timer>(m_clock, kAutoScrollInterval, true, [this] { autoScrollTick(); });
        m_autoScrollTimer->start();
    }
}

void PDFThumbViewController::autoScrollTick() {
    if (!m_autoScroll) {
        // Dropped on the next turn: the timer is running its own handler right now.
        QMetaObject::invokeMethod(
            this, [this] { stopAutoScroll(); }, Qt::QueuedConnection);
        return;
    }
    // Each tick moves at most one band height, scaled by how deep the finger is in the band.
    const qreal step = kAutoScrollBand * m_autoScrollVelocity;
    QPoint offset = m_collectionView->contentOffset();
    if (m_autoScrollUp) {
        // Scrolls up only while the rectangle's top would stay below the content's top, and grows
        // the rectangle upward with the scroll so that it keeps covering the pages passed.
        if (m_selectionRect.top() - step > 0) {
            offset.setY(int(std::round(offset.y() - step)));
            m_selectionRect.setTop(m_selectionRect.top() - step);
        }
    } else if (m_collectionView->viewport()->height() + offset.y() + step < m_collectionView->contentSize().height()) {
        offset.setY(int(std::round(offset.y() + step)));
        m_selectionRect.setHeight(m_selectionRect.height() + step);
    }
    m_collectionView->setContentOffset(offset);
    // Redraws the stretched rectangle, keeping whether it was shown.
    setSelectionPath(m_selectionRect, m_selectionPathShown);
}

void PDFThumbViewController::stopAutoScroll() {
    m_autoScroll = false;
    m_autoScrollTimer.reset();
}

PDFThumbCoverCell* PDFThumbViewController::toggleSelection(int index) {
    PDFThumbCoverCell* cell = visibleCell(index);
    // A page without a cell on screen flips in the set alone; its cell takes the mark when it shows.
    const bool selected = cell ? !cell->selectedForExport() : !m_selectedIndexes.contains(index);
    if (cell) {
        cell->setSelectedForExport(selected);
    }
    if (selected) {
        m_selectedIndexes.insert(index);
    } else {
        m_selectedIndexes.remove(index);
    }
    return cell;
}
