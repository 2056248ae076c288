#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace emulator {

// Login tokens of the emulated server. Tokens are URL-safe random texts; by default a new login
// leaves earlier tokens valid, as the real server does, and a switch makes each login retire them.
class Tokens {
public:
    std::string issue(const std::string& userId);
    std::optional<std::string> userFor(const std::string& token) const;
    // The user a token was issued to, also after it was revoked or expired: the request log names whose session a
    // request claimed.
    std::optional<std::string> issuedTo(const std::string& token) const;
    void revoke(const std::string& token);
    // Revokes every token of a user not among `userIds`: a user who is gone has no session left.
    void revokeAllBut(const std::set<std::string>& userIds);
    void expireAll();
    void setLoginInvalidatesEarlierTokens(bool on);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_users;   // token -> user id, of the valid tokens
    std::map<std::string, std::string> m_issued;  // token -> user id, of every token issued
    bool m_loginInvalidates = false;
};

}  // namespace emulator
