// The content requests and the category sync against the emulator serving generated content (several locales,
// three-level category trees, a few hundred documents) over loopback HTTP: the first complete sync, incremental
// syncs after edits through the control API, the stamps, the operation queue's limit, cancelling, joining, token
// renewal in the middle of a sync, and syncs that fail part-way.
#include "app/backend/DataImporter.h"
#include "app/backend/ImportOperation.h"
#include "app/foundation/entities/CategorySorting.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/TimestampManager.h"
#include "emulator/generate/ContentGenerator.h"
#include "platform/core/Dispatch.h"
#include "platform/core/OperationQueue.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QFile>

#include <httplib.h>

#include <algorithm>
#include <map>
#include <set>

namespace backendtest {
namespace {

using nlohmann::json;
using store::Predicate;

// Username and password of the generated content's account, used for the login in SetUp and again
// after the logout.
constexpr const char* kDemoUser = "demo";

// Every test gets its own emulator serving the suite's generated content, with the demo user
// logged in and the first generated locale current.
class ContentSyncTest : public BackendTestWorld {
protected:
    // Generated once for the whole suite from these options; each test then serves the same folder
    // from a fresh server.
    static void SetUpTestSuite() {
        emulator::GenerateOptions options;
        options.documents = 240;
        options.locales = 3;
        options.seed = 11;
        s_content = std::make_unique<GeneratedContent>(options);
    }
    // Releases the generated content after the suite's last test.
    static void TearDownTestSuite() { s_content.reset(); }

    void SetUp() override {
        // Fails each test early with the generator's error if generation failed, before the world
        // is set up.
        ASSERT_TRUE(s_content && s_content->isValid()) << (s_content ? s_content->error() : std::string());
        BackendTestWorld::SetUp();
        // The generated folder replaces the small hand-written content; every test gets a server of its own, so
        // that control-API edits never leak into another test, on the address the content names.
        stopEmulator();
        // serve returns null on failure; the control client then talks to the port of this server.
        m_server = s_content->serve();
        ASSERT_NE(m_server, nullptr) << s_content->error();
        m_control = std::make_unique<httplib::Client>("127.0.0.1", s_content->port());
        m_baseUrl = s_content->baseUrl();

        // content.json describes what was generated (locales, categories, documents, the app
        // secret), and the helpers below read it instead of asking the server.
        QFile file(QDir(s_content->path()).filePath(QStringLiteral("content.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_generated = json::parse(file.readAll().toStdString());
        // Deployment settings that point the app at this server, with personal login and timestamp
        // sync switched on, so that a sync after the first can ask for lists of changes.
        const QString path = m_dir.filePath(QStringLiteral("AppSettings.plist"));
        ASSERT_TRUE(propertylist::writeFile(
            path, QVariantMap{{QStringLiteral("CMSURL"), m_baseUrl},
                              {QStringLiteral("LoginSecret"), QString::fromStdString(m_generated["appSecret"])},
                              {QStringLiteral("LoginMode"), QStringLiteral("personal")},
                              {QStringLiteral("TimestampSyncEnabled"), true}}));
        AppSettings::setDeploymentPath(path);
        // The API lives under /api2 of the same base URL.
        InterfaceManager::sharedInstance().setBaseURL(m_baseUrl + QStringLiteral("/api2"));

        // logIn returns an error only when it fails, so an empty result means the demo user is
        // logged in.
        ASSERT_FALSE(logIn(QString::fromLatin1(kDemoUser), QString::fromLatin1(kDemoUser)).has_value());
        // Imports the generated locales as an items list, so that useLocale can find them by
        // server id.
        ASSERT_TRUE(DataImporter::importLocalesWithJSON(json{{"items", m_generated["locales"]}}));
        for (const json& locale : m_generated["locales"]) {
            // Locale ids are kept as text, the form the request paths and the generated content
            // compare with.
            m_localeIDs.push_back(idText(locale["id"]));
        }
        // Several tests switch between the first two locales.
        ASSERT_GE(m_localeIDs.size(), 2u);
        useLocale(m_localeIDs.front());
        // Stamps and the request log start empty, so that each test's first sync is complete and
        // only the test's own requests are counted.
        TimestampManager::resetAllTimestamps();
        clearRequestLog();
    }

    void TearDown() override {
        // Cancels any sync a test left running and waits until it has stopped before the world is
        // torn down beneath it.
        InterfaceManager::sharedInstance().cancelAllFilesSync();
        // Returns once no sync is running any more.
        testsupport::spinUntil([] { return !InterfaceManager::sharedInstance().isSyncingAllFiles(); });
        BackendTestWorld::TearDown();
        // Choosing a content locale switched the UI language; the other tests expect the default.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
    }

    // The stamps the syncs read and write, reached through the app's shared instance.
    static TimestampManager& stamps() { return InterfaceManager::sharedInstance().timestampManager(); }

    // Makes the generated locale with this server id current in the app, and records it for the
    // helpers that build paths and compare ids by m_locale.
    void useLocale(const std::string& id) {
        Locale* locale = store::records::defaultContext().fetchFirst<Locale>(
            Locale::fetchRequest().where(Predicate::equal(QStringLiteral("cmsID"), std::stoll(id))));
        ASSERT_NE(locale, nullptr) << id;
        LocaleManager::setCurrentLocale(locale);
        m_locale = id;
    }

    // What one sync reported: how it started, how many completions and errors arrived, the last
    // error and every progress value. done turns true at the first report of either kind.
    struct SyncOutcome {
        InterfaceManager::SyncStart start = InterfaceManager::SyncStart::Started;
        int completions = 0;
        int errors = 0;
        std::optional<Error> error;
        std::vector<double> progress;
        bool done() const { return completions + errors > 0; }
    };

    // Starts a sync whose outcome lands in `outcome`; `onProgress` runs on every progress report.
    void startSync(SyncOutcome& outcome, std::function<void(double)> onProgress = {}) {
        // outcome is captured by reference, so it must stay alive for as long as the sync can
        // still report.
        outcome.start = InterfaceManager::sharedInstance().getAllFilesForSync([&outcome] { ++outcome.completions; },
                                                                              [&outcome, onProgress](double progress) {
                                                                                  outcome.progress.push_back(progress);
                                                                                  if (onProgress) {
                                                                                      onProgress(progress);
                                                                                  }
                                                                              },
                                                                              [&outcome](const Error& error) {
                                                                                  ++outcome.errors;
                                                                                  outcome.error = error;
                                                                              });
    }

    // Shared, so that a late second report after the test moved on still lands somewhere and shows.
    std::shared_ptr<SyncOutcome> sync(std::function<void(double)> onProgress = {}) {
        // Kept in m_outcomes until the fixture is destroyed.
        auto outcome = std::make_shared<SyncOutcome>();
        m_outcomes.push_back(outcome);
        startSync(*outcome, std::move(onProgress));
        // Ends at the first report; 60 seconds bounds a sync of the whole generated content.
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome->done(); }, std::chrono::seconds(60)));
        // Whatever else the sync would post arrives now: a second completion would show here.
        testsupport::drainMainQueue();
        return outcome;
    }

