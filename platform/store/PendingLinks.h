#pragma once

// Internal to platform/store.

#include "platform/store/GroupedLists.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace store {

// A context's many-to-many link changes not saved yet: each link once, by its link table and (owner, partner) keys,
// with whether it was added or removed; the last change of a link holds. A record's pending links are found from
// its own end, whichever side owns the table.
//
// A table is named by the owning side's Relation::linkTable, one string per table, so that a link holds and compares
// a pointer instead of text.
class PendingLinks {
public:
    struct Link {
        const QString* table = nullptr;
        qint64 owner = 0;
        qint64 partner = 0;
        bool added = false;
    };

    void set(const QString* table, qint64 owner, qint64 partner, bool added);
    // The pending links of the record `key` in `table` on the owning (partner) side, as (the other end's key, added),
    // in ascending order of the other end's key.
    std::vector<std::pair<qint64, bool>> ofOwner(const QString* table, qint64 owner) const;
    std::vector<std::pair<qint64, bool>> ofPartner(const QString* table, qint64 partner) const;
    // Every pending link, by table, owner and partner: a link table takes its rows fastest in the order of its key.
    std::vector<Link> sorted() const;

    bool empty() const { return m_links.empty(); }
    void clear();

private:
    struct End {
        const QString* table = nullptr;
        qint64 key = 0;
        friend bool operator==(const End&, const End&) = default;
    };
    struct EndHash {
        std::size_t operator()(const End& end) const { return qHashMulti(0, end.table, end.key); }
    };
    using Ends = GroupedLists<End, std::uint32_t, 4, EndHash>;

    std::vector<std::pair<qint64, bool>> linksOf(const Ends& ends, const End& end, bool fromOwner) const;

    std::vector<Link> m_links;
    // Indices into m_links of each owner's and each partner's links.
    Ends m_byOwner;
    Ends m_byPartner;
};

}  // namespace store
