/*
 * Describes the stored model and turns it into SQLite schema statements. Entities are added with
 * addEntity or merge, then finish() checks names and inverses, gives each entity its index and
 * table, and decides how each relation is stored: a shared link table for many-to-many, a key
 * column on one side otherwise. It also numbers the slots of attributes and to-one relations, and
 * nothing may be added afterwards. Once finished, resolveKeyPath maps dotted paths onto these
 * descriptions. createStatements and migrationStatements emit tables, link tables and indexes; the
 * migration emits only what an existing file lacks.
 */
#include "platform/store/Schema.h"

#include "platform/store/ManagedObject.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace store {

// Quotes an SQL identifier and doubles any embedded quote: a"b becomes "a""b".
QString quoted(const QString& identifier) {
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The value a new record starts with, mirroring columnDefinition's defaults. It is nil for
// optional attributes and for dates and bytes, which have no natural default.
QVariant Attribute::defaultValue() const {
    if (optional) {
        return {};
    }
    switch (type) {
        case AttributeType::Integer:
            return QVariant::fromValue(qint64(0));
        case AttributeType::Flag:
            return QVariant(false);
        case AttributeType::Double:
            return QVariant(0.0);
        case AttributeType::Text:
            // An empty but non-null QString, unlike QString().
            return QVariant(QString(QLatin1String("")));
        case AttributeType::IntegerList:
            return QVariant(QVariantList());
        case AttributeType::Date:
        case AttributeType::Bytes:
            break;
    }
    return {};
}

// Linear search by name. The first match wins, and -1 means there is no such attribute.
int EntityDescription::attributeIndex(const QString& attributeName) const {
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == attributeName) {
            return int(i);
        }
    }
    return -1;
}

int EntityDescription::relationIndex(const QString& relationName) const {
    for (size_t i = 0; i < relations.size(); ++i) {
        if (relations[i].name == relationName) {
            return int(i);
        }
    }
    return -1;
}

// Allowed only before finish(), which gives every entity its index, table and relation storage.
void Model::addEntity(EntityDescription entity) {
    Q_ASSERT(!m_finished);
    m_entities.push_back(std::move(entity));
}

// Copies the other model's entities. A name that both models declare is reported later by
// finish().
void Model::merge(const Model& other) {
    Q_ASSERT(!m_finished);
    for (const EntityDescription& entity : other.m_entities) {
        m_entities.push_back(entity);
    }
}

const EntityDescription* Model::entityNamed(const QString& name) const {
    const int index = entityIndex(name);
    return index < 0 ? nullptr : &m_entities[size_t(index)];
}

// Index of the first entity with that name, or -1. After finish() each name appears at most once.
int Model::entityIndex(const QString& name) const {
    for (size_t i = 0; i < m_entities.size(); ++i) {
        if (m_entities[i].name == name) {
            return int(i);
        }
    }
    return -1;
}

