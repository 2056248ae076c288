#include "app/shell/library/CoverImageCache.h"

#include "app/foundation/theme/ThemeImageBuilder.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

struct CoverImageCache::Job {
    QString key;
    QString path;
    Style style = Style::Shelf;
    QSize fitInPixels;
    qreal devicePixelRatio = 1.0;
    std::vector<Waiter> waiters;
    // Read by the worker: cleared when the last waiter gave up, so an unwanted file is not read at all.
    std::atomic<bool> wanted{true};
    // Set by the worker when it did not read the file because nobody wanted it; read on the main thread afterwards.
    bool skipped = false;
    // In the cache's queue, not yet taken by a worker; guarded by the queue's mutex.
    bool queued = false;
};

CoverImageCache& CoverImageCache::shared() {
    // Never destroyed: cover views may still be going away while the application object is torn down.
    static CoverImageCache* const cache = new CoverImageCache();
    return *cache;
}

CoverImageCache::CoverImageCache(qint64 budgetBytes, QObject* parent) : QObject(parent), m_budget(budgetBytes) {
    // Two workers keep the covers coming while leaving the other cores to the UI and the downloads.
    m_workers.setMaxThreadCount(2);
}

CoverImageCache::~CoverImageCache() {
    {
        QMutexLocker lock(&m_queueMutex);
        m_queue.clear();
    }
    m_workers.waitForDone();
}

QPixmap CoverImageCache::image(const QString& key) {
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return {};
    }
    m_uses.splice(m_uses.end(), m_uses, found->use);
    return found->image;
}

void CoverImageCache::insert(const QString& key, const QPixmap& image) {
    if (key.isEmpty() || image.isNull()) {
        return;
    }
    remove(key);
    m_uses.push_back(key);
    const qint64 cost = costOf(image);
    m_entries.insert(key, Entry{image, cost, std::prev(m_uses.end())});
    m_totalCost += cost;
    evict();
}

void CoverImageCache::remove(const QString& key) {
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return;
    }
    m_totalCost -= found->cost;
    m_uses.erase(found->use);
    m_entries.erase(found);
}

void CoverImageCache::clear() {
    m_entries.clear();
    m_uses.clear();
    m_totalCost = 0;
}

void CoverImageCache::load(const QString& key, const QString& path, Style style, QObject* receiver, Ready done,
                           const QSize& fitInPixels, qreal devicePixelRatio) {
    if (auto pending = m_pending.value(key)) {
        pending->waiters.push_back({receiver, std::move(done)});
        pending->wanted = true;
        return;
    }
    auto job = std::make_shared<Job>();
    job->key = key;
    job->path = path;
    job->style = style;
    job->fitInPixels = fitInPixels;
    job->devicePixelRatio = devicePixelRatio;
    job->waiters.push_back({receiver, std::move(done)});
    m_pending.insert(key, job);
    run(job);
}

void CoverImageCache::run(const std::shared_ptr<Job>& job) {
    QMutexLocker lock(&m_queueMutex);
    job->queued = true;
    m_queue.push_back(job);
    if (m_working < m_workers.maxThreadCount()) {
        ++m_working;
        m_workers.start([this] { work(); });
    }
}

void CoverImageCache::work() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            QMutexLocker lock(&m_queueMutex);
            if (m_queue.empty()) {
                --m_working;
                return;
            }
            // Newest first: the covers just scrolled into view before those already left behind.
            job = std::move(m_queue.back());
            m_queue.pop_back();
            job->queued = false;
        }
        LoadResult result = LoadResult::Unreadable;
        QImage prepared;
        if (job->wanted) {
            prepared = prepare(job->path, job->style, &result, job->fitInPixels);
            prepared.setDevicePixelRatio(job->devicePixelRatio);
        } else {
            job->skipped = true;
        }
        // The cache is the context: a cache that is gone drops the answer.
        QMetaObject::invokeMethod(
            this, [this, job, prepared, result] { finish(job, prepared, result); }, Qt::QueuedConnection);
    }
}

void CoverImageCache::cancelLoad(const QString& key, QObject* receiver) {
    auto pending = m_pending.value(key);
    if (!pending) {
        return;
    }
    std::erase_if(pending->waiters, [receiver](const Waiter& waiter) { return waiter.receiver == receiver; });
    if (!pending->waiters.empty()) {
        return;
    }
    pending->wanted = false;
    bool dropped = false;
    {
        QMutexLocker lock(&m_queueMutex);
        if (pending->queued) {
            // The newest loads are the likeliest to be given up (a scroll that goes on), so the search starts there.
            const auto found = std::find(m_queue.rbegin(), m_queue.rend(), pending);
            m_queue.erase(std::next(found).base());
            pending->queued = false;
            dropped = true;
        }
    }
    // No worker has it, so no answer will come: nobody waits for it any more.
    if (dropped) {
        m_pending.remove(key);
    }
}

void CoverImageCache::finish(const std::shared_ptr<Job>& job, const QImage& prepared, LoadResult result) {
    if (job->skipped && !job->waiters.empty()) {
        // Given up and wanted again before the worker came to it (a view that set itself up twice): the file was
        // not read, so it is read now instead of answering the new waiter with nothing.
        job->skipped = false;
        job->wanted = true;
        run(job);
        return;
    }
    if (m_pending.value(job->key) == job) {
        m_pending.remove(job->key);
    }
    QPixmap image;
    if (!prepared.isNull()) {
        image = QPixmap::fromImage(prepared);
        insert(job->key, image);
    }
    // A waiter's callback may start another load of this key; it then makes a new job.
    const std::vector<Waiter> waiters = std::move(job->waiters);
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver && waiter.done) {
            waiter.done(image, result);
        }
    }
}

void CoverImageCache::pin(const QString& key) {
    if (!key.isEmpty()) {
        ++m_pins[key];
    }
}

void CoverImageCache::unpin(const QString& key) {
    auto found = m_pins.find(key);
    if (found == m_pins.end()) {
        return;
    }
    if (--found.value() <= 0) {
        m_pins.erase(found);
        evict();
    }
}

void CoverImageCache::setBudget(qint64 bytes) {
    m_budget = bytes;
    evict();
}

void CoverImageCache::evict() {
    auto use = m_uses.begin();
    while (m_totalCost > m_budget && use != m_uses.end()) {
        if (isPinned(*use)) {
            ++use;
            continue;
        }
        auto found = m_entries.find(*use);
        m_totalCost -= found->cost;
        m_entries.erase(found);
        use = m_uses.erase(use);
    }
}

qint64 CoverImageCache::costOf(const QPixmap& image) {
    return qint64(image.width()) * image.height() * std::max(1, image.depth() / 8);
}

QImage CoverImageCache::prepare(const QString& path, Style style, LoadResult* result, const QSize& fitInPixels) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        *result = LoadResult::Missing;
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        *result = LoadResult::Unreadable;
        return {};
    }
    if (style == Style::Shelf) {
        image = ThemeImageBuilder::activeImageBuilder().shelfCellImageFromImage(image);
    } else {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!image.isNull() && !fitInPixels.isEmpty() && image.size() != fitInPixels) {
        const QSize fitted = image.size().scaled(fitInPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        if (fitted != image.size()) {
            image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    *result = image.isNull() ? LoadResult::Unreadable : LoadResult::Loaded;
    return image;
}
