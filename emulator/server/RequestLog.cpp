#include "emulator/server/RequestLog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <httplib.h>

namespace emulator {

namespace {

constexpr const char* kMasked = "<redacted>";

// The log is shown to tests and people: it keeps that a credential was sent, never its value.
bool isCredentialHeader(const std::string& name) {
    const QString lower = QString::fromStdString(name).toLower();
    return lower == QLatin1String("authorization") || lower == QLatin1String("proxy-authorization") ||
           lower == QLatin1String("x-app-secret");
}

// The old login and the default-user registration carry the password and the app secret in the path.
std::string maskedPath(const std::string& path) {
    QStringList segments = QString::fromStdString(path).split(QLatin1Char('/'));
    const qsizetype auth = segments.indexOf(QStringLiteral("auth"));
    if (auth >= 0 && auth + 1 < segments.size()) {
        const QString& method = segments[auth + 1];
        std::vector<qsizetype> secret;
        if (method == QLatin1String("login")) {
            secret = {auth + 3, auth + 5};  // auth/login/<user>/<password>/<device>/<app secret>
        } else if (method == QLatin1String("register")) {
            secret = {auth + 3};  // auth/register/<device>/<app secret>
        }
        for (qsizetype index : secret) {
            if (index < segments.size()) {
                segments[index] = QString::fromLatin1(kMasked);
            }
        }
    }
    return segments.join(QLatin1Char('/')).toStdString();
}

bool isUtf8(const std::string& bytes) {
    const QByteArray data = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(data).toUtf8() == data;
}

}  // namespace

void RequestLog::record(const httplib::Request& request, const httplib::Response& response) {
    nlohmann::json entry;
    entry["method"] = request.method;
    entry["path"] = maskedPath(request.path);
    nlohmann::json query = nlohmann::json::object();
    for (const auto& [key, value] : request.params) {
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
