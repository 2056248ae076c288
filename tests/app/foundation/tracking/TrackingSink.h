#pragma once

#include "app/foundation/tracking/BaseTracker.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingSender.h"
#include "tests/support/TestSupport.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

// Reading what the emulator's analytics sink took, for the tests of usage tracking.
namespace trackingtest {

// A tracker that keeps what it is handed, in place of a service: for the screens' events where no sink runs.
class RecordingTracker final : public BaseTracker {
public:
    void trackEvent(const TrackEvent& event) override { events.push_back(event); }
    std::vector<TrackEvent> events;
};

// Until every current tracker's queue is empty and no send is under way; then the request log holds every request
// they sent (the emulator logs a request before it answers).
inline bool waitUntilSent() {
    return testsupport::spinUntil([] {
        const auto list = TrackingManager::trackers();
        return std::all_of(list->begin(), list->end(), [](const std::shared_ptr<BaseTracker>& tracker) {
            if (!tracker->sender()) {
                return true;
            }
            const TrackingSender::Counts counts = tracker->sender()->counts();
            return counts.queued == 0 && !counts.sending;
        });
    });
}

// One usage event as a service recorded it: its type text, its category and its label.
struct SinkEvent {
    std::string type;
    std::string category;
    std::string label;
    bool operator==(const SinkEvent&) const = default;
};

// What the sink took, from the emulator's request log: the counting service's events, the measurement service's
// event hits and screen views, and every request to the sink at all.
struct SinkEvents {
    std::vector<SinkEvent> counted;
    std::vector<SinkEvent> measured;
    std::size_t screenViews = 0;
    std::size_t requests = 0;

    static std::size_t countOf(const std::vector<SinkEvent>& events, const std::string& type) {
        return std::size_t(
            std::count_if(events.begin(), events.end(), [&](const SinkEvent& e) { return e.type == type; }));
    }
};

inline std::string formValue(const QUrlQuery& form, const char* name) {
    return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
}

inline SinkEvents sinkEvents(const nlohmann::json& log) {
    SinkEvents events;
    for (const nlohmann::json& entry : log) {
        const std::string path = entry.value("path", std::string());
        if (path.rfind("/analytics/", 0) != 0) {
            continue;
        }
        ++events.requests;
        if (entry.value("status", 0) != 200) {
            continue;
        }
        const QUrlQuery form(QString::fromStdString(entry.value("body", std::string())));
        if (path == "/analytics/i") {
            const nlohmann::json list = nlohmann::json::parse(formValue(form, "events"), nullptr, false);
            if (list.is_array() && list.size() == 1 && list[0].value("segmentation", nlohmann::json()).is_object() &&
                list[0]["segmentation"].size() == 1) {
                const auto segment = list[0]["segmentation"].begin();
                events.counted.push_back({list[0].value("key", std::string()), segment.key(),
                                          segment.value().is_string() ? segment.value().get<std::string>() : ""});
            }
        } else if (path == "/analytics/collect") {
            if (formValue(form, "t") == "event") {
                events.measured.push_back({formValue(form, "ea"), formValue(form, "ec"), formValue(form, "el")});
            } else if (formValue(form, "t") == "screenview") {
                ++events.screenViews;
            }
        }
    }
    return events;
}

}  // namespace trackingtest
