#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace emulator {

struct Fault;
struct ServerContext;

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

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Plays the fault set for a side service's request, the part every side service plays alike, for its route to call
// before it answers: a delay or a hold keeps the request and then lets the route answer (false), as does a throttle,
// which the side services' small answers leave alone; an empty body or a
// given body answers in the route's place (true). A status, a cut or a huge answer is left to `severe`, which plays it
// as that service would show it (true). False when no fault is set.
bool answerSideFault(ServerContext& context, const httplib::Request& request, httplib::Response& response,
                     const std::function<void(const Fault&, httplib::Response&)>& severe);

}  // namespace emulator
