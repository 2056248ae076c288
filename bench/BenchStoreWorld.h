#pragma once

// What the benchmarks over the importers share: a world of their own in a temporary folder, as after a login.
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/Container.h"
#include "platform/core/Error.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cstdio>
#include <functional>
#include <memory>

namespace bench {

// The app's container, user defaults, an in-memory keychain, a deployment (personal login, plus `deployment`'s
// keys) and a store file, all inside a temporary folder; `userName` (user 1) logged in with the locale `localeID`
// as the current one. `prepare` adds what the benchmark needs before the first save (categories, say). The store
// goes with the world.
class StoreWorld {
public:
    struct Options {
        QString userName = QStringLiteral("bench");
        qint64 localeID = 7;
        QVariantMap deployment;
        std::function<void(User* user, Locale* locale)> prepare;
    };

    explicit StoreWorld(const Options& options) { m_ready = m_dir.isValid() && setUp(options); }
    ~StoreWorld() { store::Store::cleanUp(); }
    StoreWorld(const StoreWorld&) = delete;
    StoreWorld& operator=(const StoreWorld&) = delete;

    // False (with the reason on stderr) when any of it could not be made.
    bool isReady() const { return m_ready; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    bool setUp(const Options& options) {
        if (core::Container::setUp(m_dir.filePath(QStringLiteral("container")))) {
            std::fprintf(stderr, "bench: the container cannot be made\n");
            return false;
        }
        core::UserDefaults::setStandardPath(m_dir.filePath(QStringLiteral("defaults.plist")));
        KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
        QVariantMap deployment = options.deployment;
        deployment.insert(QStringLiteral("LoginMode"), QStringLiteral("personal"));
        const QString deploymentPath = m_dir.filePath(QStringLiteral("AppSettings.plist"));
        propertylist::writeFile(deploymentPath, deployment);
        AppSettings::setDeploymentPath(deploymentPath);
        Error error;
        std::unique_ptr<store::Store> opened =
            store::Store::open(m_dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
        if (!opened) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error.logText()));
            return false;
        }
        store::Store::setDefaultStore(std::move(opened));
        User* user = User::userWithID(1, options.userName);
        KeychainBridge::saveUsername(options.userName, QString(), QString());
        AccountManager::setCurrentUser(user);
        Locale* locale = Locale::localeWithID(options.localeID, user);
        if (options.prepare) {
            options.prepare(user, locale);
        }
        if (const std::optional<Error> saved = store::records::defaultContext().save()) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(saved->logText()));
            return false;
        }
        LocaleManager::setCurrentLocale(locale);
        return true;
    }

    QTemporaryDir m_dir;
    bool m_ready = false;
};

}  // namespace bench
