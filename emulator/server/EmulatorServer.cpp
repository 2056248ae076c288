// Design note. The emulator plays the content server for the demo and for integration tests. It is
// written from the server's interface, not from the app's client, so it can catch the client's
// mistakes: it answers in the exact shapes (text ids, numbers, status codes) and logs every request.
// Faults from the control API are taken when a request arrives: delays, empty bodies and status
// codes replace the answer before the route runs (so a failed write changes nothing), and a cut
// reply is applied after the route, by sending fewer bytes than announced, as is a throttle, by sending
// the route's bytes no faster than its rate. A replaced answer to a
// request with a body still goes out only after the body is read, as a route's would.
//
// Each connection is served by one worker from its first request to its close, so per-connection
// state lives in thread-local variables that the connection pool resets when it starts a connection.
#include "emulator/server/EmulatorServer.h"

#include "emulator/server/AnswerEncoding.h"
#include "emulator/server/UserRouteSupport.h"

#include <httplib.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <utility>

namespace emulator {

namespace {

thread_local std::optional<Fault> tPendingCut;
thread_local std::optional<Fault> tPendingThrottle;
// A fault that answers instead of the route, held while httplib reads the request's body, and the path the
// request came with (see kFaultAnswerPath).
thread_local std::optional<Fault> tPendingAnswer;
thread_local std::string tFaultedPath;
// The codings the current request accepted, held back from httplib (see AnswerEncoding.h).
thread_local std::optional<std::string> tAcceptedEncodings;
// A control request on this connection was refused before its body was read. The body is still in
// the stream, where it would be read as the next request, one that may pass every check.
thread_local bool tConnectionRefused = false;
// The place of the exchange's request in the order of arrival, for the log.
thread_local std::uint64_t tArrival = 0;

// httplib's pool, starting every connection with fresh per-connection state.
class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(std::size_t threads) : m_pool(threads) {}