namespace {

// Flags (0 or 1) and dates (milliseconds) are stored as integers, and integer lists as JSON text.
QString sqlType(AttributeType type) {
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Flag:
        case AttributeType::Date:
            return QStringLiteral("INTEGER");
        case AttributeType::Double:
            return QStringLiteral("REAL");
        case AttributeType::Text:
        case AttributeType::IntegerList:
            return QStringLiteral("TEXT");
        case AttributeType::Bytes:
            return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QString columnDefinition(const Attribute& attribute) {
    QString definition = quoted(attribute.name) + QLatin1Char(' ') + sqlType(attribute.type);
    // Only required attributes with a natural default become NOT NULL. The DEFAULT also lets
    // migrationStatements add such a column to a table that already has rows, which SQLite refuses
    // for a NOT NULL column without a non-null default.
    if (!attribute.optional) {
        switch (attribute.type) {
            case AttributeType::Integer:
            case AttributeType::Flag:
            case AttributeType::Double:
                definition += QStringLiteral(" NOT NULL DEFAULT 0");
                break;
            case AttributeType::Text:
                definition += QStringLiteral(" NOT NULL DEFAULT ''");
                break;
            case AttributeType::IntegerList:
                definition += QStringLiteral(" NOT NULL DEFAULT '[]'");
                break;
            case AttributeType::Date:
            case AttributeType::Bytes:
                break;  // no natural default: kept optional
        }
    }
    return definition;
}

// Names the column that holds an attribute's localized sort key, e.g. "title" gives
// "title__sortkey".
QString sortKeyColumn(const Attribute& attribute) {
    return attribute.name + QStringLiteral("__sortkey");
}

}  // namespace

QString sortKeyColumnName(const Attribute& attribute) {
    return sortKeyColumn(attribute);
}

// Returns an error message, or nullopt on success or when already finished. Two passes let
// relations name entities declared later. An error leaves the model unfinished, with some entities
// possibly already filled in.
std::optional<QString> Model::finish() {
    if (m_finished) {
        return std::nullopt;
    }
    QSet<QString> names;
    for (size_t e = 0; e < m_entities.size(); ++e) {
        EntityDescription& entity = m_entities[e];
        if (names.contains(entity.name)) {
            return QStringLiteral("Entity %1 is declared twice").arg(entity.name);
        }
        names.insert(entity.name);
        entity.index = int(e);
        entity.table = entity.name;
    }
    for (EntityDescription& entity : m_entities) {
        // Slots continue after the attributes: with three attributes, the first to-one relation
        // gets slot 3.
        int slot = int(entity.attributes.size());
        for (Relation& relation : entity.relations) {
            relation.destinationEntity = entityIndex(relation.destination);
            if (relation.destinationEntity < 0) {
                return QStringLiteral("%1.%2 points to the unknown entity %3")
                    .arg(entity.name, relation.name, relation.destination);
            }
            const EntityDescription& destination = m_entities[size_t(relation.destinationEntity)];
            // The inverse is looked up by name on the destination, and it must name this relation
            // and entity back.
            relation.inverseRelation = destination.relationIndex(relation.inverse);
            if (relation.inverseRelation < 0) {
                return QStringLiteral("%1.%2 has no inverse %3.%4")
                    .arg(entity.name, relation.name, destination.name, relation.inverse);
            }
            const Relation& inverse = destination.relations[size_t(relation.inverseRelation)];
            if (inverse.inverse != relation.name || inverse.destination != entity.name) {
                return QStringLiteral("%1.%2 and %3.%4 are not each other's inverse")
                    .arg(entity.name, relation.name, destination.name, inverse.name);
            }
            if (relation.toMany && inverse.toMany) {
                relation.storage = RelationStorage::LinkTable;
                // One table per pair, named after the side that sorts first, so both sides agree.
                const bool ownsLink =
                    std::make_pair(entity.name, relation.name) <= std::make_pair(destination.name, inverse.name);
                const QString ownerEntity = ownsLink ? entity.name : destination.name;
                const QString ownerRelation = ownsLink ? relation.name : inverse.name;
                relation.linkTable = QStringLiteral("Z_%1_%2").arg(ownerEntity, ownerRelation);
                relation.linkOwnColumn = ownsLink ? QStringLiteral("Z_OWNER") : QStringLiteral("Z_PARTNER");
                relation.linkPartnerColumn = ownsLink ? QStringLiteral("Z_PARTNER") : QStringLiteral("Z_OWNER");
            } else if (relation.toMany) {
                // One-to-many: the members' table holds the key, in the column named after the
                // inverse.
                relation.storage = RelationStorage::InverseColumn;
                relation.column = inverse.name;
            } else if (inverse.toMany) {
                // Many-to-one: this side holds the key in a column named after the relation.
                relation.storage = RelationStorage::Column;
                relation.column = relation.name;
            } else {
                // One-to-one: the column lives on the side that sorts first.
                const bool ownsColumn =
                    std::make_pair(entity.name, relation.name) <= std::make_pair(destination.name, inverse.name);
                // The side that does not own the column reads it from the partner's table, under
                // the inverse's name.
                relation.storage = ownsColumn ? RelationStorage::Column : RelationStorage::InverseColumn;
                relation.column = ownsColumn ? relation.name : inverse.name;
            }
            // Only to-one relations take a slot; to-many relations take none.
            if (!relation.toMany) {
                relation.slot = slot++;
            }
        }
        entity.slotCount = slot;
        if (!entity.factory) {
            // Entities without a factory of their own create plain ManagedObject instances.
            entity.factory = [] { return std::make_unique<ManagedObject>(); };
        }
    }
    m_finished = true;
    return std::nullopt;
}

// Walks a dotted path from an entity, one step per name. Relation names are tried before attribute
// names, an attribute may only end the path, and crossesToMany records whether any hop is to-many.
std::optional<KeyPath> Model::resolveKeyPath(int entityIndexValue, const QString& path) const {
    KeyPath resolved;
    resolved.text = path;
    int current = entityIndexValue;
    const QStringList parts = path.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Also rejects an unknown starting index.
        if (current < 0 || current >= entityCount()) {
            return std::nullopt;
        }
        const EntityDescription& entity = m_entities[size_t(current)];
        const int relation = entity.relationIndex(parts[i]);
        if (relation >= 0) {
            resolved.steps.push_back({current, relation, -1});
            const Relation& r = entity.relations[size_t(relation)];
            resolved.crossesToMany = resolved.crossesToMany || r.toMany;
            current = r.destinationEntity;
            continue;
        }
        const int attribute = entity.attributeIndex(parts[i]);
        // An unknown name, or an attribute in the middle of the path, fails the whole path.
        if (attribute < 0 || i != parts.size() - 1) {
            return std::nullopt;
        }
        resolved.steps.push_back({current, -1, attribute});
    }
    if (resolved.steps.empty()) {
        return std::nullopt;
    }
    return resolved;
}

// Builds one CREATE TABLE: the integer primary key, each attribute followed by its sort-key column
// if it has one, then a key column for each Column-stored relation. InverseColumn and link-table
// relations need no column here.
QStringList Model::tableStatements(const EntityDescription& entity) const {
    QStringList columns{QStringLiteral("\"Z_PK\" INTEGER PRIMARY KEY")};
    for (const Attribute& attribute : entity.attributes) {
        columns << columnDefinition(attribute);
        if (attribute.localizedSortKey) {
            columns << quoted(sortKeyColumn(attribute)) + QStringLiteral(" BLOB");
        }
    }
    for (const Relation& relation : entity.relations) {
        if (relation.storage == RelationStorage::Column) {
            columns << quoted(relation.column) + QStringLiteral(" INTEGER");
        }
    }
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(entity.table), columns.join(u", "))};
}

