#pragma once

// Internals shared by the store's own source files; not for use outside platform/store.

#include "platform/store/ChangeSet.h"
#include "platform/store/ChangedRecords.h"
#include "platform/store/Context.h"
#include "platform/store/GroupedLists.h"
#include "platform/store/IdentityMap.h"
#include "platform/store/PendingLinks.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace store {

// How one entity's rows are read and written: the value slots that live in columns of its table.
struct RowLayout {
    QString selectColumns;                    // "t0.Z_PK, t0.a, t0.b, ..." in slot order of `columnSlots`, then
                                              // the keys of `partnerSlots`
    std::vector<int> columnSlots;             // slot of each selected column after Z_PK
    std::vector<int> partnerSlots;            // one-to-one relations whose key is read from the partner's table
    QString insertSql;                        // INSERT with Z_PK, every column slot, and the sort-key columns
    std::vector<int> sortKeySlots;            // attributes with a hidden sort-key column
    std::vector<QString> assignments;         // "column = ?" for each of `columnSlots`
    std::vector<int> relations;               // the to-one relation behind each of `columnSlots`, or -1
    std::vector<QString> sortKeyAssignments;  // "column = ?" for each of `sortKeySlots`
};

struct Store::Impl {
    Model model;
    QString path;
    std::unique_ptr<Context> mainContext;
    std::vector<RowLayout> layouts;
    std::unique_ptr<std::atomic<qint64>[]> nextKeys;

    // One writer at a time inside this process; SQLite's own lock covers the rest.
    std::mutex writerMutex;

    std::mutex contextsMutex;
    std::vector<Context*> contexts;
    // Told whenever a context goes, for a store that waits for the contexts of other threads before it goes.
    std::condition_variable contextGone;

    // Connections of private contexts that went away, kept for the next: opening one reads the schema again and
    // starts with no prepared statements, which a sync that makes a context per category pays every time.
    std::mutex idleMutex;
    std::vector<std::unique_ptr<Connection>> idleConnections;
    std::unique_ptr<Connection> takeConnection(Error* error);
    void keepConnection(std::unique_ptr<Connection> connection);

    // Commits leave copying the log into the database file to a pool thread: a checkpoint flushes both files to the
    // disk, which on a busy disk takes tens of milliseconds, and a save on the GUI thread would pay it whenever its
    // commit made the log long enough. The same thread starts the log over afterwards, which flushes once more.
    // Every connection of the store is watched, so that no commit anywhere leaves the restart to the GUI thread.
    // One checkpoint at a time; the store waits for it to end.
    void watchLog(Connection& connection);
    std::mutex checkpointMutex;
    std::condition_variable checkpointEnded;
    bool checkpointRunning = false;
    bool checkpointAgain = false;
    void checkpointInBackground();
    void checkpoint(Connection& connection);
    void waitForCheckpoint();

    qint64 allocateKey(int entity) { return nextKeys[size_t(entity)].fetch_add(1); }
    void registerContext(Context* context);
    void unregisterContext(Context* context);
    // Returns once no context of another thread is left: a worker writes through its context, its connection and
    // this store, and what it saves must reach the file. Contexts of the calling thread are its own to end. On the
    // GUI thread the main queue keeps running meanwhile, since a worker may wait for it before it lets go.
    void waitForContextsOfOtherThreads();
    // Hands a committed change to every context but `source`.
    void broadcast(const std::shared_ptr<const ChangeSet>& changes, Context* source);
};

struct Context::Impl {
    Context* q = nullptr;
    Store* store = nullptr;
    Store::Impl* storeImpl = nullptr;
    std::unique_ptr<Connection> connection;

    Qt::HANDLE owner = nullptr;
    std::recursive_mutex performMutex;

    IdentityMap objects;
    std::vector<std::unique_ptr<ManagedObject>> graveyard;

    using QueryStatement = std::shared_ptr<Statement>;
    static constexpr size_t kQueryCacheSize = 64;
    // Kept in the connection's Connection::queryStatements().
    QueryStatement queryStatement(const QString& sql);

