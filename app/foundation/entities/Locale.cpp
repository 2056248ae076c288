/*
 * Describes the Locale record to the store and gives typed access to its server id, title, ISO
 * codes and relations. entityDescription() lists the attributes and relations, and each accessor
 * addresses its value by a k-constant such as kTitle. The to-many accessors hand back copies of
 * the related records, and records are linked or unlinked one at a time through the add and remove
 * methods.
 */
#include "app/foundation/entities/Locale.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/User.h"

#include <memory>

QString Locale::entityName() {
    return QStringLiteral("Locale");
}

store::EntityDescription Locale::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // The order is serverID() for cmsID, then title, iso_full, iso5 and iso2. Only title is
    // declared with schema::sortedText.
    entity.attributes = {
        schema::serverID(),   schema::sortedText("title"), schema::text("iso_full"),
        schema::text("iso5"), schema::text("iso2"),
    };
    // Each third argument must name the relation declared on the other entity, such as "locales"
    // on User and File. "imprint" pairs with Imprint's to-one "locale".
    entity.relations = {
        schema::toMany("users", "User", "locales"),    schema::toMany("categories", "FileCategory", "locale"),
        schema::toMany("files", "File", "locales"),    schema::toMany("favoriteFolders", "FavoriteFolder", "locale"),
        schema::toOne("imprint", "Imprint", "locale"),
    };
    // The factory is what makes the store hand out Locale objects for this entity.
    entity.factory = [] { return std::make_unique<Locale>(); };
    return entity;
}

store::FetchRequest Locale::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> Locale::cmsID() const {
    return optionalInteger(kCmsID);
}
void Locale::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString Locale::title() const {
    return textValue(kTitle);
}
void Locale::setTitle(const QString& value) {
    setValue(kTitle, value);
}

QString Locale::iso_full() const {
    return textValue(kIso_full);
}
void Locale::setIso_full(const QString& value) {
    setValue(kIso_full, value);
}

QString Locale::iso5() const {
    return textValue(kIso5);
}
void Locale::setIso5(const QString& value) {
    setValue(kIso5, value);
}

QString Locale::iso2() const {
    return textValue(kIso2);
}
void Locale::setIso2(const QString& value) {
    setValue(kIso2, value);
}

// The std::vector is returned by value. Adding or removing users while iterating the result
// therefore does not disturb the loop.
std::vector<User*> Locale::users() const {
    return toManyAs<User>(kUsers);
}
// Adding and removing act on the kUsers position through addToMany and removeToMany. The
// categories, files and favourite folders below follow the same pattern.
void Locale::addUsersObject(User* value) {
    addToMany(kUsers, value);
}
void Locale::removeUsersObject(User* value) {
    removeToMany(kUsers, value);
}

std::vector<FileCategory*> Locale::categories() const {
    return toManyAs<FileCategory>(kCategories);
}
void Locale::addCategoriesObject(FileCategory* value) {
    addToMany(kCategories, value);
}
void Locale::removeCategoriesObject(FileCategory* value) {
    removeToMany(kCategories, value);
}

std::vector<File*> Locale::files() const {
    return toManyAs<File>(kFiles);
}
void Locale::addFilesObject(File* value) {
    addToMany(kFiles, value);
}
void Locale::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}

std::vector<FavoriteFolder*> Locale::favoriteFolders() const {
    return toManyAs<FavoriteFolder>(kFavoriteFolders);
}
void Locale::addFavoriteFoldersObject(FavoriteFolder* value) {
    addToMany(kFavoriteFolders, value);
}
void Locale::removeFavoriteFoldersObject(FavoriteFolder* value) {
    removeToMany(kFavoriteFolders, value);
}

// This is the single Imprint linked through kImprint, read as an Imprint* by toOneAs.
Imprint* Locale::imprint() const {
    return toOneAs<Imprint>(kImprint);
}
void Locale::setImprint(Imprint* value) {
    setToOne(kImprint, value);
}
