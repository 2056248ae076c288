#pragma once

#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Store.h"

#include <optional>
#include <vector>

// The record operations the app uses everywhere, in one place: finds by attribute or predicate, counts,
// create and delete, and the saves. A missing context means the default (main) context of the
// default store. Record classes provide entityName().
namespace store::records {

Context& defaultContext();

inline Context& orDefault(Context* context) {
    return context ? *context : defaultContext();
}

template <typename T>
T* findFirst(const Predicate& predicate, Context* context = nullptr) {
    return orDefault(context).fetchFirst<T>(FetchRequest(T::entityName()).where(predicate));
}

template <typename T>
T* findFirstByAttribute(const QString& key, const QVariant& value, Context* context = nullptr) {
    return findFirst<T>(Predicate::equal(key, value), context);
}

template <typename T>
std::vector<T*> findAll(Context* context = nullptr) {
    return orDefault(context).fetch<T>(FetchRequest(T::entityName()));
}

template <typename T>
std::vector<T*> findAll(const Predicate& predicate, Context* context = nullptr) {
    return orDefault(context).fetch<T>(FetchRequest(T::entityName()).where(predicate));
}

template <typename T>
std::vector<T*> findAllByAttribute(const QString& key, const QVariant& value, Context* context = nullptr) {
    return findAll<T>(Predicate::equal(key, value), context);
}

template <typename T>
std::vector<T*> findAllSorted(const QString& sortKey, bool ascending, const std::optional<Predicate>& predicate = {},
                              Context* context = nullptr) {
    FetchRequest request(T::entityName());
    request.predicate = predicate;
    request.sortedBy(sortKey, ascending);
    return orDefault(context).fetch<T>(request);
}

template <typename T>
int count(Context* context = nullptr) {
    return orDefault(context).count(FetchRequest(T::entityName()));
}

template <typename T>
T* create(Context* context = nullptr) {
    return orDefault(context).insert<T>();
}

// Deletes the record in `context`, finding it there again when it belongs to another context.
void deleteObject(ManagedObject* object, Context* context = nullptr);

template <typename T>
void deleteAll(Context* context = nullptr) {
    Context& target = orDefault(context);
    for (T* object : target.fetch<T>(FetchRequest(T::entityName()))) {
        target.deleteObject(object);
    }
}

inline std::optional<Error> saveToStoreAndWait(Context* context = nullptr) {
    return orDefault(context).save();
}

// The file of the default store, for the log export.
QString storeLocation();

}  // namespace store::records
