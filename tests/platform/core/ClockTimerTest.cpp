/*
 * Tests a clock that only moves when told to, timers driven by it, and the real system clock.
 * ManualClock runs due callbacks only inside advance, in due-time order with ties in scheduling
 * order, so timing is checked without sleeping. Timer schedules its handler through that clock on
 * start, re-arms after each firing when repeating, and runs nothing more once invalidated, used up
 * or destroyed. The last case uses the system clock, spinning the event loop until the callback
 * runs and checking which thread ran it.
 */
#include "platform/core/Clock.h"
#include "platform/core/Timer.h"
#include "tests/support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace std::chrono_literals;
using dispatch::ManualClock;
using dispatch::Timer;

TEST(ManualClock, FiresDueWorkInTimeOrderWithoutSleeping) {
    ManualClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, std::chrono::milliseconds>> fired;
    // record(tag) returns a callback that logs its tag with the clock time at which it ran,
    // measured from start, so each entry shows both order and firing time.
    auto record = [&](int tag) {
        return [&, tag] {
            fired.emplace_back(tag, std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
        };
    };
    clock.callAfter(300ms, record(3));
    clock.callAfter(100ms, record(1));
    clock.callAfter(200ms, record(2));
    clock.callAfter(200ms, record(22));  // same due time: scheduling order
    const auto cancelled = clock.callAfter(150ms, record(99));
    // The cancelled call is due at 150ms, inside the first advance, so its absence from fired
    // shows that cancel removed it.
    clock.cancel(cancelled);

    // Advancing 250ms runs the 100ms call and both 200ms calls, leaves the 300ms one waiting, and
    // ends now() at exactly start + 250ms.
    clock.advance(250ms);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(1, 100ms));
    EXPECT_EQ(fired[1], std::make_pair(2, 200ms));
    EXPECT_EQ(fired[2], std::make_pair(22, 200ms));
    EXPECT_EQ(clock.now() - start, 250ms);

    // 50ms more reaches 300ms; a pendingCount of zero also shows the cancelled entry is no longer
    // queued.
    clock.advance(50ms);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3], std::make_pair(3, 300ms));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(ManualClock, WorkScheduledWhileAdvancingRunsInTheSameWindow) {
    ManualClock clock;
    std::vector<int> order;
    clock.callAfter(10ms, [&] {
        order.push_back(1);
        clock.callAfter(10ms, [&] { order.push_back(2); });   // due at 20ms, inside the window
        clock.callAfter(100ms, [&] { order.push_back(3); });  // due at 110ms, outside
    });
    // advance keeps running work up to the window end, including calls added by handlers during
    // it, so the nested call due at 20ms runs in this same advance.
    clock.advance(50ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    clock.advance(60ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Timer, RepeatingTimerFiresOncePerIntervalAndStopsWhenInvalidated) {
    ManualClock clock;
    int count = 0;
    // Interval of one minute with the repeating flag set.
    Timer timer(clock, 1min, true, [&] { ++count; });
    timer.start();
    clock.advance(59s);
    EXPECT_EQ(count, 0);
    clock.advance(1s);
    EXPECT_EQ(count, 1);
    // Firings at 2, 3 and 4 minutes bring the count from 1 to 4, one per interval.
    clock.advance(3min);
    EXPECT_EQ(count, 4);
    timer.invalidate();
    clock.advance(10min);
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(timer.isValid());
}

TEST(Timer, OneShotRestartDestructionAndManualFire) {
    ManualClock clock;
    int count = 0;
    {
        Timer timer(clock, 10s, false, [&] { ++count; });
        timer.start();
        clock.advance(8s);
        timer.start();  // restarting counts the full interval again
        clock.advance(8s);
        EXPECT_EQ(count, 0);
        // The restart at 8s made it due at 18s, so it fires now, and a one-shot then reports
        // itself invalid.
        clock.advance(2s);
        EXPECT_EQ(count, 1);
        EXPECT_FALSE(timer.isValid());
        clock.advance(1h);
        EXPECT_EQ(count, 1);

        timer.start();
        timer.fire();  // a one-shot fired by hand is used up
        EXPECT_EQ(count, 2);
        clock.advance(1h);
        EXPECT_EQ(count, 2);

        // Started again so the scope ends with a call still pending.
        timer.start();
    }
    // The timer died with a call pending: the handler must not run.
    clock.advance(1h);
    EXPECT_EQ(count, 2);
}

TEST(Timer, HandlerMayInvalidateItsOwnRepeatingTimer) {
    ManualClock clock;
    int count = 0;
    std::unique_ptr<Timer> timer;
    // The handler reaches the timer through the captured unique_ptr, which is assigned before
    // start, so it is set whenever the handler runs.
    timer = std::make_unique<Timer>(clock, 1s, true, [&] {
        if (++count == 2) {
            timer->invalidate();
        }
    });
    timer->start();
    // Ten seconds would give ten firings; invalidating from inside the second one stops the rest,
    // so count stays 2.
    clock.advance(10s);
    EXPECT_EQ(count, 2);
}

TEST(SystemClock, DelayedCallRunsOnTheMainThreadAndCancelWorks) {
    auto& clock = dispatch::Clock::system();
    std::atomic<bool> ran{false};
    std::atomic<bool> cancelledRan{false};
    Qt::HANDLE thread = nullptr;
    const auto cancelled = clock.callAfter(1ms, [&] { cancelledRan = true; });
    clock.cancel(cancelled);
    clock.callAfter(1ms, [&] {
        thread = QThread::currentThreadId();
        ran = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ran.load(); }));
    testsupport::drainMainQueue();
    // Matching thread ids shows the callback ran on the thread that runs this test and its event
    // loop.
    EXPECT_EQ(thread, QThread::currentThreadId());
    EXPECT_FALSE(cancelledRan.load());
}
