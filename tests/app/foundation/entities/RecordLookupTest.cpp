/*
 * Tests the store-backed find-or-create helpers of the foundation entities: files, file states,
 * categories, locales, users, sortings, beacons, QR codes and share files. Before each test the
 * fixture logs in alice and adds two locales. onThreads runs work on four threads at once, each
 * with its own private context. The concurrent test is driven by ConcurrentCase: prepare seeds the
 * main context, findOrCreate runs for every key on every thread, and recordsPerKey counts what a
 * fresh context sees, which must be exactly one record per key. The other tests check which inputs
 * give nullptr, which calls return an existing record, and whether the main context is left with
 * unsaved changes.
 */
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/User.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using store::records::findAll;
using store::records::findFirstByAttribute;

// Every thread walks keys 1..kKeys, so each of the 25 keys is requested four times, once per
// thread.
constexpr int kThreads = 4;
constexpr qint64 kKeys = 25;
// cmsIDs handed to addLocale in SetUp, and then used as locale IDs in lookups and expectations.
constexpr qint64 kFirstLocale = 7;
constexpr qint64 kSecondLocale = 8;
// cmsID of the one category that the category and sorting lookups share.
constexpr qint64 kCategory = 5;

class RecordLookupTest : public FoundationTestWorld {
protected:
    // The base SetUp must run first. The user tests rely on alice being stored with id 1 and being
    // the only user at the start.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_first = addLocale(m_alice, kFirstLocale, QStringLiteral("de"));
        m_second = addLocale(m_alice, kSecondLocale, QStringLiteral("en"));
    }

    // Runs `work` on kThreads threads at once, each with a private context of its own, and returns when all
    // are done. The main thread keeps its event loop going meanwhile: the store posts merges to it.
    void onThreads(const std::function<void(int thread, store::Context& context)>& work) {
        // Each thread creates its context before arriving, so context setup is not part of the
        // race. All four then start their work together, which gives the most overlap between the
        // imports.
        std::latch start(kThreads);
        // Incremented by the workers and polled on the main thread, hence atomic.
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                // Owned by the thread's lambda and destroyed when that thread's work returns.
                std::unique_ptr<store::Context> context = storeRef().newPrivateContext();
                start.arrive_and_wait();
                work(i, *context);
                ++finished;
            });
        }
        // Joining only after the spin keeps the main thread free while workers still run. If the
        // two-minute limit passes, the failure is recorded and join still waits for the threads.
        EXPECT_TRUE(testsupport::spinUntil([&] { return finished.load() == kThreads; }, std::chrono::minutes(2)));
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    // Filled by SetUp: m_first is locale 7 ("de"), m_second is locale 8 ("en").
    User* m_alice = nullptr;
    Locale* m_first = nullptr;
    Locale* m_second = nullptr;
};

// ---- find-or-create under concurrent imports -----------------------------------------------------------

struct ConcurrentCase {
    // Also used as the gtest parameter name by the INSTANTIATE generator, so it must be a valid
    // test name.
    std::string name;
    // Records that must exist before the threads start.
    std::function<void(store::Context& main)> prepare;
    // One thread's find-or-create of `key`.
    std::function<void(int thread, store::Context& context, qint64 key)> findOrCreate;
    // The number of stored records per key.
    std::function<std::map<qint64, int>(store::Context& fresh)> recordsPerKey;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const ConcurrentCase& test, std::ostream* out) {
    *out << test.name;
}

// Counts occurrences of each key. For example, {3, 3, 5} gives {3: 2, 5: 1}, which the test would
// flag because key 3 has two records.
std::map<qint64, int> countBy(const std::vector<qint64>& keys) {
    std::map<qint64, int> counts;
    for (qint64 key : keys) {
        ++counts[key];
    }
    return counts;
}

