/*
 * Tests DataImporter::importCategoriesWithJSON against the store that FoundationTestWorld builds.
 * Each test writes a server answer with categoryItem and categoryList and passes it through import
 * with the locale id as text. It then reads the stored FileCategory and CategorySorting rows back
 * through stored and storedIDs. SetUp makes alice the current user and gives her locale
 * kCategoryLocaleID, and SetUp and TearDown clear every stamp, so only what a test saves itself
 * decides whether an answer counts as a complete list or a list of changes. The parameterised
 * suites vary the list kind and the refused answers, and CategoryDocumentsTest links Files to
 * categories to check what a category's deletion takes along.
 */
#include "app/backend/DataImporter.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// The locale the fixture's user holds, and the one import and stored use unless told otherwise.
constexpr qint64 kCategoryLocaleID = 3;
// A second locale, added only by the tests that show an import touches nothing outside the locale
// it names.
constexpr qint64 kOtherLocaleID = 4;

// A category of the category list as the content server sends it.
json categoryItem(const std::string& id, const std::vector<std::string>& children = {},
                  const std::vector<std::string>& parents = {}) {
    // Every field is text, as the server sends it, and SkipsItemsWithoutTextID shows that a number
    // id is skipped. The title is built from the id, so tests can expect "Kategorie <id>", and the
    // modification time is the same for every item.
    return json{{"id", id},
                {"title", "Kategorie " + id},
                {"time_modified", "2026-02-03 10:20:30"},
                {"child_ids", children},
                {"parent_ids", parents}};
}

// Builds an answer whose items each have no children and no parents, with no sortings and the
// server stamp "8"; tests that need links or sortings overwrite those fields afterwards.
json categoryList(const std::vector<std::string>& ids) {
    json items = json::array();
    for (const std::string& id : ids) {
        items.push_back(categoryItem(id));
    }
    return json{{"items", items}, {"sortings", json::array()}, {"timestamp", "8"}};
}

// Fixture for every suite in this file; the parameterised and document fixtures inherit its
// helpers and its logged-in user.
class CategoryImportTest : public FoundationTestWorld {
protected:
    void SetUp() override {
        FoundationTestWorld::SetUp();
        // The stamps live in the shared InterfaceManager, not in the store this test builds, so
        // they are cleared here; a stamp left by an earlier test would otherwise decide the kind
        // of list the first import sees.
        TimestampManager::resetAllTimestamps();
        // Makes alice the current user, whom the import links to every category it stores (see
        // seenBy).
        m_alice = logIn(QStringLiteral("alice"), 1);
        // Imports name this locale by its server id; an id that no stored locale has is refused
        // (see UnknownLocale).
        m_locale = addLocale(m_alice, kCategoryLocaleID, QStringLiteral("de"));
    }

    void TearDown() override {
        TimestampManager::resetAllTimestamps();
        FoundationTestWorld::TearDown();
    }

    // The stamps the importer reads and writes, reached through the same shared instance the app
    // uses.
    static TimestampManager& timestamps() { return InterfaceManager::sharedInstance().timestampManager(); }

    // Passes the locale id as text, the form importCategoriesWithJSON takes; the refusal cases
    // show that the text must be a whole number naming a stored locale.
    static bool import(const json& answer, qint64 localeID = kCategoryLocaleID) {
        return DataImporter::importCategoriesWithJSON(answer, QString::number(localeID));
    }

    // Looks up by server id and locale together, because the same server id can be stored once per
    // locale (OnlyTheNamedLocaleChanges stores 4 in both); callers such as DeletesByTheKindOfList
    // test the result for null when the category may be gone.
    FileCategory* stored(qint64 id, qint64 localeID = kCategoryLocaleID) {
        return store::records::findFirst<FileCategory>(store::Predicate::equal("cmsID", id) &&
                                                       store::Predicate::equal("localeID", localeID));
    }

