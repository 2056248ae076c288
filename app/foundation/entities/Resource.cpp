/*
 * Describes the Resource entity of the content module: a media asset with a server id, url, local
 * path, size, type, position, pdf page, title and downloaded flag. It has a to-one link to a File,
 * whose inverse is the File's resources. Every accessor here reads or writes by a position from
 * Resource.h's Attribute enum, running from kCmsID to kDownloaded.
 */
#include "app/foundation/entities/Resource.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"

#include <memory>

QString Resource::entityName() {
    return QStringLiteral("Resource");
}

store::EntityDescription Resource::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // The list is laid out three to a row, but it still gives one position per attribute, nine in
    // all, in the enum's order. Inserting an entry in the middle would shift every later accessor
    // onto the wrong value.
    entity.attributes = {
        schema::serverID(),         schema::text("url"),     schema::text("path"),
        schema::integer("size"),    schema::integer("type"), schema::integer("position"),
        schema::integer("pdfPage"), schema::text("title"),   schema::flag("downloaded"),
    };
    entity.relations = {
        schema::toOne("file", "File", "resources"),
    };
    entity.factory = [] { return std::make_unique<Resource>(); };
    return entity;
}

store::FetchRequest Resource::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> Resource::cmsID() const {
    return optionalInteger(kCmsID);
}
void Resource::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString Resource::url() const {
    return textValue(kUrl);
}
void Resource::setUrl(const QString& value) {
    setValue(kUrl, value);
}

QString Resource::path() const {
    return textValue(kPath);
}
void Resource::setPath(const QString& value) {
    setValue(kPath, value);
}

qint64 Resource::size() const {
    return integerValue(kSize);
}
void Resource::setSize(qint64 value) {
    // size, type, position and pdfPage are each stored as a 64-bit integer wrapped with
    // QVariant::fromValue. pdfPage is 0 when no annotation uses the asset.
    setValue(kSize, QVariant::fromValue(value));
}

qint64 Resource::type() const {
    return integerValue(kType);
}
void Resource::setType(qint64 value) {
    setValue(kType, QVariant::fromValue(value));
}

qint64 Resource::position() const {
    return integerValue(kPosition);
}
void Resource::setPosition(qint64 value) {
    setValue(kPosition, QVariant::fromValue(value));
}

qint64 Resource::pdfPage() const {
    return integerValue(kPdfPage);
}
void Resource::setPdfPage(qint64 value) {
    setValue(kPdfPage, QVariant::fromValue(value));
}

QString Resource::title() const {
    return textValue(kTitle);
}
void Resource::setTitle(const QString& value) {
    setValue(kTitle, value);
}

bool Resource::downloaded() const {
    return flagValue(kDownloaded);
}
void Resource::setDownloaded(bool value) {
    // The bool is wrapped in a QVariant so that it is stored as the flag that flagValue() reads
    // back.
    setValue(kDownloaded, QVariant(value));
}

File* Resource::file() const {
    return toOneAs<File>(kFile);
}
void Resource::setFile(File* value) {
    // This link is the asset's single File. The entity description names resources as its inverse
    // on the File side.
    setToOne(kFile, value);
}