    // The emulator's view of the current user's locale: categories with their document ids, sortings, documents.
    json serverDump() {
        // Asks with the current user's token and the current locale, so the dump shows what this
        // user should have in this locale.
        const std::string path =
            "/api2/category/dump?token=" + KeychainBridge::token().toStdString() + "&locale=" + m_locale;
        httplib::Result result = m_control->Get(path);
        // A failed request or an unreadable body yields a value that is not an object, which
        // expectStoreMatchesServer rejects.
        EXPECT_TRUE(result && result->status == 200);
        return result ? json::parse(result->body, nullptr, false) : json();
    }

    // Applies an edit through the control API and expects an object answer with success set;
    // returns the answer so that callers can read ids the server assigned, such as an added
    // category's.
    json edit(const std::string& method, const std::string& path, const json& body = json::object()) {
        json answer;
        if (method == "PATCH") {
            // The world's control helper sends every other method as POST.
            httplib::Result result = m_control->Patch(path, body.dump(), "application/json");
            EXPECT_TRUE(result && result->status == 200) << path;
            answer = result ? json::parse(result->body, nullptr, false) : json();
        } else {
            answer = control(method, path, body);
        }
        // The method and path are printed with the failure to show which edit the server refused.
        EXPECT_TRUE(answer.is_object() && answer.value("success", false)) << method << " " << path << ": " << answer;
        return answer;
    }

    Locale* currentLocale() { return LocaleManager::getCurrentLocale(); }

    // The stored categories of the current locale, matched by the locale's object id.
    std::vector<FileCategory*> storedCategories() {
        return store::records::defaultContext().fetch<FileCategory>(FileCategory::fetchRequest().where(
            Predicate::equal(QStringLiteral("locale"), QVariant::fromValue(currentLocale()->objectID()))));
    }

    // Collects ids into one set of text ids as idText renders them, so ids from the JSON and from
    // the store can be compared.
    static std::set<std::string> ids(const json& list) {
        std::set<std::string> found;
        for (const json& value : list) {
            found.insert(idText(value));
        }
        return found;
    }

    // The store holds exactly what the server gives the current user in the current locale.
    void expectStoreMatchesServer(const std::set<std::string>& onlyCategories = {}) {
        // The server dump is the reference, so a failed dump stops the comparison.
        const json dump = serverDump();
        ASSERT_TRUE(dump.is_object());
        store::Context& context = store::records::defaultContext();
        User* user = AccountManager::currentUser();
        ASSERT_NE(user, nullptr);
        // Server categories and documents are indexed by text id, so that stored records, whose
        // ids are numbers, can be looked up after std::to_string.
        std::map<std::string, const json*> serverCategories;
        for (const json& category : dump["categories"]) {
            serverCategories[idText(category["id"])] = &category;
        }
        std::map<std::string, const json*> serverDocuments;
        for (const json& document : dump["items"]) {
            serverDocuments[idText(document["id"])] = &document;
        }
        const std::vector<FileCategory*> stored = storedCategories();
        std::set<std::string> storedIDs;
        for (FileCategory* category : stored) {
            // A stored category without a server id counts as "0", so it still appears in the set
            // comparison.
            storedIDs.insert(std::to_string(category->cmsID().value_or(0)));
        }
        std::set<std::string> serverIDs;
        for (const auto& [id, category] : serverCategories) {
            serverIDs.insert(id);
        }
        // The id sets are compared in full; the field checks below then run per category.
        EXPECT_EQ(storedIDs, serverIDs) << "categories of locale " << m_locale;
        for (FileCategory* category : stored) {
            const std::string id = std::to_string(category->cmsID().value_or(0));
            const auto found = serverCategories.find(id);
            // With onlyCategories given, the field checks cover only those ids, while the id sets
            // above are still compared in full.
            if (found == serverCategories.end() || (!onlyCategories.empty() && !onlyCategories.contains(id))) {
                continue;
            }
            const json& expected = *found->second;
            EXPECT_EQ(category->name().toStdString(), expected.value("title", std::string())) << id;
            std::set<std::string> children;
            for (FileCategory* child : category->subcategories()) {
                children.insert(std::to_string(child->cmsID().value_or(0)));
            }
            // Children are compared as sets, so their order does not matter.
            EXPECT_EQ(children, ids(expected["child_ids"])) << "children of " << id;
            const std::vector<User*> users = category->users();
            // The current user must be linked to every stored category.
            EXPECT_NE(std::find(users.begin(), users.end(), user), users.end()) << id;

            std::set<std::string> files;
            for (File* file : category->files()) {
                files.insert(std::to_string(file->cmsID().value_or(0)));
            }
            // The category's documents must be exactly the ones the dump lists for it.
            EXPECT_EQ(files, ids(expected["document_ids"])) << "documents of category " << id;
            for (File* file : category->files()) {
                const std::string fileID = std::to_string(file->cmsID().value_or(0));
                const auto document = serverDocuments.find(fileID);
                // A document missing from the dump has already failed the set comparison above,
                // and is skipped here.
                if (document == serverDocuments.end()) {
                    continue;
                }
                EXPECT_EQ(file->title().toStdString(), document->second->value("title", std::string())) << fileID;
                // Each document needs a FileSorting for this category and locale whose position is
                // the dump's.
                FileSorting* sorting =
                    FileSorting::getSortingWithFile(file, category->cmsID(), std::stoll(m_locale), &context);
                ASSERT_NE(sorting, nullptr) << "sorting of " << fileID << " in " << id;
                EXPECT_EQ(sorting->position(), document->second->value("position", 0LL)) << fileID;
                // And a FileState that belongs to the current user.
                const std::vector<FileState*> states = file->fileStates();
                EXPECT_TRUE(std::any_of(states.begin(), states.end(),
                                        [user](const FileState* state) { return state->user() == user; }))
                    << "state of " << fileID;
            }
        }
        // Every category sorting in the dump must be stored with its position; stored sortings the
        // dump lacks are not checked.
        for (const json& sorting : dump["sortings"]) {
            CategorySorting* storedSorting = context.fetchFirst<CategorySorting>(CategorySorting::fetchRequest().where(
                Predicate::equal(QStringLiteral("cmsID"), std::stoll(idText(sorting["id"])))));
            ASSERT_NE(storedSorting, nullptr) << "category sorting " << sorting;
            EXPECT_EQ(storedSorting->position(), sorting.value("position", 0LL)) << sorting;
        }
    }

