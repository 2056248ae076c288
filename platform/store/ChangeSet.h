#pragma once

#include "platform/store/ObjectID.h"

#include <QVariant>

#include <set>
#include <vector>

namespace store {

// What one save (or one turn of local edits) changed. Other contexts merge it; fetched-results lists
// and observers decide from it whether they must look again.
struct ChangeSet {
    struct Update {
        ObjectID id;
        std::vector<int> changedSlots;  // attribute indexes, then to-one relation slots
        std::vector<QVariant> values;   // the new values, one per changed slot
    };

    std::vector<ObjectID> inserted;
    std::vector<Update> updated;
    std::vector<ObjectID> deleted;
    // (entity, relation) pairs whose to-many membership changed without a column of theirs changing.
    std::set<std::pair<int, int>> relations;
    // Entities with any change at all.
    std::set<int> entities;
    bool local = false;  // unsaved edits of the context itself, not a save

    bool isEmpty() const { return entities.empty() && relations.empty(); }
    bool touches(int entity) const { return entities.count(entity) > 0; }
    bool wasUpdated(const ObjectID& id) const;
};

}  // namespace store
