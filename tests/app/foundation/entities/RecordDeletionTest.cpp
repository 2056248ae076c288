/*
 * Checks what removing a document, and the records that hang off it, takes from disk and from the
 * store. The fixture sets up a container under the test folder, users alice (current) and bob, and
 * locale 7. sharedDocument then builds a saved document with a stored copy, an asset, file states
 * for both users and a link-basket item, and drawing() writes drawing files next to damaged
 * copies. Each test applies one removal (per-user deletion, record deletion, server withdrawal,
 * category deletion) and then checks records, stored files and drawings. Further groups cover the
 * main-thread deletion notification, covers, store folders and stored paths that lead out of the
 * container.
 */
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kGerman = 7;
// The tests write this document's drawing ids as the id and a user name, "1001_alice". A basket
// copy's drawing puts the salt in front: "sAlt42_1001_alice".
constexpr qint64 kDocument = 1001;

class RecordDeletionTest : public FoundationTestWorld {
protected:
    void SetUp() override {
        FoundationTestWorld::SetUp();
        // Container::setUp answers an error value that is empty on success, the same convention as
        // the ASSERT_FALSE(save()) calls. Rooting it under the test folder keeps Documents, tmp
        // and Library inside the test.
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        // Bob exists as a user, but alice logs in after him, so she is the current user for every
        // deletion unless a test logs bob in.
        m_bob = User::userWithID(2, QStringLiteral("bob"));
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_german = addLocale(m_alice, kGerman, QStringLiteral("de"));
    }

    void TearDown() override {
        FileCategory::setTimestampManager(nullptr);
        FoundationTestWorld::TearDown();
    }

    // A file under Documents; answers its stored (container-relative) path.
    QString storedFile(const QString& relative) {
        // Writes "bytes" to Documents/<relative> and answers the path records keep, which
        // Path::getAbsolutePath turns back into the same file.
        const QString absolute = QDir(core::Container::documentsPath()).filePath(relative);
        EXPECT_TRUE(testsupport::writeFile(absolute, "bytes"));
        return Path::getRelativePath(absolute);
    }

    static bool exists(const QString& storedPath) {
        // An empty stored path counts as missing rather than being resolved, so a record whose
        // path was cleared never reports the container folder itself as present.
        return !storedPath.isEmpty() && QFileInfo::exists(Path::getAbsolutePath(storedPath));
    }

    // Writes a drawing file with one page entry, and the copy of a damaged one that the drawing store keeps beside
    // it; answers the drawing file's absolute path.
    static QString drawing(const QString& id) {
        // The drawing store chooses the path for the id. The single stroke entry gives the drawing
        // content, and the damaged copy checks that removal takes both files.
        const QString path = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(id);
        EXPECT_TRUE(propertylist::writeFile(path, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}}));
        EXPECT_TRUE(testsupport::writeFile(QVRedliningObjectManager::damagedCopyPath(path), "damaged"));
        return path;
    }
    // Neither the drawing file nor a kept damaged copy is left.
    static bool drawingGone(const QString& path) {
        return !QFileInfo::exists(path) && !QFileInfo::exists(QVRedliningObjectManager::damagedCopyPath(path));
    }

    // A downloaded document that alice and bob both keep, with an asset, drawings of both and a link-basket copy
    // of alice's. Saved.
    File* sharedDocument(qint64 id = kDocument) {
        // The id also names the folder, so sharedDocument(1002) keeps its files apart from the
        // default document's.
        File* file = File::fileWithId(id, m_german);
        const QString folder = QString::number(id);
        file->setFilePath(storedFile(folder + QStringLiteral("/report.pdf")));
        file->setDownloaded(true);
        // Set so the tests can see a final removal reset both flags.
        file->setUpdateAvailable(true);
        // One file state per user, neither marked deleted yet.
        file->addFileStateForUser(m_alice);
        file->addFileStateForUser(m_bob);
        Resource* asset = mainContext().insert<Resource>();
        asset->setPath(storedFile(folder + QStringLiteral("/slide.png")));
        asset->setDownloaded(true);
        file->addResourcesObject(asset);
        ShareFile* copy = ShareFile::createShareFileWithFile(file, {2}, storedFile(QStringLiteral("export/copy.pdf")));
        // The salt heads the drawing id of this copy.
        copy->setRedliningSalt(QStringLiteral("sAlt42"));
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // answers a value.
        EXPECT_FALSE(mainContext().save());
        return file;
    }

    FileState* stateOf(File* file, User* user) {
        // Linear search over the document's states; answers null when the user has none.
        for (FileState* state : file->fileStates()) {
            if (state->user() == user) {
                return state;
            }
        }
        return nullptr;
    }

    User* m_alice = nullptr;
    User* m_bob = nullptr;
    Locale* m_german = nullptr;
};

// ---- removal from the device -------------------------------------------------------------------------------------

