#pragma once

#include "app/foundation/tracking/BaseTracker.h"

#include <QString>
#include <QUrl>

#include <memory>

// Records each event on a counting service: one form POST to "<host>/i" with the app key, the install's device id
// and a one-element "events" list (key = the event's type text, count 1, segmentation {category: label}).
class CountlyTracker final : public BaseTracker {
public:
    // Null, and logged without the key, when the key is empty or the host is not an allowed tracking address.
    static std::shared_ptr<CountlyTracker> create(const QString& appKey, const QString& host);

    void trackEvent(const TrackEvent& event) override;

private:
    CountlyTracker(QString appKey, std::shared_ptr<TrackingSender> sender);

    const QString m_appKey;
};
