// compileSelect, declared in Predicate.h: the SQL reading of a predicate and of sort descriptors. Every
// answer it gives must match Predicate::evaluate and compareBySortDescriptors; the design note in
// Predicate.cpp explains how the two are kept in step.

#include "platform/store/Predicate.h"
#include "platform/store/PredicateNode.h"
#include "platform/store/PredicateValues.h"
#include "platform/store/Schema.h"
#include "platform/store/TextFolding.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace store {

namespace {

using Node = Predicate::Node;
using Kind = Predicate::Node::Kind;

// The quoted key column that every entity table has. It is used to join to-one partners, to
// correlate subqueries with their owner, and as the final tie-break of every ORDER BY.
const QString kPrimaryKey = QStringLiteral("\"Z_PK\"");
// Longer lists are bound as one JSON array: the SQL text stays the same for every length (so prepared
// statements are reused) and no list can reach SQLite's limit on parameters.
constexpr qsizetype kInlineListLimit = 32;

// One FROM clause: the outer query, or the subquery over the members of a to-many relation.
struct Scope {
    // Index of the entity this FROM clause reads; key paths compiled in the scope resolve from it.
    int entity = -1;
    QString alias;
    QString joins;                          // LEFT JOINs of the to-one hops used in this scope
    QHash<QString, QString> aliasByPrefix;  // "file", "file.thumbnail" -> the joined alias
};

// A compiled boolean SQL expression. A nullable fragment must be coalesced before NOT, because
// negating NULL still yields NULL and would drop a row that the in-memory reading keeps.
struct Fragment {
    QString sql;
    bool nullable = false;  // may yield NULL, which always stands for false
};

// One value reachable by a key path: an attribute, or the key of a to-one partner. valid stays
// false when the path cannot be read as a single column, as when it ends in or passes through a
// to-many relation.
struct ValueColumn {
    bool valid = false;
    QString sql;
    QString alias;  // the alias of the table that holds the value
    Affinity affinity = Affinity::Numeric;
    // Set only for attribute values. A to-one key leaves it null, which keeps localized sorting
    // off such columns.
    const Attribute* attribute = nullptr;
};

// The record that owns a to-many relation (reached after any to-one hops) together with the
// relation itself; CONTAINS, ANY and COUNT build their subqueries from these two.
struct ToManySource {
    bool valid = false;
    QString ownerAlias;
    const Relation* relation = nullptr;
};

// Neither constant is ever NULL, so NOT may wrap them directly.
const Fragment kFalse{QStringLiteral("0"), false};
const Fragment kTrue{QStringLiteral("1"), false};

// placeholder() appends to m_bindings at the moment it is called, so each fragment must request
// its placeholders in the order their ? marks appear in the final text. Joins carry no
// placeholders, which is why they can sit in the FROM clause ahead of the WHERE text that caused
// them.
class SqlCompiler {
public:
    explicit SqlCompiler(const Model& model) : m_model(model) {}

    // Moves the bindings out and leaves the compiler with none, so call it once, after WHERE and
    // ORDER BY are compiled.
    QVariantList takeBindings() { return std::move(m_bindings); }

