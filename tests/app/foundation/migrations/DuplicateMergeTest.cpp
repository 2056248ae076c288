/*
 * Tests the merge of document and category records that share a cmsID into the later-modified
 * record. Each test builds records and files with helpers from MigrationTestWorld and the ones
 * below, saves, runs the merge, and then checks the records, user states, stored copies, drawings
 * and related objects that are left. Separate tests cover which stored copy the survivor keeps, a
 * copy of another server address, favourite folders, categories, and data with no duplicates.
 * Several tests also run the merge a second time to show it finds nothing more to do.
 */
#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/migrations/RemoveDuplicateFiles.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "tests/app/foundation/migrations/MigrationTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cmsID shared by the duplicate document records in these tests.
constexpr qint64 kMergedDocument = 42;

class DuplicateMergeTest : public MigrationTestWorld {
protected:
    // Fetches every File with this cmsID from the main context. After a merge the tests expect
    // exactly one.
    std::vector<File*> recordsOf(qint64 id) {
        return store::records::findAll<File>(store::Predicate::equal("cmsID", id), &mainContext());
    }

    // Scans the file's states in order and returns the first one for the user. It returns nullptr
    // when the user has none, which the tests use to show that a mark was dropped.
    FileState* stateOf(File* file, User* user) {
        for (FileState* state : file->fileStates()) {
            if (state->user() == user) {
                return state;
            }
        }
        return nullptr;
    }

    // The same stored path may be attached to two records, to test that an asset still named by
    // the survivor is kept.
    Resource* asset(File* file, const QString& storedPath) {
        Resource* resource = mainContext().insert<Resource>();
        resource->setPath(storedPath);
        resource->setDownloaded(true);
        file->addResourcesObject(resource);
        return resource;
    }

    // The folder belongs to m_alice in m_german and is marked synced, so it looks already known to
    // the server.
    FavoriteFolder* folder(const QString& title) {
        FavoriteFolder* made = mainContext().insert<FavoriteFolder>();
        made->setTitle(title);
        made->setUser(m_alice);
        made->setLocale(m_german);
        made->setSynced(true);
        return made;
    }

    // The state is also marked favourite, so that every state placed in a folder is a favourite.
    FavoriteFolderRelation* putInFolder(FileState* state, FavoriteFolder* into) {
        FavoriteFolderRelation* relation = mainContext().insert<FavoriteFolderRelation>();
        relation->setFileState(state);
        relation->setFolder(into);
        relation->setSynced(true);
        state->setFavorite(true);
        return relation;
    }
};

