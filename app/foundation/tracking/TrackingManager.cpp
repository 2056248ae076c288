/*
 * Keeps the process-wide tracking state and routes events to trackers. A single mutex-guarded
 * State holds several things: the current tracker list, which is never changed in place; an atomic
 * on/off switch; the last configuration with the trackers made for it; and the cached
 * app-analytics tracker. Set-up functions make trackers without the lock and then swap in a whole
 * new list. shouldTrackEvent takes a snapshot of the list and calls each tracker with no lock
 * held. installID keeps one random id per installation in the user defaults.
 */
#include "app/foundation/tracking/TrackingManager.h"

#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/tracking/BaseTracker.h"
#include "app/foundation/tracking/CountlyTracker.h"
#include "app/foundation/tracking/FirebaseTracker.h"
#include "app/foundation/tracking/GoogleTracker.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Uuid.h"
#include "platform/log/Log.h"

#include <QStringList>

#include <atomic>
#include <mutex>

namespace {

const QString kInstallIDKey = QStringLiteral("TRACKING_INSTALL_ID");

struct State {
    std::mutex mutex;
    // The list starts empty rather than null, so trackers() and shouldTrackEvent can dereference
    // it before any set-up.
    std::shared_ptr<const TrackingManager::Trackers> trackers = std::make_shared<const TrackingManager::Trackers>();
    // Atomic, so trackingEnabled reads it without taking the mutex.
    std::atomic<bool> enabled{false};
    nlohmann::json config;
    // The trackers made for `config`, kept for the next hand-over of the same configuration.
    std::shared_ptr<const TrackingManager::Trackers> configTrackers;
    // Reused by later setupFirebaseTracking calls, so repeated set-ups keep the same tracker and
    // sender.
    std::shared_ptr<BaseTracker> firebase;
};

State& state() {
    // The state is never destroyed, so calls made while the process exits still find it.
    static State* const instance = new State();
    return *instance;
}

QString stringEntry(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    // A missing or non-string entry becomes an empty string, and the tracker's create then rejects
    // it.
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Which services an entry list names, for the log: the names only, as the entries carry the services' keys.
QString serviceNames(const nlohmann::json& config) {
    // Each name is cut to 40 characters and at most 8 are listed. {"countly":{…},"google":{…}}
    // logs "countly, google", and a value that is not an object logs "(none)".
    QStringList names;
    if (config.is_object()) {
        for (const auto& [key, value] : config.items()) {
            names.append(QString::fromStdString(key).left(40));
            if (names.size() == 8) {
                break;
            }
        }
    }
    return names.isEmpty() ? QStringLiteral("(none)") : names.join(QStringLiteral(", "));
}

}  // namespace

std::shared_ptr<const TrackingManager::Trackers> TrackingManager::trackers() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // The caller's copy of the pointer keeps this list alive even after a set-up replaces it.
    return s.trackers;
}

bool TrackingManager::trackingEnabled() {
    return state().enabled.load();
}

void TrackingManager::enableTracking(bool enabled) {
    state().enabled = enabled;
}

void TrackingManager::shouldTrackEvent(const TrackEvent& event) {
    if (!trackingEnabled()) {
        return;
    }
    // A snapshot is taken, so a set-up on another thread neither waits for these calls nor changes
    // the list being walked.
    const std::shared_ptr<const Trackers> list = trackers();
    for (const std::shared_ptr<BaseTracker>& tracker : *list) {
        tracker->trackEvent(event);
    }
}

void TrackingManager::addTracker(std::shared_ptr<BaseTracker> tracker) {
    if (!tracker) {
        return;
    }
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // The copy is made under the mutex, so two concurrent calls each append to the other's result
    // instead of one being lost. The switch is left as it is.
    auto next = std::make_shared<Trackers>(*s.trackers);
    next->push_back(std::move(tracker));
    s.trackers = std::move(next);
}

QString TrackingManager::firebaseConfigPath() {
    return ResourceBundle::pathForResource(QStringLiteral("GoogleService-Info"), QStringLiteral("plist"));
}

bool TrackingManager::hasFirebaseConfig() {
    return !firebaseConfigPath().isEmpty();
}

void TrackingManager::setupFirebaseTracking() {
    if (!hasFirebaseConfig()) {
        return;
    }
    State& s = state();
    std::shared_ptr<BaseTracker> tracker;
    {
        const std::lock_guard lock(s.mutex);
        tracker = s.firebase;
    }
    if (!tracker) {
        tracker = FirebaseTracker::create();
        if (!tracker) {
            return;
        }
    }
    {
        const std::lock_guard lock(s.mutex);
        s.firebase = tracker;
        // The whole list is replaced by this tracker alone. config and configTrackers stay, so a
        // later hand-over of the same configuration brings those trackers back.
        s.trackers = std::make_shared<const Trackers>(Trackers{tracker});
    }
    enableTracking(true);
    LOG_INFO(QStringLiteral("Firebase Tracking enabled"));
}

void TrackingManager::setupTrackingWithConfigDict(const nlohmann::json& config) {
    LOG_INFO(QStringLiteral("Tracking config: %1").arg(serviceNames(config)));
    State& s = state();
    std::shared_ptr<const Trackers> made;
    {
        const std::lock_guard lock(s.mutex);
        // A deep JSON comparison. Handing over an equal configuration again reuses the same
        // tracker objects and senders, together with any requests still queued in them.
        if (s.configTrackers && s.config == config) {
            made = s.configTrackers;
        }
    }
    // Trackers are made without the lock. Creation failures were already logged by each create.
    if (!made) {
        Trackers list;
        // A null, array or other non-object configuration yields an empty list, and tracking turns
        // off.
        if (config.is_object()) {
            const auto countly = config.find("countly");
            if (countly != config.end() && countly->is_object()) {
                // Countly is added before Google, so every event reaches the counting tracker
                // first.
                if (auto tracker =
                        CountlyTracker::create(stringEntry(*countly, "apiKey"), stringEntry(*countly, "url"))) {
                    list.push_back(std::move(tracker));
                }
            }
            const auto google = config.find("google");
            if (google != config.end() && google->is_object()) {
                if (auto tracker = GoogleTracker::create(stringEntry(*google, "apiKey"), stringEntry(*google, "url"))) {
                    list.push_back(std::move(tracker));
                }
            }
        }
        made = std::make_shared<const Trackers>(std::move(list));
    }
    {
        const std::lock_guard lock(s.mutex);
        // The configuration is stored even when no tracker could be made from it.
        s.config = config;
        s.configTrackers = made;
        s.trackers = made;
    }
    // An empty result turns tracking off even if an earlier set-up had turned it on.
    enableTracking(!made->empty());
}

nlohmann::json TrackingManager::trackingConfig() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.config;
}

QString TrackingManager::installID() {
    // A lock of its own, so two first calls cannot each create and store a different id.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    core::UserDefaults& defaults = core::UserDefaults::standard();
    QString id = defaults.string(kInstallIDKey);
    if (id.isEmpty()) {
        id = core::Uuid::create();
        defaults.setValue(kInstallIDKey, id);
    }
    return id;
}

// The install id in the user defaults is not cleared.
void TrackingManager::reset() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.trackers = std::make_shared<const Trackers>();
    s.config = nlohmann::json();
    s.configTrackers.reset();
    s.firebase.reset();
    s.enabled = false;
}