    Fragment compile(const Node& node, Scope& scope);
    ValueColumn valueColumn(Scope& scope, const QString& keyPath);

private:
    // Aliases start at t1 because the outer query is t0. One counter per compiler keeps every
    // subquery's aliases distinct from the outer ones.
    QString newAlias() { return QStringLiteral("t%1").arg(m_nextAlias++); }
    // The value travels as a binding, never as SQL text.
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
    if (hops == 0) {
        return alias;  // the scope's own record: nothing to join, and a lookup by id passes here for every call
    }
    // resolveKeyPath makes one step per dotted name, so names[i] is the name of steps[i].
    const QStringList names = path.text.split(QLatin1Char('.'));
    for (size_t i = 0; i < hops; ++i) {
        const KeyPathStep& step = path.steps[i];
        // An attribute cannot be hopped through.
        if (step.relation < 0) {
            return std::nullopt;
        }
        const Relation& relation = m_model.entity(step.entity).relations[size_t(step.relation)];
        // A to-many hop has no single partner, so the path cannot be read as one column and
        // callers treat it as invalid.
        if (relation.toMany) {
            return std::nullopt;
        }
        // The path up to and including this step; for example, step 1 of "file.thumbnail.width"
        // gives "file.thumbnail".
        const QString prefix = names.mid(0, qsizetype(i) + 1).join(QLatin1Char('.'));
        // A prefix already joined in this scope is reused, so "file.size" and "file.name" share
        // one join.
        auto known = scope.aliasByPrefix.constFind(prefix);
        if (known != scope.aliasByPrefix.constEnd()) {
            alias = known.value();
            continue;
        }
        const QString joined = newAlias();
        const QString table = quoted(m_model.entity(relation.destinationEntity).table);
        // The current record holds the partner's key in its own column. LEFT JOIN keeps the outer
        // row when that column is NULL, and every partner column then reads NULL.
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

// Resolves keyPath from the scope's entity and joins each to-one hop it needs, so a call may add
// LEFT JOINs to the scope.
ValueColumn SqlCompiler::valueColumn(Scope& scope, const QString& keyPath) {
    const std::optional<KeyPath> path = m_model.resolveKeyPath(scope.entity, keyPath);
    if (!path) {
        return {};
    }
    const KeyPathStep& last = path->steps.back();
    const EntityDescription& owner = m_model.entity(last.entity);
    // Every step but the last is a hop. "file.size" has two steps, so file is joined and size is
    // read on its alias.
    const size_t hops = path->steps.size() - 1;
    if (last.attribute >= 0) {
        const std::optional<QString> alias = hopAlias(scope, *path, hops);
        if (!alias) {
            return {};
        }
        const Attribute& attribute = owner.attributes[size_t(last.attribute)];
        // The affinity follows the attribute's type, so given values are converted as this column
        // would convert them.
        return {true, *alias + QLatin1Char('.') + quoted(attribute.name), *alias, affinityOf(attribute.type),
                &attribute};
    }
    const Relation& relation = owner.relations[size_t(last.relation)];
    if (relation.toMany) {
        return {};
    }
    // A to-one with a column of its own reads it; the other side of a one-to-one joins its partner.
    const bool ownColumn = relation.storage == RelationStorage::Column;
    // For the inverse side, the partner itself is joined one hop further and its key is read.
    // "file.owner" then joins file and owner and yields owner's Z_PK, or NULL when there is no
    // partner.
    const std::optional<QString> alias = hopAlias(scope, *path, ownColumn ? hops : hops + 1);
    if (!alias) {
        return {};
    }
    // Keys are integers, hence numeric affinity. With no attribute, localized sorting cannot
    // apply.
    return {true, *alias + QLatin1Char('.') + (ownColumn ? quoted(relation.column) : kPrimaryKey), *alias,
            Affinity::Numeric, nullptr};
}

// The key path must end in a to-many relation, and the to-one hops before it are joined; any other
// path gives an invalid source.
ToManySource SqlCompiler::toManySource(Scope& scope, const QString& keyPath) {
    const std::optional<KeyPath> path = m_model.resolveKeyPath(scope.entity, keyPath);
    if (!path || path->steps.back().relation < 0) {
        return {};
    }
    const KeyPathStep& last = path->steps.back();
    const Relation& relation = m_model.entity(last.entity).relations[size_t(last.relation)];
    const std::optional<QString> alias = hopAlias(scope, *path, path->steps.size() - 1);
    // hopAlias fails if an earlier hop is itself to-many, so only the last step may be to-many.
    if (!relation.toMany || !alias) {
        return {};
    }
    return {true, *alias, &relation};
}

// Spells an IN list in one of three ways. Callers never pass an empty list, which would yield
// "()".
QString SqlCompiler::list(const std::vector<Scalar>& scalars) {
    // JSON carries integers and text as they are; a real, blob or null forces the placeholder form
    // below.
    const bool jsonable = std::all_of(scalars.begin(), scalars.end(), [](const Scalar& scalar) {
        return scalar.kind == Scalar::Kind::Integer || scalar.kind == Scalar::Kind::Text;
    });
    const bool numbers = std::all_of(scalars.begin(), scalars.end(),
                                     [](const Scalar& scalar) { return scalar.kind == Scalar::Kind::Integer; });
    // For example, 40 integer keys take this branch and bind the single string "[k1,k2,…]".
    if (qsizetype(scalars.size()) > kInlineListLimit && numbers) {
        // The usual long list (server ids), written in place: a JSON document built value by value cost more than
        // the rest of compiling the query.
        std::string text;
        text.reserve(scalars.size() * 8 + 2);
        text += '[';
        for (const Scalar& scalar : scalars) {
            // Anything after the opening bracket means a value is already written, so a comma
            // comes first.
            if (text.size() > 1) {
                text += ',';
            }
            // 24 bytes hold any qint64 in decimal with its sign, so to_chars cannot run out of
            // room.
            char digits[24];
            const auto written = std::to_chars(std::begin(digits), std::end(digits), scalar.integer);
            text.append(digits, written.ptr);
        }
        text += ']';
        // json_each yields one row per element, integers as integers and strings as text, so
        // values compare in the same storage classes as inline ones. Only ASCII digits, commas and
        // brackets were written, hence fromLatin1.
        return QStringLiteral("(SELECT value FROM json_each(%1))")
            .arg(placeholder(QString::fromLatin1(text.data(), qsizetype(text.size()))));
    }
    // A long list that mixes integers and text takes the slower QJsonArray route.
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
    // Lists up to the limit, and lists of any length that hold a real or blob, get one placeholder
    // per value.
    QStringList placeholders;
    for (const Scalar& scalar : scalars) {
        placeholders << placeholder(scalar.toVariant());
    }
    return QLatin1Char('(') + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
}

Fragment SqlCompiler::compileCompare(const Node& node, Scope& scope) {
    const ValueColumn column = valueColumn(scope, node.keyPath);
    // In debug builds a bad key path stops here; in release the comparison matches nothing.
    Q_ASSERT_X(column.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!column.valid) {
        return kFalse;
    }
    // The given value is first converted the way the column's affinity converts it, so the binding
    // equals what SQLite compares.
    const Scalar given = withAffinity(scalarOf(node.value), column.affinity);
    // With a nil given value, equality becomes IS NULL and inequality IS NOT NULL, and any
    // ordering against nil matches nothing.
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
    // Nullable because a NULL stored value makes, for example, "size < ?" NULL.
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
    // Nothing is left to compare, so IN matches nothing. NOT IN matches only present values: a nil
    // stored value is in neither IN nor NOT IN, as with a non-empty list, where NULL NOT IN (…) is
    // NULL.
    if (scalars.empty()) {
        return node.negated ? Fragment{column.sql + QStringLiteral(" IS NOT NULL"), false} : kFalse;
    }
    // Nullable because a NULL column makes both IN and NOT IN yield NULL.
    return {column.sql + (node.negated ? QStringLiteral(" NOT IN ") : QStringLiteral(" IN ")) + list(scalars), true};
}

// Matches the scope's own records by key. IDs of other entities and null IDs are dropped, and if
// none remain nothing matches. Z_PK is never NULL, so the fragment is not nullable.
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
    // A null member, or a member of an entity other than the relation's destination, can never be
    // contained.
    if (!source.valid || node.member.isNull() || node.member.entity != source.relation->destinationEntity) {
        return kFalse;
    }
    const Relation& relation = *source.relation;
    const QString owner = source.ownerAlias + QLatin1Char('.') + kPrimaryKey;
    if (relation.storage == RelationStorage::LinkTable && source.ownerAlias == scope.alias) {
        // The scope's own rows are never null, so the membership test may read the member's links through the
        // partner index and look the owners up by key: a correlated EXISTS would visit every row of the table.
        return {QStringLiteral("%1 IN (SELECT %2 FROM %3 WHERE %4 = %5)")
                    .arg(owner, quoted(relation.linkOwnColumn), quoted(relation.linkTable),
                         quoted(relation.linkPartnerColumn), placeholder(node.member.key)),
                false};
    }
    if (relation.storage == RelationStorage::LinkTable) {
        // Behind a to-one hop the owner may be null (a LEFT JOIN), where IN and EXISTS differ under NOT.
        return {QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 = %3 AND %4 = %5)")
                    .arg(quoted(relation.linkTable), quoted(relation.linkOwnColumn), owner,
                         quoted(relation.linkPartnerColumn), placeholder(node.member.key)),
                false};
    }
    // Here the member row points back to its owner through relation.column, so the test looks up
    // that one row by key.
    const QString table = quoted(m_model.entity(relation.destinationEntity).table);
    return {QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 = %3 AND %4 = %5)")
                .arg(table, kPrimaryKey, placeholder(node.member.key), quoted(relation.column), owner),
            false};
}

