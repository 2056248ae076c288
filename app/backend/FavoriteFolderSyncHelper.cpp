/*
 * Runs the favourite sync as two phases against InterfaceManager, folders and then relations,
 * chained by syncFavoritesWithCompletionBlock. Each phase walks the unsynced records and removes
 * local-only deletions without asking the server. It sends one request for each other record
 * inside a Batch, whose group counts the outstanding answers. When the group empties, on the main
 * queue, the phase reads the server's list only if no request reported an error; otherwise it logs
 * each error and reports one. A file-level flag stops a second full run from starting while one is
 * in progress.
 */
#include "app/backend/FavoriteFolderSyncHelper.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Group.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"

#include <memory>
#include <vector>

namespace {

// The code shared by the unreachable error and the aggregate error, so a caller cannot tell the
// two apart by code alone.
constexpr int kSyncFailedCode = 100;

// Touched only on the main thread.
bool gSyncInProgress = false;

using Errors = std::shared_ptr<std::vector<Error>>;

Error notReachable() {
    return Error(QStringLiteral("FavoriteRelation"), kSyncFailedCode, QStringLiteral("Server not reachable"));
}

// A phase's requests run side by side; each records its error, and none stops the others.
struct Batch {
    // Entered once for each request before it is sent; each answer leaves it once, whether through
    // done() or collect().
    dispatch::Group group;
    Errors errors = std::make_shared<std::vector<Error>>();

    // The block holds its own copies of the group and the shared error list, because the Batch is
    // a local of the phase function and is gone before the answers arrive.
    FavoriteFolderSyncHelper::ErrorBlock collect() {
        dispatch::Group joined = group;
        Errors collected = errors;
        return [joined, collected](const Error& error) mutable {
            collected->push_back(error);
            joined.leave();
        };
    }
    // Runs `then` before leaving, so a deletion's local cleanup is finished before the group can
    // count as empty.
    std::function<void()> done(std::function<void()> then = {}) {
        dispatch::Group joined = group;
        return [joined, then = std::move(then)]() mutable {
            if (then) {
                then();
            }
            joined.leave();
        };
    }

    // After every request has answered: reads the server's list when all changes were accepted, else reports
    // one error for the lot.
    void finish(std::function<void(FavoriteFolderSyncHelper::VoidBlock, FavoriteFolderSyncHelper::ErrorBlock)> readList,
                QString syncedMessage, FavoriteFolderSyncHelper::VoidBlock completion,
                FavoriteFolderSyncHelper::ErrorBlock failure) {
        // When no request was sent, `errors` stays empty, and the server's list is still read.
        group.notify(dispatch::mainQueue(), [errors = errors, readList = std::move(readList),
                                             syncedMessage = std::move(syncedMessage), completion, failure] {
            if (errors->empty()) {
                // A failure while reading the list reaches the caller as it is, without being
                // folded into the aggregate error.
                readList(
                    [syncedMessage, completion] {
                        LOG_INFO(syncedMessage);
                        if (completion) {
                            completion();
                        }
                    },
                    [failure](const Error& error) {
                        if (failure) {
                            failure(error);
                        }
                    });
                return;
            }
            LOG_ERROR(QStringLiteral("One or more errors did occur:"));
            for (const Error& error : *errors) {
                LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
            }
            if (failure) {
                // The caller gets a single generic error; the individual errors appear only in the
                // log above.
                failure(Error(QStringLiteral("FavoriteRelation"), kSyncFailedCode,
                              QStringLiteral("One or multiple errors occurred")));
            }
        });
    }
};

// A folder or relation as a request's answer finds it again: it may be gone by then.
template <typename T>
T* stillThere(const store::ObjectID& id) {
    // Null when the record no longer exists in the default context; the caller then does nothing.
    return store::records::defaultContext().existing<T>(id);
}

// Also clears the run flag, because a phase reached from a full run would otherwise leave it set
// after failing here.
bool checkReachable(const FavoriteFolderSyncHelper::ErrorBlock& failure) {
    if (InterfaceManager::isReachable()) {
        return true;
    }
    LOG_INFO(QStringLiteral("Server not reachable for favorite sync"));
    gSyncInProgress = false;
    if (failure) {
        failure(notReachable());
    }
    return false;
}

}  // namespace

QString FavoriteFolderSyncHelper::completedNotification() {
    return QStringLiteral("FavoriteSyncCompletedEvent");
}

