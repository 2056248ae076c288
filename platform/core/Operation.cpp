#include "platform/core/Operation.h"

namespace dispatch {

Operation::~Operation() = default;

void Operation::start() {
    if (m_started.exchange(true) || m_finished.load()) {
        return;
    }
    if (m_cancelled.load()) {
        finish();
        return;
    }
    m_executing = true;
    main();
}

void Operation::cancel() {
    if (m_cancelled.exchange(true) || m_finished.load()) {
        return;
    }
    std::function<void(Operation*, bool)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_queueHook;
    }
    // A queued operation that has not started yet must not wait for a free slot just to finish.
    if (hook && !m_started.load()) {
        hook(this, false);
    }
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::finish() {
    if (m_finished.exchange(true)) {
        return;
    }
    m_started = true;
    m_executing = false;
    std::function<void()> completion;
    std::function<void(Operation*, bool)> hook;
    {
        std::lock_guard lock(m_mutex);
        completion = std::move(m_completion);
        m_completion = nullptr;
        hook = std::move(m_queueHook);
        m_queueHook = nullptr;
    }
    // Keeps the operation alive while the queue forgets it and the completion runs.
    std::shared_ptr<Operation> self = weak_from_this().lock();
    if (completion) {
        completion();
    }
    if (hook) {
        hook(this, true);
    }
}

void BlockOperation::main() {
    if (!isCancelled() && m_block) {
        m_block();
    }
    finish();
}

}  // namespace dispatch
