#include "emulator/server/RequestLog.h"

#include <QByteArray>
#include <QString>

#include <httplib.h>

namespace emulator {

namespace {

bool isUtf8(const std::string& bytes) {
    const QByteArray data = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(data).toUtf8() == data;
}

}  // namespace

void RequestLog::record(const httplib::Request& request, const httplib::Response& response) {
    nlohmann::json entry;
    entry["method"] = request.method;
    entry["path"] = request.path;
    nlohmann::json query = nlohmann::json::object();
    for (const auto& [key, value] : request.params) {
        query[key] = value;
    }
    entry["query"] = query;
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [key, value] : request.headers) {
        headers[key] = value;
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
