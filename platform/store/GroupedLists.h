#pragma once

// Internal to platform/store.

#include <QVarLengthArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace store {

// Lists of values by key, for a context's unsaved changes that a read looks up from one end: the pending links of a
// record in one link table, the records whose to-one now points at one record. An import makes tens of thousands of
// keys with a few values each and drops them all when it saves; a node per value (a tree or a hash set) spent more
// of the import in the allocator than in the bookkeeping itself. Here a key costs a slot of an open-addressed table
// and an entry of one array, which holds its first `Inline` values itself.
//
// `Key` has operator==; `Hash` maps a key to a std::size_t.
template <typename Key, typename Value, qsizetype Inline, typename Hash>
class GroupedLists {
public:
    void append(const Key& key, const Value& value) {
        if ((m_groups.size() + 1) * 2 > m_slots.size()) {
            grow();
        }
        std::uint32_t& slot = m_slots[slotOf(key)];
        if (slot == 0) {
            m_groups.push_back({key, {}});
            slot = std::uint32_t(m_groups.size());
        }
        m_groups[slot - 1].values.append(value);
    }

    // The values appended under `key`, oldest first; empty when none. Valid until the next append or clear.
    std::span<const Value> find(const Key& key) const {
        if (m_slots.empty()) {
            return {};
        }
        const std::uint32_t slot = m_slots[slotOf(key)];
        if (slot == 0) {
            return {};
        }
        const auto& values = m_groups[slot - 1].values;
        return {values.constData(), std::size_t(values.size())};
    }

    bool empty() const { return m_groups.empty(); }

    // Forgets every list and gives the memory back: a context that imported once may live on for a long time.
    void clear() {
        m_groups = {};
        m_slots = {};
    }

private:
    struct Group {
        Key key;
        QVarLengthArray<Value, Inline> values;
    };

    // The slot that holds `key`'s group, or the free slot where it would go.
    std::size_t slotOf(const Key& key) const {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Hash()(key) & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = m_slots[i];
            if (slot == 0 || m_groups[slot - 1].key == key) {
                return i;
            }
        }
    }

    void grow() {
        m_slots.assign(m_slots.empty() ? 64 : m_slots.size() * 2, 0);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t g = 0; g < m_groups.size(); ++g) {
            std::size_t i = Hash()(m_groups[g].key) & mask;
            while (m_slots[i] != 0) {
                i = (i + 1) & mask;
            }
            m_slots[i] = std::uint32_t(g + 1);
        }
    }

    std::vector<Group> m_groups;
    std::vector<std::uint32_t> m_slots;  // a group's index + 1, 0 when free; a power of two in size, at most half used
};

}  // namespace store
