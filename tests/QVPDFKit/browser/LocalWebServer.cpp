/*
 * Serves canned HTTP replies on a loopback port chosen at bind time, with one background thread
 * running the server loop. A single catch-all GET handler logs every request, then looks up the
 * reply by exact path, so the query never selects a reply. The handler shares the reply map and
 * the log with serve(), requests(), countOf() and clearLog() through one mutex, because the
 * handler runs on the server's threads while the test thread reads and changes them. The
 * destructor stops the loop and joins its thread.
 */
#include "tests/QVPDFKit/browser/LocalWebServer.h"

#include <httplib.h>

#include <thread>

struct LocalWebServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::vector<Request> log;
};

LocalWebServer::LocalWebServer() : m_impl(std::make_unique<Impl>()) {
    Impl* impl = m_impl.get();
    // The request is logged before the lookup, so requests for unserved paths and requests later
    // refused for authorization both appear in requests() and countOf().
    impl->server.Get(".*", [impl](const httplib::Request& request, httplib::Response& response) {
        Reply reply;
        {
            std::lock_guard lock(impl->mutex);
            std::string query;
            for (const auto& [name, value] : request.params) {
                // Rebuilds the query as name=value pairs joined by '&' from the parsed parameters,
                // so the logged text can differ from the raw query string in order and encoding.
                query += (query.empty() ? "" : "&") + name + "=" + value;
            }
            impl->log.push_back({request.path, query, request.get_header_value("Authorization")});
            const auto found = impl->replies.find(request.path);
            if (found == impl->replies.end()) {
                response.status = 404;
                response.set_content("<html><body>not here</body></html>", "text/html");
                return;
            }
            // The reply is copied under the lock so that the rest of the response is built without
            // holding it, even if serve() replaces this path meanwhile.
            reply = found->second;
        }
        // An empty requiredAuthorization turns the check off; otherwise a missing or different
        // header gets a 401 with a Basic challenge instead of the stored reply.
        if (!reply.requiredAuthorization.empty() &&
            request.get_header_value("Authorization") != reply.requiredAuthorization) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"protected\"");
            response.set_content("<html><head><title>refused</title></head><body>refused</body></html>", "text/html");
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        response.set_content(reply.body, reply.contentType);
    });
    m_port = impl->server.bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Stopping a server whose loop has not started yet leaves the loop running for ever.
    while (!impl->server.is_running()) {
        std::this_thread::yield();
    }
}

LocalWebServer::~LocalWebServer() {
    // stop() ends listen_after_bind() on the worker thread, which lets the join below return.
    m_impl->server.stop();
    if (m_impl->thread.joinable()) {
        m_impl->thread.join();
    }
}

void LocalWebServer::serve(const std::string& path, Reply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->replies[path] = std::move(reply);
}

QString LocalWebServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

std::vector<LocalWebServer::Request> LocalWebServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

// Counts exact path matches over the whole log since the last clearLog(); the query is not
// compared.
int LocalWebServer::countOf(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    int count = 0;
    for (const Request& request : m_impl->log) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

void LocalWebServer::clearLog() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->log.clear();
}
