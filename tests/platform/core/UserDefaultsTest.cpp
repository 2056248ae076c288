/*
 * Tests core::UserDefaults, a key-value store kept in a property-list file at a given path. Most
 * tests write through one instance and read the file back through another. They cover how each
 * value type reads back, removal and refused values, file permissions and acceptance by plistutil.
 * They also cover unreadable files, which are left untouched until the first write moves them
 * aside. The remaining tests cover concurrent writers and the process-wide standard store, whose
 * path can be set and cleared. Each test gets its own temporary directory from the fixture.
 */
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace {

using core::UserDefaults;

using testsupport::readBytes;
using testsupport::writeBytes;

class UserDefaultsTest : public ::testing::Test {
protected:
    // Aborts the test if the temporary directory could not be made, since every path below lives
    // in it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString filePath(const QString& name = QStringLiteral("defaults.plist")) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(UserDefaultsTest, ValuesOfEveryTypeSurviveAReload) {
    // Milliseconds are included, so the round trip has to keep sub-second precision.
    const QDateTime lastSync(QDate(2024, 5, 17), QTime(8, 30, 15, 250), Qt::UTC);
    const QVariantMap filter{{QStringLiteral("category"), QStringLiteral("brochures")}, {QStringLiteral("depth"), 2}};
    // reloaded differs from value where the file form widens a type: an int comes back as qint64,
    // and a QStringList comes back as a QVariantList.
    const struct {
        const char* key;
        QVariant value;
        QVariant reloaded;  // how the value reads back from disk
    } cases[] = {
        {"text", QStringLiteral("Grüße"), QStringLiteral("Grüße")},
        {"flag", true, true},
        {"count", 42, qint64(42)},
        {"big", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()},
        {"ratio", 0.75, 0.75},
        {"blob", QByteArray("\x00\xff", 2), QByteArray("\x00\xff", 2)},
        {"lastSync", lastSync, lastSync},
        {"filter", filter,
         QVariantMap{{QStringLiteral("category"), QStringLiteral("brochures")}, {QStringLiteral("depth"), qint64(2)}}},
        {"recent", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
    };
    {
        UserDefaults defaults(filePath());
        for (const auto& testCase : cases) {
            defaults.setValue(QString::fromLatin1(testCase.key), testCase.value);
        }
        EXPECT_FALSE(defaults.lastError().has_value());
    }
    const UserDefaults reloaded(filePath());
    EXPECT_FALSE(reloaded.lastError().has_value());
    // Equal counts show that no key was lost or added on disk.
    EXPECT_EQ(reloaded.keys().size(), qsizetype(std::size(cases)));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        EXPECT_EQ(reloaded.value(QString::fromLatin1(testCase.key)), testCase.reloaded);
    }
    EXPECT_EQ(reloaded.string(QStringLiteral("text")), QStringLiteral("Grüße"));
    EXPECT_TRUE(reloaded.boolValue(QStringLiteral("flag")));
    EXPECT_EQ(reloaded.integer(QStringLiteral("count")), 42);
    EXPECT_EQ(reloaded.doubleValue(QStringLiteral("ratio")), 0.75);
    EXPECT_EQ(reloaded.dictionary(QStringLiteral("filter")).value(QStringLiteral("category")),
              QStringLiteral("brochures"));
    // toStringList turns the reloaded QVariantList back into the original list.
    EXPECT_EQ(reloaded.value(QStringLiteral("recent")).toStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Missing keys give empty values.
    EXPECT_EQ(reloaded.string(QStringLiteral("missing")), QString());
    EXPECT_FALSE(reloaded.boolValue(QStringLiteral("missing")));
    EXPECT_EQ(reloaded.integer(QStringLiteral("missing")), 0);
    EXPECT_TRUE(reloaded.dictionary(QStringLiteral("missing")).isEmpty());
}

TEST_F(UserDefaultsTest, RemovalAndRefusedValuesReachTheFile) {
    UserDefaults defaults(filePath());
    defaults.setValue(QStringLiteral("keep"), 1);
    defaults.setValue(QStringLiteral("removeMe"), 2);
    defaults.setValue(QStringLiteral("clearMe"), 3);
    defaults.remove(QStringLiteral("removeMe"));
    // Setting an invalid QVariant removes the key, just as remove() does.
    defaults.setValue(QStringLiteral("clearMe"), QVariant());
    EXPECT_FALSE(defaults.contains(QStringLiteral("removeMe")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("clearMe")));
    EXPECT_FALSE(defaults.lastError().has_value());

    // A value with no property-list form is refused and does not poison later writes.
    defaults.setValue(QStringLiteral("point"), QPointF(1, 2));
    ASSERT_TRUE(defaults.lastError().has_value());
    // The refusal is reported through lastError, and the key is not stored.
    EXPECT_EQ(defaults.lastError()->code, UserDefaults::kErrorUnsupportedValue);
    EXPECT_FALSE(defaults.contains(QStringLiteral("point")));
    defaults.setValue(QStringLiteral("after"), QStringLiteral("written"));

    // A fresh instance sees only after and keep, so removeMe, clearMe and point never reached the
    // file.
    EXPECT_EQ(UserDefaults(filePath()).keys(), (QStringList{QStringLiteral("after"), QStringLiteral("keep")}));
}

TEST_F(UserDefaultsTest, FileIsPrivateAndReadableByPlistutil) {
    UserDefaults defaults(filePath());
    defaults.setValue(QStringLiteral("server"), QStringLiteral("https://example.invalid"));
    defaults.setValue(QStringLiteral("when"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));

    EXPECT_TRUE(testsupport::plistutilAccepts(filePath()));
    // Masks out the group and other read/write bits; the result must be empty, so only the owner
    // may read or write the file.
    EXPECT_EQ(QFile::permissions(filePath()) &
                  (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAndMovedAsideOnFirstWrite) {
    const struct {
        const char* name;
        QByteArray content;
        // errorDomain tells which layer refused the file. It is the parser for malformed or
        // hostile bytes, and UserDefaults when a valid property list is not a dictionary.
        QString errorDomain;
    } cases[] = {
        {"garbage", QByteArray("\x01\x02 definitely not a property list"), QStringLiteral("PropertyList")},
        {"empty", QByteArray(), QStringLiteral("PropertyList")},
        {"not a dictionary", propertylist::toXml(QVariantList{1, 2}), QStringLiteral("UserDefaults")},
        {"UTF-16 key holding U+0000", hostile::nulKeyList(), QStringLiteral("PropertyList")},
        {"100,000 nested arrays", hostile::nestedBinaryArrays(), QStringLiteral("PropertyList")},
        {"shared-reference bomb", hostile::sharedReferenceBomb(), QStringLiteral("PropertyList")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("defaults.plist"));
        // The second round finds the first round's copy in place and must not overwrite it.
        const QString asideNames[] = {path + QStringLiteral(".corrupt"), path + QStringLiteral(".corrupt.1")};
        // Each round rewrites the bad content and loads it again; the second moved-aside copy
        // takes the .1 suffix.
        for (const QString& aside : asideNames) {
            ASSERT_TRUE(writeBytes(path, testCase.content));
            UserDefaults defaults(path);
            // The load fails, yet the store still opens empty, and value() of any key is invalid.
            ASSERT_TRUE(defaults.lastError().has_value());
            EXPECT_EQ(defaults.lastError()->domain, testCase.errorDomain);
            EXPECT_TRUE(defaults.keys().isEmpty());
            EXPECT_EQ(defaults.value(QStringLiteral("anything")), QVariant());
            EXPECT_EQ(readBytes(path), testCase.content) << "loading and reading must not touch the file";
            EXPECT_FALSE(QFile::exists(aside));

            // The first write moves the unreadable file to the aside name, then writes a fresh
            // file holding only the new key.
            defaults.setValue(QStringLiteral("fresh"), true);

            EXPECT_EQ(readBytes(aside), testCase.content);
            EXPECT_EQ(UserDefaults(path).keys(), QStringList{QStringLiteral("fresh")});
        }
        // Checked again after round two, when .corrupt.1 was taken instead.
        EXPECT_EQ(readBytes(asideNames[0]), testCase.content);
    }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
    // 4 threads × 50 keys give 200 distinct keys named t<thread>_k<index>, so any lost update
    // shows as a short count.
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 50;
    UserDefaults defaults(filePath());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < kKeysPerThread; ++i) {
                defaults.setValue(QStringLiteral("t%1_k%2").arg(t).arg(i), i);
                // Each thread also reads keys another thread writes, so reads interleave with
                // writes; the result is ignored.
                defaults.value(QStringLiteral("t%1_k%2").arg((t + 1) % kThreads).arg(i));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(defaults.lastError().has_value());
    EXPECT_EQ(defaults.keys().size(), kThreads * kKeysPerThread);

    // Reloading checks that the file, not only memory, holds all 200 keys with their values.
    const UserDefaults reloaded(filePath());
    ASSERT_EQ(reloaded.keys().size(), kThreads * kKeysPerThread);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kKeysPerThread; ++i) {
            EXPECT_EQ(reloaded.integer(QStringLiteral("t%1_k%2").arg(t).arg(i)), i);
        }
    }
}

TEST_F(UserDefaultsTest, StandardStoreIsMemoryOnlyUntilItsPathIsSet) {
    // standard() returns one shared instance that outlives the test, so its path is cleared at
    // both ends.
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(&standard, &UserDefaults::standard());
    // An empty path keeps the store in memory only, so nothing appears in the directory.
    UserDefaults::setStandardPath(QString());
    standard.setValue(QStringLiteral("early"), 1);
    EXPECT_EQ(standard.integer(QStringLiteral("early")), 1);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());

    UserDefaults::setStandardPath(filePath());
    // Setting a path drops the value held only in memory.
    EXPECT_FALSE(standard.contains(QStringLiteral("early")));
    standard.setValue(QStringLiteral("configured"), QStringLiteral("yes"));
    EXPECT_EQ(UserDefaults(filePath()).string(QStringLiteral("configured")), QStringLiteral("yes"));

    UserDefaults::setStandardPath(QString());
    // Clearing the path again empties the store, leaving the shared instance with no keys for
    // later tests.
    EXPECT_TRUE(standard.keys().isEmpty());
}

}  // namespace
