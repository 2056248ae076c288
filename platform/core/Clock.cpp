/*
 * Two clocks for delayed calls: a real one driven by Qt timers on the main queue, and a manual one
 * that tests move forward. SystemClock files each call under an id before its timer starts, and
 * the timer runs it only if cancel has not removed it first. ManualClock orders pending calls by
 * due time, then id, and keeps an index from id to due time for cancel. advance runs each call
 * that falls due, releasing the lock while it runs.
 */
#include "platform/core/Clock.h"

#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QTimer>

namespace dispatch {

Clock& Clock::system() {
    // One instance for the process, made on first use.
    static SystemClock clock;
    return clock;
}

Clock::TimePoint SystemClock::now() const {
    return std::chrono::system_clock::now();
}

Clock::TaskId SystemClock::callAfter(Duration delay, std::function<void()> work) {
    // The call is registered before its timer exists, so cancel right after callAfter still finds
    // it.
    TaskId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_pending.emplace(id, std::move(work));
    }
    // QTimer needs a thread with an event loop; the main thread always has one.
    mainQueue().async([this, id, delay] {
        // A negative delay runs at once; when the timer fires, take runs the work only if it is
        // still pending.
        QTimer::singleShot(std::max(delay, Duration::zero()), Qt::PreciseTimer, QCoreApplication::instance(),
                           [this, id] { take(id); });
    });
    return id;
}

bool SystemClock::take(TaskId id) {
    // The work is removed under the lock and run after it, so it runs at most once and may itself
    // schedule or cancel calls.
    std::function<void()> work;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pending.find(id);
        if (it == m_pending.end()) {
            return false;
        }
        work = std::move(it->second);
        m_pending.erase(it);
    }
    work();
    return true;
}

void SystemClock::cancel(TaskId id) {
    std::lock_guard lock(m_mutex);
    m_pending.erase(id);
}

ManualClock::ManualClock(TimePoint start) : m_now(start) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

Clock::TaskId ManualClock::callAfter(Duration delay, std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    const TaskId id = m_nextId++;
    const TimePoint due = m_now + std::max(delay, Duration::zero());
    m_pending.emplace(Key{due, id}, std::move(work));
    // The due time by id lets cancel rebuild the map key.
    m_dueById.emplace(id, due);
    return id;
}

void ManualClock::cancel(TaskId id) {
    std::lock_guard lock(m_mutex);
    auto it = m_dueById.find(id);
    if (it == m_dueById.end()) {
        return;
    }
    m_pending.erase(Key{it->second, id});
    m_dueById.erase(it);
}

void ManualClock::advance(Duration by) {
    std::unique_lock lock(m_mutex);
    // The target is fixed once, so calls scheduled during the loop that fall due by then run in
    // this advance.
    const TimePoint target = m_now + std::max(by, Duration::zero());
    while (!m_pending.empty() && m_pending.begin()->first.due <= target) {
        auto first = m_pending.begin();
        m_now = std::max(m_now, first->first.due);
        std::function<void()> work = std::move(first->second);
        m_dueById.erase(first->first.id);
        m_pending.erase(first);
        // The work may schedule or cancel calls, so it must run without the lock.
        lock.unlock();
        work();
        lock.lock();
    }
    // Time ends at the target even when no call was due.
    m_now = target;
}

std::size_t ManualClock::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

}  // namespace dispatch
