/*
 * Declares the CategorySorting entity, which records where one category sits under one parent in
 * one locale, and maps its typed accessors onto the declared slots. The parent and the locale are
 * kept as plain ids and found by value. Only the category itself is a relation, with sortings as
 * its inverse on FileCategory.
 */
#include "app/foundation/entities/CategorySorting.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FileCategory.h"

#include <memory>

QString CategorySorting::entityName() {
    return QStringLiteral("CategorySorting");
}

store::EntityDescription CategorySorting::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // Listed in the order of the header's Attribute enum. schema::serverID() takes the kCmsID
    // slot, which is read back through optionalInteger.
    entity.attributes = {
        schema::serverID(),          schema::integer("parentCategoryID"),
        schema::integer("localeID"), schema::integer("position"),
        schema::date("created"),     schema::date("modified"),
    };
    entity.relations = {
        schema::toOne("category", "FileCategory", "sortings"),
    };
    entity.factory = [] { return std::make_unique<CategorySorting>(); };
    return entity;
}

store::FetchRequest CategorySorting::fetchRequest() {
    return store::FetchRequest(entityName());
}

// Returned as std::optional. sortingWithID only ever stores a present id here.
std::optional<qint64> CategorySorting::cmsID() const {
    return optionalInteger(kCmsID);
}
void CategorySorting::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

qint64 CategorySorting::parentCategoryID() const {
    return integerValue(kParentCategoryID);
}
void CategorySorting::setParentCategoryID(qint64 value) {
    setValue(kParentCategoryID, QVariant::fromValue(value));
}

qint64 CategorySorting::localeID() const {
    return integerValue(kLocaleID);
}
void CategorySorting::setLocaleID(qint64 value) {
    setValue(kLocaleID, QVariant::fromValue(value));
}

qint64 CategorySorting::position() const {
    return integerValue(kPosition);
}
void CategorySorting::setPosition(qint64 value) {
    setValue(kPosition, QVariant::fromValue(value));
}

QDateTime CategorySorting::created() const {
    return dateValue(kCreated);
}
void CategorySorting::setCreated(const QDateTime& value) {
    setValue(kCreated, value);
}

QDateTime CategorySorting::modified() const {
    return dateValue(kModified);
}
void CategorySorting::setModified(const QDateTime& value) {
    setValue(kModified, value);
}

FileCategory* CategorySorting::category() const {
    return toOneAs<FileCategory>(kCategory);
}
void CategorySorting::setCategory(FileCategory* value) {
    setToOne(kCategory, value);
}
