/*
 * Tests for SettingsManager, which keeps the user's settings tree in Library/Default.plist and,
 * beside it, a ".orig" copy of the defaults it was last built from. When the shipped defaults no
 * longer match that copy, it merges them into the user's tree. The helpers build trees in the
 * shipped layout (Groups, each with key, alt, visible and settings; each setting with key, alt,
 * uitype, value and visible) and write them as the defaults resource. Managers are built from
 * Options holding the defaults path, the library folder and a callback that is told of each merge
 * step and stops the merge when it returns true. The tests cover reads, writes, merges,
 * interrupted merges, damaged files, missing folders, repeated keys, concurrent readers and the
 * real shipped defaults.
 */
#include "app/foundation/settings/SettingsManager.h"
#include "platform/core/PropertyList.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds one visible setting entry whose title is the lower-cased key, so "AUTO_SYNC" gets
// "auto_sync".
QVariantMap setting(const char* key, const char* uitype, const QVariant& value) {
    return {{"key", key},
            {"alt", QString::fromLatin1(key).toLower()},
            {"uitype", uitype},
            {"value", value},
            {"visible", true}};
}

// Without an explicit title the group's alt repeats its key.
QVariantMap group(const char* key, const QVariantList& settings, const char* alt = nullptr) {
    return {{"key", key}, {"alt", alt ? alt : key}, {"visible", true}, {"settings", settings}};
}

// The defaults a first version ships.
QVariantMap defaultsV1() {
    return {{"Groups",
             QVariantList{
                 group("SYNC_SETTINGS", {setting("AUTO_SYNC", "switch", true), setting("SYNC_INTERVAL", "stepper", 30),
                                         setting("RESET_SYNC", "text", "{RESET_SYNC}")}),
                 group("OFFLINE_SETTINGS", {setting("OFFLINEMODE", "switch", false)}),
                 group("OLD_GROUP", {setting("GONE", "switch", false)}),
                 group("VERSION_INFOS", {setting("APP_VERSION", "text", "{APP_VERSION}")}),
             }}};
}

// A later version: a new setting and group, a dropped group, a changed title, a text row that changed and a
// setting that became another kind of row.
QVariantMap defaultsV2() {
    // Compared with V1: SYNC_INTERVAL rises from 30 to 60, RESET_TIMESTAMPS is added, OFFLINEMODE
    // turns from a switch into a stepper holding 5, OLD_GROUP gives way to LOG, APP_VERSION's text
    // changes and SYNC_SETTINGS gets the title Synchronisation.
    return {{"Groups", QVariantList{
                           group("SYNC_SETTINGS",
                                 {setting("AUTO_SYNC", "switch", true), setting("SYNC_INTERVAL", "stepper", 60),
                                  setting("RESET_SYNC", "text", "{RESET_SYNC}"),
                                  setting("RESET_TIMESTAMPS", "text", "{RESET_TIMESTAMPS}")},
                                 "Synchronisation"),
                           group("OFFLINE_SETTINGS", {setting("OFFLINEMODE", "stepper", 5)}),
                           group("LOG", {setting("LOG_HTTP_TRAFFIC", "switch", false)}),
                           group("VERSION_INFOS", {setting("APP_VERSION", "text", "Version {APP_VERSION}")}),
                       }}};
}

// Gives the permission bits (mode & 07777) from stat, or -1 when stat fails, so a missing file
// never matches 0600.
int posixMode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A missing or unreadable file yields an empty array, so two missing files compare equal.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value a tree holds, looked up without the store under test.
QVariant valueIn(const QVariantMap& tree, const char* groupKey, const char* settingKey) {
    // Walks the tree in order and returns the first matching setting of the first matching group,
    // or an invalid variant when none matches.
    for (const QVariant& g : tree.value("Groups").toList()) {
        if (g.toMap().value("key") == QLatin1String(groupKey)) {
            for (const QVariant& s : g.toMap().value("settings").toList()) {
                if (s.toMap().value("key") == QLatin1String(settingKey)) {
                    return s.toMap().value("value");
                }
            }
        }
    }
    return {};
}

