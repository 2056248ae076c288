#include "app/video/YouTubeThumbnailLoader.h"

#include "app/foundation/settings/ServiceAddress.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>

#include <sys/mman.h>

namespace {

Error thumbnailError(int code, const QString& description) {
    return Error(QStringLiteral("YouTubeThumbnail"), code, description);
}

// The bytes of one line of a picture of `size` in `format`, padded to 32 bits as every picture's lines are.
qsizetype lineBytes(const QSize& size, QImage::Format format) {
    return ((qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) >> 5) << 2;
}

// What the picture in `bytes` will take once decoded, read from its header alone (cheap enough for the GUI thread);
// none when the bytes are no picture or one too large to hold. A format the header does not tell is taken at 32 bits
// a pixel, the most a thumbnail decodes to.
std::optional<qint64> decodedCost(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() ||
        qint64(size.width()) * size.height() > YouTubeThumbnailLoader::kMaxPixels) {
        return std::nullopt;
    }
    const QImage::Format format =
        reader.imageFormat() == QImage::Format_Invalid ? QImage::Format_ARGB32 : reader.imageFormat();
    return qint64(lineBytes(size, format)) * size.height();
}

// An empty picture whose pixels lie in pages of their own, given back to the system the moment the last copy of
// the picture goes. From the heap, the allocator would keep them: once a freed block of this size was mapped, it
// serves the next ones from its arenas (one per decoding thread) and holds on to them when freed, so a cache that
// lets go of pictures within its budget left the process tens of MiB above it. Null where the format is unknown or
// the pages cannot be had.
QImage mappedImage(const QSize& size, QImage::Format format) {
    if (format == QImage::Format_Invalid || size.isEmpty()) {
        return {};
    }
    const qsizetype bytesPerLine = lineBytes(size, format);
    const std::size_t length = std::size_t(bytesPerLine) * std::size_t(size.height());
    void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        return {};
    }
    struct Mapping {
        void* pages;
        std::size_t length;
    };
    return QImage(
        static_cast<uchar*>(pages), size.width(), size.height(), bytesPerLine, format,
        [](void* info) {
            const auto* mapping = static_cast<Mapping*>(info);
            ::munmap(mapping->pages, mapping->length);
            delete mapping;
        },
        new Mapping{pages, length});
}

// Decodes on a worker; a null image when the bytes are no picture or one too large to hold.
QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > YouTubeThumbnailLoader::kMaxPixels) {
        return {};
    }
    // The reader fills a picture handed to it that has the size and format it decodes to, and makes its own
    // (from the heap) otherwise.
    QImage image = mappedImage(size, reader.imageFormat());
    if (image.isNull()) {
        return reader.read();
    }
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

}  // namespace

YouTubeThumbnailLoader::YouTubeThumbnailLoader(qint64 budgetBytes, QObject* parent)
    : QObject(parent), m_client(std::make_unique<net::HttpClient>(QUrl())), m_budget(budgetBytes) {
    m_workers.setMaxThreadCount(2);
}

YouTubeThumbnailLoader::~YouTubeThumbnailLoader() {
    m_workers.waitForDone();
}

YouTubeThumbnailLoader& YouTubeThumbnailLoader::shared() {
    static auto* const instance = new YouTubeThumbnailLoader();
    return *instance;
}

bool YouTubeThumbnailLoader::isAllowedAddress(const QUrl& url) const {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http") || !QHostAddress(url.host()).isLoopback()) {
        return false;
    }
    return m_loopbackAllowed ? *m_loopbackAllowed : serviceAddressAllowed(url);
}

QImage YouTubeThumbnailLoader::cached(const QUrl& url) {
    const auto found = m_entries.find(url);
    if (found == m_entries.end()) {
        return {};
    }
    m_uses.splice(m_uses.begin(), m_uses, found->use);
    return found->image;
}