    // The logged requests for the file lists of categories, in order.
    std::vector<json> itemRequests() {
        std::vector<json> found;
        for (const json& entry : requestLog()) {
            // rfind from position 0 matches only at the start, so this tests for the prefix.
            if (entry.value("path", std::string()).rfind("/api2/category/items/", 0) == 0) {
                found.push_back(entry);
            }
        }
        return found;
    }

    // The category id is the rest of the path, e.g. "/api2/category/items/42" gives "42".
    static std::string itemCategory(const json& entry) {
        return entry.value("path", std::string()).substr(std::string("/api2/category/items/").size());
    }

    // A multiset, so that a category asked for twice counts twice.
    std::multiset<std::string> requestedCategories() {
        std::multiset<std::string> found;
        for (const json& entry : itemRequests()) {
            found.insert(itemCategory(entry));
        }
        return found;
    }

    // Counts log lines that start with prefix, e.g. "GET /api2/category/list/" matches the list
    // requests of every locale.
    int loggedCount(const std::string& prefix) {
        int count = 0;
        for (const std::string& request : loggedRequests()) {
            count += request.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // The stamp the server hands out now; after a full sync the stored stamps must equal it.
    std::string serverTimestamp() { return control("GET", "/_control/content/revision")["timestamp"]; }

    // A category of the current locale that lies at depth `depth` (0: top level) of the generated tree.
    std::string categoryAtDepth(int depth, int index = 0) {
        return backendtest::categoryAtDepth(m_generated, m_locale, depth, index);
    }

    // The first listed parent of id in the generated content, or empty for a top-level or unknown
    // category.
    std::string parentOf(const std::string& id) {
        for (const json& category : m_generated["categories"]) {
            if (idText(category["id"]) == id && !category["parent_ids"].empty()) {
                return idText(category["parent_ids"][0]);
            }
        }
        return {};
    }

    // A document of the current locale that lies in `category`.
    std::string documentIn(const std::string& category, int index = 0) {
        // seen counts only documents matching both conditions: && skips the increment unless both
        // hold, so index 1 returns the second matching document.
        int seen = 0;
        for (const json& document : m_generated["documents"]) {
            if (ids(document["_categories"]).contains(category) && ids(document["_locales"]).contains(m_locale) &&
                seen++ == index) {
                return idText(document["id"]);
            }
        }
        return {};
    }

    // The categories of the current locale that the generated document lies in; after the document
    // changes, the sync must ask for each of these again.
    std::set<std::string> categoriesOf(const std::string& document) {
        std::set<std::string> inLocale;
        std::set<std::string> localeCategories;
        for (const json& category : m_generated["categories"]) {
            if (idText(category["_locale"]) == m_locale) {
                localeCategories.insert(idText(category["id"]));
            }
        }
        for (const json& candidate : m_generated["documents"]) {
            if (idText(candidate["id"]) == document) {
                for (const std::string& id : ids(candidate["_categories"])) {
                    if (localeCategories.contains(id)) {
                        inLocale.insert(id);
                    }
                }
            }
        }
        return inLocale;
    }

    // inline static, so the content shared by the suite needs no separate definition.
    inline static std::unique_ptr<GeneratedContent> s_content;
    json m_generated;
    std::vector<std::string> m_localeIDs;
    std::string m_locale;
    // Owns every outcome until the fixture is destroyed, so callbacks that report late still write
    // to a live object.
    std::vector<std::shared_ptr<SyncOutcome>> m_outcomes;
};

// Runs for the first two locales in turn, and each starts with no stamp of its own.
TEST_F(ContentSyncTest, FirstSyncImportsEveryCategoryOfEachLocaleAndStoresTheListStamp) {
    for (std::size_t index : {std::size_t(0), std::size_t(1)}) {
        SCOPED_TRACE("locale " + m_localeIDs[index]);
        useLocale(m_localeIDs[index]);
        clearRequestLog();
        // Stamps are kept per locale, so the second locale starts at "0" even after the first has
        // synced.
        ASSERT_EQ(stamps().timestampForAllFilesForSync(), "0");

        const auto outcome = sync();
        ASSERT_EQ(outcome->errors, 0) << outcome->error->logText().toStdString();
        EXPECT_EQ(outcome->completions, 1);
        ASSERT_FALSE(outcome->progress.empty());
        // Progress never goes back and ends at exactly 1.
        EXPECT_TRUE(std::is_sorted(outcome->progress.begin(), outcome->progress.end()));
        EXPECT_DOUBLE_EQ(outcome->progress.back(), 1.0);
        expectStoreMatchesServer();
        // Both the all-files stamp and the category-list stamp take the server's current stamp.
        EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), serverTimestamp());
        EXPECT_EQ(stamps().timestampForCategoryList().toStdString(), serverTimestamp());

        // The category list first, without a stamp, then each category's files exactly once, each asking with
        // the locale before any stamp.
        const std::vector<std::string> requests = loggedRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front(), "GET /api2/category/list/" + m_locale);
        const json log = requestLog();
        for (const json& entry : log) {
            if (entry["path"] == "/api2/category/list/" + m_locale) {
                EXPECT_FALSE(entry["query"].contains("timestamp"));
            }
        }
        // Built from the store after the sync, so every stored category must have been asked for
        // exactly once, and no other.
        std::multiset<std::string> expected;
        for (FileCategory* category : storedCategories()) {
            expected.insert(std::to_string(*category->cmsID()));
        }
        EXPECT_EQ(requestedCategories(), expected);
        for (const json& entry : itemRequests()) {
            // queryOrder is the order of the query parameters; a first sync sends no stamp, only
            // the token and then the locale.
            EXPECT_EQ(entry["queryOrder"], json({"token", "locale"})) << entry;
            EXPECT_EQ(entry["query"]["locale"], m_locale);
        }
    }
    // Each locale kept its own stamps and its own categories.
    useLocale(m_localeIDs[0]);
    expectStoreMatchesServer();
}

// The edits between two syncs, applied through the emulator's control API; each names the categories whose
// file lists the next sync has to ask for again (besides the parents of added or deleted categories).
struct Edits {
    const char* name;
    bool addDocument = false;
    bool changeDocument = false;
    bool deleteDocument = false;
    bool addCategory = false;
    bool deleteCategory = false;
    bool renameCategory = false;
};

TEST_F(ContentSyncTest, IncrementalSyncAsksOnlyForChangedCategoriesAndMirrorsTheServer) {
    // The first case makes a single edit and the second makes all six, which also tests that
    // overlapping categories are asked for only once.
    const std::vector<Edits> cases = {
        // The list of changes then names the category under "modified" alone, with "added" empty.
        {"one document changed", false, true},
        {"every kind of edit", true, true, true, true, true, true},
    };
    for (const Edits& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh complete sync, so that its edits are measured against a
        // known stamp.
        TimestampManager::resetAllTimestamps();
        ASSERT_EQ(sync()->completions, 1);
        const std::string before = stamps().timestampForAllFilesForSync().toStdString();
        // A stamp other than "0" makes the next sync ask only for changes.
        ASSERT_NE(before, "0");

        std::set<std::string> expected;
        // Different indices pick different categories of the generated tree for the different
        // edits.
        const std::string leafA = categoryAtDepth(2, 0);
        const std::string leafB = categoryAtDepth(2, 3);
        const std::string leafC = categoryAtDepth(2, 6);
        const std::string middle = categoryAtDepth(1, 2);
        if (c.addDocument) {
            // The new document copies an existing one and lies in leafA alone.
            edit("POST", "/_control/content/documents",
                 {{"copyOf", documentIn(leafA)}, {"title", "Added between syncs"}, {"_categories", {leafA}}});
            expected.insert(leafA);
        }
        if (c.changeDocument) {
            const std::string document = documentIn(leafB, 1);
            edit("PATCH", "/_control/content/documents/" + document, {{"title", "Changed between syncs"}});
            // Every category of the current locale that holds the document must be asked for
            // again.
            const std::set<std::string> its = categoriesOf(document);
            expected.insert(its.begin(), its.end());
        }
        if (c.deleteDocument) {
            const std::string document = documentIn(leafC);
            edit("DELETE", "/_control/content/documents/" + document);
            const std::set<std::string> its = categoriesOf(document);
            expected.insert(its.begin(), its.end());
        }
        if (c.addCategory) {
            const json added =
                edit("POST", "/_control/content/categories", {{"title", "New shelf"}, {"parent", middle}});
            expected.insert(idText(added["id"]));
            expected.insert(middle);
        }
        if (c.deleteCategory) {
            // A depth-2 category other than the ones picked above.
            const std::string gone = categoryAtDepth(2, 9);
            edit("DELETE", "/_control/content/categories/" + gone);
            expected.insert(parentOf(gone));
            // A deleted category's own list is never asked for, even if an earlier edit put it in
            // expected.
            expected.erase(gone);
        }
        if (c.renameCategory) {
            const std::string renamed = categoryAtDepth(0, 3);
            edit("PATCH", "/_control/content/categories/" + renamed, {{"title", "Renamed shelf"}});
            expected.insert(renamed);
        }
        // Cleared only now, so that only the incremental sync's requests are examined.
        clearRequestLog();

        const auto outcome = sync();
        EXPECT_EQ(outcome->completions, 1);
        EXPECT_EQ(outcome->errors, 0);
        expectStoreMatchesServer();
        EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), serverTimestamp());
        EXPECT_NE(stamps().timestampForAllFilesForSync().toStdString(), before);