std::vector<ConcurrentCase> concurrentCases() {
    return {
        {"File", [](store::Context&) {},
         [](int thread, store::Context& context, qint64 key) {
             // Half the threads import the first locale, half the second: one record serves both.
             Locale* locale = findFirstByAttribute<Locale>(QStringLiteral("cmsID"),
                                                           thread % 2 ? kFirstLocale : kSecondLocale, &context);
             // thread % 2 sends threads 1 and 3 to locale 7 and threads 0 and 2 to locale 8. Every
             // key is therefore requested with both locales, and the single record must end up
             // with two locales.
             ASSERT_NE(File::fileWithId(key, locale, &context), nullptr);
         },
         [](store::Context& fresh) {
             std::vector<qint64> keys;
             for (File* file : findAll<File>(&fresh)) {
                 // A file without a cmsID is counted under -1, which makes the map's size differ
                 // from kKeys.
                 keys.push_back(file->cmsID().value_or(-1));
                 EXPECT_EQ(file->locales().size(), 2u) << "file " << keys.back();
             }
             return countBy(keys);
         }},
        {"FileSorting",
         [](store::Context& main) {
             // Files 1..25 each get a FileState for a null user. The check below expects that
             // state to belong to alice, the logged-in user. The save lets the threads' private
             // contexts find the files.
             for (qint64 key = 1; key <= kKeys; ++key) {
                 File* file = main.insert<File>();
                 file->setCmsID(key);
                 file->addFileStateForUser(nullptr, &main);
             }
             ASSERT_FALSE(main.save());
         },
         [](int, store::Context& context, qint64 key) {
             // Looked up in the thread's own context, because objects from the main context cannot
             // be used on another thread's context.
             File* file = findFirstByAttribute<File>(QStringLiteral("cmsID"), key, &context);
             ASSERT_NE(FileSorting::createSortingWithFile(file, kCategory, kFirstLocale, &context), nullptr);
         },
         [](store::Context& fresh) {
             std::vector<qint64> keys;
             for (FileSorting* sorting : findAll<FileSorting>(&fresh)) {
                 keys.push_back(sorting->fileID());
                 EXPECT_EQ(sorting->categoryID(), kCategory);
                 EXPECT_EQ(sorting->localeID(), kFirstLocale);
                 // Linked to the current user's state of its document.
                 FileState* state = sorting->fileState();
                 // The && chain short-circuits, so a missing state fails the expectation instead
                 // of being dereferenced.
                 EXPECT_TRUE(state && state->user()->username() == QStringLiteral("alice") &&
                             state->file()->cmsID() == sorting->fileID())
                     << "sorting of file " << sorting->fileID();
             }
             return countBy(keys);
         }},
        {"CategorySorting",
         [](store::Context& main) {
             // The category must exist before the threads start so that every thread finds it and
             // none creates its own.
             Locale* locale = findFirstByAttribute<Locale>(QStringLiteral("cmsID"), kFirstLocale, &main);
             ASSERT_NE(FileCategory::fileCategoryWithID(kCategory, locale, nullptr, &main), nullptr);
         },
         [](int thread, store::Context& context, qint64 key) {
             FileCategory* category = findFirstByAttribute<FileCategory>(QStringLiteral("cmsID"), kCategory, &context);
             // The thread index is passed as the parent category. Because sortingWithID moves an
             // existing sorting to its new parent, the four threads still have to converge on one
             // record per key.
             ASSERT_NE(CategorySorting::sortingWithID(key, category, thread, kFirstLocale, &context), nullptr);
         },
         [](store::Context& fresh) {
             std::vector<qint64> keys;
             for (CategorySorting* sorting : findAll<CategorySorting>(&fresh)) {
                 keys.push_back(sorting->cmsID().value_or(-1));
                 EXPECT_TRUE(sorting->category() && sorting->category()->cmsID() == kCategory);
                 EXPECT_EQ(sorting->localeID(), kFirstLocale);
             }
             return countBy(keys);
         }},
    };
}

// Joins the fixture with gtest's parameter interface so that TEST_P can see m_alice and the
// helpers.
class ConcurrentFindOrCreateTest : public RecordLookupTest, public ::testing::WithParamInterface<ConcurrentCase> {};

