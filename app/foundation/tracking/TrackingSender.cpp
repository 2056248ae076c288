#include "app/foundation/tracking/TrackingSender.h"

#include "app/foundation/settings/ServiceAddress.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"

namespace {

// A sink that does not answer holds the queue no longer than this; the request stays queued for the next try.
constexpr std::chrono::seconds kSendTimeout{20};
// Answers of analytics sinks are acknowledgements; nothing larger is read.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

std::size_t sizeOf(const net::Request& request) {
    std::size_t bytes = std::size_t(request.path.size()) * sizeof(QChar);
    for (const auto& [name, value] : request.query) {
        bytes += std::size_t(name.size() + value.size()) * sizeof(QChar);
    }
    for (const net::FormField& field : request.body.form) {
        bytes += std::size_t(field.name.size() + field.value.size()) * sizeof(QChar);
    }
    bytes += std::size_t(request.body.raw.size());
    if (!request.body.json.isNull()) {
        bytes += std::size_t(request.body.json.toJson(QJsonDocument::Compact).size());
    }
    return bytes;
}

// Whether the sink may take the same request later: it could not be reached, or it said it cannot take it now.
bool worthRetrying(const net::Result& result) {
    if (!result.error) {
        return false;
    }
    const int status = result.error->httpStatus;
    return net::isTransportFailure(*result.error) || status == 0 || status == 429 || status >= 500;
}

}  // namespace

bool TrackingSender::addressAllowed(const QUrl& address) {
    return serviceAddressAllowed(address);
}

std::shared_ptr<TrackingSender> TrackingSender::create(const QUrl& address, std::size_t maxQueued) {
    return std::shared_ptr<TrackingSender>(new TrackingSender(address, std::max<std::size_t>(maxQueued, 1)));
}

TrackingSender::TrackingSender(const QUrl& address, std::size_t maxQueued)
    : m_address(address), m_maxQueued(maxQueued) {
    // The client belongs to the GUI thread; whichever thread lets go of the sender last, it goes there.
    const auto make = [this] {
        m_client = std::shared_ptr<net::HttpClient>(new net::HttpClient(m_address),
                                                    [](net::HttpClient* client) { client->deleteLater(); });
    };
    if (dispatch::MainQueue::isCurrent()) {
        make();
    } else {
        dispatch::mainQueue().sync(make);
    }
}

TrackingSender::~TrackingSender() = default;

void TrackingSender::enqueue(net::Request request) {
    request.options.timeout = kSendTimeout;
    request.options.maxBodyBytes = kMaxAnswerBytes;
    Item item;
    item.bytes = sizeOf(request);
    item.request = std::move(request);
    bool start = false;
    {
        const std::lock_guard lock(m_mutex);
        item.id = m_nextId++;
        while (m_queue.size() >= m_maxQueued) {
            m_counts.queuedBytes -= m_queue.front().bytes;
            m_queue.pop_front();
            ++m_counts.dropped;
        }
        m_counts.queuedBytes += item.bytes;
        m_queue.push_back(std::move(item));
        m_counts.queued = m_queue.size();
        start = !m_counts.sending;
        m_counts.sending = true;
    }
    if (start) {
        sendHead();
    }
}

void TrackingSender::sendHead() {
    Item head;
    {
        const std::lock_guard lock(m_mutex);
        if (!TrackingOptInHelper::trackingAccepted()) {
            // Consent went away while these waited.
            m_counts.dropped += m_queue.size();
            m_queue.clear();
            m_counts.queuedBytes = 0;
        }
        if (m_queue.empty()) {
            m_counts.queued = 0;
            m_counts.sending = false;
            return;
        }
        head = m_queue.front();
        ++m_counts.attempts;
    }
    // The sender stays alive until the answer is in, also when a new configuration replaced its tracker meanwhile.
    m_client->send(std::move(head.request), [self = shared_from_this(), id = head.id](const net::Result& result) {
        self->headAnswered(id, result);
    });
}

void TrackingSender::headAnswered(std::uint64_t id, const net::Result& result) {
    const bool retry = worthRetrying(result);
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(m_mutex);
        // The head may have been dropped meanwhile by a full queue; then there is nothing to take off.
        if (!retry && !m_queue.empty() && m_queue.front().id == id) {
            m_counts.queuedBytes -= m_queue.front().bytes;
            m_queue.pop_front();
            m_counts.queued = m_queue.size();
        }
        if (!result.error) {
            ++m_counts.sent;
        }
        if (retry) {
            m_counts.sending = false;
        }
        waiting = m_queue.size();
    }
    if (retry) {
        LOG_DEBUG(QStringLiteral("Tracking sink %1 not reachable now; %2 request(s) wait")
                      .arg(m_address.host(), QString::number(waiting)));
        return;
    }
    if (result.error) {
        LOG_WARN(QStringLiteral("Tracking sink %1 refused a request (status %2)")
                     .arg(m_address.host(), QString::number(result.error->httpStatus)));
    }
    // On the next turn of the GUI thread, so that a client that answers at once cannot nest one send in another.
    dispatch::mainQueue().async([self = shared_from_this()] { self->sendHead(); });
}

TrackingSender::Counts TrackingSender::counts() const {
    const std::lock_guard lock(m_mutex);
    return m_counts;
}
