// Design note. The emulator plays the content server for the demo and for integration tests. It is
// written from the server's interface, not from the app's client, so it can catch the client's
// mistakes: it answers in the exact shapes (text ids, numbers, status codes) and logs every request.
// Faults from the control API are taken when a request arrives: delays, empty bodies and status
// codes replace the answer before the route runs (so a failed write changes nothing), and a cut
// reply is applied after the route, by sending fewer bytes than announced.
#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

#include <chrono>

namespace emulator {

namespace {

thread_local std::optional<Fault> tPendingCut;

bool isControl(const std::string& path) {
    return path.rfind("/_control/", 0) == 0;
}

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

EmulatorServer::EmulatorServer(std::filesystem::path contentDir) : m_server(std::make_unique<httplib::Server>()) {
    m_context.contentDir = std::move(contentDir);
    installRoutes();
}

EmulatorServer::~EmulatorServer() {
    stop();
}

bool EmulatorServer::load(std::string* error) {
    return m_context.reload(error);
}

void EmulatorServer::installRoutes() {
    httplib::Server& server = *m_server;
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    // Small answers go out at once instead of waiting for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        tPendingCut.reset();
        if (isControl(request.path)) {
            if (!isLoopback(request.remote_addr)) {
                response.status = 403;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        const std::optional<Fault> fault = m_context.faults.take(request.method, request.path);
        if (!fault) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        switch (fault->kind) {
            case Fault::Kind::Delay:
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
                return httplib::Server::HandlerResponse::Unhandled;
            case Fault::Kind::EmptyBody:
                response.status = 200;
                response.set_content("", "application/json");
                return httplib::Server::HandlerResponse::Handled;
            case Fault::Kind::Status:
                response.status = fault->status;
                response.set_content("", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            case Fault::Kind::Cut:
                tPendingCut = fault;
                return httplib::Server::HandlerResponse::Unhandled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (!tPendingCut) {
            return;
        }
        // The reply announces its full length and ends early, as a dropped connection does.
        auto body = std::make_shared<std::string>(std::move(response.body));
        const std::size_t keep = std::min(tPendingCut->cutAfterBytes, body->size());
        const std::string type = response.get_header_value("Content-Type");
        response.body.clear();
        response.set_content_provider(body->size(), type, [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < keep) {
                sink.write(body->data() + offset, keep - offset);
                return true;
            }
            return false;
        });
        tPendingCut.reset();
    });
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        m_context.log.record(request, response);
    });
    registerControlRoutes(server, m_context);
    registerContentControlRoutes(server, m_context);
    registerUserControlRoutes(server, m_context);
    registerAuthRoutes(server, m_context);
    registerConfigRoutes(server, m_context);
    registerContentRoutes(server, m_context);
    registerUserDataRoutes(server, m_context);
    registerLeadRoutes(server, m_context);
    // Downloads go last: they answer any path that names a file of the content folder.
    registerDownloadRoutes(server, m_context);
}

int EmulatorServer::start(int port) {
    const int bound =
        port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        return -1;
    }
    m_context.baseUrl = "http://127.0.0.1:" + std::to_string(bound);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Until the accept loop runs, stop() would find nothing to stop and the loop would start anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return bound;
}

bool EmulatorServer::listenBlocking(int port, const std::function<void()>& onBound) {
    const int bound =
        port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        return false;
    }
    m_context.baseUrl = "http://127.0.0.1:" + std::to_string(bound);
    if (onBound) {
        onBound();
    }
    return m_server->listen_after_bind();
}

void EmulatorServer::stop() {
    if (m_server) {
        m_server->stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace emulator