// Only the older record has the copy, yet the newer one (day 2) survives. It takes over the copy
// and loses its update-available flag. Alice's read mark and Bob's pretend-deletion move onto the
// survivor's states for those users. Carol's favourite and the ownerless state go with the older
// record. The share item, its drawing and the bookmark move over, while an asset used only by the
// older record is deleted.
TEST_F(DuplicateMergeTest, TheLaterModifiedRecordKeepsTheCopyTheDrawingsAndTheUsersWork) {
    User* carol = User::userWithID(3, QStringLiteral("carol"));
    File* older = documentRecord(kMergedDocument, at(1));
    File* newer = documentRecord(kMergedDocument, at(2));
    const QString copy = storedFile(QStringLiteral("42/report.pdf"));
    older->setFilePath(copy);
    older->setDownloaded(true);
    newer->setUpdateAvailable(true);
    const QString sharedAsset = storedFile(QStringLiteral("42/slide.png"));
    const QString oldOnlyAsset = storedFile(QStringLiteral("42/retired.png"));
    asset(older, sharedAsset);
    asset(older, oldOnlyAsset);
    asset(newer, sharedAsset);
    ASSERT_FALSE(mainContext().save());

    newer->addFileStateForUser(m_alice);
    newer->addFileStateForUser(m_bob);
    older->addFileStateForUser(m_alice)->setRead(true);
    older->addFileStateForUser(m_bob)->setPretendDeletion(true);
    // The survivor has no state for carol: her mark has nowhere to go.
    older->addFileStateForUser(carol)->setFavorite(true);
    // A state that lost its user must not become the current user's favourite.
    FileState* ownerless = mainContext().insert<FileState>();
    ownerless->setFile(older);
    ownerless->setFavorite(true);
    ownerless->setPretendDeletion(true);

    // The share item's drawing is named from its salt, the document id and the user, as
    // "sAlt42_42_alice".
    ShareFile* item = ShareFile::createShareFileWithFile(older, {1}, storedFile(QStringLiteral("export/copy.pdf")));
    item->setRedliningSalt(QStringLiteral("sAlt42"));
    Bookmark* bookmark = mainContext().insert<Bookmark>();
    bookmark->setName(QStringLiteral("Prices"));
    bookmark->setFile(older);
    ASSERT_FALSE(mainContext().save());
    // Drawings are named by document id and user, not by record, so removing the older record must
    // leave them in place.
    const QString alicesDrawing = drawing(QStringLiteral("42_alice"));
    const QString bobsDrawing = drawing(QStringLiteral("42_bob"));
    const QString itemsDrawing = drawing(QStringLiteral("sAlt42_42_alice"));
    // The id is kept to prove that the survivor is the same record as before, not a newly made
    // one.
    const store::ObjectID survivorID = newer->objectID();

    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFiles());

    const std::vector<File*> left = recordsOf(kMergedDocument);
    ASSERT_EQ(left.size(), 1u);
    File* survivor = left.front();
    EXPECT_EQ(survivor->objectID(), survivorID);
    // The merge must save its own work and leave nothing pending in the context.
    EXPECT_FALSE(survivor->hasChanges());
    EXPECT_TRUE(survivor->downloaded());
    EXPECT_FALSE(survivor->updateAvailable());
    EXPECT_EQ(survivor->filePath(), copy);
    EXPECT_TRUE(exists(copy));
    EXPECT_TRUE(QFileInfo::exists(alicesDrawing));
    EXPECT_TRUE(QFileInfo::exists(bobsDrawing));
    EXPECT_TRUE(exists(sharedAsset));
    EXPECT_FALSE(exists(oldOnlyAsset));

    EXPECT_TRUE(stateOf(survivor, m_alice)->read());
    EXPECT_FALSE(stateOf(survivor, m_alice)->favorite());
    EXPECT_FALSE(stateOf(survivor, m_alice)->pretendDeletion());
    EXPECT_TRUE(stateOf(survivor, m_bob)->pretendDeletion());
    EXPECT_FALSE(stateOf(survivor, m_bob)->read());
    EXPECT_EQ(stateOf(survivor, carol), nullptr);
    // Only Alice's and Bob's states on the survivor remain; Carol's and the ownerless one were
    // deleted.
    EXPECT_EQ(store::records::count<FileState>(), 2);

    ASSERT_EQ(survivor->shareFiles().size(), 1u);
    EXPECT_TRUE(exists(survivor->shareFiles().front()->localPath()));
    EXPECT_TRUE(QFileInfo::exists(itemsDrawing));
    ASSERT_EQ(survivor->bookmarks().size(), 1u);
    EXPECT_EQ(survivor->bookmarks().front()->name(), QStringLiteral("Prices"));

    // A second run finds nothing to merge and changes nothing.
    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFiles());
    // Nothing pending after the second run means it neither created nor changed records.
    EXPECT_FALSE(mainContext().hasChanges());
    EXPECT_EQ(recordsOf(kMergedDocument).size(), 1u);
    EXPECT_TRUE(exists(copy));
}

// One case of the stored copy named by the older record. write says whether a file is created,
// bytes is its content, and downloadedAfter is what the survivor should report afterwards.
struct CopyCase {
    std::string label;
    bool write;
    std::string bytes;
    bool downloadedAfter;
};

// Prints the label, which gtest shows in its output for a failing case.
std::ostream& operator<<(std::ostream& out, const CopyCase& test) {
    return out << test.label;
}

class MergedCopyTest : public DuplicateMergeTest, public ::testing::WithParamInterface<CopyCase> {};

