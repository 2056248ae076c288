#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

namespace dispatch {

// The source of time for everything that waits: timers, delayed calls, log rolling, token ages.
// Production code takes a Clock& (defaulting to Clock::system()); tests pass a ManualClock and move
// time forward explicitly, so no test ever sleeps.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Duration = std::chrono::milliseconds;
    using TaskId = quint64;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Runs `work` once, when `delay` has passed. The system clock runs it on the main queue; the
    // manual clock runs it inside advance(), on the advancing thread. Safe to call from any thread.
    virtual TaskId callAfter(Duration delay, std::function<void()> work) = 0;

    // Forgets a pending call; cancelling a call that already ran (or an unknown id) does nothing.
    virtual void cancel(TaskId id) = 0;

    static Clock& system();
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    TaskId callAfter(Duration delay, std::function<void()> work) override;
    void cancel(TaskId id) override;

private:
    bool take(TaskId id);

    std::mutex m_mutex;
    std::map<TaskId, std::function<void()>> m_pending;
    TaskId m_nextId = 1;
};

class ManualClock final : public Clock {
public:
    // Starts at a fixed, arbitrary moment so that tests are repeatable.
    explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(1'800'000'000)));

    TimePoint now() const override;
    TaskId callAfter(Duration delay, std::function<void()> work) override;
    void cancel(TaskId id) override;

    // Moves time forward by `by`, running every call that falls due on the way in due-time order
    // (equal times in the order they were scheduled). While a call runs, now() is its due time, so
    // work it schedules within the window runs in the same advance.
    void advance(Duration by);

    std::size_t pendingCount() const;

private:
    struct Key {
        TimePoint due;
        TaskId id;
        // Spelled out rather than defaulted through <=>: the PDF kit includes this header and builds as C++17
        // in the fuzz build (qpdf's headers do not compile with clang in C++20).
        bool operator<(const Key& other) const { return std::tie(due, id) < std::tie(other.due, other.id); }
    };

    mutable std::mutex m_mutex;
    TimePoint m_now;
    std::map<Key, std::function<void()>> m_pending;
    std::map<TaskId, TimePoint> m_dueById;
    TaskId m_nextId = 1;
};

}  // namespace dispatch
