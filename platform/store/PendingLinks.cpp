/*
 * Holds a context's pending link-table changes in one flat vector and indexes each link twice with
 * GroupedLists: under its owner end and under its partner end, each keyed by table pointer and
 * record key. set either updates an existing link in place or appends it to the vector and to both
 * indexes. The two lookups copy (other key, added) pairs out of one index and sort them, and
 * sorted orders a copy of all links for the save.
 */
#include "platform/store/PendingLinks.h"

#include <algorithm>
#include <functional>

namespace store {

void PendingLinks::set(const QString* table, qint64 owner, qint64 partner, bool added) {
    const End ownerEnd{table, owner};
    const End partnerEnd{table, partner};
    // A link seen before is found from the end with fewer links: a document has a few categories while its locale
    // may have thousands of documents, and either end may be the one with few.
    const auto ofOwner = m_byOwner.find(ownerEnd);
    const auto ofPartner = m_byPartner.find(partnerEnd);
    // Example: an owner with 2 pending links and a partner with 3000. The owner's 2 are scanned
    // for a link with the matching partner.
    const bool fromOwner = ofOwner.size() <= ofPartner.size();
    for (const std::uint32_t index : fromOwner ? ofOwner : ofPartner) {
        Link& link = m_links[index];
        if ((fromOwner ? link.partner : link.owner) == (fromOwner ? partner : owner)) {
            // A remove after an add keeps the link with added false rather than erasing it.
            link.added = added;
            return;
        }
    }
    // The uint32 index into m_links goes into both lists, so either end finds the link.
    const auto index = std::uint32_t(m_links.size());
    m_links.push_back({table, owner, partner, added});
    m_byOwner.append(ownerEnd, index);
    m_byPartner.append(partnerEnd, index);
}

std::vector<std::pair<qint64, bool>> PendingLinks::linksOf(const Ends& ends, const End& end, bool fromOwner) const {
    std::vector<std::pair<qint64, bool>> found;
    for (const std::uint32_t index : ends.find(end)) {
        const Link& link = m_links[index];
        found.emplace_back(fromOwner ? link.partner : link.owner, link.added);
    }
    // set keeps one link per pair of ends, so sorting the pairs orders them by the other end's
    // key.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::pair<qint64, bool>> PendingLinks::ofOwner(const QString* table, qint64 owner) const {
    return linksOf(m_byOwner, {table, owner}, true);
}

std::vector<std::pair<qint64, bool>> PendingLinks::ofPartner(const QString* table, qint64 partner) const {
    return linksOf(m_byPartner, {table, partner}, false);
}

std::vector<PendingLinks::Link> PendingLinks::sorted() const {
    std::vector<Link> links = m_links;
    std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) {
        if (a.table != b.table) {
            // std::less gives a total order on pointers. This groups each table's links together,
            // ordered by address rather than by name.
            return std::less<const QString*>()(a.table, b.table);
        }
        return a.owner != b.owner ? a.owner < b.owner : a.partner < b.partner;
    });
    return links;
}

void PendingLinks::clear() {
    // Assigning an empty vector gives its memory back, as the GroupedLists clear does for theirs.
    m_links = {};
    m_byOwner.clear();
    m_byPartner.clear();
}

}  // namespace store
