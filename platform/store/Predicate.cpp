#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/PredicateNode.h"
#include "platform/store/PredicateValues.h"
#include "platform/store/Store.h"
#include "platform/store/TextFolding.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

// Design note. A predicate is an immutable tree, shared between threads, read in two ways: compiled
// to SQL for what the store file holds, and evaluated on ManagedObjects for what a context changed
// but has not saved. A fetch mixes both answers, so they must agree row for row.
//
// Agreement comes from one value model. Every value, stored or given, is first brought to the SQLite
// storage class its column gives it (Scalar), and the given value is bound in exactly that form. In
// memory, scalars then compare by SQLite's own rules: NULL < numbers < text < blob, numbers by value,
// text by code point (BINARY), blobs byte by byte.
//
// Nil never lets SQL's three-valued logic leak out. Every leaf is either never NULL (IS NULL, EXISTS,
// a count) or NULL only where the in-memory answer is false. AND and OR are monotone, so "NULL means
// false" survives them unchanged; only NOT would turn an unknown into true, so NOT wraps an operand
// that may be NULL in coalesce(..., 0).
//
// Each to-one hop becomes one LEFT JOIN per distinct path prefix, shared by the condition and the
// sort, so a missing record reads as nil and the planner can still use the indexes. To-many relations
// become EXISTS or COUNT subqueries, so a row is never repeated.
//
// The value rules live in PredicateValues.cpp, the SQL reading in QueryCompiler.cpp, and the building,
// the in-memory reading and the description here.

namespace store {

namespace {

using Node = Predicate::Node;
using Kind = Predicate::Node::Kind;

constexpr qsizetype kDescribedListLimit = 12;

std::shared_ptr<Node> makeNode(Kind kind, const QString& keyPath = {}) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->keyPath = keyPath;
    if (!keyPath.isEmpty()) {
        node->steps = keyPath.split(QLatin1Char('.'));
    }
    return node;
}

// ---- the in-memory reading ------------------------------------------------------------------------

// Where a key path ends, seen from one record.
struct PathEnd {
    enum class Kind { Invalid, Nil, Attribute, ToOne, ToMany };
    Kind kind = Kind::Invalid;
    const ManagedObject* object = nullptr;  // the record that holds the last step
    int index = -1;                         // attribute or relation index on that record's entity
};

// Names resolve like Model::resolveKeyPath: a relation first, then an attribute, and only the last
// step may be anything but a to-one relation.
PathEnd walk(const ManagedObject& start, const QStringList& steps) {
    const ManagedObject* current = &start;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const EntityDescription& entity = current->entity();
        const int relation = entity.relationIndex(steps[i]);
        if (i + 1 == steps.size()) {
            if (relation >= 0) {
                const bool toMany = entity.relations[size_t(relation)].toMany;
                return {toMany ? PathEnd::Kind::ToMany : PathEnd::Kind::ToOne, current, relation};
            }
            const int attribute = entity.attributeIndex(steps[i]);
            return attribute >= 0 ? PathEnd{PathEnd::Kind::Attribute, current, attribute} : PathEnd{};
        }
        if (relation < 0 || entity.relations[size_t(relation)].toMany) {
            break;
        }
        current = current->toOne(relation);
        if (current == nullptr) {
            return {PathEnd::Kind::Nil, nullptr, -1};
        }
    }
    return {};
}

// The value at the end of a key path in its column's form; nullopt where the SQL compiles to false
// (a path that names nothing, or a to-many relation where a value is wanted).
std::optional<Scalar> storedValue(const PathEnd& end, Affinity* affinity) {
    *affinity = Affinity::Numeric;
    switch (end.kind) {
        case PathEnd::Kind::Nil:
            return Scalar();
        case PathEnd::Kind::Attribute: {
            *affinity = affinityOf(end.object->entity().attributes[size_t(end.index)].type);
            return withAffinity(scalarOf(end.object->value(end.index)), *affinity);
        }
        case PathEnd::Kind::ToOne: {
            const ManagedObject* target = end.object->toOne(end.index);
            return target ? Scalar::ofInteger(target->objectID().key) : Scalar();
        }
        case PathEnd::Kind::Invalid:
        case PathEnd::Kind::ToMany:
            break;
    }
    Q_ASSERT_X(false, "store::Predicate", "key path does not name an attribute or a to-one relation");
    return std::nullopt;
}