        const std::multiset<std::string> requested = requestedCategories();
        EXPECT_EQ(std::set<std::string>(requested.begin(), requested.end()), expected);
        // The set comparison cannot see duplicates; the multiset's size can.
        EXPECT_EQ(requested.size(), expected.size()) << "a category was asked for twice";
        const std::vector<std::string> requests = loggedRequests();
        ASSERT_FALSE(requests.empty());
        // An incremental sync starts with the list of changes, not the complete list.
        EXPECT_EQ(requests.front(), "GET /api2/category/modified/" + m_locale);
        for (const json& entry : itemRequests()) {
            const json order = entry["queryOrder"];
            const auto locale = std::find(order.begin(), order.end(), "locale");
            const auto timestamp = std::find(order.begin(), order.end(), "timestamp");
            // Where a stamp is sent, it must follow the locale in the query.
            if (timestamp != order.end()) {
                EXPECT_LT(locale - order.begin(), timestamp - order.begin()) << entry;
            }
        }
    }
}

// The list of changes deletes what it names under "deleted" in every locale and what it names under "removed" in
// the current locale only. The generated content never shares a category id between locales, so the answer
// comes from a fault that names categories both locales hold.
TEST_F(ContentSyncTest, ChangesDeleteCategoriesInEveryLocaleOrRemoveThemFromTheCurrentOne) {
    // A complete sync of the current locale stores its categories and a stamp, so the next sync
    // asks for changes.
    ASSERT_EQ(sync()->completions, 1);
    const std::string deleted = categoryAtDepth(2, 1);
    const std::string removed = categoryAtDepth(2, 4);
    // The second generated locale, which receives the twins.
    Locale* other = store::records::defaultContext().fetchFirst<Locale>(
        Locale::fetchRequest().where(Predicate::equal(QStringLiteral("cmsID"), std::stoll(m_localeIDs[1]))));
    ASSERT_NE(other, nullptr);
    // Stores a category with each id in the second locale as well, so each id is now stored twice.
    for (const std::string& id : {deleted, removed}) {
        FileCategory* twin = FileCategory::fileCategoryWithID(std::stoll(id), other, AccountManager::currentUser());
        ASSERT_NE(twin, nullptr);
        twin->setName(QStringLiteral("Twin"));
    }
    // save returns an error only when it fails.
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    auto countOf = [](const std::string& id) {
        return store::records::defaultContext().count(
            FileCategory::fetchRequest().where(Predicate::equal(QStringLiteral("cmsID"), std::stoll(id))));
    };
    ASSERT_EQ(countOf(deleted), 2);
    ASSERT_EQ(countOf(removed), 2);
    const std::string stamp = serverTimestamp();
    // Replaces the next answer once: deleted names one id as text, removed names the other as a
    // number, and nothing is added or modified.
    addFault({{"path", "/api2/category/modified/.*"},
              {"kind", "body"},
              {"times", 1},
              {"body", json({{"added", json::array()},
                             {"modified", json::array()},
                             {"deleted", {deleted}},
                             {"removed", {std::stoll(removed)}},
                             {"timestamp", stamp}})
                           .dump()}});
    clearRequestLog();

    const auto outcome = sync();
    EXPECT_EQ(outcome->completions, 1);
    // deleted takes both copies; removed only the current locale's, so the twin in the other
    // locale is kept.
    EXPECT_EQ(countOf(deleted), 0);
    ASSERT_EQ(countOf(removed), 1);
    FileCategory* kept = store::records::defaultContext().fetchFirst<FileCategory>(
        FileCategory::fetchRequest().where(Predicate::equal(QStringLiteral("cmsID"), std::stoll(removed))));
    EXPECT_EQ(kept->locale(), other);
    // Nothing was added or modified, so no file list is asked for.
    EXPECT_TRUE(itemRequests().empty());
    // The stamp of the replaced answer is stored as the all-files stamp.
    EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), stamp);
}

