/*
 * Checks Animator, ProgressView and ActivityIndicator against a ManualClock, so time moves only
 * when a test advances it and every intermediate value is fixed. Animation::runningCount and
 * Animator::settle act on all running animations, which lets tests see that finished, replaced or
 * orphaned animations are gone.
 */
#include "platform/core/Clock.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ProgressView.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

// Linear geometry from (0,0,100,100) to (200,0,100,50) over 1000 ms: at 500 ms x is about 100 and
// height about 75; after 1100 ms the end rect is exact and the completion got true.
TEST(Animation, ProgressesWithTheClockAndCompletes) {
    dispatch::ManualClock clock;
    QWidget widget;
    widget.setGeometry(0, 0, 100, 100);
    std::optional<bool> finished;
    ui::Animator animator(clock);
    animator.geometry(
        &widget, QRect(200, 0, 100, 50), 1000ms, [&](bool f) { finished = f; }, QEasingCurve::Linear);
    EXPECT_EQ(ui::Animation::runningCount(), 1);
    clock.advance(500ms);
    EXPECT_NEAR(widget.x(), 100, 4);
    EXPECT_NEAR(widget.height(), 75, 2);
    EXPECT_FALSE(finished.has_value());
    clock.advance(600ms);
    EXPECT_EQ(widget.geometry(), QRect(200, 0, 100, 50));
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(*finished);
    EXPECT_EQ(ui::Animation::runningCount(), 0);
}

// settle ends the fade at once and also runs the follow-up started from its completion, so opacity
// ends at 0.5, not 0.
TEST(Animation, SettleJumpsEverythingToItsEndIncludingFollowUps) {
    dispatch::ManualClock clock;
    QWidget widget;
    ui::Animator animator(clock);
    bool followUpDone = false;
    animator.opacity(&widget, 0.0, 300ms,
                     [&](bool) { animator.opacity(&widget, 0.5, 300ms, [&](bool f) { followUpDone = f; }); });
    clock.advance(100ms);
    EXPECT_GT(ui::Animator::opacityOf(&widget), 0.0);
    EXPECT_LT(ui::Animator::opacityOf(&widget), 1.0);
    ui::Animator::settle();
    EXPECT_TRUE(followUpDone);
    EXPECT_DOUBLE_EQ(ui::Animator::opacityOf(&widget), 0.5);
    EXPECT_EQ(ui::Animation::runningCount(), 0);
}

// Starting a second opacity animation on the same widget ends the first at once with finished
// false; the second then runs to 1.0.
TEST(Animation, ANewAnimationOfTheSamePropertyStopsTheOldOne) {
    dispatch::ManualClock clock;
    QWidget widget;
    ui::Animator animator(clock);
    std::optional<bool> first;
    animator.opacity(&widget, 0.0, 300ms, [&](bool f) { first = f; });
    animator.opacity(&widget, 1.0, 300ms);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(*first);
    clock.advance(400ms);
    EXPECT_DOUBLE_EQ(ui::Animator::opacityOf(&widget), 1.0);
}

// The widget dies before the clock moves; its animation is removed with it, and the completion is
// never called, not even with false.
TEST(Animation, DyingWithItsWidgetRunsNoCompletion) {
    dispatch::ManualClock clock;
    bool called = false;
    {
        QWidget widget;
        ui::Animator(clock).opacity(&widget, 0.0, 300ms, [&](bool) { called = true; });
    }
    EXPECT_EQ(ui::Animation::runningCount(), 0);
    clock.advance(1s);
    EXPECT_FALSE(called);
}

// Values above 1 are clamped to 1.0. An animated set updates progress() to the target at once
// while displayedProgress starts from the old 0 and moves with the clock until settle.
TEST(ProgressView, AnimatesTowardsTheNewValue) {
    dispatch::ManualClock clock;
    ui::ProgressView progress(nullptr, clock);
    progress.setProgress(1.5);
    EXPECT_DOUBLE_EQ(progress.progress(), 1.0) << "progress is a fraction";
    progress.setProgress(0.0);
    progress.setProgress(0.5, true);
    EXPECT_DOUBLE_EQ(progress.progress(), 0.5);
    EXPECT_DOUBLE_EQ(progress.displayedProgress(), 0.0);
    clock.advance(ui::ProgressView::kAnimationDuration / 2);
    EXPECT_GT(progress.displayedProgress(), 0.0);
    EXPECT_LT(progress.displayedProgress(), 0.5);
    ui::Animator::settle();
    EXPECT_DOUBLE_EQ(progress.displayedProgress(), 0.5);
}

// The spinner starts hidden and shows on start. Each kStepInterval moves one frame; a further
// kSpokes steps is a full turn, back to frame 1. After stop it hides and the frame no longer
// changes. It is heap-allocated and owned by host as its parent.
TEST(ActivityIndicator, StepsWithTheClockWhileAnimating) {
    dispatch::ManualClock clock;
    QWidget host;
    auto& spinner = *new ui::ActivityIndicator(&host, clock);
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_EQ(spinner.frame(), 0);
    clock.advance(ui::ActivityIndicator::kStepInterval);
    EXPECT_EQ(spinner.frame(), 1);
    clock.advance(ui::ActivityIndicator::kStepInterval * ui::ActivityIndicator::kSpokes);
    EXPECT_EQ(spinner.frame(), 1) << "a full turn comes back to the same spoke";
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    clock.advance(1s);
    EXPECT_EQ(spinner.frame(), 1);
}
