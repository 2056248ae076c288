#pragma once

#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/SettingsManager.h"
#include "platform/core/Clock.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QDateTime>

#include <chrono>

// The shell world with a logged-in user, a current content locale, a second locale and a second user, and
// helpers that put documents and their file states straight into the real store.
class ShelfTestWorld : public ShellTestWorld {
protected:
    void SetUp() override {
        ShellTestWorld::SetUp();
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_bob = User::userWithID(2, QStringLiteral("bob"));
        m_german = addLocale(m_alice, 10, QStringLiteral("de"));
        m_english = addLocale(m_alice, 11, QStringLiteral("en"));
        LocaleManager::setCurrentLocale(m_german);
        // The content locale sets the interface language; the tests read the English texts.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        setOffline(false);
    }

    void TearDown() override {
        setOffline(false);
        ShellTestWorld::TearDown();
    }

    static void setOffline(bool offline) {
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode,
                                                              offline);
    }

    QDateTime now() const {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count(), Qt::UTC);
    }

    // A document in the current locale, modified `minutesAgo` before now, and the file state of `user` (the
    // logged-in user by default). Not saved.
    FileState* document(const QString& title, int minutesAgo = 0, User* user = nullptr) {
        File* file = mainContext().insert<File>();
        file->setCmsID(++m_nextID);
        file->setTitle(title);
        file->setModified(now().addSecs(-60 * minutesAgo));
        file->addLocalesObject(m_german);
        return stateOf(file, user ? user : m_alice);
    }

    FileState* stateOf(File* file, User* user) {
        FileState* state = mainContext().insert<FileState>();
        state->setFile(file);
        state->setUser(user);
        return state;
    }

    void save() { ASSERT_FALSE(mainContext().save()); }

    dispatch::ManualClock m_clock;
    User* m_alice = nullptr;
    User* m_bob = nullptr;
    Locale* m_german = nullptr;
    Locale* m_english = nullptr;
    qint64 m_nextID = 1000;
};