// The copy is usable only when its file exists and is not empty. In the "empty" and "missing"
// cases the survivor ends without a path and not downloaded.
TEST_P(MergedCopyTest, TheSurvivorCountsAsDownloadedOnlyWithAUsableCopy) {
    const CopyCase& test = GetParam();
    File* older = documentRecord(kMergedDocument, at(1));
    documentRecord(kMergedDocument, at(2));
    // This is the stored path that storedFile(QStringLiteral("42/report.pdf")) writes to, the same
    // form the stored lambda below builds.
    const QString path = QStringLiteral("/Documents/42/report.pdf");
    if (test.write) {
        storedFile(QStringLiteral("42/report.pdf"), test.bytes);
    }
    older->setFilePath(path);
    older->setDownloaded(true);
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFiles());
    const std::vector<File*> left = recordsOf(kMergedDocument);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front()->downloaded(), test.downloadedAfter);
    EXPECT_EQ(left.front()->filePath(), test.downloadedAfter ? path : QString());
    // An empty copy that no record keeps is not left behind.
    EXPECT_EQ(exists(path), test.downloadedAfter);
}

// The labels become test name suffixes through the lambda, so each must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Copies, MergedCopyTest,
                         ::testing::Values(CopyCase{"present", true, "%PDF", true}, CopyCase{"empty", true, "", false},
                                           CopyCase{"missing", false, "", false}),
                         [](const ::testing::TestParamInfo<CopyCase>& named) { return named.param.label; });

// The older record's copy belongs to a different file URL, so the survivor keeps its own copy. The
// older copy, which no remaining record names, is deleted.
TEST_F(DuplicateMergeTest, ACopyOfAnotherLocationIsNotTakenOver) {
    File* older = documentRecord(kMergedDocument, at(1));
    File* newer = documentRecord(kMergedDocument, at(2));
    older->setFileURL(QStringLiteral("https://cms.example/files/42-old.pdf"));
    const QString oldCopy = storedFile(QStringLiteral("42/old.pdf"));
    older->setFilePath(oldCopy);
    older->setDownloaded(true);
    const QString newCopy = storedFile(QStringLiteral("42/report.pdf"));
    newer->setFilePath(newCopy);
    newer->setDownloaded(true);
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFiles());
    File* survivor = recordsOf(kMergedDocument).front();
    EXPECT_EQ(survivor->filePath(), newCopy);
    EXPECT_TRUE(survivor->downloaded());
    EXPECT_TRUE(exists(newCopy));
    // The outdated copy was the duplicate's alone.
    EXPECT_FALSE(exists(oldCopy));
}

// Records of one document at one server address, each possibly with a stored copy of its own. The survivor keeps
// the newest usable copy; every other copy that no remaining record names is removed, and none that one names is.
struct SharedAddressCase {
    // Used as the test name suffix and in failure output.
    std::string label;
    // Per record, in the order they are inserted: day of its modification and its stored copy ("" for none;
    // "!" before the name writes an empty file). Records with a copy count as downloaded.
    std::vector<std::pair<int, std::string>> records;
    std::string survivorCopy;  // "" when the survivor ends without one
    // Stored names that must not exist on disk after the merge.
    std::vector<std::string> removed;
};

std::ostream& operator<<(std::ostream& out, const SharedAddressCase& test) {
    return out << test.label;
}

class SharedAddressTest : public DuplicateMergeTest, public ::testing::WithParamInterface<SharedAddressCase> {};

