#pragma once

#include <QString>

#include <chrono>

// Whether a host can be reached right now, without a connection still to be set up: its name resolves and a
// network interface could carry the traffic (or the host is this machine). Nothing is sent to the host.
//
// The answer comes within a bounded time, so that a caller on the main thread is never held up for long by a
// slow name server; a lookup that takes longer counts as unreachable.
class QVSimpleReachability {
public:
    QVSimpleReachability() = delete;

    inline static constexpr std::chrono::milliseconds kLookupBound{1500};
    // Probed by isNetworkAvailable: a name reserved for examples, stable and answered by public name servers.
    inline static constexpr char kWellKnownHost[] = "example.com";

    static bool isNetworkAvailableForDomain(const QString& hostName, std::chrono::milliseconds bound = kLookupBound);
    static bool isNetworkAvailable();
};
