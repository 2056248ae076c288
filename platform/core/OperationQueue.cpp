#include "platform/core/OperationQueue.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace dispatch {

// Shared with the queue hooks of the operations, which may finish after the queue object is gone.
struct OperationQueue::Core {
    struct Entry {
        std::shared_ptr<Operation> operation;
        quint64 sequence = 0;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::vector<Entry> pending;
    std::vector<std::shared_ptr<Operation>> active;  // started, or cancelled and finishing
    int maxConcurrent = kNoLimit;
    quint64 nextSequence = 0;
    bool deliveryPosted = false;  // a count delivery is waiting on the main queue

    // The QObject that emits the count; cleared under `ownerMutex` when the queue is destroyed.
    std::recursive_mutex ownerMutex;
    OperationQueue* owner = nullptr;

    int countLocked() const { return int(pending.size() + active.size()); }
};

namespace {

using Core = OperationQueue::Core;

// Main thread only. The count is read when it is sent, not when it changed: a count taken on a worker and sent
// later would otherwise arrive after a newer one that the main thread sent directly, and whoever listens would be
// left with the older one.
void deliverCount(const std::shared_ptr<Core>& core) {
    std::lock_guard ownerLock(core->ownerMutex);
    int count = 0;
    {
        std::lock_guard lock(core->mutex);
        count = core->countLocked();
    }
    if (core->owner) {
        Q_EMIT core->owner->operationCountChanged(count);
    }
}

void emitCount(const std::shared_ptr<Core>& core) {
    // Without an application there is no main thread to send to: the count goes out where it changed.
    const bool sendHere = MainQueue::isCurrent() || QCoreApplication::instance() == nullptr;
    bool post = false;
    {
        std::lock_guard lock(core->mutex);
        if (core->countLocked() == 0) {
            core->idle.notify_all();
        }
        if (!sendHere && !core->deliveryPosted) {
            // One delivery waiting is enough: it reads the count that is current when it runs.
            core->deliveryPosted = true;
            post = true;
        }
    }
    if (sendHere) {
        deliverCount(core);
    } else if (post) {
        std::weak_ptr<Core> weakCore = core;
        mainQueue().async([weakCore] {
            if (auto alive = weakCore.lock()) {
                {
                    // Cleared before the count is read, so a change made after the read posts a delivery again.
                    std::lock_guard lock(alive->mutex);
                    alive->deliveryPosted = false;
                }
                deliverCount(alive);
            }
        });
    }
}

void pump(const std::shared_ptr<Core>& core) {
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(core->mutex);
        int running = int(core->active.size());
        while (!core->pending.empty() && (core->maxConcurrent < 0 || running < core->maxConcurrent)) {
            auto best = std::min_element(core->pending.begin(), core->pending.end(), [](const auto& a, const auto& b) {
                const int pa = int(a.operation->queuePriority());
                const int pb = int(b.operation->queuePriority());
                return pa != pb ? pa > pb : a.sequence < b.sequence;
            });
            toStart.push_back(best->operation);
            core->active.push_back(best->operation);
            core->pending.erase(best);
            ++running;
        }
    }
    for (auto& operation : toStart) {
        globalQueue().async([operation] { operation->start(); });
    }
}

void onOperationEvent(const std::weak_ptr<Core>& weakCore, Operation* operation, bool finished) {
    auto core = weakCore.lock();
    if (!core) {
        return;
    }
    std::shared_ptr<Operation> toFinish;
    {
        std::lock_guard lock(core->mutex);
        auto matches = [operation](const std::shared_ptr<Operation>& candidate) {
            return candidate.get() == operation;
        };
        auto pendingIt = std::find_if(core->pending.begin(), core->pending.end(),
                                      [&](const Core::Entry& entry) { return matches(entry.operation); });
        if (finished) {
            if (pendingIt != core->pending.end()) {
                core->pending.erase(pendingIt);
            }
            std::erase_if(core->active, matches);
        } else if (pendingIt != core->pending.end()) {
            // Cancelled while waiting: it leaves the waiting list now and finishes without a slot.
            toFinish = pendingIt->operation;
            core->active.push_back(toFinish);
            core->pending.erase(pendingIt);
        }
    }
    if (toFinish) {
        toFinish->start();  // a cancelled operation finishes at once in start()
        return;
    }
    if (finished) {
        emitCount(core);
        pump(core);
    }
}

}  // namespace

OperationQueue::OperationQueue(int maxConcurrent, QObject* parent) : QObject(parent), m_core(std::make_shared<Core>()) {
    m_core->maxConcurrent = maxConcurrent;
    m_core->owner = this;
}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard ownerLock(m_core->ownerMutex);
        m_core->owner = nullptr;
    }
    cancelAllOperations();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation || operation->isFinished()) {
        return;
    }
    {
        std::lock_guard opLock(operation->m_mutex);
        std::weak_ptr<Core> weakCore = m_core;
        operation->m_queueHook = [weakCore](Operation* op, bool finished) { onOperationEvent(weakCore, op, finished); };
    }
    {
        std::lock_guard lock(m_core->mutex);
        m_core->pending.push_back({operation, m_core->nextSequence++});
    }
    emitCount(m_core);
    if (operation->isCancelled()) {
        onOperationEvent(m_core, operation.get(), false);
        return;
    }
    pump(m_core);
}

std::shared_ptr<BlockOperation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::cancelAllOperations() {
    for (auto& operation : operations()) {
        operation->cancel();
    }
}

int OperationQueue::operationCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->countLocked();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(m_core->mutex);
    std::vector<std::shared_ptr<Operation>> all = m_core->active;
    for (const auto& entry : m_core->pending) {
        all.push_back(entry.operation);
    }
    return all;
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int maxConcurrent) {
    {
        std::lock_guard lock(m_core->mutex);
        m_core->maxConcurrent = maxConcurrent;
    }
    pump(m_core);
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::optional<std::chrono::milliseconds> timeout) const {
    std::unique_lock lock(m_core->mutex);
    auto empty = [this] { return m_core->countLocked() == 0; };
    if (!timeout) {
        m_core->idle.wait(lock, empty);
        return true;
    }
    return m_core->idle.wait_for(lock, *timeout, empty);
}

}  // namespace dispatch
