/*
 * Describes the FileCategory entity to the store and maps its typed accessors onto that
 * description. entityDescription lists attributes and relations in the same order as the Attribute
 * and Relation enums, so each getter and setter reaches its value by enum position alone. Its
 * factory makes a context hand out FileCategory objects. Every relation is declared together with
 * its inverse on the other entity, and subcategories and supercategories are declared as each
 * other's inverse.
 */
#include "app/foundation/entities/FileCategory.h"

#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"

#include <memory>

QString FileCategory::entityName() {
    return QStringLiteral("FileCategory");
}

store::EntityDescription FileCategory::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // The order of these entries must stay that of the Attribute enum (kCmsID, kName, kLocaleID,
    // kModified, kPosition); reordering or inserting one moves every accessor onto another value.
    entity.attributes = {
        schema::serverID(),       schema::sortedText("name"),  schema::indexed(schema::integer("localeID")),
        schema::date("modified"), schema::integer("position"),
    };
    // Kept in the order of the Relation enum for the same reason; the third argument names the
    // inverse relation on the target entity, which the store keeps in step.
    entity.relations = {
        schema::toMany("files", "File", "categories"),
        schema::toOne("locale", "Locale", "categories"),
        schema::toMany("users", "User", "categories"),
        schema::toMany("subcategories", "FileCategory", "supercategories"),
        schema::toMany("supercategories", "FileCategory", "subcategories"),
        schema::toMany("sortings", "CategorySorting", "category"),
    };
    // A composite index on cmsID and locale, the pair that tells one category apart, since one
    // cmsID recurs once per locale.
    entity.indexes.push_back({QStringLiteral("cmsID"), QStringLiteral("locale")});
    entity.factory = [] { return std::make_unique<FileCategory>(); };
    return entity;
}

store::FetchRequest FileCategory::fetchRequest() {
    return store::FetchRequest(entityName());
}

// Read as an optional, so an unset id stays distinct from 0.
std::optional<qint64> FileCategory::cmsID() const {
    return optionalInteger(kCmsID);
}
void FileCategory::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString FileCategory::name() const {
    return textValue(kName);
}
void FileCategory::setName(const QString& value) {
    setValue(kName, value);
}

qint64 FileCategory::localeID() const {
    return integerValue(kLocaleID);
}
void FileCategory::setLocaleID(qint64 value) {
    // fromValue keeps the full 64-bit value in the variant.
    setValue(kLocaleID, QVariant::fromValue(value));
}

QDateTime FileCategory::modified() const {
    return dateValue(kModified);
}
void FileCategory::setModified(const QDateTime& value) {
    setValue(kModified, value);
}

qint64 FileCategory::position() const {
    return integerValue(kPosition);
}
void FileCategory::setPosition(qint64 value) {
    setValue(kPosition, QVariant::fromValue(value));
}

// Each to-many accessor returns the relation's members cast to the target class; add and remove go
// through the store, which updates the inverse relation.
std::vector<File*> FileCategory::files() const {
    return toManyAs<File>(kFiles);
}
void FileCategory::addFilesObject(File* value) {
    addToMany(kFiles, value);
}
void FileCategory::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}

Locale* FileCategory::locale() const {
    return toOneAs<Locale>(kLocale);
}
void FileCategory::setLocale(Locale* value) {
    setToOne(kLocale, value);
}

std::vector<User*> FileCategory::users() const {
    return toManyAs<User>(kUsers);
}
void FileCategory::addUsersObject(User* value) {
    addToMany(kUsers, value);
}
void FileCategory::removeUsersObject(User* value) {
    removeToMany(kUsers, value);
}

std::vector<FileCategory*> FileCategory::subcategories() const {
    return toManyAs<FileCategory>(kSubcategories);
}
void FileCategory::addSubcategoriesObject(FileCategory* value) {
    addToMany(kSubcategories, value);
}
void FileCategory::removeSubcategoriesObject(FileCategory* value) {
    removeToMany(kSubcategories, value);
}

std::vector<FileCategory*> FileCategory::supercategories() const {
    return toManyAs<FileCategory>(kSupercategories);
}
void FileCategory::addSupercategoriesObject(FileCategory* value) {
    addToMany(kSupercategories, value);
}
void FileCategory::removeSupercategoriesObject(FileCategory* value) {
    removeToMany(kSupercategories, value);
}

// The CategorySorting records whose category is this one, by the inverse declared above.
std::vector<CategorySorting*> FileCategory::sortings() const {
    return toManyAs<CategorySorting>(kSortings);
}
void FileCategory::addSortingsObject(CategorySorting* value) {
    addToMany(kSortings, value);
}
void FileCategory::removeSortingsObject(CategorySorting* value) {
    removeToMany(kSortings, value);
}
