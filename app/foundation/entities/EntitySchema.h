#pragma once

#include "platform/store/Schema.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Building blocks shared by the entity classes, so that every entity declares the same kind of attribute the same
// way. Internal to app/foundation/entities.
namespace schema {

inline constexpr char kContentModule[] = "Model";
inline constexpr char kSalesModule[] = "Vestralon_SALES";

inline store::Attribute attribute(const char* name, store::AttributeType type, bool optional) {
    store::Attribute made;
    made.name = QString::fromLatin1(name);
    made.type = type;
    made.optional = optional;
    return made;
}

// Integers and flags are required: queries test them with "= 0", which must also hold for records that never set
// them, so they are NOT NULL DEFAULT 0.
inline store::Attribute integer(const char* name) {
    return attribute(name, store::AttributeType::Integer, false);
}
inline store::Attribute flag(const char* name) {
    return attribute(name, store::AttributeType::Flag, false);
}

// Server ids are the exception: a record may exist before the server has given it an id.
inline store::Attribute optionalInteger(const char* name) {
    return attribute(name, store::AttributeType::Integer, true);
}

inline store::Attribute text(const char* name) {
    return attribute(name, store::AttributeType::Text, true);
}
inline store::Attribute date(const char* name) {
    return attribute(name, store::AttributeType::Date, true);
}
inline store::Attribute bytes(const char* name) {
    return attribute(name, store::AttributeType::Bytes, true);
}

// Required, so that "no numbers" has the single stored form of an empty list.
inline store::Attribute integerList(const char* name) {
    return attribute(name, store::AttributeType::IntegerList, false);
}

inline store::Attribute indexed(store::Attribute plain) {
    plain.indexed = true;
    return plain;
}

// For titles and names that lists show in the user's order ("2" before "10", accents and case folded).
inline store::Attribute sortedText(const char* name) {
    store::Attribute made = text(name);
    made.localizedSortKey = true;
    return made;
}

// Nearly every lookup goes by the server id.
inline store::Attribute serverID() {
    return indexed(optionalInteger("cmsID"));
}

inline store::Relation relation(const char* name, const char* destination, bool toMany, const char* inverse,
                                store::DeleteRule deleteRule) {
    store::Relation made;
    made.name = QString::fromLatin1(name);
    made.destination = QString::fromLatin1(destination);
    made.toMany = toMany;
    made.inverse = QString::fromLatin1(inverse);
    made.deleteRule = deleteRule;
    return made;
}

inline store::Relation toOne(const char* name, const char* destination, const char* inverse) {
    return relation(name, destination, false, inverse, store::DeleteRule::Nullify);
}

inline store::Relation toMany(const char* name, const char* destination, const char* inverse,
                              store::DeleteRule deleteRule = store::DeleteRule::Nullify) {
    return relation(name, destination, true, inverse, deleteRule);
}

// Log lines show nil as "(null)", so that it cannot be mistaken for an empty text or a zero.
inline QString describedText(const QString& value) {
    return value.isNull() ? QStringLiteral("(null)") : value;
}
inline QString describedNumber(std::optional<qint64> number) {
    return number ? QString::number(*number) : QStringLiteral("(null)");
}

}  // namespace schema