bool evaluateNode(const Node& node, const ManagedObject& object);

bool evaluateCompare(const Node& node, const ManagedObject& object) {
    Affinity affinity = Affinity::Numeric;
    const std::optional<Scalar> stored = storedValue(walk(object, node.steps), &affinity);
    return stored && compareMatches(*stored, node.comparison, withAffinity(scalarOf(node.value), affinity));
}

bool evaluateIn(const Node& node, const ManagedObject& object) {
    Affinity affinity = Affinity::Numeric;
    const std::optional<Scalar> stored = storedValue(walk(object, node.steps), &affinity);
    if (!stored || stored->isNull()) {
        return false;
    }
    const std::vector<Scalar> list = listScalars(node.values, affinity);
    const bool found =
        std::any_of(list.begin(), list.end(), [&](const Scalar& item) { return compareScalars(*stored, item) == 0; });
    return found != node.negated;
}

// The members of the to-many relation at the end of the path; nullopt for a path that is not one.
std::optional<std::vector<ManagedObject*>> members(const Node& node, const ManagedObject& object) {
    const PathEnd end = walk(object, node.steps);
    if (end.kind == PathEnd::Kind::Nil) {
        return std::vector<ManagedObject*>();
    }
    if (end.kind != PathEnd::Kind::ToMany) {
        Q_ASSERT_X(false, "store::Predicate", "key path does not end at a to-many relation");
        return std::nullopt;
    }
    return end.object->toMany(end.index);
}

bool evaluateContains(const Node& node, const ManagedObject& object) {
    const auto found = members(node, object);
    return found && std::any_of(found->begin(), found->end(),
                                [&](const ManagedObject* member) { return member->objectID() == node.member; });
}

bool evaluateAny(const Node& node, const ManagedObject& object) {
    const auto found = members(node, object);
    if (!found) {
        return false;
    }
    const Node& condition = *node.children.front();
    const bool some = std::any_of(found->begin(), found->end(),
                                  [&](const ManagedObject* member) { return evaluateNode(condition, *member); });
    return some != node.negated;
}

bool evaluateCount(const Node& node, const ManagedObject& object) {
    const PathEnd end = walk(object, node.steps);
    qint64 number = 0;
    if (end.kind == PathEnd::Kind::ToMany) {
        number = end.object->toManyCount(end.index);
    } else if (end.kind != PathEnd::Kind::Nil) {
        Q_ASSERT_X(false, "store::Predicate", "key path does not end at a to-many relation");
        return false;
    }
    return holds(threeWay(number, node.count), node.comparison);
}

bool evaluateTextContains(const Node& node, const ManagedObject& object) {
    Affinity affinity = Affinity::Numeric;
    const std::optional<Scalar> stored = storedValue(walk(object, node.steps), &affinity);
    if (!stored || stored->isNull()) {
        return false;
    }
    if (node.fold) {
        return foldText(textForm(*stored)).contains(foldText(node.text));
    }
    return textForm(*stored).contains(node.text);
}

bool evaluateNode(const Node& node, const ManagedObject& object) {
    switch (node.kind) {
        case Kind::Constant:
            return node.truth;
        case Kind::Compare:
            return evaluateCompare(node, object);
        case Kind::In:
            return evaluateIn(node, object);
        case Kind::SelfIn:
            return std::find(node.records.begin(), node.records.end(), object.objectID()) != node.records.end();
        case Kind::Contains:
            return evaluateContains(node, object);
        case Kind::Any:
            return evaluateAny(node, object);
        case Kind::Count:
            return evaluateCount(node, object);
        case Kind::TextContains:
            return evaluateTextContains(node, object);
        case Kind::And:
            return std::all_of(node.children.begin(), node.children.end(),
                               [&](const auto& child) { return evaluateNode(*child, object); });
        case Kind::Or:
            return std::any_of(node.children.begin(), node.children.end(),
                               [&](const auto& child) { return evaluateNode(*child, object); });
        case Kind::Not:
            return !evaluateNode(*node.children.front(), object);
    }
    return false;
}