TEST_F(RecordDeletionTest, TheStoredCopyStaysUntilTheLastUserRemovesTheDocument) {
    File* file = sharedDocument();
    const QString copy = file->filePath();
    const QString assetFile = file->resources().front()->path();
    const QString exported = file->shareFiles().front()->localPath();
    const QString alicesDrawing = drawing(QStringLiteral("1001_alice"));
    const QString bobsDrawing = drawing(QStringLiteral("1001_bob"));
    const QString copysDrawing = drawing(QStringLiteral("sAlt42_1001_alice"));

    // Alice is current, so her deleteFile only marks her own state. Bob's live state keeps the
    // copy, the asset file and both flags.
    file->deleteFile();
    ASSERT_FALSE(mainContext().save());
    EXPECT_TRUE(stateOf(file, m_alice)->pretendDeletion());
    EXPECT_FALSE(stateOf(file, m_bob)->pretendDeletion());
    EXPECT_TRUE(exists(copy));
    EXPECT_TRUE(exists(assetFile));
    EXPECT_TRUE(file->downloaded());
    EXPECT_TRUE(file->updateAvailable());
    // Freeing storage keeps what the users made: the drawings and the link-basket item with its copy and drawing.
    EXPECT_TRUE(QFileInfo::exists(alicesDrawing));
    EXPECT_TRUE(QFileInfo::exists(bobsDrawing));
    EXPECT_EQ(store::records::count<ShareFile>(), 1);
    EXPECT_TRUE(exists(exported));
    EXPECT_TRUE(QFileInfo::exists(copysDrawing));

    // With bob current, his call marks the last live state. Only then do the stored copy and asset
    // file go, the path get cleared and both flags drop.
    logIn(QStringLiteral("bob"), 2);
    file->deleteFile();
    ASSERT_FALSE(mainContext().save());
    EXPECT_TRUE(stateOf(file, m_bob)->pretendDeletion());
    EXPECT_FALSE(exists(copy));
    EXPECT_TRUE(file->filePath().isEmpty());
    EXPECT_FALSE(file->downloaded());
    EXPECT_FALSE(file->updateAvailable());
    EXPECT_FALSE(exists(assetFile));
    EXPECT_TRUE(QFileInfo::exists(bobsDrawing));
    EXPECT_EQ(store::records::count<ShareFile>(), 1);
    // The asset records stay, with their paths, for the next download.
    ASSERT_EQ(file->resources().size(), 1u);
    EXPECT_EQ(file->resources().front()->path(), assetFile);
    EXPECT_TRUE(file->resources().front()->downloaded());
}

// What the user made of a document (the drawing file, the link-basket items with their copies and drawings) stays
// when only the stored copy goes, and goes with the document when the server withdraws it or its record goes.
struct UserWorkCase {
    std::string label;
    // Applies the removal to the saved document; the test saves afterwards.
    std::function<void(File&)> remove;
    // Whether the drawings and the basket item, with its copy and copy drawing, are expected to
    // remain after the save.
    bool userWorkStays;
};

// Lets gtest print a case by its label in failure messages.
std::ostream& operator<<(std::ostream& out, const UserWorkCase& test) {
    return out << test.label;
}

class UserWorkTest : public RecordDeletionTest, public ::testing::WithParamInterface<UserWorkCase> {};

