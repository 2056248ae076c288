#include "app/backend/FavoriteToggle.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/FileState.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"

bool FavoriteToggle::needsFolderChoice() {
    return !FavoriteFolder::getFavoriteFolders().empty();
}

void FavoriteToggle::setInFolder(FileState* state, FavoriteFolder* folder, bool in) {
    if (!state || !state->managedObjectContext()) {
        return;
    }
    // A favourite in no folder is known by the flag alone when an old store has no relation for it.
    const bool holds = folder ? state->isInFavoriteFolder(folder) : state->favorite();
    if (holds == in) {
        return;
    }
    if (in) {
        state->addToFavoriteFolder(folder);
    } else {
        state->removeFromFavoriteFolder(folder);
        if (!folder) {
            state->setFavorite(false);
        }
    }
    // The state machine saves the relation, but the flag may change after its save (a removal clears it only
    // then). Saved before the request, so that a restart or a quick answer never meets an unsaved change.
    store::Context& context = *state->managedObjectContext();
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
    }
    FavoriteFolderRelation* relation = FavoriteFolderRelation::relationForFileState(state, folder, &context);
    if (!relation) {
        return;
    }
    InterfaceManager& server = InterfaceManager::sharedInstance();
    if (in) {
        server.createFavoriteRelation(relation, {}, {});
    } else {
        server.deleteFavoriteRelation(relation, {}, {});
    }
}

bool FavoriteToggle::toggleWithoutFolder(FileState* state) {
    if (!state) {
        return false;
    }
    setInFolder(state, nullptr, !state->favorite());
    return state->favorite();
}
