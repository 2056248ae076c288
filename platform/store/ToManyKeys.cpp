/*
 * Keeps a relation's keys in an ordered vector and adds a hash set once more than kSmall keys are
 * held. From then on the set alone decides membership and size, and removals leave stale vector
 * entries that keys() compacts.
 */
#include "platform/store/ToManyKeys.h"

#include <algorithm>

namespace store {

// Repeated keys in the input are dropped by add, keeping the first place.
ToManyKeys::ToManyKeys(const std::vector<qint64>& keys) {
    m_order.reserve(keys.size());
    for (const qint64 key : keys) {
        add(key);
    }
}

bool ToManyKeys::contains(qint64 key) const {
    if (m_present) {
        return m_present->count(key) > 0;
    }
    return std::find(m_order.begin(), m_order.end(), key) != m_order.end();
}

void ToManyKeys::add(qint64 key) {
    if (m_present) {
        // Appended only when the set reports the key as new, so a present key is never listed
        // twice.
        if (m_present->insert(key).second) {
            m_order.push_back(key);
        }
        return;
    }
    if (contains(key)) {
        return;
    }
    m_order.push_back(key);
    // Happens once, at the 17th distinct key; removals never drop the set again.
    if (m_order.size() > kSmall) {
        m_present = std::make_unique<std::unordered_set<qint64>>();
        m_present->reserve(m_order.size() * 2);
        m_present->insert(m_order.begin(), m_order.end());
    }
}

void ToManyKeys::remove(qint64 key) {
    if (m_present) {
        // Only the set forgets the key; keys() later drops its vector entry.
        m_present->erase(key);
        return;
    }
    const auto found = std::find(m_order.begin(), m_order.end(), key);
    if (found != m_order.end()) {
        m_order.erase(found);
    }
}

const std::vector<qint64>& ToManyKeys::keys() {
    // Equal sizes mean no stale entries. E.g. keys 1,2,3 with 2 removed and added again give the
    // list 1,2,3,2 against a set of three, rebuilt here as 1,3,2.
    if (!m_present || m_order.size() == m_present->size()) {
        return m_order;
    }
    // A key removed and added again sits in the list twice; its last place is where it was added.
    std::unordered_set<qint64> placed;
    placed.reserve(m_present->size());
    std::vector<qint64> kept;
    kept.reserve(m_present->size());
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        if (m_present->count(*it) > 0 && placed.insert(*it).second) {
            kept.push_back(*it);
        }
    }
    std::reverse(kept.begin(), kept.end());
    m_order = std::move(kept);
    return m_order;
}

}  // namespace store
