#include "platform/core/Timer.h"

#include <mutex>

namespace dispatch {

// Shared with the scheduled calls so that a call arriving after the Timer died finds it invalid.
struct Timer::State {
    Clock* clock = nullptr;
    Clock::Duration interval{0};
    bool repeats = false;
    std::function<void()> handler;

    std::mutex mutex;
    bool valid = false;
    Clock::TaskId pending = 0;
    quint64 generation = 0;
};

Timer::Timer(Clock& clock, Clock::Duration interval, bool repeats, std::function<void()> handler)
    // A repeating timer needs a positive period, or a manual advance would never end.
    : m_interval(std::max(interval, Clock::Duration(repeats ? 1 : 0))), m_state(std::make_shared<State>()) {
    m_state->clock = &clock;
    m_state->interval = m_interval;
    m_state->repeats = repeats;
    m_state->handler = std::move(handler);
}

Timer::~Timer() {
    invalidate();
}

void Timer::start() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->valid = true;
    }
    schedule(m_state, m_state->clock->now() + m_interval);
}

void Timer::schedule(const std::shared_ptr<State>& state, Clock::TimePoint due) {
    Clock& clock = *state->clock;
    quint64 generation = 0;
    {
        std::lock_guard lock(state->mutex);
        if (state->pending != 0) {
            clock.cancel(state->pending);
            state->pending = 0;
        }
        generation = ++state->generation;
    }
    const auto delay = std::chrono::duration_cast<Clock::Duration>(due - clock.now());
    std::weak_ptr<State> weak = state;
    const Clock::TaskId id = clock.callAfter(delay, [weak, generation, due] {
        auto current = weak.lock();
        if (!current) {
            return;
        }
        std::function<void()> handler;
        {
            std::lock_guard lock(current->mutex);
            if (!current->valid || current->generation != generation) {
                return;
            }
            current->pending = 0;
            handler = current->handler;
            if (!current->repeats) {
                current->valid = false;
            }
        }
        if (current->repeats) {
            // Re-armed on the original grid before the handler runs, so a slow handler or a large
            // manual advance does not make the timer drift.
            schedule(current, due + current->interval);
        }
        handler();
    });
    std::lock_guard lock(state->mutex);
    if (state->valid && state->generation == generation) {
        state->pending = id;
    } else {
        clock.cancel(id);
    }
}

void Timer::invalidate() {
    std::lock_guard lock(m_state->mutex);
    m_state->valid = false;
    ++m_state->generation;
    if (m_state->pending != 0) {
        m_state->clock->cancel(m_state->pending);
        m_state->pending = 0;
    }
}

bool Timer::isValid() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->valid;
}

void Timer::fire() {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->valid) {
            return;
        }
        handler = m_state->handler;
    }
    if (!m_state->repeats) {
        invalidate();
    }
    handler();
}

}  // namespace dispatch