// ---- sorting in memory ----------------------------------------------------------------------------

// The value a sort descriptor orders a record by, as the SQL ORDER BY sees it.
Scalar sortValue(const ManagedObject& object, const QStringList& steps, const SortDescriptor& descriptor) {
    const PathEnd end = walk(object, steps);
    if (end.kind == PathEnd::Kind::Attribute && descriptor.comparison == SortDescriptor::Comparison::Localized) {
        const Attribute& attribute = end.object->entity().attributes[size_t(end.index)];
        Q_ASSERT_X(attribute.localizedSortKey, "store::SortDescriptor",
                   "localized order needs an attribute declared with localizedSortKey");
        if (attribute.localizedSortKey) {
            const QVariant text = end.object->value(end.index);
            return text.isValid() ? Scalar::ofBlob(localizedSortKey(text.toString())) : Scalar();
        }
    }
    Affinity affinity = Affinity::Numeric;
    return storedValue(end, &affinity).value_or(Scalar());
}

int orderOf(const Scalar& a, const Scalar& b, bool ascending) {
    const int order = compareScalars(a, b);
    return ascending ? order : -order;
}

int keyOrder(const ManagedObject& a, const ManagedObject& b) {
    return threeWay(a.objectID().key, b.objectID().key);
}

std::vector<QStringList> splitKeyPaths(const std::vector<SortDescriptor>& sort) {
    std::vector<QStringList> steps;
    steps.reserve(sort.size());
    for (const SortDescriptor& descriptor : sort) {
        steps.push_back(descriptor.keyPath.split(QLatin1Char('.')));
    }
    return steps;
}

// ---- description ----------------------------------------------------------------------------------

QString describeRecord(const ObjectID& id, const Model* model) {
    if (model && id.entity >= 0 && id.entity < model->entityCount()) {
        return QStringLiteral("<%1 %2>").arg(model->entity(id.entity).name).arg(id.key);
    }
    return QStringLiteral("<#%1 %2>").arg(id.entity).arg(id.key);
}

QString describeValue(const QVariant& value, const Model* model);

QString describeList(const QVariantList& values, const Model* model) {
    QStringList items;
    for (qsizetype i = 0; i < values.size() && i < kDescribedListLimit; ++i) {
        items << describeValue(values[i], model);
    }
    if (values.size() > kDescribedListLimit) {
        items << QStringLiteral("... %1 more").arg(values.size() - kDescribedListLimit);
    }
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString describeValue(const QVariant& value, const Model* model) {
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("nil");
    }
    if (value.typeId() == qMetaTypeId<ObjectID>()) {
        return describeRecord(value.value<ObjectID>(), model);
    }
    switch (value.typeId()) {
        case QMetaType::QDateTime:
            return value.toDateTime().toString(Qt::ISODateWithMs);
        case QMetaType::QString:
            return QLatin1Char('"') + value.toString().replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                   QLatin1Char('"');
        case QMetaType::QByteArray:
            return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
        case QMetaType::QVariantList:
            return describeList(value.toList(), model);
        default:
            break;
    }
    return value.toString();
}

