// Reaching the end of a list by any input: the end of a drag, the wheel or a touchpad, the scroll bar, the keys and
// the program all say so, with the view's threshold, and F5 does what a pull from the top does. Every case sends
// real input events to the view's widgets.
#include "platform/ui/CollectionView.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/RefreshControl.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include "CollectionTestSupport.h"
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace uitest;

namespace {

constexpr int kThreshold = 50;

// One wheel notch (or a touchpad's pixels) over the viewport; negative turns go towards the end.
void turnWheel(QWidget* viewport, int angle, QPoint pixels = {}) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(at, viewport->mapToGlobal(at), pixels, QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
}

// 400 x 600 viewport, 100 x 100 items 10 apart in three columns: 30 items are 10 rows, 1090 points, so the
// content scrolls by 490.
class CollectionViewEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        layout = new ui::FlowLayout;
        layout->setItemSize(QSize(100, 100));
        view = std::make_unique<ui::CollectionView>(layout);
        view->registerCell("number", [] { return new NumberCell; });
        view->resize(400, 600);
        view->setNearEndThreshold(kThreshold);
        view->show();
        source.fill(30);
        view->setDataSource(&source);
        view->layoutIfNeeded();
        ASSERT_EQ(maximum(), 490);
    }
    int maximum() const { return view->verticalScrollBar()->maximum(); }
    int offset() const { return view->contentOffset().y(); }

    NumberSource source;
    ui::FlowLayout* layout = nullptr;
    std::unique_ptr<ui::CollectionView> view;
};

struct EndInput {
    std::string name;
    // One step of the input towards the end; repeated until the content stops moving.
    std::function<void(ui::CollectionView&)> step;
};

void pressKey(ui::CollectionView& view, Qt::Key key) {
    QTest::keyClick(&view, key);
}

// Drags the overlay scroll bar's handle by `dy` with the mouse.
void dragScrollBarHandle(ui::CollectionView& view, int dy) {
    QScrollBar* bar = view.overlayScrollBar();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    const QPoint handle =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
    press(bar, handle);
    move(bar, handle + QPoint(0, dy / 2));
    move(bar, handle + QPoint(0, dy));
    release(bar, handle + QPoint(0, dy));
}

TEST_F(CollectionViewEndTest, EveryInputThatScrollsToTheEndSaysSoOnlyThere) {
    const std::vector<EndInput> inputs = {
        {"mouse wheel", [](ui::CollectionView& v) { turnWheel(v.viewport(), -120); }},
        {"touchpad pixels", [](ui::CollectionView& v) { turnWheel(v.viewport(), -30, QPoint(0, -30)); }},
        {"Page Down", [](ui::CollectionView& v) { pressKey(v, Qt::Key_PageDown); }},
        {"arrow down", [](ui::CollectionView& v) { pressKey(v, Qt::Key_Down); }},
        {"space", [](ui::CollectionView& v) { pressKey(v, Qt::Key_Space); }},
        {"End", [](ui::CollectionView& v) { pressKey(v, Qt::Key_End); }},
        {"scroll bar handle", [](ui::CollectionView& v) { dragScrollBarHandle(v, 40); }},
        {"scroll bar track",
         [](ui::CollectionView& v) {
             QScrollBar* bar = v.overlayScrollBar();
             click(bar, QPoint(bar->width() / 2, bar->height() - 15));
         }},
        {"program", [](ui::CollectionView& v) { v.setContentOffset(v.contentOffset() + QPoint(0, 70)); }},
        {"drag",
         [](ui::CollectionView& v) {
             QWidget* port = v.viewport();
             press(port, QPoint(200, 500));
             move(port, QPoint(200, 400));
             move(port, QPoint(200, 300));
             release(port, QPoint(200, 300));
         }},
    };
    for (const EndInput& input : inputs) {
        SCOPED_TRACE(input.name);
        view->setContentOffset(QPoint(0, 0));
        EXPECT_TRUE(view->overlayScrollBar()->isVisible());
        QSignalSpy reached(view.get(), &ui::CollectionView::reachedEnd);
        int steps = 0;
        int before = -1;
        while (offset() != before && steps < 200) {
            before = offset();
            const bool nearBefore = maximum() - before < kThreshold;
            input.step(*view);
            ++steps;
            // Nothing is said while the bottom stays further than the threshold from the end.
            if (maximum() - offset() >= kThreshold) {
                EXPECT_EQ(reached.count(), 0) << "at " << offset();
            } else if (!nearBefore) {
                EXPECT_GE(reached.count(), 1) << "at " << offset();
            }
        }
        EXPECT_EQ(offset(), maximum());
        EXPECT_GE(reached.count(), 1);
    }
}