void YouTubeThumbnailLoader::insert(const QUrl& url, const QImage& image) {
    if (m_entries.contains(url)) {
        return;
    }
    const qint64 cost = image.sizeInBytes();
    if (cost > m_budget) {
        return;
    }
    m_uses.push_front(url);
    m_entries.insert(url, Entry{image, cost, m_uses.begin()});
    m_totalCost += cost;
    makeRoom();
}

void YouTubeThumbnailLoader::makeRoom() {
    while (m_totalCost + m_onTheirWay > m_budget && !m_uses.empty()) {
        const QUrl oldest = m_uses.back();
        m_uses.pop_back();
        m_totalCost -= m_entries.value(oldest).cost;
        m_entries.remove(oldest);
    }
}

void YouTubeThumbnailLoader::load(const QUrl& url, QObject* receiver, Ready ready, Failure failure) {
    if (!isAllowedAddress(url)) {
        const Error error =
            thumbnailError(1, QStringLiteral("Thumbnail address refused (only https): %1").arg(url.host()));
        LOG_WARN(QStringLiteral("Image-Error: %1").arg(error.logText()));
        if (receiver && failure) {
            failure(error);
        }
        return;
    }
    if (const QImage kept = cached(url); !kept.isNull()) {
        if (ready) {
            ready(kept);
        }
        return;
    }
    auto pending = m_pending.find(url);
    if (pending != m_pending.end()) {
        pending->push_back(Waiter{receiver, std::move(ready), std::move(failure)});
        return;
    }
    m_pending.insert(url, {Waiter{receiver, std::move(ready), std::move(failure)}});
    ++m_fetches;
    net::Request request;
    request.path = url.toString(QUrl::FullyEncoded);
    request.allowOtherOrigins = true;
    request.options.acceptedContentTypes = {QStringLiteral("image/png"), QStringLiteral("image/jpeg")};
    request.options.maxBodyBytes = kMaxBytes;
    const QPointer<YouTubeThumbnailLoader> self(this);
    m_client->send(std::move(request), [self, url](const net::Result& result) {
        if (!self) {
            return;
        }
        if (result.error) {
            self->finish(url, {}, *result.error);
            return;
        }
        const QByteArray bytes = result.response.body;
        const std::optional<qint64> cost = decodedCost(bytes);
        if (!cost) {
            self->finish(url, {}, thumbnailError(2, QStringLiteral("The thumbnail is no picture or too large")));
            return;
        }
        // Room is made for the picture before its pixels exist: decoded, it waits for this thread as long as this
        // thread is busy, and the budget holds for the kept pictures and those on their way together. One the cache
        // would never keep takes no room from the others.
        const qint64 reserved = *cost <= self->m_budget ? *cost : 0;
        self->m_onTheirWay += reserved;
        self->makeRoom();
        self->m_workers.start([self, url, bytes, reserved] {
            const QImage image = decode(bytes);
            QMetaObject::invokeMethod(
                self.data(),
                [self, url, image, reserved] {
                    self->m_onTheirWay -= reserved;
                    if (image.isNull()) {
                        self->finish(url, {},
                                     thumbnailError(2, QStringLiteral("The thumbnail is no picture or too large")));
                        return;
                    }
                    self->insert(url, image);
                    self->finish(url, image, std::nullopt);
                },
                Qt::QueuedConnection);
        });
    });
}

void YouTubeThumbnailLoader::finish(const QUrl& url, const QImage& image, const std::optional<Error>& error) {
    const std::vector<Waiter> waiters = m_pending.take(url);
    if (error) {
        LOG_WARN(QStringLiteral("Image-Error: %1").arg(error->logText()));
    }
    for (const Waiter& waiter : waiters) {
        if (!waiter.target) {
            continue;
        }
        if (error) {
            if (waiter.failure) {
                waiter.failure(*error);
            }
        } else if (waiter.ready) {
            waiter.ready(image);
        }
    }
}
