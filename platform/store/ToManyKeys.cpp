#include "platform/store/ToManyKeys.h"

#include <algorithm>

namespace store {

ToManyKeys::ToManyKeys(const std::vector<qint64>& keys) {
    m_order.reserve(keys.size());
    m_present.reserve(keys.size());
    for (const qint64 key : keys) {
        add(key);
    }
}

void ToManyKeys::add(qint64 key) {
    if (m_present.insert(key).second) {
        m_order.push_back(key);
    }
}

void ToManyKeys::remove(qint64 key) {
    m_present.erase(key);
}

const std::vector<qint64>& ToManyKeys::keys() {
    if (m_order.size() == m_present.size()) {
        return m_order;
    }
    // A key removed and added again sits in the list twice; its last place is where it was added.
    std::unordered_set<qint64> placed;
    placed.reserve(m_present.size());
    std::vector<qint64> kept;
    kept.reserve(m_present.size());
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        if (m_present.count(*it) > 0 && placed.insert(*it).second) {
            kept.push_back(*it);
        }
    }
    std::reverse(kept.begin(), kept.end());
    m_order = std::move(kept);
    return m_order;
}

}  // namespace store