    // The server ids of the stored categories of a locale, in ascending order.
    std::vector<qint64> storedIDs(qint64 localeID = kCategoryLocaleID) {
        std::vector<qint64> ids;
        for (FileCategory* category :
             store::records::findAll<FileCategory>(store::Predicate::equal("localeID", localeID))) {
            // A category without a server id shows up as -1, so it still breaks the comparison
            // instead of vanishing from it.
            ids.push_back(category->cmsID().value_or(-1));
        }
        // Sorting makes the result independent of the order findAll returns, so it can be compared
        // with the ascending expected vectors.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // True when user is among the category's users. A complete list in alice's name unlinks her
    // from categories another user still sees, as CompleteListLeavesCategoriesOnlyOtherUsersSee
    // shows.
    static bool seenBy(const FileCategory* category, const User* user) {
        const std::vector<User*> users = category->users();
        return std::find(users.begin(), users.end(), user) != users.end();
    }

    // Set in SetUp; later logIn calls switch the current user but leave this pointer on alice.
    User* m_alice = nullptr;
    // The locale alice sees, kept so that tests can add users to it and create files in it.
    Locale* m_locale = nullptr;
};

// Only categories that have an item are stored, so links and sortings that point at unknown ids
// are left out, while the known ones are written with their names, times, tree links and
// positions.
TEST_F(CategoryImportTest, WritesTreeAndSortingsAndDropsUndescribedRows) {
    json answer = categoryList({});
    // 10 names 11 and 99 as children and 11 names 10 as parent; 99 has no item, so only the link
    // between 10 and 11 can be stored.
    answer["items"] = json::array({categoryItem("10", {"11", "99"}), categoryItem("11", {}, {"10"})});
    // The first two sortings give the same fields once as numbers and once as text, and both are
    // read back below; the third names category 77, which has no item.
    answer["sortings"] = json::array(
        {json{{"id", 1}, {"category_id", 11}, {"parent_category_id", 10}, {"locale_id", 3}, {"position", 2}},
         json{{"id", "2"}, {"category_id", "10"}, {"parent_category_id", "0"}, {"locale_id", "3"}, {"position", "5"}},
         json{{"id", 3}, {"category_id", 77}, {"parent_category_id", 10}, {"locale_id", 3}, {"position", 1}}});

    ASSERT_TRUE(import(answer));

    // 99 and 77 appear only as references, so no category is made for them.
    EXPECT_EQ(storedIDs(), (std::vector<qint64>{10, 11}));
    FileCategory* parent = stored(10);
    FileCategory* child = stored(11);
    ASSERT_TRUE(parent && child);
    EXPECT_EQ(parent->name(), QStringLiteral("Kategorie 10"));
    // The time_modified text is read into a QDateTime with the same fields.
    EXPECT_EQ(parent->modified(), QDateTime(QDate(2026, 2, 3), QTime(10, 20, 30)));
    // The link from 10 to 99 is dropped, leaving 11 as the only subcategory.
    EXPECT_EQ(parent->subcategories(), std::vector<FileCategory*>{child});
    EXPECT_EQ(child->supercategories(), std::vector<FileCategory*>{parent});
    // The import links each stored category to the current user, here alice.
    EXPECT_TRUE(seenBy(parent, m_alice));

    // sortingWithCategory finds a sorting by category, parent server id and locale; the first
    // sorting, all numbers, places 11 under 10 with cmsID 1 and position 2.
    CategorySorting* placed = CategorySorting::sortingWithCategory(child, 10, kCategoryLocaleID);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->cmsID(), 1);
    EXPECT_EQ(placed->position(), 2);
    // The second sorting, all text, is found in the same way under parent id 0 with position 5.
    CategorySorting* root = CategorySorting::sortingWithCategory(parent, 0, kCategoryLocaleID);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->position(), 5);
}

// One scenario for the second import: the list stamp saved before it, whether timestamp sync is
// on, the keys merged into its answer, the ids left afterwards, and whether alice is still linked
// to 6 when 6 survives.
struct ListKindCase {
    const char* name;
    const char* storedStamp;
    bool timestampSync;
    json changeKeys;
    std::vector<qint64> remaining;
    bool aliceStillSees6;
};

