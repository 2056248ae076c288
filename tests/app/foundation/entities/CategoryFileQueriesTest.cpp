/*
 * Checks the queries that choose which categories and documents the current user sees: the
 * filtered category tree, the documents of one category, keyword matches, per-user file states,
 * highlights, download sizes, file kind names and cover addresses. A fixture builds records in the
 * main context through two helpers that give each record a fresh server id, and most setups save
 * once and assert that no error came back. Alice is logged in and German is the current locale, so
 * records tied to Bob or to English are the ones the queries must drop. Tree tests render results
 * as nested name strings so a whole tree is compared at once.
 */
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"
#include "tests/app/foundation/FoundationTestWorld.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Both flags default to false, so a document made without flags is not downloaded and has no
// update. Designated initialisers at the call sites set only what differs.
struct DocumentFlags {
    bool downloaded = false;
    bool updateAvailable = false;
};

class CategoryFileQueriesTest : public FoundationTestWorld {
protected:
    void SetUp() override {
        FoundationTestWorld::SetUp();
        // Bob exists as a user but is never logged in here. Alice's login makes her the current
        // user, and the German locale becomes current.
        m_bob = User::userWithID(2, QStringLiteral("bob"));
        m_alice = logIn(QStringLiteral("alice"), 1);
        m_german = addLocale(m_alice, 7, QStringLiteral("de"));
        m_english = addLocale(m_alice, 8, QStringLiteral("en"));
        LocaleManager::setCurrentLocale(m_german);
    }

    // Makes a category owned by the given users and locale, with the next server id. With a parent
    // it is also linked as that parent's subcategory; a second parent can be added later, as the
    // tree setup does for Shared.
    FileCategory* category(const QString& name, std::vector<User*> users, Locale* locale,
                           FileCategory* parent = nullptr) {
        FileCategory* made = mainContext().insert<FileCategory>();
        made->setCmsID(++m_nextID);
        made->setName(name);
        made->setLocale(locale);
        for (User* user : users) {
            made->addUsersObject(user);
        }
        if (parent) {
            parent->addSubcategoriesObject(made);
        }
        return made;
    }

    // Every document belongs to Alice and German, and tests that need another owner or locale
    // change it afterwards. A null category leaves the document unfiled.
    File* document(const QString& title, FileCategory* in, DocumentFlags flags = {}) {
        File* made = mainContext().insert<File>();
        made->setCmsID(++m_nextID);
        made->setTitle(title);
        made->setDownloaded(flags.downloaded);
        made->setUpdateAvailable(flags.updateAvailable);
        made->addUsersObject(m_alice);
        made->addLocalesObject(m_german);
        if (in) {
            in->addFilesObject(made);
        }
        return made;
    }

    User* m_alice = nullptr;
    User* m_bob = nullptr;
    Locale* m_german = nullptr;
    Locale* m_english = nullptr;
    // Ids start above 100 and one counter serves both categories and documents, so no two records
    // made here share an id.
    qint64 m_nextID = 100;
};

// Turns documents into std::string titles so gtest can compare them with plain string lists and
// print them on failure.
std::vector<std::string> titles(const std::vector<File*>& files) {
    std::vector<std::string> out;
    for (const File* file : files) {
        out.push_back(file->title().toStdString());
    }
    return out;
}

// ---- The sync screen's tree ----

