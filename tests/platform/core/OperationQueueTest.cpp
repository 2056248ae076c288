#include "platform/core/OperationQueue.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Finishes only when told to, from outside, like a download waiting for the network.
class ManualOperation final : public dispatch::Operation {
public:
    std::atomic<bool> started{false};
    void complete() { finish(); }

protected:
    void main() override { started = true; }
};

}  // namespace

// How many run side by side depends on how fast the pool starts its threads, which a busy machine slows: the test
// asks only that the limit is never passed, never that it is reached. Each operation stays a while, so that a queue
// without its limit would run many more at once on the pool's many threads.
TEST(OperationQueue, NeverRunsMoreThanItsLimit) {
    dispatch::OperationQueue queue(4);
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 40; ++i) {
        queue.addOperationWithBlock([&] {
            const int now = ++running;
            int seen = maxRunning.load();
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            QThread::usleep(2000);  // widens the window in which a fifth could start
            --running;
            ++done;
        });
    }
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(30s));
    EXPECT_EQ(done.load(), 40);
    EXPECT_GE(maxRunning.load(), 1);
    EXPECT_LE(maxRunning.load(), 4);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, AsynchronousOperationsHoldTheirSlotUntilTheyFinish) {
    dispatch::OperationQueue queue(2);
    std::vector<std::shared_ptr<ManualOperation>> operations;
    for (int i = 0; i < 3; ++i) {
        operations.push_back(std::make_shared<ManualOperation>());
        queue.addOperation(operations.back());
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return operations[0]->started && operations[1]->started; }));
    EXPECT_FALSE(operations[2]->started);
    EXPECT_EQ(queue.operationCount(), 3);

    operations[0]->complete();
    ASSERT_TRUE(testsupport::spinUntil([&] { return operations[2]->started.load(); }));
    operations[1]->complete();
    operations[2]->complete();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(10s));
}

TEST(OperationQueue, CancelBeforeStartFinishesAtOnceWithoutRunning) {
    dispatch::OperationQueue queue(1);
    auto blocker = std::make_shared<ManualOperation>();
    queue.addOperation(blocker);
    ASSERT_TRUE(testsupport::spinUntil([&] { return blocker->started.load(); }));

    std::atomic<bool> ran{false};
    std::atomic<bool> completed{false};
    auto waiting = std::make_shared<dispatch::BlockOperation>([&] { ran = true; });
    waiting->setCompletionBlock([&] { completed = true; });
    queue.addOperation(waiting);
    EXPECT_EQ(queue.operationCount(), 2);

    waiting->cancel();
    // Finished while the only slot is still taken: it did not wait for a free slot.
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_TRUE(completed.load());
    EXPECT_EQ(queue.operationCount(), 1);

    // A cancelled running operation sees the flag and finishes itself.
    blocker->cancel();
    EXPECT_TRUE(blocker->isCancelled());
    EXPECT_FALSE(blocker->isFinished());
    blocker->complete();
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(10s));
    EXPECT_FALSE(ran.load());
}

TEST(OperationQueue, CancelAllAndPriorityOrder) {
    dispatch::OperationQueue queue(1);
    auto blocker = std::make_shared<ManualOperation>();
    queue.addOperation(blocker);
    ASSERT_TRUE(testsupport::spinUntil([&] { return blocker->started.load(); }));

    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int tag) {
        return std::make_shared<dispatch::BlockOperation>([&, tag] {
            std::lock_guard lock(mutex);
            order.push_back(tag);
        });
    };
    auto low = record(1);
    low->setQueuePriority(dispatch::Operation::QueuePriority::Low);
    auto normal = record(2);
    auto high = record(3);
    high->setQueuePriority(dispatch::Operation::QueuePriority::High);
    queue.addOperation(low);
    queue.addOperation(normal);
    queue.addOperation(high);
    blocker->complete();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(10s));
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));

    auto second = std::make_shared<ManualOperation>();
    queue.addOperation(second);
    ASSERT_TRUE(testsupport::spinUntil([&] { return second->started.load(); }));
    auto queued = record(4);
    queue.addOperation(queued);
    queue.cancelAllOperations();
    EXPECT_TRUE(queued->isFinished());
    EXPECT_TRUE(second->isCancelled());
    second->complete();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(10s));
    EXPECT_EQ(order.size(), 3u);
}

