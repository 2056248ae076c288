/*
 * Describes the User entity to the store and gives typed access to its values and relations.
 * entityDescription lists four attributes in the order of the Attribute enum and six to-many
 * relations in the order of Relation, since the accessors address values by those positions. Each
 * relation names its inverse on the other entity: users on FileCategory, File and Locale, and user
 * on FileState, FavoriteFolder and ShareFile. The accessors only pass through to the ManagedObject
 * helpers.
 */
#include "app/foundation/entities/User.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"

#include <memory>

QString User::entityName() {
    return QStringLiteral("User");
}

store::EntityDescription User::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    entity.attributes = {
        schema::serverID(),
        schema::indexed(schema::text("username")),
        schema::text("passwordHash"),
        schema::text("secret"),
    };
    // This order must match the Relation enum: kCategories is position 0 and kShareFiles position
    // 5.
    entity.relations = {
        schema::toMany("categories", "FileCategory", "users"),
        schema::toMany("files", "File", "users"),
        schema::toMany("locales", "Locale", "users"),
        schema::toMany("fileStates", "FileState", "user"),
        schema::toMany("favoriteFolders", "FavoriteFolder", "user"),
        schema::toMany("shareFiles", "ShareFile", "user"),
    };
    // The factory makes the context hand out User objects, so fetches typed as User get this
    // class.
    entity.factory = [] { return std::make_unique<User>(); };
    return entity;
}

store::FetchRequest User::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> User::cmsID() const {
    return optionalInteger(kCmsID);
}
void User::setCmsID(std::optional<qint64> value) {
    // cmsID is optional, so a user record can be kept without a server id.
    setOptionalInteger(kCmsID, value);
}

QString User::username() const {
    return textValue(kUsername);
}
void User::setUsername(const QString& value) {
    setValue(kUsername, value);
}

QString User::passwordHash() const {
    return textValue(kPasswordHash);
}
void User::setPasswordHash(const QString& value) {
    setValue(kPasswordHash, value);
}

QString User::secret() const {
    return textValue(kSecret);
}
void User::setSecret(const QString& value) {
    setValue(kSecret, value);
}

// The three functions of each relation differ only in the Relation position they pass and the type
// toManyAs casts to.
std::vector<FileCategory*> User::categories() const {
    return toManyAs<FileCategory>(kCategories);
}
void User::addCategoriesObject(FileCategory* value) {
    addToMany(kCategories, value);
}
void User::removeCategoriesObject(FileCategory* value) {
    removeToMany(kCategories, value);
}

std::vector<File*> User::files() const {
    return toManyAs<File>(kFiles);
}
void User::addFilesObject(File* value) {
    addToMany(kFiles, value);
}
void User::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}

std::vector<Locale*> User::locales() const {
    return toManyAs<Locale>(kLocales);
}
void User::addLocalesObject(Locale* value) {
    addToMany(kLocales, value);
}
void User::removeLocalesObject(Locale* value) {
    removeToMany(kLocales, value);
}

std::vector<FileState*> User::fileStates() const {
    return toManyAs<FileState>(kFileStates);
}
void User::addFileStatesObject(FileState* value) {
    addToMany(kFileStates, value);
}
void User::removeFileStatesObject(FileState* value) {
    removeToMany(kFileStates, value);
}

std::vector<FavoriteFolder*> User::favoriteFolders() const {
    return toManyAs<FavoriteFolder>(kFavoriteFolders);
}
void User::addFavoriteFoldersObject(FavoriteFolder* value) {
    addToMany(kFavoriteFolders, value);
}
void User::removeFavoriteFoldersObject(FavoriteFolder* value) {
    removeToMany(kFavoriteFolders, value);
}

std::vector<ShareFile*> User::shareFiles() const {
    return toManyAs<ShareFile>(kShareFiles);
}
void User::addShareFilesObject(ShareFile* value) {
    addToMany(kShareFiles, value);
}
void User::removeShareFilesObject(ShareFile* value) {
    removeToMany(kShareFiles, value);
}
