#pragma once

#include "platform/core/Dispatch.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace dispatch {

// Joins parallel work: members enter() and leave(); notify() work runs once, when the count next
// drops to zero (or at once, posted to its queue, when the group is empty). A Group is a handle:
// copies share one count, so completion callbacks can capture it by value.
class Group {
public:
    Group();

    void enter();
    // A leave() without a matching enter() is a programming error; it is ignored rather than
    // letting the count go negative and fire notifications early.
    void leave();

    void notify(Queue& queue, std::function<void()> work);

    // Runs `work` on `queue` as one member of the group.
    void async(Queue& queue, std::function<void()> work);

    // Blocks until the group is empty; false when `timeout` passed first. Never on the main thread
    // while members need the main queue.
    bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

    int count() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace dispatch
