/*
 * Counts the outstanding members of a group under one mutex, then wakes waiters and posts the
 * parked notify() work when the count reaches zero. enter() and leave() move the count, notify()
 * parks work while it is above zero, and async() wraps work in an enter/leave pair. Every copy of
 * a Group shares one State through a shared_ptr, so a member's closure keeps it alive.
 */
#include "platform/core/Group.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace dispatch {

struct Group::State {
    mutable std::mutex mutex;
    mutable std::condition_variable empty;
    int count = 0;
    std::vector<std::pair<Queue*, std::function<void()>>> waiting;
};

Group::Group() : m_state(std::make_shared<State>()) {}

void Group::enter() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->count;
}

void Group::leave() {
    std::vector<std::pair<Queue*, std::function<void()>>> due;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->count == 0) {
            qWarning("dispatch::Group::leave() without enter()");
            return;
        }
        if (--m_state->count > 0) {
            return;
        }
        // Taken under the lock but posted after it is released, so no queue's async() runs while
        // the group's mutex is held.
        due.swap(m_state->waiting);
    }
    m_state->empty.notify_all();
    for (auto& [queue, work] : due) {
        queue->async(std::move(work));
    }
}

void Group::notify(Queue& queue, std::function<void()> work) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->count > 0) {
            m_state->waiting.emplace_back(&queue, std::move(work));
            return;
        }
    }
    queue.async(std::move(work));
}

void Group::async(Queue& queue, std::function<void()> work) {
    enter();
    // A copy rather than this: the closure keeps the shared State alive even if the caller's Group
    // is gone.
    Group self = *this;
    queue.async([self, work = std::move(work)]() mutable {
        work();
        self.leave();
    });
}

bool Group::wait(std::optional<std::chrono::milliseconds> timeout) const {
    std::unique_lock lock(m_state->mutex);
    auto isEmpty = [this] { return m_state->count == 0; };
    if (!timeout) {
        m_state->empty.wait(lock, isEmpty);
        return true;
    }
    return m_state->empty.wait_for(lock, *timeout, isEmpty);
}

int Group::count() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->count;
}

}  // namespace dispatch
