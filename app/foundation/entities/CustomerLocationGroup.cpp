/*
 * Describes the CustomerLocationGroup entity to the store and gives typed access to its record
 * values. entityDescription() lists a server id and a name, plus to-many links to customer sites
 * and to files. The accessors read and write those slots by the header's enum positions, so the
 * order of both lists here must stay in step with that enum. The inverse names pair each link with
 * CustomerLocation.groups and File.customerGroups.
 */
#include "app/foundation/entities/CustomerLocationGroup.h"

#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"

#include <memory>

QString CustomerLocationGroup::entityName() {
    return QStringLiteral("CustomerLocationGroup");
}

store::EntityDescription CustomerLocationGroup::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // The order sets the positions: serverID() is kCmsID (0) and name is kName (1).
    entity.attributes = {
        schema::serverID(),
        schema::text("name"),
    };
    // kCustomers is 0 and kFiles is 1. Both links are many-to-many, so a site can sit in several
    // groups and a group can hold several sites.
    entity.relations = {
        schema::toMany("customers", "CustomerLocation", "groups"),
        schema::toMany("files", "File", "customerGroups"),
    };
    entity.factory = [] { return std::make_unique<CustomerLocationGroup>(); };
    return entity;
}

store::FetchRequest CustomerLocationGroup::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> CustomerLocationGroup::cmsID() const {
    return optionalInteger(kCmsID);
}
void CustomerLocationGroup::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString CustomerLocationGroup::name() const {
    return textValue(kName);
}
void CustomerLocationGroup::setName(const QString& value) {
    setValue(kName, value);
}

std::vector<CustomerLocation*> CustomerLocationGroup::customers() const {
    return toManyAs<CustomerLocation>(kCustomers);
}
void CustomerLocationGroup::addCustomersObject(CustomerLocation* value) {
    addToMany(kCustomers, value);
}
void CustomerLocationGroup::removeCustomersObject(CustomerLocation* value) {
    removeToMany(kCustomers, value);
}

std::vector<File*> CustomerLocationGroup::files() const {
    return toManyAs<File>(kFiles);
}
void CustomerLocationGroup::addFilesObject(File* value) {
    addToMany(kFiles, value);
}
void CustomerLocationGroup::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}
