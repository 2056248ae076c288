/*
 * Drives a collection view with a reorder layout through simulated presses, moves and releases on
 * a manual clock. The tests check when a long press lifts an item, which step-by-step moves the
 * reorder delegate hears of, and how a drag ends or is cancelled. The fixture's source is both
 * data source and reorder delegate, and it applies each reported move to its own number list, so
 * later cell texts show the reorder. Time passes only when a test advances the clock, so the hold
 * completes exactly when kLongPressDuration is added.
 */
#include "platform/core/Clock.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ReorderLayout.h"

#include "CollectionTestSupport.h"
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using ui::IndexPath;
using namespace uitest;

namespace {

// Moves its numbers as the layout reports each step, as a shelf reorders its files.
class ReorderingSource : public NumberSource, public ui::ReorderLayoutDelegate {
public:
    std::vector<std::pair<IndexPath, IndexPath>> steps;
    std::vector<IndexPath> began, ended;

    void willBeginDragging(const IndexPath& ip) override { began.push_back(ip); }
    // A step is applied as erase then insert, so the target index counts from the list with the
    // item already removed. Moving item 0 to 1 in [0, 1, 2] erases to [1, 2], then inserts to give
    // [1, 0, 2].
    void moveItem(const IndexPath& from, const IndexPath& to) override {
        steps.emplace_back(from, to);
        const int value = sections[from.section][from.item];
        sections[from.section].erase(sections[from.section].begin() + from.item);
        sections[to.section].insert(sections[to.section].begin() + to.item, value);
    }
    void didEndDragging(const IndexPath& ip) override { ended.push_back(ip); }
};

// 100 x 100 items in three columns, 110 apart; centreOf answers a viewport point over an item.
class ReorderLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        layout = new ui::ReorderLayout(clock);
        layout->setItemSize(QSize(100, 100));
        view = std::make_unique<ui::CollectionView>(layout);
        view->registerCell("number", [] { return new NumberCell; });
        view->resize(400, 600);
        view->show();
        source.fill(30);
        view->setDataSource(&source);
        view->setDelegate(&source);
        layout->setReorderDelegate(&source);
        layout->setReorderingEnabled(true);
        view->layoutIfNeeded();
    }
    // Item n sits in column n % 3 and row n / 3. Item 4 is column 1, row 1, so its centre is (160,
    // 160). The point ignores scrolling, so it is valid only while the content offset is zero.
    static QPoint centreOf(int item) { return QPoint(item % 3 * 110 + 50, item / 3 * 110 + 50); }
    std::vector<int> firstNumbers(int count) const {
        return std::vector<int>(source.sections[0].begin(), source.sections[0].begin() + count);
    }

    dispatch::ManualClock clock;
    ReorderingSource source;
    ui::ReorderLayout* layout = nullptr;
    std::unique_ptr<ui::CollectionView> view;
};

TEST_F(ReorderLayoutTest, PressAndHoldThenMoveReportsEachStep) {
    press(view->viewport(), centreOf(0));
    // A press alone does not lift the item; only the clock reaching the hold duration does.
    EXPECT_FALSE(layout->draggedIndexPath());
    clock.advance(ui::ReorderLayout::kLongPressDuration);
    ASSERT_EQ(layout->draggedIndexPath(), (IndexPath{0, 0}));
    EXPECT_EQ(source.began, (std::vector<IndexPath>{IndexPath{0, 0}}));

    ui::CollectionViewCell* lifted = view->cellForItemAt(IndexPath{0, 0});
    move(view->viewport(), centreOf(0) + QPoint(30, 20));  // still over its own slot: no step
    EXPECT_TRUE(source.steps.empty());
    // While lifted, the cell's centre follows the pointer exactly instead of snapping to a slot.
    EXPECT_EQ(lifted->geometry().center(), centreOf(0) + QPoint(30, 20));

    // Each step is reported from the item's current slot, so the second step starts at 1, not 0.
    move(view->viewport(), centreOf(1));
    move(view->viewport(), centreOf(4));
    const std::vector<std::pair<IndexPath, IndexPath>> expected{{IndexPath{0, 0}, IndexPath{0, 1}},
                                                                {IndexPath{0, 1}, IndexPath{0, 4}}};
    EXPECT_EQ(source.steps, expected);
    EXPECT_EQ(view->cellForItemAt(IndexPath{0, 4}), lifted);  // the same widget follows the pointer
    // The source has already applied both moves, so the number that was in slot 1 has shifted down
    // into slot 0.
    EXPECT_EQ(textOf(view->cellForItemAt(IndexPath{0, 0})), "1");

    release(view->viewport(), centreOf(4));
    EXPECT_FALSE(layout->draggedIndexPath());
    EXPECT_EQ(source.ended, (std::vector<IndexPath>{IndexPath{0, 4}}));
    // Item 0 went to slot 4 by way of slot 1, so the numbers 1 to 4 each moved one place earlier.
    EXPECT_EQ(firstNumbers(6), (std::vector<int>{1, 2, 3, 4, 0, 5}));
    EXPECT_TRUE(source.selected.empty());  // the drop is not a tap
    // After the drop, the lifted cell is put back exactly on the layout's frame for its final
    // slot.
    EXPECT_EQ(view->cellForItemAt(IndexPath{0, 4})->geometry(),
              layout->layoutAttributesForItem(IndexPath{0, 4})->frame);
}

