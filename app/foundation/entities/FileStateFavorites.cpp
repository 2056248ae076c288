#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/services/FavoriteRelationRemote.h"
#include "platform/log/Log.h"
#include "platform/store/Predicate.h"

#include <algorithm>

// The favourite sync sends what is unsynced: a relation that is created, revived or soft-deleted here always
// gets synced off. A soft-deleted relation (pretendDeletion on) stays in the store until the server confirmed its
// deletion; only duplicates of one state and one folder are deleted outright.

namespace {

bool isLive(const FavoriteFolderRelation* relation) {
    return !relation->pretendDeletion();
}

// Every relation of `state` with `folder` (nullptr: without folder), live or not, the first one found first.
std::vector<FavoriteFolderRelation*> relationsWith(FileState* state, FavoriteFolder* folder) {
    store::Context& context = *state->managedObjectContext();
    return context.fetch<FavoriteFolderRelation>(
        FavoriteFolderRelation::fetchRequest().where(store::Predicate::equal("folder", store::recordValue(folder)) &&
                                                     store::Predicate::equal("fileState", store::recordValue(state))));
}

// Deletes every relation but `keep`.
void deleteDuplicates(const std::vector<FavoriteFolderRelation*>& relations, const FavoriteFolderRelation* keep) {
    for (FavoriteFolderRelation* relation : relations) {
        if (relation != keep) {
            relation->managedObjectContext()->deleteObject(relation);
        }
    }
}

}  // namespace

bool FileState::isInFavoriteFolder(FavoriteFolder* folder) const {
    const std::vector<FavoriteFolderRelation*> relations = folderRelations();
    return std::any_of(relations.begin(), relations.end(), [folder](const FavoriteFolderRelation* relation) {
        return relation->folder() == folder && isLive(relation);
    });
}

int FileState::validFavoriteRelations() const {
    const std::vector<FavoriteFolderRelation*> relations = folderRelations();
    return int(std::count_if(relations.begin(), relations.end(), [](const FavoriteFolderRelation* relation) {
        return relation->folder() && isLive(relation);
    }));
}

std::vector<FavoriteFolder*> FileState::favFolders() const {
    std::vector<FavoriteFolder*> folders;
    for (const FavoriteFolderRelation* relation : folderRelations()) {
        FavoriteFolder* folder = relation->folder();
        if (folder && isLive(relation) && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

void FileState::setFavFolders(const std::vector<FavoriteFolder*>& folders) {
    store::Context& context = *managedObjectContext();
    for (FavoriteFolderRelation* relation : folderRelations()) {
        context.deleteObject(relation);
    }
    for (FavoriteFolder* folder : folders) {
        addToFavoriteFolder(lookup::inContext(folder, context));
    }
}

void FileState::addToFavoriteFolder(FavoriteFolder* folder) {
    store::Context& context = *managedObjectContext();
    setFavorite(true);
    if (isInFavoriteFolder(folder)) {
        return;
    }

    // A favourite without folder that now goes into a folder stops being one without folder: its relation is
    // retired here and on the server. Every live one is retired, so that a duplicate cannot keep it alive.
    if (folder && isInFavoriteFolder(nullptr)) {
        for (FavoriteFolderRelation* relation : relationsWith(this, nullptr)) {
            if (isLive(relation)) {
                relation->setSynced(false);
                relation->setPretendDeletion(true);
                FavoriteRelationRemote::shared()->deleteFavoriteRelation(relation, {}, {});
            }
        }
    }

    FavoriteFolderRelation* relation = FavoriteFolderRelation::relationForFileState(this, folder, &context);
    if (!relation) {
        relation = context.insert<FavoriteFolderRelation>();
        relation->setFileState(this);
        relation->setFolder(folder);
    }
    relation->setPretendDeletion(false);
    relation->setSynced(false);

    const std::vector<FavoriteFolderRelation*> all = relationsWith(this, folder);
    for (FavoriteFolderRelation* each : all) {
        each->setSynced(false);
        each->setPretendDeletion(false);
    }
    deleteDuplicates(all, relation);
    lookup::saveLogged(context);
}

void FileState::removeFromFavoriteFolder(FavoriteFolder* folder) {
    if (!isInFavoriteFolder(folder)) {
        return;
    }
    store::Context& context = *managedObjectContext();
    const std::vector<FavoriteFolderRelation*> all = relationsWith(this, folder);
    for (FavoriteFolderRelation* relation : all) {
        relation->setSynced(false);
        relation->setPretendDeletion(true);
    }
    if (!all.empty()) {
        deleteDuplicates(all, all.front());
    }
    lookup::saveLogged(context);
    if (validFavoriteRelations() == 0) {
        setFavorite(false);
    }
}
