// Control API for content changes between two syncs, so that tests can drive the app's incremental sync:
//
//   POST   /_control/content/documents        {"copyOf": "1001", "title": ..., "_categories": [...], ...}
//   PATCH  /_control/content/documents/<id>   keys to set
//   DELETE /_control/content/documents/<id>
//   POST   /_control/content/categories       {"title": ..., "parent": "<id>"} or {"title": ..., "_locale": "<id>"}
//   PATCH  /_control/content/categories/<id>  {"title": ...}
//   DELETE /_control/content/categories/<id>  (with its subcategories)
//   GET    /_control/content/revision         {"revision": N, "timestamp": "N"}
//   POST   /_control/theme/toggle             swaps the theme and the alternate theme
//
// Edits live in memory until /_control/reset reads the content folder again.
#include "emulator/server/ContentEditor.h"
#include "emulator/server/ContentModel.h"
#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

#include <system_error>

namespace emulator {

namespace {

using content::EditResult;
using content::json;

// Parses without exceptions, so malformed text, an empty body or a non-object such as [] all get
// the same 400 answer; on nullopt the response is already written and the caller must not write it
// again.
std::optional<json> objectBody(const httplib::Request& request, httplib::Response& response) {
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        ServerContext::sendJson(response, {{"success", false}, {"error", "the body must be a JSON object"}}, 400);
        return std::nullopt;
    }
    return body;
}

// A document may name other bytes of the content folder, but only an existing, non-empty file inside it.
bool acceptsFileKey(const ServerContext& context, const json& body, httplib::Response& response) {
    if (!body.contains("_file")) {
        return true;
    }
    // The error_code overloads keep a missing or unreadable path from throwing; is_regular_file is
    // checked first, so file_size is only asked of a regular file, and a zero-byte file is
    // refused.
    std::error_code error;
    // A non-string _file, such as a number, skips the lookup and is refused like a path outside
    // the folder.
    const std::optional<std::filesystem::path> path =
        body["_file"].is_string() ? context.contentFile(body["_file"].get<std::string>()) : std::nullopt;
    if (path && std::filesystem::is_regular_file(*path, error) && std::filesystem::file_size(*path, error) > 0) {
        return true;
    }
    ServerContext::sendJson(response, {{"success", false}, {"error", "_file must name a file of the content folder"}},
                            400);
    return false;
}

void send(httplib::Response& response, const EditResult& result) {
    ServerContext::sendJson(response, result.answer, result.status);
}

}  // namespace

// Each handler captures the context by reference, so the context must outlive the server; every
// edit runs through withState and its EditResult becomes the response unchanged.
void registerContentControlRoutes(httplib::Server& server, ServerContext& context) {
    server.Post(
        "/_control/content/documents", [&context](const httplib::Request& request, httplib::Response& response) {
            // The object check runs before the _file check and each writes its own 400, so a
            // failed check leaves the handler with nothing else to do and no edit is made.
            if (auto body = objectBody(request, response); body && acceptsFileKey(context, *body, response)) {
                send(response, context.withState([&](json& state) { return content::addDocument(state, *body); }));
            }
        });
    // The id is the single path segment captured by the pattern; an id containing a slash makes
    // the route not match.
    server.Patch(R"(/_control/content/documents/([^/]+))",
                 [&context](const httplib::Request& request, httplib::Response& response) {
                     if (auto body = objectBody(request, response); body && acceptsFileKey(context, *body, response)) {
                         send(response, context.withState([&](json& state) {
                             return content::changeDocument(state, request.matches[1].str(), *body);
                         }));
                     }
                 });
    // Deletions read no body; whatever was sent is ignored.
    server.Delete(R"(/_control/content/documents/([^/]+))", [&context](const httplib::Request& request,
                                                                       httplib::Response& response) {
        send(response,
             context.withState([&](json& state) { return content::removeDocument(state, request.matches[1].str()); }));
    });
    // Categories carry no files, so only the object check applies.
    server.Post(
        "/_control/content/categories", [&context](const httplib::Request& request, httplib::Response& response) {
            if (auto body = objectBody(request, response)) {
                send(response, context.withState([&](json& state) { return content::addCategory(state, *body); }));
            }
        });
    server.Patch(R"(/_control/content/categories/([^/]+))",
                 [&context](const httplib::Request& request, httplib::Response& response) {
                     if (auto body = objectBody(request, response)) {
                         send(response, context.withState([&](json& state) {
                             return content::changeCategory(state, request.matches[1].str(), *body);
                         }));
                     }
                 });
    server.Delete(R"(/_control/content/categories/([^/]+))", [&context](const httplib::Request& request,
                                                                        httplib::Response& response) {
        send(response,
             context.withState([&](json& state) { return content::removeCategory(state, request.matches[1].str()); }));
    });
    // Reading the revision does not advance it; the timestamp is the same stampFor text that edit
    // answers carry.
    server.Get("/_control/content/revision", [&context](const httplib::Request&, httplib::Response& response) {
        const long long revision = context.withState([](const json& state) { return content::currentRevision(state); });
        ServerContext::sendJson(response, {{"revision", revision}, {"timestamp", content::stampFor(revision)}});
    });
    // The toggle still needs an object body, so a client must send at least {} or it gets a 400.
    server.Post("/_control/theme/toggle", [&context](const httplib::Request& request, httplib::Response& response) {
        if (objectBody(request, response)) {
            send(response, context.withState([](json& state) { return content::toggleTheme(state); }));
        }
    });
}

}  // namespace emulator
