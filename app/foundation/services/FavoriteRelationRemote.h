#pragma once

#include "platform/core/Error.h"

#include <functional>
#include <memory>

class FavoriteFolderRelation;

// The REST client's deletion of a favourite relation, seen from the foundation: retiring a favourite without
// folder tells the server at once. On success the implementation deletes the relation record in its own context
// and saves. Start-up wires the REST client in with setShared.
class FavoriteRelationRemote {
public:
    // Reported by the stand-in (domain "FavoriteRelation").
    static constexpr int kNotAvailable = -1001;

    virtual ~FavoriteRelationRemote() = default;

    // Called on the thread of the relation's context. The blocks run on the main queue after the call has
    // returned; either may be empty.
    virtual void deleteFavoriteRelation(FavoriteFolderRelation* relation, std::function<void()> completion,
                                        std::function<void(const Error&)> failure) = 0;

    // The wired implementation; until one is wired, a stand-in that sends nothing and fails with kNotAvailable.
    // The relation then stays soft-deleted and unsynced, so the favourite sync sends it later.
    static std::shared_ptr<FavoriteRelationRemote> shared();
    // nullptr returns to the stand-in.
    static void setShared(std::shared_ptr<FavoriteRelationRemote> remote);
};