// Three levels below the roots; "Shared" hangs under two parents, and the categories of another user or locale
// hold documents that must not keep anything in the tree.
class CategoryTreeTest : public CategoryFileQueriesTest {
protected:
    void SetUp() override {
        CategoryFileQueriesTest::SetUp();
        // Tree after setup: Anchor holds Shared and Middle; Middle holds Deep and the English
        // Foreign; Bravo holds Shared again and the empty Blank; Clear holds Clear inside and
        // Bob's Hidden below. Bobs and English are roots that the current user or locale rule out.
        FileCategory* anchor = category(QStringLiteral("Anchor"), {m_alice}, m_german);
        FileCategory* shared = category(QStringLiteral("Shared"), {m_alice}, m_german, anchor);
        FileCategory* middle = category(QStringLiteral("Middle"), {m_alice}, m_german, anchor);
        FileCategory* deep = category(QStringLiteral("Deep"), {m_alice}, m_german, middle);
        category(QStringLiteral("Foreign"), {m_alice}, m_english, middle);
        FileCategory* bravo = category(QStringLiteral("Bravo"), {m_alice}, m_german);
        bravo->addSubcategoriesObject(shared);
        category(QStringLiteral("Blank"), {m_alice}, m_german, bravo);
        FileCategory* empty = category(QStringLiteral("Clear"), {m_alice}, m_german);
        category(QStringLiteral("Clear inside"), {m_alice}, m_german, empty);
        FileCategory* bobs = category(QStringLiteral("Bobs"), {m_bob}, m_german);
        FileCategory* english = category(QStringLiteral("English"), {m_alice}, m_english);
        FileCategory* hiddenBelow = category(QStringLiteral("Hidden below"), {m_bob}, m_german, empty);

        document(QStringLiteral("Été à la mer"), deep);
        document(QStringLiteral("Shared copy"), shared, {.downloaded = true});
        document(QStringLiteral("Bravo update"), bravo, {.downloaded = true, .updateAvailable = true});
        document(QStringLiteral("Bravo done"), bravo, {.downloaded = true});
        document(QStringLiteral("Of bob"), bobs);
        document(QStringLiteral("Of english"), english);
        document(QStringLiteral("Under bob"), hiddenBelow);
        // The Foreign category's pointer was not kept, so it is found again among Middle's
        // subcategories by its English locale.
        for (FileCategory* foreign : middle->subcategories()) {
            if (foreign->locale() == m_english) {
                document(QStringLiteral("Foreign été"), foreign);
            }
        }
        // save() returns an error only on failure, so ASSERT_FALSE means the save succeeded.
        ASSERT_FALSE(mainContext().save());
    }

    // "Name[child,child]" down the whole kept tree.
    template <typename Subtree>
    static std::string describe(const std::vector<FileCategory*>& categories, const Subtree& subtree) {
        // Recurses through subtree for each category, so a child appears once under every parent
        // it is kept under. For Anchor holding Middle[Deep] and Shared, the result is
        // "Anchor[Middle[Deep],Shared]". Sibling order is whatever the queries return, and the
        // expected strings list siblings by name even though Shared was made before Middle.
        std::string out;
        for (const FileCategory* category : categories) {
            if (!out.empty()) {
                out += ',';
            }
            out += category->name().toStdString();
            const std::vector<FileCategory*> children = subtree(*category);
            if (!children.empty()) {
                out += '[' + describe(children, subtree) + ']';
            }
        }
        return out;
    }
};

struct TreeCase {
    std::string name;
    int filterType;
    std::string tree;
};

// gtest uses this to show a case by its name instead of a dump of its bytes.
void PrintTo(const TreeCase& test, std::ostream* out) {
    *out << test.name;
}

class CategoryFilterTreeTest : public CategoryTreeTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(CategoryFilterTreeTest, KeepsEveryCategoryOnTheWayToAPassingDocument) {
    const TreeCase& test = GetParam();
    const auto subtree = [&](const FileCategory& category) {
        return category.filteredSubcategoriesWithFilterType(test.filterType);
    };
    // The first check runs without a TreeBuildScope. The second repeats it inside one, where
    // answers are remembered, and must give the same tree.
    EXPECT_EQ(describe(FileCategory::filteredRootcategoriesWithFilterType(test.filterType, &mainContext()), subtree),
              test.tree);
    const FileCategory::TreeBuildScope scope;
    EXPECT_EQ(describe(FileCategory::filteredRootcategoriesWithFilterType(test.filterType, &mainContext()), subtree),
              test.tree)
        << "within one tree build";
}

