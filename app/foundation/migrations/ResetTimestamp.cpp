/*
 * Resets all sync timestamps on the first run only, then sets its user-defaults flag so later
 * starts skip it.
 */
#include "app/foundation/migrations/ResetTimestamp.h"

#include "app/foundation/migrations/MigrationFlag.h"
#include "app/foundation/settings/TimestampManager.h"

QString ResetTimestamp::doneFlag() {
    return QStringLiteral("RESET_TIMESTAMPS_v2.6.8");
}

bool ResetTimestamp::resetTimestamps() {
    if (migrationflag::isDone(doneFlag())) {
        return true;
    }
    // The reset reports no failure, so this path, like the early one, answers true.
    TimestampManager::resetAllTimestamps();
    migrationflag::setDone(doneFlag());
    return true;
}
