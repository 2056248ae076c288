// The control API for tests and the demo: reset, request log, tokens, faults, maintenance.
#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

namespace {

// Control bodies are JSON objects, "{}" when there is nothing to say; the Content-Type was checked before
// routing.
std::optional<nlohmann::json> jsonBody(const httplib::Request& request, httplib::Response& response) {
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        ServerContext::sendJson(response, {{"error", "the body must be a JSON object"}}, 400);
        return std::nullopt;
    }
    return body;
}

}  // namespace

void registerControlRoutes(httplib::Server& server, ServerContext& context) {
    server.Post("/_control/reset", [&context](const httplib::Request& request, httplib::Response& response) {
        if (!jsonBody(request, response)) {
            return;
        }
        std::string error;
        if (!context.reload(&error)) {
            ServerContext::sendJson(response, {{"error", error}}, 500);
            return;
        }
        // The state the server started in. Logins are no content: a token handed out before stays valid while the
        // content still has its user, so that a test may change the content under a logged-in app; expiring tokens
        // is a request of its own.
        context.tokens.setLoginInvalidatesEarlierTokens(false);
        context.faults.clear();
        context.maintenance = false;
        if (context.resetAnalytics) {
            context.resetAnalytics();
        }
        context.log.clear();
        ServerContext::sendJson(response, {{"success", true}});
    });
    server.Get("/_control/log", [&context](const httplib::Request&, httplib::Response& response) {
        ServerContext::sendJson(response, context.log.entries());
    });
    server.Delete("/_control/log", [&context](const httplib::Request&, httplib::Response& response) {
        context.log.clear();
        ServerContext::sendJson(response, {{"success", true}});
    });
    server.Post("/_control/tokens/expire", [&context](const httplib::Request& request, httplib::Response& response) {
        if (jsonBody(request, response)) {
            context.tokens.expireAll();
            ServerContext::sendJson(response, {{"success", true}});
        }
    });
    server.Post("/_control/tokens/login-invalidates",
                [&context](const httplib::Request& request, httplib::Response& response) {
                    if (auto body = jsonBody(request, response)) {
                        context.tokens.setLoginInvalidatesEarlierTokens(body->value("on", true));
                        ServerContext::sendJson(response, {{"success", true}});
                    }
                });
    server.Get("/_control/faults", [&context](const httplib::Request&, httplib::Response& response) {
        ServerContext::sendJson(response, context.faults.list());
    });
    server.Post("/_control/faults", [&context](const httplib::Request& request, httplib::Response& response) {
        auto body = jsonBody(request, response);
        if (!body) {
            return;
        }
        std::string error;
        auto fault = Fault::fromJson(*body, &error);
        if (!fault) {
            ServerContext::sendJson(response, {{"error", error}}, 400);
            return;
        }
        context.faults.add(std::move(*fault));
        ServerContext::sendJson(response, {{"success", true}});
    });
    server.Delete("/_control/faults", [&context](const httplib::Request&, httplib::Response& response) {
        context.faults.clear();
        ServerContext::sendJson(response, {{"success", true}});
    });
    server.Post("/_control/maintenance", [&context](const httplib::Request& request, httplib::Response& response) {
        if (auto body = jsonBody(request, response)) {
            context.maintenance = body->value("on", true);
            ServerContext::sendJson(response, {{"success", true}});
        }
    });
}

}  // namespace emulator