TEST_P(UserWorkTest, WhatTheUserMadeGoesOnlyWithTheDocument) {
    File* file = sharedDocument();
    // Bob's state is already marked deleted, so alice's action is the last holder's and the stored
    // copy goes in every case.
    stateOf(file, m_bob)->setPretendDeletion(true);
    // A modification time and file location that the new-version case's setProperties call differs
    // from.
    file->setModified(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    file->setFileURL(QStringLiteral("https://cms.example/files/1001/v1.pdf"));
    ASSERT_FALSE(mainContext().save());
    const QString copy = file->filePath();
    const QString exported = file->shareFiles().front()->localPath();
    const QString alicesDrawing = drawing(QStringLiteral("1001_alice"));
    const QString copysDrawing = drawing(QStringLiteral("sAlt42_1001_alice"));

    GetParam().remove(*file);
    ASSERT_FALSE(mainContext().save());
    // The copy goes in all four cases; only the user's work depends on the case.
    EXPECT_FALSE(exists(copy));
    const bool stays = GetParam().userWorkStays;
    EXPECT_EQ(QFileInfo::exists(alicesDrawing), stays);
    EXPECT_EQ(drawingGone(alicesDrawing), !stays);
    EXPECT_EQ(store::records::count<ShareFile>(), stays ? 1 : 0);
    EXPECT_EQ(exists(exported), stays);
    EXPECT_EQ(drawingGone(copysDrawing), !stays);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, UserWorkTest,
    ::testing::Values(UserWorkCase{"removedFromTheDevice", [](File& file) { file.deleteFile(); }, true},
                      UserWorkCase{"replacedByANewVersion",
                                   [](File& file) {
                                       // Same id, but another file location and a later
                                       // modification time than set in the test. The case expects
                                       // this to drop the stored copy and keep the user's work.
                                       file.setProperties(
                                           nlohmann::json{{"id", kDocument},
                                                          {"file_location", "https://cms.example/files/1001/v2.pdf"},
                                                          {"time_modified", "2027-01-02 10:00:00"}});
                                   },
                                   true},
                      UserWorkCase{"withdrawnByTheServer", [](File& file) { file.withdrawFromCurrentUser(); }, false},
                      UserWorkCase{"recordDeleted",
                                   [](File& file) { file.managedObjectContext()->deleteObject(&file); }, false}),
    [](const ::testing::TestParamInfo<UserWorkCase>& named) { return named.param.label; });

TEST_F(RecordDeletionTest, DeletingTheRecordTakesItsFilesButNotOtherUsersDrawings) {
    File* file = sharedDocument();
    const QString copy = file->filePath();
    const QString assetFile = file->resources().front()->path();
    const QString alicesDrawing = drawing(QStringLiteral("1001_alice"));
    const QString bobsDrawing = drawing(QStringLiteral("1001_bob"));

    // Bob's state is live, but it goes with the record: nothing would ever remove the copy afterwards.
    mainContext().deleteObject(file);
    ASSERT_FALSE(mainContext().save());
    EXPECT_EQ(store::records::count<File>(), 0);
    EXPECT_EQ(store::records::count<FileState>(), 0);
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(exists(assetFile));
    // Record deletion takes only the current user's drawing, and bob's stays. The server deletion
    // below, by contrast, takes every user's.
    EXPECT_TRUE(drawingGone(alicesDrawing));
    EXPECT_TRUE(QFileInfo::exists(bobsDrawing));
}

// The server deleted the document: what every user of the device made of it goes with it, also the drawing of a
// user who no longer holds it; drawings of other documents stay.
TEST_F(RecordDeletionTest, AServerDeletionTakesEveryUsersWorkWithTheRecord) {
    File* file = sharedDocument();
    // Carol has no file state on the document, yet her drawing of it is expected to go.
    User* carol = User::userWithID(3, QStringLiteral("carol"));
    // A second basket item, owned by bob with its own salt, so two exported copies and two copy
    // drawings are at stake.
    ShareFile* bobsItem = ShareFile::createShareFileWithFile(file, {1}, storedFile(QStringLiteral("export/bob.pdf")));
    bobsItem->setUser(m_bob);
    bobsItem->setRedliningSalt(QStringLiteral("bOb042"));
    ASSERT_FALSE(mainContext().save());
    const QString copy = file->filePath();
    const QString assetFile = file->resources().front()->path();
    std::vector<QString> exported;
    for (const ShareFile* item : file->shareFiles()) {
        exported.push_back(item->localPath());
    }
    std::vector<QString> gone;
    for (const QString& id : {QStringLiteral("1001_alice"), QStringLiteral("1001_bob"), QStringLiteral("1001_carol"),
                              QStringLiteral("sAlt42_1001_alice"), QStringLiteral("bOb042_1001_bob")}) {
        gone.push_back(drawing(id));
    }
    std::vector<QString> kept;
    // Drawings of another document must stay. "10010_carol" starts with the characters 1001, so
    // the removal has to match the whole document id, not a prefix.
    for (const QString& id : {QStringLiteral("1002_bob"), QStringLiteral("10010_carol")}) {
        kept.push_back(drawing(id));
    }
    ASSERT_EQ(exported.size(), 2u);
    ASSERT_NE(carol, nullptr);

    // One call is expected to remove the record, every file state and every basket item, checked
    // after the save.
    file->withdrawFromAllUsers();
    ASSERT_FALSE(mainContext().save());

    EXPECT_EQ(store::records::count<File>(), 0);
    EXPECT_EQ(store::records::count<FileState>(), 0);
    EXPECT_EQ(store::records::count<ShareFile>(), 0);
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(exists(assetFile));
    for (const QString& path : exported) {
        EXPECT_FALSE(exists(path)) << path.toStdString();
    }
    for (const QString& path : gone) {
        EXPECT_TRUE(drawingGone(path)) << path.toStdString();
    }
    for (const QString& path : kept) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST_F(RecordDeletionTest, ASecondRecordOfTheDocumentGoesWithoutTheFilesTheFirstUses) {
    File* kept = sharedDocument();
    // Older versions could store one document twice; both records name the same copy and assets.
    File* twin = mainContext().insert<File>();
    twin->setCmsID(kDocument);
    twin->setFilePath(kept->filePath());
    twin->setDownloaded(true);
    // Points at the same asset file as the first record, while ownAsset is the twin's alone.
    Resource* sharedAsset = mainContext().insert<Resource>();
    sharedAsset->setPath(kept->resources().front()->path());
    twin->addResourcesObject(sharedAsset);
    Resource* ownAsset = mainContext().insert<Resource>();
    ownAsset->setPath(storedFile(QStringLiteral("1001/twin-only.png")));
    twin->addResourcesObject(ownAsset);
    ASSERT_FALSE(mainContext().save());
    const QString copy = kept->filePath();
    const QString assetFile = sharedAsset->path();
    const QString ownAssetFile = ownAsset->path();
    const QString alicesDrawing = drawing(QStringLiteral("1001_alice"));

    // Deleting the twin takes only the file no other record names. The shared copy, the shared
    // asset and alice's drawing stay, and the kept record's path is untouched.
    mainContext().deleteObject(twin);
    ASSERT_FALSE(mainContext().save());
    EXPECT_TRUE(exists(copy));
    EXPECT_TRUE(exists(assetFile));
    EXPECT_TRUE(QFileInfo::exists(alicesDrawing));
    EXPECT_FALSE(exists(ownAssetFile));
    EXPECT_EQ(kept->filePath(), copy);

    // The last record of the document takes its files along as before.
    mainContext().deleteObject(kept);
    ASSERT_FALSE(mainContext().save());
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(exists(assetFile));
    EXPECT_TRUE(drawingGone(alicesDrawing));
}

TEST_F(RecordDeletionTest, ACopyThatTurnedOutUnusableIsDroppedForEveryUser) {
    File* file = sharedDocument();
    const QString copy = file->filePath();
    stateOf(file, m_alice)->setPretendDeletion(true);
    stateOf(file, m_bob)->setPretendDeletion(true);

    // With both states marked, the call removes the copy at once, before any save in this test,
    // yet leaves filePath as it was.
    file->deleteForAllUsers();
    EXPECT_FALSE(exists(copy));
    EXPECT_EQ(file->filePath(), copy);

    // A fresh context reads the store, so these checks show the call saved its changes itself:
    // both flags off and every state's deletion mark reset.
    std::unique_ptr<store::Context> fresh = storeRef().newPrivateContext();
    const File* saved = fresh->existing<File>(file->objectID());
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->downloaded());
    EXPECT_FALSE(saved->updateAvailable());
    for (const FileState* state : saved->fileStates()) {
        EXPECT_FALSE(state->pretendDeletion());
    }

    // Already gone: only the flags change, and the save still happens.
    file->deleteForAllUsers();
    EXPECT_FALSE(mainContext().hasChanges());
}

// ---- the deletion notification ------------------------------------------------------------------------------------

enum class Removal { kFromDevice, kRecord, kServerDeletion };

struct EventCase {
    std::string label;
    // True runs the removal on a worker thread with its own private context.
    bool onWorker;
    Removal removal;
};

std::ostream& operator<<(std::ostream& out, const EventCase& test) {
    return out << test.label;
}

class DeletionEventTest : public RecordDeletionTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(DeletionEventTest, TheMainThreadHearsOfTheDeletionBeforeTheCopyGoes) {
    const EventCase& test = GetParam();
    File* file = sharedDocument();
    // Bob's state is marked so that alice's deleteFile is the last one and takes the copy.
    stateOf(file, m_bob)->setPretendDeletion(true);
    ASSERT_FALSE(mainContext().save());
    const QString copy = file->filePath();
    const store::ObjectID id = file->objectID();

    // One record per notification: whether it arrived on the thread that owns owner, whether the
    // copy was still on disk at that moment, and its object and user info.
    struct Heard {
        bool onMainThread = false;
        bool copyThere = false;
        QVariant object;
        QVariantMap userInfo;
    };
    // Guards heard, which the observer fills.
    std::mutex mutex;
    std::vector<Heard> heard;
    QObject owner;
    // owner lives on the main thread, so comparing the delivering thread with owner.thread() tells
    // whether the notice reached the main thread.
    core::NotificationCenter::defaultCenter().addObserver(
        &owner, File::fileDeletionNotification(), [&](const core::Notification& notification) {
            const std::lock_guard lock(mutex);
            heard.push_back(
                {QThread::currentThread() == owner.thread(), exists(copy), notification.object, notification.userInfo});
        });

    const auto remove = [&](store::Context& context) {
        // Each context looks the document up by its object id rather than using the main context's
        // pointer.
        File* target = context.existing<File>(id);
        ASSERT_NE(target, nullptr);
        switch (test.removal) {
            case Removal::kFromDevice:
                target->deleteFile();
                break;
            case Removal::kRecord:
                context.deleteObject(target);
                break;
            case Removal::kServerDeletion:
                target->withdrawFromAllUsers();
                break;
        }
        EXPECT_FALSE(context.save());
    };
    if (test.onWorker) {
        std::atomic<bool> done{false};
        // The worker deletes in its own private context while the main thread waits with spinUntil
        // instead of a bare join. The single notification is expected to reach the main thread
        // during that wait.
        std::thread worker([&] {
            std::unique_ptr<store::Context> context = storeRef().newPrivateContext();
            remove(*context);
            done = true;
        });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done.load(); }));
        worker.join();
    } else {
        remove(mainContext());
    }

    // Exactly one notification: on the main thread, while the copy still existed, naming the
    // record's object id and kDocument under the id key. The copy is gone afterwards.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard.front().onMainThread);
    EXPECT_TRUE(heard.front().copyThere);
    EXPECT_EQ(heard.front().object.value<store::ObjectID>(), id);
    EXPECT_EQ(heard.front().userInfo.value(File::fileDeletionCmsIDKey()).toLongLong(), kDocument);
    EXPECT_FALSE(exists(copy));
}

