/*
 * Finds out who is asking in one context. It reads the current user and locale there and keeps
 * only their object ids, which can then be compared with records from any context.
 */
#include "app/foundation/entities/EntityQueries.h"

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"

namespace queries {

std::optional<Audience> currentAudience(store::Context& context) {
    const User* user = AccountManager::currentUserInContext(&context);
    const Locale* locale = LocaleManager::getCurrentLocaleInContext(&context);
    if (!user || !locale) {
        return std::nullopt;
    }
    return Audience{user->objectID(), locale->objectID()};
}

}  // namespace queries
