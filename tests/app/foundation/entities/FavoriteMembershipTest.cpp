/*
 * Tests how a file state's favourite flag and its folder relations change when the file is added
 * to or removed from folders, a folder is soft-deleted or removed, or the folder set is replaced;
 * then checks folder creation, listing and the unsynced queries. The parameterised fixture builds
 * relations from "folder:live|gone:synced|unsynced" strings and saves the main context. It then
 * runs one operation and compares the flag, the sorted relation descriptions, the remote deletion
 * count and whether unsaved changes remain. SetUp installs a recording remote as the shared
 * relation remote, so relation deletions are counted and checked rather than sent.
 */
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/services/FavoriteRelationRemote.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "tests/app/foundation/FoundationTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Counts the deletions that would go to the server, and checks that each relation is marked before it goes.
class RecordingRemote final : public FavoriteRelationRemote {
public:
    // Both callbacks are ignored, so no success or failure is ever reported back. The expectations
    // run at hand-over time: the relation must already be detached from its folder, soft-deleted
    // and unsynced.
    void deleteFavoriteRelation(FavoriteFolderRelation* relation, std::function<void()>,
                                std::function<void(const Error&)>) override {
        // Compared with deletionsSent. For AddRetiresEveryLiveRelationWithoutFolder, two live
        // relations without folder are retired and sent, giving 2. The one already gone stays
        // synced and is not sent.
        ++calls;
        EXPECT_EQ(relation->folder(), nullptr);
        EXPECT_TRUE(relation->pretendDeletion());
        EXPECT_FALSE(relation->synced());
    }
    // Starts at zero for each test, because SetUp creates a fresh remote every time.
    int calls = 0;
};

// A relation as "<folder>:<live|gone>:<synced|unsynced>", folder "0" for none, so that a case reads as a line.
std::string describe(const FavoriteFolderRelation* relation) {
    // A relation without folder prints as "0", otherwise the folder title is used. For example, a
    // soft-deleted, unsynced relation to folder B reads "B:gone:unsynced", matching the strings
    // the cases list.
    const QString folder = relation->folder() ? relation->folder()->title() : QStringLiteral("0");
    return QStringLiteral("%1:%2:%3")
        .arg(folder, relation->pretendDeletion() ? QStringLiteral("gone") : QStringLiteral("live"),
             relation->synced() ? QStringLiteral("synced") : QStringLiteral("unsynced"))
        .toStdString();
}

// Each value maps to exactly one call in run(), so a case names its action without holding code.
enum class Operation {
    AddToA,
    AddToB,
    AddWithoutFolder,
    RemoveFromA,
    RemoveWithoutFolder,
    SoftDeleteA,
    UndoSoftDeleteA,
    RemoveFolderA,
    SetFoldersAB,
    SetNoFolders,
};

// favorite and relations describe the state before the save; the After fields and deletionsSent
// are what the test checks once the operation has run.
struct MembershipCase {
    std::string name;
    bool favorite;
    std::vector<std::string> relations;
    Operation operation;
    bool favoriteAfter;
    std::vector<std::string> relationsAfter;
    int deletionsSent;
    bool unsavedAfter;  // the main context still holds changes
};

// Lets gtest print a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const MembershipCase& test, std::ostream* out) {
    *out << test.name;
}

