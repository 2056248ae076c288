/*
 * Keeps the desktop screen saver from starting while the app asks for it, through the freedesktop
 * ScreenSaver interface on the D-Bus session bus. A flag guarded by a mutex holds the requested
 * state, and an optional cookie holds the inhibition: setIdleTimerDisabled(true) gets a cookie
 * from Inhibit, and false hands it back with UnInhibit. With no bus or no registered screen saver
 * the flag still changes but nothing is held.
 */
#include "platform/device/IdleTimer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QString>

#include <mutex>
#include <optional>

namespace device {
namespace {

const QString kServiceSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPathSaver = QStringLiteral("/org/freedesktop/ScreenSaver");
// A missing or hung screen saver must not hold up the caller for long.
constexpr int kCallTimeoutMsSaver = 2000;

std::mutex gMutex;
bool gDisabled = false;
// The screen saver's handle of our inhibition, while one is held.
std::optional<uint> gCookie;

bool screenSaverPresent(const QDBusConnection& bus) {
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kServiceSaver);
    // An invalid reply, such as an error or no answer, counts as no screen saver.
    return registered.isValid() && registered.value();
}

std::optional<uint> inhibit() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!screenSaverPresent(bus)) {
        return std::nullopt;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kServiceSaver, kPathSaver, kServiceSaver, QStringLiteral("Inhibit"));
    const QString application =
        QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Folioro") : QCoreApplication::applicationName();
    call << application << QStringLiteral("Downloading documents");
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallTimeoutMsSaver);
    // A failed or timed-out call leaves no cookie, so no UnInhibit is sent later.
    return reply.isValid() ? std::optional<uint>(reply.value()) : std::nullopt;
}

void unInhibit(uint cookie) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kServiceSaver, kPathSaver, kServiceSaver, QStringLiteral("UnInhibit"));
    call << cookie;
    // The reply is ignored; the cookie is dropped either way.
    bus.call(call, QDBus::Block, kCallTimeoutMsSaver);
}

}  // namespace

void setIdleTimerDisabled(bool disabled) {
    const std::lock_guard lock(gMutex);
    // Repeating the current request does nothing, so Inhibit is never sent twice without an
    // UnInhibit in between.
    if (disabled == gDisabled) {
        return;
    }
    gDisabled = disabled;
    if (disabled) {
        // The lock is held across the blocking call, so callers on other threads wait up to the
        // two-second timeout.
        gCookie = inhibit();
    } else if (gCookie) {
        unInhibit(*gCookie);
        gCookie.reset();
    }
}

bool isIdleTimerDisabled() {
    const std::lock_guard lock(gMutex);
    return gDisabled;
}

}  // namespace device
