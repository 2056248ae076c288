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

// Masks the value of every "token" key, at any depth; true when there was one.
bool maskTokens(nlohmann::json& value) {
    bool masked = false;
    if (value.is_object()) {
        for (auto& [key, child] : value.items()) {
            if (key == "token") {
                child = kMasked;
                masked = true;
            } else {
                masked = maskTokens(child) || masked;
            }
        }
    } else if (value.is_array()) {
        for (nlohmann::json& child : value) {
            masked = maskTokens(child) || masked;
        }
    }
    return masked;
}

// A JSON body that names the session (the push registration sends the token beside its data) is logged with
// that token masked; nullopt leaves the body as it came.
std::optional<std::string> maskedJsonBody(const httplib::Request& request) {
    if (userroutes::mediaType(request) != "application/json") {
        return std::nullopt;
    }
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !maskTokens(body)) {
        return std::nullopt;
    }
    return body.dump();
}

bool isUtf8(std::string_view bytes) {
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromUtf8(data).toUtf8() == data;
}

// The first `limit` bytes of `body`, ending before a character that the limit would cut in two.
std::string_view bodyHead(std::string_view body, std::size_t limit) {
    if (body.size() <= limit) {
        return body;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) {
        --end;
    }
    return body.substr(0, end);
}

}  // namespace

void RequestLog::record(const httplib::Request& request, const httplib::Response& response) {
    record(request, response, Origin());
}

void RequestLog::record(const httplib::Request& request, const httplib::Response& response, const Origin& origin) {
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
    // The parameter names in the order the client wrote them, which the map above loses.
    nlohmann::json order = nlohmann::json::array();
    const std::size_t mark = request.target.find('?');
    if (!masked && mark != std::string::npos) {
        std::string_view rest = std::string_view(request.target).substr(mark + 1);
        while (!rest.empty()) {
            const std::size_t end = rest.find('&');
            const std::string_view part = rest.substr(0, end);
            order.push_back(httplib::detail::decode_url(std::string(part.substr(0, part.find('='))), true));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    entry["queryOrder"] = order;
    if (origin.tokenUser) {
        entry["tokenUser"] = *origin.tokenUser;
    }
    if (origin.arrival != 0) {
        entry["arrival"] = origin.arrival;
    }
    // The client's end of the connection: requests with one port came over one connection.
    entry["remotePort"] = request.remote_port;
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
    } else {
        const std::optional<std::string> maskedBody = maskedJsonBody(request);
        const std::string_view body = maskedBody ? std::string_view(*maskedBody) : std::string_view(request.body);
        if (const std::string_view head = bodyHead(body, m_limits.bodyBytes); isUtf8(head)) {
            entry["body"] = head;
            if (head.size() < body.size()) {
                entry["bodyTruncated"] = true;
            }
        }
    }
    entry["bodySize"] = request.body.size();
    entry["status"] = response.status;
    entry["responseSize"] = response.body.size();
    const std::size_t bytes = entry.dump().size();
    std::lock_guard lock(m_mutex);
    m_entries.push_back({std::move(entry), bytes});
    m_bytes += bytes;
    // The newest entry stays even when it alone is over the budget.
    while (m_entries.size() > 1 && (m_entries.size() > m_limits.entries || m_bytes > m_limits.bytes)) {
        m_bytes -= m_entries.front().bytes;
        m_entries.pop_front();
    }
}

nlohmann::json RequestLog::entries() const {
    std::lock_guard lock(m_mutex);
    nlohmann::json list = nlohmann::json::array();
    for (const Entry& entry : m_entries) {
        list.push_back(entry.json);
    }
    return list;
}

void RequestLog::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_bytes = 0;
}

}  // namespace emulator
