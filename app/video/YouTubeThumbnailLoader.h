#pragma once

#include "platform/core/Error.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace net {
class HttpClient;
}

// The list cells' thumbnails: fetched through the app's HTTP client, decoded on a worker thread, kept under their
// address in a cache bounded by bytes (least recently used go first). Addresses come from the proxy's answers, so
// only https ones are fetched (http on loopback too while the whole installation runs on this machine, as the demo
// and the tests do); requests for an address already on its way wait for that fetch; an answer is refused
// past kMaxBytes, and a picture whose size would take more than kMaxPixels is never decoded. A result reaches its
// receiver on the GUI thread only while the receiver lives; the receiver checks that it still shows the address it
// asked for, since a reused cell may have moved on to another entry.
class YouTubeThumbnailLoader final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 4096LL * 4096;
    // The decoded pictures' budget is a little under the 50 MiB the thumbnails may add to the process: the answers
    // still compressed, the decoders' buffers and the allocator's own keeping take the rest.
    static constexpr qint64 kDefaultBudgetBytes = 46LL * 1024 * 1024;

    using Ready = std::function<void(const QImage& image)>;
    using Failure = std::function<void(const Error& error)>;

    explicit YouTubeThumbnailLoader(qint64 budgetBytes = kDefaultBudgetBytes, QObject* parent = nullptr);
    ~YouTubeThumbnailLoader() override;

    // The loader the video lists share; made on first use on the GUI thread.
    static YouTubeThumbnailLoader& shared();

    // Whether http addresses on loopback hosts are fetched (the emulator's); https ones always are. Without a
    // choice made here, loopback follows the app's rule for outside services (allowed while the content server is
    // on this machine over http).
    void setLoopbackAllowed(std::optional<bool> allowed) { m_loopbackAllowed = allowed; }
    bool isAllowedAddress(const QUrl& url) const;

    // The kept image of `url` at once, or a fetch and decode that ends in `ready` or `failure` on the GUI thread,
    // unless `receiver` is gone by then.
    void load(const QUrl& url, QObject* receiver, Ready ready, Failure failure);

    QImage cached(const QUrl& url);
    qint64 totalCost() const { return m_totalCost; }
    int count() const { return int(m_entries.size()); }
    // Fetches sent so far (a kept image sends none), for tests.
    int fetches() const { return m_fetches; }
    // The threads the pictures are decoded on; tests hold them to catch pictures on their way.
    QThreadPool& decoders() { return m_workers; }

private:
    void insert(const QUrl& url, const QImage& image);
    // Lets the least recently used pictures go until the kept ones and those on their way fit the budget.
    void makeRoom();

    struct Waiter {
        QPointer<QObject> target;
        Ready ready;
        Failure failure;
    };
    void finish(const QUrl& url, const QImage& image, const std::optional<Error>& error);

    struct Entry {
        QImage image;
        qint64 cost = 0;
        std::list<QUrl>::iterator use;
    };

    std::unique_ptr<net::HttpClient> m_client;
    QThreadPool m_workers;
    QHash<QUrl, Entry> m_entries;
    // Receivers of fetches on their way, by address: a list scrolled back and forth asks again before the first
    // answer arrives.
    QHash<QUrl, std::vector<Waiter>> m_pending;
    std::list<QUrl> m_uses;  // most recent first
    qint64 m_budget;
    qint64 m_totalCost = 0;
    // The decoded size of the pictures being decoded or on their way to this thread, room for which was made.
    qint64 m_onTheirWay = 0;
    int m_fetches = 0;
    std::optional<bool> m_loopbackAllowed;
};
