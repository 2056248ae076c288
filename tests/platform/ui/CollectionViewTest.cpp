#include "platform/ui/CollectionView.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/RefreshControl.h"

#include <QScrollBar>
#include <QSignalSpy>

#include "CollectionTestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using ui::IndexPath;
using namespace uitest;

namespace {

// 400 x 600 viewport, 100 x 100 items 10 apart: three columns, rows every 110 points.
class CollectionViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        layout = new ui::FlowLayout;
        layout->setItemSize(QSize(100, 100));
        view = std::make_unique<ui::CollectionView>(layout);
        view->registerCell("number", [] { return new NumberCell; });
        view->resize(400, 600);
        view->show();
        source.fill(1000);
        view->setDelegate(&source);
        view->setDataSource(&source);
        view->layoutIfNeeded();
    }

    // Every visible cell shows the item its index path names, and sits where the layout puts it.
    void expectCellsMatchModel() {
        for (ui::CollectionViewCell* cell : view->visibleCells()) {
            const IndexPath ip = cell->indexPath();
            EXPECT_EQ(textOf(cell), QString::number(source.sections[ip.section][ip.item]));
            EXPECT_EQ(cell->geometry(), layout->layoutAttributesForItem(ip)->frame.translated(-view->contentOffset()));
            EXPECT_FALSE(cell->isHidden());
        }
    }

    // Rows reachable from the viewport plus a quarter viewport above and below, with a partial row at each end.
    int visibleBound() const { return ((600 + 2 * 150) / 110 + 2) * 3; }

    NumberSource source;
    ui::FlowLayout* layout = nullptr;
    std::unique_ptr<ui::CollectionView> view;
};

TEST_F(CollectionViewTest, HoldsOnlyTheCellsOnScreenAndReusesThemWhenScrolled) {
    EXPECT_EQ(layout->columnCount(), 3);
    EXPECT_EQ(view->contentSize(), QSize(400, 334 * 110 - 10));
    const int initial = int(view->visibleCells().size());
    EXPECT_GT(initial, 0);
    EXPECT_EQ(source.displayed, initial);
    EXPECT_LE(initial, visibleBound());
    expectCellsMatchModel();

    for (int y = 0; y < 20'000; y += 333) {
        view->setContentOffset(QPoint(0, y));
        EXPECT_LE(int(view->visibleCells().size()), visibleBound()) << "at " << y;
        expectCellsMatchModel();
    }
    view->setContentOffset(QPoint(0, view->verticalScrollBar()->maximum()));
    expectCellsMatchModel();
    EXPECT_TRUE(view->cellForItemAt(IndexPath{0, 999}));
    // Recycled cells are hidden widgets in the pool, never more than the view ever showed at once plus a screen's
    // change.
    EXPECT_LE(view->cellsCreated(), visibleBound() + 3 * 3);
    EXPECT_EQ(int(view->viewport()->findChildren<NumberCell*>().size()), view->cellsCreated());
    int reused = 0;
    for (NumberCell* cell : view->viewport()->findChildren<NumberCell*>())
        reused += cell->reuses;
    EXPECT_GT(reused, 100);
}

// A screen sets its list while it is being loaded, before its container gives it its size: the hidden view makes no
// cell for the size it has then, and showing it at its real size makes each cell once, where the layout puts it for
// that size, in the same turn (a picture taken at once finds them).
TEST(CollectionViewHidden, AReloadWhileHiddenMakesTheCellsOnceAtTheSizeTheViewIsShownAt) {
    auto* layout = new ui::FlowLayout;
    layout->setItemSize(QSize(100, 100));
    ui::CollectionView view(layout);
    view.registerCell("number", [] { return new NumberCell; });
    NumberSource source;
    source.fill(1000);
    view.setDelegate(&source);
    view.setDataSource(&source);
    view.reloadData();
    EXPECT_EQ(view.cellsCreated(), 0) << "nothing is placed for a size that is not shown";
    EXPECT_TRUE(view.visibleCells().isEmpty());

    view.resize(400, 600);
    view.show();
    EXPECT_EQ(layout->columnCount(), 3) << "laid out for the shown width";
    const int shown = int(view.visibleCells().size());
    EXPECT_GT(shown, 0);
    EXPECT_EQ(view.cellsCreated(), shown) << "each cell made once";
    EXPECT_EQ(source.displayed, shown);
    for (ui::CollectionViewCell* cell : view.visibleCells())
        EXPECT_EQ(cell->geometry(), layout->layoutAttributesForItem(cell->indexPath())->frame);
}

