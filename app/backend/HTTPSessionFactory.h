#pragma once

#include "platform/core/Clock.h"
#include "platform/net/HttpTypes.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace net {
class HttpClient;
}

// Makes the configured HTTP clients of the app. Each call but the shared one makes a new, unshared client that
// lives on the GUI thread, whatever thread asked for it. Certificates and host names are always verified; a deployment
// may only add a CA file ("CACertificatesFile"), for a content server signed by the customer's own authority.
class HTTPSessionFactory {
public:
    HTTPSessionFactory() = delete;

    // Test hook: the clock on which the clients made from now on measure their downloads' idle limits (null: the real
    // one). A client keeps the clock it was made with, and some clients live as long as the process (the REST
    // client's): a test sets its clock only around clients of its own, and sets null again before the clock goes.
    // Any thread.
    static void setClock(dispatch::Clock* clock);
    static dispatch::Clock& clock();

    // A base address without a trailing "/" gets one, so that relative paths resolve below it.
    static std::unique_ptr<net::HttpClient> sessionManagerWithBaseURL(const QUrl& baseUrl);
    static std::unique_ptr<net::HttpClient> sessionManagerWithBaseURLString(const QString& baseUrl);
    // On "<server address>/api2".
    static std::unique_ptr<net::HttpClient> defaultHttpSessionManager();
    // One client on `baseUrl` for everyone holding it at the same time: document downloads share its kept-alive
    // connections and its writer threads instead of opening and starting their own for every document. A holder
    // that comes when no one holds it any more (or after the address or the CA file changed) gets a new one. The
    // last holder to let go deletes it on the GUI thread.
    static std::shared_ptr<net::HttpClient> sharedSessionManagerWithBaseURLString(const QString& baseUrl);

    // Sends one request on a client of its own (from the functions above) and releases the client once the
    // completion has run; a client is never destroyed inside its own completion.
    static void sendOnce(std::unique_ptr<net::HttpClient> client, net::Request request, net::Completion completion);

    // "<server address>/api2" and the older root "<server address>/api".
    static QString defaultBaseURLString();
    static QString legacyBaseURLString();
    // The headers of the plain request form that direct sends use: "App-version" with the app's version.
    static net::HeaderList plainRequestHeaders();
    static QString appVersion();
};
