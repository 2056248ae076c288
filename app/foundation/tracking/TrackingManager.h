#pragma once

#include <nlohmann/json.hpp>

// The analytics set-up. The analytics clients themselves are not part of the app yet; until they are, the
// server's configuration is kept here as it came, so that they can be made from it. Class-level operations,
// safe from any thread.
class TrackingManager {
public:
    TrackingManager() = delete;

    // Takes the "config" object of the server's tracking answer ("countly" and "google" entries) and keeps it,
    // replacing an earlier one.
    static void setupTrackingWithConfigDict(const nlohmann::json& config);
    // The configuration last handed over; null before the first.
    static nlohmann::json trackingConfig();
};
