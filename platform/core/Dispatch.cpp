// Design note. Work never travels inside Qt's event or thread-pool objects. Each queue keeps its own
// list of work under a std::mutex, and Qt only carries triggers that hold no data: an empty event to
// the main thread, a shared stateless runnable to the pool; each trigger runs one item. The order of
// items is the order of the lists, and every hand-off goes through a lock that race checkers see.
#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <vector>

namespace dispatch {

namespace {

constexpr int kMaxPoolThreads = 64;
constexpr int kPriorityCount = 4;

thread_local const SerialQueue::State* tCurrentSerialQueue = nullptr;

class WorkList {
public:
    void push(std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(work));
        }
        m_pushed.notify_all();
    }
    std::function<void()> pop() {
        std::lock_guard lock(m_mutex);
        return takeFront();
    }
    // The first item, waiting up to `patience` for one to arrive; nullptr when none came.
    std::function<void()> popWaiting(std::chrono::milliseconds patience) {
        std::unique_lock lock(m_mutex);
        m_pushed.wait_for(lock, patience, [this] { return !m_items.empty(); });
        return takeFront();
    }

private:
    std::function<void()> takeFront() {
        if (m_items.empty()) {
            return nullptr;
        }
        std::function<void()> work = std::move(m_items.front());
        m_items.pop_front();
        return work;
    }

    std::mutex m_mutex;
    std::condition_variable m_pushed;
    std::deque<std::function<void()>> m_items;
};

int priorityIndex(Priority priority) {
    return int(priority);
}

// One list per pool priority, so that a high-priority trigger runs high-priority work. Never destroyed: a pool
// worker may still be popping while the process exits, and the pool's own shutdown gives no ordering that outlives
// the statics.
std::array<WorkList, kPriorityCount>& poolLists() {
    static auto* const lists = new std::array<WorkList, kPriorityCount>();
    return *lists;
}

// Counts pool items that finished. The pool's own wait synchronises inside Qt, where race checkers cannot see it;
// reading this after the wait tells them that what the finished work did comes before what the waiter does next.
std::atomic<quint64> gPoolItemsDone{0};

class PoolTrigger final : public QRunnable {
public:
    explicit PoolTrigger(int index) : m_index(index) { setAutoDelete(false); }
    void run() override {
        if (auto work = poolLists()[size_t(m_index)].pop()) {
            work();
        }
        // The work and everything it held are gone by now; see joinPoolBeforeAppGoes.
        gPoolItemsDone.fetch_add(1, std::memory_order_release);
    }

private:
    const int m_index;
};

// Set while a join of the pool is registered with the running application.
std::atomic<bool> gJoinArmed{false};

// Pool work may use Qt's GUI parts (image conversion runs on Qt's own pool, results are posted to the main
// queue), and those go with the application object. Post routines run first thing in the application's
// destructor, so joining here lets the work still running finish while all of that still exists. The next
// application, if any, arms the join again.
void joinPoolBeforeAppGoes() {
    gJoinArmed.store(false);
    threadPool().waitForDone();
    (void)gPoolItemsDone.load(std::memory_order_acquire);
}

void armPoolJoin() {
    if (gJoinArmed.load(std::memory_order_relaxed) || !QCoreApplication::instance()) {
        return;
    }
    if (!gJoinArmed.exchange(true)) {
        qAddPostRoutine(joinPoolBeforeAppGoes);
    }
}

void runOnPool(Priority priority, std::function<void()> work) {
    static std::array<PoolTrigger, kPriorityCount> triggers{PoolTrigger(0), PoolTrigger(1), PoolTrigger(2),
                                                            PoolTrigger(3)};
    armPoolJoin();
    const int index = priorityIndex(priority);
    poolLists()[size_t(index)].push(std::move(work));
    threadPool().start(&triggers[size_t(index)], poolPriority(priority));
}

WorkList& mainList() {
    static WorkList list;
    return list;
}

const QEvent::Type kMainTrigger = QEvent::Type(QEvent::registerEventType());

// Lives on the GUI thread and runs one item of the main list per trigger event.
class MainReceiver final : public QObject {
protected:
    // Only trigger events are posted to the receiver; the event itself carries nothing to read.
    void customEvent(QEvent*) override {
        if (auto work = mainList().pop()) {
            work();
        }
    }
};

// The receiver of the running application, made on first use and deleted with that application: a later application
// (tests make several in one process) gets a receiver of its own instead of one that went with the first. Items left
// in the main list when an application goes belonged to it and are dropped with it; the next application's triggers
// then run its own items, one each, in order.
std::mutex gReceiverMutex;
QObject* gReceiver = nullptr;

void dropReceiver() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(gReceiverMutex);
        delete gReceiver;
        gReceiver = nullptr;
        while (auto work = mainList().pop()) {
            dropped.push_back(std::move(work));
        }
    }
    // Destroyed outside the lock: what the items hold may post again as it goes.
    dropped.clear();
}

// Called with gReceiverMutex held, which also keeps the receiver from going while a trigger is posted to it.
QObject* mainReceiver() {
    if (!gReceiver) {
        QCoreApplication* app = QCoreApplication::instance();
        auto* made = new MainReceiver();
        // Made on whichever thread posts first; pushed to the GUI thread, where it must live.
        made->moveToThread(app->thread());
        // A post routine runs first thing in the application's destructor, on its thread, before any of the
        // application's own parts go.
        qAddPostRoutine(dropReceiver);
        gReceiver = made;
    }
    return gReceiver;
}

class GlobalQueue final : public Queue {
public:
    explicit GlobalQueue(Priority priority) : m_priority(priority) {}
    void async(std::function<void()> work) override { runOnPool(m_priority, std::move(work)); }
    void sync(const std::function<void()>& work) override { work(); }

private:
    Priority m_priority;
};

// Blocks the caller until a posted item has run.
class Completion {
public:
    void signal() {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_condition.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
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
    // Joined before the application goes (see joinPoolBeforeAppGoes) and destroyed at exit, which waits for work
    // started later: a worker never runs into torn-down statics.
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
    std::lock_guard lock(gReceiverMutex);
    mainList().push(std::move(work));
    QCoreApplication::postEvent(mainReceiver(), new QEvent(kMainTrigger));
}

void MainQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    // The item owns a copy of the work and shares the completion: signal() may still be running when
    // the waiter returns and its frame is gone.
    auto completion = std::make_shared<Completion>();
    async([work, completion] {
        work();
        completion->signal();
    });
    completion->wait();
}

void MainQueue::serveUntil(const std::function<bool()>& done) {
    Q_ASSERT_X(isCurrent(), "dispatch::MainQueue::serveUntil", "called off the GUI thread");
    // The items taken here leave their trigger events behind; each of those then runs the next item, or finds the
    // list empty and does nothing, so the order of the items stays the order of the list.
    constexpr std::chrono::milliseconds kPatience{5};
    while (!done()) {
        if (auto work = mainList().popWaiting(kPatience)) {
            work();
        }
    }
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
    Priority priority = Priority::Default;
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
    m_state->priority = priority;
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
        runOnPool(m_state->priority, [state] { drain(state); });
    }
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    auto completion = std::make_shared<Completion>();
    async([work, completion] {
        work();
        completion->signal();
    });
    completion->wait();
}

bool SerialQueue::isCurrent() const {
    return tCurrentSerialQueue == m_state.get();
}

}  // namespace dispatch