QString describeNode(const Node& node, const Model* model) {
    switch (node.kind) {
        case Kind::Constant:
            return node.truth ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        case Kind::Compare:
            return QStringLiteral("%1 %2 %3")
                .arg(node.keyPath,
                     node.comparison == Comparison::Equal ? QStringLiteral("==") : sqlOperator(node.comparison),
                     describeValue(node.value, model));
        case Kind::In:
            return QStringLiteral("%1 %2 %3")
                .arg(node.keyPath, node.negated ? QStringLiteral("NOT IN") : QStringLiteral("IN"),
                     describeList(node.values, model));
        case Kind::SelfIn: {
            QVariantList records;
            for (const ObjectID& record : node.records) {
                records << QVariant::fromValue(record);
            }
            return QStringLiteral("SELF IN ") + describeList(records, model);
        }
        case Kind::Contains:
            return QStringLiteral("%1 CONTAINS %2").arg(node.keyPath, describeRecord(node.member, model));
        case Kind::Any:
            return QStringLiteral("%1 %2.(%3)")
                .arg(node.negated ? QStringLiteral("NONE") : QStringLiteral("ANY"), node.keyPath,
                     describeNode(*node.children.front(), model));
        case Kind::Count:
            return QStringLiteral("%1.@count %2 %3")
                .arg(node.keyPath,
                     node.comparison == Comparison::Equal ? QStringLiteral("==") : sqlOperator(node.comparison))
                .arg(node.count);
        case Kind::TextContains:
            return QStringLiteral("%1 CONTAINS%2 %3")
                .arg(node.keyPath, node.fold ? QStringLiteral("[cd]") : QString(), describeValue(node.text, model));
        case Kind::And:
        case Kind::Or: {
            if (node.children.empty()) {
                return node.kind == Kind::And ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
            }
            QStringList parts;
            for (const auto& child : node.children) {
                parts << describeNode(*child, model);
            }
            return QLatin1Char('(') +
                   parts.join(node.kind == Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                   QLatin1Char(')');
        }
        case Kind::Not: {
            const Node& operand = *node.children.front();
            const bool bracketed =
                (operand.kind == Kind::And || operand.kind == Kind::Or) && operand.children.size() > 1;
            const QString text = describeNode(operand, model);
            return bracketed ? QStringLiteral("NOT ") + text : QStringLiteral("NOT (%1)").arg(text);
        }
    }
    return {};
}

}  // namespace

// ---- building -------------------------------------------------------------------------------------

Predicate Predicate::truePredicate() {
    auto node = makeNode(Kind::Constant);
    node->truth = true;
    return Predicate(std::move(node));
}

Predicate Predicate::falsePredicate() {
    return Predicate(makeNode(Kind::Constant));
}

Predicate Predicate::compare(const QString& keyPath, Comparison comparison, const QVariant& value) {
    auto node = makeNode(Kind::Compare, keyPath);
    node->comparison = comparison;
    node->value = value;
    return Predicate(std::move(node));
}

Predicate Predicate::equal(const QString& keyPath, const QVariant& value) {
    return compare(keyPath, Comparison::Equal, value);
}

Predicate Predicate::notEqual(const QString& keyPath, const QVariant& value) {
    return compare(keyPath, Comparison::NotEqual, value);
}

Predicate Predicate::isNull(const QString& keyPath) {
    return compare(keyPath, Comparison::Equal, QVariant());
}

Predicate Predicate::isNotNull(const QString& keyPath) {
    return compare(keyPath, Comparison::NotEqual, QVariant());
}

Predicate Predicate::in(const QString& keyPath, const QVariantList& values) {
    auto node = makeNode(Kind::In, keyPath);
    node->values = values;
    return Predicate(std::move(node));
}

Predicate Predicate::notIn(const QString& keyPath, const QVariantList& values) {
    auto node = makeNode(Kind::In, keyPath);
    node->values = values;
    node->negated = true;
    return Predicate(std::move(node));
}

Predicate Predicate::selfIn(const std::vector<ObjectID>& records) {
    auto node = makeNode(Kind::SelfIn);
    node->records = records;
    return Predicate(std::move(node));
}

Predicate Predicate::contains(const QString& toManyKeyPath, const ObjectID& member) {
    auto node = makeNode(Kind::Contains, toManyKeyPath);
    node->member = member;
    return Predicate(std::move(node));
}

Predicate Predicate::any(const QString& toManyKeyPath, const Predicate& condition) {
    auto node = makeNode(Kind::Any, toManyKeyPath);
    node->children.push_back(condition.m_node);
    return Predicate(std::move(node));
}

Predicate Predicate::none(const QString& toManyKeyPath, const Predicate& condition) {
    auto node = makeNode(Kind::Any, toManyKeyPath);
    node->children.push_back(condition.m_node);
    node->negated = true;
    return Predicate(std::move(node));
}

Predicate Predicate::count(const QString& toManyKeyPath, Comparison comparison, qint64 number) {
    QString path = toManyKeyPath;
    const QString countSuffix = QStringLiteral(".@count");
    if (path.endsWith(countSuffix)) {
        path.chop(countSuffix.size());
    }
    auto node = makeNode(Kind::Count, path);
    node->comparison = comparison;
    node->count = number;
    return Predicate(std::move(node));
}