class FavoriteMembershipTest : public FoundationTestWorld, public ::testing::WithParamInterface<MembershipCase> {
protected:
    // Order matters here. The remote is installed before any relation is touched. The current
    // locale must be set before folder() runs, because folder() reads the current user and locale.
    // The file state is then created for the logged-in user.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        m_remote = std::make_shared<RecordingRemote>();
        FavoriteRelationRemote::setShared(m_remote);
        User* alice = logIn(QStringLiteral("alice"), 1);
        Locale* locale = addLocale(alice, 7, QStringLiteral("de"));
        LocaleManager::setCurrentLocale(locale);
        m_a = folder(QStringLiteral("A"), 100);
        m_b = folder(QStringLiteral("B"), 200);
        File* file = File::fileWithId(1, locale);
        m_state = file->addFileStateForUser();
        // A null state would make every case crash, so SetUp stops the test here.
        ASSERT_NE(m_state, nullptr);
    }

    // Inserts the folder straight into the main context, already marked synced with a fixed id.
    // createFavoriteFolderWithTitle would instead leave synced false, as the folder tests below
    // show.
    FavoriteFolder* folder(const QString& title, qint64 id) {
        FavoriteFolder* made = mainContext().insert<FavoriteFolder>();
        made->setTitle(title);
        made->setCmsID(id);
        made->setUser(AccountManager::currentUser());
        made->setLocale(LocaleManager::getCurrentLocale());
        made->setSynced(true);
        return made;
    }

    // Any first part other than "A" or "B" gives no folder, so "0" is only a convention. Likewise
    // only "gone" and "synced" set their flags, and any other word reads as live or unsynced.
    void addRelation(const std::string& description) {
        const QStringList parts = QString::fromStdString(description).split(QLatin1Char(':'));
        // A malformed description would index past the list, so the test stops first.
        ASSERT_EQ(parts.size(), 3);
        FavoriteFolderRelation* relation = mainContext().insert<FavoriteFolderRelation>();
        relation->setFileState(m_state);
        relation->setFolder(parts[0] == QStringLiteral("A") ? m_a : parts[0] == QStringLiteral("B") ? m_b : nullptr);
        relation->setPretendDeletion(parts[1] == QStringLiteral("gone"));
        relation->setSynced(parts[2] == QStringLiteral("synced"));
    }

    // Sorted so that the order of folderRelations() does not matter. Since the expected list is
    // sorted too, duplicates compare as a multiset: two "0:gone:unsynced" must appear twice.
    std::vector<std::string> relations() const {
        std::vector<std::string> described;
        for (const FavoriteFolderRelation* relation : m_state->folderRelations()) {
            described.push_back(describe(relation));
        }
        std::sort(described.begin(), described.end());
        return described;
    }

    // Each branch returns the result of a void call. The switch lists every enumerator, so there
    // is no fall-through path.
    void run(Operation operation) {
        switch (operation) {
            case Operation::AddToA:
                return m_state->addToFavoriteFolder(m_a);
            case Operation::AddToB:
                return m_state->addToFavoriteFolder(m_b);
            case Operation::AddWithoutFolder:
                return m_state->addToFavoriteFolder(nullptr);
            case Operation::RemoveFromA:
                return m_state->removeFromFavoriteFolder(m_a);
            case Operation::RemoveWithoutFolder:
                return m_state->removeFromFavoriteFolder(nullptr);
            case Operation::SoftDeleteA:
                return m_a->setPretendDeletion(true);
            case Operation::UndoSoftDeleteA:
                return m_a->setPretendDeletion(false);
            case Operation::RemoveFolderA:
                return m_a->removeFavoriteFolder();
            case Operation::SetFoldersAB:
                return m_state->setFavFolders({m_a, m_b});
            case Operation::SetNoFolders:
                return m_state->setFavFolders({});
        }
    }

    std::shared_ptr<RecordingRemote> m_remote;
    // A and B in the case strings refer to these two folders, with ids 100 and 200.
    FavoriteFolder* m_a = nullptr;
    FavoriteFolder* m_b = nullptr;
    FileState* m_state = nullptr;
};

// Relations are built first, then the flag is set, then everything is saved. The operation
// therefore starts from a context with no pending changes, and unsavedAfter tells only whether the
// operation itself left changes behind.
TEST_P(FavoriteMembershipTest, MovesThroughTheStates) {
    const MembershipCase& test = GetParam();
    for (const std::string& relation : test.relations) {
        addRelation(relation);
    }
    m_state->setFavorite(test.favorite);
    // The save must return a falsy result; any other value fails the case before the operation
    // runs.
    ASSERT_FALSE(mainContext().save());

    run(test.operation);

    EXPECT_EQ(m_state->favorite(), test.favoriteAfter);
    std::vector<std::string> expected = test.relationsAfter;
    // The expected list is sorted in place so cases can list relations in any order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(relations(), expected);
    EXPECT_EQ(m_remote->calls, test.deletionsSent);
    EXPECT_EQ(mainContext().hasChanges(), test.unsavedAfter);
}

using Op = Operation;
using List = std::vector<std::string>;

