#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

User* User::userWithID(std::optional<qint64> id, const QString& username, store::Context* context) {
    // A missing value must not match the records that lack it too (the shared default user has no id).
    if (!id && username.isEmpty()) {
        LOG_ERROR(QStringLiteral("User needs a user name or an id"));
        return nullptr;
    }
    store::Context& target = store::records::orDefault(context);
    User* user = nullptr;
    target.performAndWait([&] {
        // The name decides when the name and the id point at different records: the name is what the
        // keychain and the current-user key hold.
        if (!username.isEmpty()) {
            user = target.fetchFirst<User>(fetchRequest().where(store::Predicate::equal("username", username)));
        }
        if (!user && id) {
            user = target.fetchFirst<User>(fetchRequest().where(store::Predicate::equal("cmsID", *id)));
            // A record found by the id alone is taken over only when it has no name yet. One with another name
            // keeps it: renaming it would give one login's documents, states and basket to another login.
            if (user && !username.isEmpty() && !user->username().isEmpty()) {
                LOG_ERROR(QStringLiteral("The server id %1 of a login is held by the record of another user name; "
                                         "the records are kept apart")
                              .arg(*id));
                user = nullptr;
            }
        }
        if (!user) {
            user = target.insert<User>();
        }
        // Only given values are written: a login that knows just one of them must not erase the other.
        if (id) {
            user->setCmsID(id);
        }
        if (!username.isEmpty()) {
            user->setUsername(username);
        }
        lookup::saveLogged(target);
    });
    return user;
}
