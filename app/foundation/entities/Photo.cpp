/*
 * Describes the Photo entity of the sales module, which holds raw image bytes and a synced flag,
 * and gives typed access to these values. A Photo has a to-one link to a Contact, whose inverse is
 * the Contact's photos. The accessors address values through kData, kSynced and kContact, so the
 * order of entity.attributes and entity.relations fixes what each accessor reads.
 */
#include "app/foundation/entities/Photo.h"

#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/EntitySchema.h"

#include <memory>

QString Photo::entityName() {
    return QStringLiteral("Photo");
}

store::EntityDescription Photo::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kSalesModule);
    entity.attributes = {
        schema::bytes("data"),
        schema::flag("synced"),
    };
    entity.relations = {
        schema::toOne("contact", "Contact", "photos"),
    };
    // The factory lets a context create Photo objects for the records it inserts or fetches.
    entity.factory = [] { return std::make_unique<Photo>(); };
    return entity;
}

store::FetchRequest Photo::fetchRequest() {
    return store::FetchRequest(entityName());
}

QByteArray Photo::data() const {
    return bytesValue(kData);
}
void Photo::setData(const QByteArray& value) {
    setValue(kData, value);
}

bool Photo::synced() const {
    return flagValue(kSynced);
}
void Photo::setSynced(bool value) {
    setValue(kSynced, QVariant(value));
}

Contact* Photo::contact() const {
    return toOneAs<Contact>(kContact);
}
void Photo::setContact(Contact* value) {
    setToOne(kContact, value);
}
