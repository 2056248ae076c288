#pragma once

#include "platform/core/Error.h"

#include <QString>

#include <functional>

// Brings the user's favourite folders and the documents in them in step with the server.
//
// Local changes are made at once in the store and marked: `synced` off, and `pretendDeletion` on for a deletion.
// A run first pushes the marked changes, then replaces the local list with the server's, folders before
// relations (a relation names its folder by the folder's server id, which the folder phase may just have
// obtained). A phase reads the server's list only when every pushed change was accepted; a refused change stays
// marked and is sent again by the next run. At most one run exists at a time.
//
// Everything here runs on the main thread.
class FavoriteFolderSyncHelper {
public:
    using VoidBlock = std::function<void()>;
    using ErrorBlock = std::function<void(const Error& error)>;

    // Posted (no object) after a run in which both phases succeeded.
    static QString completedNotification();  // "FavoriteSyncCompletedEvent"

    FavoriteFolderSyncHelper() = delete;

    // One full run. With favourite sync off in the deployment, or while a run is in progress, neither block is
    // called; in offline mode the completion is.
    static void syncFavoritesWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    // The two phases alone.
    static void syncFavoriteFoldersWithCompletionBlock(VoidBlock completion, ErrorBlock failure);
    static void syncFileRelationsWithCompletionBlock(VoidBlock completion, ErrorBlock failure);

    static bool isSyncInProgress();
};
