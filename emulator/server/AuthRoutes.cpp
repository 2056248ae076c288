// Account routes: the login variants, logout, password reset, and the checks the app makes right
// after a login (client version, maintenance, server version).
//
// A refused login answers with the JSON login answer and a 401 or 403, because the app reads those
// statuses as "wrong credentials" and anything else as "server unreachable" (which would send it to
// its offline login and hide the mistake). Malformed requests (a missing device id, a broken
// Authorization header) answer 400, which the app treats as a failure: that is the point, since the
// app never sends them.
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/UserRouteSupport.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace emulator {

namespace {

using nlohmann::json;
using namespace userroutes;

constexpr const char* kServerVersion = "1.0.0";

void refuse(httplib::Response& response, int status) {
    ServerContext::sendJson(response, {{"success", false}}, status);
}

// A malformed login request: the app only reads the JSON login answer, so it carries the reason too.
void refuseMalformed(httplib::Response& response, const std::string& reason) {
    ServerContext::sendJson(response, {{"success", false}, {"error", reason}}, 400);
}

bool appSecretMatches(ServerContext& context, const std::string& sent) {
    const std::string expected = context.withState([](json& state) { return state.value("appSecret", std::string()); });
    // A content folder without an app secret admits nobody, rather than everybody who sends none.
    return !expected.empty() && secretsEqual(expected, sent);
}

// The device headers every new-style login carries. False after answering.
bool checkDeviceHeaders(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    if (!isDeviceUid(request.get_header_value("X-Uid"))) {
        refuseMalformed(response, "X-Uid must be the device id as an upper-case UUID");
        return false;
    }
    if (!appSecretMatches(context, request.get_header_value("X-App-Secret"))) {
        refuse(response, 403);
        return false;
    }
    return true;
}

// The login answer for `user`, with a fresh token. The user's secret stays as the content folder
// gives it, so that share links signed before a later login still verify.
json loginAnswer(ServerContext& context, const json& user) {
    const std::string userId = idText(user.value("id", json()));
    const json secret = user.contains("secret") && user["secret"].is_string() ? user["secret"] : json();
    return {{"success", true}, {"token", context.tokens.issue(userId)}, {"secret", secret}, {"userId", userId}};
}

std::optional<json> userWithCredentials(ServerContext& context, const std::string& username,
                                        const std::string& password) {
    return context.withState([&](json& state) -> std::optional<json> {
        for (const json& user : arrayOf(state, "users")) {
            if (user.is_object() && user.value("username", std::string()) == username &&
                secretsEqual(user.value("password", std::string()), password)) {
                return user;
            }
        }
        return std::nullopt;
    });
}

std::optional<json> userNamed(ServerContext& context, const std::string& username) {
    return context.withState([&](json& state) -> std::optional<json> {
        for (const json& user : arrayOf(state, "users")) {
            if (user.is_object() && user.value("username", std::string()) == username) {
                return user;
            }
        }
        return std::nullopt;
    });
}

// The managed login's fixed password is not known here; what is known is its make-up: seven
// characters, one digit, five lower-case letters and one upper-case letter.
bool looksLikeManagedPassword(const std::string& password) {
    int digits = 0;
    int lower = 0;
    int upper = 0;
    for (const char c : password) {
        digits += c >= '0' && c <= '9' ? 1 : 0;
        lower += c >= 'a' && c <= 'z' ? 1 : 0;
        upper += c >= 'A' && c <= 'Z' ? 1 : 0;
    }
    return password.size() == 7 && digits == 1 && lower == 5 && upper == 1;
}

// "3.2.0" -> {3, 2, 0}; nullopt unless every part is a run of digits.
std::optional<std::vector<long>> parseVersion(const std::string& text) {
    std::vector<long> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string part = text.substr(start, end - start);
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return std::nullopt;
        }
        parts.push_back(std::stol(part));
        if (end == text.size()) {
            return parts;
        }
        start = end + 1;
    }
}

// Missing parts count as 0, so "3.2" and "3.2.0" are the same version.
bool versionLess(std::vector<long> a, std::vector<long> b) {
    const std::size_t size = std::max(a.size(), b.size());
    a.resize(size, 0);
    b.resize(size, 0);
    return a < b;
}

