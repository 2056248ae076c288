#pragma once

#include "platform/core/Error.h"
#include "platform/keychain/KeychainBackend.h"

#include <QString>

#include <memory>
#include <optional>

// The login credentials and the server token, kept together in one keychain item of the app.
//
// The user name, the password and the token all live inside the item's secret; the item's plain
// attributes and label carry only fixed names, because keychain services store those in the clear and
// show them in their search results. Nothing is ever kept in a plain file instead: on a desktop where no
// Secret Service answers, the item lives in this process's memory only, for one run.
//
// Class-level operations; they may be called from any thread. Failures of the keychain are logged (without
// any value) and otherwise not reported: reads then give the empty text and writes are lost, so a locked
// or missing keychain looks like a device where nobody has logged in.
class KeychainBridge {
public:
    // The item's fixed names.
    static QString serviceName();  // "Pagewise"
    static QString itemKey();      // "Pagewise_login"

    struct Credentials {
        QString username;
        QString password;
        QString token;

        friend bool operator==(const Credentials&, const Credentials&) = default;
    };

    KeychainBridge() = delete;

    // Start-up: chooses the session's Secret Service. When none answers, logs why, keeps the item in this
    // process's memory for the run (so the user can log in; nothing goes to a file) and returns the reason.
    static std::optional<Error> useSystemKeychain();
    // Whether the item lives in memory only because no Secret Service answered at start-up: the password
    // and the login are gone when the app ends.
    static bool keepsCredentialsInMemoryOnly();
    // Keeps the item in this process's memory for the run, as start-up does when no Secret Service answers.
    static void useMemoryOnlyKeychain();
    // Replaces the backend (tests pass a keychain::InMemoryBackend). Forgets what was read before.
    static void setBackend(std::shared_ptr<keychain::KeychainBackend> backend);
    static std::shared_ptr<keychain::KeychainBackend> backend();

    // Stores the given values; std::nullopt leaves that value as it is stored. The item is written once,
    // and only when a value actually changes. A token given here is kept as the token of the user name the item
    // holds after this call.
    static void saveUsername(const std::optional<QString>& username, const std::optional<QString>& password,
                             const std::optional<QString>& token);
    // Removes the item; afterwards every read gives the empty text.
    static void deleteCredentials();

    static QString username();
    static QString password();
    // The server token that every request and download carries: only while the item still holds the user name the
    // token was issued to, else the empty text (a user who logged in without the server never sends the token of
    // the user before him).
    static QString token();
    // All three from one read (the token as token() gives it).
    static Credentials credentials();

    // Whether the keychain holds an item at all (a failing keychain holds none).
    static bool hasCredentials();
};
