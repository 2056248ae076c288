#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

class BaseTracker;
class TrackEvent;

// Where usage events go: an ordered list of trackers and a switch. Class-level operations, safe from any thread.
//
// The list is never changed in place: a report takes the list current when it starts and works on that, while a
// set-up puts a new list in its place. Each set-up replaces the trackers of the previous one instead of adding to
// them, so a user who logs in again in the same process still sends each event once per service; the trackers of a
// configuration are made once and kept while the same configuration comes again.
class TrackingManager {
public:
    using Trackers = std::vector<std::shared_ptr<BaseTracker>>;

    TrackingManager() = delete;

    // The current list (shared, never changed after it was put in place).
    static std::shared_ptr<const Trackers> trackers();
    static bool trackingEnabled();
    static void enableTracking(bool enabled);
    // While tracking is on, hands the event to every tracker of the current list, in order.
    static void shouldTrackEvent(const TrackEvent& event);
    // Puts a list with `tracker` appended in place of the current one.
    static void addTracker(std::shared_ptr<BaseTracker> tracker);

    // Whether the app ships the app-analytics client configuration ("GoogleService-Info.plist" in its resources).
    static bool hasFirebaseConfig();
    // That resource's path; empty when it is not shipped.
    static QString firebaseConfigPath();
    // With that configuration: the app-analytics tracker as the only tracker, and tracking on.
    static void setupFirebaseTracking();

    // Takes the "config" object of the server's tracking answer: a counting tracker for a "countly" entry ("apiKey",
    // "url") and a measurement tracker for a "google" entry ("apiKey", "url"), in that order, in place of the current
    // trackers. Tracking is on when at least one of them could be made, else off.
    static void setupTrackingWithConfigDict(const nlohmann::json& config);
    // The configuration last handed over; null before the first.
    static nlohmann::json trackingConfig();

    // The random id of this installation, made once and kept in the user defaults: what the trackers send as the
    // device or client id. It is neither the push token nor the device id the content server knows.
    static QString installID();

    // Forgets trackers, configuration and the switch (tests start a new process state with it).
    static void reset();
};