// A cell that fills its background, and its labels, take the screen's themed colours (Window, WindowText), not the
// scroll area's white base and black text.
TEST_F(CollectionViewTest, CellsFollowTheScreensColoursNotTheScrollAreasBase) {
    QPalette themed = view->palette();
    themed.setColor(QPalette::Window, QColor(0x20, 0x30, 0x40));
    themed.setColor(QPalette::WindowText, QColor(0xf0, 0xe0, 0xd0));
    view->setPalette(themed);
    ui::CollectionViewCell* cell = view->cellForItemAt(IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    cell->setAutoFillBackground(true);
    auto* label = static_cast<NumberCell*>(cell)->label;
    label->setText(QString());
    label->setGeometry(0, 0, 1, 1);
    EXPECT_EQ(cell->backgroundRole(), QPalette::Window);
    EXPECT_EQ(label->foregroundRole(), QPalette::WindowText);
    const QImage shot = cell->grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(0x20, 0x30, 0x40));
}

TEST_F(CollectionViewTest, InsetsKeepABandFreeAboveTheItemsForABarOfTheOwner) {
    view->setViewportInsets(QMargins(0, 44, 0, 0));
    view->layoutIfNeeded();
    EXPECT_EQ(view->viewport()->geometry(), QRect(0, 44, 400, 556));
    // The items are laid out for the narrower viewport and hit-tested in it.
    EXPECT_EQ(layout->columnCount(), 3);
    EXPECT_EQ(view->indexPathForItemAtPoint(QPoint(50, 50)), (IndexPath{0, 0}));
}

