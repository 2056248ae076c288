/*
 * Tests the Container's folder setup on a POSIX file system, reading permission bits with stat.
 * setUp takes a root path, makes the root, its Documents, tmp and Library folders and any missing
 * parents, and returns an optional error that is empty on success; root(), the path getters and
 * makePrivateDirectory then work from that root, which is static state shared across cases.
 * Folders it makes must be mode 0700 under several umasks, folders already present keep their
 * mode, and a folder writable by group or others, owned by another user, or blocked by a file is
 * refused with an error.
 */
#include "platform/core/Container.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Returns the permission and special bits (mask 07777) of path, or -1 when stat fails, so a
// missing folder never matches an expected mode.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// mkpath creates under the current umask, so chmod then sets the exact mode the case wants,
// including bits the umask would strip.
bool makeFolderWithMode(const QString& path, mode_t mode) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The umask is the process's; a case sets its own and puts the old one back.
class UmaskScope {
public:
    // umask returns the mask it replaces, which is kept for the destructor to restore.
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_previous;
};

}  // namespace

TEST(Container, FoldersItMakesAreOwnerOnlyWhateverTheUmask) {
    // Under a plain mkdir with 0777, these masks would give 0777, 0755 and 0700; each round must
    // still end at 0700.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(QString::number(mask, 8).toStdString());
        UmaskScope scope(mask);
        // A fresh temporary folder each round, so every folder is made anew under that round's
        // mask.
        QTemporaryDir dir;
        // Missing parents are made by the app as well, so they are owner-only too.
        const QString root = dir.filePath(QStringLiteral("new/parent/box"));
        ASSERT_FALSE(core::Container::setUp(root).has_value());
        EXPECT_EQ(core::Container::root(), root);
        EXPECT_TRUE(core::Container::tmpPath().endsWith(QStringLiteral("/box/tmp")));
        for (const QString& path :
             {dir.filePath(QStringLiteral("new")), dir.filePath(QStringLiteral("new/parent")), root,
              core::Container::documentsPath(), core::Container::tmpPath(), core::Container::libraryPath()}) {
            EXPECT_EQ(modeOf(path), 0700) << path.toStdString();
        }
        const QString extra = root + QStringLiteral("/Library/Logs/2024");
        // The missing Logs parent must come out owner-only as well, not only the last folder.
        ASSERT_FALSE(core::Container::makePrivateDirectory(extra).has_value());
        EXPECT_EQ(modeOf(root + QStringLiteral("/Library/Logs")), 0700);
        EXPECT_EQ(modeOf(extra), 0700);
    }
}

TEST(Container, FoldersThatAreThereKeepTheirMode) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("box"));
    // These modes are neither 0700 nor writable by group or others, so setUp must accept them and
    // leave them unchanged.
    ASSERT_TRUE(makeFolderWithMode(root, 0755));
    ASSERT_TRUE(makeFolderWithMode(root + QStringLiteral("/Library"), 0705));
    ASSERT_TRUE(makeFolderWithMode(root + QStringLiteral("/Library/Logs"), 0750));

    ASSERT_FALSE(core::Container::setUp(root).has_value());
    EXPECT_EQ(modeOf(root), 0755);
    EXPECT_EQ(modeOf(root + QStringLiteral("/Library")), 0705);
    // Documents and tmp did not exist, so setUp made them at 0700.
    EXPECT_EQ(modeOf(root + QStringLiteral("/Documents")), 0700);
    EXPECT_EQ(modeOf(root + QStringLiteral("/tmp")), 0700);
    ASSERT_FALSE(core::Container::makePrivateDirectory(root + QStringLiteral("/Library/Logs")).has_value());
    EXPECT_EQ(modeOf(root + QStringLiteral("/Library/Logs")), 0750);
}

TEST(Container, RefusesAFolderOtherUsersCanWriteTo) {
    struct Case {
        const char* folder;  // inside the root; empty: the root itself
        mode_t mode;
    };
    // Each mode has a group or other write bit: 01777 and 0777 for both, 0775 and 0770 for group,
    // 0703 for others; 01777 shows the sticky bit does not make a writable folder acceptable.
    const Case cases[] = {
        {"", 01777}, {"", 0777}, {"", 0775}, {"", 0703}, {"Documents", 0777}, {"tmp", 01777}, {"Library", 0770},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + QString::number(c.mode, 8).toStdString());
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("shared"));
        const QString folder = QDir(root).filePath(QString::fromLatin1(c.folder));
        // The root is made at 0700 first so that, in a subfolder case, only the subfolder carries
        // the bad mode.
        ASSERT_TRUE(makeFolderWithMode(root, 0700));
        ASSERT_TRUE(makeFolderWithMode(folder, c.mode));
        // A successful setUp on another folder first, so the check below can show a refusal leaves
        // that earlier root in place.
        ASSERT_FALSE(core::Container::setUp(dir.filePath(QStringLiteral("earlier"))).has_value());

        const auto error = core::Container::setUp(root);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, QStringLiteral("Container"));
        EXPECT_TRUE(error->description.contains(QDir(folder).absolutePath())) << error->description.toStdString();
        EXPECT_TRUE(error->description.contains(QStringLiteral("other users"))) << error->description.toStdString();
        // setUp must not change the mode of a folder it refuses.
        EXPECT_EQ(modeOf(folder), int(c.mode));
        // The refused folder is not taken as the container.
        EXPECT_EQ(core::Container::root(), dir.filePath(QStringLiteral("earlier")));
    }
}

TEST(Container, RefusesAFolderOfAnotherUser) {
    // Changing a folder's owner to another user needs root privileges, so other runs skip.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(makeFolderWithMode(root, 0700));
    // Gives the folder to uid and gid 65534, so it is no longer owned by the running user, whose
    // euid is 0 here.
    ASSERT_EQ(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
    const auto error = core::Container::setUp(root);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->description.contains(QStringLiteral("another user"))) << error->description.toStdString();
}

TEST(Container, ReportsAFolderThatCannotBeMade) {
    QTemporaryDir dir;
    // A regular file where a folder is needed makes the sub path impossible to create.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto error = core::Container::setUp(dir.filePath(QStringLiteral("file/sub")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("Container"));
}
