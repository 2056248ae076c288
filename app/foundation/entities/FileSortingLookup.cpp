/*
 * Finds, or finds and creates, the FileSorting of one file, category and locale in a store
 * context. Both lookups resolve the context, with nullptr meaning the default one, and bring the
 * given file into it. They refuse a file that has no cmsID, then match on that cmsID together with
 * categoryID and localeID. createSortingWithFile also picks the current user's FileState of the
 * file. Under ImportBatch::LookupGuard it then fetches or inserts the sorting, fills in its keys
 * and saves unless a batch covers the context.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ImportBatch.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

namespace {

// All three terms must hold. categoryID is optional, so it is converted by lookup::numberValue
// before it is compared.
store::FetchRequest sortingRequest(qint64 fileID, std::optional<qint64> categoryID, qint64 localeID) {
    return FileSorting::fetchRequest().where(store::Predicate::equal("fileID", fileID) &&
                                             store::Predicate::equal("categoryID", lookup::numberValue(categoryID)) &&
                                             store::Predicate::equal("localeID", localeID));
}

// This is the shared precondition of both lookups. Callers dereference file->cmsID() afterwards,
// which relies on the check below.
File* sortedFile(File* given, store::Context& context) {
    File* file = lookup::inContext(given, context);
    if (!file) {
        LOG_WARN(QStringLiteral("Cannot find a sorting without a file"));
        return nullptr;
    }
    if (!file->cmsID()) {
        LOG_WARN(QStringLiteral("Cannot find a sorting for a file without id"));
        return nullptr;
    }
    return file;
}

}  // namespace

FileSorting* FileSorting::createSortingWithFile(File* givenFile, std::optional<qint64> categoryID, qint64 localeID,
                                                store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    File* file = sortedFile(givenFile, target);
    if (!file) {
        return nullptr;
    }
    // With no current user the loop is skipped, and the sorting ends up linked to no state.
    // Otherwise the first state of this file that belongs to the user wins.
    User* user = AccountManager::currentUserInContext(&target);
    FileState* state = nullptr;
    if (user) {
        for (FileState* candidate : file->fileStates()) {
            if (candidate->user() == user) {
                state = candidate;
                break;
            }
        }
    }

    // The current user is looked up before the import lock is taken, because that lookup may wait for the main
    // thread.
    ImportBatch::LookupGuard guard(target);
    // The fetch and the insert run under one guard. Without it, two contexts could both miss and
    // then both insert.
    FileSorting* sorting = target.fetchFirst<FileSorting>(sortingRequest(*file->cmsID(), categoryID, localeID));
    if (!sorting) {
        sorting = target.insert<FileSorting>();
    }
    // The keys are written on found and new sortings alike. The state link is replaced too, with
    // nullptr when no state was found.
    sorting->setFileState(state);
    sorting->setFileID(*file->cmsID());
    sorting->setCategoryID(categoryID);
    sorting->setLocaleID(localeID);
    // Inside a batch the save is left to the batch, which still holds the lock.
    guard.saveUnlessBatched();
    return sorting;
}

FileSorting* FileSorting::getSortingWithFile(File* givenFile, std::optional<qint64> categoryID, qint64 localeID,
                                             store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    File* file = sortedFile(givenFile, target);
    if (!file) {
        return nullptr;
    }
    // This is a plain fetch, without the guard or a save, because nothing is created.
    return target.fetchFirst<FileSorting>(sortingRequest(*file->cmsID(), categoryID, localeID));
}
