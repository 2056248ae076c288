#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/JsonFields.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "platform/log/Log.h"

#include <nlohmann/json.hpp>

void Locale::setProperties(const nlohmann::json& properties, User* user) {
    if (!properties.is_object()) {
        LOG_ERROR(QStringLiteral("Properties cannot be nil"));
        return;
    }
    store::Context* context = managedObjectContext();
    User* owner = context ? lookup::inContext(user, *context) : nullptr;
    if (!owner) {
        owner = AccountManager::currentUserInContext(context);
    }
    if (!owner) {
        // Every caller runs after login; without a user the locale would be nobody's, so it is left alone.
        LOG_ERROR(QStringLiteral("Locale not updated: there is no current user"));
        return;
    }
    // The record was found by its id; an answer whose id cannot be read must not rename it.
    if (const std::optional<qint64> id = jsonfields::serverID(properties, "id")) {
        setCmsID(id);
    }
    setTitle(jsonfields::text(properties, "title"));
    setIso_full(jsonfields::text(properties, "iso_full"));
    setIso5(jsonfields::text(properties, "iso5"));
    setIso2(jsonfields::text(properties, "iso2"));
    addUsersObject(owner);
}
