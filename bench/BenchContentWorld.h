#pragma once

// What the screen benchmarks over the store share: a signed-in user in a current locale, and covers on disk.
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/settings/SettingsManager.h"
#include "platform/core/Container.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/store/Store.h"
#include "tests/support/BuildPaths.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace bench {

// The app's container, user defaults, an in-memory keychain and a store file of its own, all inside `dir`, the
// app's shipped resources (its settings, language tables and icons, which the app finds beside its program), and
// offline mode on: nothing is fetched from a server. False when any of it cannot be made.
inline bool openBenchWorld(const QTemporaryDir& dir) {
    if (!dir.isValid() || core::Container::setUp(dir.filePath(QStringLiteral("container")))) {
        return false;
    }
    ResourceBundle::setDirectory(buildpaths::resources());
    core::UserDefaults::setStandardPath(dir.filePath(QStringLiteral("defaults.plist")));
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    Error error;
    auto opened = store::Store::open(dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    if (!opened) {
        return false;
    }
    store::Store::setDefaultStore(std::move(opened));
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode, true);
    return SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode);
}

// Makes user 1 ("bench") the current user with locale 10 ("de") as the current locale, both answered; false when
// the user cannot be made current.
inline bool signInBenchUser(User** user, Locale** locale) {
    *user = User::userWithID(1, QStringLiteral("bench"));
    KeychainBridge::saveUsername(QStringLiteral("bench"), QString(), QString());
    if (!AccountManager::setCurrentUser(*user)) {
        return false;
    }
    *locale = Locale::localeWithID(10, *user);
    (*locale)->setIso2(QStringLiteral("de"));
    LocaleManager::setCurrentLocale(*locale);
    return true;
}

// Writes `count` covers (300 x 400, a colour each and a dark caption band) as Documents/covers/<i>.png; the folder,
// or an empty string when one could not be written.
inline QString writeBenchCovers(int count) {
    const QString covers = QDir(core::Container::documentsPath()).filePath(QStringLiteral("covers"));
    QDir().mkpath(covers);
    for (int i = 0; i < count; ++i) {
        QImage cover(300, 400, QImage::Format_RGB32);
        cover.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
        QPainter painter(&cover);
        painter.fillRect(QRect(20, 250, 260, 60), QColor(30, 30, 30, 180));
        painter.end();
        if (!cover.save(QDir(covers).filePath(QStringLiteral("%1.png").arg(i)), "PNG")) {
            return {};
        }
    }
    return covers;
}

}  // namespace bench
