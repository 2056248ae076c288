#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/Store.h"
#include "platform/store/TextFolding.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

// Design note. A predicate is an immutable tree, shared between threads, read in two ways: compiled
// to SQL for what the store file holds, and evaluated on ManagedObjects for what a context changed
// but has not saved. A fetch mixes both answers, so they must agree row for row.
//
// Agreement comes from one value model. Every value, stored or given, is first brought to the SQLite
// storage class its column gives it (Scalar below), and the given value is bound in exactly that form.
// In memory, scalars then compare by SQLite's own rules: NULL < numbers < text < blob, numbers by
// value, text by code point (BINARY), blobs byte by byte.
//
// Nil never lets SQL's three-valued logic leak out. Every leaf is either never NULL (IS NULL, EXISTS,
// a count) or NULL only where the in-memory answer is false. AND and OR are monotone, so "NULL means
// false" survives them unchanged; only NOT would turn an unknown into true, so NOT wraps an operand
// that may be NULL in coalesce(..., 0).
//
// Each to-one hop becomes one LEFT JOIN per distinct path prefix, shared by the condition and the
// sort, so a missing record reads as nil and the planner can still use the indexes. To-many relations
// become EXISTS or COUNT subqueries, so a row is never repeated.

namespace store {

struct Predicate::Node {
    enum class Kind { Constant, Compare, In, SelfIn, Contains, Any, Count, TextContains, And, Or, Not };

    Kind kind = Kind::Constant;
    bool truth = false;    // Constant
    bool negated = false;  // In: NOT IN; Any: NONE
    bool fold = true;      // TextContains
    QString keyPath;
    QStringList steps;  // keyPath split at its dots, once, for the in-memory walk
    Comparison comparison = Comparison::Equal;
    QVariant value;                                     // Compare
    QVariantList values;                                // In
    std::vector<ObjectID> records;                      // SelfIn
    ObjectID member;                                    // Contains
    qint64 count = 0;                                   // Count
    QString text;                                       // TextContains
    std::vector<std::shared_ptr<const Node>> children;  // And, Or, Not; Any: the condition on the members
};

namespace {

using Node = Predicate::Node;
using Kind = Predicate::Node::Kind;

const QString kPrimaryKey = QStringLiteral("\"Z_PK\"");
// Longer lists are bound as one JSON array: the SQL text stays the same for every length (so prepared
// statements are reused) and no list can reach SQLite's limit on parameters.
constexpr qsizetype kInlineListLimit = 32;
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

// ---- values as SQLite holds them ------------------------------------------------------------------

struct Scalar {
    enum class Kind { Null, Integer, Real, Text, Blob };

    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QByteArray blob;

    static Scalar ofInteger(qint64 number) {
        Scalar scalar;
        scalar.kind = Kind::Integer;
        scalar.integer = number;
        return scalar;
    }
    static Scalar ofReal(double number) {
        Scalar scalar;
        scalar.kind = Kind::Real;
        scalar.real = number;
        return scalar;
    }
    static Scalar ofText(QString string) {
        Scalar scalar;
        scalar.kind = Kind::Text;
        scalar.text = std::move(string);
        return scalar;
    }
    static Scalar ofBlob(QByteArray bytes) {
        Scalar scalar;
        scalar.kind = Kind::Blob;
        scalar.blob = std::move(bytes);
        return scalar;
    }

    bool isNull() const { return kind == Kind::Null; }

