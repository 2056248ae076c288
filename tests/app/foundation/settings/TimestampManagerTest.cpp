/*
 * Tests how TimestampManager keeps import timestamps in the shared user defaults, in one
 * dictionary per user and locale whose key joins the user name and the locale number, as in
 * kImportTimestampDictKey_alice_7. A fixture logs in a user with two locales; each test then
 * chooses the current locale itself and reads both the manager and the raw defaults. Parameterised
 * cases run every save/read pair through the same checks. Other tests cover switching the feature
 * off, having no locale, switching users, deleting entries, deferred writes and the two resets.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/platform/store/LogSyncCounter.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// Every check goes through the one shared defaults object, so values written by one manager are
// seen by the tests and by other managers.
core::UserDefaults& defaults() {
    return core::UserDefaults::standard();
}

// The match ignores case, so the upper-case key planted in the reset test is counted as well; any
// other keys in the defaults are left out.
QStringList timestampKeys() {
    QStringList keys;
    for (const QString& key : defaults().keys()) {
        if (key.contains(QStringLiteral("kImportTimestampDictKey"), Qt::CaseInsensitive)) {
            keys << key;
        }
    }
    return keys;
}

class TimestampManagerTest : public FoundationTestWorld {
protected:
    // No current locale is chosen here; WithoutALocaleTimestampsStayInMemory relies on that, and
    // the other tests set one before building a manager.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        m_alice = logIn(QStringLiteral("alice"), 1);
        // The number given here becomes the key's suffix: alice with locale 7 is stored under
        // kImportTimestampDictKey_alice_7.
        m_german = addLocale(m_alice, 7, QStringLiteral("de"));
        m_english = addLocale(m_alice, 8, QStringLiteral("en"));
    }

    User* m_alice = nullptr;
    Locale* m_german = nullptr;
    Locale* m_english = nullptr;
};

// One case pairs a save and a read of a single timestamp with the entry name expected inside the
// stored dictionary.
struct EntryCase {
    std::string name;
    std::function<void(TimestampManager&, const QVariant&)> save;
    std::function<QString(const TimestampManager&)> read;
    QString entry;  // the key inside the stored dictionary
};

void PrintTo(const EntryCase& test, std::ostream* out) {
    *out << test.name;
}

class TimestampEntryTest : public TimestampManagerTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TimestampEntryTest, IsStoredUnderTheUsersAndLocalesKey) {
    const EntryCase& test = GetParam();
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    // An entry that was never saved reads as "0", not as an empty string.
    EXPECT_EQ(test.read(manager), QStringLiteral("0"));

    test.save(manager, QStringLiteral("1700000000"));
    EXPECT_EQ(test.read(manager), QStringLiteral("1700000000"));
    // Only one dictionary exists, and it is the one for the current user and locale, not one per
    // entry.
    EXPECT_EQ(timestampKeys(), QStringList{QStringLiteral("kImportTimestampDictKey_alice_7")});
    const QVariantMap stored = defaults().dictionary(QStringLiteral("kImportTimestampDictKey_alice_7"));
    EXPECT_EQ(stored, (QVariantMap{{test.entry, QStringLiteral("1700000000")}}));

    // Numbers are kept as numbers and read as text.
    test.save(manager, qint64(1700000123));
    EXPECT_EQ(test.read(manager), QStringLiteral("1700000123"));
    EXPECT_EQ(defaults().dictionary(QStringLiteral("kImportTimestampDictKey_alice_7")).value(test.entry),
              QVariant::fromValue(qint64(1700000123)));

    // Another instance shares the dictionary.
    TimestampManager other;
    EXPECT_EQ(test.read(other), QStringLiteral("1700000123"));
}

// The stamp stands for data a worker saved; that data must be on the disk before the stamp is.
TEST_P(TimestampEntryTest, IsStoredOnlyOnceTheStoredDataIsOnTheDisk) {
    const EntryCase& test = GetParam();
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    storetest::LogSyncCounter counter;
    const QString key = QStringLiteral("kImportTimestampDictKey_alice_7");
    int syncsWithStampStored = 0;
    // Runs at every sync and counts the syncs that already find the stamp in the defaults; for the
    // test to pass that count must stay zero.
    counter.onSync([&] {
        if (defaults().dictionary(key).contains(test.entry)) {
            ++syncsWithStampStored;
        }
    });
    // A private context stands in for a worker that saves data before the stamp is written.
    const std::unique_ptr<store::Context> worker = storeRef().newPrivateContext();
    worker->insert<Locale>()->setCmsID(99);
    ASSERT_FALSE(worker->save());
    // The sync count after the worker's save; saving the stamp must cause at least one more sync,
    // and the stamp may appear only after it.
    const int afterSave = counter.syncs();

    test.save(manager, QStringLiteral("1700000000"));
    EXPECT_GT(counter.syncs(), afterSave);
    EXPECT_EQ(syncsWithStampStored, 0);
    EXPECT_EQ(defaults().dictionary(key).value(test.entry), QStringLiteral("1700000000"));
}

// Category 12 is stored as kCatItemTimestampDictKey_12, while highlights use the same prefix with
// -1; each case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Entries, TimestampEntryTest,
    ::testing::Values(
        EntryCase{"CategoryList",
                  [](TimestampManager& manager, const QVariant& value) { manager.saveTimestampForCategoryList(value); },
                  [](const TimestampManager& manager) { return manager.timestampForCategoryList(); },
                  QStringLiteral("kCatListTimestampDictKey")},
        EntryCase{"CategoryByNumber",
                  [](TimestampManager& manager, const QVariant& value) { manager.saveTimestamp(value, 12); },
                  [](const TimestampManager& manager) { return manager.timestampForCategoryID(QStringLiteral("12")); },
                  QStringLiteral("kCatItemTimestampDictKey_12")},
        EntryCase{"Highlights",
                  [](TimestampManager& manager, const QVariant& value) { manager.saveTimeStampForHighlights(value); },
                  [](const TimestampManager& manager) { return manager.timestampForHighlights(); },
                  QStringLiteral("kCatItemTimestampDictKey_-1")},
        EntryCase{
            "AllFiles",
            [](TimestampManager& manager, const QVariant& value) { manager.saveTimestampForAllFilesForSync(value); },
            [](const TimestampManager& manager) { return manager.timestampForAllFilesForSync(); },
            QStringLiteral("kAllFilesSyncTimestampDictKey")}),
    [](const ::testing::TestParamInfo<EntryCase>& param) { return param.param.name; });

TEST_F(TimestampManagerTest, SwitchedOffEveryReadIsZeroAndNothingIsStored) {
    setTimestampSync(false);
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    // Three rounds of every save and a delete: none of them may write or keep anything while
    // timestamp sync is off.
    for (int i = 0; i < 3; ++i) {
        manager.saveTimestampForCategoryList(QStringLiteral("100"));
        manager.saveTimestamp(QStringLiteral("101"), 12);
        manager.saveTimeStampForHighlights(QStringLiteral("102"));
        manager.saveTimestampForAllFilesForSync(QStringLiteral("103"));
        manager.deleteTimestampForCategoryWithID(13);
    }
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
    EXPECT_EQ(manager.timestampForCategoryID(12), QStringLiteral("0"));
    EXPECT_EQ(manager.timestampForHighlights(), QStringLiteral("0"));
    EXPECT_EQ(manager.timestampForAllFilesForSync(), QStringLiteral("0"));
    EXPECT_TRUE(timestampKeys().isEmpty());

    // Switched on again, nothing was kept from the time it was off.
    setTimestampSync(true);
    // Switching back on brings back nothing: the values saved while off were not held in memory
    // either.
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
}

TEST_F(TimestampManagerTest, WithoutALocaleTimestampsStayInMemory) {
    TimestampManager manager;
    // With no locale chosen, the value lives only in the manager, so no key appears in the
    // defaults.
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
    manager.saveTimestampForCategoryList(QStringLiteral("55"));
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("55"));
    EXPECT_TRUE(timestampKeys().isEmpty());
    // Choosing a locale loads that locale's dictionary; the one without a locale is gone.
    LocaleManager::setCurrentLocale(m_german);
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
}

TEST_F(TimestampManagerTest, EachLocaleKeepsItsOwnTimestamps) {
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    // Saved under German (locale 7), then looked up under English (locale 8), where the same
    // category has no value yet.
    manager.saveTimestamp(QStringLiteral("10"), 5);
    LocaleManager::setCurrentLocale(m_english);
    EXPECT_EQ(manager.timestampForCategoryID(5), QStringLiteral("0"));
    manager.saveTimestamp(QStringLiteral("20"), 5);
    LocaleManager::setCurrentLocale(m_german);
    EXPECT_EQ(manager.timestampForCategoryID(5), QStringLiteral("10"));
    LocaleManager::setCurrentLocale(m_english);
    EXPECT_EQ(manager.timestampForCategoryID(5), QStringLiteral("20"));
    // One dictionary for each locale of alice.
    EXPECT_EQ(timestampKeys().size(), 2);
}

TEST_F(TimestampManagerTest, EachUserKeepsTheirOwnTimestamps) {
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    manager.saveTimestampForAllFilesForSync(QStringLiteral("30"));

    // Another user of the same locale starts from nothing, before any locale switch.
    AccountManager::logout();
    User* bob = logIn(QStringLiteral("bob"), 2);
    // Bob is added to the German locale and the change saved before the read, so his "0" comes
    // from a separate dictionary, not from a missing locale.
    m_german->addUsersObject(bob);
    ASSERT_FALSE(mainContext().save());
    EXPECT_EQ(manager.timestampForAllFilesForSync(), QStringLiteral("0"));
    LocaleManager::setCurrentLocale(m_german);
    manager.saveTimestampForAllFilesForSync(QStringLiteral("40"));

    AccountManager::logout();
    logIn(QStringLiteral("alice"), 1);
    // Logging alice back in gives her value again without choosing the locale once more; the two
    // keys belong to alice and bob.
    EXPECT_EQ(manager.timestampForAllFilesForSync(), QStringLiteral("30"));
    EXPECT_EQ(timestampKeys().size(), 2);
}

TEST_F(TimestampManagerTest, DeletingAnEntryPersists) {
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    manager.saveTimestamp(QStringLiteral("10"), 5);
    manager.saveTimestamp(QStringLiteral("11"), 6);
    manager.deleteTimestampForCategoryWithID(5);
    // A null id is ignored, so only category 6 is left in the stored dictionary.
    manager.deleteTimestampForCategoryWithID(QVariant());
    EXPECT_EQ(manager.timestampForCategoryID(5), QStringLiteral("0"));
    EXPECT_EQ(manager.timestampForCategoryID(6), QStringLiteral("11"));
    EXPECT_EQ(defaults().dictionary(QStringLiteral("kImportTimestampDictKey_alice_7")),
              (QVariantMap{{QStringLiteral("kCatItemTimestampDictKey_6"), QStringLiteral("11")}}));

    // Missing ids and values are ignored.
    manager.saveTimestamp(QStringLiteral("12"), QVariant());
    manager.saveTimestampForCategoryList(QVariant());
    EXPECT_EQ(manager.timestampForCategoryID(QVariant()), QStringLiteral("0"));
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
}

// Deleting many categories drops their stamps at once: the user defaults are written once, when the last deferral
// ends, and reads see each change at once.
TEST_F(TimestampManagerTest, ChangesUnderADeferralAreStoredOnceAtItsEnd) {
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    manager.saveTimestamp(QStringLiteral("10"), 5);
    manager.saveTimestamp(QStringLiteral("11"), 6);
    const QString key = QStringLiteral("kImportTimestampDictKey_alice_7");
    const QVariantMap before = defaults().dictionary(key);
    {
        // Deferrals nest: ending the inner one writes nothing, because the outer one is still
        // open.
        const TimestampManager::DeferredStore outer;
        {
            const TimestampManager::DeferredStore inner;
            manager.deleteTimestampForCategoryWithID(5);
        }
        manager.deleteTimestampForCategoryWithID(6);
        // Reads see the delete at once, while the stored dictionary still holds both entries until
        // the outer deferral ends.
        EXPECT_EQ(manager.timestampForCategoryID(5), QStringLiteral("0"));
        EXPECT_EQ(defaults().dictionary(key), before);
    }
    EXPECT_EQ(defaults().dictionary(key), QVariantMap());

    // Without changes, the end of a deferral writes nothing.
    manager.saveTimestamp(QStringLiteral("12"), 7);
    // The key is removed by hand after the save has been written; an empty deferral must not write
    // it back, which shows that writing happens only when there are pending changes.
    defaults().remove(key);
    { const TimestampManager::DeferredStore unused; }
    EXPECT_FALSE(defaults().keys().contains(key));
}

TEST_F(TimestampManagerTest, ResetRemovesTheTimestampsOfAllUsersAndLocales) {
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    manager.saveTimestampForCategoryList(QStringLiteral("1"));
    LocaleManager::setCurrentLocale(m_english);
    manager.saveTimestampForCategoryList(QStringLiteral("2"));
    // An upper-case key for another user checks that the reset matches keys regardless of case;
    // the locale id setting of that user must survive.
    defaults().setValue(QStringLiteral("KIMPORTTIMESTAMPDICTKEY_carol_9"), QVariantMap{{QStringLiteral("x"), 1}});
    defaults().setValue(QStringLiteral("CURRENT_LOCALE_ID_carol"), 9);
    ASSERT_EQ(timestampKeys().size(), 3);

    TimestampManager::resetAllTimestamps();
    EXPECT_TRUE(timestampKeys().isEmpty());
    EXPECT_TRUE(defaults().contains(QStringLiteral("CURRENT_LOCALE_ID_carol")));
    // The reset also clears what the manager holds in memory, for the current locale and after
    // switching to the other one.
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
    LocaleManager::setCurrentLocale(m_german);
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
}

TEST_F(TimestampManagerTest, TheCurrentUsersResetKeepsTheOthers) {
    LocaleManager::setCurrentLocale(m_german);
    TimestampManager manager;
    manager.saveTimestampForCategoryList(QStringLiteral("1"));
    LocaleManager::setCurrentLocale(m_english);
    manager.saveTimestampForCategoryList(QStringLiteral("2"));

    // Both of alice's locales have a dictionary before this reset.
    TimestampManager::resetAllTimestampsForCurrentUser();
    EXPECT_EQ(manager.timestampForCategoryList(), QStringLiteral("0"));
    EXPECT_EQ(timestampKeys(), QStringList{QStringLiteral("kImportTimestampDictKey_alice_7")});
}

}  // namespace
