/*
 * Describes the FavoriteFolder entity and gives typed access to its values and links. The folder
 * operations and the pretendDeletion setter are defined with the other folder edits. A folder
 * belongs to one user and one locale and owns the FavoriteFolderRelation records that place
 * documents in it.
 */
#include "app/foundation/entities/FavoriteFolder.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"

#include <memory>

QString FavoriteFolder::entityName() {
    return QStringLiteral("FavoriteFolder");
}

store::EntityDescription FavoriteFolder::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // Both flags are required, so a folder that never set them reads as unsynced and not deleted,
    // and a "= 0" query still finds it.
    entity.attributes = {
        schema::serverID(),
        schema::sortedText("title"),
        schema::flag("synced"),
        schema::flag("pretendDeletion"),
    };
    // Cascade on fileRelations means deleting a folder deletes its relations too, which
    // removeFavoriteFolder() relies on. User and locale use Nullify, so deleting a folder only
    // detaches it from them.
    entity.relations = {
        schema::toOne("user", "User", "favoriteFolders"),
        schema::toOne("locale", "Locale", "favoriteFolders"),
        schema::toMany("fileRelations", "FavoriteFolderRelation", "folder", store::DeleteRule::Cascade),
    };
    entity.factory = [] { return std::make_unique<FavoriteFolder>(); };
    return entity;
}

store::FetchRequest FavoriteFolder::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> FavoriteFolder::cmsID() const {
    return optionalInteger(kCmsID);
}
void FavoriteFolder::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString FavoriteFolder::title() const {
    return textValue(kTitle);
}
void FavoriteFolder::setTitle(const QString& value) {
    setValue(kTitle, value);
}

bool FavoriteFolder::synced() const {
    return flagValue(kSynced);
}
void FavoriteFolder::setSynced(bool value) {
    setValue(kSynced, QVariant(value));
}

// Only the getter is here. The setter also marks the folder unsynced, soft-deletes its relations
// and saves, so it sits with the operations.
bool FavoriteFolder::pretendDeletion() const {
    return flagValue(kPretendDeletion);
}

User* FavoriteFolder::user() const {
    return toOneAs<User>(kUser);
}
void FavoriteFolder::setUser(User* value) {
    setToOne(kUser, value);
}

Locale* FavoriteFolder::locale() const {
    return toOneAs<Locale>(kLocale);
}
void FavoriteFolder::setLocale(Locale* value) {
    setToOne(kLocale, value);
}

std::vector<FavoriteFolderRelation*> FavoriteFolder::fileRelations() const {
    return toManyAs<FavoriteFolderRelation>(kFileRelations);
}
void FavoriteFolder::addFileRelationsObject(FavoriteFolderRelation* value) {
    addToMany(kFileRelations, value);
}
void FavoriteFolder::removeFileRelationsObject(FavoriteFolderRelation* value) {
    removeToMany(kFileRelations, value);
}