// Record deletion runs only on the worker; the other two removals run on both threads.
INSTANTIATE_TEST_SUITE_P(Threads, DeletionEventTest,
                         ::testing::Values(EventCase{"removalOnMain", false, Removal::kFromDevice},
                                           EventCase{"removalOnWorker", true, Removal::kFromDevice},
                                           EventCase{"recordOnWorker", true, Removal::kRecord},
                                           EventCase{"serverDeletionOnMain", false, Removal::kServerDeletion},
                                           EventCase{"serverDeletionOnWorker", true, Removal::kServerDeletion}),
                         [](const ::testing::TestParamInfo<EventCase>& named) { return named.param.label; });

// A worker deleting many documents announces them in one visit of the main thread: each is heard once, before its
// copy goes, also the one deleted outside the notice.
TEST_F(RecordDeletionTest, ABatchOfDeletionsIsAnnouncedOnceEachBeforeTheCopiesGo) {
    std::vector<store::ObjectID> ids;
    std::vector<QString> copies;
    // Every state of each of the three documents is marked, so any deletion of them takes its
    // copy.
    for (const qint64 id : {2001, 2002, 2003}) {
        File* file = sharedDocument(id);
        for (FileState* state : file->fileStates()) {
            state->setPretendDeletion(true);
        }
        ids.push_back(file->objectID());
        copies.push_back(file->filePath());
    }
    ASSERT_FALSE(mainContext().save());
    std::mutex mutex;
    std::vector<store::ObjectID> heard;
    bool copiesThere = true;
    QObject owner;
    core::NotificationCenter::defaultCenter().addObserver(
        &owner, File::fileDeletionNotification(), [&](const core::Notification& notification) {
            const std::lock_guard lock(mutex);
            heard.push_back(notification.object.value<store::ObjectID>());
            // Notifications are paired with copies by arrival order. The equality with ids below
            // requires that order to be 2001, 2002, 2003.
            copiesThere = copiesThere && exists(copies[heard.size() - 1]);
        });

    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::unique_ptr<store::Context> context = storeRef().newPrivateContext();
        std::vector<File*> files;
        for (const store::ObjectID& id : ids) {
            files.push_back(context->existing<File>(id));
        }
        {
            // The notice covers the first two documents until the closing brace. The third is
            // deleted after the notice ends and is still expected to be announced once.
            const File::DeletionNotice notice({files[0], files[1]});
            files[0]->deleteFile();
            context->deleteObject(files[1]);
        }
        files[2]->deleteFile();
        EXPECT_FALSE(context->save());
        done = true;
    });
    EXPECT_TRUE(testsupport::spinUntil([&] { return done.load(); }));
    worker.join();

    EXPECT_EQ(heard, ids);
    EXPECT_TRUE(copiesThere);
    for (const QString& copy : copies) {
        EXPECT_FALSE(exists(copy));
    }
}

