// The presentation pointer: the window follows every press of its widgets before delivery and, in presentation
// mode, its draw view traces them: a ring for a tap, a fading line for a drag. The app underneath still gets every
// event, in both modes.
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/DrawView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>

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

// On a desktop the mouse is the presenter's finger: a click leaves a ring and a drag with the button held a line,
// from the mouse events the window system delivers, as touches do.
TEST_F(PresentationPointerTest, TheMouseOfADesktopPointsAsAFingerDoesAtBothIdioms) {
    struct Idiom {
        const char* name;
        QSize size;
    };
    for (const Idiom& idiom : {Idiom{"tablet", QSize(1024, 768)}, Idiom{"phone", QSize(390, 844)}}) {
        SCOPED_TRACE(idiom.name);
        m_window = std::make_unique<CustWindow>(idiom.size, nullptr, m_clock);
        m_controller = new SurfaceController();
        m_window->setRootViewController(m_controller);
        m_window->show();
        m_window->activatePresentation(true);
        DrawView* view = m_window->drawView();
        ASSERT_NE(view, nullptr);
        QWindow* handle = m_window->windowHandle();
        ASSERT_NE(handle, nullptr);

        QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(300, 200));
        EXPECT_EQ(surface().presses, 1);
        ASSERT_EQ(view->rings().size(), 1u);
        EXPECT_EQ(view->rings()[0].centre, QPointF(300, 200));

        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(40, 500));
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(handle, QPoint(40 + 30 * i, 500 + 2 * i));
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(280, 516));
        EXPECT_EQ(surface().presses, 2);
        EXPECT_EQ(surface().releases, 2);
        ASSERT_FALSE(view->lines().empty());
        const QStringList points = view->lines().back().points;
        ASSERT_FALSE(points.isEmpty());
        EXPECT_EQ(points.last(), QStringLiteral("{280, 516}"));
        EXPECT_EQ(view->rings().size(), 1u) << "a drag draws no ring";
        // Moving the mouse with no button held points at nothing.
        const std::size_t lines = view->lines().size();
        QTest::mouseMove(handle, QPoint(300, 300));
        QTest::mouseMove(handle, QPoint(320, 320));
        EXPECT_EQ(view->lines().size(), lines);
        EXPECT_EQ(view->lines().back().points, points);
        ASSERT_FALSE(ui::testkit::grabPng(
                         m_window.get(), QStringLiteral("presentation-pointer-mouse-%1").arg(QLatin1String(idiom.name)))
                         .isEmpty());
    }
}

// Whatever a desktop marks its pointer's events as (a plain mouse; a touchpad's or a remote desktop's pointer, which
// the system says it made up), the pointer is the presenter's finger. Only the mouse events that Qt makes from a
// touch screen's touch are left out: that touch itself is followed, and must not be traced twice.
TEST_F(PresentationPointerTest, EveryPointerButATouchScreensCopiesPointsAsAFingerDoes) {
    const QPointingDevice touchScreen(QStringLiteral("test touch screen"), 4711, QInputDevice::DeviceType::TouchScreen,
                                      QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0);
    struct Case {
        const char* name;
        Qt::MouseEventSource source;
        const QPointingDevice* device;
        bool traced;
    };
    const Case cases[] = {
        {"mouse", Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice(), true},
        {"pointer the system made up", Qt::MouseEventSynthesizedBySystem, QPointingDevice::primaryPointingDevice(),
         true},
        {"copy of a touch screen's touch", Qt::MouseEventSynthesizedByQt, &touchScreen, false},
    };
    m_window->activatePresentation(true);
    DrawView* view = m_window->drawView();
    ASSERT_NE(view, nullptr);
    int presses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(surface().mapToGlobal(at)), button, buttons,
                              Qt::NoModifier, c.source, c.device);
            QCoreApplication::sendEvent(&surface(), &event);
        };
        const std::size_t rings = view->rings().size();
        send(QEvent::MouseButtonPress, QPoint(300, 200), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(300, 200), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(view->rings().size(), rings + (c.traced ? 1 : 0));

        const std::size_t lines = view->lines().size();
        send(QEvent::MouseButtonPress, QPoint(100, 500), Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i) {
            send(QEvent::MouseMove, QPoint(100 + 50 * i, 500), Qt::NoButton, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, QPoint(300, 500), Qt::LeftButton, Qt::NoButton);
        if (c.traced) {
            ASSERT_EQ(view->lines().size(), lines + 1);
            EXPECT_EQ(view->lines().back().points.last(), QStringLiteral("{300, 500}"));
        } else {
            EXPECT_TRUE(view->lines().size() == lines || view->lines().back().points.isEmpty());
        }
        presses += 2;
        EXPECT_EQ(surface().presses, presses) << "the app gets every event";
    }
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
