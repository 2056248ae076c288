/*
 * Checks the app's launch: for each device idiom, launching makes a private container under the
 * given data folder, writes a rolling log into it, opens the record store there as the default
 * store and shows a window of the idiom's screen size. A container path that runs through a plain
 * file makes the launch return an error and show no window. The fixture's teardown clears the log
 * sinks and the user defaults path, so the next test does not inherit them from this launch.
 */
#include "app/shell/AppDelegate.h"
#include "app/shell/CustWindow.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class AppDelegateTest : public ::testing::TestWithParam<Idiom> {
protected:
    void TearDown() override {
        logging::setSinks({});
        core::UserDefaults::setStandardPath({});
    }
    QTemporaryDir m_dir;
};

TEST_P(AppDelegateTest, StartUpMakesThePrivateContainerLogsIntoItAndShowsTheWindow) {
    LaunchOptions options;
    options.idiom = GetParam();
    options.dataDir = m_dir.filePath(QStringLiteral("container"));
    AppDelegate delegate(options);
    ASSERT_FALSE(delegate.applicationDidFinishLaunching().has_value());

    for (const char* folder : {"", "Documents", "tmp", "Library", "Library/Logs"}) {
        const QFileInfo info(QDir(options.dataDir).filePath(QString::fromLatin1(folder)));
        ASSERT_TRUE(info.isDir()) << folder;
        // 0x0777 keeps Qt's user, group and other permission bits and drops the owner bits, so the
        // folder must be read, write and execute for the user and nothing for group or others.
        EXPECT_EQ(info.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser) << folder;
    }

    // Flushed first so that the launch's log line is on disk before the file is read.
    logging::flush();
    const QStringList logFiles = delegate.fileLogger()->logFiles();
    ASSERT_EQ(logFiles.size(), 1);
    EXPECT_TRUE(logFiles.first().startsWith(QDir(options.dataDir).filePath(QStringLiteral("Library/Logs/"))));
    const QString log = testsupport::readTextFile(logFiles.first());
    EXPECT_TRUE(log.contains(QStringLiteral("[I][AppDelegate applicationDidFinishLaunching][Line ")))
        << log.toStdString();

    // The record store is open in the container and is the app's default store.
    ASSERT_NE(store::Store::defaultStore(), nullptr);
    EXPECT_EQ(store::Store::defaultStore()->path(),
              QDir(options.dataDir).filePath(QStringLiteral("Library/Database.sqlite")));

    ASSERT_NE(delegate.window(), nullptr);
    EXPECT_TRUE(delegate.window()->isVisible());
    EXPECT_EQ(delegate.window()->size(), options.screenSize());
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppDelegateTest, ::testing::Values(Idiom::Tablet, Idiom::Phone));

TEST(AppDelegate, AContainerThatCannotBeMadeStopsTheStart) {
    QTemporaryDir dir;
    // A plain file sits where the container's parent folder must go, so no folder can be made
    // under it.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    LaunchOptions options;
    options.dataDir = dir.filePath(QStringLiteral("file/container"));
    AppDelegate delegate(options);
    const auto error = delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(delegate.window(), nullptr);
}