// When bringing the category list up to date fails inside the changes step, the sync falls back to a complete
// import once, reports once, and the stamp stays so that the next sync asks for the same changes.
TEST_F(ContentSyncTest, FailedCategoryListInsideTheChangesStepKeepsTheStampAndCompletesOnce) {
    ASSERT_EQ(sync()->completions, 1);
    const std::string before = stamps().timestampForAllFilesForSync().toStdString();
    // An added category gives the next sync changes to bring in.
    edit("POST", "/_control/content/categories", {{"title", "Late shelf"}, {"parent", categoryAtDepth(1, 0)}});
    // Only the next category-list request fails, with status 500.
    addFault({{"path", "/api2/category/list/.*"}, {"kind", "status"}, {"status", 500}, {"times", 1}});

    const auto outcome = sync();
    // Exactly one report of either kind, and it is a completion.
    EXPECT_EQ(outcome->completions + outcome->errors, 1);
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), before);
    expectStoreMatchesServer();

    // The second sync meets no fault and stores the server's stamp.
    const auto next = sync();
    EXPECT_EQ(next->completions, 1);
    // By now anything the first sync could still have reported has arrived.
    EXPECT_EQ(outcome->completions + outcome->errors, 1);
    EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), serverTimestamp());
}

// A category whose file list fails does not stop the others, and the sync does not store the stamp that would
// skip that category next time: the next sync asks for it again.
TEST_F(ContentSyncTest, SyncFailingForOneCategoryKeepsTheStampAndTheNextSyncRepeatsIt) {
    struct Case {
        const char* name;
        bool firstSync;
    };
    // The same failure during a first sync and during an incremental one.
    for (const Case& c : {Case{"first sync", true}, Case{"incremental sync", false}}) {
        SCOPED_TRACE(c.name);
        // Removes any fault left by the previous case.
        control("DELETE", "/_control/faults");
        TimestampManager::resetAllTimestamps();
        // A different leaf for each case.
        const std::string failing = categoryAtDepth(2, c.firstSync ? 2 : 5);
        if (!c.firstSync) {
            ASSERT_EQ(sync()->completions, 1);
            // Changes a document of failing, so that the incremental sync has to ask for that
            // category's list.
            edit("PATCH", "/_control/content/documents/" + documentIn(failing), {{"title", "Changed again"}});
        }
        const std::string before = stamps().timestampForAllFilesForSync().toStdString();
        // Anchored pattern, and no times limit, so this category's list fails each time it is
        // asked for until the faults are deleted.
        addFault({{"path", "^/api2/category/items/" + failing + "$"}, {"kind", "status"}, {"status", 500}});
        clearRequestLog();

        const auto failed = sync();
        // The sync still completes although one category failed.
        EXPECT_EQ(failed->completions, 1);
        EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), before);
        EXPECT_TRUE(requestedCategories().contains(failing));

        // The fault is gone, so the repeated sync can import the category.
        control("DELETE", "/_control/faults");
        clearRequestLog();
        const auto repeated = sync();
        EXPECT_EQ(repeated->completions, 1);
        EXPECT_TRUE(requestedCategories().contains(failing));
        EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), serverTimestamp());
        expectStoreMatchesServer();
    }
}

// The two calls are made back to back, before either sync can finish.
TEST_F(ContentSyncTest, SecondSyncWhileOneRunsJoinsItInsteadOfImportingTwice) {
    SyncOutcome first;
    SyncOutcome second;
    startSync(first);
    // The second call joins the running sync instead of starting its own.
    startSync(second);
    EXPECT_EQ(first.start, InterfaceManager::SyncStart::Started);
    EXPECT_EQ(second.start, InterfaceManager::SyncStart::Joined);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first.done() && second.done(); }, std::chrono::seconds(60)));
    testsupport::drainMainQueue();
    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(second.completions, 1);
    // The joined caller gets the progress reports too, up to 1.
    EXPECT_DOUBLE_EQ(second.progress.back(), 1.0);
    // Only one category list went out, and no category's file list was asked for twice.
    EXPECT_EQ(loggedCount("GET /api2/category/list/"), 1);
    const std::multiset<std::string> requested = requestedCategories();
    EXPECT_EQ(std::set<std::string>(requested.begin(), requested.end()).size(), requested.size());
    EXPECT_FALSE(InterfaceManager::sharedInstance().isSyncingAllFiles());
}

TEST_F(ContentSyncTest, NoMoreThanFourCategoryImportsRunAtOnce) {
    int mostRunning = 0;
    int mostQueued = 0;
    // Samples the category import queue at each progress report while the sync runs.
    const auto outcome = sync([&](double) {
        dispatch::OperationQueue* queue = InterfaceManager::sharedInstance().categoryImportQueue();
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(queue->maxConcurrentOperationCount(), 4);
        int running = 0;
        // Counts the operations executing at the moment of the report.
        for (const auto& operation : queue->operations()) {
            running += operation->isExecuting() ? 1 : 0;
        }
        mostRunning = std::max(mostRunning, running);
        mostQueued = std::max(mostQueued, queue->operationCount());
    });
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_LE(mostRunning, 4);
    EXPECT_GE(mostRunning, 1);
    // Far more categories than slots were waiting: the limit, not a lack of work, kept the count down.
    EXPECT_GT(mostQueued, 4);
    // The queue exists only while a sync runs and is null once it has finished.
    EXPECT_EQ(InterfaceManager::sharedInstance().categoryImportQueue(), nullptr);
}

TEST_F(ContentSyncTest, CancellingLeavesAConsistentStoreAndNoStampAdvanced) {
    struct Case {
        const char* name;
        bool firstSync;
    };
    for (const Case& c : {Case{"first sync", true}, Case{"incremental sync", false}}) {
        SCOPED_TRACE(c.name);
        TimestampManager::resetAllTimestamps();
        if (!c.firstSync) {
            ASSERT_EQ(sync()->completions, 1);
            // Edits a document in each of eight leaves, so the incremental sync has several
            // category lists to import when it is cancelled.
            for (int i = 0; i < 8; ++i) {
                edit("PATCH", "/_control/content/documents/" + documentIn(categoryAtDepth(2, i)),
                     {{"title", "Edited " + std::to_string(i)}});
            }
        }
        const QString before = stamps().timestampForAllFilesForSync();
        // Cancels at the first progress report; any later report cancels again.
        const auto outcome = sync([](double) { InterfaceManager::sharedInstance().cancelAllFilesSync(); });
        EXPECT_EQ(outcome->completions, 0);
        ASSERT_EQ(outcome->errors, 1);
        // The single report is an error carrying the cancellation code.
        EXPECT_EQ(outcome->error->code, InterfaceManager::kSyncCancelledCode);
        EXPECT_EQ(stamps().timestampForAllFilesForSync(), before);
        EXPECT_FALSE(InterfaceManager::sharedInstance().isSyncingAllFiles());
        // The default context is left with no unsaved changes.
        EXPECT_FALSE(store::records::defaultContext().hasChanges());

        // Every category whose list was imported holds exactly the server's documents.
        std::set<std::string> imported;
        for (FileCategory* category : storedCategories()) {
            const QString id = QString::number(*category->cmsID());
            // A category counts as imported when its own stamp equals the server's current stamp.
            if (stamps().timestampForCategoryID(id).toStdString() == serverTimestamp()) {
                imported.insert(id.toStdString());
            }
        }
        // The cancel must have left at least one category not imported.
        EXPECT_LT(imported.size(), storedCategories().size());
        if (!imported.empty()) {
            expectStoreMatchesServer(imported);
        }

        // A sync after the cancel completes and brings the whole store in line with the server.
        const auto again = sync();
        EXPECT_EQ(again->completions, 1);
        expectStoreMatchesServer();
        EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), serverTimestamp());
    }
}

