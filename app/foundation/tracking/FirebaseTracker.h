#pragma once

#include "app/foundation/tracking/BaseTracker.h"

#include <QString>

#include <memory>

// Reports each event to an app-analytics service as one JSON POST to the events address of the shipped client
// configuration ("GoogleService-Info.plist" among the app's resources): {"app_id", "app_instance_id", "events":
// [{"name": type text, "params": {"locale": category, "label": label}}]}, the configuration's API key in the
// "X-Api-Key" header. The configuration's keys: "APP_ID", "API_KEY" and "EVENTS_URL".
class FirebaseTracker final : public BaseTracker {
public:
    // Null, and logged, when the resource is missing or lacks an id, a key or an allowed events address.
    static std::shared_ptr<FirebaseTracker> create();

    void trackEvent(const TrackEvent& event) override;

private:
    FirebaseTracker(QString appID, QString apiKey, std::shared_ptr<TrackingSender> sender);

    const QString m_appID;
    const QString m_apiKey;
};