TEST_F(ReorderLayoutTest, DragSurvivesAReloadOfTheData) {
    press(view->viewport(), centreOf(2));
    clock.advance(ui::ReorderLayout::kLongPressDuration);
    move(view->viewport(), centreOf(5));
    // Appending at the end leaves slots 0 to 5 unchanged, so after the reload the drag is expected
    // to stay on the lifted item at slot 5.
    source.sections[0].push_back(99);  // something else changed the data meanwhile
    view->reloadData();
    ASSERT_EQ(layout->draggedIndexPath(), (IndexPath{0, 5}));
    ui::CollectionViewCell* lifted = view->cellForItemAt(IndexPath{0, 5});
    ASSERT_TRUE(lifted);
    EXPECT_EQ(textOf(lifted), "2");
    EXPECT_EQ(lifted->geometry().center(), centreOf(5));

    move(view->viewport(), centreOf(7));
    release(view->viewport(), centreOf(7));
    const std::vector<std::pair<IndexPath, IndexPath>> expected{{IndexPath{0, 2}, IndexPath{0, 5}},
                                                                {IndexPath{0, 5}, IndexPath{0, 7}}};
    EXPECT_EQ(source.steps, expected);
    // The value 2 started in slot 2 and was moved to 5, then to 7.
    EXPECT_EQ(source.sections[0][7], 2);
    EXPECT_EQ(source.ended, (std::vector<IndexPath>{IndexPath{0, 7}}));
}

TEST_F(ReorderLayoutTest, AReloadThatRemovesEverythingEndsTheDrag) {
    press(view->viewport(), centreOf(2));
    clock.advance(ui::ReorderLayout::kLongPressDuration);
    source.sections[0].clear();
    view->reloadData();
    // With no items left there is nothing to drag, so the drag ends and the delegate is told
    // exactly once. The later move and release report no step.
    EXPECT_FALSE(layout->draggedIndexPath());
    EXPECT_EQ(source.ended.size(), 1u);
    move(view->viewport(), centreOf(1));
    release(view->viewport(), centreOf(1));
    EXPECT_TRUE(source.steps.empty());
}

TEST_F(ReorderLayoutTest, MovingBeforeTheHoldCompletesIsAScrollNotAPickUp) {
    press(view->viewport(), centreOf(3));
    // Moving 40 points before the hold completes makes the gesture a scroll. Dragging up by 40
    // scrolls the content down by 40.
    move(view->viewport(), centreOf(3) + QPoint(0, -40));
    clock.advance(ui::ReorderLayout::kLongPressDuration);
    EXPECT_FALSE(layout->draggedIndexPath());
    release(view->viewport(), centreOf(3) + QPoint(0, -40));
    EXPECT_EQ(view->contentOffset(), QPoint(0, 40));
    EXPECT_TRUE(source.steps.empty());
    EXPECT_TRUE(source.began.empty());
    // The pending long-press timer must be removed, not just ignored when it fires.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(ReorderLayoutTest, DisabledReorderingLeavesPressesAlone) {
    layout->setReorderingEnabled(false);
    press(view->viewport(), centreOf(0));
    clock.advance(ui::ReorderLayout::kLongPressDuration);
    EXPECT_FALSE(layout->draggedIndexPath());
    release(view->viewport(), centreOf(0));
    // With reordering off, a press and release is an ordinary tap that selects the item.
    EXPECT_EQ(source.selected, (std::vector<IndexPath>{IndexPath{0, 0}}));
}

}  // namespace
