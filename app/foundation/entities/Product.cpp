/*
 * Describes the Product entity of the sales module, which has an indexed integer id, a name and an
 * active flag, and no relations. The attribute list follows the Attribute enum (kId, kName,
 * kActive), and the getters and setters address values by those positions. Adding or reordering an
 * attribute therefore means changing both the list and the enum.
 */
#include "app/foundation/entities/Product.h"

#include "app/foundation/entities/EntitySchema.h"

#include <memory>

QString Product::entityName() {
    return QStringLiteral("Product");
}

store::EntityDescription Product::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kSalesModule);
    entity.attributes = {
        schema::indexed(schema::integer("id")),
        schema::text("name"),
        schema::flag("active"),
    };
    entity.factory = [] { return std::make_unique<Product>(); };
    return entity;
}

store::FetchRequest Product::fetchRequest() {
    return store::FetchRequest(entityName());
}

qint64 Product::id() const {
    return integerValue(kId);
}
void Product::setId(qint64 value) {
    // The 64-bit id is wrapped with QVariant::fromValue before it is stored.
    setValue(kId, QVariant::fromValue(value));
}

QString Product::name() const {
    return textValue(kName);
}
void Product::setName(const QString& value) {
    setValue(kName, value);
}

bool Product::active() const {
    return flagValue(kActive);
}
void Product::setActive(bool value) {
    setValue(kActive, QVariant(value));
}
