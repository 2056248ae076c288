/*
 * Turns a shelf's type, optional subject, search text and sort choice into the store predicate and
 * sort descriptors that fetch its file states. The factories only record the type and the
 * subject's object id; every later query reads the current user, locale, reachability and clock
 * afresh. predicate() picks the search condition while a search text is set, else the type's base
 * condition, narrowed to stored documents when the server is unreachable. sortDescriptors() ranks
 * search, custom sort, manual order and the app-wide stored choice in that order, and
 * moveManualPosition rewrites manual numbers after a drag.
 */
#include "app/shell/library/ShelfDatabaseFilter.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/core/UserDefaults.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

using store::Predicate;

namespace {

// The record's object id as a predicate value, or an empty QVariant when the object is null.
QVariant filterRecordValue(const store::ManagedObject* object) {
    return object ? QVariant::fromValue(object->objectID()) : QVariant();
}

// Unset at both ends, or open at `now` with both ends included. A window with only one end set matches nothing:
// the server always sends both or neither.
Predicate openWindow(const QString& startKey, const QString& endKey, const QDateTime& now) {
    return (Predicate::isNull(startKey) && Predicate::isNull(endKey)) ||
           (Predicate::compare(startKey, store::Comparison::LessOrEqual, now) &&
            Predicate::compare(endKey, store::Comparison::GreaterOrEqual, now));
}

}  // namespace

// The clock is held by reference, so it must outlive the filter.
ShelfDatabaseFilter::ShelfDatabaseFilter(int type, dispatch::Clock& clock) : m_type(type), m_clock(clock) {}

// A null subject leaves m_subject unset, so subject() returns null and hasSubject() is false; only
// the id is kept, never the pointer.
std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::withSubject(int type, const store::ManagedObject* subject,
                                                                      dispatch::Clock& clock) {
    auto filter = std::make_unique<ShelfDatabaseFilter>(type, clock);
    if (subject)
        filter->m_subject = subject->objectID();
    return filter;
}

