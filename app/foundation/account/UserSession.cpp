/*
 * Keeps the session state in three process-wide atomics, read and written without locks: a count
 * of ended sessions, a logged-out flag, and a login count advanced by both loginStarted() and
 * end().
 */
#include "app/foundation/account/UserSession.h"

#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t> gGeneration{0};
std::atomic<bool> gLoggedOut{false};
std::atomic<std::uint64_t> gLoginGeneration{0};

}  // namespace

QString UserSession::endNotification() {
    return QStringLiteral("UserSessionEndEvent");
}

std::uint64_t UserSession::generation() {
    return gGeneration.load();
}

bool UserSession::isLoggedOut() {
    return gLoggedOut.load();
}

std::uint64_t UserSession::loginGeneration() {
    return gLoginGeneration.load();
}

void UserSession::loginStarted() {
    gLoginGeneration.fetch_add(1);
}

void UserSession::begin() {
    // Leaves both counts alone, so work noted before an earlier logout still reads as ended.
    gLoggedOut.store(false);
}

void UserSession::end() {
    // The count moves first: whoever sees the logged-out state also sees that its work is from before it.
    gGeneration.fetch_add(1);
    gLoginGeneration.fetch_add(1);
    gLoggedOut.store(true);
    LOG_INFO(QStringLiteral("The session ended: the work of the user who logged out stops"));
    core::NotificationCenter::defaultCenter().post(endNotification());
}