    QVariant toVariant() const {
        switch (kind) {
            case Kind::Integer:
                return QVariant::fromValue(integer);
            case Kind::Real:
                return QVariant(real);
            case Kind::Text:
                return QVariant(text);
            case Kind::Blob:
                return QVariant(blob);
            case Kind::Null:
                break;
        }
        return {};
    }
};

// The conversion a column applies to a value compared with it (SQLite's column affinity).
enum class Affinity { Numeric, Text, None };

Affinity affinityOf(AttributeType type) {
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Flag:
        case AttributeType::Double:
        case AttributeType::Date:
            return Affinity::Numeric;
        case AttributeType::Text:
        case AttributeType::IntegerList:
            return Affinity::Text;
        case AttributeType::Bytes:
            return Affinity::None;
    }
    return Affinity::None;
}

// Written the way SQLite writes a REAL as text, close enough that a number never looks like an integer.
QString realText(double number) {
    QString text = QString::number(number, 'g', 15);
    if (std::isfinite(number) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// The same compact JSON the store writes for an integer list, so that equality means the same thing.
QString integerListText(const QVariantList& numbers) {
    QJsonArray array;
    for (const QVariant& number : numbers) {
        array.append(number.toLongLong());
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

Scalar scalarOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const int type = value.typeId();
    if (type == qMetaTypeId<ObjectID>()) {
        const auto id = value.value<ObjectID>();
        return id.isNull() ? Scalar() : Scalar::ofInteger(id.key);
    }
    switch (type) {
        case QMetaType::Bool:
            return Scalar::ofInteger(value.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return Scalar::ofInteger(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return Scalar::ofReal(value.toDouble());
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            return date.isValid() ? Scalar::ofInteger(date.toMSecsSinceEpoch()) : Scalar();
        }
        case QMetaType::QByteArray:
            return Scalar::ofBlob(value.toByteArray());
        case QMetaType::QVariantList:
            return Scalar::ofText(integerListText(value.toList()));
        default:
            break;
    }
    return Scalar::ofText(value.toString());
}

Scalar withAffinity(Scalar scalar, Affinity affinity) {
    if (affinity == Affinity::Numeric && scalar.kind == Scalar::Kind::Text) {
        const QString trimmed = scalar.text.trimmed();
        bool ok = false;
        const qint64 integer = trimmed.toLongLong(&ok);
        if (ok) {
            return Scalar::ofInteger(integer);
        }
        const double real = trimmed.toDouble(&ok);
        if (ok && std::isfinite(real)) {
            return Scalar::ofReal(real);
        }
    } else if (affinity == Affinity::Text && scalar.kind == Scalar::Kind::Integer) {
        return Scalar::ofText(QString::number(scalar.integer));
    } else if (affinity == Affinity::Text && scalar.kind == Scalar::Kind::Real) {
        return Scalar::ofText(realText(scalar.real));
    }
    return scalar;
}

// What a text function (instr, fold) sees of a non-null value.
QString textForm(const Scalar& scalar) {
    switch (scalar.kind) {
        case Scalar::Kind::Integer:
            return QString::number(scalar.integer);
        case Scalar::Kind::Real:
            return realText(scalar.real);
        case Scalar::Kind::Text:
            return scalar.text;
        case Scalar::Kind::Blob:
            return QString::fromUtf8(scalar.blob);
        case Scalar::Kind::Null:
            break;
    }
    return {};
}

// UTF-16 units ranked in the order of the code points they encode: surrogate pairs, which stand for
// code points above U+FFFF, rank above U+E000..U+FFFF. SQLite compares UTF-8, i.e. by code point.
int codePointRank(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit + 0x2000;
    }
    if (unit >= 0xE000) {
        return unit - 0x800;
    }
    return unit;
}

int compareCodePoints(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return codePointRank(a[i].unicode()) < codePointRank(b[i].unicode()) ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int classRank(const Scalar& scalar) {
    switch (scalar.kind) {
        case Scalar::Kind::Null:
            return 0;
        case Scalar::Kind::Integer:
        case Scalar::Kind::Real:
            return 1;
        case Scalar::Kind::Text:
            return 2;
        case Scalar::Kind::Blob:
            return 3;
    }
    return 0;
}

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareScalars(const Scalar& a, const Scalar& b) {
    const int rankA = classRank(a);
    const int rankB = classRank(b);
    if (rankA != rankB) {
        return rankA < rankB ? -1 : 1;
    }
    switch (a.kind) {
        case Scalar::Kind::Null:
            return 0;
        case Scalar::Kind::Integer:
        case Scalar::Kind::Real:
            if (a.kind == Scalar::Kind::Integer && b.kind == Scalar::Kind::Integer) {
                return threeWay(a.integer, b.integer);
            }
            return threeWay(a.kind == Scalar::Kind::Integer ? double(a.integer) : a.real,
                            b.kind == Scalar::Kind::Integer ? double(b.integer) : b.real);
        case Scalar::Kind::Text:
            return compareCodePoints(a.text, b.text);
        case Scalar::Kind::Blob: {
            const qsizetype common = std::min(a.blob.size(), b.blob.size());
            const int bytes = common == 0 ? 0 : std::memcmp(a.blob.constData(), b.blob.constData(), size_t(common));
            return bytes != 0 ? (bytes < 0 ? -1 : 1) : threeWay(a.blob.size(), b.blob.size());
        }
    }
    return 0;
}

bool holds(int order, Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal:
            return order == 0;
        case Comparison::NotEqual:
            return order != 0;
        case Comparison::Less:
            return order < 0;
        case Comparison::LessOrEqual:
            return order <= 0;
        case Comparison::Greater:
            return order > 0;
        case Comparison::GreaterOrEqual:
            return order >= 0;
    }
    return false;
}

// The nil rules of a comparison, in memory; the SQL in compileCompare gives the same answers.
bool compareMatches(const Scalar& stored, Comparison comparison, const Scalar& given) {
    if (given.isNull()) {
        if (comparison == Comparison::Equal) {
            return stored.isNull();
        }
        return comparison == Comparison::NotEqual && !stored.isNull();
    }
    if (stored.isNull()) {
        return comparison == Comparison::NotEqual;
    }
    return holds(compareScalars(stored, given), comparison);
}

// The values of an IN list as compared with a column: nil dropped, because a nil stored value is never
// IN anything, and a nil in the list would only turn SQL's NOT IN into NULL.
std::vector<Scalar> listScalars(const QVariantList& values, Affinity affinity) {
    std::vector<Scalar> scalars;
    scalars.reserve(size_t(values.size()));
    for (const QVariant& value : values) {
        Scalar scalar = withAffinity(scalarOf(value), affinity);
        if (!scalar.isNull()) {
            scalars.push_back(std::move(scalar));
        }
    }
    return scalars;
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

// ---- the SQL reading ------------------------------------------------------------------------------

// One FROM clause: the outer query, or the subquery over the members of a to-many relation.
struct Scope {
    int entity = -1;
    QString alias;
    QString joins;                          // LEFT JOINs of the to-one hops used in this scope
    QHash<QString, QString> aliasByPrefix;  // "file", "file.thumbnail" -> the joined alias
};

struct Fragment {
    QString sql;
    bool nullable = false;  // may yield NULL, which always stands for false
};

struct ValueColumn {
    bool valid = false;
    QString sql;
    QString alias;  // the alias of the table that holds the value
    Affinity affinity = Affinity::Numeric;
    const Attribute* attribute = nullptr;
};

struct ToManySource {
    bool valid = false;
    QString ownerAlias;
    const Relation* relation = nullptr;
};

QString sqlOperator(Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal:
            return QStringLiteral("=");
        case Comparison::NotEqual:
            return QStringLiteral("!=");
        case Comparison::Less:
            return QStringLiteral("<");
        case Comparison::LessOrEqual:
            return QStringLiteral("<=");
        case Comparison::Greater:
            return QStringLiteral(">");
        case Comparison::GreaterOrEqual:
            return QStringLiteral(">=");
    }
    return QStringLiteral("=");
}

const Fragment kFalse{QStringLiteral("0"), false};
const Fragment kTrue{QStringLiteral("1"), false};

class SqlCompiler {
public:
    explicit SqlCompiler(const Model& model) : m_model(model) {}

    QVariantList takeBindings() { return std::move(m_bindings); }

    Fragment compile(const Node& node, Scope& scope);
    ValueColumn valueColumn(Scope& scope, const QString& keyPath);

private:
    QString newAlias() { return QStringLiteral("t%1").arg(m_nextAlias++); }
    QString placeholder(const QVariant& value) {
        m_bindings << value;
        return QStringLiteral("?");
    }
    std::optional<QString> hopAlias(Scope& scope, const KeyPath& path, size_t hops);
    ToManySource toManySource(Scope& scope, const QString& keyPath);
    QString list(const std::vector<Scalar>& scalars);

    Fragment compileCompare(const Node& node, Scope& scope);
    Fragment compileIn(const Node& node, Scope& scope);
    Fragment compileSelfIn(const Node& node, const Scope& scope);
    Fragment compileContains(const Node& node, Scope& scope);
    Fragment compileAny(const Node& node, Scope& scope);
    Fragment compileCount(const Node& node, Scope& scope);
    Fragment compileTextContains(const Node& node, Scope& scope);
    Fragment compileJunction(const Node& node, Scope& scope);

    const Model& m_model;
    QVariantList m_bindings;
    int m_nextAlias = 1;
};

// The alias of the record reached by the first `hops` steps of `path`, which must all be to-one
// relations; each distinct prefix is joined once per scope.
std::optional<QString> SqlCompiler::hopAlias(Scope& scope, const KeyPath& path, size_t hops) {
    QString alias = scope.alias;
    const QStringList names = path.text.split(QLatin1Char('.'));
    for (size_t i = 0; i < hops; ++i) {
        const KeyPathStep& step = path.steps[i];
        if (step.relation < 0) {
            return std::nullopt;
        }
        const Relation& relation = m_model.entity(step.entity).relations[size_t(step.relation)];
        if (relation.toMany) {
            return std::nullopt;
        }
        const QString prefix = names.mid(0, qsizetype(i) + 1).join(QLatin1Char('.'));
        auto known = scope.aliasByPrefix.constFind(prefix);
        if (known != scope.aliasByPrefix.constEnd()) {
            alias = known.value();
            continue;
        }
        const QString joined = newAlias();
        const QString table = quoted(m_model.entity(relation.destinationEntity).table);
        if (relation.storage == RelationStorage::Column) {
            scope.joins += QStringLiteral(" LEFT JOIN %1 AS %2 ON %2.%3 = %4.%5")
                               .arg(table, joined, kPrimaryKey, alias, quoted(relation.column));
        } else {
            // The non-owning side of a one-to-one: the partner row points here. Should the app ever
            // leave two (it repairs them), the lowest key counts, as when a record loads its partner,
            // and the outer row is still never repeated.
            scope.joins += QStringLiteral(" LEFT JOIN %1 AS %2 ON %2.%3 = (SELECT min(%3) FROM %1 WHERE %4 = %5.%3)")
                               .arg(table, joined, kPrimaryKey, quoted(relation.column), alias);
        }
        scope.aliasByPrefix.insert(prefix, joined);
        alias = joined;
    }
    return alias;
}

ValueColumn SqlCompiler::valueColumn(Scope& scope, const QString& keyPath) {
    const std::optional<KeyPath> path = m_model.resolveKeyPath(scope.entity, keyPath);
    if (!path) {
        return {};
    }
    const KeyPathStep& last = path->steps.back();
    const EntityDescription& owner = m_model.entity(last.entity);
    const size_t hops = path->steps.size() - 1;
    if (last.attribute >= 0) {
        const std::optional<QString> alias = hopAlias(scope, *path, hops);
        if (!alias) {
            return {};
        }
        const Attribute& attribute = owner.attributes[size_t(last.attribute)];
        return {true, *alias + QLatin1Char('.') + quoted(attribute.name), *alias, affinityOf(attribute.type),
                &attribute};
    }
    const Relation& relation = owner.relations[size_t(last.relation)];
    if (relation.toMany) {
        return {};
    }
    // A to-one with a column of its own reads it; the other side of a one-to-one joins its partner.
    const bool ownColumn = relation.storage == RelationStorage::Column;
    const std::optional<QString> alias = hopAlias(scope, *path, ownColumn ? hops : hops + 1);
    if (!alias) {
        return {};
    }
    return {true, *alias + QLatin1Char('.') + (ownColumn ? quoted(relation.column) : kPrimaryKey), *alias,
            Affinity::Numeric, nullptr};
}

ToManySource SqlCompiler::toManySource(Scope& scope, const QString& keyPath) {
    const std::optional<KeyPath> path = m_model.resolveKeyPath(scope.entity, keyPath);
    if (!path || path->steps.back().relation < 0) {
        return {};
    }
    const KeyPathStep& last = path->steps.back();
    const Relation& relation = m_model.entity(last.entity).relations[size_t(last.relation)];
    const std::optional<QString> alias = hopAlias(scope, *path, path->steps.size() - 1);
    if (!relation.toMany || !alias) {
        return {};
    }
    return {true, *alias, &relation};
}

QString SqlCompiler::list(const std::vector<Scalar>& scalars) {
    const bool jsonable = std::all_of(scalars.begin(), scalars.end(), [](const Scalar& scalar) {
        return scalar.kind == Scalar::Kind::Integer || scalar.kind == Scalar::Kind::Text;
    });
    if (qsizetype(scalars.size()) > kInlineListLimit && jsonable) {
        QJsonArray array;
        for (const Scalar& scalar : scalars) {
            if (scalar.kind == Scalar::Kind::Integer) {
                array.append(scalar.integer);
            } else {
                array.append(scalar.text);
            }
        }
        return QStringLiteral("(SELECT value FROM json_each(%1))")
            .arg(placeholder(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))));
    }
    QStringList placeholders;
    for (const Scalar& scalar : scalars) {
        placeholders << placeholder(scalar.toVariant());
    }
    return QLatin1Char('(') + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
}

Fragment SqlCompiler::compileCompare(const Node& node, Scope& scope) {
    const ValueColumn column = valueColumn(scope, node.keyPath);
    Q_ASSERT_X(column.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!column.valid) {
        return kFalse;
    }
    const Scalar given = withAffinity(scalarOf(node.value), column.affinity);
    if (given.isNull()) {
        switch (node.comparison) {
            case Comparison::Equal:
                return {column.sql + QStringLiteral(" IS NULL"), false};
            case Comparison::NotEqual:
                return {column.sql + QStringLiteral(" IS NOT NULL"), false};
            default:
                return kFalse;
        }
    }
    if (node.comparison == Comparison::NotEqual) {
        // A nil stored value differs from every value; IS NOT says so where != would say NULL.
        return {column.sql + QStringLiteral(" IS NOT ") + placeholder(given.toVariant()), false};
    }
    return {column.sql + QLatin1Char(' ') + sqlOperator(node.comparison) + QLatin1Char(' ') +
                placeholder(given.toVariant()),
            true};
}

Fragment SqlCompiler::compileIn(const Node& node, Scope& scope) {
    const ValueColumn column = valueColumn(scope, node.keyPath);
    Q_ASSERT_X(column.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!column.valid) {
        return kFalse;
    }
    const std::vector<Scalar> scalars = listScalars(node.values, column.affinity);
    if (scalars.empty()) {
        return node.negated ? Fragment{column.sql + QStringLiteral(" IS NOT NULL"), false} : kFalse;
    }
    return {column.sql + (node.negated ? QStringLiteral(" NOT IN ") : QStringLiteral(" IN ")) + list(scalars), true};
}

Fragment SqlCompiler::compileSelfIn(const Node& node, const Scope& scope) {
    std::vector<Scalar> keys;
    for (const ObjectID& record : node.records) {
        if (record.entity == scope.entity && !record.isNull()) {
            keys.push_back(Scalar::ofInteger(record.key));
        }
    }
    if (keys.empty()) {
        return kFalse;
    }
    return {scope.alias + QLatin1Char('.') + kPrimaryKey + QStringLiteral(" IN ") + list(keys), false};
}

Fragment SqlCompiler::compileContains(const Node& node, Scope& scope) {
    const ToManySource source = toManySource(scope, node.keyPath);
    Q_ASSERT_X(source.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!source.valid || node.member.isNull() || node.member.entity != source.relation->destinationEntity) {
        return kFalse;
    }
    const Relation& relation = *source.relation;
    const QString owner = source.ownerAlias + QLatin1Char('.') + kPrimaryKey;
    if (relation.storage == RelationStorage::LinkTable) {
        return {QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 = %3 AND %4 = %5)")
                    .arg(quoted(relation.linkTable), quoted(relation.linkOwnColumn), owner,
                         quoted(relation.linkPartnerColumn), placeholder(node.member.key)),
                false};
    }
    const QString table = quoted(m_model.entity(relation.destinationEntity).table);
    return {QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 = %3 AND %4 = %5)")
                .arg(table, kPrimaryKey, placeholder(node.member.key), quoted(relation.column), owner),
            false};
}

