#pragma once

#include "platform/net/HttpTypes.h"

#include <QUrl>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace net {
class HttpClient;
}

// Delivers one analytics sink's requests in order, one at a time, through a bounded queue.
//
// Events are reported from the GUI thread while the user works and from other threads, so handing one over only
// takes a short lock and appends; nothing ever waits for the network. The queue's head goes to the platform HTTP
// client, whose exchange runs without blocking any thread, and its answer sends the next one. While the sink cannot
// be reached the head stays and the queue fills; at its bound the oldest request is dropped, so a sink that is down
// for a whole session costs at most kMaxQueued requests of memory. A later request starts the next attempt: there is
// no timer that keeps trying on its own. An answer that refuses the request (4xx) drops it, as sending it again would
// not change the answer. Consent is checked again before each send, so a request queued before the user said "No"
// never goes out.
//
// No thread is held for a send, so a quitting app never waits for a sink that does not answer.
class TrackingSender : public std::enable_shared_from_this<TrackingSender> {
public:
    static constexpr std::size_t kMaxQueued = 100;

    // Made on the GUI thread, which owns the HTTP client. `address` must pass addressAllowed().
    static std::shared_ptr<TrackingSender> create(const QUrl& address, std::size_t maxQueued = kMaxQueued);
    ~TrackingSender();
    TrackingSender(const TrackingSender&) = delete;
    TrackingSender& operator=(const TrackingSender&) = delete;

    // Any thread. The request's path is resolved against the sink's address.
    void enqueue(net::Request request);

    struct Counts {
        std::size_t queued = 0;
        std::size_t queuedBytes = 0;  // of the queued requests' paths, queries and bodies
        std::size_t dropped = 0;      // oldest requests given up because the queue was full
        std::size_t sent = 0;         // requests the sink took
        std::size_t attempts = 0;     // sends started, also those that failed
        bool sending = false;         // a request of the queue is on its way
    };
    Counts counts() const;
    const QUrl& address() const { return m_address; }

    // Tracking leaves the device only over https. Plain http is taken only for a loopback host while the app itself
    // talks to a content server on loopback over http, which is how the emulator runs it in tests and the demo.
    static bool addressAllowed(const QUrl& address);

private:
    struct Item {
        std::uint64_t id = 0;
        net::Request request;
        std::size_t bytes = 0;
    };

    TrackingSender(const QUrl& address, std::size_t maxQueued);
    // Sends the head of the queue, or ends the run when the queue is empty (or consent is gone).
    void sendHead();
    void headAnswered(std::uint64_t id, const net::Result& result);

    const QUrl m_address;
    const std::size_t m_maxQueued;
    std::shared_ptr<net::HttpClient> m_client;
    mutable std::mutex m_mutex;
    std::deque<Item> m_queue;
    std::uint64_t m_nextId = 1;
    Counts m_counts;
};
