#include "platform/core/Container.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Container, CreatesOwnerOnlyFoldersAndTightensExistingOnes) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("box"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Library")));
    QFile::setPermissions(root + QStringLiteral("/Library"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    ASSERT_FALSE(core::Container::setUp(root).has_value());
    EXPECT_EQ(core::Container::root(), root);
    for (const QString& path :
         {root, core::Container::documentsPath(), core::Container::tmpPath(), core::Container::libraryPath()}) {
        const QFileInfo info(path);
        ASSERT_TRUE(info.isDir()) << path.toStdString();
        EXPECT_EQ(info.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)
            << path.toStdString();
    }
    EXPECT_TRUE(core::Container::tmpPath().endsWith(QStringLiteral("/box/tmp")));
}

TEST(Container, ReportsAFolderThatCannotBeMade) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto error = core::Container::setUp(dir.filePath(QStringLiteral("file/sub")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("Container"));
}