// Both sides of a many-to-many share one linkTable, so the set makes each table once. The
// composite primary key rejects duplicate pairs and serves lookups by owner; the partner index
// serves lookups from the other side.
QStringList Model::linkTableStatements() const {
    QStringList statements;
    QSet<QString> made;
    for (const EntityDescription& entity : m_entities) {
        for (const Relation& relation : entity.relations) {
            if (relation.storage != RelationStorage::LinkTable || made.contains(relation.linkTable)) {
                continue;
            }
            made.insert(relation.linkTable);
            const QString table = quoted(relation.linkTable);
            statements << QStringLiteral(
                              "CREATE TABLE IF NOT EXISTS %1 (\"Z_OWNER\" INTEGER NOT NULL, \"Z_PARTNER\" "
                              "INTEGER NOT NULL, PRIMARY KEY (\"Z_OWNER\", \"Z_PARTNER\")) WITHOUT ROWID")
                              .arg(table);
            statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"Z_PARTNER\", \"Z_OWNER\")")
                              .arg(quoted(relation.linkTable + QStringLiteral("_partner")), table);
        }
    }
    return statements;
}

QStringList Model::indexStatements(bool dropCovered) const {
    QStringList statements;
    for (const EntityDescription& entity : m_entities) {
        const QString table = quoted(entity.table);
        // Names an index after its table and columns, e.g. Track_title.
        auto indexName = [&](const QStringList& columns) {
            return entity.table + QStringLiteral("_") + columns.join(u'_');
        };
        auto add = [&](const QStringList& columns) {
            const QString name = indexName(columns);
            QStringList quotedColumns;
            for (const QString& column : columns) {
                quotedColumns << quoted(column);
            }
            statements << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                              .arg(quoted(name), table, quotedColumns.join(u", "));
        };
        // A compound index serves every lookup by its first column too, so that column gets no index of its own:
        // one index less to write per row, and the planner cannot pick the narrower one that lacks the rest.
        auto addSingle = [&](const QString& column) {
            // A column counts as covered when some compound index of the entity begins with it.
            const bool covered = std::any_of(entity.indexes.begin(), entity.indexes.end(), [&](const QStringList& index) {
                return !index.isEmpty() && index.front() == column;
            });
            if (!covered) {
                add({column});
            } else if (dropCovered) {
                // A file made before the compound index existed still has the column's own index.
                statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(quoted(indexName({column})));
            }
        };
        for (const Attribute& attribute : entity.attributes) {
            if (attribute.indexed) {
                addSingle(attribute.name);
            }
            if (attribute.localizedSortKey) {
                addSingle(sortKeyColumn(attribute));
            }
        }
        for (const Relation& relation : entity.relations) {
            if (relation.storage == RelationStorage::Column) {
                addSingle(relation.column);
            }
        }
        for (const QStringList& index : entity.indexes) {
            add(index);
        }
    }
    return statements;
}

// Builds the statements for an empty file: tables first, then link tables, then the indexes on
// them. Nothing is dropped, since no old index can exist.
QStringList Model::createStatements() const {
    Q_ASSERT(m_finished);
    QStringList statements;
    for (const EntityDescription& entity : m_entities) {
        statements << tableStatements(entity);
    }
    statements << linkTableStatements() << indexStatements(false);
    return statements;
}

// existingColumns maps each table already in the file to its column names. A missing table is
// created whole, and an existing one only gains the columns it lacks; no column is dropped or
// changed.
QStringList Model::migrationStatements(const QHash<QString, QStringList>& existingColumns) const {
    Q_ASSERT(m_finished);
    QStringList statements;
    for (const EntityDescription& entity : m_entities) {
        if (!existingColumns.contains(entity.table)) {
            statements << tableStatements(entity);
            continue;
        }
        const QStringList& present = existingColumns.value(entity.table);
        auto addColumn = [&](const QString& name, const QString& definition) {
            if (!present.contains(name)) {
                statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(entity.table), definition);
            }
        };
        for (const Attribute& attribute : entity.attributes) {
            addColumn(attribute.name, columnDefinition(attribute));
            if (attribute.localizedSortKey) {
                addColumn(sortKeyColumn(attribute), quoted(sortKeyColumn(attribute)) + QStringLiteral(" BLOB"));
            }
        }
        for (const Relation& relation : entity.relations) {
            if (relation.storage == RelationStorage::Column) {
                addColumn(relation.column, quoted(relation.column) + QStringLiteral(" INTEGER"));
            }
        }
    }
    // IF NOT EXISTS makes reissuing the link tables and indexes harmless. Passing true also drops
    // single-column indexes that a compound index now covers.
    statements << linkTableStatements() << indexStatements(true);
    return statements;
}

}  // namespace store
