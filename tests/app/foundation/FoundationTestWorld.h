#pragma once

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleListSource.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/services/FavoriteRelationRemote.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/theme/ThemedImageCache.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

// A fresh world for the tests of the record operations and the per-user services: a real store file as the
// default store, user defaults in a file of their own, an in-memory keychain, nobody logged in, no locale, and
// the stand-ins of the later subsystems.
class FoundationTestWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        core::UserDefaults::setStandardPath(m_folder.filePath(QStringLiteral("defaults.plist")));
        KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
        Error error;
        std::unique_ptr<store::Store> opened =
            store::Store::open(m_folder.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
        ASSERT_TRUE(opened) << error.logText().toStdString();
        store::Store::setDefaultStore(std::move(opened));
        AccountManager::logout();
        LocaleManager::removeCurrentLocale();
        setTimestampSync(true);
    }

    void TearDown() override {
        testsupport::drainMainQueue();
        SyncControl::setShared(nullptr);
        ThemedImageCache::setShared(nullptr);
        LocaleListSource::setShared(nullptr);
        FavoriteRelationRemote::setShared(nullptr);
        AccountManager::logout();
        LocaleManager::removeCurrentLocale();
        store::Store::cleanUp();
        AppSettings::setDeploymentPath(QString());
        core::UserDefaults::setStandardPath(QString());
    }

    store::Store& storeRef() { return *store::Store::defaultStore(); }
    store::Context& mainContext() { return store::records::defaultContext(); }

    // Writes a deployment file that switches timestamp sync on or off.
    void setTimestampSync(bool enabled) {
        const QString path = m_folder.filePath(QStringLiteral("AppSettings.plist"));
        ASSERT_TRUE(
            propertylist::writeFile(path, QVariantMap{{QStringLiteral("TimestampSyncEnabled"), enabled},
                                                      {QStringLiteral("LoginMode"), QStringLiteral("personal")}}));
        AppSettings::setDeploymentPath(path);
    }

    // A saved user in the main context who is logged in (the keychain holds the name).
    User* logIn(const QString& name, qint64 id) {
        User* user = User::userWithID(id, name);
        KeychainBridge::deleteCredentials();
        KeychainBridge::saveUsername(name, QString(), QString());
        EXPECT_TRUE(AccountManager::setCurrentUser(user));
        return user;
    }

    // A saved locale that `user` may use.
    Locale* addLocale(User* user, qint64 id, const QString& iso2) {
        Locale* locale = Locale::localeWithID(id, user);
        locale->setIso2(iso2);
        locale->setTitle(iso2);
        EXPECT_FALSE(mainContext().save());
        return locale;
    }

    QTemporaryDir m_folder;
};