void registerLogins(httplib::Server& server, ServerContext& context) {
    // The probe (HEAD) reaches this handler too; it must succeed without credentials, or the app
    // falls back to the old login path.
    server.Get("/api2/auth/loginv2", [&context](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "HEAD") {
            response.status = 200;
            return;
        }
        if (!checkDeviceHeaders(context, request, response)) {
            return;
        }
        const auto credentials = basicCredentials(request);
        if (!credentials) {
            refuse(response, 401);
            return;
        }
        if (auto user = userWithCredentials(context, credentials->user, credentials->password)) {
            ServerContext::sendJson(response, loginAnswer(context, *user));
            return;
        }
        refuse(response, 401);
    });

    // The old login puts the credentials in the path, escaped only where a URL cannot hold a
    // character: a password may contain "/", "?" or "&". So the whole raw target is read, the device
    // id and app secret are taken from its end, and what lies between the user name and them is the
    // password.
    server.Get("/api2/auth/login/(.+)", [&context](const httplib::Request& request, httplib::Response& response) {
        constexpr std::string_view kPrefix = "/api2/auth/login/";
        const std::string_view target = request.target;
        std::vector<std::string> parts;
        if (target.rfind(kPrefix, 0) == 0) {
            const std::string_view rest = target.substr(kPrefix.size());
            std::size_t start = 0;
            while (start <= rest.size()) {
                const std::size_t end = std::min(rest.find('/', start), rest.size());
                parts.emplace_back(rest.substr(start, end - start));
                start = end + 1;
            }
        }
        if (parts.size() < 4) {
            refuseMalformed(response, "expected auth/login/<user>/<password>/<device id>/<app secret>");
            return;
        }
        std::string rawPassword = parts[1];
        for (std::size_t i = 2; i + 2 < parts.size(); ++i) {
            rawPassword += "/" + parts[i];
        }
        const auto user = percentDecode(parts[0]);
        const auto password = percentDecode(rawPassword);
        const auto uid = percentDecode(parts[parts.size() - 2]);
        const auto secret = percentDecode(parts.back());
        if (!user || !password || !uid || !secret) {
            refuseMalformed(response, "a path segment has a broken percent escape");
            return;
        }
        if (!isDeviceUid(*uid)) {
            refuseMalformed(response, "the device id must be an upper-case UUID");
            return;
        }
        if (!appSecretMatches(context, *secret)) {
            refuse(response, 403);
            return;
        }
        if (auto account = userWithCredentials(context, *user, *password)) {
            // This path answers the token alone; the app reads nothing else from it.
            ServerContext::sendJson(
                response, {{"success", true}, {"token", context.tokens.issue(idText(account->value("id", json())))}});
            return;
        }
        refuse(response, 401);
    });

    server.Get("/api2/auth/register/([^/]+)/([^/]+)",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   const std::vector<std::string> segments = rawPathSegments(request);
                   const auto uid = segments.size() == 5 ? percentDecode(segments[3]) : std::nullopt;
                   const auto secret = segments.size() == 5 ? percentDecode(segments[4]) : std::nullopt;
                   if (!uid || !secret || !isDeviceUid(*uid)) {
                       refuseMalformed(response, "expected auth/register/<device id as upper-case UUID>/<app secret>");
                       return;
                   }
                   if (!appSecretMatches(context, *secret)) {
                       refuse(response, 403);
                       return;
                   }
                   const auto user = context.withState([](json& state) -> std::optional<json> {
                       const json* found = findById(state, "users", idText(state.value("defaultUserId", json())));
                       return found ? std::optional<json>(*found) : std::nullopt;
                   });
                   if (!user) {
                       refuse(response, 403);
                       return;
                   }
                   ServerContext::sendJson(response, loginAnswer(context, *user));
               });

    // The managed login sends "<user id>@<pseudo domain>"; unless the content names that user in full,
    // the domain is the deployment's, so any non-empty one is taken. Refusals are 403: the app reads a 401 here as a
    // broken server.
    server.Get("/api2/auth/corvaneLogin", [&context](const httplib::Request& request, httplib::Response& response) {
        if (!checkDeviceHeaders(context, request, response)) {
            return;
        }
        const auto credentials = basicCredentials(request);
        const std::size_t at = credentials ? credentials->user.rfind('@') : std::string::npos;
        if (at == std::string::npos || at == 0 || at + 1 == credentials->user.size() ||
            !looksLikeManagedPassword(credentials->password)) {
            refuse(response, 403);
            return;
        }
        // A content that names the managed user in full ("<user id>@<domain>") also holds the deployment's
        // managed password for it, which must then match exactly.
        if (auto user = userNamed(context, credentials->user)) {
            if (user->value("password", std::string()) == credentials->password) {
                ServerContext::sendJson(response, loginAnswer(context, *user));
            } else {
                refuse(response, 403);
            }
            return;
        }
        if (auto user = userNamed(context, credentials->user.substr(0, at))) {
            ServerContext::sendJson(response, loginAnswer(context, *user));
            return;
        }
        refuse(response, 403);
    });

    server.Get("/api2/auth/logout", [&context](const httplib::Request& request, httplib::Response& response) {
        if (!context.requireUser(request, response)) {
            return;
        }
        // Answered with a body: an empty one would make the app log in again and repeat the logout.
        context.tokens.revoke(request.get_param_value("token"));
        ServerContext::sendJson(response, {{"success", true}});
    });

    // The password reset lives under the older "/api" root and is form-encoded.
    server.Post("/api/auth/forgot", [&context](const httplib::Request& request, httplib::Response& response) {
        if (mediaType(request) != "application/x-www-form-urlencoded") {
            sendError(response, 400, "the body must be form-encoded");
            return;
        }
        if (!isDeviceUid(request.get_header_value("X-Uid"))) {
            sendError(response, 400, "X-Uid must be the device id as an upper-case UUID");
            return;
        }
        if (!appSecretMatches(context, request.get_header_value("X-App-Secret"))) {
            sendError(response, 403, "wrong app secret");
            return;
        }
        const auto form = parseForm(request.body);
        if (!form || form->size() != 1 || form->count("username") != 1) {
            sendError(response, 400, "the form must hold exactly one field, \"username\"");
            return;
        }
        const std::string username = form->find("username")->second;
        const bool trimmed = !username.empty() && !std::isspace(static_cast<unsigned char>(username.front())) &&
                             !std::isspace(static_cast<unsigned char>(username.back()));
        if (!trimmed) {
            sendError(response, 400, "\"username\" must be non-empty and trimmed");
            return;
        }
        // Known or not, the answer is the same: a reset must not tell which user names exist.
        context.withState([&username](json& state) {
            arrayOf(state, "passwordResets").push_back({{"username", username}});
        });
        ServerContext::sendJson(response, {{"success", true}});
    });
}