class SettingsManagerTest : public ::testing::Test {
protected:
    // Every test starts in a fresh temporary folder with V1 shipped. The Library folder is not
    // created here; whether it exists is left to the manager under test.
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        m_library = m_folder.filePath(QStringLiteral("Library"));
        m_defaults = m_folder.filePath(QStringLiteral("DefaultSettings.plist"));
        shipDefaults(defaultsV1());
    }

    // The resource is XML, as it is in the repository.
    void shipDefaults(const QVariantMap& tree) {
        // Truncate ensures that a shorter tree written after a longer one leaves no stray bytes
        // behind, so the fingerprint comparisons see exactly the new file.
        QFile file(m_defaults);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(propertylist::toXml(tree));
    }

    // Bundles the defaults path, the library folder and the optional merge callback in the order
    // Options takes them.
    SettingsManager::Options options(std::function<bool(SettingsManager::MergeStep)> interrupt = {}) {
        return {m_defaults, m_library, std::move(interrupt)};
    }

    // Records every merge step the store reaches; a start without a merge reaches none.
    std::function<bool(SettingsManager::MergeStep)> recordSteps() {
        // Returning false lets every step proceed, so recording never changes the outcome it
        // observes.
        return [this](SettingsManager::MergeStep step) {
            m_steps.push_back(step);
            return false;
        };
    }

    // The user's tree lives in Default.plist, and the fingerprint is that name with ".orig"
    // appended.
    QString writable() const { return m_library + QStringLiteral("/Default.plist"); }
    QString fingerprint() const { return writable() + QStringLiteral(".orig"); }

    // A missing or unparsable file reads as an empty map, so tree comparisons fail instead of
    // crashing.
    QVariantMap storedTree() const {
        const std::optional<QVariant> root = propertylist::readFile(writable());
        return root ? root->toMap() : QVariantMap();
    }

    QTemporaryDir m_folder;
    QString m_library;
    QString m_defaults;
    std::vector<SettingsManager::MergeStep> m_steps;
};

// On first start, no merge step is reached. The fingerprint gets the same bytes as the shipped
// file, the tree equals V1, both files are owner-only 0600, and plistutil accepts the result.
TEST_F(SettingsManagerTest, FirstStartCopiesTheDefaultsWithoutMerging) {
    SettingsManager settings(options(recordSteps()));
    EXPECT_TRUE(m_steps.empty());
    ASSERT_TRUE(QFileInfo::exists(writable()));
    EXPECT_EQ(bytesOf(fingerprint()), bytesOf(m_defaults));
    EXPECT_EQ(storedTree(), defaultsV1());
    for (const QString& path : {writable(), fingerprint()}) {
        EXPECT_EQ(posixMode(path), 0600) << path.toStdString();
    }
    EXPECT_TRUE(testsupport::plistutilAccepts(writable()));
    EXPECT_EQ(settings.getPathForWritablePlist(), writable());
    EXPECT_EQ(settings.getSettingGroups(), defaultsV1().value("Groups").toList());
}

