#pragma once

#include "emulator/server/Faults.h"
#include "emulator/server/RequestLog.h"
#include "emulator/server/Tokens.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace emulator {

// What every route of the emulator shares: the content (loaded from the content folder and changed
// in memory by the app's writes and by the control API), the tokens, the request log and faults.
struct ServerContext {
    std::filesystem::path contentDir;
    std::string baseUrl;  // "http://127.0.0.1:<port>", known once the server listens

    Tokens tokens;
    RequestLog log;
    Faults faults;

    std::atomic<bool> maintenance{false};

    // Where the analytics sink listens ("http://127.0.0.1:<port>/analytics"); empty while it does not run. The
    // tracking configuration names it in place of the addresses the content holds.
    std::string analyticsUrl() const {
        std::lock_guard lock(m_analyticsMutex);
        return m_analyticsUrl;
    }
    // Brings the analytics sink back up when the control API resets the server.
    std::function<void()> resetAnalytics;
    void setAnalyticsUrl(std::string url) {
        std::lock_guard lock(m_analyticsMutex);
        m_analyticsUrl = std::move(url);
    }

    // Runs `work` with the content under the state lock.
    template <typename Work>
    auto withState(Work&& work) {
        std::lock_guard lock(m_stateMutex);
        return work(m_state);
    }
    // Reads content.json again; the app's writes since then are dropped.
    bool reload(std::string* error);

    // The user of a token-checked request, or nullopt after answering it as the server answers a
    // missing or expired token: 200 with an empty body.
    std::optional<std::string> requireUser(const httplib::Request& request, httplib::Response& response);

    // A file of the content folder; nullopt when the relative path leaves the folder.
    std::optional<std::filesystem::path> contentFile(const std::string& relative) const;

    static void sendJson(httplib::Response& response, const nlohmann::json& body, int status = 200);

    // The country a user's app last asked content for (the category and highlight lists name it). The lists that
    // name none, the documents of a place, answer for that country only, as the server answers for the country
    // of the session: the app files every document it is given under its current country.
    void noteAskedLocale(const std::string& userId, const std::string& locale);
    std::optional<std::string> askedLocale(const std::string& userId) const;

private:
    mutable std::mutex m_askedMutex;
    std::map<std::string, std::string> m_askedLocales;  // user id -> locale id
    mutable std::mutex m_analyticsMutex;
    std::string m_analyticsUrl;
    std::mutex m_stateMutex;
    nlohmann::json m_state;
};

using RouteRegistrar = std::function<void(httplib::Server&, ServerContext&)>;

}  // namespace emulator
