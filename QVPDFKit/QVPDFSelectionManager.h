#pragma once

#include "QVPDFKit/QVPDFSelection.h"

#include <QList>

#include <map>
#include <optional>

// The keyword matches of the open document, per page (counted from 1), and the events that tell the page views
// about them. Owned by the document: made on first use, emptied and dropped when the document closes.
//
// Main thread only, and so without a lock: the search scans on a background queue but hands each page's matches
// to the main thread by a queued call, where they are stored here and the events are posted. The page views read
// the manager on the main thread as the events arrive, so nobody ever reads it while it changes.
class QVPDFSelectionManager {
public:
    inline static constexpr char kAddSelectionsForPageEvent[] = "addSelectionsForPageEvent";
    inline static constexpr char kRemoveSelectionsForPageEvent[] = "removeSelectionsForPageEvent";
    inline static constexpr char kRemoveAllSelectionsEvent[] = "removeAllSelectionsEvent";

    QVPDFSelectionManager() = default;
    QVPDFSelectionManager(const QVPDFSelectionManager&) = delete;
    QVPDFSelectionManager& operator=(const QVPDFSelectionManager&) = delete;

    // Stores `selections` as the page's list, replacing any list it had (the page then shows the latest scan, never
    // the marks of an earlier keyword), and posts "addSelectionsForPageEvent" with the page.
    void addPDFSelections(const QList<QVPDFSelection>& selections, int page);
    // The page's list; none when the page has none.
    std::optional<QList<QVPDFSelection>> getPDFSelectionsForPage(int page) const;
    // Forgets the page's list and posts "removeSelectionsForPageEvent" with the page.
    void removePDFSelectionsForPage(int page);
    // Forgets every list and posts "removeAllSelectionsEvent".
    void removeAllPDFSelections();
    // How many pages have a list.
    int getCount() const { return static_cast<int>(m_selections.size()); }

private:
    std::map<int, QList<QVPDFSelection>> m_selections;
};
