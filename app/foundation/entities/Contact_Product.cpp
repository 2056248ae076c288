/*
 * Declares the Contact_Product entity, a row of ticked actions for one contact and one product,
 * and maps its typed accessors onto the declared slots in the order of the header's Attribute
 * enum. It has no relations, only the two ids, so lookups go through predicates on contact_id and
 * product_id.
 */
#include "app/foundation/entities/Contact_Product.h"

#include "app/foundation/entities/EntitySchema.h"

#include <memory>

QString Contact_Product::entityName() {
    return QStringLiteral("Contact_Product");
}

store::EntityDescription Contact_Product::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kSalesModule);
    entity.attributes = {
        schema::integer("contact_id"), schema::integer("product_id"), schema::flag("get"),  schema::flag("send"),
        schema::flag("info"),          schema::flag("create"),        schema::flag("date"), schema::text("notice"),
    };
    // One index over the pair contact_id and product_id, for fetches that filter on both.
    entity.indexes.push_back({QStringLiteral("contact_id"), QStringLiteral("product_id")});
    entity.factory = [] { return std::make_unique<Contact_Product>(); };
    return entity;
}

store::FetchRequest Contact_Product::fetchRequest() {
    return store::FetchRequest(entityName());
}

// A plain id, so Contact's cascade rules do not reach this row, and deleting a contact leaves its
// Contact_Product rows in place.
qint64 Contact_Product::contact_id() const {
    return integerValue(kContact_id);
}
void Contact_Product::setContact_id(qint64 value) {
    setValue(kContact_id, QVariant::fromValue(value));
}

qint64 Contact_Product::product_id() const {
    return integerValue(kProduct_id);
}
void Contact_Product::setProduct_id(qint64 value) {
    setValue(kProduct_id, QVariant::fromValue(value));
}

bool Contact_Product::get() const {
    return flagValue(kGet);
}
void Contact_Product::setGet(bool value) {
    setValue(kGet, QVariant(value));
}

bool Contact_Product::send() const {
    return flagValue(kSend);
}
void Contact_Product::setSend(bool value) {
    setValue(kSend, QVariant(value));
}

bool Contact_Product::info() const {
    return flagValue(kInfo);
}
void Contact_Product::setInfo(bool value) {
    setValue(kInfo, QVariant(value));
}

bool Contact_Product::create() const {
    return flagValue(kCreate);
}
void Contact_Product::setCreate(bool value) {
    setValue(kCreate, QVariant(value));
}

bool Contact_Product::date() const {
    return flagValue(kDate);
}
// Takes a bool, like the setters of the other actions.
void Contact_Product::setDate(bool value) {
    setValue(kDate, QVariant(value));
}

QString Contact_Product::notice() const {
    return textValue(kNotice);
}
void Contact_Product::setNotice(const QString& value) {
    setValue(kNotice, value);
}
