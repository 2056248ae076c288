/*
 * Keeps each page's matches in a map keyed by page and posts a notification after every change, so
 * page views reload from the manager as events arrive. Every change asserts it runs on the main
 * queue.
 */
#include "QVPDFKit/QVPDFSelectionManager.h"

#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"

void QVPDFSelectionManager::addPDFSelections(const QList<QVPDFSelection>& selections, int page) {
    Q_ASSERT(dispatch::MainQueue::isCurrent());
    // Assignment replaces the page's list, so a rescanned page keeps only the newest.
    m_selections[page] = selections;
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kAddSelectionsForPageEvent), page);
}

std::optional<QList<QVPDFSelection>> QVPDFSelectionManager::getPDFSelectionsForPage(int page) const {
    const auto found = m_selections.find(page);
    if (found == m_selections.end()) {
        return std::nullopt;
    }
    // The page's list is returned by value, inside the optional.
    return found->second;
}

void QVPDFSelectionManager::removePDFSelectionsForPage(int page) {
    Q_ASSERT(dispatch::MainQueue::isCurrent());
    m_selections.erase(page);
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kRemoveSelectionsForPageEvent), page);
}

void QVPDFSelectionManager::removeAllPDFSelections() {
    Q_ASSERT(dispatch::MainQueue::isCurrent());
    m_selections.clear();
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kRemoveAllSelectionsEvent));
}
