#pragma once

#include "emulator/server/LoopbackServer.h"

#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace emulator {

struct ServerContext;

// The analytics services the app reports usage events to, played on a loopback port of their own: a counting
// service ("<prefix>/i"), a measurement service ("<prefix>/collect") and an app-analytics service
// ("<prefix>/events"), all under kPathPrefix. Each request is answered as its service would and recorded in the
// emulator's request log; the emulator's faults apply to it like to any other route. The sink can be taken down
// (its port closed, as an unreachable service) and brought up again on the same port.
class AnalyticsSink {
public:
    static constexpr const char* kPathPrefix = "/analytics";

    explicit AnalyticsSink(ServerContext& context);
    ~AnalyticsSink();
    AnalyticsSink(const AnalyticsSink&) = delete;
    AnalyticsSink& operator=(const AnalyticsSink&) = delete;

    // Listens on 127.0.0.1 (0: a free port) in a thread of its own; false when the port cannot be bound. The
    // context's analyticsUrl names it from then on.
    bool start(int port = 0);
    // Closes the port (down) or opens it again on the same port (up).
    bool setDown(bool down);
    bool isDown() const;
    void stop();

private:
    std::unique_ptr<httplib::Server> makeServer();

    ServerContext& m_context;
    mutable std::mutex m_mutex;
    int m_port = 0;
    bool m_down = false;
    // Last, so that it stops serving before the state its routes read goes.
    LoopbackServer m_listener;
};

}  // namespace emulator
