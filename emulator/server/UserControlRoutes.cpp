// Control endpoints for the account and user-data side: the minimum app version, a share link's
// read state, and a dump of what the app has written, for tests to assert on.
// Like every control route they are answered only on loopback (checked before routing).
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/UserRouteSupport.h"

#include <httplib.h>

namespace emulator {

namespace {

using nlohmann::json;
using namespace userroutes;

// The state keys the user-data dump shows, with their internal keys ("_user", "_read"), which are
// exactly what tests need to see.
constexpr const char* kUserDataKeys[] = {"favoriteFolders",   "favoriteRelations", "shareLinks",   "contacts",
                                         "readConfirmations", "passwordResets",    "clientConfigs"};

bool isDottedVersion(const std::string& text) {
    bool expectDigit = true;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            expectDigit = false;
        } else if (c == '.' && !expectDigit) {
            expectDigit = true;
        } else {
            return false;
        }
    }
    return !text.empty() && !expectDigit;
}

std::optional<json> controlBody(const httplib::Request& request, httplib::Response& response) {
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        sendError(response, 400, "the body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

}  // namespace

void registerUserControlRoutes(httplib::Server& server, ServerContext& context) {
    // {"version": "3.2.0"} sets the minimum; null or "" removes it.
    server.Post("/_control/minimum-version", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto body = controlBody(request, response);
        if (!body) {
            return;
        }
        const json version = body->value("version", json());
        const bool clear = version.is_null() || (version.is_string() && version.get<std::string>().empty());
        if (!clear && !(version.is_string() && isDottedVersion(version.get<std::string>()))) {
            sendError(response, 400, "\"version\" must be a dotted version text, \"\" or null");
            return;
        }
        context.withState([&](json& state) { state["minimumVersion"] = clear ? json("") : version; });
        ServerContext::sendJson(response, {{"success", true}});
    });

    // {"share_uuid": "<32 hex>", "read": true|false}: as if the recipient had opened the link (or not).
    // A uuid nobody has registered yet is kept, and the registration then finds it read.
    server.Post("/_control/share/read", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto body = controlBody(request, response);
        if (!body) {
            return;
        }
        const json uuid = body->value("share_uuid", json());
        const json read = body->value("read", json(true));
        if (!uuid.is_string() || !isShareUuid(uuid.get<std::string>()) || !read.is_boolean()) {
            sendError(response, 400, "expected {\"share_uuid\": <32 lower-case hex digits>, \"read\": <boolean>}");
            return;
        }
        context.withState([&](json& state) {
            for (json& link : arrayOf(state, "shareLinks")) {
                if (link.is_object() && link.value("share_uuid", std::string()) == uuid.get<std::string>()) {
                    link["_read"] = read;
                    return;
                }
            }
            arrayOf(state, "shareLinks")
                .push_back({{"id", nextId(state)}, {"share_uuid", uuid}, {"_read", read}, {"_registered", false}});
        });
        ServerContext::sendJson(response, {{"success", true}});
    });

    server.Get("/_control/userdata", [&context](const httplib::Request&, httplib::Response& response) {
        const json dump = context.withState([](json& state) {
            json out = json::object();
            for (const char* key : kUserDataKeys) {
                out[key] = state.contains(key) && state[key].is_array() ? state[key] : json::array();
            }
            out["minimumVersion"] = state.value("minimumVersion", std::string());
            return out;
        });
        ServerContext::sendJson(response, dump);
    });
}

}  // namespace emulator