// All drops Clear, Blank and Foreign, since below them there is either no document or only one in
// a category of Bob's or of English. Downloaded keeps Shared copy, Bravo update and Bravo done,
// and NotDownloaded keeps only the Deep document. UpdateAvailable keeps only Bravo update, which
// sits in Bravo itself. An unknown type passes nothing.
INSTANTIATE_TEST_SUITE_P(
    Filters, CategoryFilterTreeTest,
    ::testing::Values(TreeCase{"All", FileCategory::kFilterAll, "Anchor[Middle[Deep],Shared],Bravo[Shared]"},
                      TreeCase{"Downloaded", FileCategory::kFilterDownloaded, "Anchor[Shared],Bravo[Shared]"},
                      TreeCase{"NotDownloaded", FileCategory::kFilterNotDownloaded, "Anchor[Middle[Deep]]"},
                      TreeCase{"UpdateAvailable", FileCategory::kFilterUpdateAvailable, "Bravo"},
                      TreeCase{"UnknownType", 9, ""}),
    [](const ::testing::TestParamInfo<TreeCase>& caseInfo) { return caseInfo.param.name; });

TEST_F(CategoryTreeTest, KeywordIgnoresCaseAndAccentsAndOtherLocales) {
    // Builds one subtree function per keyword, so children are filtered by the same keyword as the
    // roots.
    const auto subtree = [](const QString& keyword) {
        return [keyword](const FileCategory& category) { return category.filteredSubcategoriesWithKeyword(keyword); };
    };
    // All three keywords match "Été à la mer": case and accents are ignored, and a keyword may be
    // part of a title. "Foreign été" also matches the first two but sits in an English category,
    // so Middle keeps only Deep.
    for (const QString& keyword : {QStringLiteral("ETE"), QStringLiteral("été"), QStringLiteral("Ete A LA")}) {
        EXPECT_EQ(describe(FileCategory::filteredRootCategoriesWithKeyword(keyword, &mainContext()), subtree(keyword)),
                  "Anchor[Middle[Deep]]")
            << keyword.toStdString();
    }
    // "bravo" keeps Bravo alone, because Shared below it holds no matching document.
    EXPECT_EQ(describe(FileCategory::filteredRootCategoriesWithKeyword(QStringLiteral("bravo"), &mainContext()),
                       subtree(QStringLiteral("bravo"))),
              "Bravo");
    EXPECT_TRUE(FileCategory::filteredRootCategoriesWithKeyword(QStringLiteral("nowhere"), &mainContext()).empty());
}

TEST_F(CategoryTreeTest, OneTreeBuildRemembersItsAnswersUntilItEnds) {
    const auto notDownloaded = [this] {
        const auto subtree = [](const FileCategory& category) {
            return category.filteredSubcategoriesWithFilterType(FileCategory::kFilterNotDownloaded);
        };
        return describe(
            FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterNotDownloaded, &mainContext()),
            subtree);
    };
    // The Deep document is looked up by its title, since the setup keeps no pointers to documents.
    File* deep = mainContext().fetchFirst<File>(
        File::fetchRequest().where(store::Predicate::equal("title", QStringLiteral("Été à la mer"))));
    ASSERT_NE(deep, nullptr);
    {
        const FileCategory::TreeBuildScope build;
        EXPECT_EQ(notDownloaded(), "Anchor[Middle[Deep]]");
        // The change is made in the context but not saved. Inside the build, the remembered
        // NotDownloaded answer still shows Deep.
        deep->setDownloaded(true);
        EXPECT_EQ(notDownloaded(), "Anchor[Middle[Deep]]");
        // Answers belong to one filter: another filter tests afresh.
        EXPECT_EQ(describe(FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterDownloaded,
                                                                              &mainContext()),
                           [](const FileCategory& category) {
                               return category.filteredSubcategoriesWithFilterType(FileCategory::kFilterDownloaded);
                           }),
                  "Anchor[Middle[Deep],Shared],Bravo[Shared]");
    }
    // Once the scope has ended, the query tests afresh and finds no document that is not
    // downloaded.
    EXPECT_EQ(notDownloaded(), "");
}

TEST_F(CategoryTreeTest, NoCurrentUserGivesAnEmptyTree) {
    // With no current user, every category is ruled out, even under the All filter.
    AccountManager::logout();
    EXPECT_TRUE(FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterAll, &mainContext()).empty());
}

