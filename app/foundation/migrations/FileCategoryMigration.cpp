/*
 * Deletes every file category with localeID 0 in the default context, saves, and then sets the
 * done flag so later starts return at once.
 */
#include "app/foundation/migrations/FileCategoryMigration.h"

#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/migrations/MigrationFlag.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

QString FileCategoryMigration::doneFlag() {
    return QStringLiteral("FILECATEGORY_MIGRATION_DONE");
}

bool FileCategoryMigration::migrateFileCategories() {
    if (migrationflag::isDone(doneFlag())) {
        return true;
    }
    store::Context& context = store::records::defaultContext();
    const std::vector<FileCategory*> retired =
        store::records::findAll<FileCategory>(store::Predicate::equal("localeID", 0), &context);
    // When none is found nothing is saved; a failed save returns false before the flag is set, so
    // the next start tries again.
    if (!retired.empty()) {
        for (FileCategory* category : retired) {
            context.deleteObject(category);
        }
        if (!migrationflag::saveLogged(context)) {
            return false;
        }
    }
    migrationflag::setDone(doneFlag());
    return true;
}
