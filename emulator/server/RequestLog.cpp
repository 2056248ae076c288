#include "emulator/server/RequestLog.h"

#include "emulator/server/UserRouteSupport.h"

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <optional>
#include <string_view>

namespace emulator {

namespace {

constexpr const char* kMasked = "<redacted>";

// The log is shown to tests and people: it keeps that a credential was sent, never its value.
bool isCredentialHeader(const std::string& name) {
    const QString lower = QString::fromStdString(name).toLower();
    return lower == QLatin1String("authorization") || lower == QLatin1String("proxy-authorization") ||
           lower == QLatin1String("x-app-secret");
}

std::string decodedOrRaw(std::string_view segment) {
    return userroutes::percentDecode(segment).value_or(std::string(segment));
}

// The old login and the default-user registration carry the password and the app secret in the path,
// and the password may hold "/" and "?" unescaped. So these paths are masked on the raw target, read
// the way their routes read it: after "auth/login/" the user name comes first and the device id and
// app secret last, with the password in between; after "auth/register/" the device id comes first and
// everything after it is the secret. Only the user name and the device id are kept. Masking the
// decoded path instead would let an escaped "/" in the user name shift the mask onto the wrong
// segments, and a "?" in the password would pass the rest of the path off as a query.
std::optional<std::string> maskedCredentialPath(std::string_view target) {
    for (const std::string_view marker : {std::string_view("/auth/login/"), std::string_view("/auth/register/")}) {
        const std::size_t at = target.find(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::size_t restAt = at + marker.size();
        std::vector<std::string_view> parts;
        for (std::size_t start = restAt; start <= target.size();) {
            const std::size_t end = std::min(target.find('/', start), target.size());
            parts.push_back(target.substr(start, end - start));
            start = end + 1;
        }
        std::string path = decodedOrRaw(target.substr(0, restAt));
        const bool login = marker == "/auth/login/";
        if (login && parts.size() >= 4) {
            path += decodedOrRaw(parts.front()) + "/" + kMasked + "/" + decodedOrRaw(parts[parts.size() - 2]) + "/" +
                    kMasked;
        } else if (parts.size() >= 2) {
            path += decodedOrRaw(parts.front()) + "/" + kMasked;
        } else {
            path += kMasked;
        }
        return path;
    }
    return std::nullopt;
}

bool isUtf8(const std::string& bytes) {
    const QByteArray data = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(data).toUtf8() == data;
}

}  // namespace

void RequestLog::record(const httplib::Request& request, const httplib::Response& response) {
    nlohmann::json entry;
    entry["method"] = request.method;
    const std::optional<std::string> masked = maskedCredentialPath(request.target);
    entry["path"] = masked.value_or(request.path);
    nlohmann::json query = nlohmann::json::object();
    // A masked path took the whole target: what the server read as a query is part of a credential.
    for (const auto& [key, value] : masked ? httplib::Params() : request.params) {
        query[key] = key == "token" ? std::string(kMasked) : value;
    }
    entry["query"] = query;
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [key, value] : request.headers) {
        headers[key] = isCredentialHeader(key) ? std::string(kMasked) : value;
    }
    entry["headers"] = headers;
    if (request.is_multipart_form_data()) {
        nlohmann::json parts = nlohmann::json::array();
        for (const auto& [name, file] : request.files) {
            parts.push_back({{"name", name},
                             {"filename", file.filename},
                             {"contentType", file.content_type},
                             {"size", file.content.size()}});
        }
        entry["parts"] = parts;
    } else if (isUtf8(request.body)) {
        entry["body"] = request.body;
    }
    entry["bodySize"] = request.body.size();
    entry["status"] = response.status;
    entry["responseSize"] = response.body.size();
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

nlohmann::json RequestLog::entries() const {
    std::lock_guard lock(m_mutex);
    return nlohmann::json(m_entries);
}

void RequestLog::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

}  // namespace emulator