TEST_P(ConcurrentFindOrCreateTest, FourImportThreadsLeaveOneRecordPerKey) {
    const ConcurrentCase& test = GetParam();
    // prepare runs on the main context before any thread is started.
    test.prepare(mainContext());
    onThreads([&](int thread, store::Context& context) {
        for (qint64 key = 1; key <= kKeys; ++key) {
            test.findOrCreate(thread, context, key);
        }
    });
    // A new private context reads the stored state, so cached objects in the main or thread
    // contexts cannot hide duplicates.
    std::unique_ptr<store::Context> fresh = storeRef().newPrivateContext();
    const std::map<qint64, int> counts = test.recordsPerKey(*fresh);
    // 25 distinct keys, each with a count of 1, means no key was lost and none was created twice.
    EXPECT_EQ(counts.size(), size_t(kKeys));
    for (const auto& [key, count] : counts) {
        EXPECT_EQ(count, 1) << "key " << key;
    }
}

// Each case's name becomes the test suffix, for example .../File.
INSTANTIATE_TEST_SUITE_P(Entities, ConcurrentFindOrCreateTest, ::testing::ValuesIn(concurrentCases()),
                         [](const ::testing::TestParamInfo<ConcurrentCase>& param) { return param.param.name; });

// ---- documents ----------------------------------------------------------------------------------------------

TEST_F(RecordLookupTest, AFileIsOneRecordForAllLocales) {
    // The two-argument call uses the main context. Asking again with the other locale returns the
    // same record and adds that locale. hasChanges being false shows the lookup saves.
    File* first = File::fileWithId(42, m_first);
    ASSERT_NE(first, nullptr);
    File* again = File::fileWithId(42, m_second, &mainContext());
    EXPECT_EQ(again, first);
    EXPECT_EQ(store::records::count<File>(), 1);
    EXPECT_EQ(first->locales().size(), 2u);
    EXPECT_FALSE(mainContext().hasChanges());
}

TEST_F(RecordLookupTest, FileLookupNeedsAnIdAndALocale) {
    // A missing id or a null locale gives nullptr and creates nothing.
    EXPECT_EQ(File::fileWithId(std::nullopt), nullptr);
    EXPECT_EQ(File::fileWithId(3, nullptr, &mainContext()), nullptr);
    EXPECT_EQ(store::records::count<File>(), 0);

    // The short form takes the current locale; without one there is no file.
    EXPECT_EQ(File::fileWithId(3), nullptr);
    // After a current locale is set, the short form works.
    LocaleManager::setCurrentLocale(m_first);
    File* file = File::fileWithId(3);
    ASSERT_NE(file, nullptr);
    // Only the locale used so far is attached. The null-context call below then adds m_second to
    // the same record.
    EXPECT_EQ(file->locales(), std::vector<Locale*>{m_first});
    // A missing context means the main one.
    EXPECT_EQ(File::fileWithId(3, m_second, nullptr), file);
}

TEST_F(RecordLookupTest, AFileStateIsAddedOncePerUser) {
    File* file = File::fileWithId(9, m_first);
    // With no argument the state is made for the logged-in user, alice. Asking for alice again
    // returns the same state, and the result is saved.
    FileState* state = file->addFileStateForUser();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->user(), m_alice);
    EXPECT_EQ(file->addFileStateForUser(m_alice), state);
    EXPECT_FALSE(mainContext().hasChanges());

    // Bob is new, so he gets a second, separate state on the same file.
    User* bob = User::userWithID(2, QStringLiteral("bob"));
    FileState* bobs = file->addFileStateForUser(bob);
    EXPECT_NE(bobs, state);
    EXPECT_EQ(file->fileStates().size(), 2u);
}

// ---- categories and locales -------------------------------------------------------------------------------

TEST_F(RecordLookupTest, ACategoryExistsOncePerLocale) {
    // The two-argument form takes the logged-in user, so alice is linked to the category.
    FileCategory* first = FileCategory::fileCategoryWithID(5, m_first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->localeID(), kFirstLocale);
    EXPECT_EQ(first->locale(), m_first);
    EXPECT_EQ(first->users(), std::vector<User*>{m_alice});

    EXPECT_EQ(FileCategory::fileCategoryWithID(5, m_first), first);
    // The same cmsID in a different locale is a separate record, which gives two categories in
    // total.
    FileCategory* second = FileCategory::fileCategoryWithID(5, m_second, m_alice, &mainContext());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->localeID(), kSecondLocale);
    EXPECT_EQ(store::records::count<FileCategory>(), 2);
}

