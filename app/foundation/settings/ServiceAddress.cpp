/*
 * Checks an outgoing service address by scheme and host, allowing plain http only for loopback
 * hosts and only while the content server is also loopback over http.
 */
#include "app/foundation/settings/ServiceAddress.h"

#include "app/foundation/settings/AppSettings.h"

#include <QHostAddress>

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    // Only literal addresses parse; a host name other than "localhost" gives a null address and
    // counts as remote.
    return !address.isNull() && address.isLoopback();
}

}  // namespace

bool serviceAddressAllowed(const QUrl& address) {
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http") || !isLoopbackHost(address.host())) {
        return false;
    }
    // Test mode: the whole installation runs on this machine over plain http.
    const QUrl contentServer(AppSettings::cmsUrl());
    return contentServer.scheme().toLower() == QLatin1String("http") && isLoopbackHost(contentServer.host());
}
