#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QtGlobal>

#include <functional>

namespace store {

// Names one record of one entity in the store. A plain value: it crosses threads and finds the same
// record again in any context. Keys are given out when a record is created, so an id never changes.
struct ObjectID {
    int entity = -1;
    qint64 key = 0;

    bool isNull() const { return entity < 0 || key == 0; }
    friend bool operator==(const ObjectID&, const ObjectID&) = default;
    friend auto operator<=>(const ObjectID&, const ObjectID&) = default;
};

inline size_t qHash(const ObjectID& id, size_t seed = 0) {
    return qHashMulti(seed, id.entity, id.key);
}

}  // namespace store

template <>
struct std::hash<store::ObjectID> {
    size_t operator()(const store::ObjectID& id) const noexcept { return store::qHash(id); }
};

Q_DECLARE_METATYPE(store::ObjectID)