TEST_F(RecordLookupTest, ACategoryNeedsAnIdAUserAndALocale) {
    // Each call lacks one input: first the id, then a current locale, and after logout a user.
    // None of them creates a record.
    EXPECT_EQ(FileCategory::fileCategoryWithID(std::nullopt, m_first, m_alice), nullptr);
    // No current locale yet.
    EXPECT_EQ(FileCategory::fileCategoryWithID(5), nullptr);
    AccountManager::logout();
    EXPECT_EQ(FileCategory::fileCategoryWithID(5, m_first), nullptr);
    EXPECT_EQ(store::records::count<FileCategory>(), 0);
}

TEST_F(RecordLookupTest, ALocaleIsFoundOrCreatedWithoutSaving) {
    // With only an id, the current user is used. Unlike files, the new locale is left unsaved, yet
    // the second lookup still finds it.
    Locale* locale = Locale::localeWithID(11);
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(locale->users(), std::vector<User*>{m_alice});
    EXPECT_TRUE(mainContext().hasChanges());
    EXPECT_EQ(Locale::localeWithID(11, m_alice, &mainContext()), locale);
    EXPECT_EQ(Locale::localeWithID(std::nullopt), nullptr);
    AccountManager::logout();
    // With nobody logged in, no locale is made.
    EXPECT_EQ(Locale::localeWithID(12), nullptr);
}

// ---- users ------------------------------------------------------------------------------------------------

struct UserCase {
    std::string name;
    std::optional<qint64> id;
    QString username;
    // Whether the returned pointer is the fixture's alice; false means a new record was made.
    bool found;  // the existing user "alice" (id 1) is returned
    int users;   // users stored afterwards
    // Expected cmsID and username of the returned user.
    std::optional<qint64> resultId;
    QString resultName;
};

void PrintTo(const UserCase& test, std::ostream* out) {
    *out << test.name;
}

class UserWithIdTest : public RecordLookupTest, public ::testing::WithParamInterface<UserCase> {};

// userWithID must always return a user here, with the stored user count and the result's id and
// name matching the case, and with the context saved.
TEST_P(UserWithIdTest, FindsByNameOrIdAndSaves) {
    const UserCase& test = GetParam();
    User* user = User::userWithID(test.id, test.username, &mainContext());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user == m_alice, test.found);
    EXPECT_EQ(store::records::count<User>(), test.users);
    EXPECT_EQ(user->cmsID(), test.resultId);
    EXPECT_EQ(user->username(), test.resultName);
    EXPECT_FALSE(mainContext().hasChanges());
}

// The login name is matched first. A known name with a new id keeps alice and changes her id to 5,
// while a new name with alice's id creates a second user with id 1. With an empty name, the id
// alone finds alice.
INSTANTIATE_TEST_SUITE_P(
    Users, UserWithIdTest,
    ::testing::Values(
        UserCase{"BothKnown", 1, QStringLiteral("alice"), true, 1, 1, QStringLiteral("alice")},
        // A record is never renamed to another login name by an id match: the two are kept apart.
        UserCase{"NewNameKnownIdKeepsTheRecordsApart", 1, QStringLiteral("alicia"), false, 2, 1, QStringLiteral("alicia")},
        UserCase{"KnownNameNewIdChangesTheId", 5, QStringLiteral("alice"), true, 1, 5, QStringLiteral("alice")},
        UserCase{"BothNew", 2, QStringLiteral("bob"), false, 2, 2, QStringLiteral("bob")},
        UserCase{"OnlyAName", std::nullopt, QStringLiteral("alice"), true, 1, 1, QStringLiteral("alice")},
        UserCase{"OnlyAnId", 1, QString(), true, 1, 1, QStringLiteral("alice")}),
    [](const ::testing::TestParamInfo<UserCase>& param) { return param.param.name; });