// Each copy is written with content that includes its name, so no two usable copies are alike. A
// name starting with "!" writes an empty file, and the record still points at it as downloaded.
TEST_P(SharedAddressTest, TheSurvivorKeepsTheNewestCopyAndNoCopyIsLeftUnused) {
    const SharedAddressCase& test = GetParam();
    const auto stored = [](const std::string& name) {
        return QStringLiteral("/Documents/42/%1").arg(QString::fromStdString(name));
    };
    for (const auto& [day, copy] : test.records) {
        File* record = documentRecord(kMergedDocument, at(day));
        if (copy.empty()) {
            continue;
        }
        // front() is safe here because empty names were skipped above.
        const bool empty = copy.front() == '!';
        const std::string name = empty ? copy.substr(1) : copy;
        storedFile(QStringLiteral("42/%1").arg(QString::fromStdString(name)), empty ? "" : "%PDF " + name);
        record->setFilePath(stored(name));
        record->setDownloaded(true);
    }
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFiles());
    const std::vector<File*> left = recordsOf(kMergedDocument);
    ASSERT_EQ(left.size(), 1u);
    File* survivor = left.front();
    EXPECT_FALSE(survivor->hasChanges());
    if (test.survivorCopy.empty()) {
        EXPECT_FALSE(survivor->downloaded());
        EXPECT_EQ(survivor->filePath(), QString());
    } else {
        EXPECT_TRUE(survivor->downloaded());
        EXPECT_EQ(survivor->filePath(), stored(test.survivorCopy));
        EXPECT_TRUE(exists(stored(test.survivorCopy)));
    }
    for (const std::string& name : test.removed) {
        EXPECT_FALSE(exists(stored(name))) << name;
    }
}

// For example, in "the_newest_copy_is_empty" the day-2 record survives but its copy is empty, so
// it takes over old.pdf and new.pdf is deleted. In "one_copy_shared_by_two" the day-3 record
// survives with new.pdf, which the day-2 duplicate also named; new.pdf therefore stays and only
// old.pdf goes.
INSTANTIATE_TEST_SUITE_P(
    Copies, SharedAddressTest,
    ::testing::Values(
        SharedAddressCase{"newer_and_older_copy", {{1, "old.pdf"}, {2, "new.pdf"}}, "new.pdf", {"old.pdf"}},
        SharedAddressCase{"newer_copy_inserted_first", {{2, "new.pdf"}, {1, "old.pdf"}}, "new.pdf", {"old.pdf"}},
        SharedAddressCase{"only_the_older_has_one", {{1, "old.pdf"}, {2, ""}}, "old.pdf", {}},
        // The oldest record comes first in the store, so it is the first other record of the one that shares the
        // survivor's copy.
        SharedAddressCase{
            "one_copy_shared_by_two", {{1, "old.pdf"}, {3, "new.pdf"}, {2, "new.pdf"}}, "new.pdf", {"old.pdf"}},
        SharedAddressCase{
            "an_older_copy_shared_by_two", {{1, "old.pdf"}, {3, "new.pdf"}, {2, "old.pdf"}}, "new.pdf", {"old.pdf"}},
        SharedAddressCase{"the_newest_copy_is_empty", {{1, "old.pdf"}, {2, "!new.pdf"}}, "old.pdf", {"new.pdf"}},
        SharedAddressCase{"every_copy_is_empty", {{1, "!old.pdf"}, {2, "!new.pdf"}}, "", {"old.pdf", "new.pdf"}}),
    [](const ::testing::TestParamInfo<SharedAddressCase>& named) { return named.param.label; });

// Both states are in "Offers", and only the merged one is in "Visits". Afterwards the kept state
// has each folder once. That leaves two relations in all, so the merged state's duplicate "Offers"
// relation was deleted rather than moved.
TEST_F(DuplicateMergeTest, TheSurvivorKeepsItsFavouriteFoldersAndGainsTheDuplicates) {
    FavoriteFolder* offers = folder(QStringLiteral("Offers"));
    FavoriteFolder* visits = folder(QStringLiteral("Visits"));
    File* older = documentRecord(kMergedDocument, at(1));
    File* newer = documentRecord(kMergedDocument, at(2));
    ASSERT_FALSE(mainContext().save());
    FileState* kept = newer->addFileStateForUser(m_alice);
    FileState* merged = older->addFileStateForUser(m_alice);
    putInFolder(kept, offers);
    putInFolder(merged, offers);
    FavoriteFolderRelation* moved = putInFolder(merged, visits);
    ASSERT_FALSE(mainContext().save());

    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFiles());
    EXPECT_TRUE(kept->favorite());
    std::vector<FavoriteFolder*> folders = kept->favFolders();
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_NE(std::find(folders.begin(), folders.end(), offers), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), visits), folders.end());
    EXPECT_EQ(kept->folderRelations().size(), 2u);
    // Moved with its sync state: the server already knows this relation.
    EXPECT_EQ(moved->fileState(), kept);
    EXPECT_TRUE(moved->synced());
    EXPECT_EQ(store::records::count<FavoriteFolderRelation>(), 2);
}