    void enqueue(std::function<void()> connection) override {
        m_pool.enqueue([connection = std::move(connection)] {
            tConnectionRefused = false;
            connection();
        });
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
};

bool isControl(const std::string& path) {
    return path.rfind("/_control/", 0) == 0;
}

// httplib reads a request's body only on its way to a route, and a fault that answered before would leave the
// body unread: the next request on the connection would start inside it, and closing a connection with unread
// bytes resets it, so that a client still uploading sees the reset instead of the answer. Such a request is sent
// on to this route, which httplib reaches like any other (reading the body, bounded as for every route), and
// which gives the fault's answer and the request its own path back. It answers only a request sent on by a fault;
// a client that names it gets what any unknown path gets.
constexpr const char* kFaultAnswerPath = "/_emulator/fault-answer";

// Whether httplib reads a body for this method before it routes the request.
bool routedWithBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// A read that waits longer gives the connection up, so a client that stalls mid-request frees its worker.
constexpr time_t kReadTimeoutSeconds = 5;
// An idle kept-alive connection holds its worker this long (see kWorkerThreads).
constexpr time_t kKeepAliveSeconds = 5;
// How long an answer waits for a client that reads none of it before the server gives up. httplib's 5 s cut the
// endless test answers short when the machine was busy and the client had not run for a while: the client then saw
// the connection end instead of the answer passing its cap. A client that went away ends the write at once anyway.
constexpr time_t kWriteTimeoutSeconds = 30;
// httplib's default closes a connection after five requests; the app's clients reuse theirs for many.
constexpr std::size_t kRequestsPerConnection = 100;

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

bool isDigits(std::string_view text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// 127.a.b.c in dotted decimal.
bool isLoopbackAddress(std::string_view name) {
    int parts = 0;
    for (std::size_t start = 0; start <= name.size(); ++parts) {
        const std::size_t end = std::min(name.find('.', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (parts > 3 || !isDigits(part, 3) || std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) {
            return false;
        }
        start = end + 1;
    }
    return parts == 4;
}

// A browser sends the host name it was given, so a page whose own name has been made to point at
// 127.0.0.1 still names itself here. Only names that mean this machine whatever a DNS server says are
// taken, with any port: localhost, 127.a.b.c and [::1].
bool isLoopbackHost(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string_view text = host;
    const bool bracketed = text.rfind('[', 0) == 0;
    const std::size_t nameEnd = bracketed ? text.find(']') : std::min(text.find(':'), text.size());
    if (nameEnd == std::string_view::npos) {
        return false;
    }
    const std::string_view name = bracketed ? text.substr(1, nameEnd - 1) : text.substr(0, nameEnd);
    const std::string_view port = text.substr(bracketed ? nameEnd + 1 : nameEnd);
    if (!port.empty() && (port.front() != ':' || !isDigits(port.substr(1), 5))) {
        return false;
    }
    return bracketed ? name == "::1" : name == "localhost" || isLoopbackAddress(name);
}

// The status that refuses a control request before it is read, or 0. Besides the loopback peer and host
// name, a body must be declared as JSON: a browser sends forms and plain text to any address without
// asking, but JSON only after a preflight that this server never grants. Whether the body parses is the
// route's check, as the body is read only after this.
int controlRefusal(const httplib::Request& request) {
    if (!isLoopback(request.remote_addr) || request.get_header_value_count("Host") != 1 ||
        !isLoopbackHost(request.get_header_value("Host"))) {
        return 403;
    }
    const bool sendsBody = request.method == "POST" || request.method == "PUT" || request.method == "PATCH" ||
                           request.get_header_value<std::uint64_t>("Content-Length") > 0 ||
                           request.has_header("Transfer-Encoding");
    if (sendsBody && userroutes::mediaType(request) != "application/json") {
        return 415;
    }
    return 0;
}

// The text of the "huge" fault's body: the opening of a JSON list, then the same piece again and again.
constexpr std::string_view kHugeOpening = R"({"items":[)";

const std::string& hugePiece() {
    static const std::string piece = [] {
        std::string text;
        while (text.size() < 64 * 1024) {
            text += R"({"id":"1001","title":"A document of a list without end"},)";
        }
        return text;
    }();
    return piece;
}

// The "huge" body compressed while it is made, in `coding` ("gzip" or "deflate", the zlib stream): `size` bytes once
// decoded (without end when 0), of which a client that decodes as it reads holds only what it decoded so far.
void sendCompressedHugeBody(httplib::Response& response, std::size_t size, const std::string& coding) {
    struct Coder {
        z_stream stream{};
        bool ready = false;
        std::size_t made = 0;  // decoded bytes fed in so far
        std::string out = std::string(64 * 1024, '\0');
        ~Coder() {
            if (ready) {
                deflateEnd(&stream);
            }
        }
    };
    auto coder = std::make_shared<Coder>();
    // The highest level: a repeated piece then shrinks about a thousandfold, as a hostile answer would.
    coder->ready = deflateInit2(&coder->stream, Z_BEST_COMPRESSION, Z_DEFLATED, coding == "gzip" ? 15 + 16 : 15, 9,
                                Z_DEFAULT_STRATEGY) == Z_OK;
    response.set_header("Content-Encoding", coding);
    response.set_chunked_content_provider("application/json", [coder, size](std::size_t, httplib::DataSink& sink) {
        if (!coder->ready) {
            return false;
        }
        // Fed until some coded bytes come out (a compressor keeps what it has until it has enough), or the end.
        while (true) {
            const std::string_view text = coder->made == 0 ? kHugeOpening : std::string_view(hugePiece());
            const std::size_t take = size == 0 ? text.size() : std::min(text.size(), size - coder->made);
            const bool last = size > 0 && coder->made + take >= size;
            coder->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
            coder->stream.avail_in = uInt(take);
            coder->made += take;
            std::size_t written = 0;
            int result = Z_OK;
            do {
                coder->stream.next_out = reinterpret_cast<Bytef*>(coder->out.data());
                coder->stream.avail_out = uInt(coder->out.size());
                result = deflate(&coder->stream, last ? Z_FINISH : Z_NO_FLUSH);
                const std::size_t produced = coder->out.size() - coder->stream.avail_out;
                if (produced > 0 && !sink.write(coder->out.data(), produced)) {
                    return false;
                }
                written += produced;
            } while (coder->stream.avail_out == 0 || (last && result == Z_OK));
            if (last) {
                sink.done();
                return true;
            }
            if (written > 0) {
                return true;
            }
        }
    });
}

// The "huge" fault's body: a JSON list that never closes, `size` bytes of it (without end when 0), made piece by piece
// as the client takes it. A client that stops reading ends it: the write fails and the provider gives up.
void sendHugeBody(httplib::Response& response, std::size_t size, bool announceLength, const std::string& coding) {
    if (!coding.empty()) {
        sendCompressedHugeBody(response, size, coding);
        return;
    }
    const auto write = [](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
        const std::string_view text = offset == 0 ? kHugeOpening : std::string_view(hugePiece());
        return sink.write(text.data(), std::min(left, text.size()));
    };
    if (announceLength) {
        response.set_content_provider(size, "application/json",
                                      [write, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          return write(offset, size - offset, sink);
                                      });
        return;
    }
    response.set_chunked_content_provider("application/json",
                                          [write, size](std::size_t offset, httplib::DataSink& sink) {
                                              if (size > 0 && offset >= size) {
                                                  sink.done();
                                                  return true;
                                              }
                                              return write(offset, size > 0 ? size - offset : hugePiece().size(), sink);
                                          });
}

// The answer of a fault that replaces the route's.
void answerWithFault(const Fault& fault, httplib::Response& response) {
    switch (fault.kind) {
        case Fault::Kind::EmptyBody:
            response.status = 200;
            response.set_content("", "application/json");
            return;
        case Fault::Kind::Status:
            response.status = fault.status;
            response.set_content("", "text/plain");
            return;
        case Fault::Kind::Body:
            response.status = fault.status;
            response.set_content(fault.body, "application/json");
            return;
        case Fault::Kind::Huge:
            // Sent as made: httplib would compress a chunked answer while sending it when the request's
            // codings were given back, and a list that repeats itself shrinks a thousandfold.
            tAcceptedEncodings.reset();
            response.status = fault.status;
            sendHugeBody(response, fault.cutAfterBytes, fault.announceLength, fault.coding);
            return;
        case Fault::Kind::Delay:
        case Fault::Kind::Hold:
        case Fault::Kind::Cut:
        case Fault::Kind::Throttle:
            return;
    }
}

// The route's answer sent at `bytesPerSecond`: a piece every tenth of a second (at least one byte), each when the pace
// allows, so that the client sees a steady trickle, never a burst followed by a long pause. An answer still being sent
// when the server stops gives up.
void throttleAnswer(httplib::Response& response, std::size_t bytesPerSecond, const Faults& faults) {
    using Clock = std::chrono::steady_clock;
    auto body = std::make_shared<std::string>(std::move(response.body));
    const std::string type = response.get_header_value("Content-Type");
    response.body.clear();
    const std::size_t piece = std::max<std::size_t>(1, bytesPerSecond / 10);
    auto started = std::make_shared<std::optional<Clock::time_point>>();
    response.set_content_provider(
        body->size(), type,
        [body, bytesPerSecond, piece, started, &faults](std::size_t offset, std::size_t length,
                                                        httplib::DataSink& sink) {
            if (!*started) {
                *started = Clock::now();
            }
            // Due once the bytes before it have taken their time at the rate.
            const Clock::time_point due =
                **started + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(double(offset) / double(bytesPerSecond)));
            for (Clock::time_point now = Clock::now(); now < due; now = Clock::now()) {
                if (faults.stopped()) {
                    return false;
                }
                std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(20)));
            }
            return sink.write(body->data() + offset, std::min({piece, length, body->size() - offset}));
        });
}

}  // namespace

EmulatorServer::EmulatorServer(std::filesystem::path contentDir) : m_server(std::make_unique<httplib::Server>()) {
    m_context.contentDir = std::move(contentDir);
    // A reset also returns the OCR service to its default script and account name.
    m_context.resetAnalytics = [this] {
        m_analytics.setDown(false);
        m_ocr.reset();
    };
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
    server.new_task_queue = [] { return new ConnectionPool(kWorkerThreads); };
    // Only SO_REUSEADDR, so that a restarted emulator gets its port back; not httplib's SO_REUSEPORT,
    // which would let another program bind the same port and take a share of the app's connections.
    server.set_socket_options([this](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listenSocket = socket;
    });
    server.set_payload_max_length(kMaxRequestBody);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    server.set_keep_alive_max_count(kRequestsPerConnection);
    // Small answers go out at once instead of waiting for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        tArrival = m_context.log.arrived();
        tPendingCut.reset();
        tPendingThrottle.reset();
        tPendingAnswer.reset();
        tFaultedPath.clear();
        // httplib hands its handlers the request as const, but owns it as a plain local of the exchange.
        tAcceptedEncodings = answerencoding::takeAcceptedEncodings(const_cast<httplib::Request&>(request));
        // httplib cuts every answer to the ranges it parsed from "Range", after the route: it keeps a 200 status,
        // names an end past the file in "Content-Range" and cuts a part that the route already cut again. File
        // answers make their ranges themselves (sendFileBytes), and every other answer ignores the header, so
        // httplib's copy is emptied. The header stays, for the routes and the log.
        const_cast<httplib::Request&>(request).ranges.clear();
        if (tConnectionRefused) {
            ServerContext::sendJson(response, {{"error", "an earlier request on this connection was refused"}}, 400);
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (isControl(request.path)) {
            if (const int refusal = controlRefusal(request)) {
                tConnectionRefused = true;
                ServerContext::sendJson(response,
                                        {{"error", refusal == 403 ? "control requests come from loopback, to a "
                                                                    "loopback host name"
                                                                  : "control request bodies are application/json"}},
                                        refusal);
                response.set_header("Connection", "close");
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
            case Fault::Kind::Hold:
                m_context.faults.hold(*fault);
                return httplib::Server::HandlerResponse::Unhandled;
            case Fault::Kind::Cut:
                tPendingCut = fault;
                return httplib::Server::HandlerResponse::Unhandled;
            case Fault::Kind::Throttle:
                tPendingThrottle = fault;
                return httplib::Server::HandlerResponse::Unhandled;
            case Fault::Kind::EmptyBody:
            case Fault::Kind::Status:
            case Fault::Kind::Body:
            case Fault::Kind::Huge:
                if (routedWithBody(request.method)) {
                    tPendingAnswer = fault;
                    tFaultedPath = request.path;
                    const_cast<httplib::Request&>(request).path = kFaultAnswerPath;
                    return httplib::Server::HandlerResponse::Unhandled;
                }
                answerWithFault(*fault, response);
                return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto answerPendingFault = [](const httplib::Request&, httplib::Response& response) {
        if (!tPendingAnswer) {
            response.status = 404;
            return;
        }
        answerWithFault(*tPendingAnswer, response);
    };
    // Before every other route, so that none can take the path.
    server.Post(kFaultAnswerPath, answerPendingFault);
    server.Put(kFaultAnswerPath, answerPendingFault);
    server.Patch(kFaultAnswerPath, answerPendingFault);
    server.Delete(kFaultAnswerPath, answerPendingFault);
    // The log records a request before its answer goes out, so that a client that has its answer finds it
    // in the log (httplib's logger runs only after the answer is sent).
    server.set_post_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Also when the body could not be read and the fault's route was never reached.
        if (tPendingAnswer) {
            const_cast<httplib::Request&>(request).path = std::exchange(tFaultedPath, {});
            tPendingAnswer.reset();
        }
        if (tAcceptedEncodings) {
            answerencoding::compressAnswer(*tAcceptedEncodings, response);
            // Logged as the client sent it.
            const_cast<httplib::Request&>(request).set_header("Accept-Encoding", *tAcceptedEncodings);
            tAcceptedEncodings.reset();
        }
        const RequestLog::Origin origin{m_context.tokens.issuedTo(request.get_param_value("token")), tArrival};
        if (tPendingThrottle) {
            // Logged with the size of the answer as the route made it.
            m_context.log.record(request, response, origin);
            throttleAnswer(response, tPendingThrottle->bytesPerSecond, m_context.faults);
            tPendingThrottle.reset();
            return;
        }
        if (!tPendingCut) {
            m_context.log.record(request, response, origin);
            return;
        }
        // The reply ends early, as a dropped connection does: after announcing its full length, or without a length
        // (then it closes the connection, which is how such an answer ends).
        auto body = std::make_shared<std::string>(std::move(response.body));
        const std::size_t keep = std::min(tPendingCut->cutAfterBytes, body->size());
        const std::string type = response.get_header_value("Content-Type");
        response.body.clear();
        if (tPendingCut->announceLength) {
            response.set_content_provider(body->size(), type,
                                          [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset < keep) {
                                                  sink.write(body->data() + offset, keep - offset);
                                                  return true;
                                              }
                                              return false;
                                          });
        } else {
            response.headers.erase("Content-Length");
            response.set_content_provider(type, [body, keep](size_t offset, httplib::DataSink& sink) {
                if (offset < keep) {
                    sink.write(body->data() + offset, keep - offset);
                } else {
                    sink.done();
                }
                return true;
            });
        }
        tPendingCut.reset();
        m_context.log.record(request, response, origin);
    });
    registerControlRoutes(server, m_context);
    // The sink's switch: {"down": true} closes its port as an unreachable service would, false opens it again.
    server.Post("/_control/analytics", [this](const httplib::Request& request, httplib::Response& response) {
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.value("down", nlohmann::json()).is_boolean()) {
            ServerContext::sendJson(response, {{"error", "the body must be {\"down\": true|false}"}}, 400);
            return;
        }
        if (!m_analytics.setDown(body["down"].get<bool>())) {
            ServerContext::sendJson(response, {{"error", "the analytics sink cannot be switched"}}, 500);
            return;
        }
        ServerContext::sendJson(response, {{"success", true}, {"down", m_analytics.isDown()}});
    });
    server.Get("/_control/videoProxy", [this](const httplib::Request&, httplib::Response& response) {
        ServerContext::sendJson(response, {{"url", m_videoProxy.baseUrl()}});
    });
    server.Get("/_control/analytics", [this](const httplib::Request&, httplib::Response& response) {
        ServerContext::sendJson(response, {{"url", m_context.analyticsUrl()}, {"down", m_analytics.isDown()}});
    });
    // The OCR service's account, status script and fault (see OcrService::configure); GET tells them and its address.
    server.Post("/_control/ocr", [this](const httplib::Request& request, httplib::Response& response) {
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        std::string error;
        if (body.is_discarded() || !m_ocr.configure(body, &error)) {
            ServerContext::sendJson(response, {{"error", error.empty() ? "the body must be a JSON object" : error}},
                                    400);
            return;
        }
        ServerContext::sendJson(response, {{"success", true}});
    });
    server.Get("/_control/ocr", [this](const httplib::Request&, httplib::Response& response) {
        ServerContext::sendJson(response, m_ocr.state());
    });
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

int EmulatorServer::bindLoopback(int port) {
    const int bound =
        port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        return -1;
    }
    // httplib listens with a backlog of five. The app opens a burst of connections when a sync starts,
    // and a connection beyond the backlog waits a second or more for the kernel to retry it; listening
    // again only raises the backlog.
    ::listen(m_listenSocket, SOMAXCONN);
    m_context.baseUrl = "http://127.0.0.1:" + std::to_string(bound);
    return bound;
}

int EmulatorServer::start(int port) {
    const int bound = bindLoopback(port);
    if (bound < 0 || !m_analytics.start() || !m_videoProxy.start() || !m_ocr.start()) {
        return -1;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Until the accept loop runs, stop() would find nothing to stop and the loop would start anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return bound;
}

bool EmulatorServer::listenBlocking(int port, const std::function<void()>& onBound) {
    if (bindLoopback(port) < 0 || !m_analytics.start() || !m_videoProxy.start() || !m_ocr.start()) {
        return false;
    }
    if (onBound) {
        onBound();
    }
    return m_server->listen_after_bind();
}

void EmulatorServer::stop() {
    // A held answer would keep its worker, and so the stop, waiting for ever.
    m_context.faults.stopHolding();
    m_analytics.stop();
    m_videoProxy.stop();
    m_ocr.stop();
    if (m_server) {
        m_server->stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace emulator
