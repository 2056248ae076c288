#include "emulator/server/LoopbackServer.h"

#include "emulator/server/ServerContext.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <filesystem>

namespace emulator {

namespace {

// Shuts down this process's accepted connections on the loopback port `port` (the server's own ends; a client's end
// has a port of its own). httplib's stop closes only the listening socket and then waits for every worker, and a
// worker whose kept-alive connection sits idle waits out the keep-alive time first: each stop of a side service that
// an app's client still held a connection to took five seconds. Shut down, the connection reads as ended at once.
void shutDownConnectionsOnPort(int port) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) {
            continue;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            continue;  // not a socket
        }
        int localPort = -1;
        if (address.ss_family == AF_INET) {
            localPort = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        } else if (address.ss_family == AF_INET6) {
            localPort = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
        }
        int listening = 0;
        socklen_t size = sizeof listening;
        if (localPort != port || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) {
            continue;
        }
        ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

LoopbackServer::~LoopbackServer() {
    stop();
}

std::unique_ptr<httplib::Server> LoopbackServer::makeServer(std::size_t workerThreads, std::size_t maxBody) {
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [workerThreads] { return new httplib::ThreadPool(workerThreads); };
    server->set_socket_options([](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_payload_max_length(maxBody);
    server->set_read_timeout(5, 0);
    server->set_keep_alive_timeout(5);
    server->set_tcp_nodelay(true);
    return server;
}

int LoopbackServer::start(const std::function<std::unique_ptr<httplib::Server>()>& make, int port) {
    const std::lock_guard lock(m_mutex);
    if (m_server) {
        return m_port;
    }
    auto server = make();
    const int bound =
        port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        return -1;
    }
    m_port = bound;
    m_server = std::move(server);
    httplib::Server* running = m_server.get();
    m_thread = std::thread([running] { running->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!running->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return bound;
}

void LoopbackServer::stop() {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    {
        const std::lock_guard lock(m_mutex);
        server = std::move(m_server);
        thread = std::move(m_thread);
        port = m_port;
    }
    if (server) {
        server->stop();
        shutDownConnectionsOnPort(port);
    }
    if (thread.joinable()) {
        thread.join();
    }
}

bool answerSideFault(ServerContext& context, const httplib::Request& request, httplib::Response& response,
                     const std::function<void(const Fault&, httplib::Response&)>& severe) {
    const std::optional<Fault> fault = context.faults.take(request.method, request.path);
    if (!fault) {
        return false;
    }
    switch (fault->kind) {
        case Fault::Kind::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
            return false;
        case Fault::Kind::Hold:
            context.faults.hold(*fault);
            return false;
        case Fault::Kind::Throttle:
            // The services' answers are a few hundred bytes: a slow line shows on the content server's downloads.
            return false;
        case Fault::Kind::EmptyBody:
            response.status = 200;
            response.set_content("", "application/json");
            return true;
        case Fault::Kind::Body:
            // A malformed body: the fault's text as it stands, announced as JSON.
            response.status = fault->status;
            response.set_content(fault->body, "application/json");
            return true;
        case Fault::Kind::Status:
        case Fault::Kind::Cut:
        case Fault::Kind::Huge:
            severe(*fault, response);
            return true;
    }
    return false;
}

}  // namespace emulator
