/*
 * Checks QVProtectedFileManager against a real container folder that is set up for each test
 * inside a temporary directory. The tests cover how the numbered top folders resolve to paths,
 * owner-only modes on created folders and files, and the free-space check through a probe the test
 * can replace. They also cover refusing names or links that lead outside the container, and reads
 * and removals that follow the device-lock notifications. TearDown posts the available
 * notification so a lock posted in one test does not carry into the next, since the default center
 * reaches every manager. Modes are read with stat so exact octal bits can be compared.
 */
#include "app/foundation/files/QVProtectedFileManager.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <optional>
#include <string>

namespace {

// Owner-only access, rwx for folders and rw for files, is the mode every folder and file the
// manager creates or protects is expected to end with.
constexpr int kFolderMode = 0700;
constexpr int kFileMode = 0600;

// Returns the permission bits of path, masked to 07777, or -1 when stat fails, so a missing file
// never compares equal to either mode constant.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Gives the same empty array for a file that cannot be opened and for an empty file, so callers
// that expect empty data also need an existence check to tell them apart.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class QVProtectedFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh container root inside its own temporary directory;
        // Container::setUp returns an optional error that must be empty for the test to go on.
        ASSERT_TRUE(m_folder.isValid());
        m_root = m_folder.filePath(QStringLiteral("container"));
        ASSERT_FALSE(core::Container::setUp(m_root).has_value());
    }
    void TearDown() override {
        // The device-lock notifications reach every manager, the shared one included.
        core::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(QVProtectedFileManager::kProtectedDataDidBecomeAvailable));
    }

    // The relative part is appended with no separator, so it must begin with a slash, as every
    // caller's does.
    QString inRoot(const char* relative) const { return m_root + QString::fromUtf8(relative); }

    QTemporaryDir m_folder;
    QString m_root;
    // A manager of the fixture's own, so a free-space probe set on it by one test touches neither
    // the shared instance nor later tests.
    QVProtectedFileManager m_manager;
};

// Directories 0, 1 and 2 map to Documents, tmp and Library/Caches under the root. Any other
// number, or a subdirectory whose normalised form climbs above the top folder, gives an empty
// string. '/a//b/./' under 1 folds to <root>/tmp/a/b, while 'a/../../b' climbs one level too far
// and is refused even though it ends in a name.
TEST_F(QVProtectedFileManagerTest, PathForDirectory) {
    struct Case {
        int directory;
        QString subdirectory;
        QString expected;
    };
    const Case cases[] = {
        {0, {}, inRoot("/Documents")},
        {1, {}, inRoot("/tmp")},
        {2, {}, inRoot("/Library/Caches")},
        {3, {}, QString()},
        {-1, {}, QString()},
        {0, QStringLiteral("123"), inRoot("/Documents/123")},
        {0, QStringLiteral("a/b"), inRoot("/Documents/a/b")},
        {1, QStringLiteral("/a//b/./"), inRoot("/tmp/a/b")},
        {3, QStringLiteral("a"), QString()},
        {0, QStringLiteral("../outside"), QString()},
        {1, QStringLiteral("a/../../b"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.directory) + " " + c.subdirectory.toStdString());
        EXPECT_EQ(m_manager.pathForDirectory(c.directory, c.subdirectory).toStdString(), c.expected.toStdString());
    }
    // Nothing is created.
    EXPECT_FALSE(QFileInfo::exists(inRoot("/Documents/a")));
    // Library/Caches was resolved in the loop yet must still be absent, so resolving a path does
    // not create it.
    EXPECT_FALSE(QFileInfo::exists(inRoot("/Library/Caches")));
}