TEST_F(ContentSyncTest, TokenExpiringInTheMiddleOfASyncIsRenewedOnce) {
    bool expired = false;
    const auto outcome = sync([&](double) {
        // Expires the server's tokens once, at the first progress report, while file lists are
        // still to be asked for.
        if (!expired) {
            expired = true;
            control("POST", "/_control/tokens/expire");
        }
    });
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(outcome->errors, 0);
    EXPECT_TRUE(expired);
    std::vector<std::string> logins;
    // Only GET requests to the auth path are counted.
    for (const std::string& request : loggedRequests()) {
        // A login probes with HEAD before it asks.
        if (request.rfind("GET /api2/auth/", 0) == 0) {
            logins.push_back(request);
        }
    }
    // The token was renewed once, not once per request that met the expired token.
    EXPECT_EQ(logins.size(), 1u) << testing::PrintToString(logins);
    expectStoreMatchesServer();
    EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), serverTimestamp());
}

// The single requests: stamps sent back, the search keyword escaped, highlights stored, offline mode.
TEST_F(ContentSyncTest, SingleRequestsSendTheirStampsAndEscapeTheKeyword) {
    InterfaceManager& client = InterfaceManager::sharedInstance();
    // Starts one request and waits for either callback; returns the error, or nothing on success.
    auto waitFor = [](const std::function<void(InterfaceManager::VoidBlock, InterfaceManager::ErrorBlock)>& request) {
        bool done = false;
        std::optional<Error> failure;
        request([&] { done = true; },
                [&](const Error& error) {
                    failure = error;
                    done = true;
                });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
        return failure;
    };
    // The first category list goes out without a stamp, and the stamp of its answer is stored.
    ASSERT_FALSE(waitFor([&](auto ok, auto fail) { client.getCategoriesFromAPIWithCompletionBlock(ok, fail); }));
    const QString listStamp = stamps().timestampForCategoryList();
    EXPECT_EQ(listStamp.toStdString(), serverTimestamp());
    // The second category list must send the stamp the first one stored.
    ASSERT_FALSE(waitFor([&](auto ok, auto fail) { client.getCategoriesFromAPIWithCompletionBlock(ok, fail); }));
    ASSERT_FALSE(waitFor([&](auto ok, auto fail) { client.getHighlightsFromAPIWithCompletionBlock(ok, fail); }));
    EXPECT_EQ(stamps().timestampForHighlights().toStdString(), serverTimestamp());
    EXPECT_FALSE(File::getHighlightFilesInContext(&store::records::defaultContext()).empty());
    // The keyword holds characters that split or end a query string unless they are escaped; the
    // server must receive it unchanged.
    ASSERT_FALSE(
        waitFor([&](auto ok, auto fail) { client.searchFilesWithKeyword(QStringLiteral("a&b c#"), ok, fail); }));

    std::vector<json> lists;
    json search;
    for (const json& entry : requestLog()) {
        if (entry["path"] == "/api2/category/list/" + m_locale) {
            lists.push_back(entry);
        } else if (entry["path"] == "/api2/search/" + m_locale) {
            search = entry;
        }
    }
    // Exactly the two category-list requests were made, the first without a stamp.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_FALSE(lists[0]["query"].contains("timestamp"));
    EXPECT_EQ(lists[1]["query"]["timestamp"], listStamp.toStdString());
    EXPECT_EQ(search["query"]["keyword"], "a&b c#");
    // The search sends the keyword before the token.
    EXPECT_EQ(search["queryOrder"], json({"keyword", "token"}));

    // In offline mode every call completes without sending a request.
    setOfflineMode(true);
    clearRequestLog();
    int completions = 0;
    // No error blocks are passed; only completions are expected.
    client.getCategoriesFromAPIWithCompletionBlock([&] { ++completions; }, nullptr);
    client.getFilesForCategoryFromAPI(
        QStringLiteral("1"), [&] { ++completions; }, nullptr);
    client.getHighlightsFromAPIWithCompletionBlock([&] { ++completions; }, nullptr);
    client.searchFilesWithKeyword(
        QStringLiteral("x"), [&] { ++completions; }, nullptr);
    // The sync reports Offline as how it started and still calls its completion, which makes the
    // fifth.
    EXPECT_EQ(client.getAllFilesForSync([&] { ++completions; }, nullptr, nullptr),
              InterfaceManager::SyncStart::Offline);
    testsupport::drainMainQueue();
    EXPECT_EQ(completions, 5);
    EXPECT_TRUE(loggedRequests().empty());
}

