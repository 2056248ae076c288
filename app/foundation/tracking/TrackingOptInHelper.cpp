#include "app/foundation/tracking/TrackingOptInHelper.h"

#include "platform/core/UserDefaults.h"

#include <QString>

namespace {

const QString kShowedKey = QStringLiteral("TRACKING_OPT_IN_SHOWED");
const QString kAcceptedKey = QStringLiteral("TRACKING_OPT_IN_ACCEPTED");

}  // namespace

void TrackingOptInHelper::setTrackingAccepted(bool accepted) {
    auto& defaults = core::UserDefaults::standard();
    // The answer first: a reader that sees "answered" must also see the answer that goes with it.
    defaults.setValue(kAcceptedKey, accepted);
    defaults.setValue(kShowedKey, true);
}

bool TrackingOptInHelper::trackingAccepted() {
    return core::UserDefaults::standard().boolValue(kAcceptedKey);
}

bool TrackingOptInHelper::trackingAnswered() {
    return core::UserDefaults::standard().boolValue(kShowedKey);
}
