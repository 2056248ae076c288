/*
 * Shared tracker behaviour. The base trackEvent only logs. consentGiven reads the stored opt-in
 * answer. boundedLabel shortens a label before a subclass puts it into a request.
 */
#include "app/foundation/tracking/BaseTracker.h"

#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/foundation/tracking/TrackingSender.h"
#include "platform/log/Log.h"

namespace {

// Counted in QString units. A 300-unit title keeps only its first 256 units, and one of exactly
// 256 passes unchanged.
constexpr qsizetype kMaxLabelLength = 256;

}  // namespace

BaseTracker::BaseTracker(std::shared_ptr<TrackingSender> sender) : m_sender(std::move(sender)) {}

BaseTracker::~BaseTracker() = default;

void BaseTracker::trackEvent(const TrackEvent& event) {
    LOG_WARN(QStringLiteral("You should subclass 'BaseTracker'"));
    LOG_INFO(QStringLiteral("tracking info: %1").arg(event.description()));
}

bool BaseTracker::consentGiven() {
    if (TrackingOptInHelper::trackingAccepted()) {
        return true;
    }
    LOG_DEBUG(QStringLiteral("Tracking not accepted; event not sent"));
    return false;
}

QString BaseTracker::boundedLabel(const QString& label) {
    return label.size() <= kMaxLabelLength ? label : label.left(kMaxLabelLength);
}
