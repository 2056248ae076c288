/*
 * Declares the CustomerLocation entity, a named customer place with coordinates, and maps its
 * typed accessors onto the declared slots in the order of the header's enums. A location links to
 * many files and to many location groups, and both relations name customers as their inverse.
 * Relation members come back as vectors from toManyAs and change through the add and remove calls.
 */
#include "app/foundation/entities/CustomerLocation.h"

#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"

#include <memory>

QString CustomerLocation::entityName() {
    return QStringLiteral("CustomerLocation");
}

store::EntityDescription CustomerLocation::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // schema::serverID() fills the kCmsID slot, so cmsID() reads the server's id through
    // optionalInteger.
    entity.attributes = {
        schema::serverID(),
        schema::text("name"),
        schema::text("latitude"),
        schema::text("longitude"),
    };
    // No delete rule is passed here, unlike Contact's cascading lists.
    entity.relations = {
        schema::toMany("files", "File", "customers"),
        schema::toMany("groups", "CustomerLocationGroup", "customers"),
    };
    entity.factory = [] { return std::make_unique<CustomerLocation>(); };
    return entity;
}

store::FetchRequest CustomerLocation::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> CustomerLocation::cmsID() const {
    return optionalInteger(kCmsID);
}
void CustomerLocation::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString CustomerLocation::name() const {
    return textValue(kName);
}
void CustomerLocation::setName(const QString& value) {
    setValue(kName, value);
}

QString CustomerLocation::latitude() const {
    return textValue(kLatitude);
}
void CustomerLocation::setLatitude(const QString& value) {
    setValue(kLatitude, value);
}

QString CustomerLocation::longitude() const {
    return textValue(kLongitude);
}
void CustomerLocation::setLongitude(const QString& value) {
    setValue(kLongitude, value);
}

std::vector<File*> CustomerLocation::files() const {
    return toManyAs<File>(kFiles);
}
void CustomerLocation::addFilesObject(File* value) {
    addToMany(kFiles, value);
}
void CustomerLocation::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}

std::vector<CustomerLocationGroup*> CustomerLocation::groups() const {
    return toManyAs<CustomerLocationGroup>(kGroups);
}
void CustomerLocation::addGroupsObject(CustomerLocationGroup* value) {
    addToMany(kGroups, value);
}
void CustomerLocation::removeGroupsObject(CustomerLocationGroup* value) {
    removeToMany(kGroups, value);
}
