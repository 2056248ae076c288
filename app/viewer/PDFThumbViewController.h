#pragma once

#include "platform/core/Clock.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <memory>
#include <optional>

class PDFThumbCoverCell;
class PDFThumbViewController;

namespace dispatch {
class Timer;
}
namespace ui {
class FlowLayout;
class GestureRecognizer;
class LongPressGestureRecognizer;
class NavigationItem;
}  // namespace ui

// Told about the grid's cells; the export screen puts its drawing badges on them and re-titles its buttons.
class PDFThumbViewControllerDelegate {
public:
    virtual ~PDFThumbViewControllerDelegate() = default;
    // Every cell the grid configures, before it shows.
    virtual void pdfThumbViewControllerWillDisplayCell(PDFThumbViewController& grid, PDFThumbCoverCell* cell) = 0;
    // After a tap has changed the selection.
    virtual void pdfThumbViewControllerCellWasTouched(PDFThumbViewController& grid, PDFThumbCoverCell* cell) {
        Q_UNUSED(grid);
        Q_UNUSED(cell);
    }
};

// A grid of every page of the open document in which the user picks pages. A tap toggles a page. A long press on a
// page marks it as the start of a range (it pulses), and the next tap toggles every page from the mark to the tapped
// one. A long press followed by a drag draws a rectangle, scrolling by itself near the top and bottom edges, and
// toggles every page the rectangle touches. Pages are counted from 0 here, as the grid's items.
class PDFThumbViewController : public ui::ViewController,
                               public ui::CollectionViewDataSource,
                               public ui::CollectionViewDelegate {
    Q_OBJECT

public:
    // The band at the top and bottom of the grid in which a drag scrolls, and the scroll's tick.
    static constexpr qreal kAutoScrollBand = 50.0;
    static constexpr dispatch::Clock::Duration kAutoScrollInterval{100};

    explicit PDFThumbViewController(QObject* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~PDFThumbViewController() override;

    ui::CollectionView* collectionView();
    // The hosting screen's item: its right (outermost) button is enabled exactly while a page is picked.
    ui::NavigationItem* navItem() const { return m_navItem; }
    void setNavItem(ui::NavigationItem* item);
    // Not owned; the host outlives its grid.
    PDFThumbViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PDFThumbViewControllerDelegate* delegate) { m_delegate = delegate; }

    QSet<int> getSelectedIndexes() const { return m_selectedIndexes; }
    void selectAllPages();
    void deselectAllPages();

    // The page that starts a range, when one is marked.
    std::optional<int> rangeStartIndex() const;
    // The rectangle being dragged, in content coordinates; empty when none is drawn.
    QRectF selectionRect() const { return m_selectionPathShown ? m_selectionRect : QRectF(); }
    bool isAutoScrolling() const { return m_autoScroll; }
    double autoScrollVelocity() const { return m_autoScrollVelocity; }
    // The page under a point in content coordinates (the nearest one in the gaps, the last one below the end);
    // -1 for a grid without pages.
    int indexAtPoint(const QPointF& point);

    // Data source and delegate of the collection view.
    int numberOfItemsInSection(ui::CollectionView& view, int section) override;
    ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override;
    void didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    class Root;
    class SelectionLayer;

    void layoutGrid();
    PDFThumbCoverCell* visibleCell(int index) const;
    // Flips whether page `index` is picked, on its cell when one shows it; the cell, if any.
    PDFThumbCoverCell* toggleSelection(int index);
    void tapPage(int index);
    void updateExportButton();
    void setRangeStart(std::optional<int> index);
    void removePulseFromRangeStart();

    void cellLongPress(PDFThumbCoverCell* cell, ui::GestureRecognizer& recognizer);
    void gridLongPress(ui::GestureRecognizer& recognizer);
    void trackDrag(const QPointF& contentPoint, const QPointF& viewPoint);
    void finishSelectionAtPoint(const QPointF& contentPoint);
    void cancelDrag();
    QPointF contentPoint(const ui::GestureRecognizer& recognizer) const;
    QPointF rootPoint(const ui::GestureRecognizer& recognizer) const;
    void setSelectionPath(const QRectF& rect, bool shown);

    void autoScrollForPoint(const QPointF& viewPoint);
    void autoScrollTick();
    void stopAutoScroll();

    dispatch::Clock& m_clock;
    QPointer<ui::CollectionView> m_collectionView;
    ui::FlowLayout* m_layout = nullptr;
    SelectionLayer* m_selectionLayer = nullptr;
    QPointer<ui::NavigationItem> m_navItem;
    PDFThumbViewControllerDelegate* m_delegate = nullptr;
    QSet<int> m_selectedIndexes;
    // All bits set while no range is marked.
    qint64 m_rangeStartIndex = -1;
    QPointF m_startTouchPoint;
    QRectF m_selectionRect;
    bool m_selectionPathShown = false;
    // A press on the grid that landed on a page: the page's own recogniser handles it.
    bool m_gridPressIgnored = false;
    bool m_autoScroll = false;
    bool m_autoScrollUp = false;
    double m_autoScrollVelocity = 0.0;
    std::unique_ptr<dispatch::Timer> m_autoScrollTimer;
    ui::LongPressGestureRecognizer* m_gridLongPress = nullptr;
};