Fragment SqlCompiler::compileAny(const Node& node, Scope& scope) {
    const ToManySource source = toManySource(scope, node.keyPath);
    Q_ASSERT_X(source.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!source.valid) {
        return kFalse;
    }
    const Relation& relation = *source.relation;
    const QString owner = source.ownerAlias + QLatin1Char('.') + kPrimaryKey;
    const QString table = quoted(m_model.entity(relation.destinationEntity).table);
    const QString link = relation.storage == RelationStorage::LinkTable ? newAlias() : QString();
    Scope members{relation.destinationEntity, newAlias(), {}, {}};
    const Fragment condition = compile(*node.children.front(), members);
    QString from;
    QString correlation;
    if (relation.storage == RelationStorage::LinkTable) {
        from = QStringLiteral("%1 AS %2 JOIN %3 AS %4 ON %4.%5 = %2.%6")
                   .arg(quoted(relation.linkTable), link, table, members.alias, kPrimaryKey,
                        quoted(relation.linkPartnerColumn));
        correlation = QStringLiteral("%1.%2 = %3").arg(link, quoted(relation.linkOwnColumn), owner);
    } else {
        from = table + QStringLiteral(" AS ") + members.alias;
        correlation = QStringLiteral("%1.%2 = %3").arg(members.alias, quoted(relation.column), owner);
    }
    const QString exists = QStringLiteral("EXISTS (SELECT 1 FROM %1%2 WHERE %3 AND (%4))")
                               .arg(from, members.joins, correlation, condition.sql);
    return {node.negated ? QStringLiteral("NOT ") + exists : exists, false};
}

