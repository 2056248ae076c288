/*
 * Reads archive::Value through its variant storage. Each scalar accessor takes its own alternative
 * with get_if and otherwise returns a default-built value. The array, dictionary and path
 * accessors return a reference into the shared storage, or to a function-local static empty one.
 * Key lookup and equality are built on these accessors.
 */
#include "platform/core/ArchiveValue.h"

namespace archive {
namespace {

// valueOr returns a copy of the stored T, or T{} when another alternative is held, so an accessor
// never throws on the wrong kind.
template <class T>
T valueOr(const auto& storage) {
    if (const T* value = std::get_if<T>(&storage)) {
        return *value;
    }
    return T{};
}

}  // namespace

bool Value::toBool() const {
    return valueOr<bool>(m_storage);
}

qint64 Value::toInteger() const {
    return valueOr<qint64>(m_storage);
}

double Value::toReal() const {
    // An integer widens to double, so integer 3 reads as 3.0, while any other non-real kind reads
    // as 0.0.
    if (kind() == Kind::Integer) {
        return double(toInteger());
    }
    return valueOr<double>(m_storage);
}

QString Value::toString() const {
    return valueOr<QString>(m_storage);
}

QByteArray Value::toData() const {
    return valueOr<QByteArray>(m_storage);
}

const Value::Array& Value::toArray() const {
    // The static empty list keeps the returned reference valid when this value holds no array.
    static const Array empty;
    const auto* value = std::get_if<std::shared_ptr<Array>>(&m_storage);
    return value != nullptr ? **value : empty;
}

const Value::Dictionary& Value::toDictionary() const {
    static const Dictionary empty;
    const auto* value = std::get_if<std::shared_ptr<Dictionary>>(&m_storage);
    return value != nullptr ? **value : empty;
}

std::shared_ptr<Archivable> Value::toObject() const {
    return valueOr<std::shared_ptr<Archivable>>(m_storage);
}

Color Value::toColor() const {
    return valueOr<Color>(m_storage);
}

const BezierPath& Value::toPath() const {
    static const BezierPath empty;
    const auto* value = std::get_if<std::shared_ptr<BezierPath>>(&m_storage);
    return value != nullptr ? **value : empty;
}

Value Value::valueForKey(const Value& key) const {
    // A linear scan in which the first match wins; numbers also match across kinds through toReal,
    // so an integer key 2 finds an entry keyed by real 2.0.
    const bool numeric = key.kind() == Kind::Integer || key.kind() == Kind::Real;
    for (const auto& [entryKey, entryValue] : toDictionary()) {
        const bool entryNumeric = entryKey.kind() == Kind::Integer || entryKey.kind() == Kind::Real;
        bool same = entryKey == key;
        if (!same && numeric && entryNumeric) {
            same = entryKey.toReal() == key.toReal();
        }
        if (same) {
            return entryValue;
        }
    }
    // Null when nothing matches, and also when this is no dictionary, since toDictionary then
    // yields the empty list.
    return {};
}

bool operator==(const Value& left, const Value& right) {
    // Kinds must agree here, so integer 2 and real 2.0 are unequal under ==, unlike in
    // valueForKey.
    if (left.kind() != right.kind()) {
        return false;
    }
    switch (left.kind()) {
        // Containers and paths compare their contents through the shared pointers; the default
        // branch compares the variant itself, so objects compare by pointer.
        case Value::Kind::Array:
            return left.toArray() == right.toArray();
        case Value::Kind::Dictionary:
            return left.toDictionary() == right.toDictionary();
        case Value::Kind::Path:
            return left.toPath() == right.toPath();
        default:
            return left.m_storage == right.m_storage;
    }
}

}  // namespace archive
