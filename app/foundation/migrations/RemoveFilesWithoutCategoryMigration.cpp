#include "app/foundation/migrations/RemoveFilesWithoutCategoryMigration.h"

#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/migrations/MigrationFlag.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

QString RemoveFilesWithoutCategoryMigration::doneFlag() {
    return QStringLiteral("FILES_WITHOUT_CATEGORY_MIGRATION_DONE");
}

bool RemoveFilesWithoutCategoryMigration::migrateRemoveFilesWithoutCategory() {
    if (migrationflag::isDone(doneFlag())) {
        return true;
    }
    store::Context& context = store::records::defaultContext();
    // A highlight is listed by the highlights even without a category: it stays, with its users' marks, copy and
    // drawings (the importers keep such a document for the same reason).
    for (File* file :
         store::records::findAll<File>(store::Predicate::count("categories", store::Comparison::Equal, 0), &context)) {
        file->deleteIfUnlisted();
    }
    if (!migrationflag::saveLogged(context)) {
        return false;
    }
    for (FileCategory* category : store::records::findAll<FileCategory>(
             store::Predicate::isNull("name") || store::Predicate::equal("name", QString()), &context)) {
        context.deleteObject(category);
    }
    if (!migrationflag::saveLogged(context)) {
        return false;
    }
    TimestampManager::resetAllTimestamps();
    migrationflag::setDone(doneFlag());
    return true;
}
