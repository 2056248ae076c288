// Every way a record lets its files on disk go saves first and removes the files after: a save the store refuses (a
// full disk, played here by triggers) leaves the records and their files as they were, and the next successful save
// removes them. Also: the documents a deleted category takes along take every user's drawings.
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
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace removalorder {
namespace {

// The document every case builds and acts on; the category test adds kOtherDocumentID as a second
// document that a second category also holds.
constexpr qint64 kDocumentID = 2001;
constexpr qint64 kOtherDocumentID = 2002;

// The files a document may own, by the name the cases use.
enum class Owned { Copy, Asset, Cover, AlicesDrawing, BobsDrawing, BasketCopy };

// Names printed in failure messages so a failing check says which file it was about. A new Owned
// value needs an entry here, because map::at throws on a missing key.
const std::map<Owned, const char*> kOwnedNames = {
    {Owned::Copy, "copy"},
    {Owned::Asset, "asset"},
    {Owned::Cover, "cover"},
    {Owned::AlicesDrawing, "alice's drawing"},
    {Owned::BobsDrawing, "bob's drawing"},
    {Owned::BasketCopy, "basket copy"},
};

class StoredFileRemovalOrderTest : public FoundationTestWorld {
protected:
    // Builds a world with alice logged in, bob known only as a user record, and locale 7 ("de")
    // for alice. Every document and category below is made in that locale.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        // The container must exist before any stored file is made, because storedFile and Path
        // resolve paths under documentsPath.
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        m_bob = User::userWithID(2, QStringLiteral("bob"));
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_locale = addLocale(m_alice, 7, QStringLiteral("de"));
    }

    // Writes "bytes" under the documents folder and answers the relative form that records keep.
    // Path::getAbsolutePath turns it back into the real path for the existence checks.
    QString storedFile(const QString& relative) {
        const QString absolute = QDir(core::Container::documentsPath()).filePath(relative);
        EXPECT_TRUE(testsupport::writeFile(absolute, "bytes"));
        return Path::getRelativePath(absolute);
    }

    // Writes a one-entry property list at the path the redlining manager gives for `id`, and
    // answers that absolute path. No record points at these files; only the id passed in ties a
    // drawing to a document and a user.
    static QString drawing(const QString& id) {
        const QString path = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(id);
        EXPECT_TRUE(propertylist::writeFile(path, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}}));
        return path;
    }

    // A downloaded document of alice only (bob drew on it once), in category `category`, with a copy, an asset, a
    // cover with its image, both users' drawings and a basket item of alice's; saved. Answers where each file is.
    std::map<Owned, QString> storedDocument(qint64 id, FileCategory* category) {
        File* file = File::fileWithId(id, m_locale);
        const QString folder = QString::number(id);
        file->setFilePath(storedFile(folder + QStringLiteral("/report.pdf")));
        file->setFileURL(QStringLiteral("https://cms.example/report-%1.pdf").arg(id));
        // A fixed modification time, earlier than the time_modified the new-version case sends.
        file->setModified(QDateTime::fromSecsSinceEpoch(1'700'000'000));
        file->setDownloaded(true);
        // Only alice gets a file state and membership. Bob's drawing is his only trace on this
        // document, which is why only the removals for all users take it.
        file->addFileStateForUser(m_alice);
        file->addUsersObject(m_alice);
        Resource* asset = mainContext().insert<Resource>();
        asset->setPath(storedFile(folder + QStringLiteral("/slide.png")));
        asset->setDownloaded(true);
        file->addResourcesObject(asset);
        Thumbnail* cover = mainContext().insert<Thumbnail>();
        cover->setFileURL(QStringLiteral("https://cms.example/cover-%1.png").arg(id));
        cover->setFilePath(storedFile(folder + QStringLiteral("/cover.png")));
        file->setThumbnail(cover);
        ShareFile* item =
            ShareFile::createShareFileWithFile(file, {1}, storedFile(folder + QStringLiteral("/export.pdf")));
        item->setRedliningSalt(QStringLiteral("sAlt77"));
        // `category` may be null; the document then belongs to no category.
        if (category) {
            category->addFilesObject(file);
        }
        // The save happens before the drawings are written: the map below is built only after it.
        // Once this returns, all six files exist.
        EXPECT_FALSE(mainContext().save().has_value());
        return {
            {Owned::Copy, Path::getAbsolutePath(file->filePath())},
            {Owned::Asset, Path::getAbsolutePath(asset->path())},
            {Owned::Cover, Path::getAbsolutePath(cover->filePath())},
            {Owned::AlicesDrawing, drawing(QStringLiteral("%1_alice").arg(id))},
            {Owned::BobsDrawing, drawing(QStringLiteral("%1_bob").arg(id))},
            {Owned::BasketCopy, Path::getAbsolutePath(item->localPath())},
        };
    }

    // Saves the category at once, so it is in the store before documents are added to it. It is
    // re-created under the same id after each case's cleanup.
    FileCategory* category(qint64 id) {
        FileCategory* made = FileCategory::fileCategoryWithID(id, m_locale);
        EXPECT_FALSE(mainContext().save().has_value());
        return made;
    }

    // Triggers that refuse every write to the tables a removal touches, as a full disk would refuse the save.
    bool refuseWrites(bool refuse) {
        Error error;
        // A separate connection to the same database file, so the triggers it creates also hit the
        // store's own next write.
        auto connection = store::Connection::open(m_folder.filePath(QStringLiteral("Database.sqlite")), &error);
        if (!connection) {
            return false;
        }
        // Six tables times three statements makes 18 triggers. RAISE(ABORT) fails the statement,
        // so the store's save reports an error.
        for (const char* table : {"File", "FileState", "Resource", "Thumbnail", "ShareFile", "FileCategory"}) {
            for (const char* what : {"INSERT", "UPDATE", "DELETE"}) {
                const QString name =
                    QStringLiteral("refuse_%1_%2").arg(QString::fromLatin1(table), QString::fromLatin1(what));
                const QString sql =
                    refuse ? QStringLiteral(
                                 "CREATE TRIGGER %1 BEFORE %2 ON \"%3\" BEGIN SELECT RAISE(ABORT, 'full'); "
                                 "END")
                                 .arg(name, QString::fromLatin1(what), QString::fromLatin1(table))
                           : QStringLiteral("DROP TRIGGER %1").arg(name);
                // Stops at the first failing statement; triggers already created stay in place.
                if (!connection->execute(sql)) {
                    return false;
                }
            }
        }
        return true;
    }

    User* m_alice = nullptr;
    User* m_bob = nullptr;
    Locale* m_locale = nullptr;
};

// Answers nullptr once no record with that cmsID is left, which is how the category test checks
// that a document is gone.
File* documentWithID(qint64 id) {
    return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(id));
}

