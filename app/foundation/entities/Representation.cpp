/*
 * Describes the Representation entity of the sales module, which has an indexed integer id, a name
 * and an active flag, and no relations. It has the same shape as Product. The getters and setters
 * address values through kId, kName and kActive, so those positions must follow the order of
 * entity.attributes.
 */
#include "app/foundation/entities/Representation.h"

#include "app/foundation/entities/EntitySchema.h"

#include <memory>

QString Representation::entityName() {
    return QStringLiteral("Representation");
}

store::EntityDescription Representation::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kSalesModule);
    entity.attributes = {
        schema::indexed(schema::integer("id")),
        schema::text("name"),
        schema::flag("active"),
    };
    // The factory lets a context create Representation objects for its records.
    entity.factory = [] { return std::make_unique<Representation>(); };
    return entity;
}

store::FetchRequest Representation::fetchRequest() {
    return store::FetchRequest(entityName());
}

qint64 Representation::id() const {
    return integerValue(kId);
}
void Representation::setId(qint64 value) {
    setValue(kId, QVariant::fromValue(value));
}

QString Representation::name() const {
    return textValue(kName);
}
void Representation::setName(const QString& value) {
    setValue(kName, value);
}

bool Representation::active() const {
    return flagValue(kActive);
}
void Representation::setActive(bool value) {
    setValue(kActive, QVariant(value));
}
