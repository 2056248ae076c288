#pragma once

#include "platform/core/Clock.h"

#include <functional>
#include <memory>

namespace dispatch {

// A one-shot or repeating timer on a Clock. It fires where its clock runs due work (the main queue
// for the system clock). Destroying or invalidating the timer cancels what is pending, and a firing
// that was already on its way is dropped, so a handler never outlives its timer.
class Timer {
public:
    Timer(Clock& clock, Clock::Duration interval, bool repeats, std::function<void()> handler);
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Arms the timer for one interval from now; arming again restarts the countdown.
    void start();
    void invalidate();
    bool isValid() const;

    // Runs the handler now; a repeating timer keeps its schedule, a one-shot timer is used up.
    void fire();

    Clock::Duration interval() const { return m_interval; }

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state, Clock::TimePoint due);

    Clock::Duration m_interval;
    std::shared_ptr<State> m_state;
};

// Runs `work` once after `delay` on `clock`; a convenience for fire-and-forget delays.
inline Clock::TaskId after(Clock& clock, Clock::Duration delay, std::function<void()> work) {
    return clock.callAfter(delay, std::move(work));
}

}  // namespace dispatch
