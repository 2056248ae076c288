#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace store {

class ManagedObject;

enum class AttributeType {
    Integer,  // 64-bit signed
    Flag,     // 0 or 1
    Double,
    Text,
    Date,  // stored as milliseconds since the Unix epoch
    Bytes,
    IntegerList,  // a list of integers, stored as JSON text
};

struct Attribute {
    Attribute() = default;
    Attribute(QString attributeName, AttributeType attributeType, bool isOptional = true, bool isIndexed = false,
              bool hasLocalizedSortKey = false)
        : name(std::move(attributeName)),
          type(attributeType),
          optional(isOptional),
          indexed(isIndexed),
          localizedSortKey(hasLocalizedSortKey) {}

    QString name;
    AttributeType type = AttributeType::Text;
    // A required attribute is NOT NULL with a default (0 for numbers and flags); setting it to null
    // stores the default. Optional attributes keep null apart from every value.
    bool optional = true;
    bool indexed = false;
    // Keeps a hidden column with the attribute's localised, numeric-aware, case-insensitive sort key,
    // so that sorting by it is a plain index-friendly comparison.
    bool localizedSortKey = false;

    QVariant defaultValue() const;
};

enum class DeleteRule { Nullify, Cascade, NoAction };

// How a relation is kept in SQLite. A to-one whose inverse is to-many keeps a column on its own
// table; its inverse reads that column. A one-to-one keeps the column on one side only. Many-to-many
// relations share a link table of (owner, partner) key pairs.
enum class RelationStorage { Column, InverseColumn, LinkTable };

struct Relation {
    Relation() = default;
    Relation(QString relationName, QString destinationEntityName, bool isToMany, QString inverseName,
             DeleteRule rule = DeleteRule::Nullify)
        : name(std::move(relationName)),
          destination(std::move(destinationEntityName)),
          toMany(isToMany),
          inverse(std::move(inverseName)),
          deleteRule(rule) {}

    QString name;
    QString destination;
    bool toMany = false;
    QString inverse;
    DeleteRule deleteRule = DeleteRule::Nullify;

    // Filled in when the model is finished.
    int destinationEntity = -1;
    int inverseRelation = -1;
    RelationStorage storage = RelationStorage::Column;
    QString column;             // Column: this table's column; InverseColumn: the destination's column
    QString linkTable;          // LinkTable only
    QString linkOwnColumn;      // the link column holding this side's key
    QString linkPartnerColumn;  // the link column holding the destination's key
    int slot = -1;              // to-one relations: the value slot after the attributes
};

struct EntityDescription {
    QString name;
    QString module;
    std::vector<Attribute> attributes;
    std::vector<Relation> relations;
    // Extra compound indexes, each a list of attribute names or to-one relation names.
    std::vector<QStringList> indexes;
    // Makes the record class of the entity; a plain ManagedObject when empty.
    std::function<std::unique_ptr<ManagedObject>()> factory;

    // Filled in when the model is finished.
    int index = -1;
    QString table;
    int slotCount = 0;  // attributes followed by to-one relations

    int attributeIndex(const QString& attributeName) const;
    int relationIndex(const QString& relationName) const;
};

// One step of a key path: a relation to follow, or the attribute at its end.
struct KeyPathStep {
    int entity = -1;
    int relation = -1;   // -1 for an attribute step
    int attribute = -1;  // -1 for a relation step
};

// A resolved key path such as "file.locales" or "thumbnail.fileURL".
struct KeyPath {
    QString text;
    std::vector<KeyPathStep> steps;
    bool endsWithAttribute() const { return !steps.empty() && steps.back().attribute >= 0; }
    bool crossesToMany = false;
};

// The entity model of the store: entities from one or more modules, merged in order.
class Model {
public:
    Model() = default;

    void addEntity(EntityDescription entity);
    // Appends the entities of `other` after this model's own.
    void merge(const Model& other);

    // Resolves destinations, inverses and storage; an inconsistent declaration is a programming
    // error and is reported here, once, rather than at the first fetch.
    std::optional<QString> finish();
    bool isFinished() const { return m_finished; }

    // The layout version kept in the store file (PRAGMA user_version); raise it with every change.
    int version() const { return m_version; }
    void setVersion(int version) { m_version = version; }

    int entityCount() const { return int(m_entities.size()); }
    const EntityDescription& entity(int index) const { return m_entities[size_t(index)]; }
    const EntityDescription* entityNamed(const QString& name) const;
    int entityIndex(const QString& name) const;

    // Resolves "a.b.c" from `entity`; nullopt when a step names nothing.
    std::optional<KeyPath> resolveKeyPath(int entity, const QString& path) const;

    // Statements that create every table and index of the model in an empty database.
    QStringList createStatements() const;
    // Statements that bring a database with `existingColumns` (table -> columns) up to the model by
    // adding what is missing: tables, columns, link tables and indexes. Drops nothing but a column's own
    // index that a compound index beginning with that column has replaced.
    QStringList migrationStatements(const QHash<QString, QStringList>& existingColumns) const;

private:
    QStringList tableStatements(const EntityDescription& entity) const;
    QStringList linkTableStatements() const;
    QStringList indexStatements(bool dropCovered) const;

    std::vector<EntityDescription> m_entities;
    int m_version = 1;
    bool m_finished = false;
};

QString quoted(const QString& identifier);
// The hidden column that keeps an attribute's localised sort key.
QString sortKeyColumnName(const Attribute& attribute);

}  // namespace store
