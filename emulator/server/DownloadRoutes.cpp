// Downloads: documents at their "file_location", covers at any width (the next-to-last path segment of a
// thumbnail's "file_location" is the width), annotation assets at the path of their "url", and theme logos.
// Every path is looked up in the content's records; nothing is served by mapping a request path onto the
// folder. A known file asked for without a valid token answers 200 with no bytes, as the server answers an
// expired token; an unknown path answers 404 whatever the token, so a wrong address shows as such.
#include "emulator/server/ContentModel.h"
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/FileAnswers.h"

#include <QUrl>

#include <httplib.h>

namespace emulator {

namespace {

using content::json;

struct Download {
    std::string file;         // relative to the content folder
    std::string contentType;  // of the answer
    int width = 0;            // covers: the width to scale to
    bool forbidden = false;   // a document the token's user may not see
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
        Download download{content::textOf(document, "_file"), content::textOf(document, "file_mime_type")};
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
            return Download{content::textOf(thumbnail, "_file"), contentTypeForName(location), *width};
        }
    }
    return std::nullopt;
}

std::string pathOfAddress(const std::string& address) {
    if (!address.empty() && address.front() == '/') {
        return address;
    }
    return QUrl(QString::fromStdString(address)).path(QUrl::FullyDecoded).toStdString();
}

std::optional<Download> assetAt(const json& state, const std::string& path) {
    for (const json& asset : content::listOf(state, "assets")) {
        const std::string url = content::textOf(asset, "url");
        if (!url.empty() && pathOfAddress(url) == path) {
            return Download{content::textOf(asset, "_file"), contentTypeForName(path)};
        }
    }
    return std::nullopt;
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
        return assetAt(state, request.path);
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
    if (!user) {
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
    response.status = 200;
    response.set_content(std::move(*bytes), download->contentType);
}

}  // namespace

void registerDownloadRoutes(httplib::Server& server, ServerContext& context) {
    server.Get(R"(/.*)", [&context](const httplib::Request& request, httplib::Response& response) {
        answerDownload(context, request, response);
    });
}

}  // namespace emulator
