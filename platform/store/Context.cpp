// Design note. A context is an identity map of ManagedObjects plus the bookkeeping of what changed:
// per entity the records inserted or edited, the records deleted, and pending many-to-many link
// changes indexed from both ends. Nothing reaches the file before save().
//
// Reads combine the store and the context: a fetch asks SQLite for the saved state, drops records
// the context deleted or changed, and matches the changed ones in memory with the same predicate
// (Predicate::evaluate has the SQL's meaning); a to-many read takes the saved members and applies
// the context's pending links and changed foreign keys. Loaded to-many lists are kept in step by the
// setters and dropped whenever a merge may have changed them.
//
// Saves write inserts, changed columns only, link changes and deletions in one transaction, so
// concurrent contexts never overwrite each other's untouched fields.
#include "platform/store/Context.h"

#include "platform/core/Dispatch.h"
#include "platform/core/Numbers.h"
#include "platform/log/Log.h"
#include "platform/store/StoreImpl.h"
#include "platform/store/TextFolding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>
#include <string>

namespace store {

namespace {

// Whether `slot` holds one of the record's own values: an attribute, or a to-one relation kept in the record's own
// row. The non-owning side of a one-to-one has no column (its partner's row carries the link), so a new partner
// changes nothing the record itself holds.
bool isOwnValue(const EntityDescription& entity, int slot) {
    if (slot < int(entity.attributes.size())) {
        return true;
    }
    for (const Relation& relation : entity.relations) {
        if (!relation.toMany && relation.slot == slot) {
            return relation.storage != RelationStorage::InverseColumn;
        }
    }
    return true;
}

}  // namespace

// ---- value conversions ----------------------------------------------------------------------------

QVariant normalizedValue(const Attribute& attribute, const QVariant& value) {
    // A null QString or QByteArray inside a QVariant still means nil, not an empty value.
    const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
    const bool nullBytes = value.typeId() == QMetaType::QByteArray && value.toByteArray().isNull();
    if (!value.isValid() || value.isNull() || nullText || nullBytes) {
        return attribute.optional ? QVariant() : attribute.defaultValue();
    }
    switch (attribute.type) {
        case AttributeType::Integer:
            return QVariant::fromValue(value.toLongLong());
        case AttributeType::Flag:
            return QVariant(value.toBool());
        case AttributeType::Double:
            return QVariant(value.toDouble());
        case AttributeType::Text:
            return QVariant(value.toString());
        case AttributeType::Date: {
            const QDateTime date = value.toDateTime();
            return date.isValid() ? QVariant(date) : (attribute.optional ? QVariant() : attribute.defaultValue());
        }
        case AttributeType::Bytes:
            return QVariant(value.toByteArray());
        case AttributeType::IntegerList: {
            QVariantList numbers;
            for (const QVariant& item : value.toList()) {
                numbers << QVariant::fromValue(item.toLongLong());
            }
            return numbers;
        }
    }
    return value;
}

QVariant columnValue(const Attribute& attribute, const QVariant& value) {
    if (!value.isValid()) {
        return {};
    }
    if (attribute.type == AttributeType::IntegerList) {
        QJsonArray array;
        for (const QVariant& item : value.toList()) {
            array.append(item.toLongLong());
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    return value;
}

QVariant valueFromColumn(AttributeType type, const Statement& row, int column) {
    if (row.isNull(column)) {
        return {};
    }
    switch (type) {
        case AttributeType::Integer:
            return QVariant::fromValue(row.integer(column));
        case AttributeType::Flag:
            return QVariant(row.integer(column) != 0);
        case AttributeType::Double:
            return QVariant(row.real(column));
        case AttributeType::Text:
            return QVariant(row.text(column));
        case AttributeType::Date:
            // Kept as the instant, which needs no time-zone lookup: a fetch of thousands of records would otherwise
            // look the zone up for every date column of every row. ManagedObject::value shows it in local time.
            return QVariant(QDateTime::fromMSecsSinceEpoch(row.integer(column), Qt::UTC));
        case AttributeType::Bytes:
            return QVariant(row.blob(column));
        case AttributeType::IntegerList: {
            QVariantList numbers;
            for (const QJsonValue& item : QJsonDocument::fromJson(row.text(column).toUtf8()).array()) {
                numbers << QVariant::fromValue(core::clampedWholeNumber<qint64>(item.toDouble()));
            }
            return numbers;
        }
    }
    return {};
}

// ---- the context ------------------------------------------------------------------------------------

Context::Context(Store& owningStore, bool isMain)
    : d(std::make_unique<Impl>()), m_store(&owningStore), m_isMain(isMain) {
    d->q = this;
    d->store = &owningStore;
    d->storeImpl = &owningStore.impl();
    d->owner = QThread::currentThreadId();
    const size_t entities = size_t(owningStore.model().entityCount());
    d->objects = IdentityMap(entities);
    d->changed.resize(entities);
    d->deleted.resize(entities);
    d->toManyGenerations.resize(entities);
    for (size_t e = 0; e < entities; ++e) {
        d->toManyGenerations[e].assign(owningStore.model().entity(int(e)).relations.size(), 0);
    }
    d->storeImpl->registerContext(this);
}

Context::~Context() {
    if (!m_isMain) {
        // The prepared statements of the context's queries go with the connection, none of them stepping: the next
        // context on it runs the same queries.
        d->storeImpl->keepConnection(std::move(d->connection));
        // Its records describe themselves by the store's model.
        d->objects.clear();
        d->graveyard.clear();
    }
    // Last: a store waits for its contexts of other threads before it goes, so nothing may touch it after this.
    d->storeImpl->unregisterContext(this);
}

void Context::Impl::assertOwner() const {
    Q_ASSERT_X(QThread::currentThreadId() == owner, "store::Context", "used from a thread that does not own it");
}

void Context::performAndWait(const std::function<void()>& work) {
    if (QThread::currentThreadId() == d->owner) {
        work();
        return;
    }
    if (m_isMain) {
        dispatch::mainQueue().sync(work);
        return;
    }
    std::lock_guard lock(d->performMutex);
    const Qt::HANDLE previous = d->owner;
    d->owner = QThread::currentThreadId();
    work();
    d->owner = previous;
}

ManagedObject* Context::Impl::objectFor(const ObjectID& id) {
    if (id.isNull()) {
        return nullptr;
    }
    if (ManagedObject* known = objects.find(id)) {
        return known;
    }
    const EntityDescription& entity = store->model().entity(id.entity);
    std::unique_ptr<ManagedObject> object = entity.factory();
    object->m_context = q;
    object->m_entity = &entity;
    object->m_id = id;
    object->m_values.resize(size_t(entity.slotCount));
    object->m_dirty.assign(size_t(entity.slotCount), false);
    object->m_toMany.resize(entity.relations.size());
    return objects.insert(id, std::move(object));
}

void Context::Impl::fillFromRow(ManagedObject* object, const Statement& row) {
    const EntityDescription& entity = *object->m_entity;
    const RowLayout& layout = storeImpl->layouts[size_t(entity.index)];
    for (size_t c = 0; c < layout.columnSlots.size(); ++c) {
        const int slot = layout.columnSlots[c];
        const int column = int(c) + 1;
        if (slot < int(entity.attributes.size())) {
            object->m_values[size_t(slot)] = valueFromColumn(entity.attributes[size_t(slot)].type, row, column);
        } else {
            object->m_values[size_t(slot)] = row.isNull(column) ? QVariant() : QVariant::fromValue(row.integer(column));
        }
    }
    // The non-owning side of a one-to-one reads its partner's key, which the row brings along.
    for (size_t p = 0; p < layout.partnerSlots.size(); ++p) {
        const int column = int(layout.columnSlots.size() + p) + 1;
        object->m_values[size_t(layout.partnerSlots[p])] =
            row.isNull(column) ? QVariant() : QVariant::fromValue(row.integer(column));
    }
    object->m_loaded = true;
}

ManagedObject* Context::Impl::registerLoaded(int entity, const Statement& row) {
    ManagedObject* object = objectFor({entity, row.integer(0)});
    if (!object->m_loaded) {
        fillFromRow(object, row);
    }
    return object;
}

bool Context::Impl::load(ManagedObject* object) {
    const EntityDescription& entity = *object->m_entity;
    const RowLayout& layout = storeImpl->layouts[size_t(entity.index)];
    Statement* select = connection->cached(QStringLiteral("SELECT %1 FROM %2 AS t0 WHERE t0.\"Z_PK\" = ?")
                                               .arg(layout.selectColumns, quoted(entity.table)));
    select->bind(1, object->m_id.key);
    const bool found = select->step();
    if (found) {
        fillFromRow(object, *select);
    }
    select->reset();
    return found;
}

void Context::Impl::ensureLoaded(const ManagedObject* constObject) {
    auto* object = const_cast<ManagedObject*>(constObject);
    if (object->m_loaded) {
        return;
    }
    if (!load(object)) {
        // The record is gone from the store (deleted by another context): it reads as deleted.
        const EntityDescription& entity = *object->m_entity;
        for (size_t a = 0; a < entity.attributes.size(); ++a) {
            object->m_values[a] = entity.attributes[a].defaultValue();
        }
        object->m_loaded = true;
        object->m_deleted = true;
    }
}

std::optional<ToManyKeys>& Context::Impl::loadedToMany(ManagedObject* object, int relation) {
    std::optional<ToManyKeys>& cache = object->m_toMany[size_t(relation)];
    if (cache && cache->generation() != toManyGenerations[size_t(object->m_entity->index)][size_t(relation)]) {
        cache.reset();
    }
    return cache;
}

ToManyKeys& Context::Impl::toManyKeys(ManagedObject* object, int relationIndex) {
    std::optional<ToManyKeys>& cache = loadedToMany(object, relationIndex);
    if (cache) {
        return *cache;
    }
    const EntityDescription& entity = *object->m_entity;
    const Relation& relation = entity.relations[size_t(relationIndex)];
    const EntityDescription& destination = store->model().entity(relation.destinationEntity);
    std::vector<qint64> stored;
    if (!object->m_inserted) {
        Statement* select = nullptr;
        if (relation.storage == RelationStorage::LinkTable) {
            select = connection->cached(QStringLiteral("SELECT l.%1 FROM %2 AS l JOIN %3 AS d ON d.\"Z_PK\" = l.%1 "
                                                       "WHERE l.%4 = ?")
                                            .arg(quoted(relation.linkPartnerColumn), quoted(relation.linkTable),
                                                 quoted(destination.table), quoted(relation.linkOwnColumn)));
        } else {
            select = connection->cached(QStringLiteral("SELECT \"Z_PK\" FROM %1 WHERE %2 = ?")
                                            .arg(quoted(destination.table), quoted(relation.column)));
        }
        select->bind(1, object->m_id.key);
        while (select->step()) {
            stored.push_back(select->integer(0));
        }
        select->reset();
    }
    return cacheToMany(object, relationIndex, std::move(stored));
}

ToManyKeys& Context::Impl::cacheToMany(ManagedObject* object, int relationIndex, std::vector<qint64> stored) {
    std::optional<ToManyKeys>& cache = object->m_toMany[size_t(relationIndex)];
    const Relation& relation = object->m_entity->relations[size_t(relationIndex)];
    const EntityDescription& destination = store->model().entity(relation.destinationEntity);
    ToManyKeys keys(stored);
    if (relation.storage == RelationStorage::LinkTable) {
        const bool owns = relation.linkOwnColumn == QLatin1String("Z_OWNER");
        const QString* table = linkTableOf(relation);
        for (const auto& [other, added] :
             owns ? links.ofOwner(table, object->m_id.key) : links.ofPartner(table, object->m_id.key)) {
            keys.remove(other);
            if (added) {
                keys.add(other);
            }
        }
    } else {
        // Unsaved foreign keys of this context decide over the saved ones: a saved member that points elsewhere now
        // goes, a record that points here now comes.
        const Relation& inverse = destination.relations[size_t(relation.inverseRelation)];
        const auto& changedThere = changed[size_t(relation.destinationEntity)];
        const auto isMoved = [&](ManagedObject* member) {
            return changedThere.count(member) > 0 && member->m_dirty[size_t(inverse.slot)];
        };
        if (!changedThere.empty()) {
            keys.removeIf([&](qint64 key) {
                ManagedObject* found = objects.find({relation.destinationEntity, key});
                return found && isMoved(found);
            });
        }
        for (ManagedObject* member : movedTo.find({relation.destinationEntity, inverse.slot, object->m_id.key})) {
            if (isMoved(member) && member->m_values[size_t(inverse.slot)].toLongLong() == object->m_id.key) {
                keys.add(member->m_id.key);
            }
        }
    }
    // Each key is checked against the deletions, not each deletion against the keys: a context that deletes many
    // records reads the relations of every one of them, and a walk over all deletions per read is quadratic.
    const auto& gone = deleted[size_t(relation.destinationEntity)];
    if (!gone.empty()) {
        keys.removeIf([&](qint64 key) {
            ManagedObject* found = objects.find({relation.destinationEntity, key});
            return found && gone.count(found) > 0;
        });
    }
    keys.setGeneration(toManyGenerations[size_t(object->m_entity->index)][size_t(relationIndex)]);
    cache = std::move(keys);
    return *cache;
}

void Context::Impl::addToCache(ManagedObject* object, int relation, qint64 key) {
    auto& cache = loadedToMany(object, relation);
    if (cache) {
        cache->add(key);
    }
}

void Context::Impl::removeFromCache(ManagedObject* object, int relation, qint64 key) {
    auto& cache = loadedToMany(object, relation);
    if (cache) {
        cache->remove(key);
    }
}

void Context::Impl::setSlot(ManagedObject* object, int slot, const QVariant& value) {
    const int entity = object->m_entity->index;
    // Slots after the attributes hold the keys of to-one relations.
    const bool toOne = slot >= int(object->m_entity->attributes.size());
    object->m_values[size_t(slot)] = value;
    object->m_dirty[size_t(slot)] = true;
    if (toOne && value.isValid()) {
        const MovedTarget target{entity, slot, value.toLongLong()};
        const auto listed = movedTo.find(target);
        if (listed.empty() || listed.back() != object) {
            movedTo.append(target, object);
        }
    }
    // A new record stands in the list from its insertion until it is saved or deleted; an import sets a dozen values
    // on each of tens of thousands, so it is not looked up again for each.
    if (!object->m_inserted || object->m_deleted) {
        changed[size_t(object->m_entity->index)].insert(object);
    }
    noteLocalChange(object, slot);
}

void Context::Impl::markTouched(ManagedObject* object) {
    if (!object->m_inserted && !object->m_deleted) {
        touched.insert(object);
    }
    noteLocalChange(object);
}

const QString* Context::Impl::linkTableOf(const Relation& relation) const {
    if (relation.linkOwnColumn == QLatin1String("Z_OWNER")) {
        return &relation.linkTable;
    }
    return &store->model().entity(relation.destinationEntity).relations[size_t(relation.inverseRelation)].linkTable;
}

void Context::Impl::recordLink(ManagedObject* object, int relationIndex, ManagedObject* target, bool added) {
    const Relation& relation = object->m_entity->relations[size_t(relationIndex)];
    const bool owns = relation.linkOwnColumn == QLatin1String("Z_OWNER");
    const qint64 ownerKey = owns ? object->m_id.key : target->m_id.key;
    const qint64 partnerKey = owns ? target->m_id.key : object->m_id.key;
    const QString* table = linkTableOf(relation);
    links.set(table, ownerKey, partnerKey, added);
    if (added) {
        addToCache(object, relationIndex, target->m_id.key);
        addToCache(target, relation.inverseRelation, object->m_id.key);
    } else {
        removeFromCache(object, relationIndex, target->m_id.key);
        removeFromCache(target, relation.inverseRelation, object->m_id.key);
    }
    markTouched(object);
    markTouched(target);
}

void Context::Impl::noteLocalChange(ManagedObject* object, int slot) {
    if (!q->m_isMain) {
        return;
    }
    pendingLocal.entities.insert(object->m_entity->index);
    const auto [entry, added] = pendingLocalIds.try_emplace(object->m_id, pendingLocal.updated.size());
    if (added) {
        pendingLocal.updated.push_back({object->m_id, {}, {}});
    }
    // The slots that changed tell the lists which rows show other values now; a change of links alone names none.
    if (slot >= 0 && isOwnValue(*object->m_entity, slot)) {
        ChangeSet::Update& update = pendingLocal.updated[entry->second];
        const auto known = std::find(update.changedSlots.begin(), update.changedSlots.end(), slot);
        if (known == update.changedSlots.end()) {
            update.changedSlots.push_back(slot);
            update.values.push_back(object->m_values[size_t(slot)]);
        } else {
            update.values[size_t(known - update.changedSlots.begin())] = object->m_values[size_t(slot)];
        }
    }
    if (localFlushScheduled) {
        return;
    }
    localFlushScheduled = true;
    QPointer<Context> guard(q);
    dispatch::mainQueue().async([guard] {
        if (!guard) {
            return;
        }
        Impl& impl = *guard->d;
        impl.localFlushScheduled = false;
        if (impl.pendingLocal.isEmpty()) {
            return;
        }
        ChangeSet changes = std::move(impl.pendingLocal);
        impl.pendingLocal = ChangeSet();
        impl.pendingLocalIds.clear();
        changes.local = true;
        Q_EMIT guard->objectsDidChange(changes);
    });
}

// ---- insert and delete ------------------------------------------------------------------------------

ManagedObject* Context::insertNewObject(const QString& entityName) {
    d->assertOwner();
    const int entity = m_store->model().entityIndex(entityName);
    Q_ASSERT_X(entity >= 0, "store::Context::insertNewObject", qPrintable(entityName));
    ManagedObject* object = d->objectFor({entity, d->storeImpl->allocateKey(entity)});
    const EntityDescription& description = object->entity();
    for (size_t a = 0; a < description.attributes.size(); ++a) {
        object->m_values[a] = description.attributes[a].defaultValue();
    }
    for (size_t r = 0; r < object->m_toMany.size(); ++r) {
        object->m_toMany[r] = ToManyKeys();
        object->m_toMany[r]->setGeneration(d->toManyGenerations[size_t(entity)][r]);
    }
    object->m_loaded = true;
    object->m_inserted = true;
    d->changed[size_t(entity)].insert(object);
    d->noteLocalChange(object);
    return object;
}

void Context::deleteObject(ManagedObject* object) {
    d->assertOwner();
    if (object && object->m_context == this) {
        // The walk reads the relations of every record it deletes, each read opening and closing a read of the
        // file of its own, whose locks cost more than the read does: one read spans the walk instead. None is opened
        // inside a transaction (a deletion from a deletion hook); release() first lets go of any read left open, so
        // that the walk starts on the file as it is now.
        const bool read = d->connection->release() && d->connection->execute(QStringLiteral("BEGIN"));
        d->deleteObject(object);
        if (read && !d->connection->execute(QStringLiteral("COMMIT"))) {
            d->connection->execute(QStringLiteral("ROLLBACK"));
        }
        d->checkObservers();
    }
}

void Context::Impl::deleteObject(ManagedObject* root) {
    // Cascades follow relations whose depth the data decides (a chain of records, each owning the next, can be as
    // long as a server or a file makes it), so the records still being deleted wait on a stack of this walk's own
    // instead of the thread's. The order is that of a depth-first walk: a record's hook, then its relations in
    // order, a cascaded member deleted whole before the next member is looked at, the record marked deleted last.
    struct Open {
        ManagedObject* object = nullptr;
        size_t relation = 0;                  // the next relation whose members are read
        std::vector<ManagedObject*> members;  // of the relation before `relation`
        size_t next = 0;                      // the next of `members`
    };
    std::vector<Open> open;
    auto enter = [this, &open](ManagedObject* object) {
        if (object->m_deleted || object->m_deleting) {
            return;
        }
        ensureLoaded(object);
        if (object->m_deleted) {
            return;
        }
        object->m_deleting = true;
        object->prepareForDeletion();
        open.push_back({object, 0, {}, 0});
    };
    enter(root);
    while (!open.empty()) {
        Open& top = open.back();
        ManagedObject* object = top.object;
        const EntityDescription& entity = *object->m_entity;
        if (top.next < top.members.size()) {
            ManagedObject* member = top.members[top.next++];
            const size_t r = top.relation - 1;
            const Relation& relation = entity.relations[r];
            if (relation.deleteRule == DeleteRule::Cascade) {
                enter(member);  // may grow the stack: `top` is not used after this
                continue;
            }
            if (member->m_deleted) {
                continue;
            }
            // Nullify: the member forgets this record.
            const EntityDescription& destination = store->model().entity(relation.destinationEntity);
            const Relation& inverse = destination.relations[size_t(relation.inverseRelation)];
            if (relation.storage == RelationStorage::LinkTable) {
                recordLink(object, int(r), member, false);
            } else if (inverse.toMany) {
                removeFromCache(member, relation.inverseRelation, object->m_id.key);
                markTouched(member);
            } else {
                ensureLoaded(member);
                if (member->m_values[size_t(inverse.slot)].toLongLong() == object->m_id.key) {
                    setSlot(member, inverse.slot, QVariant());
                }
            }
            continue;
        }
        if (top.relation < entity.relations.size()) {
            const size_t r = top.relation++;
            const Relation& relation = entity.relations[r];
            top.members.clear();
            top.next = 0;
            if (relation.toMany) {
                top.members = object->toMany(int(r));
            } else if (ManagedObject* target = object->toOne(int(r))) {
                top.members.push_back(target);
            }
            continue;
        }
        open.pop_back();
        object->m_deleting = false;
        object->m_deleted = true;
        changed[size_t(entity.index)].erase(object);
        touched.erase(object);
        if (!object->m_inserted) {
            deleted[size_t(entity.index)].insert(object);
        }
        noteLocalChange(object);
    }
}

ManagedObject* Context::existingObject(const ObjectID& id) {
    d->assertOwner();
    d->processInbox();
    if (id.isNull() || id.entity >= m_store->model().entityCount()) {
        return nullptr;
    }
    ManagedObject* object = d->objectFor(id);
    d->ensureLoaded(object);
    return object->m_deleted ? nullptr : object;
}

// ---- fetching ---------------------------------------------------------------------------------------

Context::Impl::QueryStatement Context::Impl::queryStatement(const QString& sql) {
    // Repeated lookups (find-or-create by id) share their SQL text, so their prepared statements are
    // kept. A statement still being stepped is never handed out twice; a nested query of the same
    // text gets a fresh one.
    Connection::QueryStatements& queryCache = connection->queryStatements();
    auto it = queryCache.find(sql);
    if (it != queryCache.end() && it->second.use_count() == 1) {
        it->second->reset();
        return it->second;
    }
    auto statement = std::make_shared<Statement>(connection->prepare(sql));
    // One that failed to prepare is tried again next time: the connection keeps its statements for its whole life.
    if (it == queryCache.end() && statement->isValid()) {
        if (queryCache.size() >= kQueryCacheSize) {
            queryCache.erase(queryCache.begin());
        }
        queryCache.emplace(sql, statement);
    }
    return statement;
}

namespace {

// Keys as one JSON list, so that any number of them takes one bound parameter (read with json_each).
QString keyList(const std::vector<qint64>& keys) {
    std::string list;
    list.reserve(keys.size() * 8 + 2);
    list += '[';
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            list += ',';
        }
        // Written in place: a number object per key cost more than the query that reads the list.
        char digits[24];
        const auto written = std::to_chars(std::begin(digits), std::end(digits), keys[i]);
        list.append(digits, written.ptr);
    }
    list += ']';
    return QString::fromLatin1(list.data(), qsizetype(list.size()));
}

}  // namespace

void Context::Impl::loadRows(int entity, const std::vector<qint64>& keys) {
    const RowLayout& layout = storeImpl->layouts[size_t(entity)];
    Statement* select = connection->cached(
        QStringLiteral("SELECT %1 FROM %2 AS t0 WHERE t0.\"Z_PK\" IN (SELECT value FROM json_each(?))")
            .arg(layout.selectColumns, quoted(store->model().entity(entity).table)));
    select->bind(1, keyList(keys));
    while (select->step()) {
        registerLoaded(entity, *select);
    }
    select->reset();
}

std::vector<ManagedObject*> Context::Impl::execute(const FetchRequest& request, Error* error) {
    const Model& model = store->model();
    const int entity = model.entityIndex(request.entityName);
    Q_ASSERT_X(entity >= 0, "store::Context::execute", qPrintable(request.entityName));
    if (entity < 0) {
        return {};
    }
    const auto& changedHere = changed[size_t(entity)];
    const auto& deletedHere = deleted[size_t(entity)];
    const bool pending = !changedHere.empty() || !deletedHere.empty();
    // Rows the context has changed or deleted may be dropped below, so a limit asks for that many more.
    int limit = request.fetchLimit;
    if (limit > 0 && pending) {
        limit += int(changedHere.size() + deletedHere.size());
    }
    const RowLayout& layout = storeImpl->layouts[size_t(entity)];
    // A list that runs again (a shelf after each change) finds most of its records here already: it asks for the
    // keys alone, so that a sort carries one key per row instead of every column, and reads the rows it lacks in one
    // more query. A first run, or a lookup with a limit, reads whole rows at once, which costs one query less.
    const bool keysFirst = request.fetchLimit <= 0 && objects.count(entity) >= kKeysFirstMinimum;
    // Both queries read one snapshot of the file, so that every key found still has its row. Inside a transaction
    // already (a deletion walk), they share that one.
    const bool snapshot = keysFirst && connection->release() && connection->execute(QStringLiteral("BEGIN"));
    const CompiledQuery query =
        compileSelect(model, entity, keysFirst ? QStringLiteral("t0.\"Z_PK\"") : layout.selectColumns,
                      request.predicate ? &*request.predicate : nullptr, request.sortDescriptors, limit);
    QueryStatement lease = queryStatement(query.sql);
    Statement& statement = *lease;
    if (!statement.isValid()) {
        Error failure =
            connection->lastError(Store::kQueryFailed, QStringLiteral("Fetch of %1").arg(request.entityName));
        LOG_ERROR(failure.logText());
        if (error) {
            *error = failure;
        }
        if (snapshot) {
            connection->execute(QStringLiteral("ROLLBACK"));
        }
        return {};
    }
    statement.bindAll(query.bindings);
    std::vector<ManagedObject*> results;
    // Keys of rows whose values this context lacks, read after the keys; of those, the ones with no object yet, in
    // the order of their empty places in `results`.
    std::vector<qint64> lacking;
    std::vector<qint64> absent;
    while (statement.step()) {
        const qint64 key = statement.integer(0);
        // One lookup per row: a list of thousands of records spends much of its time in the identity map.
        ManagedObject* object = objects.find({entity, key});
        if (!object) {
            if (keysFirst) {
                lacking.push_back(key);
                absent.push_back(key);
                results.push_back(nullptr);
            } else {
                results.push_back(registerLoaded(entity, statement));
            }
            continue;
        }
        if ((pending && changedHere.count(object)) || object->m_deleted) {
            continue;  // decided in memory below
        }
        if (!object->m_loaded) {
            if (keysFirst) {
                lacking.push_back(key);
            } else {
                fillFromRow(object, statement);
            }
        }
        results.push_back(object);
    }
    // Read to the end or stopped by a failure: either way the statement lets go of its snapshot now.
    statement.reset();
    if (keysFirst) {
        if (!lacking.empty()) {
            loadRows(entity, lacking);
            // A record whose row could not be read (gone from a file read outside one snapshot) is left out.
            size_t next = 0;
            size_t nextAbsent = 0;
            for (size_t i = 0; i < results.size(); ++i) {
                ManagedObject* object = results[i];
                if (!object) {
                    object = objects.find({entity, absent[nextAbsent++]});
                }
                if (object && object->m_loaded && !object->m_deleted) {
                    results[next++] = object;
                }
            }
            results.resize(next);
        }
        if (snapshot && !connection->execute(QStringLiteral("COMMIT"))) {
            connection->execute(QStringLiteral("ROLLBACK"));
        }
    }
    if (!pending) {
        return results;
    }
    for (ManagedObject* object : changedHere) {
        if (!object->m_deleted && (!request.predicate || request.predicate->evaluate(*object))) {
            results.push_back(object);
        }
    }
    if (!request.sortDescriptors.empty()) {
        sortBySortDescriptors(results, request.sortDescriptors);
    }
    if (request.fetchLimit > 0 && int(results.size()) > request.fetchLimit) {
        results.resize(size_t(request.fetchLimit));
    }
    return results;
}

std::vector<ManagedObject*> Context::execute(const FetchRequest& request, Error* error) {
    d->assertOwner();
    d->processInbox();
    return d->execute(request, error);
}

void Context::prefetchToMany(const std::vector<ManagedObject*>& objects, const QString& relationName) {
    d->assertOwner();
    std::vector<ManagedObject*> wanted;
    std::vector<qint64> keys;
    const EntityDescription* entity = nullptr;
    int relationIndex = -1;
    for (ManagedObject* object : objects) {
        if (!object || object->m_deleted || object->m_inserted) {
            continue;
        }
        if (!entity) {
            entity = object->m_entity;
            relationIndex = entity->relationIndex(relationName);
            if (relationIndex < 0 || !entity->relations[size_t(relationIndex)].toMany) {
                Q_ASSERT_X(false, "store::Context::prefetchToMany", qPrintable(relationName));
                return;
            }
        }
        if (object->m_entity != entity || d->loadedToMany(object, relationIndex)) {
            continue;
        }
        wanted.push_back(object);
        keys.push_back(object->m_id.key);
    }
    if (wanted.empty()) {
        return;
    }
    const Relation& relation = entity->relations[size_t(relationIndex)];
    const EntityDescription& destination = m_store->model().entity(relation.destinationEntity);
    const QString sql = relation.storage == RelationStorage::LinkTable
                            ? QStringLiteral(
                                  "SELECT l.%4, l.%1 FROM %2 AS l JOIN %3 AS d ON d.\"Z_PK\" = l.%1 "
                                  "WHERE l.%4 IN (SELECT value FROM json_each(?))")
                                  .arg(quoted(relation.linkPartnerColumn), quoted(relation.linkTable),
                                       quoted(destination.table), quoted(relation.linkOwnColumn))
                            : QStringLiteral("SELECT %2, \"Z_PK\" FROM %1 WHERE %2 IN (SELECT value FROM json_each(?))")
                                  .arg(quoted(destination.table), quoted(relation.column));
    Statement* select = d->connection->cached(sql);
    select->bind(1, keyList(keys));
    std::unordered_map<qint64, std::vector<qint64>> members;
    while (select->step()) {
        members[select->integer(0)].push_back(select->integer(1));
    }
    select->reset();
    for (ManagedObject* object : wanted) {
        const auto found = members.find(object->m_id.key);
        d->cacheToMany(object, relationIndex,
                       found != members.end() ? std::move(found->second) : std::vector<qint64>{});
    }
}

std::vector<ObjectID> Context::fetchIDs(const FetchRequest& request, Error* error) {
    std::vector<ObjectID> ids;
    for (ManagedObject* object : execute(request, error)) {
        ids.push_back(object->objectID());
    }
    return ids;
}

int Context::count(const FetchRequest& request, Error* error) {
    d->assertOwner();
    d->processInbox();
    const int entity = m_store->model().entityIndex(request.entityName);
    if (entity >= 0 && d->changed[size_t(entity)].empty() && d->deleted[size_t(entity)].empty()) {
        const CompiledQuery query = compileSelect(m_store->model(), entity, QStringLiteral("count(*)"),
                                                  request.predicate ? &*request.predicate : nullptr, {}, 0);
        Impl::QueryStatement lease = d->queryStatement(query.sql);
        Statement& statement = *lease;
        statement.bindAll(query.bindings);
        if (statement.isValid() && statement.step()) {
            const int counted = int(statement.integer(0));
            // The one row is read: left stepping, the statement would keep the connection on this snapshot, so
            // later reads would miss other contexts' saves and this context's next save would start stale.
            statement.reset();
            return request.fetchLimit > 0 ? std::min(counted, request.fetchLimit) : counted;
        }
        statement.reset();
    }
    return int(d->execute(request, error).size());
}

// ---- change lists -----------------------------------------------------------------------------------

bool Context::hasChanges() const {
    if (!d->touched.empty() || !d->links.empty()) {
        return true;
    }
    for (size_t e = 0; e < d->changed.size(); ++e) {
        if (!d->changed[e].empty() || !d->deleted[e].empty()) {
            return true;
        }
    }
    return false;
}

std::vector<ManagedObject*> Context::insertedObjects() const {
    std::vector<ManagedObject*> result;
    for (const auto& set : d->changed) {
        std::copy_if(set.begin(), set.end(), std::back_inserter(result), [](auto* o) { return o->isInserted(); });
    }
    return result;
}

std::vector<ManagedObject*> Context::updatedObjects() const {
    std::vector<ManagedObject*> result;
    for (const auto& set : d->changed) {
        std::copy_if(set.begin(), set.end(), std::back_inserter(result), [](auto* o) { return !o->isInserted(); });
    }
    for (ManagedObject* object : d->touched) {
        if (std::find(result.begin(), result.end(), object) == result.end()) {
            result.push_back(object);
        }
    }
    return result;
}

std::vector<ManagedObject*> Context::deletedObjects() const {
    std::vector<ManagedObject*> result;
    for (const auto& set : d->deleted) {
        result.insert(result.end(), set.begin(), set.end());
    }
    return result;
}

// ---- saving -----------------------------------------------------------------------------------------

std::optional<Error> Context::save() {
    d->assertOwner();
    std::optional<Error> error = d->save();
    if (error) {
        return error;
    }
    // Taken first: a step may ask for more, which then waits for the next save.
    std::vector<std::function<void()>> steps;
    steps.swap(d->afterSave);
    for (const std::function<void()>& step : steps) {
        step();
    }
    return std::nullopt;
}

void Context::runAfterSave(std::function<void()> work) {
    d->assertOwner();
    if (work) {
        d->afterSave.push_back(std::move(work));
    }
}

std::optional<Error> Context::Impl::save() {
    if (!q->hasChanges()) {
        return std::nullopt;
    }
    const Model& model = store->model();
    auto changes = std::make_shared<ChangeSet>();
    auto fail = [this](const QString& what) {
        Error failure = connection->lastError(Store::kSaveFailed, what);
        LOG_ERROR(failure.logText());
        return failure;
    };
    auto noteRelation = [&](int entity, int relation) {
        changes->relations.insert({entity, relation});
        changes->entities.insert(entity);
    };
    {
        std::lock_guard writer(storeImpl->writerMutex);
        Transaction transaction(*connection);
        if (!transaction.isOpen()) {
            return fail(QStringLiteral("Cannot begin a save"));
        }
        for (size_t e = 0; e < changed.size(); ++e) {
            const EntityDescription& entity = model.entity(int(e));
            const RowLayout& layout = storeImpl->layouts[e];
            bool insertedAny = false;
            // In the order of their keys, which is the table's own: a B-tree that takes its rows one after another
            // appends to its last page, where rows in the order they were changed could each land on a page of its own.
            std::vector<ManagedObject*> ordered(changed[e].begin(), changed[e].end());
            std::sort(ordered.begin(), ordered.end(),
                      [](const ManagedObject* a, const ManagedObject* b) { return a->m_id.key < b->m_id.key; });
            // One statement for the entity's inserts, found once: its text is long and an import has thousands.
            Statement* insert = nullptr;
            for (ManagedObject* object : ordered) {
                if (object->m_inserted) {
                    // Every column is written; statements are bound in place to keep bulk imports cheap.
                    if (!insert) {
                        insert = connection->cached(layout.insertSql);
                    }
                    int column = 1;
                    insert->bind(column++, QVariant::fromValue(object->m_id.key));
                    for (size_t c = 0; c < layout.columnSlots.size(); ++c) {
                        const int slot = layout.columnSlots[c];
                        const QVariant& value = object->m_values[size_t(slot)];
                        insert->bind(column++, layout.relations[c] < 0
                                                   ? columnValue(entity.attributes[size_t(slot)], value)
                                                   : value);
                    }
                    for (int slot : layout.sortKeySlots) {
                        const QVariant& text = object->m_values[size_t(slot)];
                        insert->bind(column++,
                                     text.isValid() ? QVariant(localizedSortKey(text.toString())) : QVariant());
                    }
                    if (!insert->run()) {
                        return fail(QStringLiteral("Cannot insert into %1").arg(entity.name));
                    }
                    changes->inserted.push_back(object->m_id);
                    insertedAny = true;
                    continue;
                }
                QStringList assignments;
                QVariantList values;
                std::vector<int> written;
                for (size_t c = 0; c < layout.columnSlots.size(); ++c) {
                    const int slot = layout.columnSlots[c];
                    if (!object->m_dirty[size_t(slot)]) {
                        continue;
                    }
                    const QVariant& value = object->m_values[size_t(slot)];
                    const int relation = layout.relations[c];
                    values << (relation < 0 ? columnValue(entity.attributes[size_t(slot)], value) : value);
                    assignments << layout.assignments[c];
                    written.push_back(slot);
                    if (relation >= 0) {
                        noteRelation(entity.relations[size_t(relation)].destinationEntity,
                                     entity.relations[size_t(relation)].inverseRelation);
                    }
                }
                for (size_t k = 0; k < layout.sortKeySlots.size(); ++k) {
                    const int slot = layout.sortKeySlots[k];
                    if (!object->m_dirty[size_t(slot)]) {
                        continue;
                    }
                    const QVariant& text = object->m_values[size_t(slot)];
                    values << (text.isValid() ? QVariant(localizedSortKey(text.toString())) : QVariant());
                    assignments << layout.sortKeyAssignments[k];
                }
                // The non-owning side of a one-to-one has no column; its partner's row carries it.
                for (const Relation& relation : entity.relations) {
                    if (!relation.toMany && relation.storage == RelationStorage::InverseColumn &&
                        object->m_dirty[size_t(relation.slot)]) {
                        written.push_back(relation.slot);
                        noteRelation(relation.destinationEntity, relation.inverseRelation);
                    }
                }
                if (!assignments.isEmpty()) {
                    Statement* update = connection->cached(QStringLiteral("UPDATE %1 SET %2 WHERE \"Z_PK\" = ?")
                                                               .arg(quoted(entity.table), assignments.join(u", ")));
                    values << QVariant::fromValue(object->m_id.key);
                    update->bindAll(values);
                    if (!update->run()) {
                        return fail(QStringLiteral("Cannot update %1").arg(entity.name));
                    }
                }
                ChangeSet::Update update{object->m_id, written, {}};
                for (int slot : written) {
                    update.values.push_back(object->m_values[size_t(slot)]);
                }
                changes->updated.push_back(std::move(update));
                changes->entities.insert(int(e));
            }
            if (insertedAny) {
                changes->entities.insert(int(e));
                // New records may point anywhere: every list they could have joined is stale.
                for (const Relation& relation : entity.relations) {
                    if (!relation.toMany) {
                        noteRelation(relation.destinationEntity, relation.inverseRelation);
                    }
                }
            }
        }
        for (ManagedObject* object : touched) {
            if (!changed[size_t(object->m_entity->index)].count(object)) {
                changes->updated.push_back({object->m_id, {}, {}});
                changes->entities.insert(object->m_entity->index);
            }
        }
        // An import links tens of thousands of records through a handful of tables: each statement's text is made
        // once per table and kind, not once per link.
        struct LinkStatement {
            const QString* table = nullptr;
            bool added = false;
            Statement* statement = nullptr;
        };
        std::vector<LinkStatement> linkStatements;
        for (const PendingLinks::Link& link : links.sorted()) {
            const bool added = link.added;
            auto known =
                std::find_if(linkStatements.begin(), linkStatements.end(), [&](const LinkStatement& candidate) {
                    return candidate.added == added && candidate.table == link.table;
                });
            if (known == linkStatements.end()) {
                Statement* made = connection->cached(
                    added ? QStringLiteral("INSERT OR IGNORE INTO %1 (\"Z_OWNER\", \"Z_PARTNER\") VALUES (?, ?)")
                                .arg(quoted(*link.table))
                          : QStringLiteral("DELETE FROM %1 WHERE \"Z_OWNER\" = ? AND \"Z_PARTNER\" = ?")
                                .arg(quoted(*link.table)));
                known = linkStatements.insert(linkStatements.end(), {link.table, added, made});
            }
            Statement* statement = known->statement;
            statement->bind(1, link.owner);
            statement->bind(2, link.partner);
            if (!statement->run()) {
                return fail(QStringLiteral("Cannot change the links of %1").arg(*link.table));
            }
        }
        for (size_t e = 0; e < deleted.size(); ++e) {
            if (deleted[e].empty()) {
                continue;
            }
            const EntityDescription& entity = model.entity(int(e));
            // The statements' texts are made once per entity: a save may delete tens of thousands of records.
            const QString removeSql = QStringLiteral("DELETE FROM %1 WHERE \"Z_PK\" = ?").arg(quoted(entity.table));
            // Rows of other contexts that still point here are let go as well.
            std::vector<QString> releaseSql;
            for (const Relation& relation : entity.relations) {
                if (relation.storage == RelationStorage::LinkTable) {
                    releaseSql.push_back(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                             .arg(quoted(relation.linkTable), quoted(relation.linkOwnColumn)));
                } else if (relation.storage == RelationStorage::InverseColumn) {
                    releaseSql.push_back(
                        QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 = ?")
                            .arg(quoted(model.entity(relation.destinationEntity).table), quoted(relation.column)));
                }
                noteRelation(relation.destinationEntity, relation.inverseRelation);
            }
            for (ManagedObject* object : deleted[e]) {
                const qint64 key = object->m_id.key;
                Statement* remove = connection->cached(removeSql);
                remove->bind(1, key);
                if (!remove->run()) {
                    return fail(QStringLiteral("Cannot delete from %1").arg(entity.name));
                }
                for (const QString& sql : releaseSql) {
                    Statement* statement = connection->cached(sql);
                    statement->bind(1, key);
                    if (!statement->run()) {
                        return fail(QStringLiteral("Cannot release the relations of %1").arg(entity.name));
                    }
                }
                changes->deleted.push_back(object->m_id);
            }
            changes->entities.insert(int(e));
        }
        // Each link table once, however many of its links changed.
        std::set<QString> linkTables;
        for (const LinkStatement& used : linkStatements) {
            linkTables.insert(*used.table);
        }
        for (const QString& table : linkTables) {
            for (int e = 0; e < model.entityCount(); ++e) {
                const EntityDescription& entity = model.entity(e);
                for (size_t r = 0; r < entity.relations.size(); ++r) {
                    if (entity.relations[r].linkTable == table) {
                        noteRelation(e, int(r));
                    }
                }
            }
        }
        if (!transaction.commit()) {
            return fail(QStringLiteral("Cannot commit a save"));
        }
    }

    // Committed: the context's state becomes the saved state.
    for (auto& set : changed) {
        for (ManagedObject* object : set) {
            object->m_inserted = false;
            std::fill(object->m_dirty.begin(), object->m_dirty.end(), false);
        }
        set.clear();
    }
    for (auto& set : deleted) {
        for (ManagedObject* object : set) {
            if (std::unique_ptr<ManagedObject> gone = objects.take(object->m_id)) {
                graveyard.push_back(std::move(gone));
            }
        }
        set.clear();
    }
    touched.clear();
    movedTo.clear();
    links.clear();
    // The main context has told its lists about its edits as they happened; only the edits of this
    // turn that were not reported yet remain to be told.
    ChangeSet unreported = std::move(pendingLocal);
    pendingLocal = ChangeSet();
    pendingLocalIds.clear();

    std::shared_ptr<const ChangeSet> shared = changes;
    storeImpl->broadcast(shared, q);
    if (!q->m_isMain) {
        Q_EMIT q->objectsDidChange(*shared);
    } else if (!unreported.isEmpty()) {
        unreported.local = true;
        Q_EMIT q->objectsDidChange(unreported);
    }
    return std::nullopt;
}

void Context::saveWithCompletion(std::function<void(bool, std::optional<Error>)> completion) {
    std::optional<Error> error = save();
    if (completion) {
        dispatch::mainQueue().async([completion = std::move(completion), error] { completion(!error, error); });
    }
}

// ---- merging ----------------------------------------------------------------------------------------

void Context::Impl::processInbox() {
    std::vector<std::shared_ptr<const ChangeSet>> pendingChanges;
    {
        std::lock_guard lock(inboxMutex);
        pendingChanges.swap(inbox);
    }
    for (const auto& changes : pendingChanges) {
        const ChangeSet seen = merge(*changes);
        Q_EMIT q->objectsDidChange(seen);
    }
    if (!pendingChanges.empty()) {
        checkObservers();
    }
}

ChangeSet Context::Impl::merge(const ChangeSet& changes) {
    ChangeSet seen;
    seen.inserted = changes.inserted;
    seen.deleted = changes.deleted;
    seen.relations = changes.relations;
    seen.entities = changes.entities;
    seen.local = changes.local;
    seen.updated.reserve(changes.updated.size());
    for (const ObjectID& id : changes.deleted) {
        ManagedObject* object = objects.find(id);
        if (!object) {
            continue;
        }
        object->m_deleted = true;
        changed[size_t(id.entity)].erase(object);
        deleted[size_t(id.entity)].erase(object);
        touched.erase(object);
        graveyard.push_back(objects.take(id));
    }
    for (const ChangeSet::Update& update : changes.updated) {
        ManagedObject* object = objects.find(update.id);
        if (!object || !object->m_loaded) {
            // Nothing here shows the record's values; whoever reads it later reads the saved ones.
            seen.updated.push_back(update);
            continue;
        }
        ChangeSet::Update& shown = seen.updated.emplace_back();
        shown.id = update.id;
        for (size_t i = 0; i < update.changedSlots.size(); ++i) {
            const int slot = update.changedSlots[i];
            // The context's own unsaved value wins over the saved one.
            if (object->m_dirty[size_t(slot)]) {
                continue;
            }
            QVariant& current = object->m_values[size_t(slot)];
            const QVariant& saved = update.values[i];
            if (current.isValid() == saved.isValid() && current == saved) {
                continue;
            }
            current = saved;
            if (isOwnValue(*object->m_entity, slot)) {
                shown.changedSlots.push_back(slot);
                shown.values.push_back(saved);
            }
        }
    }
    // The loaded lists of every changed relation become stale, whichever records hold one.
    for (const auto& [entity, relation] : changes.relations) {
        ++toManyGenerations[size_t(entity)][size_t(relation)];
    }
    return seen;
}

// ---- observation ------------------------------------------------------------------------------------

quint64 Context::observe(ManagedObject* object, const QString& keyPath, QObject* owner,
                         std::function<void(const QVariant&, const QVariant&)> callback) {
    d->assertOwner();
    Impl::Observation observation;
    observation.id = d->nextObservation++;
    observation.object = object;
    observation.keyPath = keyPath;
    observation.owner = owner;
    observation.callback = std::move(callback);
    observation.last = object->isDeleted() ? QVariant() : object->valueForKeyPath(keyPath);
    d->observations.push_back(std::move(observation));
    return d->observations.back().id;
}

void Context::removeObservation(quint64 observation) {
    // The list keeps the order of the ids, which only grow: the observation is found by halving and only marked as
    // ended here. Erasing it moved every later one each time, and views that come and go while a list scrolls end
    // many observations in every frame. The marked ones go with the next check, or once they are half the list.
    const auto found = std::lower_bound(d->observations.begin(), d->observations.end(), observation,
                                        [](const Impl::Observation& o, quint64 id) { return o.id < id; });
    if (found == d->observations.end() || found->id != observation || found->owner.isNull()) {
        return;
    }
    found->owner.clear();
    found->callback = nullptr;
    found->last = QVariant();
    if (++d->endedObservations * 2 > d->observations.size()) {
        std::erase_if(d->observations, [](const Impl::Observation& o) { return o.owner.isNull(); });
        d->endedObservations = 0;
    }
}

void Context::Impl::checkObservers() {
    if (observations.empty() || checkingObservers) {
        return;
    }
    checkingObservers = true;
    // A callback may edit records again; go round until nothing moves (bounded, to stay safe).
    for (int round = 0; round < 8; ++round) {
        std::erase_if(observations, [](const Observation& o) { return o.owner.isNull(); });
        endedObservations = 0;
        std::vector<std::pair<quint64, std::pair<QVariant, QVariant>>> fired;
        for (Observation& observation : observations) {
            const QVariant now =
                observation.object->isDeleted() ? QVariant() : observation.object->valueForKeyPath(observation.keyPath);
            if (now.isValid() != observation.last.isValid() || now != observation.last) {
                fired.push_back({observation.id, {observation.last, now}});
                observation.last = now;
            }
        }
        if (fired.empty()) {
            break;
        }
        for (const auto& [id, values] : fired) {
            auto it = std::find_if(observations.begin(), observations.end(),
                                   [id = id](const Observation& o) { return o.id == id; });
            if (it != observations.end() && !it->owner.isNull()) {
                auto callback = it->callback;
                callback(values.first, values.second);
            }
        }
    }
    checkingObservers = false;
}

}  // namespace store