Fragment SqlCompiler::compileCount(const Node& node, Scope& scope) {
    const ToManySource source = toManySource(scope, node.keyPath);
    Q_ASSERT_X(source.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!source.valid) {
        return kFalse;
    }
    const Relation& relation = *source.relation;
    const QString owner = source.ownerAlias + QLatin1Char('.') + kPrimaryKey;
    QString counted;
    if (relation.storage == RelationStorage::LinkTable) {
        counted = QStringLiteral("(SELECT count(*) FROM %1 WHERE %2 = %3)")
                      .arg(quoted(relation.linkTable), quoted(relation.linkOwnColumn), owner);
    } else {
        counted = QStringLiteral("(SELECT count(*) FROM %1 WHERE %2 = %3)")
                      .arg(quoted(m_model.entity(relation.destinationEntity).table), quoted(relation.column), owner);
    }
    return {counted + QLatin1Char(' ') + sqlOperator(node.comparison) + QLatin1Char(' ') +
                placeholder(QVariant::fromValue(node.count)),
            false};
}

Fragment SqlCompiler::compileTextContains(const Node& node, Scope& scope) {
    const ValueColumn column = valueColumn(scope, node.keyPath);
    Q_ASSERT_X(column.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!column.valid) {
        return kFalse;
    }
    if (node.fold) {
        return {QStringLiteral("instr(fold(%1), %2) > 0").arg(column.sql, placeholder(foldText(node.text))), true};
    }
    return {QStringLiteral("instr(%1, %2) > 0").arg(column.sql, placeholder(node.text)), true};
}