// A complete sync first, so that both categories used below are stored.
TEST_F(ContentSyncTest, ImportOperationReportsOnceOnTheMainQueue) {
    ASSERT_EQ(sync()->completions, 1);
    // Two depth-1 categories, one answered normally and one whose file list always answers 500.
    const std::string good = categoryAtDepth(1, 0);
    const std::string failing = categoryAtDepth(1, 1);
    addFault({{"path", "^/api2/category/items/" + failing + "$"}, {"kind", "status"}, {"status", 500}});
    struct Case {
        const char* name;
        std::string category;
        bool withBlocks;
        bool fails;
    };
    const std::vector<Case> cases = {{"success", good, true, false},
                                     {"failure", failing, true, true},
                                     {"no blocks", good, false, false},
                                     {"no blocks, failing", failing, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int completions = 0;
        int errors = 0;
        bool onMain = true;
        bool left = false;
        // The import gets the category id and optional completion and error blocks; with none, it
        // must still finish.
        auto operation =
            std::make_shared<ImportOperation>(QString::fromStdString(c.category),
                                              c.withBlocks ? std::function<void()>([&] {
                                                  ++completions;
                                                  // Records whether each block ran on the main queue.
                                                  onMain = onMain && dispatch::MainQueue::isCurrent();
                                              })
                                                           : nullptr,
                                              c.withBlocks ? std::function<void(const Error&)>([&](const Error&) {
                                                  ++errors;
                                                  onMain = onMain && dispatch::MainQueue::isCurrent();
                                              })
                                                           : nullptr);
        // The operation's own completion block, apart from the import's blocks, must run in every
        // case.
        operation->setCompletionBlock([&] { left = true; });
        // A queue of its own, four wide, outside any sync.
        dispatch::OperationQueue queue(4);
        queue.addOperation(operation);
        ASSERT_TRUE(testsupport::spinUntil([&] { return operation->isFinished(); }));
        // Lets blocks posted to the main queue run before they are counted.
        testsupport::drainMainQueue();
        EXPECT_TRUE(left);
        EXPECT_FALSE(operation->isExecuting());
        // Exactly one of the two blocks runs when blocks were given, and neither runs otherwise.
        EXPECT_EQ(completions, c.withBlocks && !c.fails ? 1 : 0);
        EXPECT_EQ(errors, c.withBlocks && c.fails ? 1 : 0);
        EXPECT_TRUE(onMain);
    }
}

// A logout ends everything done in the user's name: a list still on its way is cancelled and its answer neither
// imported nor handed on, nothing more is asked with that user's token (so an expired one cannot make the stored
// credentials open a session again), and no download renews it; the logout request itself still goes out. The
// next login works as always.
TEST_F(ContentSyncTest, ALogoutEndsEverythingDoneInTheUsersName) {
    // The current locale as text, for the paths below.
    const QString locale = QString::fromStdString(m_locale);
    InterfaceManager& client = InterfaceManager::sharedInstance();
    struct Outcome {
        bool succeeded = false;
        std::optional<Error> error;
        bool done() const { return succeeded || error.has_value(); }
    };
    // An error must be present and be recognised as a logged-out error.
    const auto expectLoggedOut = [](const Outcome& outcome) {
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_TRUE(InterfaceManager::isLoggedOutError(*outcome.error)) << outcome.error->logText().toStdString();
    };

    // The highlights of the user's locale are on their way when the user logs out.
    addFault({{"path", "/api2/highlight/list/" + locale.toStdString()}, {"kind", "hold"}, {"times", 1}});
    // The highlight list of this locale is held on the server until the faults are deleted.
    clearRequestLog();
    Outcome highlights;
    client.getHighlightsFromAPIWithCompletionBlock([&] { highlights.succeeded = true; },
                                                   [&](const Error& error) { highlights.error = error; });
    // The fault list is empty once the held request has reached the server, so the request is on
    // its way before the logout.
    ASSERT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));
    LoginManager::logout();
    // Releases the held answer, which now arrives after the logout.
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([&] { return highlights.done(); }));
    expectLoggedOut(highlights);
    testsupport::drainMainQueue();
    // No documents were stored from the held answer.
    EXPECT_EQ(store::records::count<File>(), 0) << "the answer of the user who left is not imported";

    // From now on nothing goes out in that user's name: the server has ended the session, and an empty answer would
    // otherwise make the stored credentials log the user in again.
    Outcome categories;
    // Both calls come after the logout and must fail as logged out.
    client.getCategoriesFromAPIWithCompletionBlock([&] { categories.succeeded = true; },
                                                   [&](const Error& error) { categories.error = error; });
    Outcome renewal;
    client.renewTokenWithUsername(
        QString::fromLatin1(kDemoUser), QString::fromLatin1(kDemoUser),
        [&](const std::optional<QString>&, const std::optional<QString>&) { renewal.succeeded = true; },
        [&](const Error& error) { renewal.error = error; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return categories.done() && renewal.done(); }));
    expectLoggedOut(categories);
    expectLoggedOut(renewal);
    // The held list is logged when its (dropped) answer went out, which may be after the logout; the logout goes out
    // on its own. A request sent in the user's name would be logged before its answer came back.
    std::vector<std::string> requests;
    // Waits until every request has been answered and at least the two expected lines are logged.
    EXPECT_TRUE(testsupport::spinUntil([&] {
        if (!allRequestsAnswered()) {
            return false;
        }
        requests = loggedRequests();
        return requests.size() >= 2;
    })) << testing::PrintToString(requests);
    // Sorted, because the held list and the logout may be logged in either order.
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests,
              (std::vector<std::string>{"GET /api2/auth/logout", "GET /api2/highlight/list/" + locale.toStdString()}));
    EXPECT_EQ(m_loginScreens, 0);

    // The next login asks the server again.
    ASSERT_FALSE(logIn(QString::fromLatin1(kDemoUser), QString::fromLatin1(kDemoUser)).has_value());
    // The new login leaves the locale to be chosen again.
    useLocale(m_locale);
    Outcome again;
    client.getHighlightsFromAPIWithCompletionBlock([&] { again.succeeded = true; },
                                                   [&](const Error& error) { again.error = error; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return again.done(); }));
    EXPECT_TRUE(again.succeeded) << again.error->logText().toStdString();
}

