/*
 * Keeps two maps under one mutex: the tokens that are valid now and every token ever issued.
 * Revoking, expiring and pruning trim only the first map, so issuedTo() still names a token's user
 * after the token stops working.
 */
#include "emulator/server/Tokens.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <iterator>

namespace emulator {

std::string Tokens::issue(const std::string& userId) {
    // 24 bytes from the system generator become 32 URL-safe base64 characters, with no padding.
    // The token is made before the lock is taken.
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const std::string token =
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
    std::lock_guard lock(m_mutex);
    if (m_loginInvalidates) {
        // With the switch on, the user's earlier valid tokens are dropped before the new one is
        // added; m_issued keeps them.
        std::erase_if(m_users, [&userId](const auto& entry) { return entry.second == userId; });
    }
    m_users[token] = userId;
    m_issued[token] = userId;
    return token;
}

std::optional<std::string> Tokens::userFor(const std::string& token) const {
    std::lock_guard lock(m_mutex);
    auto it = m_users.find(token);
    if (it == m_users.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> Tokens::issuedTo(const std::string& token) const {
    std::lock_guard lock(m_mutex);
    auto it = m_issued.find(token);
    if (it == m_issued.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Tokens::revoke(const std::string& token) {
    std::lock_guard lock(m_mutex);
    m_users.erase(token);
}

void Tokens::revokeAllBut(const std::set<std::string>& userIds) {
    std::lock_guard lock(m_mutex);
    // Each token whose user id is missing from `userIds` is removed from the valid tokens.
    std::erase_if(m_users, [&userIds](const auto& entry) { return !userIds.contains(entry.second); });
}

void Tokens::expireAll() {
    std::lock_guard lock(m_mutex);
    m_users.clear();
}

void Tokens::setLoginInvalidatesEarlierTokens(bool on) {
    std::lock_guard lock(m_mutex);
    m_loginInvalidates = on;
}

}  // namespace emulator