TEST_F(CategoryTreeTest, AWorkerContextGetsTheMainContextsRoots) {
    // The query is asked from inside the worker's performAndWait, yet the returned roots belong to
    // the main context. Downloaded gives Anchor first, then Bravo.
    std::unique_ptr<store::Context> worker = storeRef().newPrivateContext();
    std::vector<FileCategory*> roots;
    worker->performAndWait([&] {
        roots = FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterDownloaded, worker.get());
    });
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->managedObjectContext(), &mainContext());
    EXPECT_EQ(roots[0]->name(), QStringLiteral("Anchor"));
}

// A chain far deeper than any real tree, ending in a loop back into its middle, with one document at the bottom:
// the tree filter and the subtree answers of one tree build must neither exhaust the stack nor lose answers, also
// once the chain's top has been deleted.
TEST_F(CategoryFileQueriesTest, AChainThousandsOfLevelsDeepIsFilteredWithoutRecursion) {
    // Level i is made the parent of level i + 1, so the chain is 20000 levels deep.
    constexpr int kLevels = 20000;
    std::vector<FileCategory*> chain{category(QStringLiteral("Level 1"), {m_alice}, m_german)};
    for (int level = 2; level <= kLevels; ++level) {
        chain.push_back(category(QStringLiteral("Level %1").arg(level), {m_alice}, m_german, chain.back()));
    }
    // chain[9999] is Level 10000. Making it a subcategory of Level 20000 closes a loop from 10000
    // down to 20000 and back, and gives Level 10000 a second parent.
    FileCategory* middle = chain[kLevels / 2 - 1];
    chain.back()->addSubcategoriesObject(middle);
    document(QStringLiteral("Tiefsee"), chain.back());
    ASSERT_FALSE(mainContext().save());

    // These expectations hold for both roots: the single document, not downloaded, keeps only the
    // root at the top; TIEFSEE matches it whatever the case; Level 10000 keeps Level 10001 for All
    // and nothing for Downloaded.
    const auto check = [&](FileCategory* root) {
        const std::vector<FileCategory*> onlyRoot{root};
        EXPECT_EQ(FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterAll, &mainContext()),
                  onlyRoot);
        EXPECT_EQ(
            FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterNotDownloaded, &mainContext()),
            onlyRoot);
        EXPECT_TRUE(FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterDownloaded, &mainContext())
                        .empty());
        EXPECT_EQ(FileCategory::filteredRootCategoriesWithKeyword(QStringLiteral("TIEFSEE"), &mainContext()), onlyRoot);
        EXPECT_TRUE(
            FileCategory::filteredRootCategoriesWithKeyword(QStringLiteral("nirgends"), &mainContext()).empty());
        EXPECT_EQ(middle->filteredSubcategoriesWithFilterType(FileCategory::kFilterAll),
                  std::vector<FileCategory*>{chain[kLevels / 2]});
        EXPECT_TRUE(middle->filteredSubcategoriesWithFilterType(FileCategory::kFilterDownloaded).empty());
        // The loop: the bottom's subcategory is the middle, kept for the document below it.
        EXPECT_EQ(chain.back()->filteredSubcategoriesWithFilterType(FileCategory::kFilterAll),
                  std::vector<FileCategory*>{middle});
    };
    // The same checks run once query by query and once inside a TreeBuildScope held by the
    // optional, which ends with each pass of the loop.
    for (const bool oneBuild : {false, true}) {
        SCOPED_TRACE(oneBuild ? "within one tree build" : "query by query");
        std::optional<FileCategory::TreeBuildScope> build;
        if (oneBuild) {
            build.emplace();
        }
        check(chain.front());
    }

    SCOPED_TRACE("without the top");
    // Deleting Level 1 and saving leaves Level 2 without a parent, and the checks then expect it
    // as the only root.
    mainContext().deleteObject(chain.front());
    ASSERT_FALSE(mainContext().save());
    check(chain[1]);
}

// ---- Documents of one category ----