Predicate Predicate::textContains(const QString& keyPath, const QString& text, bool foldCaseAndDiacritics) {
    auto node = makeNode(Kind::TextContains, keyPath);
    node->text = text;
    node->fold = foldCaseAndDiacritics;
    return Predicate(std::move(node));
}

Predicate Predicate::allOf(const std::vector<Predicate>& parts) {
    if (parts.size() == 1) {
        return parts.front();
    }
    auto node = makeNode(Kind::And);
    for (const Predicate& part : parts) {
        node->children.push_back(part.m_node);
    }
    return Predicate(std::move(node));
}

Predicate Predicate::anyOf(const std::vector<Predicate>& parts) {
    if (parts.size() == 1) {
        return parts.front();
    }
    auto node = makeNode(Kind::Or);
    for (const Predicate& part : parts) {
        node->children.push_back(part.m_node);
    }
    return Predicate(std::move(node));
}

// a && b && c becomes one AND of three: it reads better in logs and nests less in SQL.
Predicate operator&&(const Predicate& a, const Predicate& b) {
    auto node = makeNode(Kind::And);
    for (const Predicate* side : {&a, &b}) {
        if (side->m_node->kind == Kind::And) {
            node->children.insert(node->children.end(), side->m_node->children.begin(), side->m_node->children.end());
        } else {
            node->children.push_back(side->m_node);
        }
    }
    return Predicate(std::move(node));
}

Predicate operator||(const Predicate& a, const Predicate& b) {
    auto node = makeNode(Kind::Or);
    for (const Predicate* side : {&a, &b}) {
        if (side->m_node->kind == Kind::Or) {
            node->children.insert(node->children.end(), side->m_node->children.begin(), side->m_node->children.end());
        } else {
            node->children.push_back(side->m_node);
        }
    }
    return Predicate(std::move(node));
}

Predicate operator!(const Predicate& a) {
    auto node = makeNode(Kind::Not);
    node->children.push_back(a.m_node);
    return Predicate(std::move(node));
}

// ---- reading --------------------------------------------------------------------------------------

bool Predicate::evaluate(const ManagedObject& object) const {
    return evaluateNode(*m_node, object);
}

QString Predicate::description() const {
    // Names records after the app's store when there is one; a log line must not need a model.
    const Store* store = Store::defaultStore();
    return describeNode(*m_node, store ? &store->model() : nullptr);
}

QString Predicate::description(const Model& model) const {
    return describeNode(*m_node, &model);
}

int compareBySortDescriptors(const ManagedObject& a, const ManagedObject& b, const std::vector<SortDescriptor>& sort) {
    for (const SortDescriptor& descriptor : sort) {
        const QStringList steps = descriptor.keyPath.split(QLatin1Char('.'));
        const int order =
            orderOf(sortValue(a, steps, descriptor), sortValue(b, steps, descriptor), descriptor.ascending);
        if (order != 0) {
            return order;
        }
    }
    return keyOrder(a, b);
}

void sortBySortDescriptors(std::vector<ManagedObject*>& objects, const std::vector<SortDescriptor>& sort) {
    const std::vector<QStringList> steps = splitKeyPaths(sort);
    // Sort keys are worth computing once per record rather than once per comparison.
    std::vector<std::vector<Scalar>> values(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        values[i].reserve(sort.size());
        for (size_t d = 0; d < sort.size(); ++d) {
            values[i].push_back(sortValue(*objects[i], steps[d], sort[d]));
        }
    }
    std::vector<size_t> order(objects.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        for (size_t d = 0; d < sort.size(); ++d) {
            const int result = orderOf(values[x][d], values[y][d], sort[d].ascending);
            if (result != 0) {
                return result < 0;
            }
        }
        return keyOrder(*objects[x], *objects[y]) < 0;
    });
    std::vector<ManagedObject*> sorted;
    sorted.reserve(objects.size());
    for (size_t index : order) {
        sorted.push_back(objects[index]);
    }
    objects = std::move(sorted);
}

QVariant recordValue(const ManagedObject* record) {
    return record ? QVariant::fromValue(record->objectID()) : QVariant();
}

}  // namespace store