// Prints only the case's name, so gtest names the failing scenario instead of dumping the struct's
// bytes.
void PrintTo(const ListKindCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class CategoryListKindTest : public CategoryImportTest, public ::testing::WithParamInterface<ListKindCase> {};

// The store first holds 4, 5 and 6; the second answer lists only 4.
TEST_P(CategoryListKindTest, DeletesByTheKindOfList) {
    // The first import runs with no stamp saved and is therefore complete; the stamp and the sync
    // setting are applied only after it, so they shape the second import alone.
    const ListKindCase& testCase = GetParam();
    ASSERT_TRUE(import(categoryList({"4", "5", "6"})));
    timestamps().saveTimestampForCategoryList(QString::fromLatin1(testCase.storedStamp));
    setTimestampSync(testCase.timestampSync);

    // Lists only 4, so whatever the case makes of the missing 5 and 6 shows in the result.
    json answer = categoryList({"4"});
    // update adds the case's keys to the answer and overwrites any key of the same name.
    answer.update(testCase.changeKeys);
    ASSERT_TRUE(import(answer));

    EXPECT_EQ(storedIDs(), testCase.remaining);
    // Checked only when 6 survived; in the complete-list cases 6 is deleted outright.
    if (FileCategory* category = stored(6)) {
        EXPECT_EQ(seenBy(category, m_alice), testCase.aliceStillSees6);
    }
}

// Case by case: with no delete key the answer is complete and 5 and 6 go. With delete and removed
// as text, 5 is deleted and 6 stays but loses alice. With a number in delete, 5 still goes, and
// the empty removed leaves alice on 6. removed without delete still gives a complete list. A
// stored stamp of "0", or timestamp sync switched off, also gives a complete list despite the
// empty delete.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CategoryListKindTest,
    ::testing::Values(
        ListKindCase{"CompleteWithoutDeleteKey", "7", true, json::object(), {4}, false},
        ListKindCase{"Changes", "7", true, json{{"delete", {"5"}}, {"removed", {"6"}}}, {4, 6}, false},
        ListKindCase{
            "ChangesWithNumberIDs", "7", true, json{{"delete", {5}}, {"removed", json::array()}}, {4, 6}, true},
        ListKindCase{"ChangesWithoutDeleteKeyAreComplete", "7", true, json{{"removed", {"6"}}}, {4}, false},
        ListKindCase{"StoredStampZeroIsComplete", "0", true, json{{"delete", json::array()}}, {4}, false},
        ListKindCase{"TimestampSyncOffIsComplete", "7", false, json{{"delete", json::array()}}, {4}, false}),
    [](const ::testing::TestParamInfo<ListKindCase>& paramInfo) { return std::string(paramInfo.param.name); });

// Bob lists 8 and 9 and alice lists 4 and 9, so 9 is seen by both users and 8 by bob alone before
// alice's last complete list.
TEST_F(CategoryImportTest, CompleteListLeavesCategoriesOnlyOtherUsersSee) {
    // logIn makes bob the current user, so the first import below is done in his name.
    User* bob = logIn(QStringLiteral("bob"), 2);
    // save returns an error value only when it fails, so an empty result means bob's link to the
    // locale was stored.
    m_locale->addUsersObject(bob);
    ASSERT_FALSE(mainContext().save());
    ASSERT_TRUE(import(categoryList({"8", "9"})));
    // Makes alice current again, so that the next two imports are done in her name.
    logIn(QStringLiteral("alice"), 1);
    ASSERT_TRUE(import(categoryList({"4", "9"})));

    // 9 is seen by both; a complete list without it deletes it, as it deletes every category the user sees.
    ASSERT_TRUE(import(categoryList({"4"})));

    // 8 stays because alice was never linked to it, and it keeps bob; her complete list deleted 9
    // for both users.
    EXPECT_EQ(storedIDs(), (std::vector<qint64>{4, 8}));
    EXPECT_FALSE(seenBy(stored(8), m_alice));
    EXPECT_TRUE(seenBy(stored(8), bob));
}

