/*
 * Describes the FileSorting record to the store and gives typed access to its values and
 * relations. entityDescription() builds the attribute and relation lists in the order of the
 * Attribute and Relation enums, and each accessor reads or writes through that position with the
 * ManagedObject helpers. The cmsID and categoryID values are held as std::optional, so callers can
 * tell an absent value from any number.
 */
#include "app/foundation/entities/FileSorting.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"

#include <memory>

QString FileSorting::entityName() {
    return QStringLiteral("FileSorting");
}

store::EntityDescription FileSorting::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // The order must match the Attribute enum: serverID() is position 0 and so kCmsID, fileID is
    // 1, and so on up to modified at 6. Moving an entry without the enum would make each accessor
    // read its neighbour's value.
    entity.attributes = {
        schema::serverID(),          schema::integer("fileID"),   schema::optionalInteger("categoryID"),
        schema::integer("localeID"), schema::integer("position"), schema::date("created"),
        schema::date("modified"),
    };
    // Positions 0 and 1 are kFiles and kFileState. The third argument names the inverse relation,
    // which FileState declares as "sortings".
    entity.relations = {
        schema::toOne("files", "File", "fileSortings"),
        schema::toOne("fileState", "FileState", "sortings"),
    };
    // These are the three keys that sortingRequest in FileSortingLookup.cpp compares for equality.
    entity.indexes.push_back({QStringLiteral("fileID"), QStringLiteral("categoryID"), QStringLiteral("localeID")});
    // The factory is what makes the store hand out FileSorting objects rather than plain
    // ManagedObjects.
    entity.factory = [] { return std::make_unique<FileSorting>(); };
    return entity;
}

store::FetchRequest FileSorting::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> FileSorting::cmsID() const {
    return optionalInteger(kCmsID);
}
void FileSorting::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

qint64 FileSorting::fileID() const {
    return integerValue(kFileID);
}
void FileSorting::setFileID(qint64 value) {
    // QVariant::fromValue keeps the full qint64.
    setValue(kFileID, QVariant::fromValue(value));
}

std::optional<qint64> FileSorting::categoryID() const {
    return optionalInteger(kCategoryID);
}
void FileSorting::setCategoryID(std::optional<qint64> value) {
    setOptionalInteger(kCategoryID, value);
}

qint64 FileSorting::localeID() const {
    return integerValue(kLocaleID);
}
void FileSorting::setLocaleID(qint64 value) {
    setValue(kLocaleID, QVariant::fromValue(value));
}

qint64 FileSorting::position() const {
    return integerValue(kPosition);
}
void FileSorting::setPosition(qint64 value) {
    setValue(kPosition, QVariant::fromValue(value));
}

QDateTime FileSorting::created() const {
    return dateValue(kCreated);
}
void FileSorting::setCreated(const QDateTime& value) {
    setValue(kCreated, value);
}

QDateTime FileSorting::modified() const {
    return dateValue(kModified);
}
void FileSorting::setModified(const QDateTime& value) {
    setValue(kModified, value);
}

File* FileSorting::files() const {
    // toOneAs returns the related record as a File*.
    return toOneAs<File>(kFiles);
}
void FileSorting::setFiles(File* value) {
    setToOne(kFiles, value);
}

FileState* FileSorting::fileState() const {
    return toOneAs<FileState>(kFileState);
}
void FileSorting::setFileState(FileState* value) {
    setToOne(kFileState, value);
}
