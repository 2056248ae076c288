/*
 * Tests the startup migration sequence as a whole and several of its migrations one at a time.
 * Each migration is expected to set a done flag in the standard UserDefaults, and a start skips
 * every migration whose flag is set. leaveOldData plants one piece of old data per migration, and
 * witnesses() reports which of those pieces remain. This lets the tests show which migrations ran
 * on a first start, a second start, a start with one flag removed, and a repeated interrupted
 * start. Further tests cover the drawing renames, retired and nameless categories, documents
 * without categories, and locales that share an id.
 */
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/migrations/CustomMigrations.h"
#include "app/foundation/migrations/FileCategoryMigration.h"
#include "app/foundation/migrations/FixDuplicateLocales.h"
#include "app/foundation/migrations/RedliningMigration.h"
#include "app/foundation/migrations/RemoveDuplicateFiles.h"
#include "app/foundation/migrations/RemoveFilesWithoutCategoryMigration.h"
#include "app/foundation/migrations/ResetTimestamp.h"
#include "platform/core/UserDefaults.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "tests/app/foundation/migrations/MigrationTestWorld.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The flags that a full start is expected to set. A new migration would need its flag here and a
// field in Witnesses for the tests to cover it.
const QStringList kAllFlags = {
    QStringLiteral("REDLINING_MIGRATION_DONE"),
    QStringLiteral("FILECATEGORY_MIGRATION_DONE"),
    QStringLiteral("DUPLICATE_FILES_MIGRATION_DONE"),
    QStringLiteral("RESET_TIMESTAMPS_v2.6.8"),
    QStringLiteral("FILES_WITHOUT_CATEGORY_MIGRATION_DONE"),
    QStringLiteral("FIX_DUPLICATE_LOCALES_DONE"),
};

// The tests read and remove flags in the standard defaults, which is where the migrations are
// expected to write them.
core::UserDefaults& migrationDefaults() {
    return core::UserDefaults::standard();
}

// Whether each piece of old data that one migration takes away is still there.
struct Witnesses {
    // The drawing under the old name "42", which has no user part, is still on disk.
    bool oldDrawing;
    // Category 71, with locale id 0, still exists.
    bool retiredCategory;
    // Document 43 still has more than one record.
    bool duplicateDocument;
    // Category 70's timestamp is anything but "0".
    bool timestamp;
    // Document 44, which has no category, still exists.
    bool uncategorisedDocument;
    // More than one locale still has cmsID 9.
    bool duplicateLocale;
};

class MigrationRunTest : public MigrationTestWorld {
protected:
    // Runs the whole sequence with the fixture's timestamps, the way an app start would.
    void start() { CustomMigrations::performMigrations(*m_timestamps); }

    // Counts by entity name through a fetch request, so one helper serves files, categories and
    // locales.
    int countWithID(const QString& entity, qint64 id) {
        return mainContext().count(store::FetchRequest(entity).where(store::Predicate::equal("cmsID", id)));
    }

    // One piece of old data for each migration to find, in a category with a name so that only its own
    // migration touches it.
    void leaveOldData() {
        // This category has a name and lists document 42 and both records of 43, so only their own
        // migrations remove them.
        FileCategory* listed = categoryRecord(70, QStringLiteral("Brochures"));
        File* drawn = documentRecord(42, at(1));
        drawn->addUsersObject(m_alice);
        drawn->addCategoriesObject(listed);
        drawing(QStringLiteral("42"));
        FileCategory* retired = categoryRecord(71, QStringLiteral("Retired"));
        // Locale id 0 is what marks this category for the category migration; its documents are
        // not touched here.
        retired->setLocaleID(0);
        // Two records of 43 on days 1 and 2, both in a named category, are left for the duplicate
        // merge alone.
        for (const int day : {1, 2}) {
            documentRecord(43, at(day))->addCategoriesObject(listed);
        }
        documentRecord(44, at(1));
        // Two locales with cmsID 9 are left for the locale merge.
        for (int copy = 0; copy < 2; ++copy) {
            Locale* twin = mainContext().insert<Locale>();
            twin->setCmsID(9);
        }
        ASSERT_FALSE(mainContext().save());
        // The timestamp is saved after the records, as "17" for category 70. A start that resets
        // it leaves "0".
        m_timestamps->saveTimestamp(QStringLiteral("17"), QStringLiteral("70"));
    }