// The other locale's 4 and 5 must survive two complete lists for the default locale, the second of
// which replaces 4 with 6.
TEST_F(CategoryImportTest, OnlyTheNamedLocaleChanges) {
    addLocale(m_alice, kOtherLocaleID, QStringLiteral("en"));
    // Imported in the other locale first, so both locales hold a category 4.
    ASSERT_TRUE(import(categoryList({"4", "5"}), kOtherLocaleID));

    ASSERT_TRUE(import(categoryList({"4"})));
    ASSERT_TRUE(import(categoryList({"6"})));

    EXPECT_EQ(storedIDs(), std::vector<qint64>{6});
    EXPECT_EQ(storedIDs(kOtherLocaleID), (std::vector<qint64>{4, 5}));
}

// An answer the importer must refuse, together with the locale id text it is offered for.
struct RefusalCase {
    const char* name;
    json answer;
    const char* localeID;
};

void PrintTo(const RefusalCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class CategoryRefusalTest : public CategoryImportTest, public ::testing::WithParamInterface<RefusalCase> {};

// Stores 4 and 5 first, so that any change a refused answer makes would show.
TEST_P(CategoryRefusalTest, ChangesNothing) {
    ASSERT_TRUE(import(categoryList({"4", "5"})));

    // Calls the importer directly, because the locale id here is text that import's number
    // argument could not carry.
    EXPECT_FALSE(DataImporter::importCategoriesWithJSON(GetParam().answer, QString::fromLatin1(GetParam().localeID)));

    EXPECT_EQ(storedIDs(), (std::vector<qint64>{4, 5}));
    // The refused answer must not even rename 4.
    EXPECT_EQ(stored(4)->name(), QStringLiteral("Kategorie 4"));
}

// Each case breaks one requirement: the answer must be an object, the locale must be stored, the
// locale text must be a whole number, and a complete list (no stamp is saved, so these are
// complete) must carry items as an array.
INSTANTIATE_TEST_SUITE_P(
    Answers, CategoryRefusalTest,
    ::testing::Values(RefusalCase{"NotAnObject", json::array({categoryItem("6")}), "3"},
                      RefusalCase{"UnknownLocale", categoryList({"6"}), "42"},
                      // Read by its leading digits, this would be locale 3.
                      RefusalCase{"LocaleIDWithTrailingLetters", categoryList({"6"}), "3abc"},
                      RefusalCase{"CompleteListWithoutItems", json{{"timestamp", "8"}}, "3"},
                      RefusalCase{"CompleteListWithItemsNotAnArray", json{{"items", json::object()}}, "3"}),
    [](const ::testing::TestParamInfo<RefusalCase>& paramInfo) { return std::string(paramInfo.param.name); });

// With a list stamp saved, an answer holding only delete and removed is a list of changes: it
// needs no items and still deletes 5.
TEST_F(CategoryImportTest, ChangeListWithoutItemsAppliesItsDeletions) {
    ASSERT_TRUE(import(categoryList({"4", "5"})));
    // The list stamp must be other than "0" for the next answer to be read as a list of changes
    // (see StoredStampZeroIsComplete).
    timestamps().saveTimestampForCategoryList(QStringLiteral("7"));

    EXPECT_TRUE(import(json{{"delete", {"5"}}, {"removed", json::array()}}));

    EXPECT_EQ(storedIDs(), std::vector<qint64>{4});
}

// An item whose id is a number or missing is skipped, while the rest of the answer still imports.
TEST_F(CategoryImportTest, SkipsItemsWithoutTextID) {
    json answer = categoryList({"4"});
    // A number id, although it would name a valid category, does not count.
    answer["items"].push_back(json{{"id", 5}, {"title", "Zahl"}});
    answer["items"].push_back(json{{"title", "Ohne"}});

    ASSERT_TRUE(import(answer));

    EXPECT_EQ(storedIDs(), std::vector<qint64>{4});
}

// Ids beyond 32 bits stay apart, and a text that is no whole number names no category at all.
TEST_F(CategoryImportTest, ReadsIdsWhole) {
    // Both are above the largest 32-bit integer, so they collide if read into 32 bits.
    constexpr qint64 kFirst = 3000000000;
    constexpr qint64 kSecond = 4000000000;
    // "77abc" and "abc" are not whole numbers, and the last id does not fit in 64 bits; none of
    // the three may be stored.
    json answer = categoryList({"3000000000", "4000000000", "77abc", "abc", "99999999999999999999"});
    // Of these children only 4000000000 is a well-formed id; "5x" is not a number and the last
    // does not fit.
    answer["items"][0]["child_ids"] = {"4000000000", "5x", "99999999999999999999"};
    // "3000000000abc" must not be read by its leading digits as a second link to 3000000000.
    answer["items"][1]["parent_ids"] = {"3000000000", "3000000000abc"};
    // Only the first sorting's parent is well formed; the second's "3000000000x" must be ignored,
    // not read as 3000000000, which the count of one below checks.
    answer["sortings"] = json::array({json{{"id", "5000000000"},
                                           {"category_id", "4000000000"},
                                           {"parent_category_id", "3000000000"},
                                           {"locale_id", "3"},
                                           {"position", "2"}},
                                      json{{"id", "6000000000"},
                                           {"category_id", "4000000000"},
                                           {"parent_category_id", "3000000000x"},
                                           {"locale_id", "3"},
                                           {"position", "4"}}});

    ASSERT_TRUE(import(answer));

    EXPECT_EQ(storedIDs(), (std::vector<qint64>{kFirst, kSecond}));
    FileCategory* first = stored(kFirst);
    FileCategory* second = stored(kSecond);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name(), QStringLiteral("Kategorie 3000000000"));
    EXPECT_EQ(second->name(), QStringLiteral("Kategorie 4000000000"));
    EXPECT_EQ(first->subcategories(), std::vector<FileCategory*>{second});
    CategorySorting* placed = CategorySorting::sortingWithCategory(second, kFirst, kCategoryLocaleID);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->cmsID(), 5000000000);
    EXPECT_EQ(placed->position(), 2);
    // Exactly one sorting: the one whose parent id had trailing letters was dropped.
    EXPECT_EQ(store::records::findAll<CategorySorting>().size(), 1u);
}

