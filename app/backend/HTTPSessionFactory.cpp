/*
 * Builds HTTP clients whose base address always ends in "/", moves them to the GUI thread when an
 * application exists, and adds the configured CA file when one is set. The shared variant keeps
 * only a weak reference, keyed by address, CA file and clock address, so that client lives only
 * while some caller holds it. sendOnce keeps a one-off client alive through its completion, then
 * hands the last reference to the main queue. Every factory call reads its clock from an atomic
 * pointer that tests may swap.
 */
#include "app/backend/HTTPSessionFactory.h"

#include "app/foundation/settings/AppSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

// Atomic so setClock and clock may run on different threads without a lock; null selects the
// system clock.
std::atomic<dispatch::Clock*> gClock{nullptr};

}  // namespace

void HTTPSessionFactory::setClock(dispatch::Clock* clock) {
    gClock.store(clock);
}

dispatch::Clock& HTTPSessionFactory::clock() {
    dispatch::Clock* set = gClock.load();
    return set ? *set : dispatch::Clock::system();
}

std::unique_ptr<net::HttpClient> HTTPSessionFactory::sessionManagerWithBaseURL(const QUrl& baseUrl) {
    QUrl base = baseUrl;
    if (!base.path().endsWith(QLatin1Char('/'))) {
        base.setPath(base.path() + QLatin1Char('/'));
    }
    auto client = std::make_unique<net::HttpClient>(base, nullptr, clock());
    // Replies are delivered on the thread that owns the client; the app receives them on the GUI thread.
    QThread* guiThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    // Without an application instance, the client stays on the thread that made it.
    if (guiThread && client->thread() != guiThread) {
        client->moveToThread(guiThread);
    }
    const QString caFile = AppSettings::caCertificatesFile();
    if (!caFile.isEmpty()) {
        Error error;
        // A CA file that fails to load is only logged, and the client is still returned.
        if (!client->setExtraCaCertificates(caFile, &error)) {
            LOG_ERROR(error.logText());
        }
    }
    return client;
}

std::unique_ptr<net::HttpClient> HTTPSessionFactory::sessionManagerWithBaseURLString(const QString& baseUrl) {
    return sessionManagerWithBaseURL(QUrl(baseUrl));
}

std::shared_ptr<net::HttpClient> HTTPSessionFactory::sharedSessionManagerWithBaseURLString(const QString& baseUrl) {
    static std::mutex mutex;
    static std::weak_ptr<net::HttpClient> shared;
    static QString sharedFor;
    // The CA file and the clock are taken when a client is made, so a changed one calls for a new client too.
    const QString key = baseUrl + QLatin1Char('\n') + AppSettings::caCertificatesFile() + QLatin1Char('\n') +
                        QString::number(quintptr(&clock()), 16);
    const std::lock_guard lock(mutex);
    // An expired weak_ptr or a different key falls through to a new client; a still-held old
    // client stays with its holders.
    if (std::shared_ptr<net::HttpClient> client = shared.lock(); client && sharedFor == key) {
        return client;
    }
    // The client lives on the GUI thread; its last holder may go on any thread.
    std::shared_ptr<net::HttpClient> made(sessionManagerWithBaseURLString(baseUrl).release(),
                                          [](net::HttpClient* client) { client->deleteLater(); });
    // Only a weak reference is stored, so the factory itself never keeps a client alive.
    shared = made;
    sharedFor = key;
    return made;
}

std::unique_ptr<net::HttpClient> HTTPSessionFactory::defaultHttpSessionManager() {
    return sessionManagerWithBaseURLString(defaultBaseURLString());
}

void HTTPSessionFactory::sendOnce(std::unique_ptr<net::HttpClient> client, net::Request request,
                                  net::Completion completion) {
    net::HttpClient* sender = client.get();
    std::shared_ptr<net::HttpClient> kept(std::move(client));
    sender->send(std::move(request), [kept, completion = std::move(completion)](const net::Result& result) mutable {
        // Moving the reference into an empty main-queue task defers the client's release to a
        // later task, so it is not dropped while this callback runs.
        dispatch::mainQueue().async([released = std::move(kept)] {});
        if (completion) {
            completion(result);
        }
    });
}

QString HTTPSessionFactory::defaultBaseURLString() {
    return QStringLiteral("%1/api2").arg(AppSettings::cmsUrl());
}

QString HTTPSessionFactory::legacyBaseURLString() {
    return QStringLiteral("%1/api").arg(AppSettings::cmsUrl());
}

net::HeaderList HTTPSessionFactory::plainRequestHeaders() {
    // The value is empty when the application sets no version.
    return {{QByteArrayLiteral("App-version"), appVersion().toUtf8()}};
}

QString HTTPSessionFactory::appVersion() {
    return QCoreApplication::applicationVersion();
}
