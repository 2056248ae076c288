#pragma once

#include "platform/core/Error.h"

#include <QString>

#include <functional>
#include <optional>

namespace dispatch {
class Clock;
}

// Whether the user is still logged in, and every kind of login: personal (user name and password), the shared
// default user, the EMM-managed identity, and the offline login that accepts a user whose password matches the
// verifier kept from an earlier online login. Class-level operations, main thread only.
//
// A login stays valid while the keychain holds a token and the last online login ("LAST_LOGIN") is younger than
// "LOGOUT_INTERVAL" minutes. Only online logins renew "LAST_LOGIN"; logout removes it.
class LoginManager {
public:
    using SuccessBlock = std::function<void()>;
    using FailBlock = std::function<void(const Error& error)>;

    static QString lastLoginKey();  // "LAST_LOGIN"

    LoginManager() = delete;

    static bool isLoggedIn();
    // One login runs at a time: while one runs, every other login call is dropped (its blocks are never called),
    // so a second tap or the skip button cannot start a second post-login sequence. Screens disable their login
    // controls while this is true.
    static bool isLoginRunning();
    // Personal login, or the shared default user's when that user is current. A request that fails (rather than
    // being refused) falls back to the offline login, whose result is reported instead.
    static void loginWithUserName(const QString& username, const QString& password, SuccessBlock success,
                                  FailBlock fail);
    static void loginDefaultUserWithSuccessBlock(SuccessBlock success, FailBlock fail);
    static void corvaneLoginWithUsername(const QString& username, const QString& password, SuccessBlock success,
                                         FailBlock fail);
    static void loginOfflineUserWithName(const QString& username, const QString& password, SuccessBlock success,
                                         FailBlock fail);
    // Logs in again with the stored credentials while the last login is recent. The block gets whether the user
    // counts as logged in (a transport failure keeps the user logged in) and the error, if any.
    static void checkLoginWithBlock(std::function<void(bool loggedIn, const std::optional<Error>& error)> block);
    static void logout();

    // The source of "now" for LAST_LOGIN; nullptr returns to the system clock.
    static void setClock(dispatch::Clock* clock);

    static void _saveLastLoginDate();
    static bool _checkLastLoginDate();
    static void _saveUsername(const QString& username, const QString& password, const std::optional<QString>& token,
                              const std::optional<QString>& secret);
};

// Biometric unlock of the stored credentials. This platform offers no biometric check, so every answer is no.
class BiometricAuthHelper {
public:
    BiometricAuthHelper() = delete;

    static bool isBiometricIDAvailable();
    static bool isTouchIDAvailable();
    static bool isFaceIDAvailable();
    // Calls `block` with false at once, on the caller's thread.
    static void evaluateBiometricFeature(const std::function<void(bool success)>& block);
};
