/*
 * Checks how the current locale is chosen, kept per user, looked up and refreshed from the server
 * list. The fixture installs counting fakes as the shared sync control and themed image cache,
 * subscribes to the language-switch notification, logs in alice with user id 1 and gives her two
 * locales with cms ids 7 and 8. Each test then drives LocaleManager's static calls and reads the
 * counters, the id stored per user and the returned pointers. The fake locale list answers before
 * returning, so the order of completion and failure can be checked in place; only the
 * missing-client case waits for a later delivery.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleListSource.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/theme/ThemedImageCache.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

// The test sets active to decide whether a switch finds sync running; stop counts each call and
// clears the flag, so stops tells how many switches stopped a running sync.
class FakeSync final : public SyncControl {
public:
    bool isActive() const override { return active; }
    void stop() override {
        ++stops;
        active = false;
    }
    bool errorForFile(qint64) const override { return false; }
    void sendReadConfirmationForUnsyncedFiles() override {}
    bool active = false;
    int stops = 0;
};

// Each locale switch that reaches this cache adds one to invalidations.
class CountingImageCache final : public ThemedImageCache {
public:
    void invalidateCache() override { ++invalidations; }
    int invalidations = 0;
};

// Answers at once, as a finished request would, after running `import` (the REST client's import of the list).
class FakeLocaleList final : public LocaleListSource {
public:
    // When error is set, only failure runs and import is skipped; otherwise import runs first and
    // then completion, so completion already sees the imported store.
    void getAllLocales(std::function<void()> completion, std::function<void(const Error&)> failure) override {
        if (error) {
            failure(*error);
            return;
        }
        if (import) {
            import();
        }
        completion();
    }
    std::function<void()> import;
    // When set, every call fails with this error.
    std::optional<Error> error;
};

class LocaleManagerTest : public FoundationTestWorld {
protected:
    // The fakes are registered before the first setCurrentLocale, so every switch in a test
    // reaches these instances.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        m_sync = std::make_shared<FakeSync>();
        m_images = std::make_shared<CountingImageCache>();
        SyncControl::setShared(m_sync);
        ThemedImageCache::setShared(m_images);
        // Counts every switch notification and expects each one to carry no object.
        core::NotificationCenter::defaultCenter().addObserver(&m_observer, LocaleManager::languageSwitchNotification(),
                                                              [this](const core::Notification& posted) {
                                                                  ++m_switches;
                                                                  EXPECT_FALSE(posted.object.isValid());
                                                              });
        // Tests compare against these cms ids, 7 for German and 8 for English, and against these
        // pointers.
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_german = addLocale(m_alice, 7, QStringLiteral("de"));
        m_english = addLocale(m_alice, 8, QStringLiteral("en"));
    }

    // Makes another user current, as a logout and a login would.
    User* switchUser(const QString& name, qint64 id) {
        AccountManager::logout();
        return logIn(name, id);
    }

    QObject m_observer;
    std::shared_ptr<FakeSync> m_sync;
    std::shared_ptr<CountingImageCache> m_images;
    int m_switches = 0;
    User* m_alice = nullptr;
    Locale* m_german = nullptr;
    Locale* m_english = nullptr;
};

// One row of the switch table: whether sync runs at the second switch, whether its target is the
// current locale, and how many stops that should cause.
struct SwitchCase {
    std::string name;
    bool syncRunning;
    bool sameLocale;  // the locale set is the current one already
    int stopsExpected;
};

// Lets gtest print a row by its name in failure messages.
void PrintTo(const SwitchCase& test, std::ostream* out) {
    *out << test.name;
}

class LocaleSwitchTest : public LocaleManagerTest, public ::testing::WithParamInterface<SwitchCase> {};

// The first switch posts one notification. The second switch always posts another and invalidates
// the images again, even when it targets the same locale. It stops sync only when sync is running
// and the id changes: AnotherLocaleWhileSyncing goes from 7 to 8 with sync active, so stops is 1;
// TheSameLocaleWhileSyncing stays at 7, so stops stays 0.
TEST_P(LocaleSwitchTest, PostsTheEventAndStopsARunningSyncOnlyWhenTheIdChanges) {
    const SwitchCase& test = GetParam();
    LocaleManager::setCurrentLocale(m_german);
    ASSERT_EQ(m_switches, 1);
    // Set only after the first switch, so that switch never stops anything.
    m_sync->active = test.syncRunning;

    Locale* next = test.sameLocale ? m_german : m_english;
    LocaleManager::setCurrentLocale(next);

    EXPECT_EQ(m_sync->stops, test.stopsExpected);
    EXPECT_EQ(m_switches, 2);
    EXPECT_EQ(m_images->invalidations, 2);
    EXPECT_EQ(LanguageSwitcher::getCurrentLanguage(), next->iso2());
    EXPECT_EQ(LocaleManager::getCurrentLocale(), next);
    // The id reads back as the decimal string of cmsID and is stored under a key that holds the
    // user's name.
    EXPECT_EQ(LocaleManager::getCurrentLocaleID(), QString::number(*next->cmsID()));
    EXPECT_EQ(core::UserDefaults::standard().value(QStringLiteral("CURRENT_LOCALE_ID_alice")),
              QVariant::fromValue(*next->cmsID()));
}

// The generator turns each row's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Switches, LocaleSwitchTest,
                         ::testing::Values(SwitchCase{"AnotherLocaleWhileSyncing", true, false, 1},
                                           SwitchCase{"TheSameLocaleWhileSyncing", true, true, 0},
                                           SwitchCase{"AnotherLocaleWithoutSync", false, false, 0},
                                           SwitchCase{"TheSameLocaleWithoutSync", false, true, 0}),
                         [](const ::testing::TestParamInfo<SwitchCase>& param) { return param.param.name; });

// Setting null after German posts nothing more and keeps German current.
TEST_F(LocaleManagerTest, NilIsRefused) {
    LocaleManager::setCurrentLocale(m_german);
    LocaleManager::setCurrentLocale(nullptr);
    EXPECT_EQ(m_switches, 1);
    EXPECT_EQ(LocaleManager::getCurrentLocale(), m_german);
}

// Before any choice the id is a null QString, not merely an empty one; removeCurrentLocale returns
// to that state.
TEST_F(LocaleManagerTest, NoLocaleIsCurrentUntilOneIsSet) {
    EXPECT_TRUE(LocaleManager::getCurrentLocaleID().isNull());
    EXPECT_EQ(LocaleManager::getCurrentLocale(), nullptr);
    LocaleManager::setCurrentLocale(m_english);
    LocaleManager::removeCurrentLocale();
    EXPECT_TRUE(LocaleManager::getCurrentLocaleID().isNull());
    EXPECT_EQ(LocaleManager::getCurrentLocale(), nullptr);
}

// Bob is given locale 8 before his first lookup, so his null id shows that the choice is kept per
// user and not derived from locale membership.
TEST_F(LocaleManagerTest, EachUserKeepsTheirOwnLocale) {
    LocaleManager::setCurrentLocale(m_german);
    User* bob = switchUser(QStringLiteral("bob"), 2);
    m_english->addUsersObject(bob);
    ASSERT_FALSE(mainContext().save());
    // Bob has chosen nothing yet; Alice's choice is not his.
    EXPECT_TRUE(LocaleManager::getCurrentLocaleID().isNull());
    EXPECT_EQ(LocaleManager::getCurrentLocale(), nullptr);
    LocaleManager::setCurrentLocale(m_english);

    // Each login reads the id stored for that user: 7 for alice and 8 for bob.
    switchUser(QStringLiteral("alice"), 1);
    EXPECT_EQ(LocaleManager::getCurrentLocaleID(), QStringLiteral("7"));
    EXPECT_EQ(LocaleManager::getCurrentLocale(), m_german);
    switchUser(QStringLiteral("bob"), 2);
    EXPECT_EQ(LocaleManager::getCurrentLocaleID(), QStringLiteral("8"));
    EXPECT_EQ(LocaleManager::getCurrentLocale(), m_english);
}

// Only the stored id survives the clear. The locale is resolved from that id and must still list
// alice among its users, so the id reads 7 while the locale is null.
TEST_F(LocaleManagerTest, ALocaleTheUserNoLongerHasIsNotCurrent) {
    LocaleManager::setCurrentLocale(m_german);
    // A new process: nothing cached, the stored id is all there is.
    LocaleManager::removeCurrentLocale();
    core::UserDefaults::standard().setValue(QStringLiteral("CURRENT_LOCALE_ID_alice"), 7);
    m_german->removeUsersObject(m_alice);
    ASSERT_FALSE(mainContext().save());
    EXPECT_EQ(LocaleManager::getCurrentLocaleID(), QStringLiteral("7"));
    EXPECT_EQ(LocaleManager::getCurrentLocale(), nullptr);
}

// The locale is fetched again inside the private context, so the returned object belongs to that
// context and keeps the objectID of the main-context one.
TEST_F(LocaleManagerTest, ImportersFindTheCurrentLocaleInTheirOwnContext) {
    LocaleManager::setCurrentLocale(m_english);
    std::unique_ptr<store::Context> importer = storeRef().newPrivateContext();
    Locale* seen = LocaleManager::getCurrentLocaleInContext(importer.get());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->managedObjectContext(), importer.get());
    EXPECT_EQ(seen->objectID(), m_english->objectID());
}

// The import deletes every locale. The completion still reads id 7, and the current locale is
// removed only after completion returns, as order shows; failure never runs.
TEST_F(LocaleManagerTest, AnEmptyLocaleListRemovesTheLocaleAfterTheCompletion) {
    LocaleManager::setCurrentLocale(m_german);
    auto list = std::make_shared<FakeLocaleList>();
    list->import = [this] {
        // The server no longer offers any locale.
        store::records::deleteAll<Locale>();
        ASSERT_FALSE(mainContext().save());
    };
    LocaleListSource::setShared(list);

    QStringList order;
    LocaleManager::getLocaleWithCompletionBlock(
        [&] { order << QStringLiteral("completion with %1").arg(LocaleManager::getCurrentLocaleID()); },
        [&](const Error&) { order << QStringLiteral("failure"); });
    EXPECT_EQ(order, QStringList{QStringLiteral("completion with 7")});
    EXPECT_TRUE(LocaleManager::getCurrentLocaleID().isNull());
}

TEST_F(LocaleManagerTest, AListWithLocalesKeepsTheCurrentOne) {
    LocaleManager::setCurrentLocale(m_german);
    // A list without import or error completes at once and leaves the locale as it was; the empty
    // failure callback is never reached.
    LocaleListSource::setShared(std::make_shared<FakeLocaleList>());
    bool completed = false;
    LocaleManager::getLocaleWithCompletionBlock([&] { completed = true; }, {});
    EXPECT_TRUE(completed);
    EXPECT_EQ(LocaleManager::getCurrentLocale(), m_german);
}

// The fake's error makes failure run alone, so completion is left empty and German stays current.
TEST_F(LocaleManagerTest, AFailedRefreshReportsTheErrorAndChangesNothing) {
    LocaleManager::setCurrentLocale(m_german);
    auto list = std::make_shared<FakeLocaleList>();
    list->error = Error(QStringLiteral("QV"), 500, QStringLiteral("Server error"));
    LocaleListSource::setShared(list);
    std::optional<Error> reported;
    LocaleManager::getLocaleWithCompletionBlock({}, [&](const Error& error) { reported = error; });
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->code, 500);
    EXPECT_EQ(LocaleManager::getCurrentLocale(), m_german);
}

// With no shared list, failure arrives later with kNotAvailable. It is absent right after the call
// and appears only once the event loop has run; completion never runs.
TEST_F(LocaleManagerTest, WithoutAServerClientTheRefreshFailsLater) {
    LocaleListSource::setShared(nullptr);
    std::optional<Error> reported;
    bool completed = false;
    LocaleManager::getLocaleWithCompletionBlock([&] { completed = true; },
                                                [&](const Error& error) { reported = error; });
    EXPECT_FALSE(reported) << "the failure is reported on the main queue, after the call";
    EXPECT_TRUE(testsupport::spinUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(reported->code, LocaleListSource::kNotAvailable);
    EXPECT_FALSE(completed);
}

// After clearing both shared objects, shared() still returns a sync control whose isActive is
// false. Switches still notify, and the fixture's cache, no longer shared, counts nothing.
TEST_F(LocaleManagerTest, TheStandInsReportNoSyncAndNothingToEmpty) {
    SyncControl::setShared(nullptr);
    ThemedImageCache::setShared(nullptr);
    EXPECT_FALSE(SyncControl::shared()->isActive());
    LocaleManager::setCurrentLocale(m_german);
    LocaleManager::setCurrentLocale(m_english);
    EXPECT_EQ(m_switches, 2);
    EXPECT_EQ(m_images->invalidations, 0);
}

}  // namespace
