#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

FavoriteFolderRelation* FavoriteFolderRelation::relationForFileState(FileState* givenState, FavoriteFolder* givenFolder,
                                                                     store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    FileState* state = lookup::inContext(givenState, target);
    FavoriteFolder* folder = lookup::inContext(givenFolder, target);
    // A state or folder this context cannot see has no relation here; nil must not stand in for it.
    if (!state || (givenFolder && !folder)) {
        return nullptr;
    }
    return target.fetchFirst<FavoriteFolderRelation>(
        fetchRequest().where(store::Predicate::equal("fileState", store::recordValue(state)) &&
                             store::Predicate::equal("folder", store::recordValue(folder))));
}

std::vector<FavoriteFolderRelation*> FavoriteFolderRelation::unsyncedFavoriteRelations() {
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (!user || !locale) {
        return {};
    }
    // A favourite without folder has no folder to tell whose it is or which locale it belongs to: its file state
    // tells the user, and the server keeps such favourites per user, not per locale.
    const QVariant userValue = store::recordValue(user);
    const store::Predicate inCurrentFolder = store::Predicate::equal("folder.user", userValue) &&
                                             store::Predicate::equal("folder.locale", store::recordValue(locale));
    const store::Predicate withoutFolder =
        store::Predicate::isNull("folder") && store::Predicate::equal("fileState.user", userValue);
    return store::records::findAll<FavoriteFolderRelation>(store::Predicate::equal("synced", false) &&
                                                           (inCurrentFolder || withoutFolder));
}