// An answer asked for one content locale comes after the user switched to another. It is dropped: nothing of the
// locale now current is replaced, unlinked or deleted, and no stamp is stored for either locale. And an answer asked
// with a stamp is a list of changes, never the complete list, even when the stored stamp was reset meanwhile.
TEST_F(ContentSyncTest, AnswersOfALocaleLeftWhileTheyCameAreDroppedAndListsOfChangesStaySo) {
    InterfaceManager& client = InterfaceManager::sharedInstance();
    const std::string first = m_localeIDs[0];
    const std::string second = m_localeIDs[1];
    struct Outcome {
        bool succeeded = false;
        std::optional<Error> error;
        bool done() const { return succeeded || error.has_value(); }
    };
    // Server ids of the stored highlight files.
    const auto highlightIDs = [] {
        std::set<qint64> found;
        for (File* file : File::getHighlightFiles()) {
            found.insert(file->cmsID().value_or(0));
        }
        return found;
    };
    const auto fetchHighlights = [&client](Outcome& outcome) {
        client.getHighlightsFromAPIWithCompletionBlock([&outcome] { outcome.succeeded = true; },
                                                       [&outcome](const Error& error) { outcome.error = error; });
    };
    // Waits until the held requests went out, so that they were asked before what the test does next.
    const auto waitUntilHeld = [this] {
        return testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); });
    };
    // Deletes the faults so that held answers go out, waits for all the given outcomes, then
    // drains the main queue.
    const auto release = [this](const std::vector<const Outcome*>& outcomes) {
        control("DELETE", "/_control/faults");
        const bool done = testsupport::spinUntil(
            [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome* o) { return o->done(); }); });
        testsupport::drainMainQueue();
        return done;
    };

    // A complete sync and a highlight fetch of the first locale set the stamps and counts that the
    // dropped answers must not change.
    ASSERT_EQ(sync()->completions, 1);
    Outcome firstHighlights;
    fetchHighlights(firstHighlights);
    ASSERT_TRUE(testsupport::spinUntil([&] { return firstHighlights.done(); }));
    ASSERT_TRUE(firstHighlights.succeeded);
    // The highlights stored now, which every later step must leave in place.
    const std::set<qint64> highlights = highlightIDs();
    ASSERT_FALSE(highlights.empty());
    const int documents = store::records::count<File>();
    const QString categoryStamp = stamps().timestampForCategoryList();
    const QString highlightStamp = stamps().timestampForHighlights();
    const QString allFilesStamp = stamps().timestampForAllFilesForSync();
    ASSERT_NE(highlightStamp, QStringLiteral("0"));

    // The second locale, never synced, asks for its complete lists; the user goes back to the first before they come.
    useLocale(second);
    // Holds the complete category and highlight lists of the second locale.
    for (const char* list : {"category", "highlight"}) {
        addFault({{"path", std::string("/api2/") + list + "/list/" + second}, {"kind", "hold"}, {"times", 1}});
    }
    Outcome categories;
    client.getCategoriesFromAPIWithCompletionBlock([&] { categories.succeeded = true; },
                                                   [&](const Error& error) { categories.error = error; });
    Outcome secondHighlights;
    fetchHighlights(secondHighlights);
    // Both requests have reached the server before the switch below.
    ASSERT_TRUE(waitUntilHeld());
    // The user leaves the second locale while both answers are held.
    useLocale(first);
    ASSERT_TRUE(release({&categories, &secondHighlights}));
    for (const Outcome* outcome : {&categories, &secondHighlights}) {
        ASSERT_TRUE(outcome->error.has_value());
        // Both answers are dropped with the locale-switched code.
        EXPECT_EQ(outcome->error->code, InterfaceManager::kLocaleSwitchedCode);
        EXPECT_TRUE(InterfaceManager::isDroppedAnswerError(*outcome->error));
    }
    // The first locale's store, highlights and documents are unchanged.
    expectStoreMatchesServer();
    EXPECT_EQ(highlightIDs(), highlights);
    EXPECT_EQ(store::records::count<File>(), documents);
    EXPECT_EQ(stamps().timestampForCategoryList(), categoryStamp);
    EXPECT_EQ(stamps().timestampForHighlights(), highlightStamp);
    EXPECT_EQ(stamps().timestampForAllFilesForSync(), allFilesStamp);
    useLocale(second);
    // The second locale, never imported, still has no stamps.
    EXPECT_EQ(stamps().timestampForCategoryList(), QStringLiteral("0"));
    EXPECT_EQ(stamps().timestampForHighlights(), QStringLiteral("0"));
    useLocale(first);

    // A sync of the first locale is under way when the user switches: its stamp is not stored as the second's.
    edit("POST", "/_control/content/categories", {{"title", "Late shelf"}, {"parent", categoryAtDepth(1, 0)}});
    // Holds the first locale's list of changes, so that its sync is still running when the user
    // switches.
    addFault({{"path", "/api2/category/modified/" + first}, {"kind", "hold"}, {"times", 1}});
    SyncOutcome running;
    startSync(running);
    ASSERT_TRUE(waitUntilHeld());
    useLocale(second);
    // Only the faults are released here; the sync is waited for on the next line.
    ASSERT_TRUE(release({}));
    ASSERT_TRUE(testsupport::spinUntil([&] { return running.done(); }));
    testsupport::drainMainQueue();
    // The sync ends without completing.
    EXPECT_EQ(running.completions, 0);
    // The second locale gets no stamp from the first locale's sync.
    EXPECT_EQ(stamps().timestampForAllFilesForSync(), QStringLiteral("0"));
    EXPECT_TRUE(storedCategories().empty());
    useLocale(first);
    EXPECT_EQ(stamps().timestampForAllFilesForSync(), allFilesStamp);

    // The highlights' stamp is reset while their list of changes is on its way: the list still names only changes.
    addFault({{"path", "/api2/highlight/list/" + first}, {"kind", "hold"}, {"times", 1}});
    // The highlights' list of changes is held while the stored stamp is reset below.
    Outcome changes;
    fetchHighlights(changes);
    ASSERT_TRUE(waitUntilHeld());
    // Deletes the highlights' stamp while their list of changes is held.
    stamps().deleteTimestampForCategoryWithID(QStringLiteral("-1"));
    ASSERT_TRUE(release({&changes}));
    EXPECT_TRUE(changes.succeeded) << (changes.error ? changes.error->logText().toStdString() : std::string());
    // The answer was still taken as a list of changes, so every highlight and document stays.
    EXPECT_EQ(highlightIDs(), highlights);
    EXPECT_EQ(store::records::count<File>(), documents);
}

// The store refuses to delete a category that the server deleted (a full disk): the sync does not take the changes
// as done. The stamp stays, and the next sync deletes the category.
TEST_F(ContentSyncTest, ACategoryDeletionThatCannotBeSavedIsRepeatedByTheNextSync) {
    ASSERT_EQ(sync()->completions, 1);
    const QString before = stamps().timestampForAllFilesForSync();
    const std::string gone = categoryAtDepth(2, 1);
    // Counts stored categories with the deleted id, in every locale.
    const auto countOf = [&gone] {
        return store::records::defaultContext().count(
            FileCategory::fetchRequest().where(Predicate::equal(QStringLiteral("cmsID"), std::stoll(gone))));
    };
    ASSERT_EQ(countOf(), 1);
    control("DELETE", "/_control/content/categories/" + gone);
    // The first answer names the deletion alone, so nothing but the deletion can keep the sync from completing.
    addFault({{"path", "/api2/category/modified/.*"},
              {"kind", "body"},
              {"times", 1},
              {"body", json({{"added", json::array()},
                             {"modified", json::array()},
                             {"deleted", {gone}},
                             {"removed", json::array()},
                             {"timestamp", serverTimestamp()}})
                           .dump()}});
    // Opens its own connection to the app's database, to add a trigger the store does not issue
    // itself.
    const auto execute = [this](const char* sql) {
        Error error;
        auto connection = store::Connection::open(m_dir.filePath(QStringLiteral("Database.sqlite")), &error);
        return connection && connection->execute(QString::fromLatin1(sql));
    };
    // Aborts every delete from FileCategory.
    ASSERT_TRUE(
        execute("CREATE TRIGGER refuse BEFORE DELETE ON \"FileCategory\" BEGIN SELECT RAISE(ABORT, 'full'); END"));

    // The result is not checked, only what the sync leaves behind: the stamp and the category.
    sync();
    EXPECT_EQ(stamps().timestampForAllFilesForSync(), before);
    EXPECT_EQ(countOf(), 1);

    // With the trigger gone, the next sync can delete the category.
    ASSERT_TRUE(execute("DROP TRIGGER refuse"));
    // The stamp kept from before makes this sync ask for the same changes, so the deletion is made
    // again.
    const auto next = sync();
    EXPECT_EQ(next->completions, 1);
    EXPECT_EQ(countOf(), 0);
    EXPECT_EQ(stamps().timestampForAllFilesForSync().toStdString(), serverTimestamp());
    expectStoreMatchesServer();
}

}  // namespace
}  // namespace backendtest
