/*
 * Builds measurement-service trackers that send two requests per event. create checks the tracking
 * id and the address, then makes the tracker and its sender. trackEvent checks consent and builds
 * the "collect" path from the sender's address. It queues a screen-view request and then an event
 * request, both carrying the same common fields. Both requests go through one sender queue, so
 * they keep this order unless a full queue drops the older one.
 */
#include "app/foundation/tracking/GoogleTracker.h"

#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingSender.h"
#include "platform/core/Numbers.h"
#include "platform/log/Log.h"

#include <cmath>

std::shared_ptr<GoogleTracker> GoogleTracker::create(const QString& trackingID, const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // An id made only of spaces counts as empty.
    if (trackingID.trimmed().isEmpty()) {
        LOG_WARN(QStringLiteral("Measurement tracker without a tracking id; not used"));
        return nullptr;
    }
    if (!TrackingSender::addressAllowed(url)) {
        LOG_WARN(QStringLiteral("Measurement tracker address refused (https only): %1")
                     .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return nullptr;
    }
    return std::shared_ptr<GoogleTracker>(new GoogleTracker(trackingID, TrackingSender::create(url)));
}

GoogleTracker::GoogleTracker(QString trackingID, std::shared_ptr<TrackingSender> sender)
    : BaseTracker(std::move(sender)), m_trackingID(std::move(trackingID)) {}

void GoogleTracker::trackEvent(const TrackEvent& event) {
    if (!consentGiven()) {
        return;
    }
    LOG_INFO(QStringLiteral("Google Track Event: %1").arg(event.description()));
    QString path = sender()->address().path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    path += QStringLiteral("collect");
    // The fields both requests share are copied into each body rather than referenced.
    const QList<net::FormField> common{{QStringLiteral("v"), QStringLiteral("1")},
                                       {QStringLiteral("tid"), m_trackingID},
                                       {QStringLiteral("cid"), TrackingManager::installID()}};

    net::Request screenView;
    screenView.method = net::Method::Post;
    screenView.path = path;
    QList<net::FormField> viewFields = common;
    viewFields.append({QStringLiteral("t"), QStringLiteral("screenview")});
    // An empty screen name is still sent, as an empty cd field.
    viewFields.append({QStringLiteral("cd"), event.screenName()});
    screenView.body = net::Body::fromForm(viewFields);
    sender()->enqueue(std::move(screenView));

    net::Request hit;
    hit.method = net::Method::Post;
    hit.path = path;
    QList<net::FormField> eventFields = common;
    eventFields.append({QStringLiteral("t"), QStringLiteral("event")});
    eventFields.append({QStringLiteral("ec"), event.category()});
    eventFields.append({QStringLiteral("ea"), event.eventTypeString()});
    eventFields.append({QStringLiteral("el"), boundedLabel(event.label())});
    // The service counts whole, non-negative values only.
    if (event.value() && std::isfinite(*event.value()) && *event.value() >= 0 && *event.value() < 9.0e15) {
        eventFields.append(
            {QStringLiteral("ev"), QString::number(core::clampedWholeNumber<qint64>(std::round(*event.value())))});
    }
    hit.body = net::Body::fromForm(eventFields);
    // The event request is queued after the screen view, so it is sent second.
    sender()->enqueue(std::move(hit));
}
