// The presentation pointer: the window follows every press of its widgets before delivery and, in presentation
// mode, its draw view traces them: a ring for a tap, a fading line for a drag. The app underneath still gets every
// event, in both modes.
#include "app/shell/CustWindow.h"
#include "app/shell/DrawView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A surface that counts what reaches it and draws something to trace over.
class Surface final : public QWidget {
public:
    int presses = 0;
    int moves = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(250, 250, 250));
        painter.setPen(QColor(60, 60, 60));
        for (int y = 40; y < height(); y += 40) {
            painter.drawLine(40, y, width() - 40, y);
        }
    }
};

class SurfaceController final : public ui::ViewController {
public:
    Surface* surface = nullptr;

protected:
    void loadView() override {
        surface = new Surface();
        setView(surface);
    }
};

class PresentationPointerTest : public ShellTestWorld {
protected:
    void SetUp() override {
        ShellTestWorld::SetUp();
        m_window = std::make_unique<CustWindow>(QSize(1024, 768), nullptr, m_clock);
        m_controller = new SurfaceController();
        m_window->setRootViewController(m_controller);
        m_window->show();
        m_controller->view();
    }
    void TearDown() override {
        m_window.reset();
        ShellTestWorld::TearDown();
    }
    Surface& surface() { return *m_controller->surface; }

    dispatch::ManualClock m_clock;
    std::unique_ptr<CustWindow> m_window;
    SurfaceController* m_controller = nullptr;
};

TEST_F(PresentationPointerTest, ATapLeavesAShrinkingRingAndADragAFadingLineWhileTheAppGetsEveryEvent) {
    m_window->activatePresentation(true);
    DrawView* view = m_window->drawView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), m_window->rect());
    ASSERT_NE(view->messageLabel(), nullptr);
    EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("Start presentation mode"));

    ui::testkit::tap(&surface(), QPoint(300, 200));
    EXPECT_EQ(surface().presses, 1);
    EXPECT_EQ(surface().releases, 1);
    ASSERT_EQ(view->rings().size(), 1u);
    EXPECT_EQ(view->rings()[0].centre, QPointF(300, 200));
    EXPECT_EQ(view->rings()[0].scale, DrawView::kRingStartScale);
    EXPECT_TRUE(view->lines().empty() || view->lines().back().points.isEmpty());

    ui::testkit::drag(&surface(), QPoint(100, 500), QPoint(500, 520), 8);
    EXPECT_EQ(surface().presses, 2);
    EXPECT_EQ(surface().moves, 8);
    ASSERT_FALSE(view->lines().empty());
    // The first movement starts the line; each later event of the touch, the release included, adds a point.
    const QStringList points = view->lines().back().points;
    EXPECT_EQ(points.size(), 8);
    EXPECT_EQ(points.last(), QStringLiteral("{500, 520}"));
    EXPECT_EQ(view->rings().size(), 1u) << "a drag draws no ring";
    // A third of the way: the ring shrinking and fading, the line fading, the message shown.
    ui::testkit::advance(m_clock, std::chrono::milliseconds(250));
    EXPECT_LT(view->rings()[0].scale, DrawView::kRingStartScale);
    EXPECT_GT(view->rings()[0].scale, 1.0);
    EXPECT_GT(view->lines().back().opacity, 0.0);
    EXPECT_LT(view->lines().back().opacity, 1.0);
    ASSERT_FALSE(ui::testkit::grabPng(m_window.get(), QStringLiteral("presentation-pointer-tablet")).isEmpty());

    // The message goes after its fade in, a pause and its fade out.
    ui::testkit::advance(m_clock, std::chrono::milliseconds(600));
    ASSERT_NE(view->messageLabel(), nullptr);
    ui::testkit::advance(m_clock, std::chrono::milliseconds(400));
    ui::testkit::advance(m_clock, std::chrono::milliseconds(400));
    EXPECT_EQ(view->messageLabel(), nullptr);
    EXPECT_EQ(view->rings()[0].scale, 1.0);
    EXPECT_EQ(view->rings()[0].opacity, 0.0);
    EXPECT_FALSE(view->lines().back().onLayer);
}

TEST_F(PresentationPointerTest, OutsidePresentationModeNothingIsTracedAndSwitchingOffClearsTheTraces) {
    ui::testkit::tap(&surface(), QPoint(50, 50));
    EXPECT_EQ(m_window->drawView(), nullptr);
    EXPECT_EQ(surface().presses, 1);

    m_window->activatePresentation(true);
    DrawView* view = m_window->drawView();
    ui::testkit::drag(&surface(), QPoint(100, 100), QPoint(300, 300), 4);
    ui::testkit::tap(&surface(), QPoint(400, 400));
    m_window->activatePresentation(false);
    EXPECT_EQ(m_window->drawView(), view) << "the draw view stays, inactive";
    EXPECT_FALSE(view->getPresentationMode());
    EXPECT_TRUE(view->lines().empty());
    EXPECT_TRUE(view->rings().empty());
    ASSERT_NE(view->messageLabel(), nullptr);
    EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("Quit presentation mode"));

    ui::testkit::tap(&surface(), QPoint(420, 420));
    ui::testkit::drag(&surface(), QPoint(100, 100), QPoint(300, 300), 4);
    EXPECT_TRUE(view->lines().empty() || view->lines().back().points.isEmpty());
    EXPECT_TRUE(view->rings().empty());
    EXPECT_EQ(surface().presses, 5);

    // Switching on again replaces the draw view.
    m_window->activatePresentation(true);
    EXPECT_NE(m_window->drawView(), nullptr);
    EXPECT_TRUE(m_window->drawView()->getPresentationMode());
}

TEST_F(PresentationPointerTest, TheTwentyFirstLineAndRingStartFreshLists) {
    m_window->activatePresentation(true);
    DrawView* view = m_window->drawView();
    for (int i = 0; i < DrawView::kMaximumTraces + 1; ++i) {
        ui::testkit::tap(&surface(), QPoint(20 + i * 10, 100));
        ui::testkit::drag(&surface(), QPoint(20 + i * 10, 300), QPoint(40 + i * 10, 400), 3);
    }
    EXPECT_EQ(view->rings().size(), 1u);
    EXPECT_EQ(view->lines().size(), 1u);
    EXPECT_EQ(view->rings().back().centre, QPointF(220, 100));
}

}  // namespace
