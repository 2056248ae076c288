#pragma once

#include "emulator/server/ServerContext.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace emulator {

// The emulated outside services on one loopback port: a multi-threaded HTTP server over a content
// folder, with a request log and control endpoints under /_control/.
class EmulatorServer {
public:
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
    ServerContext& context() { return m_context; }

private:
    void installRoutes();

    ServerContext m_context;
    std::unique_ptr<httplib::Server> m_server;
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