// A lookup needs the group and the key together, so OFFLINEMODE is not found in SYNC_SETTINGS.
// Integers in the file come back as qint64 (30), while numberSettingInGroup gives 30.0. An unknown
// group yields false from boolSettingInGroup and an empty map from getSettingsForGroup.
TEST_F(SettingsManagerTest, ReadsByGroupAndKey) {
    SettingsManager settings(options());
    struct Case {
        const char* group;
        const char* key;
        QVariant expected;
    };
    const Case cases[] = {
        {"SYNC_SETTINGS", "AUTO_SYNC", true},         {"SYNC_SETTINGS", "SYNC_INTERVAL", qint64(30)},
        {"OFFLINE_SETTINGS", "OFFLINEMODE", false},   {"SYNC_SETTINGS", "RESET_SYNC", QStringLiteral("{RESET_SYNC}")},
        {"SYNC_SETTINGS", "OFFLINEMODE", QVariant()},  // the key exists, but in another group
        {"NO_GROUP", "AUTO_SYNC", QVariant()},        {"SYNC_SETTINGS", "NO_KEY", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.key);
        EXPECT_EQ(settings.getSettingInGroup(QString::fromLatin1(c.group), QString::fromLatin1(c.key)), c.expected);
    }
    EXPECT_TRUE(settings.boolSettingInGroup(settingkeys::kSyncGroup, settingkeys::kAutoSync));
    EXPECT_EQ(settings.numberSettingInGroup(settingkeys::kSyncGroup, settingkeys::kSyncInterval), 30.0);
    EXPECT_FALSE(settings.boolSettingInGroup(QStringLiteral("NO_GROUP"), QStringLiteral("X")));
    EXPECT_EQ(settings.getSettingsForGroup(QStringLiteral("OFFLINE_SETTINGS")),
              group("OFFLINE_SETTINGS", {setting("OFFLINEMODE", "switch", false)}));
    EXPECT_TRUE(settings.getSettingsForGroup(QStringLiteral("NO_GROUP")).isEmpty());
}

// The defaults are unchanged between the two starts, so the restart reaches no merge step and
// finds the written values as they were.
TEST_F(SettingsManagerTest, WritesAreKeptAcrossStartsWhenTheDefaultsStayTheSame) {
    {
        SettingsManager settings(options());
        settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), true);
        settings.writeSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("SYNC_INTERVAL"), 15.0);
        EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE")), true);
    }
    EXPECT_TRUE(testsupport::plistutilAccepts(writable()));
    SettingsManager restarted(options(recordSteps()));
    EXPECT_TRUE(m_steps.empty());
    EXPECT_EQ(restarted.getSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE")), true);
    // A stepper's value is a floating-point number.
    const QVariant interval =
        restarted.getSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("SYNC_INTERVAL"));
    EXPECT_EQ(interval.typeId(), QMetaType::Double);
    EXPECT_EQ(interval.toDouble(), 15.0);
}

// Writing a key that exists nowhere still rewrites the file: the removed file reappears holding V1
// unchanged.
TEST_F(SettingsManagerTest, WritingAnUnknownKeyRewritesTheFileUnchanged) {
    SettingsManager settings(options());
    QFile::remove(writable());
    settings.writeSettingInGroup(QStringLiteral("NO_GROUP"), QStringLiteral("NO_KEY"), true);
    EXPECT_EQ(storedTree(), defaultsV1());
}

// QPointF has no property-list form, so the write is refused. Both the value in memory and the
// file keep V1's false.
TEST_F(SettingsManagerTest, RefusesValuesWithoutPropertyListForm) {
    SettingsManager settings(options());
    settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), QPointF(1, 2));
    EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE")), false);
    EXPECT_EQ(storedTree(), defaultsV1());
}

// A write that cannot reach the file (here a folder stands where the file goes, which even a privileged user
// cannot replace by renaming) is reported, and the tree keeps the value the file still has.
TEST_F(SettingsManagerTest, AFailedWriteIsReportedAndLeavesTheValueAsStored) {
    // The first write succeeds and returns true. A folder then takes the file's place, so the next
    // write returns false, the value read back stays true, and a value with no property-list form
    // also returns false.
    SettingsManager settings(options());
    EXPECT_TRUE(settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), true));
    ASSERT_TRUE(QFile::remove(writable()));
    ASSERT_TRUE(QDir().mkpath(writable()));
    EXPECT_FALSE(
        settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), false));
    EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE")), true);
    EXPECT_FALSE(
        settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), QPointF(1, 2)));
}

