#pragma once

#include "app/foundation/tracking/BaseTracker.h"

#include <QString>

#include <memory>

// Reports each event to a measurement service as two form POSTs to "<address>/collect": a screen view (t=screenview,
// cd = the event's screen name) and then the event itself (t=event, ec = category, ea = type text, el = label, ev =
// the value when there is one). Both carry v=1, the tracking id (tid) and the install's client id (cid).
class GoogleTracker final : public BaseTracker {
public:
    // Null, and logged without the id, when the tracking id is empty or the address is not an allowed tracking
    // address. The address comes with the server's configuration: the app names no outside service itself.
    static std::shared_ptr<GoogleTracker> create(const QString& trackingID, const QString& address);

    void trackEvent(const TrackEvent& event) override;

private:
    GoogleTracker(QString trackingID, std::shared_ptr<TrackingSender> sender);

    const QString m_trackingID;
};