TEST(OperationQueue, ReportsItsOperationCount) {
    dispatch::OperationQueue queue(1);
    QSignalSpy spy(&queue, &dispatch::OperationQueue::operationCountChanged);
    auto first = std::make_shared<ManualOperation>();
    auto second = std::make_shared<ManualOperation>();
    queue.addOperation(first);
    queue.addOperation(second);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->started.load(); }));
    first->complete();
    ASSERT_TRUE(testsupport::spinUntil([&] { return second->started.load(); }));
    second->complete();
    ASSERT_TRUE(testsupport::spinUntil([&] { return spy.size() >= 4; }));
    std::vector<int> counts;
    for (const auto& arguments : spy) {
        counts.push_back(arguments.at(0).toInt());
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 0}));
}

// Operations that finish at the same moment on different threads: the counts reach the main thread in the order
// they were taken, so the last one there is the queue's real count (a badge fed from it would otherwise keep
// showing "1" over an empty queue).
TEST(OperationQueue, TheLastCountOnTheMainThreadIsTheCountAfterTheLastFinish) {
    constexpr int kRounds = 30;
    constexpr int kOperations = 16;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        dispatch::OperationQueue queue;
        QObject receiver;  // lives on the main thread, as the screens that show the count do
        std::vector<int> counts;
        QObject::connect(&queue, &dispatch::OperationQueue::operationCountChanged, &receiver,
                         [&counts](int count) { counts.push_back(count); });
        std::vector<std::shared_ptr<ManualOperation>> operations;
        for (int i = 0; i < kOperations; ++i) {
            operations.push_back(std::make_shared<ManualOperation>());
            queue.addOperation(operations.back());
        }
        ASSERT_TRUE(testsupport::spinUntil([&] {
            return std::all_of(operations.begin(), operations.end(), [](const auto& op) { return op->started.load(); });
        }));
        std::atomic<bool> go{false};
        std::vector<std::thread> finishers;
        for (const auto& operation : operations) {
            finishers.emplace_back([&go, operation] {
                while (!go.load()) {
                    std::this_thread::yield();  // sixteen waiters on a two-core machine
                }
                operation->complete();
            });
        }
        go = true;
        for (std::thread& finisher : finishers) {
            finisher.join();
        }
        ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(30s));
        testsupport::drainMainQueue();
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), 0);
    }
}

// A count changed on a worker travels to the main thread through its event queue; the main thread adding an operation
// meanwhile sends its own count at once. The worker's older count must not arrive after it: a badge fed from the
// count would show an empty queue while a download runs.
TEST(OperationQueue, AWorkersCountDoesNotOvertakeANewerCountFromTheMainThread) {
    dispatch::OperationQueue queue;
    QObject receiver;  // lives on the main thread, as the screens that show the count do
    std::vector<int> counts;
    QObject::connect(&queue, &dispatch::OperationQueue::operationCountChanged, &receiver,
                     [&counts](int count) { counts.push_back(count); });
    auto first = std::make_shared<ManualOperation>();
    queue.addOperation(first);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->started.load(); }));

    std::thread([first] { first->complete(); }).join();  // the worker's count: 0
    auto second = std::make_shared<ManualOperation>();
    queue.addOperation(second);  // the main thread's count, before the worker's has arrived: 1
    testsupport::drainMainQueue();
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 1);
    EXPECT_EQ(queue.operationCount(), 1);

    ASSERT_TRUE(testsupport::spinUntil([&] { return second->started.load(); }));
    std::thread([second] { second->complete(); }).join();
    testsupport::drainMainQueue();
    EXPECT_EQ(counts.back(), 0);
}

TEST(OperationQueue, OperationsFinishingAfterTheQueueIsGoneAreSafe) {
    auto operation = std::make_shared<ManualOperation>();
    {
        dispatch::OperationQueue queue(1);
        queue.addOperation(operation);
        ASSERT_TRUE(testsupport::spinUntil([&] { return operation->started.load(); }));
    }
    EXPECT_TRUE(operation->isCancelled());
    operation->complete();
    EXPECT_TRUE(operation->isFinished());
}
