#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <future>

namespace dispatch {

namespace {

constexpr int kMaxPoolThreads = 64;

thread_local const SerialQueue::State* tCurrentSerialQueue = nullptr;

class GlobalQueue final : public Queue {
public:
    explicit GlobalQueue(Priority priority) : m_priority(priority) {}

    void async(std::function<void()> work) override { threadPool().start(std::move(work), poolPriority(m_priority)); }
    void sync(const std::function<void()>& work) override { work(); }

private:
    Priority m_priority;
};

}  // namespace

int poolPriority(Priority priority) {
    switch (priority) {
        case Priority::High:
            return 2;
        case Priority::Default:
            return 1;
        case Priority::Low:
            return 0;
        case Priority::Background:
            return -1;
    }
    return 0;
}

QThreadPool& threadPool() {
    // Destroyed at exit, which waits for running work: a worker never runs into torn-down statics.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(kMaxPoolThreads);
        pool.setExpiryTimeout(30'000);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

void MainQueue::async(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "dispatch::mainQueue", "needs a QCoreApplication");
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void MainQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "dispatch::mainQueue", "needs a QCoreApplication");
    QMetaObject::invokeMethod(
        app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool MainQueue::isCurrent() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

MainQueue& mainQueue() {
    static MainQueue queue;
    return queue;
}

Queue& globalQueue(Priority priority) {
    static GlobalQueue high(Priority::High);
    static GlobalQueue normal(Priority::Default);
    static GlobalQueue low(Priority::Low);
    static GlobalQueue background(Priority::Background);
    switch (priority) {
        case Priority::High:
            return high;
        case Priority::Low:
            return low;
        case Priority::Background:
            return background;
        case Priority::Default:
            break;
    }
    return normal;
}

struct SerialQueue::State {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool draining = false;
    int priority = 1;
};

namespace {

// Runs queued items until the queue is empty; only one drain runs per queue at a time.
void drain(const std::shared_ptr<SerialQueue::State>& state) {
    const SerialQueue::State* previous = tCurrentSerialQueue;
    tCurrentSerialQueue = state.get();
    for (;;) {
        std::function<void()> item;
        {
            std::lock_guard lock(state->mutex);
            if (state->items.empty()) {
                state->draining = false;
                break;
            }
            item = std::move(state->items.front());
            state->items.pop_front();
        }
        item();
    }
    tCurrentSerialQueue = previous;
}

}  // namespace

SerialQueue::SerialQueue(QString label, Priority priority)
    : m_label(std::move(label)), m_state(std::make_shared<State>()) {
    m_state->priority = poolPriority(priority);
}

SerialQueue::~SerialQueue() = default;

void SerialQueue::async(std::function<void()> work) {
    bool startDrain = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->items.push_back(std::move(work));
        if (!m_state->draining) {
            m_state->draining = true;
            startDrain = true;
        }
    }
    if (startDrain) {
        std::shared_ptr<State> state = m_state;
        threadPool().start([state] { drain(state); }, m_state->priority);
    }
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    async([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const {
    return tCurrentSerialQueue == m_state.get();
}

}  // namespace dispatch