Fragment SqlCompiler::compileJunction(const Node& node, Scope& scope) {
    const bool conjunction = node.kind == Kind::And;
    if (node.children.empty()) {
        return conjunction ? kTrue : kFalse;
    }
    if (node.children.size() == 1) {
        return compile(*node.children.front(), scope);
    }
    QStringList parts;
    bool nullable = false;
    for (const auto& child : node.children) {
        const Fragment part = compile(*child, scope);
        parts << part.sql;
        nullable = nullable || part.nullable;
    }
    return {QLatin1Char('(') + parts.join(conjunction ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                QLatin1Char(')'),
            nullable};
}

Fragment SqlCompiler::compile(const Node& node, Scope& scope) {
    switch (node.kind) {
        case Kind::Constant:
            return node.truth ? kTrue : kFalse;
        case Kind::Compare:
            return compileCompare(node, scope);
        case Kind::In:
            return compileIn(node, scope);
        case Kind::SelfIn:
            return compileSelfIn(node, scope);
        case Kind::Contains:
            return compileContains(node, scope);
        case Kind::Any:
            return compileAny(node, scope);
        case Kind::Count:
            return compileCount(node, scope);
        case Kind::TextContains:
            return compileTextContains(node, scope);
        case Kind::And:
        case Kind::Or:
            return compileJunction(node, scope);
        case Kind::Not: {
            const Fragment operand = compile(*node.children.front(), scope);
            if (operand.nullable) {
                return {QStringLiteral("NOT coalesce(%1, 0)").arg(operand.sql), false};
            }
            return {QStringLiteral("NOT (%1)").arg(operand.sql), false};
        }
    }
    return kFalse;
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

CompiledQuery compileSelect(const Model& model, int entity, const QString& columns, const Predicate* predicate,
                            const std::vector<SortDescriptor>& sort, int limit) {
    Q_ASSERT(model.isFinished() && entity >= 0 && entity < model.entityCount());
    SqlCompiler compiler(model);
    Scope root{entity, QStringLiteral("t0"), {}, {}};
    const Fragment where = predicate ? compiler.compile(predicate->node(), root) : kTrue;
    QStringList order;
    for (const SortDescriptor& descriptor : sort) {
        const ValueColumn column = compiler.valueColumn(root, descriptor.keyPath);
        Q_ASSERT_X(column.valid, "store::SortDescriptor", qPrintable(descriptor.keyPath));
        if (!column.valid) {
            continue;
        }
        QString expression = column.sql;
        if (descriptor.comparison == SortDescriptor::Comparison::Localized) {
            const bool keyed = column.attribute && column.attribute->localizedSortKey;
            Q_ASSERT_X(keyed, "store::SortDescriptor", "localized order needs an attribute with localizedSortKey");
            if (keyed) {
                expression = column.alias + QLatin1Char('.') + quoted(sortKeyColumnName(*column.attribute));
            }
        }
        // SQLite puts NULL first ascending and last descending, which is the order wanted.
        order << expression + (descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    order << QStringLiteral("t0.") + kPrimaryKey + QStringLiteral(" ASC");
    CompiledQuery query;
    query.sql =
        QStringLiteral("SELECT %1 FROM %2 AS t0%3 WHERE %4 ORDER BY %5")
            .arg(columns, quoted(model.entity(entity).table), root.joins, where.sql, order.join(QStringLiteral(", ")));
    query.bindings = compiler.takeBindings();
    if (limit > 0) {
        query.sql += QStringLiteral(" LIMIT ?");
        query.bindings << limit;
    }
    return query;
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

}  // namespace store
