#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <chrono>
#include <memory>

namespace keychain {

// Items in the session's Secret Service (the desktop keyring), through qtkeychain.
//
// Threading: qtkeychain jobs are asynchronous and report through the event loop of the thread that started
// them (its libsecret path finishes on that thread's GLib main context, which Qt's event dispatcher runs).
// Waiting for them on the caller's own loop would mean a nested event loop on the GUI thread, where any
// event (a timer, a network reply, a repaint) could run inside a keychain read. So the jobs run on one worker
// thread with its own event loop; they are started and finished there, one at a time (qtkeychain queues them
// anyway), and the calling thread blocks on a condition variable until the job reports or the timeout passes.
// Nothing of the caller's thread runs meanwhile. A job that times out is left to finish on the worker; its
// late answer is dropped.
//
// The worker is one thread for the whole process, shared by every instance and stopped when the application
// object goes: qtkeychain keeps one job queue per process, bound to the thread that first used it. For the
// same reason nothing else in the process may use qtkeychain directly.
//
// The item is stored with qtkeychain's schema: its label is the service, its plain attributes are the
// service ("server") and the key ("user"); the secret goes into the item's secret only, as binary data, and
// never anywhere in the clear (no insecure fallback).
class SecretServiceBackend final : public KeychainBackend {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{20000};

    // A backend when a session bus is there and a Secret Service on it answers within `timeout` (starting it
    // by bus activation if need be); otherwise nullptr, with the reason in `error` (code kErrorNoBackend).
    static std::unique_ptr<SecretServiceBackend> open(Error* error = nullptr,
                                                      std::chrono::milliseconds timeout = kDefaultTimeout);
    // The check that open() makes: no error when a Secret Service answers on the session bus.
    static std::optional<Error> probe(std::chrono::milliseconds timeout = kDefaultTimeout);

    ~SecretServiceBackend() override;
    SecretServiceBackend(const SecretServiceBackend&) = delete;
    SecretServiceBackend& operator=(const SecretServiceBackend&) = delete;

    ReadResult read(const ItemKey& item) override;
    std::optional<Error> write(const ItemKey& item, const QByteArray& secret) override;
    std::optional<Error> remove(const ItemKey& item) override;

    struct Worker;

private:
    explicit SecretServiceBackend(std::chrono::milliseconds timeout);

    std::chrono::milliseconds m_timeout;
    Worker* m_worker;  // the process-wide worker, never deleted
};

}  // namespace keychain