// The user's values are written under V1 and then V2 ships. The changed fingerprint makes the next
// start merge, and the merge reaches two steps.
TEST_F(SettingsManagerTest, ChangedDefaultsKeepTheUsersValues) {
    {
        SettingsManager settings(options());
        settings.writeSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("AUTO_SYNC"), false);
        settings.writeSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("SYNC_INTERVAL"), 45.0);
        settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), true);
        settings.writeSettingInGroup(QStringLiteral("VERSION_INFOS"), QStringLiteral("APP_VERSION"), "edited");
    }
    shipDefaults(defaultsV2());
    SettingsManager settings(options(recordSteps()));
    EXPECT_EQ(m_steps.size(), 2u);

    struct Case {
        const char* group;
        const char* key;
        QVariant expected;
    };
    const Case cases[] = {
        {"SYNC_SETTINGS", "AUTO_SYNC", false},                        // carried over
        {"SYNC_SETTINGS", "SYNC_INTERVAL", 45.0},                     // carried over, not the new default 60
        {"SYNC_SETTINGS", "RESET_TIMESTAMPS", "{RESET_TIMESTAMPS}"},  // new setting, new default
        {"LOG", "LOG_HTTP_TRAFFIC", false},                           // new group
        {"OFFLINE_SETTINGS", "OFFLINEMODE", qint64(5)},               // now a stepper: a boolean does not fit
        {"VERSION_INFOS", "APP_VERSION", "Version {APP_VERSION}"},    // text rows belong to the defaults
        {"OLD_GROUP", "GONE", QVariant()},                            // dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.key);
        EXPECT_EQ(settings.getSettingInGroup(QString::fromLatin1(c.group), QString::fromLatin1(c.key)), c.expected);
    }
    // Group titles follow the new defaults, not the stored tree.
    EXPECT_EQ(settings.getSettingsForGroup(QStringLiteral("SYNC_SETTINGS")).value("alt"),
              QStringLiteral("Synchronisation"));
    // The refreshed fingerprint now matches V2, which is why the start below finds nothing to
    // merge.
    EXPECT_EQ(bytesOf(fingerprint()), bytesOf(m_defaults));

    // What plistutil shows of the file holds the user's value.
    QByteArray xml;
    ASSERT_TRUE(testsupport::plistutilAccepts(writable(), &xml));
    const std::optional<QVariant> shown = propertylist::fromData(xml);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->toMap(), storedTree());
    // The stored 45.0 appears as a real in the XML, since a stepper's value is kept as a
    // floating-point number.
    EXPECT_TRUE(xml.contains("<real>45")) << xml.toStdString();

    // The next start finds nothing to merge and the same values.
    m_steps.clear();
    SettingsManager again(options(recordSteps()));
    EXPECT_TRUE(m_steps.empty());
    EXPECT_EQ(again.getSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("SYNC_INTERVAL")), 45.0);
}

// The merge is run for each step and stopped there. The writable file must still parse, and the
// fingerprint must still hold V1, so the next start sees the defaults as changed and merges again.
// The user's 90 must survive both the stop and the completed merge.
TEST_F(SettingsManagerTest, InterruptedMergeLeavesAValidFileAndFinishesLater) {
    for (const auto step : {SettingsManager::MergeStep::BeforeWritingMergedSettings,
                            SettingsManager::MergeStep::BeforeRefreshingFingerprint}) {
        SCOPED_TRACE(int(step));
        // Removing the Library folder makes the first manager in each round copy V1 afresh, so one
        // round's files cannot affect the next.
        QDir(m_library).removeRecursively();
        shipDefaults(defaultsV1());
        {
            SettingsManager settings(options());
            settings.writeSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("SYNC_INTERVAL"), 90.0);
        }
        const QByteArray oldFingerprint = bytesOf(fingerprint());
        shipDefaults(defaultsV2());
        {
            // The crash: the merge stops at `step` and nothing after it runs.
            SettingsManager crashed(options([step](SettingsManager::MergeStep at) { return at == step; }));
        }
        ASSERT_TRUE(testsupport::plistutilAccepts(writable()));
        EXPECT_EQ(bytesOf(fingerprint()), oldFingerprint);
        EXPECT_EQ(valueIn(storedTree(), "SYNC_SETTINGS", "SYNC_INTERVAL"), 90.0);

        // The next start completes the merge with the user's value intact.
        SettingsManager restarted(options());
        EXPECT_EQ(restarted.getSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("SYNC_INTERVAL")), 90.0);
        EXPECT_EQ(restarted.getSettingInGroup(QStringLiteral("LOG"), QStringLiteral("LOG_HTTP_TRAFFIC")), false);
        EXPECT_EQ(bytesOf(fingerprint()), bytesOf(m_defaults));
        EXPECT_TRUE(testsupport::plistutilAccepts(writable()));
    }
}

