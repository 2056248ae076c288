#include "app/foundation/account/AccountManager.h"

#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/User.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Uuid.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Store.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {

// The process's memory of the current user: its name and, once a lookup found it, its record's id. Only
// plain values, so that any thread may read them; records are always fetched again in the caller's context.
struct CurrentUserCache {
    QMutex mutex;
    QString name;
    store::ObjectID id;
};

CurrentUserCache& userCache() {
    static CurrentUserCache shared;
    return shared;
}

core::UserDefaults& defaults() {
    return core::UserDefaults::standard();
}

// A lookup without a context before the store is open finds nobody instead of failing.
store::Context* contextOrDefault(store::Context* context) {
    if (context) {
        return context;
    }
    return store::Store::defaultStore() ? &store::records::defaultContext() : nullptr;
}

struct Lookup {
    User* user = nullptr;
    QString name;
};

Lookup lookUpCurrentUser(store::Context* given) {
    store::Context* context = contextOrDefault(given);
    if (!context) {
        return {};
    }
    // Asked first and every time: a user counts as current only while the keychain holds its name, also
    // after the record was found and cached, so deleting the credentials ends the current user at once.
    const QString keychainName = KeychainBridge::username();

    QString name;
    store::ObjectID cachedID;
    {
        CurrentUserCache& current = userCache();
        QMutexLocker lock(&current.mutex);
        if (current.name.isEmpty()) {
            current.name = defaults().string(AccountManager::currentUserKey());
            current.id = {};
        }
        if (current.name.isEmpty() || current.name != keychainName) {
            current.name.clear();
            current.id = {};
            return {};
        }
        name = current.name;
        cachedID = current.id;
    }

    User* user = nullptr;
    context->performAndWait([&] {
        if (!cachedID.isNull()) {
            user = dynamic_cast<User*>(context->existingObject(cachedID));
            // The record may have been deleted or given another name since it was cached.
            if (user && user->username() != name) {
                user = nullptr;
            }
        }
        if (!user) {
            user = store::records::findFirstByAttribute<User>(QStringLiteral("username"), name, context);
        }
    });
    if (user) {
        CurrentUserCache& current = userCache();
        QMutexLocker lock(&current.mutex);
        // Another thread may have made someone else current meanwhile; its choice stands.
        if (current.name == name) {
            current.id = user->objectID();
        }
    }
    return {user, user ? name : QString()};
}

void postCurrentUserChange() {
    core::NotificationCenter::defaultCenter().post(AccountManager::currentUserChangeNotification());
}

// The shared default user in the main context, created and saved when missing. The work runs on the main
// context's own thread, so two callers can never both create it.
User* defaultUserRecord() {
    store::Context* context = contextOrDefault(nullptr);
    if (!context) {
        return nullptr;
    }
    User* user = nullptr;
    context->performAndWait([&] {
        user = store::records::findFirstByAttribute<User>(QStringLiteral("username"), AccountManager::defaultUsername(),
                                                          context);
        if (user) {
            return;
        }
        user = store::records::create<User>(context);
        user->setUsername(AccountManager::defaultUsername());
        if (auto error = context->save()) {
            LOG_ERROR(error->logText());
        }
    });
    return user;
}

}  // namespace

QString AccountManager::currentUserKey() {
    return QStringLiteral("CURRENT_USER");
}

QString AccountManager::uidKey() {
    return QStringLiteral("UID");
}

QString AccountManager::pushTokenKey() {
    return QStringLiteral("PUSH_TOKEN");
}

QString AccountManager::defaultUsername() {
    return QStringLiteral("__defaultUser");
}

QString AccountManager::currentUserChangeNotification() {
    return QStringLiteral("CurrentUserChangeEvent");
}

User* AccountManager::currentUser() {
    return currentUserInContext(nullptr);
}

User* AccountManager::currentUserInContext(store::Context* context) {
    return lookUpCurrentUser(context).user;
}

QString AccountManager::currentUsername() {
    return currentUsernameInContext(nullptr);
}

QString AccountManager::currentUsernameInContext(store::Context* context) {
    // The cached name answers without a fetch once its record was found; the keychain still decides.
    const QString keychainName = KeychainBridge::username();
    {
        CurrentUserCache& current = userCache();
        QMutexLocker lock(&current.mutex);
        if (!current.name.isEmpty() && !current.id.isNull() && current.name == keychainName) {
            return current.name;
        }
    }
    const QString name = lookUpCurrentUser(context).name;
    // The empty text, not a null one, when nobody is current.
    return name.isNull() ? QStringLiteral("") : name;
}

bool AccountManager::setCurrentUser(User* user) {
    if (!user) {
        LOG_ERROR(QStringLiteral("Cannot set current user to nil. Use logout method instead."));
        return false;
    }
    QString name;
    store::ObjectID id;
    auto readUser = [&] {
        name = user->username();
        id = user->objectID();
    };
    if (store::Context* owner = user->managedObjectContext()) {
        owner->performAndWait(readUser);
    } else {
        readUser();
    }
    if (name.isEmpty()) {
        // Such a user could never count as current: no keychain item holds an empty name.
        LOG_ERROR(QStringLiteral("Cannot set current user without a user name."));
        return false;
    }

    const QString keychainName = KeychainBridge::username();
    if (!keychainName.isEmpty() && keychainName != name) {
        // The name in the keychain is a credential and stays out of the log.
        LOG_ERROR(
            QStringLiteral("Cannot set current user because another user is still logged in. Use logout "
                           "method before."));
        return false;
    }

    const QString previous = defaults().string(currentUserKey());
    {
        CurrentUserCache& current = userCache();
        QMutexLocker lock(&current.mutex);
        current.name = name;
        current.id = id;
    }
    defaults().setValue(currentUserKey(), name);
    if (previous != name) {
        postCurrentUserChange();
    }
    return true;
}

void AccountManager::logout() {
    {
        CurrentUserCache& current = userCache();
        QMutexLocker lock(&current.mutex);
        current.name.clear();
        current.id = {};
    }
    defaults().remove(currentUserKey());
    postCurrentUserChange();
}

bool AccountManager::useDefaultUser() {
    User* user = defaultUserRecord();
    if (!user) {
        LOG_ERROR(QStringLiteral("Cannot use the default user before the store is open."));
        return false;
    }
    KeychainBridge::saveUsername(defaultUsername(), QString(), QString());
    return setCurrentUser(user);
}

bool AccountManager::isUsingDefaultUser() {
    User* defaultUser = defaultUserRecord();
    User* current = currentUser();
    return defaultUser && current && defaultUser->objectID() == current->objectID();
}

QString AccountManager::UID() {
    // Two first calls at once must not make two ids.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QString uid = defaults().string(uidKey());
    if (uid.isEmpty()) {
        uid = core::Uuid::create();
        defaults().setValue(uidKey(), uid);
    }
    return uid;
}

std::optional<QString> AccountManager::pushToken() {
    if (!defaults().contains(pushTokenKey())) {
        LOG_WARN(QStringLiteral("Could not retrieve push token. Returning nil"));
        return std::nullopt;
    }
    return defaults().string(pushTokenKey());
}

void AccountManager::setPushToken(const QString& token) {
    defaults().setValue(pushTokenKey(), token);
}