    Witnesses witnesses() {
        // The fields follow the order of Witnesses, and each is true when its piece of old data is
        // still there.
        return {QFileInfo::exists(drawingPath(QStringLiteral("42"))),
                countWithID(FileCategory::entityName(), 71) > 0,
                countWithID(File::entityName(), 43) > 1,
                m_timestamps->timestampForCategoryID(QStringLiteral("70")) != QStringLiteral("0"),
                countWithID(File::entityName(), 44) > 0,
                countWithID(Locale::entityName(), 9) > 1};
    }
};

// The first start sets every flag and clears every witness; the old drawing becomes a per-user
// copy for Alice. The same data planted again survives a second start because every flag is
// already set.
TEST_F(MigrationRunTest, TheFirstStartRunsEveryMigrationAndTheSecondNone) {
    leaveOldData();
    start();
    for (const QString& flag : kAllFlags) {
        EXPECT_TRUE(migrationDefaults().boolValue(flag)) << flag.toStdString();
    }
    const Witnesses after = witnesses();
    EXPECT_FALSE(after.oldDrawing);
    EXPECT_TRUE(QFileInfo::exists(drawingPath(QStringLiteral("42_alice"))));
    EXPECT_FALSE(after.retiredCategory);
    EXPECT_FALSE(after.duplicateDocument);
    EXPECT_FALSE(after.timestamp);
    EXPECT_FALSE(after.uncategorisedDocument);
    EXPECT_FALSE(after.duplicateLocale);

    // The same old data again: a second start leaves it all alone.
    leaveOldData();
    start();
    const Witnesses again = witnesses();
    EXPECT_TRUE(again.oldDrawing);
    EXPECT_TRUE(again.retiredCategory);
    EXPECT_TRUE(again.duplicateDocument);
    EXPECT_TRUE(again.timestamp);
    EXPECT_TRUE(again.uncategorisedDocument);
    EXPECT_TRUE(again.duplicateLocale);
}

struct RerunCase {
    std::string flag;
    Witnesses changed;  // which pieces of old data the migration of that flag alone takes away
};

std::ostream& operator<<(std::ostream& out, const RerunCase& test) {
    return out << test.flag;
}

class RerunTest : public MigrationRunTest, public ::testing::WithParamInterface<RerunCase> {};

// The first start runs on empty data only to set all flags; then the data is planted and one flag
// forgotten. The table also expects the duplicate merge, the removal of uncategorised documents
// and the locale merge to reset category 70's timestamp, since each of them marks that field as
// changed.
TEST_P(RerunTest, ForgettingOneFlagRunsExactlyThatMigrationAgain) {
    start();
    leaveOldData();
    migrationDefaults().remove(QString::fromStdString(GetParam().flag));
    start();
    const Witnesses left = witnesses();
    const Witnesses& changed = GetParam().changed;
    EXPECT_EQ(left.oldDrawing, !changed.oldDrawing);
    EXPECT_EQ(left.retiredCategory, !changed.retiredCategory);
    EXPECT_EQ(left.duplicateDocument, !changed.duplicateDocument);
    EXPECT_EQ(left.timestamp, !changed.timestamp);
    EXPECT_EQ(left.uncategorisedDocument, !changed.uncategorisedDocument);
    EXPECT_EQ(left.duplicateLocale, !changed.duplicateLocale);
    for (const QString& flag : kAllFlags) {
        EXPECT_TRUE(migrationDefaults().boolValue(flag)) << flag.toStdString();
    }
}