class CategoryFilesTest : public CategoryFileQueriesTest {
protected:
    void SetUp() override {
        CategoryFileQueriesTest::SetUp();
        // Four documents, one for each mix of the two flags, made in the order Delta, Bravo,
        // Charlie, Alpha. Every expectation lists them by title, from Alpha to Delta.
        m_category = category(QStringLiteral("Mixed"), {m_alice}, m_german);
        document(QStringLiteral("Delta"), m_category, {.downloaded = true, .updateAvailable = true});
        document(QStringLiteral("Bravo"), m_category);
        document(QStringLiteral("Charlie"), m_category, {.downloaded = true});
        document(QStringLiteral("Alpha"), m_category, {.updateAvailable = true});
        ASSERT_FALSE(mainContext().save());
    }

    FileCategory* m_category = nullptr;
};

struct FilesCase {
    std::string name;
    int filterType;
    std::vector<std::string> titles;
};

void PrintTo(const FilesCase& test, std::ostream* out) {
    *out << test.name;
}

class CategoryFilterFilesTest : public CategoryFilesTest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(CategoryFilterFilesTest, ListsThePassingDocumentsByTitle) {
    // Titles come back in title order, whatever order the documents were made in.
    EXPECT_EQ(titles(m_category->filteredFilesWithFilterType(GetParam().filterType)), GetParam().titles);
}

// An unknown type such as −1 passes no document.
INSTANTIATE_TEST_SUITE_P(
    Filters, CategoryFilterFilesTest,
    ::testing::Values(FilesCase{"All", FileCategory::kFilterAll, {"Alpha", "Bravo", "Charlie", "Delta"}},
                      FilesCase{"Downloaded", FileCategory::kFilterDownloaded, {"Charlie", "Delta"}},
                      FilesCase{"NotDownloaded", FileCategory::kFilterNotDownloaded, {"Alpha", "Bravo"}},
                      // An update counts only for a copy on the device.
                      FilesCase{"UpdateAvailable", FileCategory::kFilterUpdateAvailable, {"Delta"}},
                      FilesCase{"UnknownType", -1, {}}),
    [](const ::testing::TestParamInfo<FilesCase>& caseInfo) { return caseInfo.param.name; });

// Answers download errors for the given server ids, as the sync manager would.
class FailedDownloads final : public SyncControl {
public:
    explicit FailedDownloads(std::set<qint64> failed) : m_failed(std::move(failed)) {}
    bool isActive() const override { return false; }
    void stop() override {}
    // Reports an error exactly for the ids in the set. The other overrides do nothing, so this
    // stub answers only error queries.
    bool errorForFile(qint64 cmsID) const override { return m_failed.count(cmsID) > 0; }
    void sendReadConfirmationForUnsyncedFiles() override {}

private:
    std::set<qint64> m_failed;
};

TEST_F(CategoryFilesTest, DownloadErrorsComeFromTheSyncManager) {
    // Before the stub is installed, no document of this category reports an error.
    EXPECT_TRUE(m_category->filteredFilesWithFilterType(FileCategory::kFilterDownloadError).empty());
    std::set<qint64> failed;
    for (File* file : m_category->filteredFilesWithFilterType(FileCategory::kFilterAll)) {
        if (file->title() == QStringLiteral("Bravo") || file->title() == QStringLiteral("Delta")) {
            // The helper always sets a server id, so value() is present.
            failed.insert(file->cmsID().value());
        }
    }
    ASSERT_EQ(failed.size(), 2u);
    // Installs the stub as the shared SyncControl, which the error filter then consults.
    SyncControl::setShared(std::make_shared<FailedDownloads>(failed));
    std::vector<std::string> found =
        titles(m_category->filteredFilesWithFilterType(FileCategory::kFilterDownloadError));
    // Sorted here, so the comparison does not depend on the order the filter returns for this
    // type.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Bravo", "Delta"}));
    // A category with a failed document passes the tree filter too.
    EXPECT_FALSE(
        FileCategory::filteredRootcategoriesWithFilterType(FileCategory::kFilterDownloadError, nullptr).empty());
}

