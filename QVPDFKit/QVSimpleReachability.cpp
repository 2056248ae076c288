/*
 * Answers whether a host could be reached by first reading it as a literal address or else
 * resolving its name. It then looks for an interface that is up, running and not loopback and that
 * has an address of the same protocol family. Loopback addresses count as reachable at once. The
 * lookup runs on a detached thread and is abandoned after the bound, so a slow resolver yields
 * false rather than a long wait.
 */
#include "QVPDFKit/QVSimpleReachability.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QNetworkInterface>

#include <future>
#include <memory>
#include <thread>

namespace {

// A name lookup cannot be cancelled, so it runs on a thread of its own that is left to finish by itself when
// the caller stops waiting; the result lives in shared state that the late thread still owns.
QList<QHostAddress> resolveWithin(const QString& hostName, std::chrono::milliseconds bound) {
    // Shared ownership lets the detached thread set its value after this function has returned and
    // dropped the future.
    auto promise = std::make_shared<std::promise<QList<QHostAddress>>>();
    std::future<QList<QHostAddress>> future = promise->get_future();
    std::thread([promise, hostName] {
        const QHostInfo info = QHostInfo::fromName(hostName);
        promise->set_value(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    }).detach();
    // On timeout the host counts as unreachable; the late result only ever lands in the shared
    // state.
    if (future.wait_for(bound) != std::future_status::ready) {
        return {};
    }
    return future.get();
}

bool hasRouteFor(const QHostAddress& address) {
    if (address.isLoopback()) {
        return true;
    }
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            // Only the protocol family is compared (IPv4 with IPv4, IPv6 with IPv6); no subnet or
            // route table is consulted.
            if (entry.ip().protocol() == address.protocol()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool QVSimpleReachability::isNetworkAvailableForDomain(const QString& hostName, std::chrono::milliseconds bound) {
    const QString trimmed = hostName.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    QList<QHostAddress> addresses;
    // A literal address needs no name lookup, so it never waits on the bound.
    if (QHostAddress literal(trimmed); !literal.isNull()) {
        addresses.append(literal);
    } else {
        addresses = resolveWithin(trimmed, bound);
    }
    for (const QHostAddress& address : addresses) {
        if (hasRouteFor(address)) {
            return true;
        }
    }
    return false;
}

bool QVSimpleReachability::isNetworkAvailable() {
    return isNetworkAvailableForDomain(QString::fromLatin1(kWellKnownHost));
}
