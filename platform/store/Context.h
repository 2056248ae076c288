#pragma once

#include "platform/core/Error.h"
#include "platform/store/ChangeSet.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace store {

class Store;
class Connection;

// A scratch pad of records over the store: one object per record (the identity map), edits kept in
// memory until save(). The main context belongs to the GUI thread; a private context to the thread
// that made it, or to whichever thread is inside its performAndWait().
//
// Fetches and counts see the context's own unsaved inserts, edits and deletions: the store answers
// for saved state, and the context's changed records are matched in memory with the same predicate.
class Context final : public QObject {
    Q_OBJECT

public:
    ~Context() override;

    Store& store() const { return *m_store; }
    bool isMainContext() const { return m_isMain; }

    // Runs `work` with the context owned by the calling thread: inline on the owning thread, through
    // the main queue for the main context, and under the context's lock for a private one.
    void performAndWait(const std::function<void()>& work);

    ManagedObject* insertNewObject(const QString& entityName);
    template <typename T>
    T* insert() {
        return static_cast<T*>(insertNewObject(T::entityName()));
    }
    // Runs the record's deletion hook, then the delete rules of its relations.
    void deleteObject(ManagedObject* object);

    // The record with `id` in this context, loaded from the store if need be; nullptr when the record
    // is gone (or deleted in this context).
    ManagedObject* existingObject(const ObjectID& id);
    template <typename T>
    T* existing(const ObjectID& id) {
        return static_cast<T*>(existingObject(id));
    }

    std::vector<ManagedObject*> execute(const FetchRequest& request, Error* error = nullptr);
    template <typename T>
    std::vector<T*> fetch(const FetchRequest& request, Error* error = nullptr) {
        std::vector<T*> typed;
        for (ManagedObject* object : execute(request, error)) {
            typed.push_back(static_cast<T*>(object));
        }
        return typed;
    }
    template <typename T>
    T* fetchFirst(FetchRequest request, Error* error = nullptr) {
        request.fetchLimit = 1;
        auto found = execute(request, error);
        return found.empty() ? nullptr : static_cast<T*>(found.front());
    }
    std::vector<ObjectID> fetchIDs(const FetchRequest& request, Error* error = nullptr);
    // Reads the members of the to-many relation `relation` of each of `objects` (records of one entity) with one
    // query instead of one per record, for a walk that reads that relation of every one. Records whose members
    // were read already, and new records, keep what they have.
    void prefetchToMany(const std::vector<ManagedObject*>& objects, const QString& relation);
    template <typename T>
    void prefetchToMany(const std::vector<T*>& objects, const QString& relation) {
        prefetchToMany(std::vector<ManagedObject*>(objects.begin(), objects.end()), relation);
    }
    int count(const FetchRequest& request, Error* error = nullptr);

    bool hasChanges() const;
    std::vector<ManagedObject*> insertedObjects() const;
    std::vector<ManagedObject*> updatedObjects() const;
    std::vector<ManagedObject*> deletedObjects() const;

    // Writes every change to the store file in one transaction and returns when it is there. On
    // failure nothing is written and the context keeps its changes.
    std::optional<Error> save();
    // Runs `work` on this thread right after the next save() that succeeds (also one that finds nothing to
    // write). A failed save keeps it for the one after; a context that goes without a successful save drops it.
    // For what must wait until the store holds the changes that allow it: the files of deleted records are
    // removed only once no saved record can still name them, so a refused save or a killed process leaves an
    // unused file behind rather than a record whose file is gone.
    void runAfterSave(std::function<void()> work);
    // Saves now and reports on the main queue afterwards.
    void saveWithCompletion(std::function<void(bool success, std::optional<Error> error)> completion);

    // Calls `callback` with the old and new value whenever the value at `keyPath` of `object`
    // changes, by an edit in this context or a merged save; `keyPath` may cross to-one relations
    // ("thumbnail.fileURL"). Ends when `owner` is destroyed or with removeObservation().
    quint64 observe(ManagedObject* object, const QString& keyPath, QObject* owner,
                    std::function<void(const QVariant& oldValue, const QVariant& newValue)> callback);
    void removeObservation(quint64 observation);

Q_SIGNALS:
    // After a save of this context, after merging another context's save, and (once per event-loop
    // turn) after local edits of the main context.
    void objectsDidChange(const store::ChangeSet& changes);

private:
    friend class Store;
    friend class ManagedObject;

    Context(Store& store, bool isMain);
    struct Impl;
    std::unique_ptr<Impl> d;
    Store* m_store;
    bool m_isMain;
};

}  // namespace store