// -1 stands for the highlights in the file lists and their stamps; a category under it would take them over.
TEST_F(CategoryImportTest, RefusesTheHighlightsMarkerAsCategoryID) {
    // -1 appears as an item, as 4's child, as its own item's parent and in a sorting; every one of
    // these must be dropped, leaving 4 without children and with no sorting.
    json answer = categoryList({"-1", "4"});
    answer["items"][0]["parent_ids"] = {"4"};
    answer["items"][1]["child_ids"] = {"-1"};
    answer["sortings"] = json::array(
        {json{{"id", "9"}, {"category_id", "-1"}, {"parent_category_id", "4"}, {"locale_id", "3"}, {"position", "1"}}});

    ASSERT_TRUE(import(answer));

    EXPECT_EQ(storedIDs(), std::vector<qint64>{4});
    EXPECT_TRUE(stored(4)->subcategories().empty());
    EXPECT_TRUE(store::records::findAll<CategorySorting>().empty());
}

// Adds documents to the categories, so that the tests can see what a deleted category takes with
// it.
class CategoryDocumentsTest : public CategoryImportTest {
protected:
    // Gets the file with server id id in alice's locale, links it to the given categories and to
    // alice, gives alice a FileState for it and saves it; EXPECT_FALSE because save returns an
    // error only when it fails.
    File* documentIn(qint64 id, const std::vector<FileCategory*>& categories) {
        File* file = File::fileWithId(id, m_locale, &mainContext());
        for (FileCategory* category : categories) {
            file->addCategoriesObject(category);
        }
        file->addUsersObject(m_alice);
        file->addFileStateForUser(m_alice, &mainContext());
        EXPECT_FALSE(mainContext().save());
        return file;
    }
};

// Document 100 lies only in 4, and 101 in both 4 and 5.
TEST_F(CategoryDocumentsTest, DeletedCategoryTakesItsOwnDocumentsAndStamp) {
    ASSERT_TRUE(import(categoryList({"4", "5"})));
    documentIn(100, {stored(4)});
    documentIn(101, {stored(4), stored(5)});
    // Saves stamp "9" for category 4's file list, so that its reset after the deletion shows.
    timestamps().saveTimestamp(QStringLiteral("9"), QStringLiteral("4"));

    // A complete list without 4 deletes 4.
    ASSERT_TRUE(import(categoryList({"5"})));

    EXPECT_FALSE(store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), 100));
    File* shared = store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), 101);
    ASSERT_TRUE(shared);
    // The shared document survives and keeps only its link to 5.
    EXPECT_EQ(shared->categories(), std::vector<FileCategory*>{stored(5)});
    // The deleted category's stamp reads "0" again.
    EXPECT_EQ(timestamps().timestampForCategoryID(QStringLiteral("4")), QStringLiteral("0"));
}