// Compiles ANY as a correlated EXISTS over the members, with the child predicate compiled in a
// fresh scope for the member rows.
Fragment SqlCompiler::compileAny(const Node& node, Scope& scope) {
    const ToManySource source = toManySource(scope, node.keyPath);
    Q_ASSERT_X(source.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!source.valid) {
        return kFalse;
    }
    const Relation& relation = *source.relation;
    const QString owner = source.ownerAlias + QLatin1Char('.') + kPrimaryKey;
    const QString table = quoted(m_model.entity(relation.destinationEntity).table);
    // Only a link table needs its own alias for the link rows.
    const QString link = relation.storage == RelationStorage::LinkTable ? newAlias() : QString();
    // The member scope starts with no joins, so to-one hops inside the child join within the
    // subquery, not the outer query.
    Scope members{relation.destinationEntity, newAlias(), {}, {}};
    // The child's nullability is not needed here: inside WHERE a NULL rejects the member just as
    // false does, and EXISTS is never NULL.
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
    // members.joins follow the FROM tables because they refer to the member alias.
    const QString exists = QStringLiteral("EXISTS (SELECT 1 FROM %1%2 WHERE %3 AND (%4))")
                               .arg(from, members.joins, correlation, condition.sql);
    // NOT EXISTS holds when no member satisfies the child, which includes a relation with no
    // members.
    return {node.negated ? QStringLiteral("NOT ") + exists : exists, false};
}

