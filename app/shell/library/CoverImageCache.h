#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <list>
#include <memory>
#include <vector>

// The covers of the shelves, ready to draw. Reading a cover file and giving it its shadow takes milliseconds, far
// too long for a shelf that scrolls through thousands of documents, so both run on worker threads here and the
// prepared image is kept under the cover's server address until the budget needs its place.
//
// The budget counts the bytes of the kept images. Eviction goes by least recent use, but an image that a cover view
// shows is pinned by that view and never evicted: what is on screen stays, even when that alone exceeds the budget
// for a while. Loads are answered newest first, so the covers a fast scroll has just brought into view come before
// the ones it has already left; a load that nobody waits for any more is dropped before its file is read.
//
// The waiting loads are kept in a queue of the cache's own, which the workers take from, rather than in the thread
// pool's: a load given up is taken out of it at once. A scroll through thousands of documents gives up almost every
// load it starts, and if those stayed queued until a worker came to skip them, thousands would pile up, each start
// would walk the pile, and the bursts in which they were finally answered and freed made single frames slow.
//
// Main thread only, except the workers this class runs itself.
class CoverImageCache final : public QObject {
    Q_OBJECT

public:
    // How a cover is prepared: with the shelf's shadow frame, or the image as the file holds it.
    enum class Style { Shelf, Raw };
    enum class LoadResult { Loaded, Missing, Unreadable };
    using Ready = std::function<void(const QPixmap& image, LoadResult result)>;

    // About two hundred tablet covers at a device pixel ratio of 2.
    static constexpr qint64 kDefaultBudgetBytes = 96LL * 1024 * 1024;

    // The cache that every cover view shares; made on first use, kept for the process.
    static CoverImageCache& shared();

    explicit CoverImageCache(qint64 budgetBytes = kDefaultBudgetBytes, QObject* parent = nullptr);
    ~CoverImageCache() override;

    // The kept image of `key` (marked as just used), or a null pixmap.
    QPixmap image(const QString& key);
    bool contains(const QString& key) const { return m_entries.contains(key); }
    void insert(const QString& key, const QPixmap& image);
    void remove(const QString& key);
    void clear();

    // Reads and prepares the file at `path` on a worker, keeps the result under `key` and calls `done` on the main
    // thread, unless `receiver` is gone by then. Loads of one key share one read. With a `fitInPixels` size the
    // worker also scales the prepared image to fit inside it, keeping its aspect ratio, so that the view showing it
    // draws it as it is: a smooth scale of a cover on the main thread costs a few milliseconds, and a fast scroll
    // brings a dozen new covers into one frame. Such an image carries `devicePixelRatio`.
    void load(const QString& key, const QString& path, Style style, QObject* receiver, Ready done,
              const QSize& fitInPixels = QSize(), qreal devicePixelRatio = 1.0);
    // `receiver` no longer waits for `key`.
    void cancelLoad(const QString& key, QObject* receiver);
    // Loads started and not yet answered.
    int pendingLoads() const { return int(m_pending.size()); }
    // Blocks until the workers are idle; their answers still arrive through the event loop. For tests.
    void waitForWorkers() { m_workers.waitForDone(); }

    // A pinned key is never evicted; pins count, so two views showing one cover each pin it.
    void pin(const QString& key);
    void unpin(const QString& key);
    bool isPinned(const QString& key) const { return m_pins.value(key) > 0; }

    qint64 budget() const { return m_budget; }
    void setBudget(qint64 bytes);
    qint64 totalCost() const { return m_totalCost; }
    int count() const { return int(m_entries.size()); }

    // What an image counts against the budget.
    static qint64 costOf(const QPixmap& image);
    // The file at `path` prepared in `style`; a null image when it cannot be read. Any thread.
    static QImage prepare(const QString& path, Style style, LoadResult* result, const QSize& fitInPixels = QSize());

private:
    struct Entry {
        QPixmap image;
        qint64 cost = 0;
        std::list<QString>::iterator use;
    };
    struct Waiter {
        QPointer<QObject> receiver;
        Ready done;
    };
    struct Job;

    void run(const std::shared_ptr<Job>& job);
    // A worker's loop: prepares the newest queued load until none is left.
    void work();
    void finish(const std::shared_ptr<Job>& job, const QImage& prepared, LoadResult result);
    void evict();

    QThreadPool m_workers;
    // The loads no worker has taken yet, oldest first; shared with the workers under the mutex, as is the number of
    // workers that are taking from it.
    QMutex m_queueMutex;
    std::vector<std::shared_ptr<Job>> m_queue;
    int m_working = 0;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_uses;  // least recently used first
    QHash<QString, int> m_pins;
    QHash<QString, std::shared_ptr<Job>> m_pending;
    qint64 m_budget;
    qint64 m_totalCost = 0;
};
