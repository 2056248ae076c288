#include "app/foundation/migrations/FixDuplicateLocales.h"

#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/migrations/MigrationFlag.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

namespace {

void handOver(Locale& duplicate, Locale& survivor) {
    for (User* user : duplicate.users()) {
        survivor.addUsersObject(user);
        duplicate.removeUsersObject(user);
    }
    for (FileCategory* category : duplicate.categories()) {
        survivor.addCategoriesObject(category);
    }
    for (File* file : duplicate.files()) {
        survivor.addFilesObject(file);
        duplicate.removeFilesObject(file);
    }
    for (FavoriteFolder* folder : duplicate.favoriteFolders()) {
        survivor.addFavoriteFoldersObject(folder);
    }
}

}  // namespace

QString FixDuplicateLocales::doneFlag() {
    return QStringLiteral("FIX_DUPLICATE_LOCALES_DONE");
}

bool FixDuplicateLocales::migrateFixDuplicateLocales() {
    if (migrationflag::isDone(doneFlag())) {
        return true;
    }
    store::Context& context = store::records::defaultContext();
    for (Locale* locale : store::records::findAll<Locale>(&context)) {
        // A locale merged into its survivor earlier in this run is gone from the fetch below; its turn is skipped.
        if (locale->isDeleted() || !locale->cmsID()) {
            continue;
        }
        const std::vector<Locale*> sameID =
            store::records::findAll<Locale>(store::Predicate::equal("cmsID", *locale->cmsID()), &context);
        if (sameID.size() < 2) {
            continue;
        }
        LOG_INFO(QStringLiteral("Merging %1 locales with id %2").arg(sameID.size()).arg(*locale->cmsID()));
        Locale* survivor = sameID.front();
        for (Locale* duplicate : sameID) {
            if (duplicate != survivor) {
                handOver(*duplicate, *survivor);
                context.deleteObject(duplicate);
            }
        }
    }
    if (!migrationflag::saveLogged(context)) {
        return false;
    }
    // The timestamps go before the flag is set: a start interrupted in between resets them again rather than
    // keeping the stamps of lists that the merge changed.
    TimestampManager::resetAllTimestamps();
    migrationflag::setDone(doneFlag());
    return true;
}
