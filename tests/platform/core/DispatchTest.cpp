/*
 * Checks the dispatch queues. On the main thread, the main queue's async defers its block while
 * sync runs inline. From a worker, sync blocks until the main thread has run the block. serveUntil
 * runs main-queue work without running Qt's own queued events. A serial queue runs its items one
 * at a time, in the order they were submitted. The main queue is driven through testsupport
 * helpers that wait while the main thread serves it.
 */
#include "platform/core/Dispatch.h"
#include "tests/support/TestSupport.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

using namespace std::chrono_literals;

TEST(MainQueue, AsyncDefersAndSyncRunsInlineOnTheMainThread) {
    std::vector<int> order;
    dispatch::mainQueue().async([&] { order.push_back(2); });
    dispatch::mainQueue().sync([&] { order.push_back(1); });
    // Only the sync block has run so far; the async one, though posted first, still waits for the
    // main queue to be served.
    EXPECT_EQ(order, std::vector<int>{1});
    testsupport::drainMainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainQueue, SyncFromAWorkerRunsOnTheMainThreadAndWaits) {
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    std::atomic<Qt::HANDLE> ranOn{nullptr};
    std::atomic<bool> returned{false};
    dispatch::globalQueue().async([&] {
        EXPECT_FALSE(dispatch::MainQueue::isCurrent());
        dispatch::mainQueue().sync([&] { ranOn = QThread::currentThreadId(); });
        EXPECT_EQ(ranOn.load(), mainThread);  // already ran when sync returned
        returned = true;
    });
    // The worker's sync blocks it until the main thread runs the block, so returned can only
    // become true if this wait lets the main queue be served.
    ASSERT_TRUE(testsupport::spinUntil([&] { return returned.load(); }));
    EXPECT_EQ(ranOn.load(), mainThread);
}

// The app's end joins a worker without the event loop: the wait runs what the worker asks of the main queue, in
// order, and nothing posted through Qt's own queue.
TEST(MainQueue, ServingTheQueueLetsAWorkerThatWaitsForItFinish) {
    std::vector<int> order;
    std::atomic<bool> finished{false};
    bool qtEventRan = false;
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver, [&] { qtEventRan = true; }, Qt::QueuedConnection);
    dispatch::globalQueue().async([&] {
        dispatch::mainQueue().sync([&] { order.push_back(1); });
        // An async placed between two syncs still runs before the second sync's block, because the
        // main queue keeps submission order; the expected 1, 2, 3 checks this.
        dispatch::mainQueue().async([&] { order.push_back(2); });
        dispatch::mainQueue().sync([&] { order.push_back(3); });
        finished = true;
    });
    dispatch::MainQueue::serveUntil([&] { return finished.load(); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // serveUntil ran only dispatch work, so the Qt queued call posted before it is still pending.
    EXPECT_FALSE(qtEventRan);
    // The triggers left behind find nothing more to run.
    testsupport::drainMainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(qtEventRan);
}

TEST(SerialQueue, RunsOneAtATimeInOrder) {
    dispatch::SerialQueue queue(QStringLiteral("test"));
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            const int now = ++running;
            // Any overlap between items would push maxRunning above 1.
            maxRunning = std::max(maxRunning.load(), now);
            order.push_back(i);  // unsynchronised on purpose: only safe if the queue is serial
            --running;
        });
    }
    // The empty sync returns only after all 200 earlier items have run, because the queue runs in
    // order.
    queue.sync([] {});
    EXPECT_EQ(maxRunning.load(), 1);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
    }
}

TEST(SerialQueue, SyncInsideTheQueueRunsInlineAndWorkOutlivesTheQueueObject) {
    std::promise<bool> nested;
    std::atomic<bool> lateRan{false};
    {
        dispatch::SerialQueue queue;
        queue.async([&] {
            EXPECT_TRUE(queue.isCurrent());
            bool inner = false;
            // A sync from the queue's own thread runs inline; waiting for its turn would wait on
            // the item that is running it.
            queue.sync([&] { inner = true; });
            nested.set_value(inner);
        });
        EXPECT_TRUE(nested.get_future().get());
        queue.async([&] {
            QThread::msleep(5);  // keeps the item queued past the queue object's end
            lateRan = true;
        });
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return lateRan.load(); }));
}