// Every operation that lets stored files go. A new one belongs in this table.
TEST_F(StoredFileRemovalOrderTest, EveryRemovalOfStoredFilesWaitsForItsSave) {
    // `removed` lists the files that must be gone after the successful save. Every other Owned
    // file must survive it.
    struct Case {
        const char* name;
        std::function<void(File&, FileCategory&)> act;
        std::vector<Owned> removed;
    };
    // Compare the withdraw cases: withdrawing from the current user takes alice's drawing and
    // basket copy but keeps bob's drawing. Withdrawing from all users takes both drawings. Only a
    // new version or a moved cover takes the cover.
    const Case cases[] = {
        {"the user removes the document from the device (sync screen row)",
         [](File& file, FileCategory&) { file.deleteFile(); },
         {Owned::Copy, Owned::Asset}},
        {"delete all on the sync screen",
         [](File& file, FileCategory&) {
             // While writes are refused, the expectation is that this answers false.
             EXPECT_FALSE(File::deleteStoredCopiesOfCurrentUser(*file.managedObjectContext(), 200));
         },
         {Owned::Copy, Owned::Asset}},
        {"the viewer finds the copy damaged",
         [](File& file, FileCategory&) { file.deleteForAllUsers(); },
         {Owned::Copy}},
        {"the server withdraws the document from the current user",
         [](File& file, FileCategory&) { file.withdrawFromCurrentUser(); },
         {Owned::Copy, Owned::Asset, Owned::AlicesDrawing, Owned::BasketCopy}},
        {"the server deletes the document",
         [](File& file, FileCategory&) { file.withdrawFromAllUsers(); },
         {Owned::Copy, Owned::Asset, Owned::AlicesDrawing, Owned::BobsDrawing, Owned::BasketCopy}},
        {"the server deletes the document's only category",
         [](File& file, FileCategory& held) { file.managedObjectContext()->deleteObject(&held); },
         {Owned::Copy, Owned::Asset, Owned::AlicesDrawing, Owned::BobsDrawing, Owned::BasketCopy}},
        {"a list no longer names the document",
         [](File& file, FileCategory& held) {
             // Taking the document out of its only category first leaves it unlisted, so
             // deleteIfUnlisted is expected to answer true.
             held.removeFilesObject(&file);
             EXPECT_TRUE(file.deleteIfUnlisted());
         },
         {Owned::Copy, Owned::Asset, Owned::AlicesDrawing, Owned::BasketCopy}},
        {"the record is deleted (reset)",
         [](File& file, FileCategory&) { file.managedObjectContext()->deleteObject(&file); },
         {Owned::Copy, Owned::Asset, Owned::AlicesDrawing, Owned::BasketCopy}},
        {"the server sends a new version",
         [](File& file, FileCategory&) {
             // A new location and a later time_modified. The copy, asset and cover are expected to
             // go; the drawings and basket copy are expected to stay.
             file.setProperties({{"id", kDocumentID},
                                 {"file_location", "https://cms.example/report-new.pdf"},
                                 {"time_modified", "2026-04-01 08:00:00"}});
         },
         {Owned::Copy, Owned::Asset, Owned::Cover}},
        {"the cover moves",
         [](File& file, FileCategory&) {
             // Only the cover's location changes, so only the cover file is expected to go.
             file.thumbnail()->setProperties({{"id", 5}, {"file_location", "https://cms.example/cover-new.png"}});
         },
         {Owned::Cover}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileCategory* held = category(3);
        const std::map<Owned, QString> files = storedDocument(kDocumentID, held);

        // Refusal starts only after storedDocument has saved, so the setup writes go through.
        ASSERT_TRUE(refuseWrites(true));
        File* file = documentWithID(kDocumentID);
        ASSERT_NE(file, nullptr);
        c.act(*file, *held);
        // has_value means the save failed. Every file must still be on disk after the refused
        // save.
        EXPECT_TRUE(mainContext().save().has_value());
        for (const auto& [owned, path] : files) {
            EXPECT_TRUE(QFileInfo::exists(path)) << kOwnedNames.at(owned) << " went before its save";
        }
        {
            // What the store holds still says the document is stored, and its copy is there.
            auto reader = storeRef().newPrivateContext();
            // A private context reads what the store really holds, not the main context's unsaved
            // changes.
            File* saved =
                reader->fetchFirst<File>(File::fetchRequest().where(store::Predicate::equal("cmsID", kDocumentID)));
            ASSERT_NE(saved, nullptr);
            EXPECT_TRUE(saved->downloaded());
            EXPECT_TRUE(QFileInfo::exists(Path::getAbsolutePath(saved->filePath())));
        }

        // With the triggers dropped, the same main context is saved again with its pending
        // changes. Now exactly the `removed` files must be gone.
        ASSERT_TRUE(refuseWrites(false));
        ASSERT_FALSE(mainContext().save().has_value());
        for (const auto& [owned, path] : files) {
            const bool expectedGone = std::find(c.removed.begin(), c.removed.end(), owned) != c.removed.end();
            EXPECT_EQ(!QFileInfo::exists(path), expectedGone) << kOwnedNames.at(owned);
        }

        // A clean slate for the next case.
        for (File* left : store::records::findAll<File>()) {
            mainContext().deleteObject(left);
        }
        for (FileCategory* left : store::records::findAll<FileCategory>()) {
            mainContext().deleteObject(left);
        }
        for (Thumbnail* left : store::records::findAll<Thumbnail>()) {
            mainContext().deleteObject(left);
        }
        ASSERT_FALSE(mainContext().save().has_value());
        for (const auto& [owned, path] : files) {
            QFile::remove(path);
        }
    }
}

// The server deleted a category: a document only it held leaves the device with every user's drawings; a document
// another category still holds keeps them all.
TEST_F(StoredFileRemovalOrderTest, ADeletedCategoryTakesEveryUsersDrawingsOfTheDocumentsOnlyItHeld) {
    FileCategory* deleted = category(3);
    FileCategory* kept = category(4);
    // Document 2001 is held only by category 3; document 2002 is held by categories 3 and 4.
    const std::map<Owned, QString> only = storedDocument(kDocumentID, deleted);
    const std::map<Owned, QString> shared = storedDocument(kOtherDocumentID, deleted);
    // documentWithID must find 2002 here, since its record was saved by storedDocument.
    kept->addFilesObject(documentWithID(kOtherDocumentID));
    ASSERT_FALSE(mainContext().save().has_value());

    // Deleting category 3 is expected to delete record 2001 and both users' drawings of it.
    // Document 2002 keeps all six files, because category 4 still holds it.
    mainContext().deleteObject(deleted);
    ASSERT_FALSE(mainContext().save().has_value());

    EXPECT_EQ(documentWithID(kDocumentID), nullptr);
    EXPECT_FALSE(QFileInfo::exists(only.at(Owned::AlicesDrawing)));
    EXPECT_FALSE(QFileInfo::exists(only.at(Owned::BobsDrawing)));
    EXPECT_FALSE(QFileInfo::exists(only.at(Owned::Copy)));
    ASSERT_NE(documentWithID(kOtherDocumentID), nullptr);
    for (const auto& [owned, path] : shared) {
        EXPECT_TRUE(QFileInfo::exists(path)) << kOwnedNames.at(owned);
    }
}

}  // namespace
}  // namespace removalorder
