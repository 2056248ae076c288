#pragma once

// Internal to platform/store.

#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectID.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace store {

// A context's one object per record, owned here. A fetch of thousands of rows looks every row up, so the lookup is
// one probe into a flat array per entity (open addressing, linear probing) instead of a walk through separately
// allocated hash nodes, and an import's tens of thousands of records cost no node of their own.
//
// Keys are never 0 (that is the null id), so a slot with no object is free.
class IdentityMap {
public:
    IdentityMap() = default;
    explicit IdentityMap(std::size_t entities) : m_tables(entities) {}

    ManagedObject* find(const ObjectID& id) const {
        const Table& table = m_tables[std::size_t(id.entity)];
        if (table.cells.empty()) {
            return nullptr;
        }
        for (std::size_t i = table.home(id.key);; i = (i + 1) & table.mask()) {
            const Slot& slot = table.cells[i];
            if (!slot.object) {
                return nullptr;
            }
            if (slot.key == id.key) {
                return slot.object.get();
            }
        }
    }
    // `id` must not be in the map yet.
    ManagedObject* insert(const ObjectID& id, std::unique_ptr<ManagedObject> object);
    // Removes the record's object from the map and hands it over; null when there is none.
    std::unique_ptr<ManagedObject> take(const ObjectID& id);

    // How many records of `entity` have an object here.
    std::size_t count(int entity) const { return m_tables[std::size_t(entity)].used; }

    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const Table& table : m_tables) {
            for (const Slot& slot : table.cells) {
                if (slot.object) {
                    visit(slot.object.get());
                }
            }
        }
    }

    void clear();

private:
    struct Slot {
        qint64 key = 0;
        std::unique_ptr<ManagedObject> object;
    };
    struct Table {
        std::vector<Slot> cells;  // a power of two in size, at most half used
        std::size_t used = 0;

        std::size_t mask() const { return cells.size() - 1; }
        // Keys are given out one after another, so the low bits alone spread them: records made together (an import,
        // a list's rows) then share cache lines, which a fetch of thousands of rows feels more than anything else.
        std::size_t home(qint64 key) const { return std::size_t(quint64(key)) & mask(); }
        void grow();
    };

    std::vector<Table> m_tables;
};

}  // namespace store