// The name generator uses each case name as the test name, so names must be unique and made of
// letters and digits. Some cases differ only in their flags. AddAgainOnlySetsTheFlagUnsaved starts
// unfavourited with a live synced relation, so adding changes nothing but the flag and leaves it
// unsaved. RemoveTheLastFolder turns the flag off yet leaves changes pending.
// SoftDeleteCountsOnlyFolderRelations shows a live relation without folder does not keep the flag
// on.
INSTANTIATE_TEST_SUITE_P(
    Favorites, FavoriteMembershipTest,
    ::testing::Values(
        // Adding.
        MembershipCase{"AddToAFolder", false, {}, Op::AddToA, true, {"A:live:unsynced"}, 0, false},
        MembershipCase{
            "AddToTheSameFolderAgain", true, {"A:live:synced"}, Op::AddToA, true, {"A:live:synced"}, 0, false},
        MembershipCase{
            "AddAgainOnlySetsTheFlagUnsaved", false, {"A:live:synced"}, Op::AddToA, true, {"A:live:synced"}, 0, true},
        MembershipCase{"AddRetiresTheRelationWithoutFolder",
                       true,
                       {"0:live:synced"},
                       Op::AddToA,
                       true,
                       {"0:gone:unsynced", "A:live:unsynced"},
                       1,
                       false},
        MembershipCase{"AddRetiresEveryLiveRelationWithoutFolder",
                       true,
                       {"0:live:synced", "0:live:synced", "0:gone:synced"},
                       Op::AddToA,
                       true,
                       {"0:gone:unsynced", "0:gone:unsynced", "0:gone:synced", "A:live:unsynced"},
                       2,
                       false},
        MembershipCase{"AddRevivesASoftDeletedRelation",
                       false,
                       {"A:gone:synced"},
                       Op::AddToA,
                       true,
                       {"A:live:unsynced"},
                       0,
                       false},
        MembershipCase{"AddReducesDuplicatesToOne",
                       false,
                       {"A:gone:synced", "A:gone:unsynced"},
                       Op::AddToA,
                       true,
                       {"A:live:unsynced"},
                       0,
                       false},
        MembershipCase{"AddWithoutFolder", false, {}, Op::AddWithoutFolder, true, {"0:live:unsynced"}, 0, false},
        MembershipCase{"AddWithoutFolderKeepsTheFolders",
                       true,
                       {"A:live:synced"},
                       Op::AddWithoutFolder,
                       true,
                       {"0:live:unsynced", "A:live:synced"},
                       0,
                       false},
        MembershipCase{"AddToASecondFolder",
                       true,
                       {"0:live:synced", "A:live:synced"},
                       Op::AddToB,
                       true,
                       {"0:gone:unsynced", "A:live:synced", "B:live:unsynced"},
                       1,
                       false},
        // Removing; the flag goes off after the save and waits for the next one.
        MembershipCase{
            "RemoveTheLastFolder", true, {"A:live:synced"}, Op::RemoveFromA, false, {"A:gone:unsynced"}, 0, true},
        MembershipCase{"RemoveOneOfTwoFolders",
                       true,
                       {"A:live:synced", "B:live:synced"},
                       Op::RemoveFromA,
                       true,
                       {"A:gone:unsynced", "B:live:synced"},
                       0,
                       false},
        MembershipCase{"RemoveFromAFolderItIsNotIn",
                       true,
                       {"A:gone:synced", "B:live:synced"},
                       Op::RemoveFromA,
                       true,
                       {"A:gone:synced", "B:live:synced"},
                       0,
                       false},
        MembershipCase{"RemoveReducesDuplicatesToOne",
                       true,
                       {"A:live:synced", "A:live:unsynced"},
                       Op::RemoveFromA,
                       false,
                       {"A:gone:unsynced"},
                       0,
                       true},
        MembershipCase{"RemoveTheRelationWithoutFolder",
                       true,
                       {"0:live:synced"},
                       Op::RemoveWithoutFolder,
                       false,
                       {"0:gone:unsynced"},
                       0,
                       true},
        MembershipCase{"RemoveWithoutFolderKeepsFolderFavourites",
                       true,
                       {"0:live:synced", "A:live:synced"},
                       Op::RemoveWithoutFolder,
                       true,
                       {"0:gone:unsynced", "A:live:synced"},
                       0,
                       false},
        // Soft-deleting a folder.
        MembershipCase{
            "SoftDeleteTheOnlyFolder", true, {"A:live:synced"}, Op::SoftDeleteA, false, {"A:gone:unsynced"}, 0, false},
        MembershipCase{"SoftDeleteOneOfTwoFolders",
                       true,
                       {"A:live:synced", "B:live:synced"},
                       Op::SoftDeleteA,
                       true,
                       {"A:gone:unsynced", "B:live:synced"},
                       0,
                       false},
        MembershipCase{"SoftDeleteCountsOnlyFolderRelations",
                       true,
                       {"0:live:synced", "A:live:synced"},
                       Op::SoftDeleteA,
                       false,
                       {"0:live:synced", "A:gone:unsynced"},
                       0,
                       false},
        MembershipCase{"UndoingASoftDeleteLeavesTheRelations",
                       true,
                       {"A:gone:unsynced"},
                       Op::UndoSoftDeleteA,
                       true,
                       {"A:gone:unsynced"},
                       0,
                       false},
        // Removing a folder once the server confirmed.
        MembershipCase{"RemoveTheOnlyFolder", true, {"A:live:synced"}, Op::RemoveFolderA, false, {}, 0, false},
        MembershipCase{"RemoveAFolderBesideALiveOne",
                       true,
                       {"A:live:synced", "B:live:synced"},
                       Op::RemoveFolderA,
                       true,
                       {"B:live:synced"},
                       0,
                       false},
        MembershipCase{"RemoveAFolderBesideASoftDeletedOne",
                       true,
                       {"A:live:synced", "B:gone:unsynced"},
                       Op::RemoveFolderA,
                       false,
                       {"B:gone:unsynced"},
                       0,
                       false},
        // Replacing the folders.
        MembershipCase{"SetFoldersReplacesEveryRelation",
                       true,
                       {"0:live:synced", "A:gone:synced"},
                       Op::SetFoldersAB,
                       true,
                       {"A:live:unsynced", "B:live:unsynced"},
                       0,
                       false},
        MembershipCase{
            "SetNoFoldersDeletesWithoutSaving", true, {"A:live:synced"}, Op::SetNoFolders, true, List{}, 0, true}),
    [](const ::testing::TestParamInfo<MembershipCase>& param) { return param.param.name; });

