#pragma once

#include <QtGlobal>

#include <list>
#include <unordered_map>
#include <vector>

// The documents in the download queue, in the order they were queued. A document may be queued more than once (a
// second request before the first ends); each ending takes one entry off. Asking whether a document is queued and
// taking one off cost constant time on average, so a download-all of 20,000 documents stays linear. Not locked:
// its owner holds the lock.
class QueuedDownloads {
public:
    void push(qint64 cmsID);
    // False when the document was not queued.
    bool remove(qint64 cmsID);
    bool contains(qint64 cmsID) const { return m_where.count(cmsID) > 0; }
    bool empty() const { return m_order.empty(); }
    std::vector<qint64> list() const { return {m_order.begin(), m_order.end()}; }
    // Empties the list and answers what it held.
    std::vector<qint64> takeAll();

private:
    std::list<qint64> m_order;
    std::unordered_multimap<qint64, std::list<qint64>::iterator> m_where;
};
