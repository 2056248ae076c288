/*
 * Builds the app-analytics tracker from the configuration file shipped among the app's resources.
 * Each event becomes one JSON request. create reads the file and requires an app id, a key and an
 * allowed events address before it makes the tracker and its sender. trackEvent checks consent and
 * builds the body from the event and the install id. It puts the key in a header and queues the
 * request on the sender.
 */
#include "app/foundation/tracking/FirebaseTracker.h"

#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingSender.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

std::shared_ptr<FirebaseTracker> FirebaseTracker::create() {
    const QString path = TrackingManager::firebaseConfigPath();
    // With no shipped resource the result is null, and nothing is logged.
    if (path.isEmpty()) {
        return nullptr;
    }
    Error error;
    // The error is not inspected. An unreadable file, or a root that is not a dictionary, becomes
    // an empty map. The id and key check below then rejects it and logs.
    const std::optional<QVariant> read = propertylist::readFile(path, &error);
    const QVariantMap config = read ? read->toMap() : QVariantMap();
    const QString appID = config.value(QStringLiteral("APP_ID")).toString();
    const QString apiKey = config.value(QStringLiteral("API_KEY")).toString();
    // A missing EVENTS_URL gives an empty QUrl, and addressAllowed then decides about it.
    const QUrl address(config.value(QStringLiteral("EVENTS_URL")).toString(), QUrl::StrictMode);
    if (appID.isEmpty() || apiKey.isEmpty()) {
        LOG_WARN(QStringLiteral("App analytics configuration lacks its app id or key; not used"));
        return nullptr;
    }
    if (!TrackingSender::addressAllowed(address)) {
        LOG_WARN(QStringLiteral("App analytics address refused (https only): %1")
                     .arg(address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return nullptr;
    }
    return std::shared_ptr<FirebaseTracker>(new FirebaseTracker(appID, apiKey, TrackingSender::create(address)));
}

FirebaseTracker::FirebaseTracker(QString appID, QString apiKey, std::shared_ptr<TrackingSender> sender)
    : BaseTracker(std::move(sender)), m_appID(std::move(appID)), m_apiKey(std::move(apiKey)) {}

void FirebaseTracker::trackEvent(const TrackEvent& event) {
    if (!consentGiven()) {
        return;
    }
    LOG_INFO(QStringLiteral("Firebase Track Event: %1").arg(event.description()));
    const QJsonObject record{
        {QStringLiteral("name"), event.eventTypeString()},
        {QStringLiteral("params"), QJsonObject{{QStringLiteral("locale"), event.category()},
                                               {QStringLiteral("label"), boundedLabel(event.label())}}}};
    const QJsonObject body{{QStringLiteral("app_id"), m_appID},
                           {QStringLiteral("app_instance_id"), TrackingManager::installID()},
                           {QStringLiteral("events"), QJsonArray{record}}};
    net::Request request;
    request.method = net::Method::Post;
    // Unlike the other trackers, the configured events address is used whole and fully encoded,
    // with no path segment appended.
    request.path = sender()->address().toString(QUrl::FullyEncoded);
    // The key travels in a header rather than in the JSON body.
    request.headers.append({QByteArrayLiteral("X-Api-Key"), m_apiKey.toUtf8()});
    request.body = net::Body::fromJson(QJsonDocument(body));
    sender()->enqueue(std::move(request));
}