// ---- link-basket items and covers --------------------------------------------------------------------------------

struct BasketCase {
    std::string label;
    // Whether the item belongs to bob while alice stays current.
    bool ownedByBob;
};

std::ostream& operator<<(std::ostream& out, const BasketCase& test) {
    return out << test.label;
}

class BasketDeletionTest : public RecordDeletionTest, public ::testing::WithParamInterface<BasketCase> {};

TEST_P(BasketDeletionTest, AnItemTakesItsCopyAndItsOwnersDrawingOnly) {
    File* file = sharedDocument();
    ShareFile* item = file->shareFiles().front();
    const QString owner = GetParam().ownedByBob ? QStringLiteral("bob") : QStringLiteral("alice");
    // Ownership moves to bob without logging him in, so the removed drawing follows the item's
    // owner, not the current user.
    if (GetParam().ownedByBob) {
        item->setUser(m_bob);
    }
    const QString exported = item->localPath();
    const QString copysDrawing = drawing(QStringLiteral("sAlt42_1001_") + owner);
    const QString documentsDrawing = drawing(QStringLiteral("1001_") + owner);

    // The owner's drawing of the document itself, and the document's stored copy, must survive the
    // item.
    mainContext().deleteObject(item);
    ASSERT_FALSE(mainContext().save());
    EXPECT_FALSE(exists(exported));
    EXPECT_TRUE(drawingGone(copysDrawing));
    EXPECT_TRUE(QFileInfo::exists(documentsDrawing));
    EXPECT_TRUE(exists(file->filePath()));
}

INSTANTIATE_TEST_SUITE_P(Owners, BasketDeletionTest,
                         ::testing::Values(BasketCase{"currentUser", false}, BasketCase{"otherUser", true}),
                         [](const ::testing::TestParamInfo<BasketCase>& named) { return named.param.label; });

TEST_F(RecordDeletionTest, ACoverLosesBothImagesButKeepsItsFlag) {
    Thumbnail* cover = mainContext().insert<Thumbnail>();
    cover->setFilePath(storedFile(QStringLiteral("1001/cover.png")));
    cover->setSmallFilePath(storedFile(QStringLiteral("1001/cover-small.png")));
    cover->setDownloaded(true);
    const QString image = cover->filePath();
    const QString small = cover->smallFilePath();

    cover->deleteFile();
    // The images go once the change is saved.
    EXPECT_TRUE(exists(image));
    ASSERT_FALSE(mainContext().save().has_value());
    EXPECT_FALSE(exists(image));
    EXPECT_FALSE(exists(small));
    EXPECT_TRUE(cover->filePath().isEmpty());
    EXPECT_TRUE(cover->smallFilePath().isEmpty());
    EXPECT_TRUE(cover->downloaded());
    // Nothing left to remove: a second call changes nothing and logs nothing.
    cover->deleteFile();
}