void registerAfterLoginChecks(httplib::Server& server, ServerContext& context) {
    server.Post("/api2/clientversion/check", [&context](const httplib::Request& request, httplib::Response& response) {
        if (!context.requireUser(request, response)) {
            return;
        }
        const auto body = requireJsonObject(request, response);
        if (!body) {
            return;
        }
        const auto sent = body->contains("version") && (*body)["version"].is_string()
                              ? parseVersion((*body)["version"].get<std::string>())
                              : std::nullopt;
        if (!sent) {
            sendError(response, 400, "\"version\" must be a dotted version text such as \"3.2.0\"");
            return;
        }
        const std::string minimum =
            context.withState([](json& state) { return state.value("minimumVersion", std::string()); });
        const auto required = parseVersion(minimum);
        if (required && versionLess(*sent, *required)) {
            response.status = 426;
            response.set_content(minimum, "text/plain; charset=utf-8");
            return;
        }
        ServerContext::sendJson(response, {{"success", true}});
    });

    // "No maintenance" is a 404, as the real server has no maintenance resource then.
    server.Get("/api2/maintenance/check", [&context](const httplib::Request& request, httplib::Response& response) {
        if (!context.requireUser(request, response)) {
            return;
        }
        if (context.maintenance) {
            ServerContext::sendJson(response, {{"maintenance", true}});
            return;
        }
        response.status = 404;
        response.set_content("", "text/plain");
    });

    server.Get("/api2/version", [](const httplib::Request&, httplib::Response& response) {
        ServerContext::sendJson(response, {{"version", kServerVersion}});
    });
}

}  // namespace

void registerAuthRoutes(httplib::Server& server, ServerContext& context) {
    registerLogins(server, context);
    registerAfterLoginChecks(server, context);
}

}  // namespace emulator