TEST_F(SettingsManagerTest, LostFingerprintIsRebuiltAndTheValuesKept) {
    {
        SettingsManager settings(options());
        settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), true);
    }
    ASSERT_TRUE(QFile::remove(fingerprint()));
    SettingsManager settings(options(recordSteps()));
    EXPECT_FALSE(m_steps.empty());
    EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE")), true);
    EXPECT_EQ(bytesOf(fingerprint()), bytesOf(m_defaults));
}

// Damaged or hostile files, some of which once aborted the app or ran it out of stack or memory at every start.
TEST_F(SettingsManagerTest, DamagedSettingsFileIsKeptAsideAndTheDefaultsServe) {
    // Each case overwrites a writable file whose fingerprint matches the defaults. The manager
    // must move the bad bytes unchanged to Default.plist.corrupt, serve the defaults (AUTO_SYNC
    // true) without a merge, and write a valid file in its place.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not a property list", "bplist00 but not really"},
        {"UTF-16 key holding U+0000", hostile::nulKeyList()},
        {"100,000 nested arrays", hostile::nestedBinaryArrays()},
        {"100,000 nested XML arrays", hostile::nestedXmlArrays()},
        {"shared-reference bomb", hostile::sharedReferenceBomb()},
    };
    { SettingsManager settings(options()); }
    // The manager built just above created both files, so every case replaces an existing writable
    // file and keeps a matching fingerprint.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Removing the previous case's aside copy makes sure the comparison below checks this
        // case's bytes.
        QFile::remove(writable() + QStringLiteral(".corrupt"));
        {
            QFile file(writable());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(testCase.bytes);
        }
        m_steps.clear();
        SettingsManager settings(options(recordSteps()));
        EXPECT_TRUE(m_steps.empty());
        EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("AUTO_SYNC")), true);
        EXPECT_EQ(bytesOf(writable() + QStringLiteral(".corrupt")), testCase.bytes);
        EXPECT_TRUE(testsupport::plistutilAccepts(writable()));
    }
}

// Asking for the path rebuilds a missing writable file from the tree held in memory.
TEST_F(SettingsManagerTest, WritableFileIsRecreatedWhenMissing) {
    SettingsManager settings(options());
    ASSERT_TRUE(QFile::remove(writable()));
    EXPECT_EQ(settings.getPathForWritablePlist(), writable());
    EXPECT_EQ(storedTree(), defaultsV1());
}

// Without readable defaults the store has no groups and no values, and it reports no writable
// path.
TEST_F(SettingsManagerTest, MissingDefaultsGiveAnEmptyStore) {
    SettingsManager settings({m_folder.filePath(QStringLiteral("absent.plist")), m_library, {}});
    EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("SYNC_SETTINGS"), QStringLiteral("AUTO_SYNC")), QVariant());
    EXPECT_TRUE(settings.getSettingGroups().isEmpty());
    EXPECT_TRUE(settings.getPathForWritablePlist().isEmpty());
}

