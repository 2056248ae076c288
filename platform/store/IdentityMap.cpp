#include "platform/store/IdentityMap.h"

#include <utility>

namespace store {

namespace {

constexpr std::size_t kInitialSlots = 16;

}  // namespace

void IdentityMap::Table::grow() {
    std::vector<Slot> old = std::move(cells);
    const std::size_t size = old.empty() ? kInitialSlots : old.size() * 2;
    cells = std::vector<Slot>(size);
    for (Slot& slot : old) {
        if (!slot.object) {
            continue;
        }
        std::size_t i = home(slot.key);
        while (cells[i].object) {
            i = (i + 1) & mask();
        }
        cells[i] = std::move(slot);
    }
}

ManagedObject* IdentityMap::insert(const ObjectID& id, std::unique_ptr<ManagedObject> object) {
    Table& table = m_tables[std::size_t(id.entity)];
    if ((table.used + 1) * 2 > table.cells.size()) {
        table.grow();
    }
    std::size_t i = table.home(id.key);
    while (table.cells[i].object) {
        i = (i + 1) & table.mask();
    }
    table.cells[i].key = id.key;
    table.cells[i].object = std::move(object);
    ++table.used;
    return table.cells[i].object.get();
}

std::unique_ptr<ManagedObject> IdentityMap::take(const ObjectID& id) {
    Table& table = m_tables[std::size_t(id.entity)];
    if (table.cells.empty()) {
        return nullptr;
    }
    std::size_t i = table.home(id.key);
    while (table.cells[i].object && table.cells[i].key != id.key) {
        i = (i + 1) & table.mask();
    }
    if (!table.cells[i].object) {
        return nullptr;
    }
    std::unique_ptr<ManagedObject> taken = std::move(table.cells[i].object);
    --table.used;
    // Later cells of the same run move up into the hole when their home lies at or before it, so that no lookup
    // stops early at the freed slot.
    std::size_t hole = i;
    for (std::size_t j = (hole + 1) & table.mask(); table.cells[j].object; j = (j + 1) & table.mask()) {
        const std::size_t wanted = table.home(table.cells[j].key);
        // Whether `wanted` lies cyclically in (hole, j]: then the entry is reachable without the hole and stays.
        const bool staysPut = hole <= j ? (hole < wanted && wanted <= j) : (hole < wanted || wanted <= j);
        if (!staysPut) {
            table.cells[hole] = std::move(table.cells[j]);
            hole = j;
        }
    }
    table.cells[hole].key = 0;
    return taken;
}

void IdentityMap::clear() {
    for (Table& table : m_tables) {
        table = Table();
    }
}

}  // namespace store
