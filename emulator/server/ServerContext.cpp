#include "emulator/server/ServerContext.h"

#include <httplib.h>

#include <fstream>

namespace emulator {

bool ServerContext::reload(std::string* error) {
    std::ifstream file(contentDir / "content.json");
    if (!file) {
        *error = "cannot read " + (contentDir / "content.json").string();
        return false;
    }
    nlohmann::json loaded = nlohmann::json::parse(file, nullptr, false);
    if (loaded.is_discarded() || !loaded.is_object()) {
        *error = (contentDir / "content.json").string() + " is not a JSON object";
        return false;
    }
    std::lock_guard lock(m_stateMutex);
    m_state = std::move(loaded);
    return true;
}

std::optional<std::string> ServerContext::requireUser(const httplib::Request& request, httplib::Response& response) {
    const std::string token = request.get_param_value("token");
    if (auto user = token.empty() ? std::nullopt : tokens.userFor(token)) {
        return user;
    }
    response.status = 200;
    response.set_content("", "application/json");
    return std::nullopt;
}

std::optional<std::filesystem::path> ServerContext::contentFile(const std::string& relative) const {
    const std::filesystem::path root = std::filesystem::weakly_canonical(contentDir);
    const std::filesystem::path candidate = std::filesystem::weakly_canonical(root / relative);
    const auto [rootEnd, _] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    if (rootEnd != root.end()) {
        return std::nullopt;
    }
    return candidate;
}

void ServerContext::sendJson(httplib::Response& response, const nlohmann::json& body, int status) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

}  // namespace emulator
