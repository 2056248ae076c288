#pragma once

#include "platform/core/Clock.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class Beacon;
class CustomerLocation;
class FavoriteFolder;
class FileCategory;
class FileState;
class QRCode;

namespace store {
class Context;
class ManagedObject;
}  // namespace store

// What one shelf shows and in which order: the condition over the current user's file states, the sort, the
// title and whether the user may order it by hand. Every answer is computed afresh from the current user, content
// locale, offline mode and clock, so the shelf simply asks again each time it updates its content. The subject
// (category, folder, location) is kept by record id and looked up in the main context when needed, so a subject
// that a sync deleted meanwhile cannot leave a dangling pointer behind.
class ShelfDatabaseFilter {
public:
    enum FilterType {
        kAllFiles = 0,
        kHighlights = 1,
        kCategory = 2,
        kFavorites = 3,
        kFavoriteFolder = 4,
        kBeacon = 5,
        kCustomer = 6,
        kQRCode = 7,
    };
    // The stored sort choice under kShelfSortKey.
    enum ShelfSort { kSortTitle = 1, kSortLastModified = 2, kSortServer = 3 };
    inline static constexpr char kShelfSortKey[] = "SHELF_SORT";

    // An empty filter of `type`; `clock` answers "now" for the publication and highlight windows.
    static std::unique_ptr<ShelfDatabaseFilter> initWithFilterType(int type,
                                                                   dispatch::Clock& clock = dispatch::Clock::system());
    static std::unique_ptr<ShelfDatabaseFilter> filterForAllFiles(dispatch::Clock& clock = dispatch::Clock::system());
    static std::unique_ptr<ShelfDatabaseFilter> filterForHighlightFiles(
        dispatch::Clock& clock = dispatch::Clock::system());
    static std::unique_ptr<ShelfDatabaseFilter> filterForCategory(FileCategory* category,
                                                                  dispatch::Clock& clock = dispatch::Clock::system());
    static std::unique_ptr<ShelfDatabaseFilter> filterForFavorites(dispatch::Clock& clock = dispatch::Clock::system());
    static std::unique_ptr<ShelfDatabaseFilter> filterForFavoriteFolder(
        FavoriteFolder* folder, dispatch::Clock& clock = dispatch::Clock::system());
    // `beacon` may be null: the locations shelf before anything was chosen (shows nothing).
    static std::unique_ptr<ShelfDatabaseFilter> filterForBeacon(Beacon* beacon,
                                                                dispatch::Clock& clock = dispatch::Clock::system());
    static std::unique_ptr<ShelfDatabaseFilter> filterForCustomer(CustomerLocation* customer,
                                                                  dispatch::Clock& clock = dispatch::Clock::system());
    static std::unique_ptr<ShelfDatabaseFilter> filterForQRCode(QRCode* qrCode,
                                                                dispatch::Clock& clock = dispatch::Clock::system());

    explicit ShelfDatabaseFilter(int type, dispatch::Clock& clock = dispatch::Clock::system());

    int filterType() const { return m_type; }

    // Stores the search text (empty or none: no search); nothing else.
    void searchForString(const std::optional<QString>& text);
    std::optional<QString> searchText() const { return m_searchText; }

    // Each sets the custom sort and stores its choice under kShelfSortKey for the whole app.
    void sortByTitle();
    void sortByLastModified();
    void sortByServerSetting();
    // Clears the custom sort; the stored choice stays.
    void sortByManualChoice();

    std::optional<store::SortDescriptor> customSortDescriptor() const { return m_customSort; }
    void setCustomSortDescriptor(const std::optional<store::SortDescriptor>& descriptor) { m_customSort = descriptor; }

    // The search condition while a search text is set, else the shelf's own condition; none means every file
    // state of the store.
    std::optional<store::Predicate> predicate() const;
    std::vector<store::SortDescriptor> sortDescriptors() const;
    // The shelf's own condition as it would be with a connection: what offline mode leaves out for not being
    // stored on the device is in it too. None when the shelf's condition has none.
    std::optional<store::Predicate> predicateIncludingUnstored() const;
    // Empty when the shelf has no title (a locations shelf without its subject).
    QString filterTitle() const;
    // Whether the shelf's subject (category, folder, place) is there: a locations shelf has none until a place is
    // chosen.
    bool hasSubject() const { return subject() != nullptr; }
    bool allowsManualSorting() const { return m_type == kFavorites || m_type == kFavoriteFolder; }

    // The request the shelf's fetched-results list runs: file states, batches of 100, this filter's predicate and
    // sort.
    store::FetchRequest fetchRequest() const;

    static store::SortDescriptor titleSortDescriptor();
    static store::SortDescriptor lastModifiedSortDescriptor();
    static store::SortDescriptor serverSortDescriptor();
    static store::SortDescriptor manualSortDescriptor();

    // Numbers the manual order of every file state of `context`'s store 0, 1, 2, ... in the order the manual
    // shelves show (manual number, then newest first), so that the numbers are distinct before a drag reuses
    // them. Changes stay in `context` until its next save.
    static void initSortIDs(store::Context& context);
    // The user dragged the state at row `from` of `rows` (a whole shelf in its shown order, whatever it is sorted
    // by) to row `to`. The rows keep the set of manual numbers they hold, handed out again in the dropped order, so
    // that the manual order is exactly the dropped one: on a shelf in manual order only the rows between the two
    // places change, and every other manual shelf keeps its relative order. Numbers that are not yet distinct are
    // first renumbered with initSortIDs. Changes stay in the rows' context until its next save.
    static void moveManualPosition(const std::vector<FileState*>& rows, int from, int to);

private:
    static std::unique_ptr<ShelfDatabaseFilter> withSubject(int type, const store::ManagedObject* subject,
                                                            dispatch::Clock& clock);
    // The subject in the main context; null when there is none or it is gone.
    store::ManagedObject* subject() const;
    // `storedOnly`: offline mode's limit to what the device holds applies.
    std::optional<store::Predicate> basePredicate(bool storedOnly) const;
    std::optional<store::Predicate> searchPredicate() const;
    void storeSortChoice(ShelfSort choice);

    int m_type;
    dispatch::Clock& m_clock;
    std::optional<store::ObjectID> m_subject;
    std::optional<QString> m_searchText;
    std::optional<store::SortDescriptor> m_customSort;
};
