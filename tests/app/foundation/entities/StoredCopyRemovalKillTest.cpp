// "Delete all" killed with SIGKILL part way: a second run of this test binary removes every stored copy of the user
// through the sync screen's own code path, and is killed once a given number of copies is gone. Whatever the point,
// the store afterwards marks no document downloaded whose copy is gone.
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/Container.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace removalkill {
namespace {

constexpr int kDocuments = 600;
// The sync screen's batch.
constexpr std::size_t kBatch = 200;
const char* const kChildRoot = "FOLIORO_REMOVAL_CHILD_ROOT";

class StoredCopyRemovalKillTest : public FoundationTestWorld {
protected:
    void SetUp() override {
        FoundationTestWorld::SetUp();
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        User* alice = logIn(QStringLiteral("alice"), 1);
        Locale* locale = addLocale(alice, 7, QStringLiteral("de"));
        for (int i = 0; i < kDocuments; ++i) {
            const qint64 id = 5000 + i;
            File* file = File::fileWithId(id, locale);
            file->addFileStateForUser(alice);
            file->addUsersObject(alice);
            file->setFilePath(Path::getRelativePath(
                QDir(core::Container::documentsPath()).filePath(QStringLiteral("%1/copy.pdf").arg(id))));
        }
        ASSERT_FALSE(mainContext().save().has_value());
    }

    // Every document stored for alice again, with its copy on disk; read and written in a context of its own, since
    // the second run changed the store behind the main context's back.
    void storeEveryCopy() {
        auto context = storeRef().newPrivateContext();
        for (File* file : context->fetch<File>(File::fetchRequest())) {
            ASSERT_TRUE(testsupport::writeFile(Path::getAbsolutePath(storedPath(*file)), "%PDF-1.4\n"));
            file->setFilePath(storedPath(*file));
            file->setDownloaded(true);
            for (FileState* state : file->fileStates()) {
                state->setPretendDeletion(false);
            }
        }
        ASSERT_FALSE(context->save().has_value());
    }

    static QString storedPath(const File& file) {
        return Path::getRelativePath(
            QDir(core::Container::documentsPath()).filePath(QStringLiteral("%1/copy.pdf").arg(*file.cmsID())));
    }

    int copiesGone() const {
        int gone = 0;
        for (int i = 0; i < kDocuments; ++i) {
            gone += QFileInfo::exists(
                        QDir(core::Container::documentsPath()).filePath(QStringLiteral("%1/copy.pdf").arg(5000 + i)))
                        ? 0
                        : 1;
        }
        return gone;
    }
};

TEST_F(StoredCopyRemovalKillTest, AKilledDeleteAllLeavesNoDocumentMarkedDownloadedWithoutItsCopy) {
    // Kill points: within the first batch, and in the second and third.
    for (const int killAt : {1, 100, 250, 450}) {
        SCOPED_TRACE(killAt);
        storeEveryCopy();
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildRoot), m_folder.path());
        second.setProcessEnvironment(environment);
        second.setProgram(QCoreApplication::applicationFilePath());
        second.setArguments({QStringLiteral("--gtest_filter=StoredCopyRemovalSecondRun.DeletesAllStoredCopies")});
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start();
        ASSERT_TRUE(second.waitForStarted());
        const bool reached =
            testsupport::spinUntil([&] { return copiesGone() >= killAt || second.state() == QProcess::NotRunning; },
                                   std::chrono::seconds(120));
        second.kill();
        second.waitForFinished();
        ASSERT_TRUE(reached) << second.readAll().toStdString();
        const int gone = copiesGone();
        EXPECT_GE(gone, killAt) << second.readAll().toStdString();

        auto reader = storeRef().newPrivateContext();
        int markedWithoutCopy = 0;
        int stillMarked = 0;
        for (const File* file : reader->fetch<File>(File::fetchRequest())) {
            if (file->downloaded()) {
                ++stillMarked;
                const QString path = Path::getAbsolutePath(file->filePath());
                markedWithoutCopy += file->filePath().isEmpty() || !QFileInfo::exists(path) ? 1 : 0;
            }
        }
        EXPECT_EQ(markedWithoutCopy, 0) << gone << " copies gone, " << stillMarked << " documents still marked";
    }
}

// The second run: not a test of its own; it does its work only when the test above starts it.
TEST(StoredCopyRemovalSecondRun, DeletesAllStoredCopies) {
    const QString root = qEnvironmentVariable(kChildRoot);
    if (root.isEmpty()) {
        GTEST_SKIP() << "started by StoredCopyRemovalKillTest only";
    }
    core::UserDefaults::setStandardPath(QDir(root).filePath(QStringLiteral("defaults.plist")));
    AppSettings::setDeploymentPath(QDir(root).filePath(QStringLiteral("AppSettings.plist")));
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    KeychainBridge::saveUsername(QStringLiteral("alice"), QString(), QString());
    ASSERT_FALSE(core::Container::setUp(QDir(root).filePath(QStringLiteral("container"))).has_value());
    Error error;
    std::unique_ptr<store::Store> opened =
        store::Store::open(QDir(root).filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    ASSERT_TRUE(opened) << error.logText().toStdString();
    store::Store::setDefaultStore(std::move(opened));
    {
        const std::unique_ptr<store::Context> context = store::Store::defaultStore()->newPrivateContext();
        ASSERT_NE(AccountManager::currentUserInContext(context.get()), nullptr);
        EXPECT_TRUE(File::deleteStoredCopiesOfCurrentUser(*context, kBatch));
    }
    store::Store::cleanUp();
    AppSettings::setDeploymentPath(QString());
}

}  // namespace
}  // namespace removalkill