// An empty library folder keeps every write in memory, and no folder is created on disk.
TEST_F(SettingsManagerTest, WithoutAFolderTheStoreLivesInMemory) {
    SettingsManager settings({m_defaults, QString(), {}});
    settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), true);
    EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE")), true);
    EXPECT_TRUE(settings.getPathForWritablePlist().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_library));
}

// G appears twice, and the first G holds K twice. A read takes the last occurrence, 7 from the
// second group, whose title "second" also wins. A write sets all three K entries to 3.0.
TEST_F(SettingsManagerTest, RepeatedKeysReadTheLastAndWriteAll) {
    shipDefaults({{"Groups", QVariantList{group("G", {setting("K", "switch", false), setting("K", "switch", true)}),
                                          group("G", {setting("K", "stepper", 7)}, "second")}}});
    SettingsManager settings(options());
    EXPECT_EQ(settings.getSettingInGroup(QStringLiteral("G"), QStringLiteral("K")), qint64(7));
    EXPECT_EQ(settings.getSettingsForGroup(QStringLiteral("G")).value("alt"), QStringLiteral("second"));
    settings.writeSettingInGroup(QStringLiteral("G"), QStringLiteral("K"), 3.0);
    for (const QVariant& g : storedTree().value("Groups").toList()) {
        for (const QVariant& s : g.toMap().value("settings").toList()) {
            EXPECT_EQ(s.toMap().value("value"), 3.0);
        }
    }
}

// Three threads keep reading while the main thread writes 50 alternating values. Every read must
// be a whole Bool, never an invalid or half-replaced variant, so the odd counter must stay at
// zero.
TEST_F(SettingsManagerTest, ReadersOnOtherThreadsSeeWholeValues) {
    SettingsManager settings(options());
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const QVariant value =
                    settings.getSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"));
                if (value.typeId() != QMetaType::Bool) {
                    ++odd;
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        // Even i writes true and odd i writes false, so the last write (i = 49) leaves false, as
        // checked after the join.
        settings.writeSettingInGroup(QStringLiteral("OFFLINE_SETTINGS"), QStringLiteral("OFFLINEMODE"), i % 2 == 0);
    }
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(odd, 0);
    EXPECT_EQ(valueIn(storedTree(), "OFFLINE_SETTINGS", "OFFLINEMODE"), false);
}

