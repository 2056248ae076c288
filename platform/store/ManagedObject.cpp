/*
 * Implements ManagedObject's reads and writes on top of its context's private Impl. Attribute and
 * to-one reads first call ensureLoaded, and every write goes through the context's setSlot and
 * then checkObservers. The relation setters keep both ends in step: the related record's slot for
 * a one-to-one, its cached member keys for a to-many, and the context's pending links for a link
 * table. Dates are held as instants and turned into local time when read, while dateInstant reads
 * the held instant by raising a thread-local flag around value(). Key-path lookups and the typed
 * integer helpers are built on value, toOne and toMany.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/Context.h"
#include "platform/store/DateInstant.h"
#include "platform/store/StoreImpl.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace store {

ManagedObject::~ManagedObject() = default;

// An inserted or deleted record reports that state instead of "updated", and a record without a
// context has no change sets to look in. A record also counts as updated when it sits in the
// context's touched set, which setToOne uses for the other end of a to-many whose own values did
// not change.
bool ManagedObject::isUpdated() const {
    if (m_inserted || m_deleted || !m_context) {
        return false;
    }
    const auto& changed = m_context->d->changed[size_t(m_entity->index)];
    return changed.count(const_cast<ManagedObject*>(this)) > 0 ||
           m_context->d->touched.count(const_cast<ManagedObject*>(this)) > 0;
}

QString ManagedObject::description() const {
    return QStringLiteral("<%1 %2>").arg(m_entity ? m_entity->name : QStringLiteral("?")).arg(m_id.key);
}

namespace {

// Set while dateInstant reads a value: it wants the instant as held, not the local time.
thread_local bool t_readingInstant = false;

}  // namespace

std::optional<qint64> dateInstant(const ManagedObject& object, int attribute) {
    // The flag is cleared again right after the read, so later reads on this thread get local time
    // again.
    t_readingInstant = true;
    const QVariant held = object.value(attribute);
    t_readingInstant = false;
    if (held.typeId() != QMetaType::QDateTime) {
        return std::nullopt;
    }
    const QDateTime date = held.toDateTime();
    // An invalid date gives nullopt, just as a value that is not a date does.
    return date.isValid() ? std::optional<qint64>(date.toMSecsSinceEpoch()) : std::nullopt;
}

QVariant ManagedObject::value(int attribute) const {
    m_context->d->ensureLoaded(this);
    const QVariant& stored = m_values[size_t(attribute)];
    // A date read from the store is held as its instant (see valueFromColumn) and turned into local time only when
    // somebody reads it. Equality of dates compares instants, so the held form changes no comparison.
    if (!t_readingInstant && stored.typeId() == QMetaType::QDateTime &&
        m_entity->attributes[size_t(attribute)].type == AttributeType::Date) {
        const QDateTime date = stored.toDateTime();
        // Only a date held in UTC is turned into local time; a date with any other time spec comes
        // back exactly as held.
        if (date.timeSpec() == Qt::UTC) {
            return QVariant(date.toLocalTime());
        }
    }
    return stored;
}

void ManagedObject::setValue(int attribute, const QVariant& newValue) {
    Context::Impl& context = *m_context->d;
    context.assertOwner();
    // Writes to a deleted record are dropped without a sign.
    if (m_deleted) {
        return;
    }
    context.ensureLoaded(this);
    // Normalizing before the comparison means a value that is equal once normalized writes nothing
    // and wakes no observer.
    const QVariant normalized = normalizedValue(m_entity->attributes[size_t(attribute)], newValue);
    const QVariant& current = m_values[size_t(attribute)];
    // A nil and a non-nil value never count as equal here, whatever QVariant's operator== says.
    if (current.isValid() == normalized.isValid() && current == normalized) {
        return;
    }
    context.setSlot(this, attribute, normalized);
    context.checkObservers();
}

ManagedObject* ManagedObject::toOne(int relation) const {
    Context::Impl& context = *m_context->d;
    context.ensureLoaded(this);
    const Relation& r = m_entity->relations[size_t(relation)];
    // toLongLong of a nil slot gives 0, so a cleared relation reads as none.
    const qint64 key = m_values[size_t(r.slot)].toLongLong();
    if (key == 0) {
        return nullptr;
    }
    ManagedObject* target = context.objectFor({r.destinationEntity, key});
    // A deleted target reads as null, even though its key stays in the slot.
    return target && !target->m_deleted ? target : nullptr;
}

void ManagedObject::setToOne(int relation, ManagedObject* target) {
    Context::Impl& context = *m_context->d;
    context.assertOwner();
    Q_ASSERT(!target || target->m_context == m_context);
    // Linking to or from a deleted record does nothing.
    if (m_deleted || (target && target->m_deleted)) {
        return;
    }
    context.ensureLoaded(this);
    const Relation& r = m_entity->relations[size_t(relation)];
    Q_ASSERT(!r.toMany);
    const qint64 oldKey = m_values[size_t(r.slot)].toLongLong();
    const qint64 newKey = target ? target->m_id.key : 0;
    if (oldKey == newKey) {
        return;
    }
    const EntityDescription& destination = m_context->store().model().entity(r.destinationEntity);
    const Relation& inverse = destination.relations[size_t(r.inverseRelation)];
    // The old target is resolved before its key is overwritten in this record's slot.
    ManagedObject* oldTarget = oldKey ? context.objectFor({r.destinationEntity, oldKey}) : nullptr;

    context.setSlot(this, r.slot, newKey ? QVariant::fromValue(newKey) : QVariant());
    // For a to-many inverse, the old and new targets' cached member keys are patched and both
    // records are marked touched, so they report isUpdated without any value of their own
    // changing.
    if (inverse.toMany) {
        if (oldTarget) {
            context.removeFromCache(oldTarget, r.inverseRelation, m_id.key);
            context.markTouched(oldTarget);
        }
        if (target) {
            context.addToCache(target, r.inverseRelation, m_id.key);
            context.markTouched(target);
        }
    } else {
        // One-to-one: the old partner lets go, and the new partner leaves its previous partner.
        if (oldTarget && !oldTarget->m_deleted) {
            context.ensureLoaded(oldTarget);
            context.setSlot(oldTarget, inverse.slot, QVariant());
        }
        if (target) {
            context.ensureLoaded(target);
            const qint64 previousKey = target->m_values[size_t(inverse.slot)].toLongLong();
            if (previousKey && previousKey != m_id.key) {
                // The previous partner is of this record's own entity, because the inverse of the
                // inverse is r itself.
                ManagedObject* previous = context.objectFor({m_entity->index, previousKey});
                if (previous && !previous->m_deleted) {
                    context.ensureLoaded(previous);
                    context.setSlot(previous, r.slot, QVariant());
                }
            }
            context.setSlot(target, inverse.slot, QVariant::fromValue(m_id.key));
        }
    }
    // Observers are checked once, after every slot on both sides has changed.
    context.checkObservers();
}

std::vector<ManagedObject*> ManagedObject::toMany(int relation) const {
    Context::Impl& context = *m_context->d;
    const Relation& r = m_entity->relations[size_t(relation)];
    Q_ASSERT(r.toMany);
    std::vector<ManagedObject*> members;
    // The keys come from the context's to-many cache. Members that are deleted or that the context
    // cannot resolve are skipped, so the result can be shorter than the key list.
    const std::vector<qint64>& keys = context.toManyKeys(const_cast<ManagedObject*>(this), relation).keys();
    members.reserve(keys.size());
    for (qint64 key : keys) {
        ManagedObject* member = context.objectFor({r.destinationEntity, key});
        if (member && !member->m_deleted) {
            members.push_back(member);
        }
    }
    return members;
}

bool ManagedObject::toManyContains(int relation, const ManagedObject* target) const {
    if (!target) {
        return false;
    }
    // The key is looked up first, and a deleted target is then excluded, matching toMany.
    return m_context->d->toManyKeys(const_cast<ManagedObject*>(this), relation).contains(target->m_id.key) &&
           !target->m_deleted;
}

int ManagedObject::toManyCount(int relation) const {
    // The member list is built so that the count leaves out deleted members, exactly as toMany
    // does.
    return int(toMany(relation).size());
}

void ManagedObject::addToMany(int relation, ManagedObject* target) {
    Context::Impl& context = *m_context->d;
    context.assertOwner();
    if (!target || m_deleted || target->m_deleted) {
        return;
    }
    const Relation& r = m_entity->relations[size_t(relation)];
    Q_ASSERT(r.toMany && target->m_entity->index == r.destinationEntity);
    // A to-many that has no link table is held as the inverse to-one on the target, so setting
    // that to-one also updates this side's cache.
    if (r.storage != RelationStorage::LinkTable) {
        target->setToOne(r.inverseRelation, this);
        return;
    }
    // An existing member records nothing, so pending link changes are not duplicated.
    if (toManyContains(relation, target)) {
        return;
    }
    context.recordLink(this, relation, target, true);
    context.checkObservers();
}

void ManagedObject::removeToMany(int relation, ManagedObject* target) {
    Context::Impl& context = *m_context->d;
    context.assertOwner();
    if (!target || m_deleted) {
        return;
    }
    const Relation& r = m_entity->relations[size_t(relation)];
    Q_ASSERT(r.toMany);
    if (r.storage != RelationStorage::LinkTable) {
        // The inverse is cleared only while it still points here, so removing a non-member does
        // not detach the target from another owner.
        if (target->toOne(r.inverseRelation) == this) {
            target->setToOne(r.inverseRelation, nullptr);
        }
        return;
    }
    if (!toManyContains(relation, target)) {
        return;
    }
    context.recordLink(this, relation, target, false);
    context.checkObservers();
}

QVariant ManagedObject::valueForKey(const QString& key) const {
    const int attribute = m_entity->attributeIndex(key);
    if (attribute >= 0) {
        return value(attribute);
    }
    const int relation = m_entity->relationIndex(key);
    // A to-many name gives nil, the same as an unknown name.
    if (relation >= 0 && !m_entity->relations[size_t(relation)].toMany) {
        ManagedObject* target = toOne(relation);
        return target ? QVariant::fromValue(target->objectID()) : QVariant();
    }
    return {};
}

QVariant ManagedObject::valueForKeyPath(const QString& path) const {
    // Only the first dot splits the path, and the rest recurses. For example, "author.locale.name"
    // gives head "author" and rest "locale.name". Each to-many step maps the rest over its
    // members, so two to-many steps give nested lists.
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        return valueForKey(path);
    }
    const QString head = path.left(dot);
    const QString rest = path.mid(dot + 1);
    const int relation = m_entity->relationIndex(head);
    // A head that is not a relation name, such as an attribute, gives nil.
    if (relation < 0) {
        return {};
    }
    if (m_entity->relations[size_t(relation)].toMany) {
        QVariantList values;
        for (ManagedObject* member : toMany(relation)) {
            values << member->valueForKeyPath(rest);
        }
        return values;
    }
    ManagedObject* target = toOne(relation);
    return target ? target->valueForKeyPath(rest) : QVariant();
}

std::optional<qint64> ManagedObject::optionalInteger(int attribute) const {
    const QVariant stored = value(attribute);
    // A nil value gives nullopt, which keeps "not set" apart from 0.
    return stored.isValid() ? std::optional<qint64>(stored.toLongLong()) : std::nullopt;
}

void ManagedObject::setOptionalInteger(int attribute, std::optional<qint64> number) {
    // nullopt is written as nil, so optionalInteger reads it back as nullopt.
    setValue(attribute, number ? QVariant::fromValue(*number) : QVariant());
}

QList<qint64> ManagedObject::integerListValue(int attribute) const {
    QList<qint64> numbers;
    // A nil value gives an empty list.
    for (const QVariant& item : value(attribute).toList()) {
        numbers << item.toLongLong();
    }
    return numbers;
}

void ManagedObject::setIntegerList(int attribute, const QList<qint64>& numbers) {
    QVariantList items;
    for (qint64 number : numbers) {
        items << QVariant::fromValue(number);
    }
    setValue(attribute, items);
}

}  // namespace store
