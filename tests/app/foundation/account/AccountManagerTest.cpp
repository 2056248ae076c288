/*
 * Checks how AccountManager picks the current user: setCurrentUser stores the name under the
 * current-user key in user defaults, but reads count it only while the keychain holds that same
 * name, and a keychain holding another name refuses the change. Each test gets its own defaults
 * file and store, a fresh in-memory keychain, nobody logged in, a sink capturing every log message
 * and an observer counting change notifications. Further tests cover other contexts and threads,
 * deleted records, a missing store, the default user, the install's UID and the push token.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/User.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// Keeps every log line's level and text, to check what was logged and that no credential ever was.
class CapturingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Calls logging::flush first, then copies the list under the same mutex_ that base_sink locks
    // around sink_it_, so a line added on another thread is never read halfway.
    QStringList lines() {
        logging::flush();
        std::lock_guard lock(mutex_);
        return m_lines;
    }
    QStringList errorLines() {
        logging::flush();
        std::lock_guard lock(mutex_);
        return m_errorLines;
    }

protected:
    // The payload is the message text without the formatter's pattern, so lines compare equal to
    // the exact logged message; only err-level lines also go to m_errorLines, so warnings never
    // count as errors.
    void sink_it_(const spdlog::details::log_msg& message) override {
        const QString text = QString::fromUtf8(message.payload.data(), qsizetype(message.payload.size()));
        m_lines << text;
        if (message.level == spdlog::level::err) {
            m_errorLines << text;
        }
    }
    // Lines are kept in memory as they arrive, so there is nothing to flush.
    void flush_() override {}

private:
    QStringList m_lines;
    QStringList m_errorLines;
};

class AccountManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_defaultsPath = m_dir.filePath(QStringLiteral("defaults.plist"));
        // The defaults path is set first, so the current-user key, the UID and the push token all
        // live in this test's file.
        core::UserDefaults::setStandardPath(m_defaultsPath);
        Error error;
        auto opened = store::Store::open(m_dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
        ASSERT_TRUE(opened) << error.logText().toStdString();
        store::Store::setDefaultStore(std::move(opened));
        // A new backend for each test; m_keychain shares ownership of it while KeychainBridge uses
        // it.
        m_keychain = std::make_shared<keychain::InMemoryBackend>();
        KeychainBridge::setBackend(m_keychain);
        // The current user is class-wide state that outlives a test.
        AccountManager::logout();

        m_sink = std::make_shared<CapturingSink>();
        logging::setSinks({m_sink});
        // Registered after the logout above, so m_userChanges counts only changes made by the test
        // itself; ASecondUserNeverSeesTheFirstOne shows that a logout posts one.
        core::NotificationCenter::defaultCenter().addObserver(&m_observerOwner,
                                                              AccountManager::currentUserChangeNotification(),
                                                              [this](const core::Notification&) { ++m_userChanges; });
    }

    void TearDown() override {
        // The observer goes first, so the logout below never calls into a fixture being torn down;
        // a fresh keychain backend then replaces this test's one.
        core::NotificationCenter::defaultCenter().removeObservers(&m_observerOwner);
        AccountManager::logout();
        logging::setSinks({});
        store::Store::cleanUp();
        core::UserDefaults::setStandardPath(QString());
        KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    }

    static User* makeUser(const QString& name) {
        User* user = store::records::create<User>();
        user->setUsername(name);
        // saveToStoreAndWait returns an error only on failure, so an empty optional means the user
        // is saved before the test goes on.
        EXPECT_FALSE(store::records::saveToStoreAndWait().has_value());
        return user;
    }

    // What the login does before it makes a user current.
    static void storeCredentials(const QString& name) {
        // The password and token carry the name behind a prefix, so the log check can look for
        // each of them.
        KeychainBridge::saveUsername(name, QStringLiteral("pw-") + name, QStringLiteral("tok-") + name);
    }

    static QString storedCurrentUser() {
        return core::UserDefaults::standard().string(AccountManager::currentUserKey());
    }

    // Counts records named as the default user, to show it is created once however often it is
    // asked for.
    static int defaultUserCount() {
        return int(
            store::records::findAllByAttribute<User>(QStringLiteral("username"), AccountManager::defaultUsername())
                .size());
    }

    QTemporaryDir m_dir;
    QString m_defaultsPath;
    std::shared_ptr<keychain::InMemoryBackend> m_keychain;
    std::shared_ptr<CapturingSink> m_sink;
    QObject m_observerOwner;
    int m_userChanges = 0;
};

// A null user gives a null QString, which compares equal to the empty names the cases expect.
QString nameOf(const User* user) {
    return user ? user->username() : QString();
}

TEST_F(AccountManagerTest, AFreshInstallHasNoCurrentUser) {
    EXPECT_EQ(AccountManager::currentUser(), nullptr);
    EXPECT_EQ(AccountManager::currentUsername(), QString());
    // The name is empty but not a null QString, even with nobody logged in.
    EXPECT_FALSE(AccountManager::currentUsername().isNull());
    EXPECT_FALSE(AccountManager::isUsingDefaultUser());
}

struct SetCurrentCase {
    std::string name;
    std::optional<QString> keychainName;  // std::nullopt: no keychain item
    QString user;
    bool accepted;
    QString storedAfter;   // "CURRENT_USER" afterwards
    QString currentAfter;  // the current user's name afterwards, empty for none
    int changes;           // change notifications posted
};

class AccountManagerSetCurrent : public AccountManagerTest, public ::testing::WithParamInterface<SetCurrentCase> {};

TEST_P(AccountManagerSetCurrent, FollowsTheNameInTheKeychain) {
    const SetCurrentCase& c = GetParam();
    if (c.keychainName) {
        storeCredentials(*c.keychainName);
    }
    User* user = makeUser(c.user);

    // A refused change leaves the stored key empty, posts nothing and logs exactly one error; an
    // accepted one posts one change, even when the keychain keeps the user from counting as
    // current.
    EXPECT_EQ(AccountManager::setCurrentUser(user), c.accepted);
    EXPECT_EQ(storedCurrentUser(), c.storedAfter);
    EXPECT_EQ(nameOf(AccountManager::currentUser()), c.currentAfter);
    EXPECT_EQ(AccountManager::currentUsername(), c.currentAfter);
    EXPECT_EQ(m_userChanges, c.changes);
    EXPECT_EQ(m_sink->errorLines().size(), c.accepted ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountManagerSetCurrent,
                         ::testing::Values(
                             // Accepted, but not current until the login writes the name into the keychain.
                             SetCurrentCase{"NoKeychainItem", std::nullopt, "anna", true, "anna", "", 1},
                             SetCurrentCase{"KeychainHoldsTheUser", QString("anna"), "anna", true, "anna", "anna", 1},
                             SetCurrentCase{"KeychainHoldsAnotherUser", QString("ben"), "anna", false, "", "", 0},
                             SetCurrentCase{"KeychainHoldsAnEmptyName", QString(""), "anna", true, "anna", "", 1}),
                         [](const auto& testCase) { return testCase.param.name; });

// Both refusals log an error; only the first message, for nullptr, is checked word for word.
TEST_F(AccountManagerTest, NoUserAndANamelessUserAreRefused) {
    EXPECT_FALSE(AccountManager::setCurrentUser(nullptr));
    EXPECT_FALSE(AccountManager::setCurrentUser(makeUser(QString())));
    EXPECT_EQ(storedCurrentUser(), QString());
    const QStringList errors = m_sink->errorLines();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("Cannot set current user to nil. Use logout method instead."));
}

TEST_F(AccountManagerTest, ARefusalKeepsTheCurrentUserAndLogsNoCredential) {
    storeCredentials(QStringLiteral("anna"));
    User* anna = makeUser(QStringLiteral("anna"));
    User* ben = makeUser(QStringLiteral("ben"));
    ASSERT_TRUE(AccountManager::setCurrentUser(anna));

    // Refused because the keychain holds anna while ben is asked for; anna stays current and
    // stored.
    EXPECT_FALSE(AccountManager::setCurrentUser(ben));
    EXPECT_EQ(AccountManager::currentUser(), anna);
    EXPECT_EQ(storedCurrentUser(), QStringLiteral("anna"));
    ASSERT_EQ(m_sink->errorLines().size(), 1);
    EXPECT_TRUE(m_sink->errorLines()[0].startsWith(QStringLiteral("Cannot set current user because")));
    // Not even the username may appear in any log line, at any level, besides the password and
    // token.
    for (const QString& line : m_sink->lines()) {
        for (const QString& secret : {QStringLiteral("anna"), QStringLiteral("pw-anna"), QStringLiteral("tok-anna")}) {
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

struct RestartCase {
    std::string name;
    std::optional<QString> keychainName;
    QString expectedCurrent;
};

class AccountManagerRestart : public AccountManagerTest, public ::testing::WithParamInterface<RestartCase> {};

// A new process knows the current user only from "CURRENT_USER"; the keychain decides whether it still counts.
TEST_P(AccountManagerRestart, TheStoredUserCountsOnlyWhileTheKeychainHoldsItsName) {
    makeUser(QStringLiteral("anna"));
    if (GetParam().keychainName) {
        storeCredentials(*GetParam().keychainName);
    }
    // Written directly, as a new process would find it, without calling setCurrentUser.
    core::UserDefaults::standard().setValue(AccountManager::currentUserKey(), QStringLiteral("anna"));

    EXPECT_EQ(nameOf(AccountManager::currentUser()), GetParam().expectedCurrent);
    EXPECT_EQ(AccountManager::currentUsername(), GetParam().expectedCurrent);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountManagerRestart,
                         ::testing::Values(RestartCase{"KeychainHoldsTheUser", QString("anna"), "anna"},
                                           RestartCase{"KeychainItemDeleted", std::nullopt, ""},
                                           RestartCase{"KeychainHoldsAnotherUser", QString("ben"), ""}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(AccountManagerTest, DeletingTheCredentialsEndsTheCurrentUserAtOnce) {
    storeCredentials(QStringLiteral("anna"));
    ASSERT_TRUE(AccountManager::setCurrentUser(makeUser(QStringLiteral("anna"))));
    ASSERT_EQ(nameOf(AccountManager::currentUser()), QStringLiteral("anna"));

    // No logout is called: deleting the credentials alone makes the current user disappear on the
    // next read.
    KeychainBridge::deleteCredentials();
    EXPECT_EQ(AccountManager::currentUser(), nullptr);
    EXPECT_EQ(AccountManager::currentUsername(), QString());

    // The same user logging in again is current again.
    storeCredentials(QStringLiteral("anna"));
    EXPECT_EQ(nameOf(AccountManager::currentUser()), QStringLiteral("anna"));
}

TEST_F(AccountManagerTest, ASecondUserNeverSeesTheFirstOne) {
    storeCredentials(QStringLiteral("anna"));
    User* anna = makeUser(QStringLiteral("anna"));
    ASSERT_TRUE(AccountManager::setCurrentUser(anna));
    ASSERT_EQ(AccountManager::currentUsername(), QStringLiteral("anna"));
    ASSERT_EQ(m_userChanges, 1);

    // Logout posts a change and removes the key, while the keychain keeps anna's credentials.
    AccountManager::logout();
    EXPECT_EQ(m_userChanges, 2);
    EXPECT_EQ(AccountManager::currentUser(), nullptr) << "the credentials stay, but the user is logged out";
    EXPECT_EQ(AccountManager::currentUsername(), QString());
    EXPECT_FALSE(core::UserDefaults::standard().contains(AccountManager::currentUserKey()));

    storeCredentials(QStringLiteral("ben"));
    User* ben = makeUser(QStringLiteral("ben"));
    // Even with ben's credentials and record in place, ben is not current until setCurrentUser
    // stores his name.
    EXPECT_EQ(AccountManager::currentUser(), nullptr);
    ASSERT_TRUE(AccountManager::setCurrentUser(ben));
    EXPECT_EQ(m_userChanges, 3);
    EXPECT_EQ(AccountManager::currentUser(), ben);
    EXPECT_EQ(AccountManager::currentUsername(), QStringLiteral("ben"));

    // Making the same user current again is no change.
    ASSERT_TRUE(AccountManager::setCurrentUser(ben));
    EXPECT_EQ(m_userChanges, 3);
}

TEST_F(AccountManagerTest, ANewNameInTheKeychainHidesTheCachedUserEvenWithoutLogout) {
    storeCredentials(QStringLiteral("anna"));
    ASSERT_TRUE(AccountManager::setCurrentUser(makeUser(QStringLiteral("anna"))));
    ASSERT_NE(AccountManager::currentUser(), nullptr);

    // No logout and no setCurrentUser: writing another name into the keychain alone hides anna.
    storeCredentials(QStringLiteral("ben"));
    EXPECT_EQ(AccountManager::currentUser(), nullptr);
    EXPECT_EQ(AccountManager::currentUsername(), QString());
}

TEST_F(AccountManagerTest, TheCurrentUserIsFetchedInTheCallersContext) {
    storeCredentials(QStringLiteral("anna"));
    ASSERT_TRUE(AccountManager::setCurrentUser(makeUser(QStringLiteral("anna"))));

    std::unique_ptr<store::Context> here = store::Store::defaultStore()->newPrivateContext();
    // The record returned belongs to the context passed in, not to the main context.
    User* local = AccountManager::currentUserInContext(here.get());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->managedObjectContext(), here.get());
    EXPECT_EQ(AccountManager::currentUsernameInContext(here.get()), QStringLiteral("anna"));

    // An importer on its own thread with its own context.
    QString seenName;
    bool ownContext = false;
    // The thread builds its own context; the join comes before the checks, so seenName and
    // ownContext are read only after the thread wrote them.
    std::thread importer([&] {
        std::unique_ptr<store::Context> context = store::Store::defaultStore()->newPrivateContext();
        User* user = AccountManager::currentUserInContext(context.get());
        seenName = nameOf(user);
        ownContext = user && user->managedObjectContext() == context.get();
    });
    importer.join();
    EXPECT_EQ(seenName, QStringLiteral("anna"));
    EXPECT_TRUE(ownContext);
}

TEST_F(AccountManagerTest, ADeletedRecordIsNoLongerCurrent) {
    storeCredentials(QStringLiteral("anna"));
    User* anna = makeUser(QStringLiteral("anna"));
    ASSERT_TRUE(AccountManager::setCurrentUser(anna));
    ASSERT_EQ(AccountManager::currentUser(), anna);

    // Deleting and saving the record makes currentUser null even though the key and keychain still
    // name anna; the lookup goes by name, so a new record named anna is found.
    store::records::deleteObject(anna);
    ASSERT_FALSE(store::records::saveToStoreAndWait().has_value());
    EXPECT_EQ(AccountManager::currentUser(), nullptr);

    // A record made again for the same name (a new login) is found by its name.
    User* again = makeUser(QStringLiteral("anna"));
    EXPECT_EQ(AccountManager::currentUser(), again);
}

TEST_F(AccountManagerTest, WithoutAStoreNobodyIsCurrent) {
    storeCredentials(QStringLiteral("anna"));
    core::UserDefaults::standard().setValue(AccountManager::currentUserKey(), QStringLiteral("anna"));
    // With the default store gone, neither the stored key nor the keychain yields a user, and the
    // default user cannot be made.
    store::Store::cleanUp();
    EXPECT_EQ(AccountManager::currentUser(), nullptr);
    EXPECT_EQ(AccountManager::currentUsername(), QString());
    EXPECT_FALSE(AccountManager::useDefaultUser());
}

TEST_F(AccountManagerTest, TheDefaultUserIsMadeOnceAndHoldsTheKeychain) {
    storeCredentials(QStringLiteral("anna"));
    ASSERT_TRUE(AccountManager::setCurrentUser(makeUser(QStringLiteral("anna"))));

    // The second call finds the default user made by the first rather than adding another record.
    EXPECT_TRUE(AccountManager::useDefaultUser());
    EXPECT_TRUE(AccountManager::useDefaultUser());

    EXPECT_EQ(defaultUserCount(), 1);
    // The default user replaces anna's credentials in the keychain, with an empty password and
    // token.
    EXPECT_EQ(KeychainBridge::credentials(), (KeychainBridge::Credentials{AccountManager::defaultUsername(), "", ""}));
    EXPECT_TRUE(KeychainBridge::hasCredentials());
    EXPECT_EQ(AccountManager::currentUsername(), AccountManager::defaultUsername());
    EXPECT_TRUE(AccountManager::isUsingDefaultUser());
    // Saved at once: a fresh context finds it.
    std::unique_ptr<store::Context> fresh = store::Store::defaultStore()->newPrivateContext();
    // Looked up from a new private context, which sees only what has been saved to the store.
    EXPECT_NE(store::records::findFirstByAttribute<User>(QStringLiteral("username"), AccountManager::defaultUsername(),
                                                         fresh.get()),
              nullptr);
}

TEST_F(AccountManagerTest, AskingWhetherTheDefaultUserIsUsedCreatesItOnce) {
    EXPECT_EQ(defaultUserCount(), 0);
    // Asking creates the default user record as a side effect but answers false, since nobody uses
    // it yet; asking again keeps one record.
    EXPECT_FALSE(AccountManager::isUsingDefaultUser());
    EXPECT_FALSE(AccountManager::isUsingDefaultUser());
    EXPECT_EQ(defaultUserCount(), 1);

    storeCredentials(QStringLiteral("anna"));
    ASSERT_TRUE(AccountManager::setCurrentUser(makeUser(QStringLiteral("anna"))));
    EXPECT_FALSE(AccountManager::isUsingDefaultUser());
}

struct UidCase {
    std::string name;
    std::optional<QString> stored;
};

class AccountManagerUid : public AccountManagerTest, public ::testing::WithParamInterface<UidCase> {};

TEST_P(AccountManagerUid, IsMadeOnceAndNeverChanges) {
    if (GetParam().stored) {
        core::UserDefaults::standard().setValue(AccountManager::uidKey(), *GetParam().stored);
    }
    const QString first = AccountManager::UID();
    if (GetParam().stored) {
        EXPECT_EQ(first, *GetParam().stored);
    } else {
        // A fresh UID must be an upper-case version-4 UUID: the third group starts with 4 and the
        // fourth with 8, 9, A or B.
        static const QRegularExpression upperCaseUuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
        EXPECT_TRUE(upperCaseUuid.match(first).hasMatch()) << first.toStdString();
    }
    // The UID is stored on first use, so later calls and the defaults key give the same string.
    EXPECT_EQ(AccountManager::UID(), first);
    EXPECT_EQ(core::UserDefaults::standard().string(AccountManager::uidKey()), first);

    // Written through: the next start reads the same id from the file.
    core::UserDefaults::setStandardPath(m_defaultsPath);
    EXPECT_EQ(AccountManager::UID(), first);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountManagerUid,
                         ::testing::Values(UidCase{"Fresh", std::nullopt},
                                           UidCase{"AlreadyMade", QString("0B5D7F7E-2C1A-4F3B-9D8E-6A5B4C3D2E1F")}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(AccountManagerTest, EachInstallMakesItsOwnUid) {
    const QString first = AccountManager::UID();
    // Removing the key, as a new install would lack it, makes UID create a different one.
    core::UserDefaults::standard().remove(AccountManager::uidKey());
    EXPECT_NE(AccountManager::UID(), first);
}

struct PushTokenCase {
    std::string name;
    std::optional<QString> stored;
    bool logsMissing;
};

class AccountManagerPushToken : public AccountManagerTest, public ::testing::WithParamInterface<PushTokenCase> {};

TEST_P(AccountManagerPushToken, GivesTheStoredTokenOrNone) {
    if (GetParam().stored) {
        AccountManager::setPushToken(*GetParam().stored);
        EXPECT_EQ(core::UserDefaults::standard().string(AccountManager::pushTokenKey()), *GetParam().stored);
    }
    // A token stored as an empty string comes back as an empty string, not std::nullopt, and only
    // a token never stored logs the missing-token line.
    EXPECT_EQ(AccountManager::pushToken(), GetParam().stored);
    EXPECT_EQ(m_sink->lines().contains(QStringLiteral("Could not retrieve push token. Returning nil")),
              GetParam().logsMissing);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountManagerPushToken,
                         ::testing::Values(PushTokenCase{"NeverStored", std::nullopt, true},
                                           PushTokenCase{"Stored", QString("0a1b2c3d4e5f"), false},
                                           PushTokenCase{"StoredEmpty", QString(""), false}),
                         [](const auto& testCase) { return testCase.param.name; });

}  // namespace