TEST_F(CollectionViewEndTest, AWheelTurnOrKeyTowardsTheEndSaysItAgainThereButNotBackwardsOrOnAReload) {
    view->setContentOffset(QPoint(0, maximum()));
    QSignalSpy reached(view.get(), &ui::CollectionView::reachedEnd);
    const std::vector<EndInput> again = {
        {"mouse wheel", [](ui::CollectionView& v) { turnWheel(v.viewport(), -120); }},
        {"Page Down", [](ui::CollectionView& v) { pressKey(v, Qt::Key_PageDown); }},
        {"arrow down", [](ui::CollectionView& v) { pressKey(v, Qt::Key_Down); }},
        {"End", [](ui::CollectionView& v) { pressKey(v, Qt::Key_End); }},
    };
    int expected = 0;
    for (const EndInput& input : again) {
        SCOPED_TRACE(input.name);
        input.step(*view);
        EXPECT_EQ(reached.count(), ++expected);
    }
    // Back towards the top says nothing, neither does a reload that shortens the content under the view.
    turnWheel(view->viewport(), 120);
    pressKey(*view, Qt::Key_Up);
    pressKey(*view, Qt::Key_Home);
    EXPECT_EQ(offset(), 0);
    view->setContentOffset(QPoint(0, maximum()));
    reached.clear();
    source.fill(12);
    view->reloadData();
    EXPECT_EQ(offset(), maximum());
    EXPECT_EQ(reached.count(), 0);
}

TEST_F(CollectionViewEndTest, ContentThatFitsSaysItsEndToAWheelTurnOrKeyDown) {
    source.fill(3);
    view->reloadData();
    EXPECT_EQ(maximum(), 0);
    EXPECT_FALSE(view->overlayScrollBar()->isVisible());
    QSignalSpy reached(view.get(), &ui::CollectionView::reachedEnd);
    turnWheel(view->viewport(), -120);
    EXPECT_EQ(reached.count(), 1);
    pressKey(*view, Qt::Key_PageDown);
    EXPECT_EQ(reached.count(), 2);
    turnWheel(view->viewport(), 120);
    EXPECT_EQ(reached.count(), 2);
}

TEST_F(CollectionViewEndTest, ADragSaysTheEndOnlyWhenItEnds) {
    view->setContentOffset(QPoint(0, maximum() - 100));
    QSignalSpy reached(view.get(), &ui::CollectionView::reachedEnd);
    QWidget* port = view->viewport();
    press(port, QPoint(200, 500));
    move(port, QPoint(200, 300));
    EXPECT_EQ(offset(), maximum());
    EXPECT_EQ(reached.count(), 0);
    release(port, QPoint(200, 300));
    EXPECT_EQ(reached.count(), 1);
    // A drag that ends 60 points before the end is further than the threshold of 50; one that ends 40 before is not.
    for (const auto& [fromEnd, says] : std::vector<std::pair<int, bool>>{{60, false}, {40, true}}) {
        view->setContentOffset(QPoint(0, 0));
        reached.clear();
        press(port, QPoint(200, 590));
        move(port, QPoint(200, 590 - (maximum() - fromEnd) / 2));
        move(port, QPoint(200, 590 - (maximum() - fromEnd)));
        release(port, QPoint(200, 590 - (maximum() - fromEnd)));
        EXPECT_EQ(offset(), maximum() - fromEnd);
        EXPECT_EQ(reached.count(), says ? 1 : 0) << fromEnd << " points before the end";
    }
}

TEST_F(CollectionViewEndTest, F5RefreshesLikeAPullFromTheTop) {
    auto* refresh = new ui::RefreshControl;
    view->setRefreshControl(refresh);
    QSignalSpy triggered(refresh, &ui::RefreshControl::triggered);
    view->setContentOffset(QPoint(0, 200));
    QTest::keyClick(view.get(), Qt::Key_F5);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_TRUE(refresh->isRefreshing());
    QTest::keyClick(view.get(), Qt::Key_F5);  // already refreshing
    EXPECT_EQ(triggered.count(), 1);
    refresh->endRefreshing();
    QTest::keyClick(view.get(), Qt::Key_F5);
    EXPECT_EQ(triggered.count(), 2);

    // Without a refresh control F5 is left to the widgets around the view.
    view->setRefreshControl(nullptr);
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &f5);
    EXPECT_FALSE(f5.isAccepted());
}

}  // namespace
