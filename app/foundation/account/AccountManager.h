#pragma once

#include <QString>

#include <optional>

class User;

namespace store {
class Context;
}

// Who is logged in, the shared default user, the device id and the push token. Class-level operations.
//
// A user counts as current only while the keychain item (KeychainBridge) holds that user's name: the
// login writes the keychain first and then makes the user current, and deleting the credentials ends
// the current user, also within the running process. The current user's name is kept in the user
// defaults ("CURRENT_USER") so it survives a restart; the object id of its record is cached for the process.
//
// The operations without a context use the main context of the default store. The store lookups run in
// the given context through its performAndWait, so importers call the "InContext" forms with their own
// context from their own thread.
class AccountManager {
public:
    // User-defaults keys.
    static QString currentUserKey();  // "CURRENT_USER"
    static QString uidKey();          // "UID"
    static QString pushTokenKey();    // "PUSH_TOKEN"
    // The user name of the shared default user.
    static QString defaultUsername();  // "__defaultUser"
    // Posted (no object) on the calling thread whenever the current user changes to another name or the
    // account is logged out, so that caches of per-user state (the current locale, sync timestamps) are
    // dropped before anyone reads them for the next user.
    static QString currentUserChangeNotification();  // "CurrentUserChangeEvent"

    AccountManager() = delete;

    // The current user in the main context, or nullptr.
    static User* currentUser();
    // The current user in `context` (nullptr: the main context), or nullptr.
    static User* currentUserInContext(store::Context* context);

    // The current user's name, or the empty text when there is none.
    static QString currentUsername();
    static QString currentUsernameInContext(store::Context* context);

    // Makes `user` current: allowed when the keychain holds its name or no name at all. Refusals (nullptr, or
    // another user's name in the keychain) are logged as errors and answered false; nothing changes then.
    static bool setCurrentUser(User* user);

    // Ends the current user: forgets the cached record and the stored name, and posts
    // currentUserChangeNotification(). The keychain item stays: whether the credentials are kept is the
    // caller's decision.
    static void logout();

    // Finds or creates (and saves) the shared default user, writes its name with an empty password and token
    // to the keychain and makes it current. Answers what setCurrentUser answered.
    static bool useDefaultUser();
    // Whether the current user is the shared default user; creates (and saves) that record when it is
    // missing.
    static bool isUsingDefaultUser();

    // The device id: an upper-case UUID made on first use and kept in the user defaults, never changed.
    static QString UID();

    // The push token as hexadecimal text, or std::nullopt (logged) when none was ever stored.
    static std::optional<QString> pushToken();
    static void setPushToken(const QString& token);
};
