/*
 * Describes the FavoriteFolderRelation entity, which joins one document's FileState to one
 * favourite folder or to none, and gives typed access to its values and both links. Its
 * soft-deletion setter sets only the flag, so whoever soft-deletes a relation also has to mark it
 * unsynced.
 */
#include "app/foundation/entities/FavoriteFolderRelation.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FileState.h"

#include <memory>

QString FavoriteFolderRelation::entityName() {
    return QStringLiteral("FavoriteFolderRelation");
}

store::EntityDescription FavoriteFolderRelation::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // The flags are required, so a new relation reads as unsynced and not deleted until they are
    // set.
    entity.attributes = {
        schema::serverID(),
        schema::flag("synced"),
        schema::flag("pretendDeletion"),
    };
    // Both links are to-one, with Nullify: deleting a relation only drops it from the lists of its
    // folder and its state.
    entity.relations = {
        schema::toOne("fileState", "FileState", "folderRelations"),
        schema::toOne("folder", "FavoriteFolder", "fileRelations"),
    };
    // A compound index on the pair that relationForFileState() filters by.
    entity.indexes.push_back({QStringLiteral("fileState"), QStringLiteral("folder")});
    entity.factory = [] { return std::make_unique<FavoriteFolderRelation>(); };
    return entity;
}

store::FetchRequest FavoriteFolderRelation::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> FavoriteFolderRelation::cmsID() const {
    return optionalInteger(kCmsID);
}
void FavoriteFolderRelation::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

bool FavoriteFolderRelation::synced() const {
    return flagValue(kSynced);
}
void FavoriteFolderRelation::setSynced(bool value) {
    setValue(kSynced, QVariant(value));
}

bool FavoriteFolderRelation::pretendDeletion() const {
    return flagValue(kPretendDeletion);
}
// Sets only the flag. FavoriteFolder::setPretendDeletion() marks each relation unsynced
// separately.
void FavoriteFolderRelation::setPretendDeletion(bool value) {
    setValue(kPretendDeletion, QVariant(value));
}

FileState* FavoriteFolderRelation::fileState() const {
    return toOneAs<FileState>(kFileState);
}
void FavoriteFolderRelation::setFileState(FileState* value) {
    setToOne(kFileState, value);
}

FavoriteFolder* FavoriteFolderRelation::folder() const {
    return toOneAs<FavoriteFolder>(kFolder);
}
void FavoriteFolderRelation::setFolder(FavoriteFolder* value) {
    setToOne(kFolder, value);
}
