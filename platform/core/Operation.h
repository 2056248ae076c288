#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace dispatch {

class OperationQueue;

// A unit of asynchronous work. start() runs main(), which may return before the work is done: the
// operation is finished only when it calls finish(). Cancelling sets a flag the work should check;
// an operation cancelled before it started finishes at once without running main().
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation() = default;
    virtual ~Operation();

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    void start();
    virtual void cancel();

    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }

    // Runs once, on the thread that finishes the operation.
    void setCompletionBlock(std::function<void()> block);

    QueuePriority queuePriority() const { return m_priority.load(); }
    void setQueuePriority(QueuePriority priority) { m_priority = priority; }

protected:
    virtual void main() = 0;
    // Marks the operation finished; safe to call from any thread, only the first call counts.
    void finish();

private:
    friend class OperationQueue;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_started{false};
    std::atomic<QueuePriority> m_priority{QueuePriority::Normal};

    std::mutex m_mutex;
    std::function<void()> m_completion;
    // Set while the operation sits in a queue; lets cancel() and finish() tell the queue.
    std::function<void(Operation*, bool finished)> m_queueHook;
};

// An operation that runs a function and is finished when the function returns.
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}

protected:
    void main() override;

private:
    std::function<void()> m_block;
};

}  // namespace dispatch
