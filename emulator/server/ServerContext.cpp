/*
 * Serves every route the shared content, session and file helpers they need. reload() replaces the
 * content and then drops the sessions of users it no longer names; requireUser() turns a request's
 * token into its user; contentFile() keeps file lookups inside the content folder. The content,
 * the asked locales and the analytics address each have a lock of their own, and the tokens lock
 * themselves.
 */
#include "emulator/server/ServerContext.h"

#include "emulator/server/ContentModel.h"

#include <httplib.h>

#include <fstream>
#include <set>

namespace emulator {

// On any failure the content in memory stays as it was and `error` is written, so the caller must
// pass a non-null pointer.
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
    // Logins are no content and outlive a reload, but only while their user does: a user the folder no longer names
    // is gone, and so are the sessions he had.
    std::set<std::string> users;
    // The user ids are gathered before the state lock is taken, so the parse and the scan never
    // hold it.
    if (const auto found = loaded.find("users"); found != loaded.end() && found->is_array()) {
        for (const nlohmann::json& user : *found) {
            if (user.is_object()) {
                users.insert(content::idText(user.value("id", nlohmann::json())));
            }
        }
    }
    {
        std::lock_guard lock(m_stateMutex);
        m_state = std::move(loaded);
    }
    // The tokens are pruned only after the state lock is released, since Tokens has its own mutex.
    tokens.revokeAllBut(users);
    return true;
}

std::optional<std::string> ServerContext::requireUser(const httplib::Request& request, httplib::Response& response) {
    const std::string token = request.get_param_value("token");
    // An empty token is never looked up; it is answered like an unknown one.
    if (auto user = token.empty() ? std::nullopt : tokens.userFor(token)) {
        return user;
    }
    response.status = 200;
    response.set_content("", "application/json");
    return std::nullopt;
}

std::optional<std::filesystem::path> ServerContext::contentFile(const std::string& relative) const {
    // weakly_canonical resolves ".." and links, so the check compares real locations. For a root
    // /c, "a/b" gives /c/a/b, every root component matches, and the path is returned; "../x" gives
    // /x, which differs at "c", so nullopt.
    const std::filesystem::path root = std::filesystem::weakly_canonical(contentDir);
    const std::filesystem::path candidate = std::filesystem::weakly_canonical(root / relative);
    const auto [rootEnd, _] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    if (rootEnd != root.end()) {
        return std::nullopt;
    }
    return candidate;
}

void ServerContext::noteAskedLocale(const std::string& userId, const std::string& locale) {
    std::lock_guard lock(m_askedMutex);
    // Only the last locale asked for is kept; it overwrites any earlier one.
    m_askedLocales[userId] = locale;
}

std::optional<std::string> ServerContext::askedLocale(const std::string& userId) const {
    std::lock_guard lock(m_askedMutex);
    const auto found = m_askedLocales.find(userId);
    return found == m_askedLocales.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void ServerContext::sendJson(httplib::Response& response, const nlohmann::json& body, int status) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

}  // namespace emulator