TEST_F(RecordDeletionTest, ASharedCoverGoesWithItsLastDocument) {
    File* first = sharedDocument(1001);
    File* second = sharedDocument(1002);
    Thumbnail* cover = mainContext().insert<Thumbnail>();
    cover->setFilePath(storedFile(QStringLiteral("covers/shared.png")));
    first->setThumbnail(cover);
    second->setThumbnail(cover);
    const QString image = cover->filePath();
    ASSERT_FALSE(mainContext().save());

    // The first call leaves the cover and its image because the second document still uses them.
    // The documents themselves stay, as the final count of two shows.
    first->deleteWithThumbnails();
    ASSERT_FALSE(mainContext().save());
    EXPECT_EQ(store::records::count<Thumbnail>(), 1);
    EXPECT_TRUE(exists(image));

    second->deleteWithThumbnails();
    ASSERT_FALSE(mainContext().save());
    EXPECT_EQ(store::records::count<Thumbnail>(), 0);
    EXPECT_FALSE(exists(image));
    EXPECT_EQ(store::records::count<File>(), 2);
}

TEST_F(RecordDeletionTest, TheStoreFolderGoesOnlyWhenNoUserHasTheDocument) {
    File* file = sharedDocument();
    // The folder holding the stored copy, Documents/1001 for the default document.
    const QString folder = QFileInfo(Path::getAbsolutePath(file->filePath())).absolutePath();
    // With alice in the users relation the folder stays. Once she is removed the folder goes,
    // although both file states are still live, so only that relation counts here.
    file->addUsersObject(m_alice);
    file->deleteStoreFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());

    file->removeUsersObject(m_alice);
    file->deleteStoreFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Already gone: nothing to do.
    file->deleteStoreFolder();
}

// ---- stored paths that lead out of the container --------------------------------------------------------------

// How a record's stored path can name a file that is not the app's: the victim file must survive the deletion.
struct EscapeCase {
    const char* label;
    // Makes the stored path (and whatever links it needs) for a victim at `victim` in the outside folder, with the
    // container at `root`; `outsideDirectory` is the victim's folder.
    std::function<QString(const QString& root, const QString& outsideDirectory, const QString& victim)> storedPath;
};

// The ways a record owns files: each deletes the record (or drops its file) after giving it `storedPath`.
struct OwnerCase {
    const char* label;
    std::function<void(store::Context&, const QString& storedPath)> removeWithPath;
};

class EscapingPathTest : public RecordDeletionTest {
protected:
    void SetUp() override {
        RecordDeletionTest::SetUp();
        // The victims lie next to the test binary rather than under the system's temporary folder: a path with a
        // "tmp" component would be re-rooted into the container and so never reach them.
        m_outside =
            std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + QStringLiteral("/outside-XXXXXX"));
        ASSERT_TRUE(m_outside->isValid());
        const QStringList parts = m_outside->path().split(QLatin1Char('/'));
        // A tmp or Documents component in the build path would make the victim paths look like
        // container paths, so the test is skipped rather than run on a false premise.
        if (parts.contains(QStringLiteral("tmp")) || parts.contains(QStringLiteral("Documents"))) {
            GTEST_SKIP() << "the build folder has a tmp or Documents component";
        }
        // Saved because the working-folder case changes it; each loop round and TearDown put it
        // back.
        m_previousWorkingDirectory = QDir::currentPath();
    }

    void TearDown() override {
        QDir::setCurrent(m_previousWorkingDirectory);
        RecordDeletionTest::TearDown();
    }

    std::unique_ptr<QTemporaryDir> m_outside;
    QString m_previousWorkingDirectory;
};

