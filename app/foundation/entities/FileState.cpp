/*
 * Describes the FileState record to the store and gives typed access to its flags, positions and
 * relations. The Attribute and Relation enums index the lists built in entityDescription(), so the
 * order of entries there is part of the contract. The favourite logic in FileStateFavorites.cpp
 * builds on folderRelations(), favorite() and the relations' pretendDeletion flags.
 */
#include "app/foundation/entities/FileState.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/User.h"

#include <memory>

QString FileState::entityName() {
    return QStringLiteral("FileState");
}

store::EntityDescription FileState::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // Positions 0 to 4 are kFavorite, kRead, kPosition, kSortIdManual and kPretendDeletion.
    // position is optional, while sortIdManual is a plain integer.
    entity.attributes = {
        schema::flag("favorite"),
        schema::flag("read"),
        schema::optionalInteger("position"),
        schema::integer("sortIdManual"),
        schema::flag("pretendDeletion"),
    };
    // The order is kFile, kUser, kFolderRelations, kSortings. folderRelations cascades, so
    // deleting a state also deletes its FavoriteFolderRelation records. "sortings" pairs with
    // FileSorting's "fileState", which makes it one-to-one.
    entity.relations = {
        schema::toOne("file", "File", "fileStates"),
        schema::toOne("user", "User", "fileStates"),
        schema::toMany("folderRelations", "FavoriteFolderRelation", "fileState", store::DeleteRule::Cascade),
        schema::toOne("sortings", "FileSorting", "fileState"),
    };
    // This index leads with file, for reaching one file's states or one file and user together.
    entity.indexes.push_back({QStringLiteral("file"), QStringLiteral("user")});
    // The shelf lists one user's states and joins each to its file: with the file in the same index, that walk never
    // reads the state rows themselves.
    entity.indexes.push_back({QStringLiteral("user"), QStringLiteral("file")});
    entity.factory = [] { return std::make_unique<FileState>(); };
    return entity;
}

store::FetchRequest FileState::fetchRequest() {
    return store::FetchRequest(entityName());
}

bool FileState::favorite() const {
    return flagValue(kFavorite);
}
void FileState::setFavorite(bool value) {
    // The bool is stored as a QVariant holding a bool. favorite() reads it back through flagValue.
    setValue(kFavorite, QVariant(value));
}

bool FileState::read() const {
    return flagValue(kRead);
}
void FileState::setRead(bool value) {
    setValue(kRead, QVariant(value));
}

std::optional<qint64> FileState::position() const {
    return optionalInteger(kPosition);
}
void FileState::setPosition(std::optional<qint64> value) {
    // setOptionalInteger is used so that a cleared position is stored as absent, unlike
    // sortIdManual.
    setOptionalInteger(kPosition, value);
}

qint64 FileState::sortIdManual() const {
    return integerValue(kSortIdManual);
}
void FileState::setSortIdManual(qint64 value) {
    setValue(kSortIdManual, QVariant::fromValue(value));
}

bool FileState::pretendDeletion() const {
    return flagValue(kPretendDeletion);
}
void FileState::setPretendDeletion(bool value) {
    setValue(kPretendDeletion, QVariant(value));
}

File* FileState::file() const {
    return toOneAs<File>(kFile);
}
void FileState::setFile(File* value) {
    setToOne(kFile, value);
}

User* FileState::user() const {
    return toOneAs<User>(kUser);
}
void FileState::setUser(User* value) {
    setToOne(kUser, value);
}

// The result is a std::vector copy. Callers such as setFavFolders can therefore delete relations
// while iterating over it.
std::vector<FavoriteFolderRelation*> FileState::folderRelations() const {
    return toManyAs<FavoriteFolderRelation>(kFolderRelations);
}
void FileState::addFolderRelationsObject(FavoriteFolderRelation* value) {
    // Both add and remove act on the kFolderRelations position of the to-many relation.
    addToMany(kFolderRelations, value);
}
void FileState::removeFolderRelationsObject(FavoriteFolderRelation* value) {
    removeToMany(kFolderRelations, value);
}

// The result is a single record despite the plural name, via toOneAs on kSortings.
FileSorting* FileState::sortings() const {
    return toOneAs<FileSorting>(kSortings);
}
void FileState::setSortings(FileSorting* value) {
    setToOne(kSortings, value);
}