// ---- folders ----------------------------------------------------------------------------------------------

class FavoriteFolderTest : public FoundationTestWorld {
protected:
    // Alice gets two locales, 7 "de" and 8 "en", and the first is made current, so folders created
    // without switching belong to locale 7.
    void SetUp() override {
        FoundationTestWorld::SetUp();
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_first = addLocale(m_alice, 7, QStringLiteral("de"));
        m_second = addLocale(m_alice, 8, QStringLiteral("en"));
        LocaleManager::setCurrentLocale(m_first);
    }

    // Keeps the given order, so comparing with a list also checks the order the query returned.
    static QStringList titles(const std::vector<FavoriteFolder*>& folders) {
        QStringList listed;
        for (const FavoriteFolder* folder : folders) {
            listed << folder->title();
        }
        return listed;
    }

    User* m_alice = nullptr;
    Locale* m_first = nullptr;
    Locale* m_second = nullptr;
};

// A new folder takes the current user and locale, starts unsynced, and leaves no pending changes
// in the main context. It is then the only unsynced folder.
TEST_F(FavoriteFolderTest, NewAndRenamedFoldersWaitForTheSync) {
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fair"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->user(), m_alice);
    EXPECT_EQ(folder->locale(), m_first);
    EXPECT_FALSE(folder->synced());
    EXPECT_FALSE(mainContext().hasChanges());
    EXPECT_EQ(titles(FavoriteFolder::getUnsyncedFavoriteFolders()), QStringList{QStringLiteral("Fair")});

    // Giving it an id and marking it synced, then saving, removes it from the unsynced list.
    folder->setCmsID(300);
    folder->setSynced(true);
    ASSERT_FALSE(mainContext().save());
    EXPECT_TRUE(FavoriteFolder::getUnsyncedFavoriteFolders().empty());

    // Renaming marks the folder unsynced again and, as with creation, leaves no pending changes
    // behind.
    folder->renameFolderWithNewTitle(QStringLiteral("Trade fair"));
    EXPECT_EQ(folder->title(), QStringLiteral("Trade fair"));
    EXPECT_FALSE(folder->synced());
    EXPECT_FALSE(mainContext().hasChanges());
    testsupport::drainMainQueue();
}

// Creates two live folders out of title order, one soft-deleted folder and one in the other
// locale, then restores the first locale before querying.
TEST_F(FavoriteFolderTest, ListsTheCurrentUsersLiveFoldersOfTheCurrentLocaleByTitle) {
    FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("b"));
    FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("a"));
    FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("gone"))->setPretendDeletion(true);
    LocaleManager::setCurrentLocale(m_second);
    FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("other locale"));
    LocaleManager::setCurrentLocale(m_first);

    // Only live folders of the current locale are listed, sorted by title: "a" before "b" although
    // "b" was created first.
    EXPECT_EQ(titles(FavoriteFolder::getFavoriteFolders()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Soft-deleted folders still have to reach the server.
    EXPECT_EQ(titles(FavoriteFolder::getUnsyncedFavoriteFolders()),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("gone")}));

    // With no user logged in, both queries return nothing.
    AccountManager::logout();
    EXPECT_TRUE(FavoriteFolder::getFavoriteFolders().empty());
    EXPECT_TRUE(FavoriteFolder::getUnsyncedFavoriteFolders().empty());
    testsupport::drainMainQueue();
}