    // Per entity: records inserted or changed (and not deleted), and records deleted.
    std::vector<ChangedRecords> changed;
    std::vector<std::unordered_set<ManagedObject*>> deleted;
    // Records whose relations changed without a column of theirs changing.
    std::unordered_set<ManagedObject*> touched;
    // Per entity and relation: how many merged saves changed the relation. A merge makes the loaded lists of the
    // relation stale by counting instead of visiting every record that holds one: the GUI thread's context may hold
    // tens of thousands of them while a reset merges one saved batch after another. A stale list is dropped when it
    // is next used.
    std::vector<std::vector<quint64>> toManyGenerations;

    PendingLinks links;

    // Records whose to-one value this context changed, by what they now point at (entity, slot, key): a to-many read
    // finds the members moved to its record here instead of looking at every changed record, which a context that
    // unlinks many records (deleting a long list of folders with documents) would do once per read. A record moved
    // again stays listed under its former target too; a read checks where each listed record points now.
    struct MovedTarget {
        int entity = 0;
        int slot = 0;
        qint64 key = 0;
        friend bool operator==(const MovedTarget&, const MovedTarget&) = default;
    };
    struct MovedTargetHash {
        std::size_t operator()(const MovedTarget& target) const {
            return qHashMulti(0, target.entity, target.slot, target.key);
        }
    };
    GroupedLists<MovedTarget, ManagedObject*, 4, MovedTargetHash> movedTo;

    std::mutex inboxMutex;
    std::vector<std::shared_ptr<const ChangeSet>> inbox;

    struct Observation {
        quint64 id = 0;
        ManagedObject* object = nullptr;
        QString keyPath;
        QPointer<QObject> owner;
        std::function<void(const QVariant&, const QVariant&)> callback;
        QVariant last;
    };
    std::vector<Observation> observations;

    // What waits for the next save that succeeds (Context::runAfterSave), in the order it was asked for.
    std::vector<std::function<void()>> afterSave;
    quint64 nextObservation = 1;
    // Observations ended by removeObservation and still in the list (their owner cleared).
    size_t endedObservations = 0;
    bool checkingObservers = false;

    ChangeSet pendingLocal;
    // Where each record's entry stands in pendingLocal.updated.
    std::unordered_map<ObjectID, size_t> pendingLocalIds;
    bool localFlushScheduled = false;

    void assertOwner() const;
    ManagedObject* objectFor(const ObjectID& id);
    ManagedObject* registerLoaded(int entity, const Statement& row);
    void fillFromRow(ManagedObject* object, const Statement& row);
    bool load(ManagedObject* object);
    void ensureLoaded(const ManagedObject* object);
    // Reads the rows of `keys` (records of `entity`) in one query and fills the objects that lack their values.
    void loadRows(int entity, const std::vector<qint64>& keys);
    ToManyKeys& toManyKeys(ManagedObject* object, int relation);
    // The loaded list of the relation, empty when none is loaded or the loaded one is stale.
    std::optional<ToManyKeys>& loadedToMany(ManagedObject* object, int relation);
    // Caches the members of a to-many relation read from the store, with this context's unsaved changes applied.
    ToManyKeys& cacheToMany(ManagedObject* object, int relation, std::vector<qint64> stored);

    void setSlot(ManagedObject* object, int slot, const QVariant& value);
    void markTouched(ManagedObject* object);
    // `slot`: the attribute or to-one slot whose value changed; -1 when only the record's to-many links did.
    void noteLocalChange(ManagedObject* object, int slot = -1);
    void recordLink(ManagedObject* object, int relation, ManagedObject* target, bool added);
    // The owning side's name of the link table of `relation`, which PendingLinks holds.
    const QString* linkTableOf(const Relation& relation) const;
    void addToCache(ManagedObject* object, int relation, qint64 key);
    void removeFromCache(ManagedObject* object, int relation, qint64 key);
    void deleteObject(ManagedObject* object);

    void processInbox();
    // Takes another context's save in; answers the change as this context sees it: of each update only the slots
    // whose value this context shows changed.
    ChangeSet merge(const ChangeSet& changes);
    void checkObservers();

    // A fetch asks for keys first once the context holds this many records of the entity.
    static constexpr size_t kKeysFirstMinimum = 256;
    std::vector<ManagedObject*> execute(const FetchRequest& request, Error* error);
    std::optional<Error> save();
};

QVariant valueFromColumn(AttributeType type, const Statement& row, int column);
QVariant normalizedValue(const Attribute& attribute, const QVariant& value);
QVariant columnValue(const Attribute& attribute, const QVariant& value);

}  // namespace store
