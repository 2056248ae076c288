#pragma once

#include "emulator/server/AnalyticsSink.h"
#include "emulator/server/OcrService.h"
#include "emulator/server/ServerContext.h"
#include "emulator/server/VideoProxy.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace emulator {

// The emulated outside services on one loopback port: a multi-threaded HTTP server over a content
// folder, with a request log and control endpoints under /_control/. The analytics services listen on a loopback
// port of their own (AnalyticsSink), and so do the video proxy and embed pages (VideoProxy); both start and stop
// with the server.
class EmulatorServer {
public:
    // The largest request body read. The app's largest uploads are the photos and business cards of a lead
    // report, camera JPEGs of a few MB each; this leaves room for any camera while a runaway or hostile
    // client cannot make the server hold more than this per request.
    static constexpr std::size_t kMaxRequestBody = 32 * 1024 * 1024;
    // Each connection holds a worker while it is open, idle kept-alive ones too, until the keep-alive timeout
    // closes it. The app opens up to six connections per HTTP client and runs several clients at once (four
    // imports, four downloads, covers, REST calls), and tests add their own; with fewer workers than open
    // connections a new request waits for an idle one to time out.
    static constexpr int kWorkerThreads = 64;

    explicit EmulatorServer(std::filesystem::path contentDir);
    ~EmulatorServer();

    // Reads the content folder; false with a message when it is unusable.
    bool load(std::string* error);
    // Listens on 127.0.0.1 (port 0: a free one) in a background thread; the port, or -1.
    int start(int port = 0);
    // Serves in the calling thread until stop() (for the command line); `onBound` runs once the
    // address is known, before the first request is taken.
    bool listenBlocking(int port, const std::function<void()>& onBound = {});
    void stop();

    const std::string& baseUrl() const { return m_context.baseUrl; }
    // "http://127.0.0.1:<port>/analytics"; empty before the server started.
    std::string analyticsUrl() const { return m_context.analyticsUrl(); }
    AnalyticsSink& analytics() { return m_analytics; }
    // "http://127.0.0.1:<port>" of the video proxy and embed pages; empty before the server started.
    std::string videoProxyUrl() const { return m_videoProxy.baseUrl(); }
    // The cloud OCR service, on a loopback port of its own, started and stopped with the server.
    OcrService& ocr() { return m_ocr; }
    ServerContext& context() { return m_context; }

private:
    void installRoutes();
    // Binds 127.0.0.1:port (0: a free one); the port, or -1.
    int bindLoopback(int port);

    ServerContext m_context;
    AnalyticsSink m_analytics{m_context};
    VideoProxy m_videoProxy{m_context};
    OcrService m_ocr{m_context};
    std::unique_ptr<httplib::Server> m_server;
    int m_listenSocket = -1;
    std::thread m_thread;
};

// The route groups; each lives in a file of its own.
void registerControlRoutes(httplib::Server& server, ServerContext& context);
void registerContentControlRoutes(httplib::Server& server, ServerContext& context);
void registerAuthRoutes(httplib::Server& server, ServerContext& context);
void registerConfigRoutes(httplib::Server& server, ServerContext& context);
void registerContentRoutes(httplib::Server& server, ServerContext& context);
void registerDownloadRoutes(httplib::Server& server, ServerContext& context);
void registerUserDataRoutes(httplib::Server& server, ServerContext& context);
void registerLeadRoutes(httplib::Server& server, ServerContext& context);
void registerUserControlRoutes(httplib::Server& server, ServerContext& context);

}  // namespace emulator
