/*
 * Looks up category sortings in a context. sortingWithID finds or creates a sorting by server id
 * and saves it, while sortingWithCategory only searches by category, parent and locale. Both first
 * map the given category into the target context, so the stored relation and the search both use
 * that context's copy.
 */
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/RecordLookup.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

#include <mutex>

namespace {

// Held from the search until the save, and for nothing else (never while waiting for the main thread).
std::mutex& sortingLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

CategorySorting* CategorySorting::sortingWithID(std::optional<qint64> id, FileCategory* givenCategory,
                                                qint64 parentCategoryID, qint64 localeID, store::Context* context) {
    if (!id) {
        LOG_WARN(QStringLiteral("Cannot get category sorting without id."));
        return nullptr;
    }
    store::Context& target = store::records::orDefault(context);
    // Mapped before the lock is taken, so the lock is never held while this lookup runs.
    FileCategory* category = lookup::inContext(givenCategory, target);

    // Covers the fetch, the insert and the save together, so two callers with the same new id
    // cannot both miss the fetch and insert two sortings.
    const std::lock_guard guard(sortingLock());
    CategorySorting* sorting =
        target.fetchFirst<CategorySorting>(fetchRequest().where(store::Predicate::equal("cmsID", *id)));
    if (!sorting) {
        sorting = target.insert<CategorySorting>();
        sorting->setCmsID(id);
    }
    sorting->setCategory(category);
    sorting->setParentCategoryID(parentCategoryID);
    sorting->setLocaleID(localeID);
    lookup::saveLogged(target);
    return sorting;
}

CategorySorting* CategorySorting::sortingWithCategory(FileCategory* givenCategory, qint64 parentCategoryID,
                                                      qint64 localeID, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    FileCategory* category = lookup::inContext(givenCategory, target);
    // A given category that has no copy in the target context yields no sorting, instead of a
    // search on an empty category.
    if (givenCategory && !category) {
        return nullptr;
    }
    return target.fetchFirst<CategorySorting>(
        fetchRequest().where(store::Predicate::equal("category", store::recordValue(category)) &&
                             store::Predicate::equal("parentCategoryID", parentCategoryID) &&
                             store::Predicate::equal("localeID", localeID)));
}
