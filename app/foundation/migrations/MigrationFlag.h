#pragma once

#include "platform/store/Context.h"

#include <QString>

// What the one-shot migrations share. Internal to app/foundation/migrations.
namespace migrationflag {

// Whether the migration of the user-defaults flag `flag` has succeeded once.
bool isDone(const QString& flag);
// Records that it has. Called only after the migration's changes are saved, so that an interrupted run is
// simply run again at the next start.
void setDone(const QString& flag);

// Saves `context` to the store file, waiting; a failure is logged, and answered false so that the migration
// leaves its flag unset and runs again at the next start.
bool saveLogged(store::Context& context);

}  // namespace migrationflag