TEST_F(QVProtectedFileManagerTest, UniqueFilenames) {
    // Names are expected to be 32 upper-case hex digits plus the extension, and two calls in a row
    // must differ.
    const QString first = QVProtectedFileManager::createUniqueFilenameWithExtension(QStringLiteral("pdf"));
    const QString second = QVProtectedFileManager::createUniqueFilenameWithExtension(QStringLiteral("pdf"));
    const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{32}\\.pdf$"));
    EXPECT_TRUE(pattern.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
}

// Missing intermediate folders are created 0700, the file ends at 0600, and the folder holds only
// the final file; Hidden is listed so that a leftover dot-prefixed temporary would also be
// counted.
TEST_F(QVProtectedFileManagerTest, WritesIntoMissingFoldersPrivately) {
    Error error;
    ASSERT_TRUE(m_manager.writeProtectedDataToDirectory(0, QStringLiteral("123/pages"), "hello",
                                                        QStringLiteral("doc.pdf"), &error))
        << error.logText().toStdString();
    const QString path = inRoot("/Documents/123/pages/doc.pdf");
    EXPECT_EQ(contentsOf(path), QByteArray("hello"));
    EXPECT_EQ(modeOf(path), kFileMode);
    EXPECT_EQ(modeOf(inRoot("/Documents/123")), kFolderMode);
    EXPECT_EQ(modeOf(inRoot("/Documents/123/pages")), kFolderMode);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(inRoot("/Documents/123/pages")).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.pdf"});
}

// The existing file is longer and world-readable; after the write, the shorter new contents show
// no tail of the old ones, and the mode drops to 0600.
TEST_F(QVProtectedFileManagerTest, ReplacesAnExistingFileAndTightensIt) {
    const QString path = inRoot("/tmp/cover.png");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that are longer");
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    ASSERT_TRUE(m_manager.writeProtectedDataToDirectory(1, {}, "new", QStringLiteral("cover.png")));
    EXPECT_EQ(contentsOf(path), QByteArray("new"));
    EXPECT_EQ(modeOf(path), kFileMode);
}

// The probe reports 10 free bytes, and a write fits when its size is at most that. So 11 bytes
// fails with code 101 and leaves even the new subfolder uncreated, while 10 bytes and empty data
// are written. Each case writes into its own subfolder, case1 to case3, so one case's output
// cannot satisfy another case's check.
TEST_F(QVProtectedFileManagerTest, NotEnoughSpaceLeavesNothingBehind) {
    QString probedPath;
    m_manager.setFreeSpaceProbe([&probedPath](const QString& path) -> std::optional<quint64> {
        probedPath = path;
        return 10;
    });
    struct Case {
        QByteArray data;
        std::optional<int> errorCode;
    };
    const Case cases[] = {
        {QByteArray(11, 'x'), QVProtectedFileManager::kErrorNotEnoughSpace},
        {QByteArray(10, 'x'), std::nullopt},  // exactly the free space still fits
        {QByteArray(), std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        const QString subdirectory = QStringLiteral("case%1").arg(++n);
        Error error;
        const bool written =
            m_manager.writeProtectedDataToDirectory(0, subdirectory, c.data, QStringLiteral("f.bin"), &error);
        EXPECT_EQ(written, !c.errorCode);
        if (c.errorCode) {
            EXPECT_EQ(error, Error(QStringLiteral("QVProtectedFileManagerErrorDomain"), 101,
                                   QStringLiteral("Not enough free space on disk")));
            EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/Documents/") + subdirectory));
        } else {
            EXPECT_EQ(contentsOf(m_root + QStringLiteral("/Documents/") + subdirectory + QStringLiteral("/f.bin")),
                      c.data);
        }
    }
    // probedPath holds the argument of the last probe call: the top folder, not the subfolder that
    // did not yet exist.
    EXPECT_EQ(probedPath, inRoot("/Documents"));
}

TEST_F(QVProtectedFileManagerTest, UnreadableFreeSpaceRefusesTheWrite) {
    // A probe that cannot tell the free space counts as too little: even zero bytes is refused,
    // and the write fails with code 101 before any file appears.
    m_manager.setFreeSpaceProbe([](const QString&) { return std::optional<quint64>(); });
    EXPECT_FALSE(m_manager.diskSpaceAvailableForSize(0));
    Error error;
    EXPECT_FALSE(m_manager.writeProtectedDataToDirectory(0, {}, "x", QStringLiteral("f"), &error));
    EXPECT_EQ(error.code, 101);
    // Without an error out-parameter the failure is only the result.
    EXPECT_FALSE(m_manager.writeProtectedDataToDirectory(0, {}, "x", QStringLiteral("f")));
    EXPECT_FALSE(QFileInfo::exists(inRoot("/Documents/f")));
}

// Uses the default probe on the real disk: one byte fits, and the largest quint64 never does.
TEST_F(QVProtectedFileManagerTest, RealFileSystemSpace) {
    EXPECT_TRUE(m_manager.diskSpaceAvailableForSize(1));
    EXPECT_FALSE(m_manager.diskSpaceAvailableForSize(std::numeric_limits<quint64>::max()));
}

// An empty name, '.', '..', a name with a slash, a subdirectory climbing out, and an unknown
// directory number all fail with code 100. Nothing may land in Library or in the temporary folder
// above the container.
TEST_F(QVProtectedFileManagerTest, RefusesNamesThatLeaveTheFolder) {
    struct Case {
        int directory;
        QString subdirectory;
        QString fileName;
    };
    const Case cases[] = {
        {0, {}, QString()},
        {0, {}, QStringLiteral("..")},
        {0, {}, QStringLiteral(".")},
        {0, {}, QStringLiteral("a/b")},
        {0, QStringLiteral("../Library"), QStringLiteral("evil")},
        {1, QStringLiteral("x/../../.."), QStringLiteral("evil")},
        {7, {}, QStringLiteral("f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subdirectory.toStdString() + " | " + c.fileName.toStdString());
        Error error;
        EXPECT_FALSE(m_manager.writeProtectedDataToDirectory(c.directory, c.subdirectory, "x", c.fileName, &error));
        EXPECT_EQ(error.code, 100);
        EXPECT_EQ(error.description, QStringLiteral("File could not be created"));
    }
    EXPECT_FALSE(QFileInfo::exists(inRoot("/Library/evil")));
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("evil"))));
}

// A folder already standing at the target file name makes the write fail with code 100 rather than
// replace the folder.
TEST_F(QVProtectedFileManagerTest, AFolderInTheWayGivesError100) {
    ASSERT_TRUE(QDir().mkpath(inRoot("/Documents/1/taken")));
    Error error;
    EXPECT_FALSE(m_manager.writeProtectedDataToDirectory(0, QStringLiteral("1"), "x", QStringLiteral("taken"), &error));
    EXPECT_EQ(error.code, 100);
}

TEST_F(QVProtectedFileManagerTest, ProtectsAnExistingFile) {
    const QString path = inRoot("/tmp/open.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    Error error;
    // The static call tightens an existing file to 0600; for a missing path it fails and fills in
    // the error's description.
    EXPECT_TRUE(QVProtectedFileManager::protectFileAtPath(path, &error));
    EXPECT_EQ(modeOf(path), kFileMode);
    EXPECT_FALSE(QVProtectedFileManager::protectFileAtPath(inRoot("/tmp/missing"), &error));
    EXPECT_FALSE(error.description.isEmpty());
}

// After the will-become-unavailable notification, reads return nullopt and removes fail with code
// 103 while the file stays. The did-become-available notification restores both. A file that is
// missing reads as nullopt and fails removal with code 102.
TEST_F(QVProtectedFileManagerTest, ReadAndRemoveFollowTheDeviceLock) {
    ASSERT_TRUE(m_manager.writeProtectedDataToDirectory(0, QStringLiteral("5"), "data", QStringLiteral("a.pdf")));
    EXPECT_EQ(m_manager.readProtectedDataFromDirectory(0, QStringLiteral("5"), QStringLiteral("a.pdf")),
              QByteArray("data"));
    EXPECT_EQ(m_manager.readProtectedDataFromDirectory(0, QStringLiteral("5"), QStringLiteral("b.pdf")), std::nullopt);

    auto& center = core::NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(QVProtectedFileManager::kProtectedDataWillBecomeUnavailable));
    EXPECT_FALSE(m_manager.protectedDataAvailable());
    EXPECT_EQ(m_manager.readProtectedDataFromDirectory(0, QStringLiteral("5"), QStringLiteral("a.pdf")), std::nullopt);
    Error error;
    EXPECT_FALSE(m_manager.removeProtectedFileFromDirectory(0, QStringLiteral("5"), QStringLiteral("a.pdf"), &error));
    EXPECT_EQ(error, Error(QStringLiteral("QVProtectedFileManagerErrorDomain"), 103,
                           QStringLiteral("Device is still locked")));
    EXPECT_TRUE(QFileInfo::exists(inRoot("/Documents/5/a.pdf")));

    center.post(QString::fromLatin1(QVProtectedFileManager::kProtectedDataDidBecomeAvailable));
    EXPECT_TRUE(m_manager.protectedDataAvailable());
    EXPECT_TRUE(m_manager.removeProtectedFileFromDirectory(0, QStringLiteral("5"), QStringLiteral("a.pdf"), &error));
    EXPECT_FALSE(QFileInfo::exists(inRoot("/Documents/5/a.pdf")));
    EXPECT_FALSE(m_manager.removeProtectedFileFromDirectory(0, QStringLiteral("5"), QStringLiteral("a.pdf"), &error));
    EXPECT_EQ(error,
              Error(QStringLiteral("QVProtectedFileManagerErrorDomain"), 102, QStringLiteral("File does not exist")));
}

// An empty or '/' subdirectory is refused, the empty one with code 102, and Documents survives. A
// real subfolder is removed with its contents, and removing it again fails with code 102.
TEST_F(QVProtectedFileManagerTest, RemovesSubdirectoriesButNeverATopFolder) {
    ASSERT_TRUE(m_manager.writeProtectedDataToDirectory(0, QStringLiteral("8/x"), "1", QStringLiteral("a")));
    Error error;
    EXPECT_FALSE(m_manager.removeProtectedSubdirectory(0, {}, &error));
    EXPECT_EQ(error.code, 102);
    EXPECT_FALSE(m_manager.removeProtectedSubdirectory(0, QStringLiteral("/"), &error));
    EXPECT_TRUE(QFileInfo(inRoot("/Documents")).isDir());
    EXPECT_TRUE(m_manager.removeProtectedSubdirectory(0, QStringLiteral("8"), &error));
    EXPECT_FALSE(QFileInfo::exists(inRoot("/Documents/8")));
    EXPECT_FALSE(m_manager.removeProtectedSubdirectory(0, QStringLiteral("8"), &error));
    EXPECT_EQ(error.code, 102);
}

// Listings come back sorted by name, and a missing folder lists as empty. Both links go into a
// links folder created at 0700: the soft link records the absolute target, and the hard link
// shares its data. Creating a link over an existing name fails with a description.
TEST_F(QVProtectedFileManagerTest, ListsAndLinks) {
    ASSERT_TRUE(m_manager.writeProtectedDataToDirectory(1, QStringLiteral("d"), "b", QStringLiteral("b.txt")));
    ASSERT_TRUE(m_manager.writeProtectedDataToDirectory(1, QStringLiteral("d"), "a", QStringLiteral("a.txt")));
    const QString target = inRoot("/tmp/d/a.txt");
    Error error;
    ASSERT_TRUE(
        m_manager.createSymbolicLinkInDirectory(1, QStringLiteral("links"), QStringLiteral("soft"), target, &error))
        << error.logText().toStdString();
    ASSERT_TRUE(m_manager.createHardLinkInDirectory(1, QStringLiteral("links"), QStringLiteral("hard"), target, &error))
        << error.logText().toStdString();
    EXPECT_EQ(m_manager.contentsOfDirectory(1, QStringLiteral("d")), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(m_manager.contentsOfDirectory(1, QStringLiteral("links")), (QStringList{"hard", "soft"}));
    EXPECT_EQ(m_manager.contentsOfDirectory(1, QStringLiteral("none")), QStringList());
    EXPECT_EQ(QFileInfo(inRoot("/tmp/links/soft")).symLinkTarget(), target);
    EXPECT_EQ(contentsOf(inRoot("/tmp/links/hard")), QByteArray("a"));
    EXPECT_EQ(modeOf(inRoot("/tmp/links")), kFolderMode);
    // An existing name is not replaced.
    EXPECT_FALSE(
        m_manager.createSymbolicLinkInDirectory(1, QStringLiteral("links"), QStringLiteral("soft"), target, &error));
    EXPECT_FALSE(error.description.isEmpty());
}

// Documents/5 is a symlink to a folder outside the container, and tmp/6/peek is a symlink to a
// file there. Writing, linking, reading, listing and removing through them fail as if the entry
// were absent or could not be created: 100 for writes and links, 102 for removes. The outside
// folder must keep exactly its one file with unchanged contents.
TEST_F(QVProtectedFileManagerTest, NeverFollowsALinkOutOfTheContainer) {
    const QString outside = m_folder.filePath(QStringLiteral("outside"));
    const QString victim = outside + QStringLiteral("/victim.txt");
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the app's");
    }
    ASSERT_TRUE(QFile::link(outside, inRoot("/Documents/5")));
    ASSERT_TRUE(QDir().mkpath(inRoot("/tmp/6")));
    ASSERT_TRUE(QFile::link(victim, inRoot("/tmp/6/peek")));

    Error error;
    EXPECT_FALSE(
        m_manager.writeProtectedDataToDirectory(0, QStringLiteral("5"), "x", QStringLiteral("new.txt"), &error));
    EXPECT_EQ(error.code, 100);
    EXPECT_FALSE(
        m_manager.writeProtectedDataToDirectory(0, QStringLiteral("5/deeper"), "x", QStringLiteral("new.txt"), &error));
    EXPECT_EQ(error.code, 100);
    EXPECT_FALSE(m_manager.createSymbolicLinkInDirectory(0, QStringLiteral("5"), QStringLiteral("l"), victim, &error));
    EXPECT_EQ(error.code, 100);
    EXPECT_EQ(m_manager.readProtectedDataFromDirectory(0, QStringLiteral("5"), QStringLiteral("victim.txt")),
              std::nullopt);
    EXPECT_EQ(m_manager.readProtectedDataFromDirectory(1, QStringLiteral("6"), QStringLiteral("peek")), std::nullopt);
    EXPECT_EQ(m_manager.contentsOfDirectory(0, QStringLiteral("5")), QStringList());
    EXPECT_FALSE(
        m_manager.removeProtectedFileFromDirectory(0, QStringLiteral("5"), QStringLiteral("victim.txt"), &error));
    EXPECT_EQ(error.code, 102);
    EXPECT_FALSE(m_manager.removeProtectedSubdirectory(0, QStringLiteral("5"), &error));
    EXPECT_EQ(error.code, 102);

    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"victim.txt"});
    EXPECT_EQ(contentsOf(victim), QByteArray("not the app's"));
    // The link inside the container is the app's own entry: removing it leaves its target alone.
    EXPECT_TRUE(m_manager.removeProtectedFileFromDirectory(1, QStringLiteral("6"), QStringLiteral("peek"), &error));
    EXPECT_FALSE(QFileInfo(inRoot("/tmp/6/peek")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(victim));
}

// Not a fixture test: it only checks that sharedInstance returns the same object on each call.
TEST(QVProtectedFileManagerSharedTest, OneSharedInstance) {
    EXPECT_EQ(&QVProtectedFileManager::sharedInstance(), &QVProtectedFileManager::sharedInstance());
}

}  // namespace
