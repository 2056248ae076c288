#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace emulator {

// One side service of the emulator served on a loopback port of its own, in a thread of its own: the binding, the
// serving thread and the orderly stop that the analytics sink, the OCR service and the video proxy share. The
// service makes its routes; this only runs them. Safe to call from any thread.
class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // A server set up as the side services want it: `workerThreads` workers (a kept-alive connection holds its
    // worker until it times out), bodies above `maxBody` refused unread, short timeouts, the port reusable at once
    // after a stop so a service taken down comes up again on the same port.
    static std::unique_ptr<httplib::Server> makeServer(std::size_t workerThreads, std::size_t maxBody);

    // Binds the server `make` builds to 127.0.0.1:`port` (0: a free port) and serves it; the bound port, or -1 when
    // it cannot be bound. While a server runs, answers its port without making another.
    int start(const std::function<std::unique_ptr<httplib::Server>()>& make, int port);
    // Stops serving and waits for the serving thread; nothing when none runs.
    void stop();
    bool running() const;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace emulator
