/*
 * Carries out the folder edits made on the folder screens and answers the queries for the current
 * user's folders. Creating and renaming a folder mark it unsynced and save asynchronously. Soft
 * deletion and outright removal also clear the favourite flag of documents left in no live folder,
 * then save through lookup::saveLogged(). Both queries are limited to the current user and locale.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

#include <optional>

namespace {

// Folder edits come from the folder screens; the list updates from the context at once, so the write to the
// store file need not hold up the screen.
void saveWithoutWaiting(store::Context& context) {
    // Success is ignored and a failed save is only logged. By then the caller has already
    // returned, with the changes kept in the context.
    context.saveWithCompletion([](bool, std::optional<Error> error) {
        if (error) {
            LOG_ERROR(error->logText());
        }
    });
}

// The current user's folders of the current locale, matching `condition` too, by title; empty while there is no
// current user or locale, since a nil user or locale would match folders that belong to nobody.
std::vector<FavoriteFolder*> currentFolders(const store::Predicate& condition) {
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (!user || !locale) {
        return {};
    }
    // Ascending by title, which is declared with a localized sort key.
    return store::records::findAllSorted<FavoriteFolder>(
        QStringLiteral("title"), true,
        store::Predicate::equal("user", store::recordValue(user)) &&
            store::Predicate::equal("locale", store::recordValue(locale)) && condition);
}

}  // namespace

// Switching this off only clears the flag and marks the folder unsynced. The relations stay
// soft-deleted and the favourite flags are not restored.
void FavoriteFolder::setPretendDeletion(bool value) {
    setValue(kPretendDeletion, QVariant(value));
    setSynced(false);
    if (value) {
        for (FavoriteFolderRelation* relation : fileRelations()) {
            relation->setPretendDeletion(true);
            relation->setSynced(false);
        }
        // This is a separate pass, so the counts are read only after every relation of this folder
        // has been marked above. A state whose count is 0 loses its favourite flag.
        for (FavoriteFolderRelation* relation : fileRelations()) {
            FileState* state = relation->fileState();
            if (state && state->validFavoriteRelations() == 0) {
                state->setFavorite(false);
            }
        }
    }
    if (store::Context* context = managedObjectContext()) {
        lookup::saveLogged(*context);
    }
}

FavoriteFolder* FavoriteFolder::createFavoriteFolderWithTitle(const QString& title) {
    store::Context& context = store::records::defaultContext();
    FavoriteFolder* folder = context.insert<FavoriteFolder>();
    folder->setTitle(title);
    folder->setUser(AccountManager::currentUser());
    folder->setLocale(LocaleManager::getCurrentLocale());
    folder->setSynced(false);
    saveWithoutWaiting(context);
    return folder;
}

void FavoriteFolder::renameFolderWithNewTitle(const QString& title) {
    setTitle(title);
    setSynced(false);
    if (store::Context* context = managedObjectContext()) {
        saveWithoutWaiting(*context);
    }
}

// A document stays a favourite only if another of its relations has a folder other than this one
// and is not soft-deleted. Relations without a folder do not count.
void FavoriteFolder::removeFavoriteFolder() {
    for (FavoriteFolderRelation* relation : fileRelations()) {
        FileState* state = relation->fileState();
        if (!state) {
            continue;
        }
        bool inAnotherFolder = false;
        for (FavoriteFolderRelation* other : state->folderRelations()) {
            if (other->folder() && other->folder() != this && !other->pretendDeletion()) {
                inAnotherFolder = true;
                break;
            }
        }
        if (!inAnotherFolder) {
            state->setFavorite(false);
        }
    }
    // Read before the deletion, which needs it. When the folder has no context, the favourite
    // flags above are still changed, but the folder is neither deleted nor saved.
    store::Context* context = managedObjectContext();
    setUser(nullptr);
    if (context) {
        // Cascade on fileRelations removes this folder's relations along with it.
        context->deleteObject(this);
        lookup::saveLogged(*context);
    }
}

std::vector<FavoriteFolder*> FavoriteFolder::getFavoriteFolders() {
    return currentFolders(store::Predicate::equal("pretendDeletion", false));
}

// A folder with no server id counts as unsynced even if its flag says synced. Soft-deleted folders
// are not filtered out.
std::vector<FavoriteFolder*> FavoriteFolder::getUnsyncedFavoriteFolders() {
    return currentFolders(store::Predicate::equal("synced", false) || store::Predicate::isNull("cmsID"));
}