// No subject, search text or custom sort: for beacon, customer or QR code types the base predicate
// then matches nothing.
std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::initWithFilterType(int type, dispatch::Clock& clock) {
    return std::make_unique<ShelfDatabaseFilter>(type, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForAllFiles(dispatch::Clock& clock) {
    return initWithFilterType(kAllFiles, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForHighlightFiles(dispatch::Clock& clock) {
    return initWithFilterType(kHighlights, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForCategory(FileCategory* category,
                                                                            dispatch::Clock& clock) {
    return withSubject(kCategory, category, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForFavorites(dispatch::Clock& clock) {
    return initWithFilterType(kFavorites, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForFavoriteFolder(FavoriteFolder* folder,
                                                                                  dispatch::Clock& clock) {
    return withSubject(kFavoriteFolder, folder, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForBeacon(Beacon* beacon, dispatch::Clock& clock) {
    return withSubject(kBeacon, beacon, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForCustomer(CustomerLocation* customer,
                                                                            dispatch::Clock& clock) {
    return withSubject(kCustomer, customer, clock);
}

std::unique_ptr<ShelfDatabaseFilter> ShelfDatabaseFilter::filterForQRCode(QRCode* qrCode, dispatch::Clock& clock) {
    return withSubject(kQRCode, qrCode, clock);
}

// Looked up in the default context on every call, so a subject deleted since the filter was made
// yields null.
store::ManagedObject* ShelfDatabaseFilter::subject() const {
    return m_subject ? store::records::defaultContext().existingObject(*m_subject) : nullptr;
}

void ShelfDatabaseFilter::searchForString(const std::optional<QString>& text) {
    // Both nullopt and an empty string clear the search, so predicate() falls back to the base
    // condition.
    m_searchText = text && !text->isEmpty() ? text : std::nullopt;
}

void ShelfDatabaseFilter::sortByTitle() {
    // The persisted choice is what every filter without a custom sort and without manual sorting
    // uses in sortDescriptors.
    m_customSort = titleSortDescriptor();
    storeSortChoice(kSortTitle);
}

void ShelfDatabaseFilter::sortByLastModified() {
    m_customSort = lastModifiedSortDescriptor();
    storeSortChoice(kSortLastModified);
}

void ShelfDatabaseFilter::sortByServerSetting() {
    m_customSort = serverSortDescriptor();
    storeSortChoice(kSortServer);
}

void ShelfDatabaseFilter::sortByManualChoice() {
    // With no custom sort, favourites and favourite folders fall back to manual order and other
    // shelves to the stored choice.
    m_customSort.reset();
}

void ShelfDatabaseFilter::storeSortChoice(ShelfSort choice) {
    // Stored as an unsigned number and read back with integer() in sortDescriptors.
    core::UserDefaults::standard().setValue(QString::fromLatin1(kShelfSortKey), QVariant::fromValue(quint64(choice)));
}

std::optional<Predicate> ShelfDatabaseFilter::predicate() const {
    // Offline, the base condition keeps only documents present on the device; the search condition
    // has no such limit.
    return m_searchText ? searchPredicate() : basePredicate(!InterfaceManager::isReachable());
}

std::optional<Predicate> ShelfDatabaseFilter::predicateIncludingUnstored() const {
    // The condition without the offline limit, used to tell whether offline mode hides documents
    // that exist.
    return basePredicate(false);
}

std::optional<Predicate> ShelfDatabaseFilter::basePredicate(bool storedOnly) const {
    Locale* locale = LocaleManager::getCurrentLocale();
    // Without a current locale there is no condition at all.
    if (!locale)
        return std::nullopt;
    // kAllFiles (0) also ends here, so the all-files shelf has no predicate and the fetch returns
    // every file state.
    if (m_type < kHighlights || m_type > kQRCode)
        return std::nullopt;
    store::ManagedObject* subjectRecord = subject();
    const bool needsSubject = m_type == kBeacon || m_type == kCustomer || m_type == kQRCode;
    // These three types can only be reached through a subject; without one the shelf is empty, not
    // unfiltered.
    if (needsSubject && !subjectRecord)
        return Predicate::falsePredicate();

    const QVariant user = filterRecordValue(AccountManager::currentUser());
    // "now" comes from the injected clock in milliseconds since the epoch, so tests can move the
    // windows.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count());
    const Predicate ofUser = Predicate::equal(QStringLiteral("user"), user);

    // A category or folder that is gone selects nothing rather than everything.
    const auto memberOf = [&](const QString& toMany) {
        return subjectRecord ? Predicate::contains(toMany, subjectRecord->objectID()) : Predicate::falsePredicate();
    };
    Predicate result = Predicate::falsePredicate();
    switch (m_type) {
        case kHighlights:
            // Highlights need the highlight flag and an open highlight window, besides the
            // publication window added below.
            result = (ofUser && Predicate::equal(QStringLiteral("file.highlight"), true)) &&
                     openWindow(QStringLiteral("file.highlightStart"), QStringLiteral("file.highlightEnd"), now);
            break;
        case kCategory:
            result = ofUser && memberOf(QStringLiteral("file.categories"));
            break;
        case kFavorites:
            result = ofUser && Predicate::equal(QStringLiteral("favorite"), true);
            break;
        case kFavoriteFolder:
            // The state must be a favourite and relate to this folder, and none of its folder
            // relations, to any folder, may be marked pretendDeletion.
            result = ofUser && Predicate::equal(QStringLiteral("favorite"), true) &&
                     (subjectRecord
                          ? Predicate::any(QStringLiteral("folderRelations"),
                                           Predicate::equal(QStringLiteral("folder"), filterRecordValue(subjectRecord)))
                          : Predicate::falsePredicate()) &&
                     Predicate::none(QStringLiteral("folderRelations"),
                                     Predicate::equal(QStringLiteral("pretendDeletion"), true));
            break;
        case kBeacon:
            result = ofUser && memberOf(QStringLiteral("file.beacons"));
            break;
        case kCustomer:
            result = ofUser && memberOf(QStringLiteral("file.customers"));
            break;
        case kQRCode:
            result = ofUser && memberOf(QStringLiteral("file.qrcodes"));
            break;
        default:
            break;
    }
    if (storedOnly)
        result = result && (Predicate::equal(QStringLiteral("file.downloaded"), true) ||
                            Predicate::equal(QStringLiteral("file.updateAvailable"), true));
    // Every type, highlights included, is limited to files in the current locale and inside their
    // publication window.
    result = result && Predicate::contains(QStringLiteral("file.locales"), locale->objectID());
    result = result && openWindow(QStringLiteral("file.publishStart"), QStringLiteral("file.publishEnd"), now);
    return result;
}

std::optional<Predicate> ShelfDatabaseFilter::searchPredicate() const {
    const QString& text = *m_searchText;
    // The text is only ever a bound value of a containment test, so "%", "_" or quotes match themselves.
    Predicate matches = Predicate::textContains(QStringLiteral("file.title"), text);
    std::vector<Predicate> tagMatches;
    // Static, so the pattern is compiled once for all filters.
    static const QRegularExpression separators(QStringLiteral("[ ,;]"));
    // Each piece is tested against the metatags on its own: "red, pump" matches a title containing
    // "red, pump" or metatags containing "red" or "pump".
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts))
        tagMatches.push_back(Predicate::textContains(QStringLiteral("file.metatags"), piece));
    // A text made only of separators, such as " ;", gives no pieces, leaving just the title test.
    if (!tagMatches.empty())
        matches = matches || Predicate::anyOf(tagMatches);
    Locale* locale = LocaleManager::getCurrentLocale();
    // The search spans all of the user's states in the current locale, whatever the shelf type;
    // without a locale it matches nothing.
    return Predicate::allOf({matches,
                             Predicate::equal(QStringLiteral("user"), filterRecordValue(AccountManager::currentUser())),
                             locale ? Predicate::contains(QStringLiteral("file.locales"), locale->objectID())
                                    : Predicate::falsePredicate()});
}

std::vector<store::SortDescriptor> ShelfDatabaseFilter::sortDescriptors() const {
    // A search always lists by title, ignoring any custom or stored sort.
    if (m_searchText)
        return {titleSortDescriptor()};
    if (m_customSort)
        return {*m_customSort};
    if (allowsManualSorting())
        return {manualSortDescriptor(), lastModifiedSortDescriptor()};
    // An unset key reads as 0 and, like kSortLastModified, falls to the default branch.
    switch (core::UserDefaults::standard().integer(QString::fromLatin1(kShelfSortKey))) {
        case kSortTitle:
            return {titleSortDescriptor()};
        case kSortServer:
            return {serverSortDescriptor()};
        default:
            return {lastModifiedSortDescriptor()};
    }
}

QString ShelfDatabaseFilter::filterTitle() const {
    // A search titles the shelf "Search" whatever its type.
    if (m_searchText)
        return LanguageSwitcher::get(QStringLiteral("SEARCH"), QStringLiteral("Search"));
    store::ManagedObject* subjectRecord = subject();
    switch (m_type) {
        case kAllFiles:
            return LanguageSwitcher::get(QStringLiteral("ALL"), QStringLiteral("All"));
        case kHighlights:
            return LanguageSwitcher::get(QStringLiteral("HIGHLIGHTS"), QStringLiteral("Highlights"));
        case kCategory: {
            // The cast relies on the factory having paired kCategory with a FileCategory subject;
            // a missing subject or empty name gives the generic title.
            const QString name = subjectRecord ? static_cast<FileCategory*>(subjectRecord)->name() : QString();
            return name.isEmpty() ? LanguageSwitcher::get(QStringLiteral("CATEGORIES"), QStringLiteral("Categories"))
                                  : name;
        }
        case kFavorites:
            return LanguageSwitcher::get(QStringLiteral("FAVORITES"), QStringLiteral("Favorites"));
        case kFavoriteFolder:
            // A favourite folder shelf without its folder has an empty title.
            return subjectRecord ? static_cast<FavoriteFolder*>(subjectRecord)->title() : QString();
        case kBeacon:
        case kCustomer:
        case kQRCode: {
            // The locations screen before a place is chosen (or a place without a name) is titled as its tab.
            const QString name = !subjectRecord         ? QString()
                                 : m_type == kBeacon    ? static_cast<Beacon*>(subjectRecord)->name()
                                 : m_type == kCustomer ? static_cast<CustomerLocation*>(subjectRecord)->name()
                                                       : static_cast<QRCode*>(subjectRecord)->name();
            return name.isEmpty() ? LanguageSwitcher::get(QStringLiteral("LOCATIONS"), QStringLiteral("Locations"))
                                  : name;
        }
        default:
            return {};
    }
}

store::FetchRequest ShelfDatabaseFilter::fetchRequest() const {
    // The predicate may be none, in which case the request fetches every file state.
    store::FetchRequest request(FileState::entityName());
    request.batchSize = 100;
    request.sortDescriptors = sortDescriptors();
    request.predicate = predicate();
    return request;
}

store::SortDescriptor ShelfDatabaseFilter::titleSortDescriptor() {
    // Each descriptor is a key and whether it ascends: titles A to Z compared by locale,
    // modification dates newest first, positions and manual numbers from low to high.
    return {QStringLiteral("file.title"), true, store::SortDescriptor::Comparison::Localized};
}

store::SortDescriptor ShelfDatabaseFilter::lastModifiedSortDescriptor() {
    return {QStringLiteral("file.modified"), false};
}

store::SortDescriptor ShelfDatabaseFilter::serverSortDescriptor() {
    return {QStringLiteral("position"), true};
}

store::SortDescriptor ShelfDatabaseFilter::manualSortDescriptor() {
    return {QStringLiteral("sortIdManual"), true};
}

void ShelfDatabaseFilter::initSortIDs(store::Context& context) {
    // Fetches every file state of the context with no predicate, across all shelves and users, in
    // the order manual shelves show.
    store::FetchRequest request(FileState::entityName());
    request.sortDescriptors = {manualSortDescriptor(), lastModifiedSortDescriptor()};
    qint64 number = 0;
    for (FileState* state : context.fetch<FileState>(request)) {
        // Only differing numbers are written; for example numbers 0, 0, 3 become 0, 1, 2 with the
        // first row left as it is.
        if (state->sortIdManual() != number)
            state->setSortIdManual(number);
        ++number;
    }
}

void ShelfDatabaseFilter::moveManualPosition(const std::vector<FileState*>& rows, int from, int to) {
    const int count = int(rows.size());
    // Same row or any index outside the rows leaves every number as it is.
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    // The rows' current manual numbers in ascending order, read afresh after a renumbering.
    const auto sortedNumbers = [&] {
        std::vector<qint64> numbers;
        numbers.reserve(rows.size());
        for (FileState* state : rows)
            numbers.push_back(state->sortIdManual());
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    };
    std::vector<qint64> numbers = sortedNumbers();
    // On the sorted list, adjacent_find finds any duplicated number.
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end()) {
        // Equal numbers would leave the order to the tie-break: number everything once.
        initSortIDs(*rows[from]->managedObjectContext());
        numbers = sortedNumbers();
    }
    // Example: rows A, B, C, D hold 5, 2, 9, 7 and A moves from row 0 to row 2; the pool is 2, 5,
    // 7, 9 and the dropped order B, C, A, D gets B=2, C=5, A=7, D=9.
    std::vector<FileState*> dropped = rows;
    FileState* moved = dropped[from];
    dropped.erase(dropped.begin() + from);
    dropped.insert(dropped.begin() + to, moved);
    // The rows keep the set of numbers they hold, handed out in the dropped order: on a shelf that shows the manual
    // order only the rows between the two places change, and other manual shelves keep their relative order.
    for (int row = 0; row < count; ++row)
        if (dropped[row]->sortIdManual() != numbers[row])
            dropped[row]->setSortIdManual(numbers[row]);
}
