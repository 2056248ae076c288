#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace keychain {

inline constexpr char kErrorDomain[] = "Keychain";

enum ErrorCode {
    kErrorNoBackend = 1,     // no keychain service on this session (no D-Bus session bus, no secret service)
    kErrorAccessDenied = 2,  // the service refused, e.g. the user declined to unlock the keyring
    kErrorTimedOut = 3,      // the service did not answer in time
    kErrorFailed = 4,        // any other failure the service reported
    kErrorNotSupported = 5,  // the service cannot do this on this platform
};

// Names one generic-password item. The service groups the app's items, the key tells them apart. Both are
// stored in the clear by every keychain service, so neither may carry anything secret (no user name, no
// token): those belong in the secret.
struct ItemKey {
    QString service;
    QString key;

    friend bool operator==(const ItemKey&, const ItemKey&) = default;
};

// The answer of a read: the item's secret, no secret when there is no such item, and an error when the
// service failed (then there is no secret either). A missing item is not an error.
struct ReadResult {
    std::optional<QByteArray> secret;
    std::optional<Error> error;

    bool found() const { return secret.has_value(); }
};

// One place that keeps generic-password items with a secret each.
//
// Every operation is synchronous and may be called from any thread, the GUI thread included: the app's
// callers (the REST client asking for its token, the login writing credentials) need the answer before
// they go on, and making each of them asynchronous would spread the keychain's latency through the whole
// app. An implementation that talks to an asynchronous service does its waiting on a thread of its own, so
// the caller never runs a nested event loop and no unrelated event is delivered during the call.
//
// There is deliberately no fallback inside a backend: one that cannot reach its service reports an error, it
// never keeps the secret somewhere in the clear instead. (The app may choose the in-memory backend for a run.)
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    virtual ReadResult read(const ItemKey& item) = 0;
    // Adds the item or replaces its secret.
    virtual std::optional<Error> write(const ItemKey& item, const QByteArray& secret) = 0;
    // Removing an item that is not there succeeds.
    virtual std::optional<Error> remove(const ItemKey& item) = 0;
};

// Stands in when no keychain service could be reached at start: every operation fails with the reason, so the
// app runs without stored credentials instead of storing them in the clear.
class UnavailableBackend final : public KeychainBackend {
public:
    explicit UnavailableBackend(Error reason);

    ReadResult read(const ItemKey& item) override;
    std::optional<Error> write(const ItemKey& item, const QByteArray& secret) override;
    std::optional<Error> remove(const ItemKey& item) override;

    const Error& reason() const { return m_reason; }

private:
    Error m_reason;
};

}  // namespace keychain
