/*
 * Keeps queue order in a list and maps each id to its list nodes, so push appends and records the
 * node, and remove unlinks one node of that id without searching the list.
 */
#include "app/backend/QueuedDownloads.h"

void QueuedDownloads::push(qint64 cmsID) {
    m_order.push_back(cmsID);
    m_where.emplace(cmsID, std::prev(m_order.end()));
}

bool QueuedDownloads::remove(qint64 cmsID) {
    const auto found = m_where.find(cmsID);
    if (found == m_where.end()) {
        return false;
    }
    m_order.erase(found->second);
    m_where.erase(found);
    return true;
}

std::vector<qint64> QueuedDownloads::takeAll() {
    std::vector<qint64> all = list();
    m_order.clear();
    m_where.clear();
    return all;
}
