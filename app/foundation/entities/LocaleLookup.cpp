/*
 * Finds or creates the locale record with a given server id and links a user to it. The two
 * shorter overloads pass nullptr for the missing user and context to the three-argument one. That
 * one resolves the context, then the owner, then fetches or inserts the record. Nothing is saved
 * here.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

Locale* Locale::localeWithID(std::optional<qint64> id) {
    return localeWithID(id, nullptr, nullptr);
}

Locale* Locale::localeWithID(std::optional<qint64> id, User* user) {
    return localeWithID(id, user, nullptr);
}

Locale* Locale::localeWithID(std::optional<qint64> id, User* user, store::Context* context) {
    if (!id) {
        LOG_ERROR(QStringLiteral("Locale needs a valid ID"));
        return nullptr;
    }
    store::Context& target = store::records::orDefault(context);
    // The user is looked up again in the target context, so a record from another context is never
    // linked. When the target context cannot see that user, the context's current user is used
    // instead.
    User* owner = lookup::inContext(user, target);
    if (!owner) {
        owner = AccountManager::currentUserInContext(&target);
    }
    if (!owner) {
        LOG_ERROR(QStringLiteral("Locale needs a user"));
        return nullptr;
    }
    // Only cmsID is matched. A newly inserted record gets just its id, and its other values stay
    // unset.
    Locale* locale = target.fetchFirst<Locale>(fetchRequest().where(store::Predicate::equal("cmsID", *id)));
    if (!locale) {
        locale = target.insert<Locale>();
        locale->setCmsID(id);
    }
    locale->addUsersObject(owner);
    return locale;
}
