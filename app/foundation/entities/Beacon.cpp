/*
 * Defines the Beacon managed entity. entityDescription lists the attributes and the files relation
 * in the order of the header's Attribute and Relation enums. The typed accessors then read and
 * write each value by its enum position, through the ManagedObject helpers.
 */
#include "app/foundation/entities/Beacon.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"

#include <memory>

QString Beacon::entityName() {
    return QStringLiteral("Beacon");
}

store::EntityDescription Beacon::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // The order must match Attribute: serverID at kCmsID, then uuid, major, minor and name.
    // Inserting or reordering an entry here shifts every accessor onto the wrong value.
    entity.attributes = {
        schema::serverID(),   schema::text("uuid"), schema::optionalInteger("major"), schema::optionalInteger("minor"),
        schema::text("name"),
    };
    entity.relations = {
        schema::toMany("files", "File", "beacons"),
    };
    // The context calls this to make each fetched or inserted Beacon record.
    entity.factory = [] { return std::make_unique<Beacon>(); };
    return entity;
}

store::FetchRequest Beacon::fetchRequest() {
    return store::FetchRequest(entityName());
}

QString Beacon::description() const {
    // Text and numbers go through the schema describe helpers, so the output matches other
    // entities' descriptions.
    return QStringLiteral("<Beacon Name: %1, uuid: %2, major: %3, minor: %4>")
        .arg(schema::describedText(name()), schema::describedText(uuid()), schema::describedNumber(major()),
             schema::describedNumber(minor()));
}

std::optional<qint64> Beacon::cmsID() const {
    // Read by enum position, so this stays in step with serverID() only while the attribute list
    // keeps its order.
    return optionalInteger(kCmsID);
}
void Beacon::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString Beacon::uuid() const {
    return textValue(kUuid);
}
void Beacon::setUuid(const QString& value) {
    setValue(kUuid, value);
}

std::optional<qint64> Beacon::major() const {
    return optionalInteger(kMajor);
}
void Beacon::setMajor(std::optional<qint64> value) {
    setOptionalInteger(kMajor, value);
}

std::optional<qint64> Beacon::minor() const {
    return optionalInteger(kMinor);
}
void Beacon::setMinor(std::optional<qint64> value) {
    setOptionalInteger(kMinor, value);
}

QString Beacon::name() const {
    return textValue(kName);
}
void Beacon::setName(const QString& value) {
    setValue(kName, value);
}

std::vector<File*> Beacon::files() const {
    // Reads the relation at position kFiles and casts its members to File.
    return toManyAs<File>(kFiles);
}
void Beacon::addFilesObject(File* value) {
    // Adding and removing go through the relation's position; the inverse "beacons" is declared in
    // entityDescription.
    addToMany(kFiles, value);
}
void Beacon::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}
