/*
 * Describes the Imprint record, which is a server id and a text tied to one Locale. Its accessors
 * are mapped onto the positions of entityDescription(): serverID() is kCmsID and text is kText.
 */
#include "app/foundation/entities/Imprint.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/Locale.h"

#include <memory>

QString Imprint::entityName() {
    return QStringLiteral("Imprint");
}

store::EntityDescription Imprint::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    entity.attributes = {
        schema::serverID(),
        schema::text("text"),
    };
    // The only relation is kLocale. Its inverse is Locale's to-one "imprint", so the link is
    // one-to-one.
    entity.relations = {
        schema::toOne("locale", "Locale", "imprint"),
    };
    entity.factory = [] { return std::make_unique<Imprint>(); };
    return entity;
}

store::FetchRequest Imprint::fetchRequest() {
    return store::FetchRequest(entityName());
}

std::optional<qint64> Imprint::cmsID() const {
    return optionalInteger(kCmsID);
}
void Imprint::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString Imprint::text() const {
    return textValue(kText);
}
void Imprint::setText(const QString& value) {
    setValue(kText, value);
}

Locale* Imprint::locale() const {
    return toOneAs<Locale>(kLocale);
}
void Imprint::setLocale(Locale* value) {
    setToOne(kLocale, value);
}