// gtest names allow only letters, digits and underscores, so the rest become '_'; for example
// "RESET_TIMESTAMPS_v2.6.8" becomes RESET_TIMESTAMPS_v2_6_8.
INSTANTIATE_TEST_SUITE_P(
    Flags, RerunTest,
    ::testing::Values(RerunCase{"REDLINING_MIGRATION_DONE", {true, false, false, false, false, false}},
                      RerunCase{"FILECATEGORY_MIGRATION_DONE", {false, true, false, false, false, false}},
                      RerunCase{"DUPLICATE_FILES_MIGRATION_DONE", {false, false, true, true, false, false}},
                      RerunCase{"RESET_TIMESTAMPS_v2.6.8", {false, false, false, true, false, false}},
                      RerunCase{"FILES_WITHOUT_CATEGORY_MIGRATION_DONE", {false, false, false, true, true, false}},
                      RerunCase{"FIX_DUPLICATE_LOCALES_DONE", {false, false, false, true, false, true}}),
    [](const ::testing::TestParamInfo<RerunCase>& named) {
        std::string name = named.param.flag;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// The request only removes the done flag; the merge itself runs at the next start, which then sets
// the flag again.
TEST_F(MigrationRunTest, TheDuplicateMergeCanBeAskedForAgainAtTheNextStart) {
    start();
    leaveOldData();
    RemoveDuplicateFiles::shouldRemoveDuplicateFilesNextStart();
    EXPECT_FALSE(migrationDefaults().contains(RemoveDuplicateFiles::doneFlag()));
    start();
    EXPECT_FALSE(witnesses().duplicateDocument);
    EXPECT_TRUE(migrationDefaults().boolValue(RemoveDuplicateFiles::doneFlag()));
}

// The counts after the first full start are the reference. With all flags removed, every migration
// runs again on data that is already migrated, and the test expects the same counts, the same
// drawings and no pending changes.
TEST_F(MigrationRunTest, AnInterruptedStartRepeatedLeavesTheSameState) {
    leaveOldData();
    start();
    const int files = store::records::count<File>();
    const int categories = store::records::count<FileCategory>();
    const int locales = store::records::count<Locale>();
    // A crash after the work and before the flags: the next start does it all again on migrated data.
    for (const QString& flag : kAllFlags) {
        migrationDefaults().remove(flag);
    }
    start();
    EXPECT_EQ(store::records::count<File>(), files);
    EXPECT_EQ(store::records::count<FileCategory>(), categories);
    EXPECT_EQ(store::records::count<Locale>(), locales);
    EXPECT_TRUE(QFileInfo::exists(drawingPath(QStringLiteral("42_alice"))));
    EXPECT_FALSE(QFileInfo::exists(drawingPath(QStringLiteral("42"))));
    EXPECT_FALSE(mainContext().hasChanges());
}

// ---- drawing files -------------------------------------------------------------------------------------------------

struct DrawingCase {
    // Used as the test name suffix.
    std::string label;
    std::vector<std::string> documentUsers;   // users of the first record of document 42
    std::vector<std::string> duplicateUsers;  // users of a second record of 42 (none: no second record)
    std::string basketOwner;                  // owner of a link-basket copy with salt "sAlt42" ("": none)
    std::vector<std::string> newerDrawings;   // new-name drawings that exist before the run, with "newer"
    std::vector<std::string> expected;        // drawing ids afterwards
};

std::ostream& operator<<(std::ostream& out, const DrawingCase& test) {
    return out << test.label;
}

class DrawingMigrationTest : public MigrationRunTest, public ::testing::WithParamInterface<DrawingCase> {};

// The old drawing "42" is copied to "42_<user>" for each user on any record of 42, and a basket
// copy "sAlt42_42" to "sAlt42_42_<owner>". Every old-name file is then gone, even with no users. A
// new-name file that already exists keeps its "newer" content. The directory is then checked to
// hold exactly the expected files.
TEST_P(DrawingMigrationTest, OldDrawingsGetPerUserNames) {
    const DrawingCase& test = GetParam();
    const auto user = [](const std::string& name) {
        return User::userWithID(std::nullopt, QString::fromStdString(name));
    };
    File* document = documentRecord(42, at(1));
    for (const std::string& name : test.documentUsers) {
        document->addUsersObject(user(name));
    }
    if (!test.duplicateUsers.empty()) {
        File* duplicate = documentRecord(42, at(2));
        for (const std::string& name : test.duplicateUsers) {
            duplicate->addUsersObject(user(name));
        }
    }
    if (!test.basketOwner.empty()) {
        ShareFile* item = ShareFile::createShareFileWithFile(document, {1});
        item->setRedliningSalt(QStringLiteral("sAlt42"));
        item->setUser(user(test.basketOwner));
        drawing(QStringLiteral("sAlt42_42"), "basket");
    }
    ASSERT_FALSE(mainContext().save());
    // The old drawing is written after the save, with content "old", so the expected content shows
    // where each copy came from.
    drawing(QStringLiteral("42"), "old");
    for (const std::string& id : test.newerDrawings) {
        drawing(QString::fromStdString(id), "newer");
    }

    EXPECT_TRUE(RedliningMigration::migrateRedliningFiles());
    EXPECT_TRUE(migrationDefaults().boolValue(RedliningMigration::doneFlag()));
    // Listing the whole directory makes any leftover or extra file fail the comparison, not only
    // missing ones.
    QStringList left = QDir(QVRedliningObjectManager::getInstance().redliningSaveBasePath()).entryList(QDir::Files);
    left.sort();
    QStringList expected;
    for (const std::string& id : test.expected) {
        expected.append(QFileInfo(drawingPath(QString::fromStdString(id))).fileName());
    }
    expected.sort();
    EXPECT_EQ(left, expected);
    for (const std::string& id : test.expected) {
        const QString content = testsupport::readTextFile(drawingPath(QString::fromStdString(id)));
        const bool wasNewer =
            std::find(test.newerDrawings.begin(), test.newerDrawings.end(), id) != test.newerDrawings.end();
        // rfind with position 0 only matches at the start, so this tests for the "sAlt42_" prefix.
        const bool fromBasket = id.rfind("sAlt42_", 0) == 0;
        EXPECT_EQ(content, wasNewer     ? QStringLiteral("newer")
                           : fromBasket ? QStringLiteral("basket")
                                        : QStringLiteral("old"))
            << id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawingMigrationTest,
    ::testing::Values(DrawingCase{"twoUsers", {"user1", "user2"}, {}, "", {}, {"42_user1", "42_user2"}},
                      DrawingCase{"noUsers", {}, {}, "", {}, {}},
                      DrawingCase{"basketCopy", {"user1"}, {}, "user1", {}, {"42_user1", "sAlt42_42_user1"}},
                      DrawingCase{"usersSplitOverTwoRecords", {"user1"}, {"user2"}, "", {}, {"42_user1", "42_user2"}},
                      // A drawing under the new name is newer than the old file (an earlier run was interrupted after
                      // the copy): it is never overwritten.
                      DrawingCase{
                          "newNameAlreadyThere", {"user1", "user2"}, {}, "", {"42_user1"}, {"42_user1", "42_user2"}}),
    [](const ::testing::TestParamInfo<DrawingCase>& named) { return named.param.label; });

// The copy for the 300-character user name fails, so the run returns false and leaves its flag
// unset. It keeps the old drawing, while Alice's copy has already been made. Once that user is
// removed, the next run succeeds, sets the flag and deletes the old drawing.
TEST_F(MigrationRunTest, AFailedCopyKeepsTheOldDrawingForTheNextStart) {
    File* document = documentRecord(42, at(1));
    document->addUsersObject(m_alice);
    // A name too long for the file system: its copy cannot be made.
    document->addUsersObject(User::userWithID(std::nullopt, QString(300, QLatin1Char('x'))));
    ASSERT_FALSE(mainContext().save());
    const QString old = drawing(QStringLiteral("42"));

    EXPECT_FALSE(RedliningMigration::migrateRedliningFiles());
    EXPECT_FALSE(migrationDefaults().boolValue(RedliningMigration::doneFlag()));
    EXPECT_TRUE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(drawingPath(QStringLiteral("42_alice"))));

    // Once the cause is gone, the next start finishes the work.
    document->removeUsersObject(document->users().back() == m_alice ? document->users().front()
                                                                    : document->users().back());
    // The order of users() is not assumed; the removal picks whichever end is not Alice.
    ASSERT_FALSE(mainContext().save());
    EXPECT_TRUE(RedliningMigration::migrateRedliningFiles());
    EXPECT_TRUE(migrationDefaults().boolValue(RedliningMigration::doneFlag()));
    EXPECT_FALSE(QFileInfo::exists(old));
}

// ---- categories and documents --------------------------------------------------------------------------------------

TEST_F(MigrationRunTest, RetiredCategoriesGoWithTheDocumentsOnlyTheyList) {
    // Document 100 is listed only by the retired category, so it goes with it. Document 101 is
    // also in current category 70 and stays.
    FileCategory* retired = categoryRecord(71, QStringLiteral("Retired"));
    retired->setLocaleID(0);
    FileCategory* current = categoryRecord(70, QStringLiteral("Brochures"));
    File* onlyRetired = documentRecord(100, at(1));
    onlyRetired->addCategoriesObject(retired);
    File* both = documentRecord(101, at(1));
    both->addCategoriesObject(retired);
    both->addCategoriesObject(current);
    ASSERT_FALSE(mainContext().save());

    EXPECT_TRUE(FileCategoryMigration::migrateFileCategories());
    EXPECT_EQ(countWithID(FileCategory::entityName(), 71), 0);
    EXPECT_EQ(countWithID(File::entityName(), 100), 0);
    EXPECT_EQ(countWithID(File::entityName(), 101), 1);
    EXPECT_FALSE(mainContext().hasChanges());
}

// Document 100 has no category and goes, while 101 has one and stays. Highlighted 102 has none and
// still stays. The nameless category 72 goes, and category 70's timestamp becomes "0".
TEST_F(MigrationRunTest, DocumentsWithoutCategoryAndNamelessCategoriesGo) {
    FileCategory* named = categoryRecord(70, QStringLiteral("Brochures"));
    categoryRecord(72, QString());
    documentRecord(100, at(1));
    documentRecord(101, at(1))->addCategoriesObject(named);
    File* highlight = documentRecord(102, at(1));
    highlight->setHighlightState(true);
    ASSERT_FALSE(mainContext().save());
    m_timestamps->saveTimestamp(QStringLiteral("17"), QStringLiteral("70"));

    EXPECT_TRUE(RemoveFilesWithoutCategoryMigration::migrateRemoveFilesWithoutCategory());
    EXPECT_EQ(countWithID(File::entityName(), 100), 0);
    EXPECT_EQ(countWithID(File::entityName(), 101), 1);
    // The highlights list it: it stays with its users' marks and copy.
    EXPECT_EQ(countWithID(File::entityName(), 102), 1);
    EXPECT_EQ(countWithID(FileCategory::entityName(), 72), 0);
    EXPECT_EQ(countWithID(FileCategory::entityName(), 70), 1);
    EXPECT_EQ(m_timestamps->timestampForCategoryID(QStringLiteral("70")), QStringLiteral("0"));
}

// ---- locales --------------------------------------------------------------------------------------------------------

TEST_F(MigrationRunTest, TwoLocalesOfOneIdBecomeOneWithEverythingOfBoth) {
    // The second locale shares m_german's cmsID and holds Carol, category 70, document 100 and a
    // folder. After the merge, one locale has the users of both (three), both categories and that
    // document and folder. It is also the current locale, and category 70's timestamp is reset.
    Locale* twin = mainContext().insert<Locale>();
    twin->setCmsID(kGerman);
    User* carol = User::userWithID(3, QStringLiteral("carol"));
    twin->addUsersObject(carol);
    FileCategory* category = categoryRecord(70, QStringLiteral("Brochures"));
    category->setLocale(twin);
    File* document = documentRecord(100, at(1));
    document->removeLocalesObject(m_german);
    document->addLocalesObject(twin);
    FavoriteFolder* folder = mainContext().insert<FavoriteFolder>();
    folder->setTitle(QStringLiteral("Visits"));
    folder->setLocale(twin);
    categoryRecord(71, QStringLiteral("Prices"));
    ASSERT_FALSE(mainContext().save());
    m_timestamps->saveTimestamp(QStringLiteral("17"), QStringLiteral("70"));

    EXPECT_TRUE(FixDuplicateLocales::migrateFixDuplicateLocales());
    const std::vector<Locale*> left =
        store::records::findAll<Locale>(store::Predicate::equal("cmsID", kGerman), &mainContext());
    ASSERT_EQ(left.size(), 1u);
    Locale* survivor = left.front();
    EXPECT_EQ(survivor->users().size(), 3u);
    EXPECT_EQ(survivor->categories().size(), 2u);
    EXPECT_EQ(survivor->files().size(), 1u);
    EXPECT_EQ(survivor->favoriteFolders().size(), 1u);
    EXPECT_EQ(category->locale(), survivor);
    EXPECT_EQ(folder->locale(), survivor);
    EXPECT_EQ(LocaleManager::getCurrentLocale(), survivor);
    EXPECT_EQ(m_timestamps->timestampForCategoryID(QStringLiteral("70")), QStringLiteral("0"));
    EXPECT_FALSE(mainContext().hasChanges());
}

}  // namespace
