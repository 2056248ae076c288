#include "app/foundation/locale/LocaleManager.h"

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleListSource.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/theme/ThemedImageCache.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectID.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <mutex>

namespace {

// Only an object id is cached: it is a plain value, valid in every context and on every thread.
struct LocaleCache {
    QMutex mutex;
    store::ObjectID id;
};

LocaleCache& localeCache() {
    static LocaleCache instance;
    return instance;
}

store::ObjectID cachedID() {
    LocaleCache& shared = localeCache();
    const QMutexLocker locker(&shared.mutex);
    return shared.id;
}

void setCachedID(const store::ObjectID& id) {
    LocaleCache& shared = localeCache();
    const QMutexLocker locker(&shared.mutex);
    shared.id = id;
}

// The cache names one user's locale; when the current user changes, it would hand the next user a locale that
// user may not have, so it is dropped. Registered on first use: before that there is nothing to drop.
void followCurrentUser() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Never destroyed: the observation lasts for the process.
        static QObject* const owner = new QObject;
        core::NotificationCenter::defaultCenter().addObserver(
            owner, AccountManager::currentUserChangeNotification(),
            [](const core::Notification&) { setCachedID(store::ObjectID()); });
    });
}

QString keyForUser(const QString& username) {
    return QStringLiteral("%1_%2").arg(LocaleManager::currentLocaleKeyPrefix(), username);
}

}  // namespace

QString LocaleManager::currentLocaleKeyPrefix() {
    return QStringLiteral("CURRENT_LOCALE_ID");
}

QString LocaleManager::languageSwitchNotification() {
    return QStringLiteral("LanguageSwitchEvent");
}

Locale* LocaleManager::getCurrentLocale() {
    return getCurrentLocaleInContext(nullptr);
}

Locale* LocaleManager::getCurrentLocaleInContext(store::Context* context) {
    followCurrentUser();
    store::Context& target = store::records::orDefault(context);

    const store::ObjectID cached = cachedID();
    if (!cached.isNull()) {
        Locale* found = nullptr;
        target.performAndWait([&] { found = target.existing<Locale>(cached); });
        if (found) {
            return found;
        }
        // The record is gone (deleted by a data reset): look the locale up again below.
    }

    const qint64 storedID =
        core::UserDefaults::standard().integer(keyForUser(AccountManager::currentUsernameInContext(context)));
    User* user = AccountManager::currentUserInContext(context);
    if (!user) {
        return nullptr;
    }
    Locale* current = nullptr;
    target.performAndWait([&] {
        for (Locale* locale : user->locales()) {
            if (locale->cmsID() == storedID) {
                current = locale;
                break;
            }
        }
    });
    if (current) {
        setCachedID(current->objectID());
    }
    return current;
}

QString LocaleManager::getCurrentLocaleID() {
    const QVariant stored = core::UserDefaults::standard().value(keyForUser(AccountManager::currentUsername()));
    return stored.isValid() ? stored.toString() : QString();
}

void LocaleManager::setCurrentLocale(Locale* locale) {
    followCurrentUser();
    if (!locale) {
        LOG_ERROR(QStringLiteral("Cannot set current locale to nil"));
        return;
    }
    const std::optional<qint64> id = locale->cmsID();
    const QString idText = id ? QString::number(*id) : QString();
    const std::shared_ptr<SyncControl> sync = SyncControl::shared();
    if (idText != getCurrentLocaleID()) {
        // Before anything of the new locale is current: the lists on their way are the old locale's.
        ContentScope::moveOn();
        if (sync->isActive()) {
            sync->stop();
        }
    }
    LanguageSwitcher::setLanguage(locale->iso2(), locale->iso5());
    ThemedImageCache::shared()->invalidateCache();
    setCachedID(locale->objectID());
    const QString key = keyForUser(AccountManager::currentUsername());
    if (id) {
        core::UserDefaults::standard().setValue(key, QVariant::fromValue(*id));
    } else {
        // A locale the server has not numbered cannot be found again by its id.
        core::UserDefaults::standard().remove(key);
    }
    core::NotificationCenter::defaultCenter().post(languageSwitchNotification());
}

void LocaleManager::removeCurrentLocale() {
    ContentScope::moveOn();
    core::UserDefaults::standard().remove(keyForUser(AccountManager::currentUsername()));
    setCachedID(store::ObjectID());
}

void LocaleManager::applyStoredLanguage() {
    if (Locale* stored = getCurrentLocale()) {
        LanguageSwitcher::setLanguage(stored->iso2(), stored->iso5());
        ThemedImageCache::shared()->invalidateCache();
    }
}

void LocaleManager::returnToSystemLanguage() {
    LanguageSwitcher::setLanguage(LanguageSwitcher::systemLanguage());
    ThemedImageCache::shared()->invalidateCache();
}

void LocaleManager::getLocaleWithCompletionBlock(std::function<void()> completion,
                                                 std::function<void(const Error&)> failure) {
    LocaleListSource::shared()->getAllLocales(
        [completion = std::move(completion)] {
            if (completion) {
                completion();
            }
            if (store::records::count<Locale>() == 0) {
                removeCurrentLocale();
            }
        },
        [failure = std::move(failure)](const Error& error) {
            if (failure) {
                failure(error);
            }
        });
}
