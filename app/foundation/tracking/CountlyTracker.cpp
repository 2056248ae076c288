/*
 * Builds counting-service trackers and turns each event into one queued request. create checks the
 * app key and the host before it makes the tracker and its sender. trackEvent checks consent and
 * then builds a single event record. It wraps that record in a form POST to the path of the
 * sender's address followed by "i", then hands the request to the sender, which delivers it in the
 * background.
 */
#include "app/foundation/tracking/CountlyTracker.h"

#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingSender.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::shared_ptr<CountlyTracker> CountlyTracker::create(const QString& appKey, const QString& host) {
    const QUrl address(host, QUrl::StrictMode);
    // A key made only of spaces counts as empty here, so it makes no tracker.
    if (appKey.trimmed().isEmpty()) {
        LOG_WARN(QStringLiteral("Counting tracker without an app key; not used"));
        return nullptr;
    }
    if (!TrackingSender::addressAllowed(address)) {
        LOG_WARN(QStringLiteral("Counting tracker address refused (https only): %1")
                     .arg(address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it and the pointer is built
    // from new.
    return std::shared_ptr<CountlyTracker>(new CountlyTracker(appKey, TrackingSender::create(address)));
}

CountlyTracker::CountlyTracker(QString appKey, std::shared_ptr<TrackingSender> sender)
    : BaseTracker(std::move(sender)), m_appKey(std::move(appKey)) {}

void CountlyTracker::trackEvent(const TrackEvent& event) {
    if (!consentGiven()) {
        return;
    }
    LOG_INFO(QStringLiteral("Countly Track Event: %1").arg(event.description()));
    const QJsonObject record{
        {QStringLiteral("key"), event.eventTypeString()},
        {QStringLiteral("count"), 1},
        {QStringLiteral("segmentation"), QJsonObject{{event.category(), boundedLabel(event.label())}}}};
    net::Request request;
    request.method = net::Method::Post;
    QString base = sender()->address().path();
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    request.path = base + QStringLiteral("i");
    // The events field is the one-element record array, written as compact JSON text inside an
    // ordinary form field.
    request.body =
        net::Body::fromForm({{QStringLiteral("app_key"), m_appKey},
                             {QStringLiteral("device_id"), TrackingManager::installID()},
                             {QStringLiteral("events"),
                              QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact))}});
    // sender() is never null here, because create always passes a sender made by
    // TrackingSender::create.
    sender()->enqueue(std::move(request));
}
