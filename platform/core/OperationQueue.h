#pragma once

#include "platform/core/Dispatch.h"
#include "platform/core/Operation.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace dispatch {

// Runs operations on the shared pool, at most `maxConcurrent` at a time (-1: no limit), higher queue
// priority first and otherwise in the order they were added. An operation holds its slot until it
// calls finish(), so asynchronous operations (downloads) count while they wait for the network.
class OperationQueue final : public QObject {
    Q_OBJECT

public:
    static constexpr int kNoLimit = -1;

    explicit OperationQueue(int maxConcurrent = kNoLimit, QObject* parent = nullptr);
    // Cancels what is queued; operations still running finish on their own without the queue.
    ~OperationQueue() override;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<BlockOperation> addOperationWithBlock(std::function<void()> block);

    void cancelAllOperations();

    int operationCount() const;
    std::vector<std::shared_ptr<Operation>> operations() const;

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int maxConcurrent);

    // Blocks until no operation is left; false when `timeout` passed first. Never on the main thread
    // while the operations need the main queue.
    bool waitUntilAllOperationsAreFinished(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

    struct Core;

Q_SIGNALS:
    // Emitted on the main thread (without an application: where the count changed), with the count as it is then, so
    // the last count a listener gets is the real one. A change on another thread is sent from the main queue soon
    // after; changes close together may come as one signal, and a count may come twice.
    void operationCountChanged(int count);

private:
    std::shared_ptr<Core> m_core;
};

}  // namespace dispatch