// The category's deletion is saved, but the store refuses to delete the document it leaves behind: the import
// reports a failure, so that its request keeps the old stamp instead of taking the answer as imported.
TEST_F(CategoryDocumentsTest, AFailedSaveOfTheLeftDocumentsFailsTheImport) {
    ASSERT_TRUE(import(categoryList({"4", "5"})));
    documentIn(100, {stored(4)});
    // Opens a second connection to the same database file, to run SQL the store's own context does
    // not issue; returns whether the connection opened and the statement ran.
    auto execute = [this](const char* sql) {
        Error error;
        auto connection = store::Connection::open(m_folder.filePath(QStringLiteral("Database.sqlite")), &error);
        return connection && connection->execute(QString::fromLatin1(sql));
    };
    // The trigger aborts every delete from the File table, so document 100 cannot be removed once
    // 4 is gone.
    ASSERT_TRUE(execute("CREATE TRIGGER refuse BEFORE DELETE ON \"File\" BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_FALSE(import(categoryList({"5"})));

    // Dropped right away, so that nothing later in the test or in TearDown is refused.
    ASSERT_TRUE(execute("DROP TRIGGER refuse"));
    // 4 is deleted although the import failed, and document 100 is still stored because its delete
    // was refused.
    EXPECT_EQ(storedIDs(), std::vector<qint64>{5});
    EXPECT_TRUE(store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), 100));
}

// A worker's import announces a document's deletion on the main thread and waits there; the main thread, while
// taking that announcement, starts a category import of its own and so waits for its turn. Neither may wait for
// the other. (Were the worker to keep its turn while it waits, this test would hang.)
TEST_F(CategoryDocumentsTest, MainThreadImportsWhileWorkerAnnouncesDeletion) {
    // The second locale lets the import started inside the observer work on categories apart from
    // the worker's.
    addLocale(m_alice, kOtherLocaleID, QStringLiteral("en"));
    ASSERT_TRUE(import(categoryList({"4", "5"})));
    documentIn(100, {stored(4)});
    // announced counts deletion notifications; mainResult holds the nested import's result and,
    // once set, keeps a later notification from starting another import.
    int announced = 0;
    std::optional<bool> mainResult;
    QObject receiver;
    core::NotificationCenter::defaultCenter().addObserver(
        &receiver, File::fileDeletionNotification(), [&](const core::Notification&) {
            ++announced;
            if (!mainResult) {
                mainResult = import(categoryList({"6"}), kOtherLocaleID);
            }
        });

    // Atomics, because the worker thread writes these while the main thread reads them in
    // spinUntil.
    std::atomic<bool> workerDone = false;
    std::atomic<bool> workerResult = false;
    // The worker's complete list without 4 deletes 4 and with it document 100, whose deletion the
    // observer above takes on the main thread.
    std::thread worker([&] {
        workerResult = import(categoryList({"5"}));
        workerDone = true;
    });
    // If the worker does not finish in time, it is detached, so that the test fails instead of
    // blocking forever in join.
    if (!testsupport::spinUntil([&] { return workerDone.load(); })) {
        worker.detach();
        FAIL() << "the worker's import did not finish";
    }
    worker.join();
    // Runs whatever the imports still posted to the main queue before the results are checked.
    testsupport::drainMainQueue();

    EXPECT_TRUE(workerResult);
    // Comparing the optional with true also fails when the nested import never ran.
    EXPECT_EQ(mainResult, true);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(storedIDs(), std::vector<qint64>{5});
    EXPECT_EQ(storedIDs(kOtherLocaleID), std::vector<qint64>{6});
    EXPECT_FALSE(store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), 100));
}

}  // namespace
