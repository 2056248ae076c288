#pragma once

// Internal to platform/store.

#include "platform/store/ManagedObject.h"

#include <cstddef>
#include <vector>

namespace store {

// The records of one entity that a context inserted or changed and has not saved. Each record keeps its own place in
// the list, so that adding, removing and testing a record cost no lookup and no allocation of its own: an import puts
// tens of thousands of records here and takes them all out again at its save. Listed in the order they were added,
// but a removal moves the last record into the gap.
class ChangedRecords {
public:
    using const_iterator = std::vector<ManagedObject*>::const_iterator;

    ChangedRecords() = default;
    ChangedRecords(const ChangedRecords&) = delete;
    ChangedRecords& operator=(const ChangedRecords&) = delete;
    ChangedRecords(ChangedRecords&&) = default;
    ChangedRecords& operator=(ChangedRecords&&) = default;

    void insert(ManagedObject* object) {
        if (object->m_changedAt == ManagedObject::kNotChanged) {
            object->m_changedAt = m_records.size();
            m_records.push_back(object);
        }
    }
    void erase(ManagedObject* object) {
        const std::size_t at = object->m_changedAt;
        if (at == ManagedObject::kNotChanged || at >= m_records.size() || m_records[at] != object) {
            return;
        }
        ManagedObject* last = m_records.back();
        m_records[at] = last;
        last->m_changedAt = at;
        m_records.pop_back();
        object->m_changedAt = ManagedObject::kNotChanged;
    }
    std::size_t count(const ManagedObject* object) const {
        const std::size_t at = object->m_changedAt;
        return at != ManagedObject::kNotChanged && at < m_records.size() && m_records[at] == object ? 1 : 0;
    }
    // Takes every record out; the records must still live.
    void clear() {
        for (ManagedObject* object : m_records) {
            object->m_changedAt = ManagedObject::kNotChanged;
        }
        m_records = {};
    }

    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size(); }
    const_iterator begin() const { return m_records.begin(); }
    const_iterator end() const { return m_records.end(); }

private:
    std::vector<ManagedObject*> m_records;
};

}  // namespace store
