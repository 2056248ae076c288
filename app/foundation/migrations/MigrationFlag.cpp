/*
 * Keeps each migration's done mark as a boolean user default, and saves a store context with any
 * save error logged and turned into false.
 */
#include "app/foundation/migrations/MigrationFlag.h"

#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"

namespace migrationflag {

bool isDone(const QString& flag) {
    return core::UserDefaults::standard().boolValue(flag);
}

void setDone(const QString& flag) {
    core::UserDefaults::standard().setValue(flag, true);
}

bool saveLogged(store::Context& context) {
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(error->logText());
        return false;
    }
    return true;
}

}  // namespace migrationflag