TEST_F(EscapingPathTest, DeletingARecordNeverRemovesAFileOutsideTheContainer) {
    // Creates the parent folders, then a link at `at` pointing to `target`.
    const auto link = [](const QString& target, const QString& at) {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(at).absolutePath()));
        EXPECT_TRUE(QFile::link(target, at)) << at.toStdString();
    };
    // Each escape is paired with each owner below, 7 by 7 giving 49 rounds. The last escape names
    // a file inside the container's Library, which is the app's own but belongs to no record, so
    // it must survive too.
    const EscapeCase escapes[] = {
        {"absolutePathElsewhere", [](const QString&, const QString&, const QString& victim) { return victim; }},
        {"stepsUpOutOfDocuments",
         [](const QString& root, const QString&, const QString& victim) {
             // The relative part runs from the container's Documents folder to the victim, so the
             // stored path starts inside Documents but names the victim.
             return QStringLiteral("/Documents/../") +
                    QDir(root + QStringLiteral("/Documents")).relativeFilePath(victim);
         }},
        {"folderLinkedOutside",
         [&](const QString& root, const QString& outside, const QString& victim) {
             // Documents/66 is a link to the outside folder, so the stored path looks like an
             // ordinary Documents entry.
             link(outside, root + QStringLiteral("/Documents/66"));
             return QStringLiteral("/Documents/66/") + QFileInfo(victim).fileName();
         }},
        {"tmpFolderLinkedOutside",
         [&](const QString& root, const QString& outside, const QString& victim) {
             // The same through a tmp/cache link, given that tmp paths are re-rooted into the
             // container.
             link(outside, root + QStringLiteral("/tmp/cache"));
             return QStringLiteral("/tmp/cache/") + QFileInfo(victim).fileName();
         }},
        {"entryLinkedOutside",
         [&](const QString& root, const QString&, const QString& victim) {
             // Here the folder is real and only the entry itself is a link to the victim.
             link(victim, root + QStringLiteral("/Documents/67/entry.pdf"));
             return QStringLiteral("/Documents/67/entry.pdf");
         }},
        {"relativeToTheWorkingFolder",
         [](const QString&, const QString& outside, const QString& victim) {
             // A bare file name, with the working folder set to the victim's folder.
             QDir::setCurrent(outside);
             return QFileInfo(victim).fileName();
         }},
        {"libraryOfTheContainer", [](const QString& root, const QString&,
                                     const QString&) { return root + QStringLiteral("/Library/keep.bin"); }},
    };
    const OwnerCase owners[] = {
        {"document",
         [this](store::Context& context, const QString& path) {
             File* file = File::fileWithId(3001, m_german);
             file->setFilePath(path);
             context.deleteObject(file);
         }},
        {"documentForAllUsers",
         [this](store::Context&, const QString& path) {
             File* file = File::fileWithId(3002, m_german);
             file->setFilePath(path);
             file->deleteForAllUsers();
         }},
        {"asset",
         [](store::Context& context, const QString& path) {
             Resource* asset = context.insert<Resource>();
             asset->setPath(path);
             context.deleteObject(asset);
         }},
        {"cover",
         [](store::Context& context, const QString& path) {
             Thumbnail* cover = context.insert<Thumbnail>();
             cover->setFilePath(path);
             context.deleteObject(cover);
         }},
        {"smallCover",
         [](store::Context& context, const QString& path) {
             Thumbnail* cover = context.insert<Thumbnail>();
             cover->setSmallFilePath(path);
             context.deleteObject(cover);
         }},
        {"coverMovedOnTheServer",
         [](store::Context& context, const QString& path) {
             Thumbnail* cover = context.insert<Thumbnail>();
             cover->setFilePath(path);
             // The file is not deleted directly; a server update with a new file location is the
             // removal here.
             cover->setProperties(nlohmann::json{{"file_location", "https://cms.example/new.png"}, {"id", 5}});
         }},
        {"basketItem",
         [this](store::Context& context, const QString& path) {
             File* file = File::fileWithId(3003, m_german);
             ShareFile* item = ShareFile::createShareFileWithFile(file, {1}, path);
             context.deleteObject(item);
         }},
    };
    const QString root = core::Container::root();
    for (const EscapeCase& escape : escapes) {
        for (const OwnerCase& owner : owners) {
            SCOPED_TRACE(std::string(escape.label) + " / " + owner.label);
            // Victim and keep are written anew each round, so one round's failure cannot hide
            // behind another's.
            const QString victim = m_outside->filePath(QStringLiteral("victim.txt"));
            const QString keep = root + QStringLiteral("/Library/keep.bin");
            ASSERT_TRUE(testsupport::writeFile(victim, "not the app's"));
            ASSERT_TRUE(testsupport::writeFile(keep, "the app's own, but no record's"));
            const QString stored = escape.storedPath(root, m_outside->path(), victim);

            owner.removeWithPath(mainContext(), stored);
            ASSERT_FALSE(mainContext().save());
            // The working folder is restored right after the save, before the next round builds
            // its links.
            QDir::setCurrent(m_previousWorkingDirectory);
            EXPECT_TRUE(QFileInfo::exists(victim));
            EXPECT_TRUE(QFileInfo::exists(keep));
            // The next case starts from a container without the links of this one.
            for (const char* folder : {"/Documents/66", "/Documents/67", "/tmp/cache"}) {
                // Each link is removed first, so removeRecursively meets either nothing or a real
                // folder, such as Documents/67 holding only the linking entry.
                QFile::remove(root + QString::fromLatin1(folder));
                QDir(root + QString::fromLatin1(folder)).removeRecursively();
            }
            // All records go too, with a save, so every round starts from an empty store.
            store::records::deleteAll<ShareFile>();
            store::records::deleteAll<Thumbnail>();
            store::records::deleteAll<Resource>();
            store::records::deleteAll<File>();
            ASSERT_FALSE(mainContext().save());
        }
    }
}

TEST_F(EscapingPathTest, TheStoreFolderIsNotFollowedOutOfTheContainer) {
    const QString victim = m_outside->filePath(QStringLiteral("victim.txt"));
    ASSERT_TRUE(testsupport::writeFile(victim, "not the app's"));
    // Documents/3004, the folder a document with id 3004 uses, is made a link to the outside
    // folder.
    ASSERT_TRUE(QFile::link(m_outside->path(), core::Container::documentsPath() + QStringLiteral("/3004")));
    File* file = File::fileWithId(3004, m_german);
    // With no users, deleteStoreFolder goes ahead, as in the store-folder test above.
    ASSERT_TRUE(file->users().empty());

    file->deleteStoreFolder();
    EXPECT_TRUE(QFileInfo::exists(victim));
}