bool FavoriteFolderSyncHelper::isSyncInProgress() {
    return gSyncInProgress;
}

void FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (!AppSettings::enableFavoriteSync()) {
        LOG_INFO(QStringLiteral("Favorite sync disabled!"));
        return;
    }
    // Offline, the caller gets its completion, not a failure, and the flag is not touched.
    if (!InterfaceManager::isReachable()) {
        LOG_INFO(QStringLiteral("Server not reachable for favorite sync"));
        if (completion) {
            completion();
        }
        return;
    }
    // A call during a run returns without calling either block.
    if (gSyncInProgress) {
        return;
    }
    gSyncInProgress = true;
    // Clears the flag before the caller hears of the failure, so a new run can start from inside
    // the failure block.
    const auto fail = [failure](const Error& error) {
        gSyncInProgress = false;
        if (failure) {
            failure(error);
        }
    };
    // The relations phase starts only in the folder phase's completion, that is, after the
    // server's folder list has been read.
    syncFavoriteFoldersWithCompletionBlock(
        [completion, fail] {
            syncFileRelationsWithCompletionBlock(
                [completion] {
                    gSyncInProgress = false;
                    core::NotificationCenter::defaultCenter().post(completedNotification());
                    if (completion) {
                        completion();
                    }
                },
                fail);
        },
        fail);
}

void FavoriteFolderSyncHelper::syncFavoriteFoldersWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (!checkReachable(failure)) {
        return;
    }
    InterfaceManager& client = InterfaceManager::sharedInstance();
    Batch batch;
    for (FavoriteFolder* folder : FavoriteFolder::getUnsyncedFavoriteFolders()) {
        // A folder with a server id exists on the server; one without it was only ever created
        // locally.
        const bool known = folder->cmsID().has_value();
        if (!known && folder->pretendDeletion()) {
            // Never reached the server: nothing to tell it.
            folder->removeFavoriteFolder();
            continue;
        }
        // Entered before the request is issued, so that an answer arriving at once cannot bring
        // the count to zero while requests are still being sent.
        batch.group.enter();
        if (!known) {
            client.createFavoriteFolderWithFolder(folder, batch.done(), batch.collect());
        } else if (!folder->pretendDeletion()) {
            client.updateFavoriteFolder(folder, batch.done(), batch.collect());
        } else {
            // The id is captured rather than the pointer, because the folder may be deleted before
            // the answer comes.
            const store::ObjectID id = folder->objectID();
            client.deleteFavoriteFolder(folder, batch.done([id] {
                if (FavoriteFolder* deleted = stillThere<FavoriteFolder>(id)) {
                    deleted->removeFavoriteFolder();
                }
            }),
                                        batch.collect());
        }
    }
    batch.finish(
        [&client](VoidBlock done, ErrorBlock failed) {
            client.getFavoriteFoldersWithCompletion(std::move(done), std::move(failed));
        },
        QStringLiteral("Favorite folders synced"), std::move(completion), std::move(failure));
}

void FavoriteFolderSyncHelper::syncFileRelationsWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (!checkReachable(failure)) {
        return;
    }
    InterfaceManager& client = InterfaceManager::sharedInstance();
    Batch batch;
    for (FavoriteFolderRelation* relation : FavoriteFolderRelation::unsyncedFavoriteRelations()) {
        const bool known = relation->cmsID().has_value();
        // A local-only deletion is deleted and saved at once in its own context; a save error is
        // only logged, and the loop goes on.
        if (relation->pretendDeletion() && !known) {
            // Never reached the server: nothing to tell it.
            store::Context* context = relation->managedObjectContext();
            context->performAndWait([context, relation] {
                context->deleteObject(relation);
                if (const std::optional<Error> error = context->save()) {
                    LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
                }
            });
            continue;
        }
        batch.group.enter();
        // Relations are never updated: each unsynced relation is either deleted on the server or
        // created there.
        if (relation->pretendDeletion()) {
            client.deleteFavoriteRelation(relation, batch.done(), batch.collect());
        } else {
            client.createFavoriteRelation(relation, batch.done(), batch.collect());
        }
    }
    batch.finish(
        [&client](VoidBlock done, ErrorBlock failed) {
            client.importFavoriteRelationsWithCompletionBlock(std::move(done), std::move(failed));
        },
        QStringLiteral("Favorite relations synced"), std::move(completion), std::move(failure));
}