// Without a name or an id, nothing is found or created, and alice stays the only user.
TEST_F(RecordLookupTest, AUserNeedsANameOrAnId) {
    EXPECT_EQ(User::userWithID(std::nullopt, QString()), nullptr);
    EXPECT_EQ(store::records::count<User>(), 1);
}

// ---- sortings ---------------------------------------------------------------------------------------------

TEST_F(RecordLookupTest, SortingsAreFoundByTheirKeys) {
    File* file = File::fileWithId(3, m_first);
    // A FileSorting is keyed by file, category and locale. It is not found before it is created,
    // and it is not found when the locale differs or the category is missing.
    EXPECT_EQ(FileSorting::getSortingWithFile(file, kCategory, kFirstLocale), nullptr);
    FileSorting* sorting = FileSorting::createSortingWithFile(file, kCategory, kFirstLocale);
    ASSERT_NE(sorting, nullptr);
    // Created while alice has no state, so it has no link yet. Creating it again after the state
    // exists returns the same sorting and links that state.
    EXPECT_EQ(sorting->fileState(), nullptr) << "alice has no state of the document yet";
    EXPECT_EQ(FileSorting::getSortingWithFile(file, kCategory, kFirstLocale), sorting);
    EXPECT_EQ(FileSorting::getSortingWithFile(file, kCategory, kSecondLocale), nullptr);
    EXPECT_EQ(FileSorting::getSortingWithFile(file, std::nullopt, kFirstLocale), nullptr);
    FileState* state = file->addFileStateForUser();
    EXPECT_EQ(FileSorting::createSortingWithFile(file, kCategory, kFirstLocale), sorting);
    EXPECT_EQ(sorting->fileState(), state);
    // A null file gives nullptr.
    EXPECT_EQ(FileSorting::createSortingWithFile(nullptr, kCategory, kFirstLocale), nullptr);

    FileCategory* category = FileCategory::fileCategoryWithID(kCategory, m_first);
    // sortingWithCategory looks up by category, parent category and locale. The id-based form
    // creates sorting 70 under parent 0.
    EXPECT_EQ(CategorySorting::sortingWithCategory(category, 0, kFirstLocale), nullptr);
    CategorySorting* placed = CategorySorting::sortingWithID(70, category, 0, kFirstLocale);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(CategorySorting::sortingWithCategory(category, 0, kFirstLocale), placed);
    EXPECT_EQ(CategorySorting::sortingWithCategory(category, 1, kFirstLocale), nullptr);
    // Found again by its id, it moves to wherever the server now puts it.
    EXPECT_EQ(CategorySorting::sortingWithID(70, category, 4, kSecondLocale), placed);
    EXPECT_EQ(placed->parentCategoryID(), 4);
    EXPECT_EQ(placed->localeID(), kSecondLocale);
    // A missing id gives nullptr. The unchanged context shows that every creation and move above
    // was saved.
    EXPECT_EQ(CategorySorting::sortingWithID(std::nullopt, category, 0, kFirstLocale), nullptr);
    EXPECT_FALSE(mainContext().hasChanges());
}

// ---- beacons and codes ------------------------------------------------------------------------------------