TEST_F(EscapingPathTest, FilesInsideTheContainerStillGoWithTheirRecords) {
    // A link inside the container to a file inside it is the record's entry like any other file.
    const QString target = storedFile(QStringLiteral("68/target.pdf"));
    const QString linked = QStringLiteral("/Documents/69/entry.pdf");
    ASSERT_TRUE(QDir().mkpath(core::Container::documentsPath() + QStringLiteral("/69")));
    ASSERT_TRUE(QFile::link(Path::getAbsolutePath(target), Path::getAbsolutePath(linked)));
    // A /tmp stored path is re-rooted into the container, so this cover file lies inside it and
    // must go.
    const QString inTmp = QStringLiteral("/tmp/cover.png");
    ASSERT_TRUE(testsupport::writeFile(Path::getAbsolutePath(inTmp), "png"));

    Resource* asset = mainContext().insert<Resource>();
    asset->setPath(linked);
    Thumbnail* cover = mainContext().insert<Thumbnail>();
    cover->setFilePath(inTmp);
    mainContext().deleteObject(asset);
    mainContext().deleteObject(cover);
    ASSERT_FALSE(mainContext().save());
    // The link entry itself is gone, while its target, another container file, stays.
    EXPECT_FALSE(QFileInfo(Path::getAbsolutePath(linked)).isSymLink());
    EXPECT_TRUE(exists(target));
    EXPECT_FALSE(exists(inTmp));
}

// ---- categories ----------------------------------------------------------------------------------------------------

TEST_F(RecordDeletionTest, ADeletedCategoryTakesOnlyTheDocumentsNothingElseLists) {
    // FileCategory is given this manager; TearDown resets it to null before the manager goes out
    // of scope.
    TimestampManager timestamps;
    FileCategory::setTimestampManager(&timestamps);
    FileCategory* leaving = FileCategory::fileCategoryWithID(1001, m_german);
    FileCategory* staying = FileCategory::fileCategoryWithID(1002, m_german);
    // Each category gets a timestamp, 17 and 18, so the deletion can be seen to reset its own
    // category's timestamp and leave the other's alone.
    timestamps.saveTimestamp(QStringLiteral("17"), QStringLiteral("1001"));
    timestamps.saveTimestamp(QStringLiteral("18"), QStringLiteral("1002"));

    File* onlyHere = sharedDocument(2001);
    File* alsoElsewhere = sharedDocument(2002);
    File* highlight = sharedDocument(2003);
    onlyHere->addCategoriesObject(leaving);
    alsoElsewhere->addCategoriesObject(leaving);
    alsoElsewhere->addCategoriesObject(staying);
    highlight->addCategoriesObject(leaving);
    highlight->setHighlightState(true);
    const QString onlyHeresCopy = onlyHere->filePath();
    const store::ObjectID onlyHeresID = onlyHere->objectID();
    ASSERT_FALSE(mainContext().save());

    // Deleting the category takes onlyHere, which nothing else lists. alsoElsewhere keeps its
    // other category, highlight loses its last category but stays as a highlight, and the leaving
    // category's timestamp becomes "0".
    mainContext().deleteObject(leaving);
    ASSERT_FALSE(mainContext().save());

    EXPECT_EQ(mainContext().existing<File>(onlyHeresID), nullptr);
    EXPECT_FALSE(exists(onlyHeresCopy));
    EXPECT_EQ(store::records::count<File>(), 2);
    EXPECT_EQ(alsoElsewhere->categories().size(), 1u);
    // A highlight is still listed by the highlights, so it stays.
    EXPECT_TRUE(highlight->categories().empty());
    EXPECT_FALSE(highlight->isDeleted());
    EXPECT_EQ(timestamps.timestampForCategoryID(QStringLiteral("1001")), QStringLiteral("0"));
    EXPECT_EQ(timestamps.timestampForCategoryID(QStringLiteral("1002")), QStringLiteral("18"));
}

TEST_F(RecordDeletionTest, ADocumentLeavingAListIsDeletedOnlyWhenNothingListsIt) {
    FileCategory* first = FileCategory::fileCategoryWithID(1001, m_german);
    FileCategory* second = FileCategory::fileCategoryWithID(1002, m_german);
    File* file = sharedDocument();
    file->addCategoriesObject(first);
    file->addCategoriesObject(second);
    file->setHighlightState(true);

    // After leaving the first category, the file is still listed by the second and as a highlight.
    file->removeCategoriesObject(first);
    EXPECT_FALSE(file->deleteIfUnlisted());
    EXPECT_FALSE(file->deleteIfUnlisted(first));
    file->setHighlightState(false);
    // Unhighlighted but still in second, so it stays.
    EXPECT_FALSE(file->deleteIfUnlisted());
    // second is still among the file's categories, so the category passed in is left out of the
    // count. With the highlight off, nothing else lists the file and it is deleted.
    EXPECT_TRUE(file->deleteIfUnlisted(second));
    EXPECT_TRUE(file->isDeleted());
}

}  // namespace
