// Theme and logos, locales and imprints, the push registration, tracking and video channel settings, and the
// places (beacons, customers, customer groups, QR codes) with the documents bound to them.
#include "emulator/server/ContentModel.h"
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/FileAnswers.h"
#include "emulator/server/UserRouteSupport.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace emulator {

namespace {

using content::json;
using content::Viewer;

// The configured theme in its public shape; a missing or non-object "theme" gets the fallback
// below instead, and its 404 is only a field of the body, since the route sends it without a
// status argument.
json themeAnswer(const json& state) {
    const auto it = state.find("theme");
    if (it == state.end() || !it->is_object()) {
        // Complete enough for the app to read it, and marked invalid so that it keeps its own look.
        return json{{"success", false},
                    {"status", 404},
                    {"color", json::object()},
                    {"logo", nullptr},
                    {"errors", json::array({"No theme is configured."})}};
    }
    return content::publicShape(*it);
}

// Only locales whose id the viewer uses are listed, in the order the content gives them, with ids
// compared through idText.
json localeList(const json& state, const Viewer& viewer) {
    json items = json::array();
    for (const json& locale : content::listOf(state, "locales")) {
        if (viewer.usesLocale(content::idText(locale.value("id", json())))) {
            items.push_back(content::publicShape(locale));
        }
    }
    return json{{"items", std::move(items)}};
}

// A locale the viewer does not use is handled like one without an imprint, so the route answers
// 404 for both. When several imprints name the same locale, the first in the list wins, and only
// its id and text are answered.
std::optional<json> imprintFor(const json& state, const Viewer& viewer, const std::string& locale) {
    if (!viewer.usesLocale(locale)) {
        return std::nullopt;
    }
    for (const json& imprint : content::listOf(state, "imprints")) {
        if (content::idText(imprint.value("locale", json())) == locale) {
            return json{{"id", imprint.value("id", json())}, {"text", imprint.value("text", json())}};
        }
    }
    return std::nullopt;
}

// The youtube settings are an object keyed by locale; a missing table, a missing locale and a
// non-object entry all give the same placeholder with an empty config.
json youtubeConfig(const json& state, const std::string& locale) {
    const auto all = state.find("youtube");
    if (all != state.end() && all->is_object()) {
        const auto it = all->find(locale);
        if (it != all->end() && it->is_object()) {
            return content::publicShape(*it);
        }
    }
    return json{{"status", 404}, {"config", json::object()}};
}

// Every place under `key` is listed as it stands: unlike documents, places are not filtered by the
// viewer.
json placeList(const json& state, const char* key) {
    json items = json::array();
    for (const json& place : content::listOf(state, key)) {
        items.push_back(content::publicShape(place));
    }
    return json{{"items", std::move(items)}};
}

// The documents bound to one place, as the user may see them in any of the user's locales. The items carry
// the place's id in their own lists, which is what the app binds them by.
// The documents of a place that the user sees, of the asked country only when the app has named one (an
// unnamed country: of any of the user's countries).
json placeFiles(const json& state, const Viewer& viewer, const char* key, const std::string& placeId,
                const std::optional<std::string>& askedLocale) {
    std::vector<const json*> documents;
    for (const json& place : content::listOf(state, key)) {
        if (content::idText(place.value("id", json())) != placeId) {
            continue;
        }
        // Document ids come from the place's "_documents" list; an id that names no document, or a
        // document the viewer may not see, is skipped without an error.
        for (const std::string& documentId : content::idTexts(place.value("_documents", json::array()))) {
            const json* document = content::findDocument(state, documentId);
            if (!document || !viewer.seesDocument(*document)) {
                continue;
            }
            // Example: with viewer locales {"en", "de"} and asked "de", a document holding only
            // "en" is left out and one holding "de" is kept; with no asked locale the "en"-only
            // document is kept too, since any of the viewer's locales suffices. The break keeps a
            // document from being added once per matching locale.
            for (const std::string& locale : viewer.locales()) {
                if ((!askedLocale || locale == *askedLocale) && content::hasLocale(*document, locale)) {
                    documents.push_back(document);
                    break;
                }
            }
        }
        // Only the first place with this id is read, and an unknown id gives an empty file list
        // rather than an error.
        break;
    }
    return content::fileListAnswer(state, documents);
}

// Push tokens are the device's token bytes as hexadecimal text; today's are 32 bytes, longer ones are allowed.
bool isPushToken(const json& value) {
    // Example: a 32-byte token is 64 hex digits; the 512-character cap allows up to 256 bytes, and
    // an odd length cannot be whole bytes.
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    return !text.empty() && text.size() % 2 == 0 && text.size() <= 512 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Exactly what the app sends: {"token": <the token of the request>, "config_json": {"push_token": {"uid": <device
// id>, "push_token": <hex>}}}, no other keys. The first problem, or nullopt.
std::optional<std::string> clientConfigProblem(const json& body, const std::string& requestToken) {
    // Object keys are unique, so an equal count plus every listed key present means the key set is
    // exactly `keys`; a non-object never matches.
    const auto onlyKeys = [](const json& object, std::initializer_list<const char*> keys) {
        if (!object.is_object() || object.size() != keys.size()) {
            return false;
        }
        return std::all_of(keys.begin(), keys.end(), [&object](const char* key) { return object.contains(key); });
    };
    if (!onlyKeys(body, {"token", "config_json"})) {
        return std::string("expected exactly the keys \"token\" and \"config_json\"");
    }
    // The body's token must repeat the query's token, the one requireUser has already accepted.
    if (!body["token"].is_string() ||
        !userroutes::secretsEqual(body["token"].get_ref<const std::string&>(), requestToken)) {
        return std::string("\"token\" must be the token the request carries");
    }
    // A device whose push registration failed registers with its id alone; a later registration with the token
    // replaces that one.
    const json& config = body["config_json"];
    // "push_token" may be {uid} or {uid, push_token}; any other key, or a missing uid, fails here
    // before the values are checked.
    if (!onlyKeys(config, {"push_token"}) ||
        !(onlyKeys(config["push_token"], {"uid", "push_token"}) || onlyKeys(config["push_token"], {"uid"}))) {
        return std::string("\"config_json\" must be {\"push_token\": {\"uid\"[, \"push_token\"]}}");
    }
    const json& push = config["push_token"];
    if (!push["uid"].is_string() || !userroutes::isDeviceUid(push["uid"].get_ref<const std::string&>())) {
        return std::string("\"uid\" must be the device id as an upper-case UUID");
    }
    if (push.contains("push_token") && !isPushToken(push["push_token"])) {
        return std::string("\"push_token\" must be the push token as hexadecimal text");
    }
    return std::nullopt;
}

// One kind of place: `controller` is its path segment under /api2/, `listMethod` the last segment
// of its list route, and `stateKey` the state array both routes read. Example: the customer entry
// gives /api2/customer/listGps and /api2/customer/files/<id>, both over "customers".
struct Place {
    const char* controller;
    const char* listMethod;
    const char* stateKey;
};

constexpr std::array kPlaces{
    Place{"beacon", "list", "beacons"},
    Place{"customer", "listGps", "customers"},
    Place{"customergroup", "list", "customerGroups"},
    Place{"qrcode", "list", "qrcodes"},
};

// Registers a GET route that first requires a signed-in user, then builds the answer from the
// state and a Viewer for that user inside one withState call, and sends it as JSON. `answer` is
// copied into the route, while `context` is held by reference and must outlive the server.
template <typename Answer>
void getConfigWithUser(httplib::Server& server, ServerContext& context, const std::string& pattern, Answer answer) {
    server.Get(pattern, [&context, answer](const httplib::Request& request, httplib::Response& response) {
        const std::optional<std::string> user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const json body =
            context.withState([&](const json& state) { return answer(state, Viewer(state, *user), request); });
        ServerContext::sendJson(response, body);
    });
}

}  // namespace

// Serves a scaled theme logo when the path is "<logo_path>/<width>/<name>" under the theme or,
// failing that, the alternate theme, and `name` is a key of that theme's "_logoFiles" holding a
// file name. False means the path is no logo and the caller goes on; true means the response is
// set, including a 500 when the file cannot be read or scaled.
bool answerThemeLogo(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    struct Found {
        std::string file;
        std::string name;
        int width = 0;
    };
    const std::optional<Found> found = context.withState([&](const json& state) -> std::optional<Found> {
        for (const char* key : {"theme", "alternateTheme"}) {
            const auto theme = state.find(key);
            if (theme == state.end() || !theme->is_object()) {
                continue;
            }
            std::string base = content::textOf(*theme, "logo_path");
            // Trailing slashes are dropped, so "/logos/" and "/logos" match the same paths; an
            // empty logo_path is skipped rather than matching every path.
            while (!base.empty() && base.back() == '/') {
                base.pop_back();
            }
            if (base.empty() || request.path.rfind(base + "/", 0) != 0) {
                continue;
            }
            // Example: base "/logos" and path "/logos/200/app.png" give rest "200/app.png", the
            // width from "200" and the name "app.png"; "/logos/200/a/b.png" gives the name
            // "a/b.png", and a path with nothing after the width is no logo.
            const std::string rest = request.path.substr(base.size() + 1);
            const std::size_t slash = rest.find('/');
            if (slash == std::string::npos) {
                continue;
            }
            const std::optional<int> width = imageWidth(rest.substr(0, slash));
            const std::string name = rest.substr(slash + 1);
            const json files = theme->value("_logoFiles", json::object());
            if (width && files.is_object() && files.contains(name) && files[name].is_string()) {
                return Found{files[name].get<std::string>(), name, *width};
            }
        }
        return std::nullopt;
    });
    if (!found) {
        return false;
    }
    // The file is read and scaled after withState returns, so only the file name, the logo name
    // and the width are copied out of the state.
    const std::string type = contentTypeForName(found->name);
    const std::optional<std::string> bytes = readContentFile(context, found->file);
    const std::optional<std::string> scaled = bytes ? scaledImage(*bytes, found->width, type) : std::nullopt;
    if (!scaled) {
        response.status = 500;
        response.set_content("the logo file cannot be read", "text/plain");
        return true;
    }
    response.status = 200;
    response.set_content(*scaled, type);
    return true;
}

void registerConfigRoutes(httplib::Server& server, ServerContext& context) {
    // Asked for on every activation, also before login: no token.
    server.Get("/api2/theme/dump", [&context](const httplib::Request&, httplib::Response& response) {
        ServerContext::sendJson(response, context.withState([](const json& state) { return themeAnswer(state); }));
    });
    getConfigWithUser(
        server, context, "/api2/locale/list",
        [](const json& state, const Viewer& viewer, const httplib::Request&) { return localeList(state, viewer); });
    server.Get(
        R"(/api2/imprint/get/([^/]+))", [&context](const httplib::Request& request, httplib::Response& response) {
            const std::optional<std::string> user = context.requireUser(request, response);
            if (!user) {
                return;
            }
            const std::optional<json> imprint = context.withState(
                [&](const json& state) { return imprintFor(state, Viewer(state, *user), request.matches[1].str()); });
            if (!imprint) {
                ServerContext::sendJson(response, {{"success", false}, {"error", "no imprint for this locale"}}, 404);
                return;
            }
            ServerContext::sendJson(response, *imprint);
        });
    // The push registration. The app does not read the answer, but an empty one would read as a refused token.
    // It is kept, one per user and device, for the user-data dump; the session token in its body is not.
    server.Post("/api2/config/init", [&context](const httplib::Request& request, httplib::Response& response) {
        const std::optional<std::string> user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        const std::optional<json> body = userroutes::requireJsonObject(request, response);
        if (!body) {
            return;
        }
        if (const std::optional<std::string> problem = clientConfigProblem(*body, request.get_param_value("token"))) {
            userroutes::sendError(response, 400, *problem);
            return;
        }
        const json& push = (*body)["config_json"]["push_token"];
        // Entries are matched by user and device id, so a repeated registration replaces the
        // earlier one either way: a later registration without a token also drops a token stored
        // before.
        context.withState([&](json& state) {
            json& configs = userroutes::arrayOf(state, "clientConfigs");
            configs.erase(std::remove_if(configs.begin(), configs.end(),
                                         [&](const json& kept) {
                                             return kept.value("_user", std::string()) == *user &&
                                                    kept.value("uid", json()) == push["uid"];
                                         }),
                          configs.end());
            json kept = {{"_user", *user}, {"uid", push["uid"]}};
            if (push.contains("push_token")) {
                kept["push_token"] = push["push_token"];
            }
            configs.push_back(std::move(kept));
        });
        ServerContext::sendJson(response, {{"success", true}});
    });
    getConfigWithUser(server, context, "/api2/tracking/config",
                      [&context](const json& state, const Viewer&, const httplib::Request&) {
                          const auto it = state.find("tracking");
                          json answer = it != state.end() && it->is_object() ? content::publicShape(*it)
                                                                             : json{{"config", json::object()}};
                          // The services named by the content are played by the analytics sink, on a port known only
                          // now.
                          const std::string sink = context.analyticsUrl();
                          // Without a sink URL, the content's URLs are answered unchanged.
                          if (!sink.empty() && answer.contains("config") && answer["config"].is_object()) {
                              for (const char* service : {"countly", "google"}) {
                                  // operator[] inserts a null for a service the content does not
                                  // name, so the erase below removes that inserted null as well as
                                  // an explicit one; an object without "url" is left as it is.
                                  json& entry = answer["config"][service];
                                  if (entry.is_object() && entry.contains("url")) {
                                      entry["url"] = sink;
                                  } else if (entry.is_null()) {
                                      answer["config"].erase(service);
                                  }
                              }
                          }
                          return answer;
                      });
    getConfigWithUser(server, context, R"(/api2/youtube/config/([^/]+))",
                      [](const json& state, const Viewer&, const httplib::Request& request) {
                          return youtubeConfig(state, request.matches[1].str());
                      });
    // Each place kind gets two routes, its list and its files by place id, so the four kinds
    // register eight routes.
    for (const Place& place : kPlaces) {
        const std::string controller = std::string("/api2/") + place.controller + "/";
        const char* key = place.stateKey;
        getConfigWithUser(
            server, context, controller + place.listMethod,
            [key](const json& state, const Viewer&, const httplib::Request&) { return placeList(state, key); });
        server.Get(controller + R"(files/([^/]+))",
                   [&context, key](const httplib::Request& request, httplib::Response& response) {
                       const std::optional<std::string> user = context.requireUser(request, response);
                       if (!user) {
                           return;
                       }
                       // The asked locale is looked up before withState; nullopt lets placeFiles
                       // accept a document in any of the user's locales.
                       const std::optional<std::string> asked = context.askedLocale(*user);
                       const json body = context.withState([&](const json& state) {
                           return placeFiles(state, Viewer(state, *user), key, request.matches[1].str(), asked);
                       });
                       ServerContext::sendJson(response, body);
                   });
    }
}

}  // namespace emulator
