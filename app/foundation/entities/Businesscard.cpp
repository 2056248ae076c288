/*
 * Declares the Businesscard entity in the sales module and maps its typed accessors onto the
 * declared slots, which are listed in the order of the header's enums.
 */
#include "app/foundation/entities/Businesscard.h"

#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/EntitySchema.h"

#include <memory>

QString Businesscard::entityName() {
    return QStringLiteral("Businesscard");
}

store::EntityDescription Businesscard::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kSalesModule);
    entity.attributes = {
        schema::bytes("data"),
        schema::flag("synced"),
    };
    // The inverse is Contact's businesscards, which is declared there with a cascade rule, so
    // deleting a contact also deletes its cards.
    entity.relations = {
        schema::toOne("contact", "Contact", "businesscards"),
    };
    entity.factory = [] { return std::make_unique<Businesscard>(); };
    return entity;
}

store::FetchRequest Businesscard::fetchRequest() {
    return store::FetchRequest(entityName());
}

QByteArray Businesscard::data() const {
    return bytesValue(kData);
}
void Businesscard::setData(const QByteArray& value) {
    setValue(kData, value);
}

bool Businesscard::synced() const {
    return flagValue(kSynced);
}
void Businesscard::setSynced(bool value) {
    setValue(kSynced, QVariant(value));
}

Contact* Businesscard::contact() const {
    return toOneAs<Contact>(kContact);
}
void Businesscard::setContact(Contact* value) {
    setToOne(kContact, value);
}