TEST_F(CollectionViewTest, FindsTheItemAtAPoint) {
    struct Case {
        QPoint point;
        std::optional<IndexPath> expected;
    };
    const Case cases[] = {
        {{0, 0}, IndexPath{0, 0}},
        {{99, 99}, IndexPath{0, 0}},
        {{105, 50}, std::nullopt},
        {{110, 0}, IndexPath{0, 1}},
        {{250, 120}, IndexPath{0, 5}},
        {{50, 105}, std::nullopt},
        {{390, 50}, std::nullopt},
        {{50, 333 * 110 + 50}, IndexPath{0, 999}},
        {{150, 333 * 110 + 50}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->indexPathForItemAtPoint(c.point), c.expected) << c.point.x() << "," << c.point.y();
}

TEST_F(CollectionViewTest, TapSelectsTheItemUnderThePointerAndTellsTheDelegate) {
    view->setContentOffset(QPoint(0, 220));
    click(view->viewport(), QPoint(150, 50));  // content y 270: row 2, column 1
    ASSERT_EQ(source.selected.size(), 1u);
    EXPECT_EQ(source.selected[0], (IndexPath{0, 7}));
    EXPECT_TRUE(view->cellForItemAt(IndexPath{0, 7})->isSelected());

    press(view->viewport(), QPoint(50, 50));  // a press that moves drags the content, it does not tap
    move(view->viewport(), QPoint(50, 120));
    release(view->viewport(), QPoint(50, 120));
    EXPECT_EQ(source.selected.size(), 1u);
    EXPECT_EQ(view->contentOffset(), QPoint(0, 150));

    click(view->viewport(), QPoint(50, 50));  // content y 200: row 1, column 0
    EXPECT_EQ(view->indexPathsForSelectedItems(), (QList<IndexPath>{IndexPath{0, 3}}));
    EXPECT_FALSE(view->cellForItemAt(IndexPath{0, 7})->isSelected());
}

TEST_F(CollectionViewTest, BatchUpdatesMoveCellsWithoutAskingForThemAgain) {
    source.fill(10);
    view->reloadData();
    ui::CollectionViewCell* third = view->cellForItemAt(IndexPath{0, 2});
    ASSERT_TRUE(third);

    // Delete old item 0, insert new items at 1 and 2, reload old item 4.
    source.sections[0].erase(source.sections[0].begin());
    source.sections[0].insert(source.sections[0].begin() + 1, {100, 101});
    source.sections[0][5] = 44;  // old item 4 is now at 5
    view->performBatchUpdates([&] {
        view->deleteItems({IndexPath{0, 0}});
        view->insertItems({IndexPath{0, 1}, IndexPath{0, 2}});
        view->reloadItems({IndexPath{0, 4}});
    });
    EXPECT_EQ(view->numberOfItemsInSection(0), 11);
    EXPECT_EQ(view->cellForItemAt(IndexPath{0, 3}), third);  // old 2 -> 1 after the delete -> 3 after two inserts
    EXPECT_EQ(textOf(view->cellForItemAt(IndexPath{0, 5})), "44");
    expectCellsMatchModel();

    source.sections.insert(source.sections.begin(), std::vector<int>{200, 201});
    view->insertSections({0});
    EXPECT_EQ(view->numberOfSections(), 2);
    EXPECT_EQ(view->cellForItemAt(IndexPath{1, 3}), third);
    expectCellsMatchModel();

    source.sections.erase(source.sections.begin() + 1);
    view->deleteSections({1});
    EXPECT_EQ(view->numberOfSections(), 1);
    EXPECT_FALSE(view->cellForItemAt(IndexPath{0, 3}));
    expectCellsMatchModel();

    source.sections[0] = {7, 8, 9};
    view->reloadSections({0});
    expectCellsMatchModel();
    EXPECT_EQ(textOf(view->cellForItemAt(IndexPath{0, 2})), "9");
}

TEST_F(CollectionViewTest, BatchWhoseCountsDisagreeFallsBackToAFullReload) {
    source.fill(5);
    view->reloadData();
    source.fill(9);
    view->insertItems({IndexPath{0, 0}});  // claims one insertion, the data grew by four
    EXPECT_EQ(view->numberOfItemsInSection(0), 9);
    EXPECT_EQ(view->visibleCells().size(), 9);
    expectCellsMatchModel();
}

TEST_F(CollectionViewTest, SelectionFollowsItsItemThroughABatchUpdate) {
    view->selectItem(IndexPath{0, 4});
    source.sections[0].insert(source.sections[0].begin(), -1);
    view->insertItems({IndexPath{0, 0}});
    EXPECT_EQ(view->indexPathsForSelectedItems(), (QList<IndexPath>{IndexPath{0, 5}}));
    EXPECT_TRUE(view->cellForItemAt(IndexPath{0, 5})->isSelected());
    EXPECT_FALSE(view->cellForItemAt(IndexPath{0, 4})->isSelected());
}

TEST_F(CollectionViewTest, PullingDownFromTheTopTriggersTheRefreshControl) {
    auto* refresh = new ui::RefreshControl;
    view->setRefreshControl(refresh);
    QSignalSpy triggered(refresh, &ui::RefreshControl::triggered);

    press(view->viewport(), QPoint(200, 20));
    move(view->viewport(), QPoint(200, 40));
    release(view->viewport(), QPoint(200, 40));
    EXPECT_EQ(triggered.count(), 0);  // too short a pull
    EXPECT_TRUE(source.selected.empty());

    press(view->viewport(), QPoint(200, 20));
    move(view->viewport(), QPoint(200, 60));
    EXPECT_FALSE(refresh->isHidden());
    move(view->viewport(), QPoint(200, 20 + ui::RefreshControl::kTriggerDistance + 5));
    release(view->viewport(), QPoint(200, 20 + ui::RefreshControl::kTriggerDistance + 5));
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_TRUE(refresh->isRefreshing());
    EXPECT_TRUE(source.selected.empty());  // the pull did not select the item it started on
    refresh->endRefreshing();
    EXPECT_FALSE(refresh->isRefreshing());
    EXPECT_TRUE(refresh->isHidden());

    view->setContentOffset(QPoint(0, 300));  // away from the top the same gesture is a scroll
    press(view->viewport(), QPoint(200, 20));
    move(view->viewport(), QPoint(200, 200));
    release(view->viewport(), QPoint(200, 200));
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(view->contentOffset(), QPoint(0, 120));
}

TEST(CollectionViewDecoration, PlacesDecorationViewsFromTheLayoutBehindTheCells) {
    // A layout that adds one strip per row, like a shelf.
    class StripLayout : public ui::FlowLayout {
    public:
        QList<ui::LayoutAttributes> layoutAttributesForElementsInRect(const QRect& rect) const override {
            QList<ui::LayoutAttributes> all = FlowLayout::layoutAttributesForElementsInRect(rect);
            const int stride = itemSize().height() + minimumLineSpacing();
            for (int row = std::max(0, rect.top() / stride); row <= rect.bottom() / stride; ++row)
                all.append(ui::LayoutAttributes{ui::ElementCategory::Decoration, "strip", IndexPath{0, row},
                                                QRect(0, row * stride, 400, stride), -100});
            return all;
        }
    };
    NumberSource source;
    source.fill(4);
    auto* layout = new StripLayout;
    layout->setItemSize(QSize(100, 100));
    ui::CollectionView view(layout);
    view.registerCell("number", [] { return new NumberCell; });
    view.registerDecorationView("strip", [] { return new ui::CollectionReusableView; });
    view.resize(400, 600);
    view.show();
    view.setDataSource(&source);
    // A short list still gets strips down the whole screen (and its margin).
    EXPECT_EQ(view.visibleDecorationViews().size(), (600 + 150) / 110 + 1);
    const QObjectList children = view.viewport()->children();
    for (ui::CollectionReusableView* strip : view.visibleDecorationViews())
        for (ui::CollectionViewCell* cell : view.visibleCells())
            EXPECT_LT(children.indexOf(strip), children.indexOf(cell));  // earlier siblings paint below
}

}  // namespace