// If the owner sits behind a missing to-one, the correlation compares with NULL, so the count is 0
// and the fragment is never NULL.
Fragment SqlCompiler::compileCount(const Node& node, Scope& scope) {
    const ToManySource source = toManySource(scope, node.keyPath);
    Q_ASSERT_X(source.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!source.valid) {
        return kFalse;
    }
    const Relation& relation = *source.relation;
    const QString owner = source.ownerAlias + QLatin1Char('.') + kPrimaryKey;
    QString counted;
    // With a link table, each link row is one member. Otherwise the members are the rows whose
    // relation.column holds the owner's key.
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

// instr returns the 1-based position of the needle, or 0 when it is absent, and NULL for a NULL
// column, hence nullable.
Fragment SqlCompiler::compileTextContains(const Node& node, Scope& scope) {
    const ValueColumn column = valueColumn(scope, node.keyPath);
    Q_ASSERT_X(column.valid, "store::Predicate", qPrintable(node.keyPath));
    if (!column.valid) {
        return kFalse;
    }
    // Both sides are compared in folded form: the column through the fold SQL function, the needle
    // through foldText.
    if (node.fold) {
        return {QStringLiteral("instr(fold(%1), %2) > 0").arg(column.sql, placeholder(foldText(node.text))), true};
    }
    return {QStringLiteral("instr(%1, %2) > 0").arg(column.sql, placeholder(node.text)), true};
}

// Nullable when any child is, since one NULL operand can leave the whole AND or OR NULL.
Fragment SqlCompiler::compileJunction(const Node& node, Scope& scope) {
    const bool conjunction = node.kind == Kind::And;
    if (node.children.empty()) {
        // The empty AND is true and the empty OR is false, each being its operator's identity.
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
                // A NULL operand stands for false, so NOT of it must be true. With a NULL size,
                // "NOT (size < 10)" becomes NOT coalesce(NULL, 0), which is 1, and the row
                // matches.
                return {QStringLiteral("NOT coalesce(%1, 0)").arg(operand.sql), false};
            }
            return {QStringLiteral("NOT (%1)").arg(operand.sql), false};
        }
    }
    return kFalse;
}

}  // namespace

// Builds the whole SELECT (WHERE, ORDER BY, optional LIMIT) with its bindings in the order of
// their placeholders.
CompiledQuery compileSelect(const Model& model, int entity, const QString& columns, const Predicate* predicate,
                            const std::vector<SortDescriptor>& sort, int limit) {
    Q_ASSERT(model.isFinished() && entity >= 0 && entity < model.entityCount());
    SqlCompiler compiler(model);
    Scope root{entity, QStringLiteral("t0"), {}, {}};
    // The outer WHERE needs no coalesce, because a NULL there drops the row just as false does.
    // Without a predicate, every row matches.
    const Fragment where = predicate ? compiler.compile(predicate->node(), root) : kTrue;
    QStringList order;
    for (const SortDescriptor& descriptor : sort) {
        // Sort paths compile in the root scope, so their to-one hops land in root.joins before the
        // query text is assembled below.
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
                // The sort-key column lies in the same table as its attribute, so it is read
                // through the alias that holds the attribute.
                expression = column.alias + QLatin1Char('.') + quoted(sortKeyColumnName(*column.attribute));
            }
        }
        // SQLite puts NULL first ascending and last descending, which is the order wanted.
        order << expression + (descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    // Ending with the key makes the order total, so rows that are equal in every descriptor still
    // come back in one fixed order.
    order << QStringLiteral("t0.") + kPrimaryKey + QStringLiteral(" ASC");
    CompiledQuery query;
    query.sql =
        QStringLiteral("SELECT %1 FROM %2 AS t0%3 WHERE %4 ORDER BY %5")
            .arg(columns, quoted(model.entity(entity).table), root.joins, where.sql, order.join(QStringLiteral(", ")));
    query.bindings = compiler.takeBindings();
    // LIMIT ? is the last placeholder in the text, so its value is bound last. A zero or negative
    // limit returns every row.
    if (limit > 0) {
        query.sql += QStringLiteral(" LIMIT ?");
        query.bindings << limit;
    }
    return query;
}

}  // namespace store
