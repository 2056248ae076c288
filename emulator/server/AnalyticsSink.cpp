// The analytics sink. Faults are taken inside the routes, after the small bodies of these requests were read, so a
// replaced answer never leaves a body unread on a kept-alive connection.
#include "emulator/server/AnalyticsSink.h"

#include "emulator/server/ServerContext.h"

#include <httplib.h>

#include <chrono>

namespace emulator {

namespace {

// A kept-alive connection holds its worker until it times out; every tracker the app made keeps one, and a test that
// replaces trackers often must not find every worker held by an idle connection.
constexpr std::size_t kSinkWorkerThreads = 32;
// Tracking requests are a form or a small JSON object; anything larger is refused unread.
constexpr std::size_t kMaxBody = 256 * 1024;

// Applies a fault to the request; true when the fault answered in place of the service.
bool answerFault(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    return answerSideFault(context, request, response, [](const Fault& fault, httplib::Response& answer) {
        // The sink only acknowledges; a cut or endless answer is played as the error it causes.
        answer.status = fault.kind == Fault::Kind::Status ? fault.status : 502;
        answer.set_content("", "text/plain");
    });
}

}  // namespace

AnalyticsSink::AnalyticsSink(ServerContext& context) : m_context(context) {}

AnalyticsSink::~AnalyticsSink() {
    stop();
}

std::unique_ptr<httplib::Server> AnalyticsSink::makeServer() {
    auto server = LoopbackServer::makeServer(kSinkWorkerThreads, kMaxBody);
    ServerContext& context = m_context;
    const std::string prefix = kPathPrefix;
    const auto acknowledge = [&context](const httplib::Request& request, httplib::Response& response,
                                        const std::string& answer, const char* type) {
        if (!answerFault(context, request, response)) {
            response.status = 200;
            response.set_content(answer, type);
        }
        context.log.record(request, response);
    };
    const auto counting = [acknowledge, &context](const httplib::Request& request, httplib::Response& response) {
        const bool complete = request.has_param("app_key") && request.has_param("device_id");
        if (!complete) {
            ServerContext::sendJson(response, {{"result", "Missing parameter \"app_key\" or \"device_id\""}}, 400);
            context.log.record(request, response);
            return;
        }
        acknowledge(request, response, R"({"result":"Success"})", "application/json");
    };
    server->Get(prefix + "/i", counting);
    server->Post(prefix + "/i", counting);
    server->Post(prefix + "/collect", [acknowledge](const httplib::Request& request, httplib::Response& response) {
        acknowledge(request, response, "", "image/gif");
    });
    server->Post(prefix + "/events", [acknowledge](const httplib::Request& request, httplib::Response& response) {
        acknowledge(request, response, "{}", "application/json");
    });
    // Whatever else reaches the port is logged too, so that a test sees a request to the wrong path.
    server->set_error_handler([&context](const httplib::Request& request, httplib::Response& response) {
        if (response.status == 404) {
            context.log.record(request, response);
        }
    });
    return server;
}

bool AnalyticsSink::start(int port) {
    const std::lock_guard lock(m_mutex);
    // While it runs, this is its own port again, and what is recorded about it stays as it is.
    const int bound = m_listener.start([this] { return makeServer(); }, port);
    if (bound < 0) {
        return false;
    }
    m_port = bound;
    m_down = false;
    m_context.setAnalyticsUrl("http://127.0.0.1:" + std::to_string(bound) + kPathPrefix);
    return true;
}

bool AnalyticsSink::setDown(bool down) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_port == 0) {
            return false;
        }
        if (down == m_down) {
            return true;
        }
    }
    if (down) {
        stop();
        const std::lock_guard lock(m_mutex);
        m_down = true;
        return true;
    }
    int port = 0;
    {
        const std::lock_guard lock(m_mutex);
        port = m_port;
    }
    return start(port);
}

bool AnalyticsSink::isDown() const {
    const std::lock_guard lock(m_mutex);
    return m_down;
}

void AnalyticsSink::stop() {
    m_listener.stop();
}

}  // namespace emulator
