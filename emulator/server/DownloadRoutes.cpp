// Downloads: documents at their "file_location", covers at any width (the next-to-last path segment of a
// thumbnail's "file_location" is the width), annotation assets at the path of their "url", the streams of the
// video service's videos, and theme logos. Every path is looked up in the content's records; nothing is served by
// mapping a request path onto the folder. A known file asked for with a token that is not valid answers 200 with
// no bytes, as the server answers an expired token; an unknown path answers 404 whatever the token, so a wrong
// address shows as such.
//
// Assets are also web content: the PDFs link to them by address, and the app's slideshows and players load them
// without a token. Such a request (no token at all) must carry the deployment's basic-authentication credentials
// when the content names them ("htaccess"), and is answered 401 with a challenge otherwise. Streams stand in for
// the video platform, which asks for nothing. Every file answer honours a byte range (sendFileBytes), which media
// players need to seek.
#include "emulator/server/ContentModel.h"
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/FileAnswers.h"
#include "emulator/server/UserRouteSupport.h"

#include <QUrl>

#include <httplib.h>

namespace emulator {

namespace {

using content::json;

struct Download {
    enum class Kind { Document, Cover, Asset, Stream };
    std::string file;         // relative to the content folder
    std::string contentType;  // of the answer
    int width = 0;            // covers: the width to scale to
    bool forbidden = false;   // a document the token's user may not see
    Kind kind = Kind::Document;
};

std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::optional<Download> documentAt(const json& state, const std::string& path, const std::string& userId) {
    for (const json& document : content::listOf(state, "documents")) {
        if (content::textOf(document, "file_location") != path) {
            continue;
        }
        Download download{content::textOf(document, "_file"), content::textOf(document, "file_mime_type"), 0, false,
                          Download::Kind::Document};
        if (download.contentType.empty()) {
            download.contentType = contentTypeForName(path);
        }
        download.forbidden = !content::Viewer(state, userId).seesDocument(document);
        return download;
    }
    return std::nullopt;
}

// A cover: the request path equals a thumbnail's "file_location" except for its next-to-last segment, which
// may be any width.
std::optional<Download> coverAt(const json& state, const std::string& path) {
    const std::vector<std::string> requested = segments(path);
    if (requested.size() < 2) {
        return std::nullopt;
    }
    const std::optional<int> width = imageWidth(requested[requested.size() - 2]);
    if (!width) {
        return std::nullopt;
    }
    for (const json& thumbnail : content::listOf(state, "thumbnails")) {
        const std::string location = content::textOf(thumbnail, "file_location");
        std::vector<std::string> stored = segments(location);
        if (stored.size() != requested.size()) {
            continue;
        }
        stored[stored.size() - 2] = requested[requested.size() - 2];
        if (stored == requested) {
            return Download{content::textOf(thumbnail, "_file"), contentTypeForName(location), *width, false,
                            Download::Kind::Cover};
        }
    }
    return std::nullopt;
}

// The path a request for `address` (a full address, or a path of this server) arrives at, decoded as httplib decodes
// a request's path. A query or fragment names no other file: a request matches by path alone, whatever it asks.
std::string pathOfAddress(const std::string& address) {
    return QUrl(QString::fromStdString(address)).path(QUrl::FullyDecoded).toStdString();
}

std::optional<Download> assetAt(const json& state, const std::string& path) {
    for (const json& asset : content::listOf(state, "assets")) {
        const std::string url = content::textOf(asset, "url");
        if (!url.empty() && pathOfAddress(url) == path) {
            return Download{content::textOf(asset, "_file"), contentTypeForName(path), 0, false, Download::Kind::Asset};
        }
    }
    return std::nullopt;
}

std::optional<Download> streamAt(const json& state, const std::string& path) {
    for (const json& video : content::listOf(state, "videos")) {
        for (const json& stream : content::listOf(video, "streams")) {
            const std::string url = content::textOf(stream, "url");
            if (!url.empty() && pathOfAddress(url) == path) {
                return Download{content::textOf(stream, "_file"), contentTypeForName(path), 0, false,
                                Download::Kind::Stream};
            }
        }
    }
    return std::nullopt;
}

// The web-content credentials the content names, or nullopt when its web content is open to everyone.
std::optional<userroutes::BasicCredentials> downloadWebCredentials(const json& state) {
    const auto found = state.find("htaccess");
    if (found == state.end() || !found->is_object()) {
        return std::nullopt;
    }
    userroutes::BasicCredentials credentials{content::textOf(*found, "user"), content::textOf(*found, "password")};
    if (credentials.user.empty() && credentials.password.empty()) {
        return std::nullopt;
    }
    return credentials;
}

// Whether a request for web content may have it; answers 401 with a challenge when not.
bool admitWebContent(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    const std::optional<userroutes::BasicCredentials> expected =
        context.withState([](const json& state) { return downloadWebCredentials(state); });
    if (!expected) {
        return true;
    }
    const std::optional<userroutes::BasicCredentials> sent = userroutes::basicCredentials(request);
    // Both compared in full, so that the time taken tells nothing about which one was wrong.
    const bool userMatches = sent && userroutes::secretsEqual(sent->user, expected->user);
    const bool passwordMatches = sent && userroutes::secretsEqual(sent->password, expected->password);
    if (userMatches && passwordMatches) {
        return true;
    }
    response.status = 401;
    response.set_header("WWW-Authenticate", R"(Basic realm="Folioro media", charset="UTF-8")");
    response.set_content("this content needs the deployment's web credentials", "text/plain");
    return false;
}

// The stream addresses of a video of the video service, at this server's own address (the resolver is asked at
// run time, wherever the server listens), by quality code in the stored order.
void answerVideoStreams(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    const std::string id = request.matches[1].str();
    const std::optional<json> answer = context.withState([&](const json& state) -> std::optional<json> {
        for (const json& video : content::listOf(state, "videos")) {
            if (content::textOf(video, "id") != id) {
                continue;
            }
            json streams = json::array();
            for (const json& stream : content::listOf(video, "streams")) {
                streams.push_back({{"quality", content::textOf(stream, "quality")},
                                   {"url", context.baseUrl + pathOfAddress(content::textOf(stream, "url"))}});
            }
            return json{{"id", id}, {"title", content::textOf(video, "title")}, {"streams", std::move(streams)}};
        }
        return std::nullopt;
    });
    if (!answer) {
        ServerContext::sendJson(response, {{"error", "no such video"}}, 404);
        return;
    }
    ServerContext::sendJson(response, *answer);
}

void answerDownload(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    if (answerThemeLogo(context, request, response)) {
        return;
    }
    const std::string token = request.get_param_value("token");
    const std::optional<std::string> user = token.empty() ? std::nullopt : context.tokens.userFor(token);
    const std::optional<Download> download = context.withState([&](const json& state) -> std::optional<Download> {
        if (auto document = documentAt(state, request.path, user.value_or(std::string()))) {
            return document;
        }
        if (auto cover = coverAt(state, request.path)) {
            return cover;
        }
        if (auto asset = assetAt(state, request.path)) {
            return asset;
        }
        return streamAt(state, request.path);
    });
    if (!download) {
        if (request.path.rfind("/api2/", 0) == 0) {
            ServerContext::sendJson(response, {{"success", false}, {"error", "unknown endpoint"}}, 404);
        } else {
            response.status = 404;
            response.set_content("no such file", "text/plain");
        }
        return;
    }
    const bool webContent = download->kind == Download::Kind::Stream ||
                            (download->kind == Download::Kind::Asset && !request.has_param("token"));
    if (webContent) {
        if (download->kind == Download::Kind::Asset && !admitWebContent(context, request, response)) {
            return;
        }
    } else if (!user) {
        response.status = 200;
        response.set_content("", download->contentType);
        return;
    }
    if (download->forbidden) {
        response.status = 403;
        response.set_content("this document is not shared with the user", "text/plain");
        return;
    }
    std::optional<std::string> bytes = readContentFile(context, download->file);
    if (bytes && download->width > 0) {
        bytes = scaledImage(*bytes, download->width, download->contentType);
    }
    if (!bytes) {
        // Never 200 with no bytes for a real file: that is the answer to an expired token.
        response.status = 500;
        response.set_content("the stored file is missing, empty or unreadable", "text/plain");
        return;
    }
    sendFileBytes(request, response, std::move(*bytes), download->contentType);
}

}  // namespace

void registerDownloadRoutes(httplib::Server& server, ServerContext& context) {
    // Stands in for the video platform's stream resolver: a video id to its stream addresses.
    server.Get(R"(/video/streams/([A-Za-z0-9_-]+))",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   answerVideoStreams(context, request, response);
               });
    server.Get(R"(/.*)", [&context](const httplib::Request& request, httplib::Response& response) {
        answerDownload(context, request, response);
    });
}

}  // namespace emulator
