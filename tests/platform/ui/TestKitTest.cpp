/*
 * Tests for the UI test kit: each test drives a tap, double tap, long press, drag or screenshot
 * through the kit and checks what arrived. KitRecorder logs the kind, local position and
 * manual-clock time of every mouse event it receives. SetUp calls useStableRendering before
 * building a 400×300 window with the recorder placed at (100, 50) and sized 200×200. The last test
 * also checks that stable rendering left the Fusion style and DejaVu Sans font in place.
 */
#include "platform/ui/testkit/TestKit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace testkit = ui::testkit;

// Records what reaches it, and when on the manual clock.
class KitRecorder : public QWidget {
public:
    explicit KitRecorder(dispatch::ManualClock* clock) : m_clock(clock) {}

    QStringList kinds;
    std::vector<QPoint> points;
    // Only press and release set these times, so tests measure a hold as releasedAt minus
    // pressedAt.
    dispatch::Clock::TimePoint pressedAt;
    dispatch::Clock::TimePoint releasedAt;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        kinds << QStringLiteral("press");
        points.push_back(event->position().toPoint());
        pressedAt = m_clock->now();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        kinds << QStringLiteral("release");
        points.push_back(event->position().toPoint());
        releasedAt = m_clock->now();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        kinds << QStringLiteral("double");
        points.push_back(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        kinds << QStringLiteral("move");
        points.push_back(event->position().toPoint());
    }

private:
    dispatch::ManualClock* m_clock;
};

class TestKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::useStableRendering();
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        // The window owns the recorder as its parent, so m_recorder is never deleted here and dies
        // with m_window.
        m_recorder = new KitRecorder(&m_clock);
        m_recorder->setParent(m_window.get());
        m_recorder->setGeometry(100, 50, 200, 200);
        m_window->show();
    }

    // Declared before m_window, so it is destroyed after the window and the recorder's clock
    // pointer stays valid for the recorder's whole life.
    dispatch::ManualClock m_clock;
    std::unique_ptr<QWidget> m_window;
    KitRecorder* m_recorder = nullptr;
};

TEST_F(TestKitTest, TapClicksAButton) {
    auto* button = new QPushButton(QStringLiteral("Go"), m_window.get());
    button->setGeometry(10, 10, 60, 30);
    button->show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    testkit::tap(button);
    EXPECT_EQ(clicked.count(), 1);
    // Window point (20, 20) lies inside the button's 10–70 × 10–40 rectangle, so this tap lands on
    // the button.
    testkit::tapAt(m_window.get(), QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(TestKitTest, TapAtAWindowPointReachesTheChildThere) {
    testkit::tapAt(m_window.get(), QPoint(110, 70));
    EXPECT_EQ(m_recorder->kinds, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
    // Window point (110, 70) minus the recorder's origin (100, 50) gives local point (10, 20).
    EXPECT_EQ(m_recorder->points.front(), QPoint(10, 20));
}

TEST_F(TestKitTest, DoubleTapGivesTheWindowSystemSequence) {
    testkit::doubleTap(m_recorder);
    EXPECT_EQ(m_recorder->kinds, (QStringList{QStringLiteral("press"), QStringLiteral("release"),
                                              QStringLiteral("double"), QStringLiteral("release")}));
    // With no point given, the first press lands at the widget's centre.
    EXPECT_EQ(m_recorder->points.front(), m_recorder->rect().center());
}

TEST_F(TestKitTest, LongPressHoldsForTheGivenTimeOnTheClock) {
    testkit::longPress(m_recorder, m_clock, std::chrono::milliseconds(700));
    EXPECT_EQ(m_recorder->releasedAt - m_recorder->pressedAt, std::chrono::milliseconds(700));
}

TEST_F(TestKitTest, DragMovesInStepsToTheEnd) {
    testkit::drag(m_recorder, QPoint(10, 10), QPoint(110, 70), 4, &m_clock);
    EXPECT_EQ(m_recorder->kinds,
              (QStringList{QStringLiteral("press"), QStringLiteral("move"), QStringLiteral("move"),
                           QStringLiteral("move"), QStringLiteral("move"), QStringLiteral("release")}));
    // Four steps give four moves; the first is a quarter of the way: 10 + (110 − 10) / 4 = 35 and
    // 10 + (70 − 10) / 4 = 25.
    EXPECT_EQ(m_recorder->points[1], QPoint(35, 25));
    EXPECT_EQ(m_recorder->points.back(), QPoint(110, 70));
    // The drag advances the manual clock by 64 ms in total between press and release over its four
    // steps.
    EXPECT_EQ(m_recorder->releasedAt - m_recorder->pressedAt, std::chrono::milliseconds(64));
}

TEST_F(TestKitTest, GrabWritesAPngIntoTheArtifactsFolder) {
    const QString path = testkit::grabPng(m_window.get(), QStringLiteral("testkit-grab"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(testkit::artifactsDir()));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Sans"));
}

}  // namespace