TEST_F(RecordLookupTest, TheBestMatchingBeaconFallsBackToFewerValues) {
    const QString uuid = QStringLiteral("F7826DA6-4FA2-4E98-8024-BC5B71E0893E");
    // Two beacons share one uuid and differ in major and minor, then are saved.
    Beacon::createBeaconWithID(1, uuid, 10, 1, QStringLiteral("exact"));
    Beacon::createBeaconWithID(2, uuid, 20, 2, QStringLiteral("other major"));
    ASSERT_FALSE(mainContext().save());

    struct Case {
        std::string name;
        QString uuid;
        qint64 major;
        qint64 minor;
        QString expected;  // the beacon's name; empty: none
    };
    // "any" marks a case where only the uuid is checked. Major 99 matches neither beacon, so
    // either one is acceptable. An empty expected name means no beacon.
    const std::vector<Case> cases = {
        {"all three match", uuid, 10, 1, QStringLiteral("exact")},
        {"unknown minor", uuid, 20, 99, QStringLiteral("other major")},
        {"unknown major", uuid, 99, 1, QStringLiteral("any")},
        {"unknown uuid", QStringLiteral("00000000-0000-0000-0000-000000000000"), 10, 1, QString()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Beacon* beacon = Beacon::bestMatchingBeaconWithUUID(test.uuid, test.major, test.minor);
        if (test.expected.isEmpty()) {
            EXPECT_EQ(beacon, nullptr);
        } else if (test.expected == QStringLiteral("any")) {
            ASSERT_NE(beacon, nullptr);
            EXPECT_EQ(beacon->uuid(), uuid);
        } else {
            ASSERT_NE(beacon, nullptr);
            EXPECT_EQ(beacon->name(), test.expected);
        }
    }
}

TEST_F(RecordLookupTest, ABeaconIsUpdatedInTheImportersContextWithoutSaving) {
    // Saved in the main context first, so the importer's context can find the stored record.
    Beacon* beacon = Beacon::createBeaconWithID(1, QStringLiteral("A"), 1, 2, QStringLiteral("door"));
    ASSERT_FALSE(mainContext().save());
    std::unique_ptr<store::Context> importer = storeRef().newPrivateContext();
    // The same id in the importer's context updates that context's copy. The main context's object
    // keeps "door", and a count of 1 shows nothing was inserted.
    Beacon* updated = Beacon::createBeaconWithID(1, QStringLiteral("B"), 3, 4, QStringLiteral("hall"), importer.get());
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->managedObjectContext(), importer.get());
    EXPECT_TRUE(importer->hasChanges());
    EXPECT_EQ(beacon->name(), QStringLiteral("door"));
    EXPECT_EQ(store::records::count<Beacon>(importer.get()), 1);
    // Without an id, no beacon is created.
    EXPECT_EQ(Beacon::createBeaconWithID(std::nullopt, {}, {}, {}, {}), nullptr);
}

TEST_F(RecordLookupTest, QRCodesAreFoundByTheirText) {
    // Never saved, yet found by its text through the main context.
    QRCode* code = mainContext().insert<QRCode>();
    code->setText(QStringLiteral("booth-12"));
    EXPECT_EQ(QRCode::findCodeWithText(QStringLiteral("booth-12")), code);
    EXPECT_EQ(QRCode::findCodeWithText(QStringLiteral("booth-13")), nullptr);
}

// ---- link basket ------------------------------------------------------------------------------------------

TEST_F(RecordLookupTest, ShareFilesStandForDocumentsOrPageSelections) {
    File* file = File::fileWithId(3, m_first);
    file->setTitle(QStringLiteral("Price list"));
    // Taken before creation. The one-second slack below tolerates a stored date that is coarser
    // than currentDateTime.
    const QDateTime before = QDateTime::currentDateTime();

    // Sharing the whole document counts as a link share and copies the file's title. The user is
    // alice, and the record is left unsaved.
    ShareFile* whole = ShareFile::createShareFileWithFile(file);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->sharedViaLink());
    EXPECT_EQ(whole->customTitle(), QStringLiteral("Price list"));
    EXPECT_EQ(whole->user(), m_alice);
    EXPECT_EQ(whole->file(), file);
    EXPECT_GE(whole->date(), before.addSecs(-1));
    EXPECT_TRUE(mainContext().hasChanges()) << "not saved";

    // Sharing selected pages with a local path is not a link share.
    ShareFile* pages = ShareFile::createShareFileWithFile(file, {2, 3}, QStringLiteral("tmp/export.pdf"));
    EXPECT_FALSE(pages->sharedViaLink());
    EXPECT_EQ(pages->localPath(), QStringLiteral("tmp/export.pdf"));

    // shouldDelete sets the pretendDeletion flag and leaves the context without changes, while
    // both share files stay stored.
    pages->shouldDelete();
    EXPECT_TRUE(pages->pretendDeletion());
    EXPECT_FALSE(mainContext().hasChanges());
    EXPECT_EQ(store::records::count<ShareFile>(), 2);
}

}  // namespace
