#include "app/foundation/migrations/CustomMigrations.h"

#include "app/foundation/migrations/FileCategoryMigration.h"
#include "app/foundation/migrations/FixDuplicateLocales.h"
#include "app/foundation/migrations/RedliningMigration.h"
#include "app/foundation/migrations/RemoveDuplicateFiles.h"
#include "app/foundation/migrations/RemoveFilesWithoutCategoryMigration.h"
#include "app/foundation/migrations/ResetTimestamp.h"

void CustomMigrations::performMigrations(TimestampManager& timestamps) {
    // The results are not examined: the migrations do not depend on each other's success, and every one that
    // has not succeeded yet runs again at the next start.
    RedliningMigration::migrateRedliningFiles();
    FileCategoryMigration::migrateFileCategories();
    RemoveDuplicateFiles::migrateRemoveDuplicateFilesAndCategories(timestamps);
    ResetTimestamp::resetTimestamps();
    RemoveFilesWithoutCategoryMigration::migrateRemoveFilesWithoutCategory();
    FixDuplicateLocales::migrateFixDuplicateLocales();
}
