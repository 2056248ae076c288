#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace dispatch {

// Where work runs. async() never runs the work before it returns; sync() returns after the work ran.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(std::function<void()> work) = 0;
    virtual void sync(const std::function<void()>& work) = 0;
};

// The GUI thread. async() posts to its event loop; sync() runs inline when called on the GUI thread
// and otherwise blocks the caller until the GUI thread ran the work. Never call sync() from a
// thread that the GUI thread may be waiting for.
class MainQueue final : public Queue {
public:
    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    static bool isCurrent();
    // Blocks the GUI thread until `done` answers true, running meanwhile the work that arrives on this queue and
    // nothing else (no input, no timers, no repaints). For joining a worker that may itself wait in sync() once the
    // event loop no longer runs, at the application's end. `done` is asked after each item and at least every few
    // milliseconds. GUI thread only.
    static void serveUntil(const std::function<bool()>& done);
};

MainQueue& mainQueue();

enum class Priority { High, Default, Low, Background };

// Concurrent queues over one shared thread pool. sync() runs the work on the calling thread.
Queue& globalQueue(Priority priority = Priority::Default);

// The pool behind the global and serial queues. It is larger than the core count because work on
// it may block (waiting for the main queue, for a download), as it may on the device's queues.
QThreadPool& threadPool();

// Runs its work one item at a time, in order, on pool threads. sync() from inside the queue's own
// work runs inline instead of deadlocking.
class SerialQueue final : public Queue {
public:
    explicit SerialQueue(QString label = {}, Priority priority = Priority::Default);
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    bool isCurrent() const;
    const QString& label() const { return m_label; }

    struct State;

private:
    QString m_label;
    // Shared with the drain task, so work already queued still runs if the queue object goes first.
    std::shared_ptr<State> m_state;
};

int poolPriority(Priority priority);

}  // namespace dispatch
