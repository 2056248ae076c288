#pragma once

#include "platform/store/ObjectID.h"
#include "platform/store/Schema.h"
#include "platform/store/ToManyKeys.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace store {

class Context;

// One record in one context. Values live in the object: loaded from the store on first use, changed
// in memory, written by the context's save. A context hands out exactly one object per record, and
// objects stay valid (if deleted, as deleted) for the life of their context.
//
// Record classes derive from this and add typed accessors over the attribute and relation indexes of
// their entity; relations are kept in step from both sides by the setters here.
class ManagedObject {
public:
    ManagedObject() = default;
    virtual ~ManagedObject();

    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    Context* managedObjectContext() const { return m_context; }
    const ObjectID& objectID() const { return m_id; }
    const EntityDescription& entity() const { return *m_entity; }

    bool isInserted() const { return m_inserted; }
    bool isDeleted() const { return m_deleted; }
    bool isUpdated() const;
    bool hasChanges() const { return m_inserted || m_deleted || isUpdated(); }

    // Runs before the record is removed from its context, before the delete rules of its relations.
    virtual void prepareForDeletion() {}
    // The text that stands for the record in log lines.
    virtual QString description() const;

    // Generic access by index (typed accessors of the record classes are built on these).
    QVariant value(int attribute) const;
    void setValue(int attribute, const QVariant& value);
    ManagedObject* toOne(int relation) const;
    void setToOne(int relation, ManagedObject* target);
    // The members of a to-many relation, in no particular order.
    std::vector<ManagedObject*> toMany(int relation) const;
    void addToMany(int relation, ManagedObject* target);
    void removeToMany(int relation, ManagedObject* target);
    bool toManyContains(int relation, const ManagedObject* target) const;
    int toManyCount(int relation) const;

    // By name: an attribute's value, or for a to-one relation the related record's ObjectID.
    QVariant valueForKey(const QString& key) const;
    // Follows to-one relations; a to-many step gives a QVariantList of the values reached.
    QVariant valueForKeyPath(const QString& path) const;

protected:
    // Typed views for the record classes.
    qint64 integerValue(int attribute) const { return value(attribute).toLongLong(); }
    std::optional<qint64> optionalInteger(int attribute) const;
    void setOptionalInteger(int attribute, std::optional<qint64> number);
    bool flagValue(int attribute) const { return value(attribute).toBool(); }
    double doubleValue(int attribute) const { return value(attribute).toDouble(); }
    QString textValue(int attribute) const { return value(attribute).toString(); }
    QDateTime dateValue(int attribute) const { return value(attribute).toDateTime(); }
    QByteArray bytesValue(int attribute) const { return value(attribute).toByteArray(); }
    QList<qint64> integerListValue(int attribute) const;
    void setIntegerList(int attribute, const QList<qint64>& numbers);

    template <typename T>
    T* toOneAs(int relation) const {
        return static_cast<T*>(toOne(relation));
    }
    template <typename T>
    std::vector<T*> toManyAs(int relation) const {
        std::vector<T*> typed;
        for (ManagedObject* object : toMany(relation)) {
            typed.push_back(static_cast<T*>(object));
        }
        return typed;
    }

private:
    friend class Context;
    friend class ChangedRecords;
    static constexpr std::size_t kNotChanged = std::size_t(-1);

    Context* m_context = nullptr;
    const EntityDescription* m_entity = nullptr;
    ObjectID m_id;

    bool m_loaded = false;    // values read from the store (always true for inserted records)
    bool m_inserted = false;  // not yet in the store
    bool m_deleted = false;
    bool m_deleting = false;  // inside delete, so delete rules do not come back to it
    // Where the record stands in its context's list of unsaved inserted or changed records, if it is there.
    std::size_t m_changedAt = kNotChanged;

    // Attributes, then to-one relations (as the related key, 0 for none).
    std::vector<QVariant> m_values;
    std::vector<bool> m_dirty;
    // Loaded to-many members, by relation index; empty optional until first read.
    std::vector<std::optional<ToManyKeys>> m_toMany;
};

}  // namespace store
