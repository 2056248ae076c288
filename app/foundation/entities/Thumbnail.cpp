/*
 * Describes the Thumbnail entity to the store and gives typed access to its values.
 * entityDescription lists the attributes in the order of the Attribute enum and the one relation
 * in the order of Relation, since each accessor reads and writes its value by that position; the
 * files relation names thumbnail as its inverse on File. Every getter and setter only passes
 * through to the ManagedObject value helpers.
 */
#include "app/foundation/entities/Thumbnail.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"

#include <memory>

QString Thumbnail::entityName() {
    return QStringLiteral("Thumbnail");
}

store::EntityDescription Thumbnail::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // Adding or moving an attribute here shifts the positions the enum names, so the enum must
    // change with it, in the same order.
    entity.attributes = {
        schema::serverID(),      schema::text("fileURL"),  schema::text("filePath"),   schema::text("smallFilePath"),
        schema::integer("size"), schema::date("modified"), schema::flag("downloaded"),
    };
    entity.relations = {
        schema::toMany("files", "File", "thumbnail"),
    };
    // The factory makes the context build a Thumbnail rather than a plain ManagedObject, so
    // fetched records can be used as this class.
    entity.factory = [] { return std::make_unique<Thumbnail>(); };
    return entity;
}

store::FetchRequest Thumbnail::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> Thumbnail::cmsID() const {
    return optionalInteger(kCmsID);
}
void Thumbnail::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString Thumbnail::fileURL() const {
    return textValue(kFileURL);
}
void Thumbnail::setFileURL(const QString& value) {
    setValue(kFileURL, value);
}

QString Thumbnail::filePath() const {
    return textValue(kFilePath);
}
void Thumbnail::setFilePath(const QString& value) {
    setValue(kFilePath, value);
}

QString Thumbnail::smallFilePath() const {
    return textValue(kSmallFilePath);
}
void Thumbnail::setSmallFilePath(const QString& value) {
    setValue(kSmallFilePath, value);
}

qint64 Thumbnail::size() const {
    return integerValue(kSize);
}
void Thumbnail::setSize(qint64 value) {
    setValue(kSize, QVariant::fromValue(value));
}

QDateTime Thumbnail::modified() const {
    return dateValue(kModified);
}
void Thumbnail::setModified(const QDateTime& value) {
    setValue(kModified, value);
}

bool Thumbnail::downloaded() const {
    return flagValue(kDownloaded);
}
void Thumbnail::setDownloaded(bool value) {
    setValue(kDownloaded, QVariant(value));
}

std::vector<File*> Thumbnail::files() const {
    return toManyAs<File>(kFiles);
}
void Thumbnail::addFilesObject(File* value) {
    addToMany(kFiles, value);
}
void Thumbnail::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}
