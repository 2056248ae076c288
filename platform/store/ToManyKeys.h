#pragma once

#include <QtGlobal>

#include <iterator>
#include <memory>
#include <unordered_set>
#include <vector>

namespace store {

// The keys of one loaded to-many relation, in the order they were read or added (a key added again after its
// removal moves to the end). Membership tests, adds and removals cost constant time on average, so building a
// relation of 20,000 members one add at a time stays linear. Removed keys stay in the order list until the list
// is next read, which drops them in one pass.
//
// Most relations hold a few members (an import gives every document a few categories, one locale, a state per
// user): up to kSmall members the order list alone holds them, exactly, and is searched; the set is made only
// when a relation grows past that, which spares an import tens of thousands of hash sets. The set lives apart, so
// that a record's lists cost little more than a vector each while they are small: an import's records hold one list
// per relation, most of them empty.
class ToManyKeys {
public:
    ToManyKeys() = default;
    explicit ToManyKeys(const std::vector<qint64>& keys);

    bool contains(qint64 key) const;
    std::size_t size() const { return m_present ? m_present->size() : m_order.size(); }
    void add(qint64 key);
    void remove(qint64 key);
    template <typename Predicate>
    void removeIf(Predicate&& remove) {
        if (!m_present) {
            std::erase_if(m_order, remove);
            return;
        }
        for (auto it = m_present->begin(); it != m_present->end();) {
            it = remove(*it) ? m_present->erase(it) : std::next(it);
        }
    }
    // The members in order.
    const std::vector<qint64>& keys();

    // Which state of the relation the list shows: the owning context counts the merges that changed the relation,
    // and a list read before the last of them is stale.
    quint64 generation() const { return m_generation; }
    void setGeneration(quint64 generation) { m_generation = generation; }

private:
    static constexpr std::size_t kSmall = 16;

    std::vector<qint64> m_order;
    std::unique_ptr<std::unordered_set<qint64>> m_present;  // once the list has grown past kSmall
    quint64 m_generation = 0;
};

}  // namespace store