// The days-1 and 2 categories of id 70 in the current locale are merged into the day-2 one. The
// day-3 category of the same id in the English locale is left alone although it is the newest. The
// survivor lists documents 100, 101 and 102, with 102 counted once although it was in both.
TEST_F(DuplicateMergeTest, TwoCategoriesOfOneIdBecomeTheLaterModifiedWithTheDocumentsOfBoth) {
    Locale* english = addLocale(m_alice, 8, QStringLiteral("en"));
    FileCategory* older = categoryRecord(70, QStringLiteral("Brochures"), at(1));
    FileCategory* newer = categoryRecord(70, QStringLiteral("Brochures"), at(2));
    FileCategory* otherLocale = categoryRecord(70, QStringLiteral("Brochures"), at(3));
    otherLocale->setLocale(english);
    otherLocale->setLocaleID(8);
    File* onlyOlder = documentRecord(100, at(1));
    File* onlyNewer = documentRecord(101, at(1));
    File* both = documentRecord(102, at(1));
    onlyOlder->addCategoriesObject(older);
    onlyNewer->addCategoriesObject(newer);
    both->addCategoriesObject(older);
    both->addCategoriesObject(newer);
    ASSERT_FALSE(mainContext().save());
    // The first argument is the timestamp and the second the category id, as
    // timestampForCategoryID reads them back: 70 holds "17" and 71 holds "18".
    m_timestamps->saveTimestamp(QStringLiteral("17"), QStringLiteral("70"));
    m_timestamps->saveTimestamp(QStringLiteral("18"), QStringLiteral("71"));
    const store::ObjectID olderID = older->objectID();

    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFilesAndCategories(*m_timestamps));

    EXPECT_EQ(mainContext().existing<FileCategory>(olderID), nullptr);
    EXPECT_FALSE(newer->isDeleted());
    EXPECT_EQ(newer->files().size(), 3u);
    EXPECT_EQ(store::records::count<File>(), 3);
    // Only the current locale is merged.
    EXPECT_FALSE(otherLocale->isDeleted());
    EXPECT_EQ(store::records::count<FileCategory>(), 2);
    // The merged category's timestamp is reset to "0", while category 71, which took no part in
    // the merge, keeps "18".
    EXPECT_EQ(m_timestamps->timestampForCategoryID(QStringLiteral("70")), QStringLiteral("0"));
    EXPECT_EQ(m_timestamps->timestampForCategoryID(QStringLiteral("71")), QStringLiteral("18"));
    EXPECT_FALSE(mainContext().hasChanges());
}

// One record of 42 and one category of 70 are not duplicates. The run must leave the record, its
// copy and its drawing untouched and save nothing.
TEST_F(DuplicateMergeTest, WithoutDuplicatesNothingChanges) {
    File* file = documentRecord(kMergedDocument, at(1));
    const QString copy = storedFile(QStringLiteral("42/report.pdf"));
    file->setFilePath(copy);
    file->setDownloaded(true);
    categoryRecord(70, QStringLiteral("Brochures"));
    ASSERT_FALSE(mainContext().save());
    const QString drawn = drawing(QStringLiteral("42_alice"));

    ASSERT_TRUE(RemoveDuplicateFiles::removeDuplicateFilesAndCategories(*m_timestamps));
    EXPECT_FALSE(mainContext().hasChanges());
    EXPECT_TRUE(file->downloaded());
    EXPECT_TRUE(exists(copy));
    EXPECT_TRUE(QFileInfo::exists(drawn));
}

}  // namespace