// Builds relations for two users, two files and two locales. Only three of them must count as
// unsynced.
TEST_F(FavoriteFolderTest, UnsyncedRelationsAreThoseOfTheCurrentFoldersAndTheUsersFavouritesWithoutFolder) {
    File* file = File::fileWithId(1, m_first);
    FileState* state = file->addFileStateForUser();
    FavoriteFolder* here = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("here"));
    LocaleManager::setCurrentLocale(m_second);
    FavoriteFolder* elsewhere = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("elsewhere"));
    LocaleManager::setCurrentLocale(m_first);
    // Another user's favourite without folder is that user's to send.
    User* bob = User::userWithID(2, QStringLiteral("bob"));
    file->addFileStateForUser(bob);
    FileState* bobsState = nullptr;
    // Finds Bob's state by its user; if several matched, the last one would win.
    for (FileState* each : file->fileStates()) {
        if (each->user() == bob) {
            bobsState = each;
        }
    }
    ASSERT_NE(bobsState, nullptr);
    // Bob's relation is live and without folder, but it belongs to another user, so it must stay
    // out of the unsynced list.
    bobsState->addToFavoriteFolder(nullptr);

    // A favourite without folder, then a second one that is retired again when its document goes into a folder:
    // both the new one and the retirement have to reach the server.
    File* other = File::fileWithId(2, m_first);
    FileState* otherState = other->addFileStateForUser();
    // A live relation without folder for the current user; this is the one expected as
    // withoutFolder.
    otherState->addToFavoriteFolder(nullptr);
    state->addToFavoriteFolder(nullptr);
    // Adding the same state to a folder retires its relation without folder, leaving it
    // soft-deleted and unsynced.
    state->addToFavoriteFolder(here);
    // The folder belongs to the second locale, so this relation is excluded from the unsynced
    // list.
    state->addToFavoriteFolder(elsewhere);
    const std::vector<FavoriteFolderRelation*> unsynced = FavoriteFolderRelation::unsyncedFavoriteRelations();
    FavoriteFolderRelation* inFolder = FavoriteFolderRelation::relationForFileState(state, here);
    FavoriteFolderRelation* retired = FavoriteFolderRelation::relationForFileState(state, nullptr);
    FavoriteFolderRelation* withoutFolder = FavoriteFolderRelation::relationForFileState(otherState, nullptr);
    ASSERT_NE(retired, nullptr);
    ASSERT_NE(withoutFolder, nullptr);
    EXPECT_EQ(retired->folder(), nullptr);
    EXPECT_TRUE(retired->pretendDeletion());
    EXPECT_FALSE(withoutFolder->pretendDeletion());
    EXPECT_EQ(std::set<FavoriteFolderRelation*>(unsynced.begin(), unsynced.end()),
              (std::set<FavoriteFolderRelation*>{inFolder, retired, withoutFolder}));
    // The set comparison would hide a duplicate pointer, so the size is checked as well.
    EXPECT_EQ(unsynced.size(), 3u);

    // Marking one relation synced drops the count from 3 to 2.
    withoutFolder->setSynced(true);
    EXPECT_EQ(FavoriteFolderRelation::unsyncedFavoriteRelations().size(), 2u);
    // After logout there is no current user, so no relation qualifies.
    AccountManager::logout();
    EXPECT_TRUE(FavoriteFolderRelation::unsyncedFavoriteRelations().empty());
    testsupport::drainMainQueue();
}

// Adding a file to a folder after it was favourited without folder retires the relation without
// folder. That relation must stay soft-deleted and unsynced so a later sync still sends it.
TEST_F(FavoriteFolderTest, TheStandInSendsNothingAndTheRelationWaitsForTheSync) {
    File* file = File::fileWithId(1, m_first);
    FileState* state = file->addFileStateForUser();
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("here"));
    state->addToFavoriteFolder(nullptr);
    state->addToFavoriteFolder(folder);
    FavoriteFolderRelation* retired = FavoriteFolderRelation::relationForFileState(state, nullptr);
    ASSERT_NE(retired, nullptr);
    EXPECT_TRUE(retired->pretendDeletion());
    EXPECT_FALSE(retired->synced());
    testsupport::drainMainQueue();
}

}  // namespace
