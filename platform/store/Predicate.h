#pragma once

#include "platform/store/ObjectID.h"
#include "platform/store/Schema.h"
#include "platform/store/SortDescriptor.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

namespace store {

class ManagedObject;

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

// A condition on the records of one entity. Built with the functions below, compiled to SQL with
// bound parameters only (no value is ever pasted into the SQL text), and evaluated in memory with
// the same meaning, so that a fetch can apply it to a context's unsaved records too.
//
// Values: a null QVariant is nil; an ObjectID (QVariant::fromValue) stands for a record; QDateTime,
// integers, doubles, bools and texts as themselves. Meaning of nil, as the app expects it:
//   keyPath == nil / != nil test for null; a comparison of null with a value is false, except !=,
//   which is true; IN and NOT IN are false for a null value (NOT IN skips rows whose value is null).
class Predicate {
public:
    static Predicate truePredicate();
    static Predicate falsePredicate();

    // keyPath follows to-one relations to an attribute, or names a to-one relation itself (compared
    // with an ObjectID or nil), e.g. compare("file.publishStart", LessOrEqual, now),
    // compare("shareFile.user", Equal, QVariant::fromValue(user->objectID())).
    static Predicate compare(const QString& keyPath, Comparison comparison, const QVariant& value);
    static Predicate equal(const QString& keyPath, const QVariant& value);
    static Predicate notEqual(const QString& keyPath, const QVariant& value);
    static Predicate isNull(const QString& keyPath);
    static Predicate isNotNull(const QString& keyPath);

    static Predicate in(const QString& keyPath, const QVariantList& values);
    static Predicate notIn(const QString& keyPath, const QVariantList& values);
    // SELF IN a set of records.
    static Predicate selfIn(const std::vector<ObjectID>& records);

    // A to-many relation (possibly behind to-ones: "file.locales") holds `member`.
    static Predicate contains(const QString& toManyKeyPath, const ObjectID& member);
    // Some / no member of the to-many relation satisfies `condition` (evaluated on the members).
    static Predicate any(const QString& toManyKeyPath, const Predicate& condition);
    static Predicate none(const QString& toManyKeyPath, const Predicate& condition);
    // The number of members compared with `count` ("supercategories.@count == 0").
    static Predicate count(const QString& toManyKeyPath, Comparison comparison, qint64 count);

    // Text containment; case- and diacritic-insensitive by default ("muller" finds "Müller").
    static Predicate textContains(const QString& keyPath, const QString& text, bool foldCaseAndDiacritics = true);

    static Predicate allOf(const std::vector<Predicate>& parts);
    static Predicate anyOf(const std::vector<Predicate>& parts);
    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& a);

    bool evaluate(const ManagedObject& object) const;
    // A readable form for logs; records are named after the entities of the default store's model.
    QString description() const;
    // The same, naming records after the entities of `model`.
    QString description(const Model& model) const;

    struct Node;
    const Node& node() const { return *m_node; }

private:
    explicit Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}
    std::shared_ptr<const Node> m_node;
};

// The SQL of a fetch: SELECT <columns> FROM <entity table> AS t0 <joins> WHERE ... ORDER BY ...
// LIMIT ...; `columns` are expressions over the alias t0.
struct CompiledQuery {
    QString sql;
    QVariantList bindings;
};
CompiledQuery compileSelect(const Model& model, int entity, const QString& columns, const Predicate* predicate,
                            const std::vector<SortDescriptor>& sort, int limit);

// In-memory order of two records under sort descriptors, with the same meaning as the SQL order.
// Negative, zero or positive.
int compareBySortDescriptors(const ManagedObject& a, const ManagedObject& b, const std::vector<SortDescriptor>& sort);
// Sorts `objects` in the order of compareBySortDescriptors, computing each record's sort values (such
// as localised sort keys) once instead of at every comparison.
void sortBySortDescriptors(std::vector<ManagedObject*>& objects, const std::vector<SortDescriptor>& sort);

// A record as a predicate value (its object id); nullptr stands for nil.
QVariant recordValue(const ManagedObject* record);

}  // namespace store