// The shipped defaults hold every group and setting the app reads, with the kind of row its value needs.
TEST(ShippedDefaultSettingsTest, HoldEverySettingTheAppUses) {
    // Reads the real DefaultSettings.plist from the build's resources, without going through the
    // store.
    const std::optional<QVariant> root =
        propertylist::readFile(buildpaths::resources() + QStringLiteral("/DefaultSettings.plist"));
    ASSERT_TRUE(root);
    const QVariantList groups = root->toMap().value("Groups").toList();

    struct Case {
        const char* group;
        const char* key;
        const char* uitype;
        double minimum = 0;
        double maximum = 0;
    };
    const Case cases[] = {
        {"FILESHARING_SETTINGS", "SEND_AS_FILE", "switch"},
        {"FILESHARING_SETTINGS", "SEND_MAIL_COPY", "switch"},
        {"FILESHARING_SETTINGS", "UNREAD_SHARE_LINK_REMINDER", "switch"},
        {"FILESHARING_SETTINGS", "UNREAD_SHARE_LINKS_DAYS", "stepper", 1, 30},
        {"LOCATION_SETTINGS", "LOCATION_MONITORING", "switch"},
        {"LOCATION_SETTINGS", "AUTO_SELECT_LOCATION", "switch"},
        {"LOGIN_SETTINGS", "LOGIN_SAVE_PASSWORD", "switch"},
        {"LOGOUT_SETTINGS", "LOGOUT_INTERVAL", "stepper", 5, 120},
        {"OFFLINE_SETTINGS", "OFFLINEMODE", "switch"},
        {"REDLINING_SETTINGS", "AUTO_SAVE_REDLINING", "switch"},
        {"SYNC_SETTINGS", "SYNC_INTERVAL", "stepper", 5, 120},
        {"SYNC_SETTINGS", "AUTO_SYNC", "switch"},
        {"SYNC_SETTINGS", "RESET_SYNC", "text"},
        {"SYNC_SETTINGS", "RESET_TIMESTAMPS", "text"},
        {"SYNC_SETTINGS", "RESET_READ_CONFIRMATIONS", "text"},
        {"LOCALE", "ALWAYS_ASK_FOR_LOCALE", "switch"},
        {"LOCALE", "CURRENT_LOCALE", "text"},
        {"TRACKING_SETTINGS", "TRACKING_ENABLED", "switch"},
        {"LOG", "LOG_HTTP_TRAFFIC", "switch"},
        {"LOG", "SEND_LOG", "text"},
        {"VERSION_INFOS", "APP_VERSION", "text"},
        {"IMPRINT", "IMPRINT", "text"},
    };
    // Each listed setting must appear exactly once in its group, be visible and have a title.
    // Switches must hold a Bool, steppers a LongLong or Double within the case's range
    // (SYNC_INTERVAL within 5 to 120), and every other row a string.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.key);
        int found = 0;
        for (const QVariant& g : groups) {
            if (g.toMap().value("key") != QLatin1String(c.group)) {
                continue;
            }
            for (const QVariant& s : g.toMap().value("settings").toList()) {
                const QVariantMap entry = s.toMap();
                if (entry.value("key") != QLatin1String(c.key)) {
                    continue;
                }
                ++found;
                EXPECT_EQ(entry.value("uitype").toString(), QLatin1String(c.uitype));
                EXPECT_EQ(entry.value("visible"), true);
                EXPECT_FALSE(entry.value("alt").toString().isEmpty());
                const QVariant value = entry.value("value");
                if (QLatin1String(c.uitype) == QLatin1String("switch")) {
                    EXPECT_EQ(value.typeId(), QMetaType::Bool);
                } else if (QLatin1String(c.uitype) == QLatin1String("stepper")) {
                    EXPECT_TRUE(value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double);
                    EXPECT_GE(value.toDouble(), c.minimum);
                    EXPECT_LE(value.toDouble(), c.maximum);
                } else {
                    EXPECT_EQ(value.typeId(), QMetaType::QString);
                }
            }
        }
        EXPECT_EQ(found, 1);
    }

    // Keys are unique, every group has a title and a visibility.
    QSet<QString> groupKeys;
    // Group keys must be unique across the file and setting keys unique within each group, and the
    // file must hold exactly 12 groups.
    for (const QVariant& g : groups) {
        const QVariantMap entry = g.toMap();
        EXPECT_FALSE(groupKeys.contains(entry.value("key").toString()));
        groupKeys.insert(entry.value("key").toString());
        EXPECT_FALSE(entry.value("alt").toString().isEmpty());
        EXPECT_EQ(entry.value("visible").typeId(), QMetaType::Bool);
        QSet<QString> settingKeys;
        for (const QVariant& s : entry.value("settings").toList()) {
            const QString key = s.toMap().value("key").toString();
            EXPECT_FALSE(settingKeys.contains(key)) << key.toStdString();
            settingKeys.insert(key);
        }
    }
    EXPECT_EQ(groupKeys.size(), 12);

    // Switches that send data or keep credentials start off.
    SettingsManager shipped({buildpaths::resources() + QStringLiteral("/DefaultSettings.plist"), QString(), {}});
    // The manager above has no library folder, so it only reads the shipped defaults and writes
    // nothing into the resources.
    EXPECT_FALSE(shipped.boolSettingInGroup(settingkeys::kTrackingGroup, settingkeys::kTrackingEnabled));
    EXPECT_FALSE(shipped.boolSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword));
    EXPECT_FALSE(shipped.boolSettingInGroup(settingkeys::kLogGroup, settingkeys::kLogHttpTraffic));
    EXPECT_FALSE(shipped.boolSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode));
}

}  // namespace
