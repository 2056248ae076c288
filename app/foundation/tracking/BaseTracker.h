#pragma once

#include <QString>

#include <memory>

class TrackEvent;
class TrackingSender;

// One analytics service that usage events go to. trackEvent may be called from any thread; a tracker only builds
// the request of its service's wire format and hands it to its sender, which delivers it in the background.
class BaseTracker {
public:
    virtual ~BaseTracker();
    BaseTracker(const BaseTracker&) = delete;
    BaseTracker& operator=(const BaseTracker&) = delete;

    // Checks consent first and sends nothing without it. The base only logs that it was called.
    virtual void trackEvent(const TrackEvent& event);

    // The sender of this tracker's sink; null for the base.
    const std::shared_ptr<TrackingSender>& sender() const { return m_sender; }

protected:
    BaseTracker() = default;
    explicit BaseTracker(std::shared_ptr<TrackingSender> sender);

    // Whether the user accepted tracking; logged when not, so that a missing event can be explained.
    static bool consentGiven();
    // Labels are titles of documents; a request never carries more of one than this.
    static QString boundedLabel(const QString& label);

private:
    std::shared_ptr<TrackingSender> m_sender;
};