TEST_F(CategoryFilesTest, KeywordAndVisibilityQueries) {
    // Écho is moved to English and Écho de Bob to Bob, so each falls outside the current locale or
    // user.
    File* foreign = document(QStringLiteral("Écho"), m_category);
    foreign->removeLocalesObject(m_german);
    foreign->addLocalesObject(m_english);
    File* bobs = document(QStringLiteral("Écho de Bob"), m_category);
    bobs->removeUsersObject(m_alice);
    bobs->addUsersObject(m_bob);

    // The keyword query still returns both, ignoring case and the accent on É.
    // sortedFilesInContext drops them and returns only the original four.
    EXPECT_EQ(titles(m_category->filteredFilesWithKeyword(QStringLiteral("echo"))),
              (std::vector<std::string>{"Écho", "Écho de Bob"}));
    EXPECT_TRUE(m_category->filteredFilesWithKeyword(QStringLiteral("zulu")).empty());
    EXPECT_EQ(titles(m_category->sortedFilesInContext(&mainContext())),
              (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
}

TEST_F(CategoryFilesTest, SubcategoriesOfTheCurrentUserAndLocaleByName) {
    // Bob only and English are ruled out by user and by locale. Kilo stays because Alice is one of
    // its two users. The result is sorted by name, Kilo before Zulu, though Zulu was made first.
    category(QStringLiteral("Zulu"), {m_alice}, m_german, m_category);
    category(QStringLiteral("Kilo"), {m_alice, m_bob}, m_german, m_category);
    category(QStringLiteral("Bob only"), {m_bob}, m_german, m_category);
    category(QStringLiteral("English"), {m_alice}, m_english, m_category);
    std::vector<std::string> names;
    for (const FileCategory* subcategory : m_category->sortedSubcategoriesInContext(&mainContext())) {
        names.push_back(subcategory->name().toStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Kilo", "Zulu"}));
}

// ---- A document's state, highlights, sizes ----

TEST_F(CategoryFileQueriesTest, FileStateBelongsToTheAskedOrCurrentUser) {
    File* file = document(QStringLiteral("Shared"), nullptr);
    // Each user gets a separate state for the same file, and carol gets none.
    FileState* ofAlice = file->addFileStateForUser(m_alice);
    FileState* ofBob = file->addFileStateForUser(m_bob);
    User* carol = User::userWithID(3, QStringLiteral("carol"));
    ASSERT_NE(ofAlice, ofBob);

    EXPECT_EQ(file->fileStateForCurrentUser(), ofAlice);
    EXPECT_EQ(file->fileStateForUser(m_bob), ofBob);
    EXPECT_EQ(file->fileStateForUser(carol), nullptr);

    std::unique_ptr<store::Context> worker = storeRef().newPrivateContext();
    worker->performAndWait([&] {
        // Asked inside the worker, the state comes from the worker context but is the same stored
        // record as Alice's.
        FileState* seen = file->fileStateForCurrentUserInContext(worker.get());
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->managedObjectContext(), worker.get());
        EXPECT_EQ(seen->objectID(), ofAlice->objectID());
    });

    // Logging in as another user changes the answer without any change to the file. Bob's id 2
    // matches m_bob, and carol, id 3, has no state.
    logIn(QStringLiteral("bob"), 2);
    EXPECT_EQ(file->fileStateForCurrentUser(), ofBob);
    logIn(QStringLiteral("carol"), 3);
    EXPECT_EQ(file->fileStateForCurrentUser(), nullptr);
}

TEST_F(CategoryFileQueriesTest, HighlightsOfTheCurrentUserAndLocaleOnly) {
    // The helper gives each highlighted document Alice and German, so removing either one rules
    // the document out.
    const auto highlight = [&](const QString& title) {
        File* made = document(title, nullptr);
        made->setHighlight(true);
        return made;
    };
    highlight(QStringLiteral("Shown"));
    highlight(QStringLiteral("English"))->removeLocalesObject(m_german);
    highlight(QStringLiteral("Bobs"))->removeUsersObject(m_alice);
    document(QStringLiteral("Plain"), nullptr);
    ASSERT_FALSE(mainContext().save());

    EXPECT_EQ(titles(File::getHighlightFiles()), std::vector<std::string>{"Shown"});
    // With no current locale, no highlight passes, not even Shown.
    LocaleManager::removeCurrentLocale();
    EXPECT_TRUE(File::getHighlightFiles().empty());
}

TEST_F(CategoryFileQueriesTest, DownloadSizeCountsAScaledCoverAndEveryAsset) {
    // Sizes are written the English way here, whatever language an earlier test left behind.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    File* file = document(QStringLiteral("Sized"), nullptr);
    file->setSize(1'000'000);
    // With no cover and no assets, the complete size is the document's own size.
    EXPECT_EQ(file->completeFileSize(), 1'000'000u);

    Thumbnail* cover = mainContext().insert<Thumbnail>();
    cover->setSize(100'000);
    file->setThumbnail(cover);
    for (int index = 0; index < 2; ++index) {
        Resource* asset = mainContext().insert<Resource>();
        asset->setSize(5'000);
        asset->setFile(file);
    }
    // 1,013,814 = 1,000,000 + 2 × 5,000 + 3,814, with the cover counting for 3,814 of its 100,000
    // bytes. While the document is not downloaded, usedDiskSpace gives the same number, and
    // 1,013,814 / 1024 ≈ 990.05 is written with one decimal.
    EXPECT_EQ(file->completeFileSize(), 1'013'814u);
    EXPECT_EQ(file->usedDiskSpace(), 1'013'814u);
    // The size shown next to the document is that of the whole download, not of the document alone (976.6 KB).
    EXPECT_EQ(FileSize::stringForCompleteFilesize(file), QStringLiteral("990.1 KB"));

    // Exact for sizes where a floating-point product would round.
    cover->setSize(65'536LL * 1'000'000'000LL + 65'535);
    // The cover's 65,536 × 10^9 bytes count for exactly 2.5 × 10^12 and its remaining 65,535 bytes
    // for 2,499. Both expectations fit the cover's size scaled by 625/16384 and rounded down;
    // likewise 100,000 × 625 / 16384 ≈ 3,814.7 gave 3,814 above.
    EXPECT_EQ(file->completeFileSize(), 1'010'000u + 2'500'000'000'000ULL + 2'499u);

    FileCategory* holder = category(QStringLiteral("Holder"), {m_alice}, m_german);
    holder->addFilesObject(file);
    File* stored = document(QStringLiteral("Stored"), holder, {.downloaded = true});
    stored->setSize(50);
    document(QStringLiteral("Small"), holder)->setSize(7);
    file->setDownloaded(true);
    // Once a document is downloaded, its usedDiskSpace here is 0. The holder's 7 is the sum over
    // its three documents: 0 for the downloaded Sized and Stored, and 7 for Small.
    EXPECT_EQ(file->usedDiskSpace(), 0u);
    EXPECT_EQ(holder->usedDiskSpace(), 7u);
}

TEST_F(CategoryFileQueriesTest, ResetReadConfirmationLeavesSavingToTheCaller) {
    File* file = document(QStringLiteral("Read"), nullptr);
    file->setDidSendReadConfirmation(true);
    file->setConfirmationDate(QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(mainContext().save());

    // Clears the flag and the date in memory only, and leaves the context with unsaved changes for
    // the caller to save.
    file->resetReadConfirmation();
    EXPECT_FALSE(file->didSendReadConfirmation());
    EXPECT_FALSE(file->confirmationDate().isValid());
    EXPECT_TRUE(mainContext().hasChanges());
}

// ---- Kinds of files and cover addresses ----

struct KindCase {
    QString location;
    QString mimeType;
    QString typeName;
    bool pdf;
};

void PrintTo(const KindCase& test, std::ostream* out) {
    *out << test.location.toStdString() << " " << test.mimeType.toStdString();
}

class FileKindTest : public CategoryFileQueriesTest, public ::testing::WithParamInterface<KindCase> {
protected:
    void SetUp() override {
        CategoryFileQueriesTest::SetUp();
        // Writes a German table for the three translated kind names into the fixture's folder,
        // then points the bundle and the language at it. The cases expect the other kind names
        // unchanged in German.
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("lang")));
        QFile table(m_folder.filePath(QStringLiteral("lang/de.json")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(R"({"FILE_TYPE_AUDIO": "Ton", "FILE_TYPE_VIDEO": "Film", "FILE_TYPE_IMAGE": "Bild"})");
        table.close();
        ResourceBundle::setDirectory(m_folder.path());
        LanguageSwitcher::setLanguage(QStringLiteral("de"));
    }

    void TearDown() override {
        // Restores English and clears the bundle folder before the world's own teardown, so later
        // tests do not read this table.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ResourceBundle::setDirectory(QString());
        CategoryFileQueriesTest::TearDown();
    }
};

TEST_P(FileKindTest, NamesTheKindByExtension) {
    const KindCase& test = GetParam();
    File* file = document(QStringLiteral("Kind"), nullptr);
    file->setFileURL(test.location);
    file->setMimeType(test.mimeType);
    EXPECT_EQ(file->getFileTypeString(), test.typeName);
    EXPECT_EQ(file->isPDFFile(), test.pdf);
}

std::vector<KindCase> kindCases() {
    const QStringList audio{"aac", "mp3", "aax", "aiff", "wav"};
    const QStringList video{"m4v", "mp4", "mov", "avi"};
    const QStringList image{"jpg", "jpeg", "tiff", "gif", "png", "bmp"};
    const std::vector<std::pair<QString, QString>> fixed{
        {"doc", "Word"},        {"docx", "Word"},   {"htm", "Homepage"}, {"html", "Homepage"},  {"key", "Keynote"},
        {"numbers", "Numbers"}, {"pages", "Pages"}, {"pdf", "PDF"},      {"ppt", "PowerPoint"}, {"pptx", "PowerPoint"},
        {"txt", "Text"},        {"rtf", "Text"},    {"xls", "Excel"},    {"xlsx", "Excel"},
    };
    std::vector<KindCase> cases;
    const auto add = [&](const QString& extension, const QString& name) {
        // Every generated case uses a lower-case extension and no mime type, and only pdf is
        // expected to be a PDF.
        cases.push_back({QStringLiteral("/files/doc.") + extension, QString(), name, extension == "pdf"});
    };
    for (const QString& extension : audio) {
        add(extension, QStringLiteral("Ton"));
    }
    for (const QString& extension : video) {
        add(extension, QStringLiteral("Film"));
    }
    for (const QString& extension : image) {
        add(extension, QStringLiteral("Bild"));
    }
    for (const auto& [extension, name] : fixed) {
        add(extension, name);
    }
    // Extensions match in any case. An unknown extension gives its last suffix with a capital
    // first letter, so tar.GZ becomes Gz. With no extension, including a dot only in a folder name
    // or a leading dot, the name is empty. A PDF mime type makes a file a PDF whatever its name.
    cases.push_back({"/files/clip.MOV", {}, "Film", false});
    cases.push_back({"/files/Report.PDF", {}, "PDF", true});
    cases.push_back({"/files/archive.zip", {}, "Zip", false});
    cases.push_back({"/files/archive.tar.GZ", {}, "Gz", false});
    cases.push_back({"/files/download", "application/pdf", "", true});
    cases.push_back({"/files.v2/download", "text/plain", "", false});
    cases.push_back({"/files/.hidden", {}, "", false});
    cases.push_back({"/files/doc.txt", "application/pdf", "Text", true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Extensions, FileKindTest, ::testing::ValuesIn(kindCases()));

TEST_F(CategoryFileQueriesTest, CoverAddressAtAnotherWidth) {
    // One cover is reused for every case, and only its address changes.
    Thumbnail& cover = *mainContext().insert<Thumbnail>();
    // The folder just before the file name is replaced by the width, empty segments are dropped
    // and a leading slash is added. A bare file name gives an empty address.
    const std::vector<std::pair<QString, QString>> cases{
        {"/uploads/thumbs/200/cover.jpg", "/uploads/thumbs/300/cover.jpg"},
        {"uploads//thumbs/200/cover.jpg", "/uploads/thumbs/300/cover.jpg"},
        {"200/cover.jpg", "/300/cover.jpg"},
        {"cover.jpg", ""},
    };
    for (const auto& [location, expected] : cases) {
        cover.setFileURL(location);
        EXPECT_EQ(cover.thumbnailURLForWidth(300), expected) << location.toStdString();
    }
}

}  // namespace
