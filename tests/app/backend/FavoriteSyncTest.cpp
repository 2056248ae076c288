// Favourite folders and favourites pushed to the emulator and read back by the favourite sync; the favourite
// requests' guards; read confirmations, share-link registration and read-state polling.
#include "app/backend/FavoriteFolderSyncHelper.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/services/FavoriteRelationRemote.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/HttpTypes.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <QTimeZone>

#include <algorithm>
#include <map>
#include <set>

namespace backendtest {
namespace {

using nlohmann::json;

// Used both as the local share link's uuid and in the emulator's control request that sets the
// link's read mark, so the two must stay the same string.
constexpr const char* kShareUuid = "0123456789abcdef0123456789abcdef";

// Records which of the two blocks a request called; a block that is never called leaves both
// members at their defaults.
struct FavoriteOutcome {
    bool completed = false;
    std::optional<Error> error;
    // True once either block has fired; the waits in the tests spin on this.
    bool done() const { return completed || error.has_value(); }
};

// Each test starts logged in as the deployment's user, with locale 1 current and a file state for
// document 101. That is why the requests expect "locale=1" and "file_id=101".
class FavoriteSyncTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        writeFavoriteDeployment(true);
        // Favourite-relation calls made through the shared remote go to the interface manager's
        // remote for the whole test; TearDown clears it again.
        FavoriteRelationRemote::setShared(InterfaceManager::favoriteRelationRemote());
        // logIn returns an error only on failure, so nullopt here means the login succeeded.
        ASSERT_EQ(logIn(QString::fromLatin1(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
        m_user = AccountManager::currentUser();
        ASSERT_NE(m_user, nullptr);
        m_locale = Locale::localeWithID(1, m_user);
        LocaleManager::setCurrentLocale(m_locale);
        // Document 101 is the id the server-side checks compare against, e.g. "file_id" "101" in
        // the relations and "POST /api2/read/confirm/101".
        m_file = File::fileWithId(101, m_locale);
        // The favourite calls below act on this file state, so it must exist before the tests
        // start adding it to folders.
        m_file->addFileStateForUser();
        m_state = m_file->fileStateForCurrentUser();
        ASSERT_NE(m_state, nullptr);
        // Counts the sync helper's completion notifications. Tests use the count to tell a run
        // that really pushed and read back (one notification) from an offline or failed run
        // (none).
        core::NotificationCenter::defaultCenter().addObserver(
            &m_observerOwner, FavoriteFolderSyncHelper::completedNotification(),
            [this](const core::Notification&) { ++m_completedEvents; });
        // Drops the login's requests so each test's request log starts with its own calls.
        clearRequestLog();
    }

    void TearDown() override {
        // Lets work still queued on the main queue run while the observer and the shared remote
        // are still in place.
        testsupport::drainMainQueue();
        // The observer's lambda captures this, so it is removed before the fixture goes away.
        core::NotificationCenter::defaultCenter().removeObservers(&m_observerOwner);
        FavoriteRelationRemote::setShared(nullptr);
        BackendTestWorld::TearDown();
    }

    // Rewrites the deployment file and points the settings at it. Tests call this mid-run to turn
    // favourite sync off and on, and the next request reads the new switch.
    void writeFavoriteDeployment(bool favoriteSync) {
        const QString path = m_dir.filePath(QStringLiteral("AppSettings.plist"));
        ASSERT_TRUE(
            propertylist::writeFile(path, QVariantMap{{QStringLiteral("CMSURL"), m_baseUrl},
                                                      {QStringLiteral("LoginSecret"), QString::fromLatin1(kAppSecret)},
                                                      {QStringLiteral("LoginMode"), QStringLiteral("personal")},
                                                      {QStringLiteral("EnableFavoriteSync"), favoriteSync}}));
        AppSettings::setDeploymentPath(path);
    }

    // Runs `start` with a completion and an error block and waits for one of them.
    FavoriteOutcome run(const std::function<void(InterfaceManager::VoidBlock, InterfaceManager::ErrorBlock)>& start) {
        // The blocks share ownership of the outcome. A block that fires after run has returned,
        // for example after the wait timed out, still writes to live memory.
        auto outcome = std::make_shared<FavoriteOutcome>();
        start([outcome] { outcome->completed = true; }, [outcome](const Error& error) { outcome->error = error; });
        // On a timeout this records a failure and the copy returned below has neither flag set.
        EXPECT_TRUE(testsupport::spinUntil([outcome] { return outcome->done(); }));
        return *outcome;
    }

    FavoriteOutcome sync() {
        return run([](auto completion, auto failure) {
            FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock(std::move(completion), std::move(failure));
        });
    }

    // The emulator's stored user data, read through its control endpoint rather than the app's
    // API, so reading it never shows up among the app's requests.
    json userData() { return control("GET", "/_control/userdata"); }

    // The server's folders of alice: name by id.
    std::map<std::string, std::string> serverFolders() {
        std::map<std::string, std::string> folders;
        const json data = userData();
        for (const json& folder : data["favoriteFolders"]) {
            // Keeps only records owned by server user "42", the logged-in user (the read
            // confirmation test checks the same owner id).
            if (folder.value("_user", std::string()) == "42") {
                // Records without an id or name land under the empty string, so two such records
                // would collapse into one entry.
                folders[folder.value("id", std::string())] = folder.value("name", std::string());
            }
        }
        return folders;
    }

    // The server's favourites of alice as (id, folder id, file id).
    std::set<std::tuple<std::string, std::string, std::string>> serverRelations() {
        std::set<std::tuple<std::string, std::string, std::string>> relations;
        const json data = userData();
        for (const json& relation : data["favoriteRelations"]) {
            if (relation.value("_user", std::string()) == "42") {
                relations.insert({relation.value("id", std::string()), relation.value("folder_id", std::string()),
                                  relation.value("file_id", std::string())});
            }
        }
        return relations;
    }

    // The local folders, all of them, as the server names them: name by id ("?" for a folder without id).
    static std::map<std::string, std::string> localFolders() {
        std::map<std::string, std::string> folders;
        for (FavoriteFolder* folder : store::records::findAll<FavoriteFolder>()) {
            EXPECT_TRUE(folder->synced()) << folder->title().toStdString();
            EXPECT_FALSE(folder->pretendDeletion()) << folder->title().toStdString();
            // A folder the server never assigned an id is keyed "?", which never equals a server
            // id, so the comparison with serverFolders fails for it.
            folders[folder->cmsID() ? std::to_string(*folder->cmsID()) : "?"] = folder->title().toStdString();
        }
        return folders;
    }

    static std::set<std::tuple<std::string, std::string, std::string>> localRelations() {
        std::set<std::tuple<std::string, std::string, std::string>> relations;
        for (FavoriteFolderRelation* relation : store::records::findAll<FavoriteFolderRelation>()) {
            EXPECT_TRUE(relation->synced());
            EXPECT_FALSE(relation->pretendDeletion());
            const FavoriteFolder* folder = relation->folder();
            // A relation without a folder is given folder id 0, matching the server's "folder_id"
            // "0" for a favourite without folder. A folder that has no server id yet gives nullopt
            // and so "?".
            const std::optional<qint64> folderID = folder ? folder->cmsID() : std::optional<qint64>(0);
            relations.insert({relation->cmsID() ? std::to_string(*relation->cmsID()) : "?",
                              folderID ? std::to_string(*folderID) : "?",
                              std::to_string(relation->fileState()->file()->cmsID().value_or(-1))});
        }
        return relations;
    }

    // The user-data requests of the log, "METHOD path" with the query (without the token) after "?".
    std::vector<std::string> userDataRequests() {
        std::vector<std::string> requests;
        for (const json& entry : requestLog()) {
            const std::string path = entry.value("path", std::string());
            // rfind(prefix, 0) == 0 is a starts-with test; only favourite, read-confirmation and
            // share requests are kept, so login or content requests never disturb the expected
            // lists.
            if (path.rfind("/api2/favorite/", 0) != 0 && path.rfind("/api2/read/", 0) != 0 &&
                path.rfind("/api2/share/", 0) != 0) {
                continue;
            }
            std::string query;
            const json parameters = entry.value("query", json::object());
            // nlohmann::json keeps object keys sorted, so the query is rebuilt in alphabetical
            // order. For example a file-relation deletion reads "?file_id=101&folder_id=0"
            // whatever order the app sent.
            for (const auto& [key, value] : parameters.items()) {
                // The token changes between sessions, so it is left out to keep the expected
                // strings fixed.
                if (key != "token") {
                    // get<std::string>() throws for a query value logged as anything other than a
                    // string.
                    query += (query.empty() ? "?" : "&") + key + "=" + value.get<std::string>();
                }
            }
            requests.push_back(entry.value("method", std::string()) + " " + path + query);
        }
        return requests;
    }

    // Saves the main context, as the screens do after their edits.
    static void save() { ASSERT_FALSE(store::records::defaultContext().save().has_value()); }

    User* m_user = nullptr;
    Locale* m_locale = nullptr;
    File* m_file = nullptr;
    FileState* m_state = nullptr;
    // Used only as the key under which the notification observer is registered and later removed.
    QObject m_observerOwner;
    int m_completedEvents = 0;
};

TEST_F(FavoriteSyncTest, OfflineChangesReachTheServerOnTheNextSyncAndReadBackIdentically) {
    // Offline: two folders, one folder made and dropped again, and a favourite without folder.
    setOfflineMode(true);
    FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fair"));
    FavoriteFolder* draft = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Draft"));
    // Marked for deletion before it ever had a server id, so the sync drops it without telling the
    // server.
    FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Scratch"))->setPretendDeletion(true);
    // Put into a folder and taken out again: the server never needs to hear of it.
    m_state->addToFavoriteFolder(draft);
    m_state->removeFromFavoriteFolder(draft);
    // Null stands for the favourite without folder, which the server stores with folder id 0.
    m_state->addToFavoriteFolder(nullptr);
    save();
    // Offline the run completes without a request.
    EXPECT_TRUE(sync().completed);
    EXPECT_TRUE(userDataRequests().empty());
    // The offline run calls its completion block but posts no completion notification.
    EXPECT_EQ(m_completedEvents, 0);

    setOfflineMode(false);
    FavoriteOutcome first = sync();
    ASSERT_TRUE(first.completed) << first.error->logText().toStdString();
    EXPECT_EQ(m_completedEvents, 1);
    // Two folder creations (Fair and Draft; Scratch is left out), then the folder list of locale
    // 1, then one relation creation for the favourite without folder, then the relation list. The
    // Draft relation made and removed offline never appears.
    EXPECT_EQ(userDataRequests(),
              (std::vector<std::string>{"POST /api2/favorite/folders", "POST /api2/favorite/folders",
                                        "GET /api2/favorite/folders?locale=1", "POST /api2/favorite/files",
                                        "GET /api2/favorite/files"}));
    // "Scratch" never reached the server.
    std::map<std::string, std::string> folders = serverFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(localFolders(), folders);
    // If Draft got no server id this becomes "-1", and the lookup below then fails.
    const std::string draftID = std::to_string(draft->cmsID().value_or(-1));
    EXPECT_EQ(folders[draftID], "Draft");
    auto relations = serverRelations();
    ASSERT_EQ(relations.size(), 1u);
    EXPECT_EQ(std::get<1>(*relations.begin()), "0");
    EXPECT_EQ(std::get<2>(*relations.begin()), "101");
    EXPECT_EQ(localRelations(), relations);

    // Offline again: rename one folder, delete the other, and move the favourite into the renamed folder (which
    // retires the favourite without folder; the server cannot be told yet).
    setOfflineMode(true);
    FavoriteFolder* fair = nullptr;
    // Found by title; if several folders shared the title, the last one listed would be used.
    for (FavoriteFolder* folder : FavoriteFolder::getFavoriteFolders()) {
        if (folder->title() == QStringLiteral("Fair")) {
            fair = folder;
        }
    }
    ASSERT_NE(fair, nullptr);
    ASSERT_TRUE(fair->cmsID().has_value());
    const std::string fairID = std::to_string(*fair->cmsID());
    draft->renameFolderWithNewTitle(QStringLiteral("Final"));
    fair->setPretendDeletion(true);
    // Moving the favourite into a folder retires the favourite without folder locally. Offline,
    // its deletion waits for the next sync.
    m_state->addToFavoriteFolder(draft);
    save();
    // Lets any queued local work finish before the log is cleared, so the log afterwards holds
    // only the second run's requests.
    testsupport::drainMainQueue();
    clearRequestLog();

    setOfflineMode(false);
    FavoriteOutcome second = sync();
    ASSERT_TRUE(second.completed) << second.error->logText().toStdString();
    EXPECT_EQ(m_completedEvents, 2);
    folders = serverFolders();
    EXPECT_EQ(folders, (std::map<std::string, std::string>{{draftID, "Final"}}));
    EXPECT_EQ(localFolders(), folders);
    relations = serverRelations();
    ASSERT_EQ(relations.size(), 1u);
    EXPECT_EQ(std::get<1>(*relations.begin()), draftID);
    EXPECT_EQ(localRelations(), relations);
    EXPECT_TRUE(m_state->favorite());
    const std::vector<std::string> requests = userDataRequests();
    const auto sent = [&requests](const std::string& request) {
        return std::find(requests.begin(), requests.end(), request) != requests.end();
    };
    EXPECT_TRUE(sent("PUT /api2/favorite/folders"));
    EXPECT_TRUE(sent("DELETE /api2/favorite/folders?id=" + fairID));
    // The retired favourite without folder goes as a deletion of the relation with folder id 0.
    EXPECT_TRUE(sent("DELETE /api2/favorite/files?file_id=101&folder_id=0"));
    EXPECT_TRUE(sent("POST /api2/favorite/files"));
    // Folders first, their list read back before the relations are pushed; the relations' list last.
    const auto position = [&requests](const std::string& request) {
        // A request missing from the log gets the log's size as its position; the sent checks
        // above make sure the compared requests exist.
        return std::find(requests.begin(), requests.end(), request) - requests.begin();
    };
    const auto folderList = position("GET /api2/favorite/folders?locale=1");
    EXPECT_LT(position("PUT /api2/favorite/folders"), folderList);
    EXPECT_LT(position("DELETE /api2/favorite/folders?id=" + fairID), folderList);
    EXPECT_GT(position("POST /api2/favorite/files"), folderList);
    EXPECT_GT(position("DELETE /api2/favorite/files?file_id=101&folder_id=0"), folderList);
    // The relation list read comes last, after every push of the run.
    EXPECT_EQ(requests.back(), "GET /api2/favorite/files");

    // Online, taking the document out of its folder is pushed by the next sync and the relation goes.
    m_state->removeFromFavoriteFolder(draft);
    save();
    EXPECT_FALSE(m_state->favorite());
    FavoriteOutcome third = sync();
    ASSERT_TRUE(third.completed) << third.error->logText().toStdString();
    EXPECT_TRUE(serverRelations().empty());
    // After the run no relation record is left locally, not even a retired one.
    EXPECT_TRUE(store::records::findAll<FavoriteFolderRelation>().empty());
    EXPECT_EQ(localFolders(), serverFolders());
}

TEST_F(FavoriteSyncTest, RetiringAFavouriteWithoutFolderOnlineTellsTheServerAtOnce) {
    // A favourite without folder, pushed by the sync so the server holds a relation with folder id
    // 0.
    m_state->addToFavoriteFolder(nullptr);
    save();
    ASSERT_TRUE(sync().completed);
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Visits"));
    save();
    ASSERT_TRUE(sync().completed);
    ASSERT_EQ(serverRelations().size(), 1u);
    clearRequestLog();

    // With favourite sync on and online, this sends the deletion of the no-folder relation
    // straight away, with no sync call.
    m_state->addToFavoriteFolder(folder);
    // The answer removes the retired record. The emulator logs a request once it has answered it.
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return FavoriteFolderRelation::relationForFileState(m_state, nullptr) == nullptr; }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !userDataRequests().empty(); }));
    // Exactly one request: the folder relation itself is not sent here.
    EXPECT_EQ(userDataRequests(), (std::vector<std::string>{"DELETE /api2/favorite/files?file_id=101&folder_id=0"}));
    EXPECT_TRUE(serverRelations().empty());
}

TEST_F(FavoriteSyncTest, RequestsRefuseWithoutSyncOfflineAndWithoutServerIds) {
    // Never synced, so the folder has no server id; its relation is the one the requests below
    // must refuse.
    FavoriteFolder* unknown = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Unknown"));
    m_state->addToFavoriteFolder(unknown);
    save();
    FavoriteFolderRelation* inUnknown = FavoriteFolderRelation::relationForFileState(m_state, unknown);
    ASSERT_NE(inUnknown, nullptr);
    InterfaceManager& client = InterfaceManager::sharedInstance();

    using Start = std::function<void(InterfaceManager::VoidBlock, InterfaceManager::ErrorBlock)>;
    struct Call {
        const char* name;
        Start start;
    };
    // The lambdas capture client, unknown and inUnknown by reference; all of them outlive the
    // loops.
    const std::vector<Call> favoriteCalls = {
        {"create folder", [&](auto c, auto f) { client.createFavoriteFolderWithFolder(unknown, c, f); }},
        {"list folders", [&](auto c, auto f) { client.getFavoriteFoldersWithCompletion(c, f); }},
        {"rename folder", [&](auto c, auto f) { client.updateFavoriteFolder(unknown, c, f); }},
        {"delete folder", [&](auto c, auto f) { client.deleteFavoriteFolder(unknown, c, f); }},
        {"create relation", [&](auto c, auto f) { client.createFavoriteRelation(inUnknown, c, f); }},
        {"list relations", [&](auto c, auto f) { client.importFavoriteRelationsWithCompletionBlock(c, f); }},
        {"delete relation", [&](auto c, auto f) { client.deleteFavoriteRelation(inUnknown, c, f); }},
    };
    struct Setting {
        const char* name;
        bool favoriteSync;
        bool offline;
        const char* domain;
    };
    // The deployment's switch is asked first: without favourite sync even offline says "FavoriteSync".
    for (const Setting& setting :
         {Setting{"sync off", false, false, "FavoriteSync"}, Setting{"sync off, offline", false, true, "FavoriteSync"},
          Setting{"offline", true, true, "Unreachable"}}) {
        // Each setting changes the deployment and the offline flag before the seven calls. Every
        // call must fail with the setting's domain and code 100.
        writeFavoriteDeployment(setting.favoriteSync);
        setOfflineMode(setting.offline);
        for (const Call& call : favoriteCalls) {
            const FavoriteOutcome outcome = run(call.start);
            ASSERT_TRUE(outcome.error.has_value()) << setting.name << ": " << call.name;
            EXPECT_EQ(outcome.error->domain, QLatin1String(setting.domain)) << setting.name << ": " << call.name;
            EXPECT_EQ(outcome.error->code, 100) << setting.name << ": " << call.name;
        }
    }

    // A relation in a folder the server does not know yet, and no relation at all, are refused without a request.
    writeFavoriteDeployment(true);
    setOfflineMode(false);
    struct Refusal {
        const char* name;
        Start start;
        const char* description;
    };
    for (const Refusal& refusal : {
             Refusal{"create in unknown folder",
                     [&](auto c, auto f) { client.createFavoriteRelation(inUnknown, c, f); }, "cmsID cannot be nil"},
             Refusal{"delete in unknown folder",
                     [&](auto c, auto f) { client.deleteFavoriteRelation(inUnknown, c, f); }, "cmsID cannot be nil"},
             Refusal{"create nothing", [&](auto c, auto f) { client.createFavoriteRelation(nullptr, c, f); },
                     "Relation cannot be nil"},
             Refusal{"delete nothing", [&](auto c, auto f) { client.deleteFavoriteRelation(nullptr, c, f); },
                     "Relation cannot be nil"},
         }) {
        const FavoriteOutcome outcome = run(refusal.start);
        ASSERT_TRUE(outcome.error.has_value()) << refusal.name;
        EXPECT_EQ(outcome.error->domain, QStringLiteral("FavoriteRelation")) << refusal.name;
        EXPECT_EQ(outcome.error->description, QLatin1String(refusal.description)) << refusal.name;
    }
    // None of the refusals, nor any guarded call above, reached the server.
    EXPECT_TRUE(userDataRequests().empty());
    // A refused relation keeps its unsynced state, so a later sync still pushes it.
    EXPECT_FALSE(inUnknown->synced());
}

TEST_F(FavoriteSyncTest, ARefusedChangeFailsTheRunWithoutReadingTheListAndTheNextRunStarts) {
    FavoriteFolder* fine = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("A fine folder"));
    // A folder the server has never heard of: its rename is refused.
    FavoriteFolder* stale = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("B stale folder"));
    // A server id makes the sync treat the folder as an existing one and send a rename. The server
    // has no folder 9999 and refuses it.
    stale->setCmsID(9999);
    save();

    // Run twice: the failed run must clear the in-progress state, or the second run would be
    // dropped without calling either block.
    for (int attempt = 0; attempt < 2; ++attempt) {
        clearRequestLog();
        const FavoriteOutcome outcome = sync();
        ASSERT_TRUE(outcome.error.has_value()) << attempt;
        EXPECT_EQ(outcome.error->domain, QStringLiteral("FavoriteRelation"));
        EXPECT_EQ(outcome.error->code, 100);
        // A refused change inside the run is reported as this combined error, not as the single
        // request's error.
        EXPECT_EQ(outcome.error->description, QStringLiteral("One or multiple errors occurred"));
        const std::vector<std::string> requests = userDataRequests();
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "PUT /api2/favorite/folders"), 1) << attempt;
        // The run stops before reading any list, so no GET goes out.
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const std::string& request) { return request.rfind("GET ", 0) == 0; }),
                  0)
            << attempt;
        EXPECT_FALSE(stale->synced());
        // A failed run posts no completion notification.
        EXPECT_EQ(m_completedEvents, 0);
        EXPECT_FALSE(FavoriteFolderSyncHelper::isSyncInProgress());
    }
    // The other folder's creation went through on the first run and is not sent again.
    EXPECT_TRUE(fine->synced());
    // The first run's successful creation was kept even though the run failed, so the second run
    // sent only the rename again.
    ASSERT_TRUE(fine->cmsID().has_value());
    EXPECT_EQ(serverFolders().size(), 1u);
}

TEST_F(FavoriteSyncTest, ARunWhileAnotherIsInProgressCallsNeitherBlock) {
    FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fair"));
    save();
    FavoriteOutcome first;
    FavoriteOutcome dropped;
    FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock([&] { first.completed = true; },
                                                               [&](const Error& error) { first.error = error; });
    // The first run marks itself in progress before this call returns, so the second call below
    // meets it.
    ASSERT_TRUE(FavoriteFolderSyncHelper::isSyncInProgress());
    FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock([&] { dropped.completed = true; },
                                                               [&](const Error& error) { dropped.error = error; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return first.done(); }));
    testsupport::drainMainQueue();
    EXPECT_TRUE(first.completed);
    // The second call was dropped: neither of its blocks is ever called, so a caller that waits
    // for one would wait forever.
    EXPECT_FALSE(dropped.done());
    EXPECT_EQ(m_completedEvents, 1);
    const std::vector<std::string> requests = userDataRequests();
    // One folder creation, so the dropped call added no pushes of its own.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /api2/favorite/folders"), 1);

    // With favourite sync off nothing runs and nobody is called.
    writeFavoriteDeployment(false);
    FavoriteOutcome off;
    FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock([&] { off.completed = true; },
                                                               [&](const Error& error) { off.error = error; });
    // Draining the queue gives a block time to be called; with sync off neither is called.
    testsupport::drainMainQueue();
    EXPECT_FALSE(off.done());
    EXPECT_FALSE(FavoriteFolderSyncHelper::isSyncInProgress());
}

TEST_F(FavoriteSyncTest, PendingReadConfirmationsAreSentAndRecordedOnlyOnline) {
    m_file->setNeedsReadConfirmation(true);
    // Half past midnight in Berlin is the evening before in UTC: the date goes out as UTC.
    m_file->setConfirmationDate(QDateTime(QDate(2024, 3, 5), QTime(0, 30, 15), QTimeZone("Europe/Berlin")));
    save();

    setOfflineMode(true);
    const FavoriteOutcome offline =
        run([&](auto c, auto f) { InterfaceManager::sharedInstance().sendReadConfirmationForFile(m_file, c, f); });
    // Offline the single send reports completion, but the file stays pending and nothing is sent.
    EXPECT_TRUE(offline.completed);
    EXPECT_FALSE(m_file->didSendReadConfirmation());
    EXPECT_TRUE(userDataRequests().empty());

    setOfflineMode(false);
    // A second start while the batch is under way sends nothing more.
    SyncManager::sharedInstance()->sendReadConfirmationForUnsyncedFiles();
    // The batch marks itself as sending before this returns, so the second call is ignored and
    // only one POST appears.
    EXPECT_TRUE(SyncManager::sharedInstance()->isSendingReadConfirmations());
    SyncManager::sharedInstance()->sendReadConfirmationForUnsyncedFiles();
    // The file is marked sent only after the server's answer, so the wait spins until then.
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_file->didSendReadConfirmation(); }));
    ASSERT_TRUE(testsupport::spinUntil([] { return !SyncManager::sharedInstance()->isSendingReadConfirmations(); }));
    EXPECT_EQ(userDataRequests(), (std::vector<std::string>{"POST /api2/read/confirm/101"}));
    // The emulator's copy of the confirmation checks both the UTC conversion and the owning user.
    const json confirmations = userData()["readConfirmations"];
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].value("confirm_date", std::string()), "2024-03-04 23:30:15");
    EXPECT_EQ(confirmations[0].value("_user", std::string()), "42");

    // Sent once: the next batch finds nothing pending.
    clearRequestLog();
    // The file is no longer pending, so this batch sends nothing.
    SyncManager::sharedInstance()->sendReadConfirmationForUnsyncedFiles();
    testsupport::drainMainQueue();
    EXPECT_TRUE(userDataRequests().empty());
}

TEST_F(FavoriteSyncTest, AnUnconfirmedReadConfirmationStaysPending) {
    // A document the server does not have: the confirmation is refused and stays pending.
    File* missing = File::fileWithId(555, m_locale);
    missing->setNeedsReadConfirmation(true);
    missing->setConfirmationDate(QDateTime::currentDateTime());
    save();
    const FavoriteOutcome outcome =
        run([&](auto c, auto f) { InterfaceManager::sharedInstance().sendReadConfirmationForFile(missing, c, f); });
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->domain, QStringLiteral("ReadConfirmation"));
    EXPECT_EQ(outcome.error->code, 100);
    EXPECT_EQ(outcome.error->description, QStringLiteral("Sending read confirmation failed"));
    // A refused confirmation leaves the file pending for the next batch.
    EXPECT_FALSE(missing->didSendReadConfirmation());
}

TEST_F(FavoriteSyncTest, AShareLinkIsRegisteredAndItsReadStateFollowsTheServer) {
    store::Context& context = store::records::defaultContext();
    // The link is tied to document 101 through the share file; the server reports that as the
    // link's "file_id".
    ShareFile* shareFile = ShareFile::createShareFileWithFile(m_file);
    ShareLink* link = context.insert<ShareLink>();
    link->setUuid(QString::fromLatin1(kShareUuid));
    link->setShareFile(shareFile);
    save();
    InterfaceManager& client = InterfaceManager::sharedInstance();

    setOfflineMode(true);
    // Offline, registering the link fails with the Unreachable domain and sends nothing; the
    // request list below starts with the online registration.
    const FavoriteOutcome offline = run([&](auto c, auto f) { client.createShareLink(link, c, f); });
    ASSERT_TRUE(offline.error.has_value());
    EXPECT_EQ(offline.error->domain, QStringLiteral("Unreachable"));
    setOfflineMode(false);

    // Registration posts to the read-state path and stores the server's id as the link's id.
    const FavoriteOutcome created = run([&](auto c, auto f) { client.createShareLink(link, c, f); });
    ASSERT_TRUE(created.completed) << created.error->logText().toStdString();
    EXPECT_TRUE(link->synced());
    const json links = userData()["shareLinks"];
    ASSERT_EQ(links.size(), 1u);
    // The link's id is text, and it must equal the id of the one link the emulator holds.
    EXPECT_EQ(link->cmsID().toStdString(), links[0].value("id", std::string()));
    EXPECT_EQ(links[0].value("file_id", std::string()), "101");

    // Polling follows the emulator's mark, both ways.
    for (const bool read : {false, true, false}) {
        // Sets the emulator's read mark for the uuid; the poll below must report it.
        control("POST", "/_control/share/read", {{"share_uuid", kShareUuid}, {"read", read}});
        const FavoriteOutcome polled = run([&](auto c, auto f) { client.getReadStatusForShareLink(link, c, f); });
        ASSERT_TRUE(polled.completed) << read;
        EXPECT_EQ(link->read(), read);
    }
    const std::vector<std::string> requests = userDataRequests();
    EXPECT_EQ(requests.front(), "POST /api2/share/readstate");
    // One read-state query per poll, each naming the link's uuid.
    EXPECT_EQ(
        std::count(requests.begin(), requests.end(), "GET /api2/share/readstate?share_uuid=" + std::string(kShareUuid)),
        3);
}

TEST_F(FavoriteSyncTest, AnswersOtherThanSuccessLeaveTheRecordAsItWas) {
    FavoriteFolder* known = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Known"));
    save();
    ASSERT_TRUE(sync().completed);
    ASSERT_TRUE(known->cmsID().has_value());
    // Renamed locally only; the server still has "Known" until a request or the sync succeeds.
    known->renameFolderWithNewTitle(QStringLiteral("Renamed"));
    FavoriteFolder* fresh = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Fresh"));
    m_state->addToFavoriteFolder(known);
    save();
    FavoriteFolderRelation* relation = FavoriteFolderRelation::relationForFileState(m_state, known);
    ASSERT_NE(relation, nullptr);
    ShareLink* link = store::records::defaultContext().insert<ShareLink>();
    link->setUuid(QString::fromLatin1(kShareUuid));
    link->setShareFile(ShareFile::createShareFileWithFile(m_file));
    m_file->setNeedsReadConfirmation(true);
    m_file->setConfirmationDate(QDateTime::currentDateTime());
    save();
    InterfaceManager& client = InterfaceManager::sharedInstance();

    using Start = std::function<void(InterfaceManager::VoidBlock, InterfaceManager::ErrorBlock)>;
    struct Case {
        const char* name;
        json fault;
        Start start;
        const char* domain;
        int code;
    };
    // Each fault replaces one answer. A body without "success": true, or without an id given as
    // text, must count as a refusal even with status 200.
    const json refused = {{"kind", "body"}, {"body", R"({"success": false})"}};
    const json withoutId = {{"kind", "body"}, {"body", R"({"success": true})"}};
    const json numericId = {{"kind", "body"}, {"body", R"({"success": true, "id": 77})"}};
    // A status of 500 is reported in the "net" domain with kStatusNotAccepted.
    const json broken = {{"kind", "status"}, {"status", 500}};
    // The server's way of refusing the token to a request that is not renewed.
    const json emptyAnswer = {{"kind", "empty"}};
    // Sets the fault to hit the given method and path, and only once, so retries or later cases
    // get normal answers.
    const auto with = [](json fault, const char* method, const char* path) {
        fault["method"] = method;
        fault["path"] = path;
        fault["times"] = 1;
        return fault;
    };
    const std::vector<Case> cases = {
        {"folder refused", with(refused, "POST", "/api2/favorite/folders"),
         [&](auto c, auto f) { client.createFavoriteFolderWithFolder(fresh, c, f); }, "FavFolder", 100},
        {"folder without id", with(withoutId, "POST", "/api2/favorite/folders"),
         [&](auto c, auto f) { client.createFavoriteFolderWithFolder(fresh, c, f); }, "FavFolder", 100},
        {"folder id not text", with(numericId, "POST", "/api2/favorite/folders"),
         [&](auto c, auto f) { client.createFavoriteFolderWithFolder(fresh, c, f); }, "FavFolder", 100},
        {"folder server error", with(broken, "POST", "/api2/favorite/folders"),
         [&](auto c, auto f) { client.createFavoriteFolderWithFolder(fresh, c, f); }, "net", net::kStatusNotAccepted},
        {"rename with empty answer", with(emptyAnswer, "PUT", "/api2/favorite/folders"),
         [&](auto c, auto f) { client.updateFavoriteFolder(known, c, f); }, "QV",
         InterfaceManager::kTokenRefreshFailedCode},
        {"rename server error", with(broken, "PUT", "/api2/favorite/folders"),
         [&](auto c, auto f) { client.updateFavoriteFolder(known, c, f); }, "net", net::kStatusNotAccepted},
        {"relation refused", with(refused, "POST", "/api2/favorite/files"),
         [&](auto c, auto f) { client.createFavoriteRelation(relation, c, f); }, "FavFolder", 100},
        {"relation deletion with empty answer", with(emptyAnswer, "DELETE", "/api2/favorite/files"),
         [&](auto c, auto f) { client.deleteFavoriteRelation(relation, c, f); }, "QV",
         InterfaceManager::kTokenRefreshFailedCode},
        {"share link refused", with(refused, "POST", "/api2/share/readstate"),
         [&](auto c, auto f) { client.createShareLink(link, c, f); }, "LinkReadConfirmation", 100},
        {"read confirmation refused", with(refused, "POST", "/api2/read/confirm/101"),
         [&](auto c, auto f) { client.sendReadConfirmationForFile(m_file, c, f); }, "ReadConfirmation", 100},
        // Not the HTTP error: the caller hears of the confirmation.
        {"read confirmation server error", with(broken, "POST", "/api2/read/confirm/101"),
         [&](auto c, auto f) { client.sendReadConfirmationForFile(m_file, c, f); }, "ReadConfirmation", 100},
    };
    for (const Case& c : cases) {
        // The fault is added before the call and all faults are cleared after it, so no fault
        // carries over to the next case.
        addFault(c.fault);
        const FavoriteOutcome outcome = run(c.start);
        ASSERT_TRUE(outcome.error.has_value()) << c.name;
        EXPECT_EQ(outcome.error->domain, QLatin1String(c.domain)) << c.name;
        EXPECT_EQ(outcome.error->code, c.code) << c.name;
        control("DELETE", "/_control/faults");
    }
    // Fresh was refused three times and has neither a server id nor the synced flag.
    EXPECT_FALSE(fresh->synced());
    EXPECT_FALSE(fresh->cmsID().has_value());
    EXPECT_FALSE(known->synced());
    // The server still has the old name, so none of the failed renames took effect there.
    EXPECT_EQ(serverFolders()[std::to_string(*known->cmsID())], "Known");
    ASSERT_EQ(FavoriteFolderRelation::relationForFileState(m_state, known), relation);
    EXPECT_FALSE(relation->synced());
    EXPECT_FALSE(relation->cmsID().has_value());
    EXPECT_FALSE(link->synced());
    // A link's id is text, so an unregistered link has an empty id rather than none.
    EXPECT_TRUE(link->cmsID().isEmpty());
    EXPECT_FALSE(m_file->didSendReadConfirmation());

    // Nothing was lost: the next sync sends every change.
    ASSERT_TRUE(sync().completed);
    EXPECT_EQ(serverFolders()[std::to_string(*known->cmsID())], "Renamed");
    EXPECT_EQ(localFolders(), serverFolders());
    EXPECT_EQ(localRelations(), serverRelations());
}

TEST_F(FavoriteSyncTest, OnlyATextReadStateMarksALinkRead) {
    ShareLink* link = store::records::defaultContext().insert<ShareLink>();
    link->setUuid(QString::fromLatin1(kShareUuid));
    link->setShareFile(ShareFile::createShareFileWithFile(m_file));
    save();
    InterfaceManager& client = InterfaceManager::sharedInstance();
    // The link must be registered first, or the read-state poll has no server link to ask about.
    ASSERT_TRUE(run([&](auto c, auto f) { client.createShareLink(link, c, f); }).completed);
    struct Case {
        const char* body;
        bool read;
    };
    // Only a text value marks the link read: "1" and "2" do, while "0", the boolean true and the
    // number 1 do not.
    for (const Case& c :
         {Case{R"({"read": "1"})", true}, Case{R"({"read": true})", false}, Case{R"({"read": "2"})", true},
          Case{R"({"read": 1})", false}, Case{R"({"read": "0"})", false}}) {
        // The fault replaces the next read-state answer with the case's body.
        addFault(
            {{"method", "GET"}, {"path", "/api2/share/readstate"}, {"kind", "body"}, {"body", c.body}, {"times", 1}});
        // Each poll completes whatever the value, so only the link's read flag tells the cases
        // apart.
        ASSERT_TRUE(run([&](auto done, auto f) { client.getReadStatusForShareLink(link, done, f); }).completed)
            << c.body;
        EXPECT_EQ(link->read(), c.read) << c.body;
    }
}

// The favourite and lead sends name the app's version, as every other request of the app does.
TEST_F(FavoriteSyncTest, UserDataAndLeadSendsNameTheAppVersion) {
    const QString previousVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.9"));
    // Restores the application version however the test ends, including after a failed ASSERT, so
    // later tests send their own version.
    const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationVersion(previousVersion); });
    FavoriteFolder* folder = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Versioned"));
    save();
    InterfaceManager& client = InterfaceManager::sharedInstance();
    // The sync creates the folder and reads the folders and relations.
    EXPECT_TRUE(sync().completed);
    EXPECT_NE(folder->cmsID(), std::nullopt);
    EXPECT_TRUE(run([&](auto c, auto f) { client.getFavoriteFoldersWithCompletion(c, f); }).completed);
    bool registered = false;
    // Both blocks set the flag, so the wait only needs an answer of either kind; what is checked
    // is the header.
    client.registerCustomContactsWithDict(
        json{{"firstname", "Anna"}, {"lastname", "Berg"}}, [&](std::optional<qint64>) { registered = true; },
        [&](const Error&) { registered = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return registered; }));
    std::vector<std::string> sends;
    for (const json& entry : requestLog()) {
        const std::string path = entry.value("path", std::string());
        // Control requests come from the test itself, not from the app, so their headers are not
        // checked.
        if (path.rfind("/_control/", 0) == 0) {
            continue;
        }
        sends.push_back(entry.value("method", std::string()) + " " + path);
        SCOPED_TRACE(sends.back());
        EXPECT_EQ(entry["headers"].value("App-version", std::string("<none>")), "3.1.9");
    }
    // At least the folder's creation, the lists and the registration.
    EXPECT_GE(sends.size(), 4u);
}

// The folder list asked in one locale comes after the user switched to another: it is dropped, and the folders of the
// locale now current (with the favourites in them) stay, though the list does not name them.
TEST_F(FavoriteSyncTest, AFolderListOfALocaleLeftWhileItCameDeletesNoFolderOfTheNewOne) {
    // Created while locale 1 is current, with a server id and the synced flag, so only a folder
    // list that left out id 555 would remove it.
    FavoriteFolder* kept = FavoriteFolder::createFavoriteFolderWithTitle(QStringLiteral("Kept"));
    kept->setCmsID(555);
    kept->setSynced(true);
    Locale* other = Locale::localeWithID(2, m_user);
    ASSERT_NE(other, nullptr);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    // The folder list is requested while locale 2 is current.
    LocaleManager::setCurrentLocale(other);

    // The path is given as a pattern, so the folder list matches whatever follows the path. The
    // hold keeps the answer back until the faults are deleted.
    addFault({{"method", "GET"}, {"path", "/api2/favorite/folders.*"}, {"kind", "hold"}, {"times", 1}});
    auto outcome = std::make_shared<FavoriteOutcome>();
    InterfaceManager::sharedInstance().getFavoriteFoldersWithCompletion(
        [outcome] { outcome->completed = true; }, [outcome](const Error& error) { outcome->error = error; });
    // An empty fault list shows the held request has reached the emulator. Only then is the locale
    // switched back, so the switch happens while the answer is still on its way.
    ASSERT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));
    LocaleManager::setCurrentLocale(m_locale);
    // Deleting the faults lets the held answer go out, now for a locale that is no longer current.
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([outcome] { return outcome->done(); }));

    ASSERT_TRUE(outcome->error.has_value());
    // The answer is reported as dropped with the locale-switch code instead of being applied.
    EXPECT_EQ(outcome->error->code, InterfaceManager::kLocaleSwitchedCode);
    EXPECT_TRUE(InterfaceManager::isDroppedAnswerError(*outcome->error));
    const std::vector<FavoriteFolder*> folders = FavoriteFolder::getFavoriteFolders();
    // The one folder of locale 1 is still there, though the dropped list, asked for locale 2, did
    // not name it.
    EXPECT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(),
                            [](const FavoriteFolder* folder) { return folder->cmsID() == 555; }));
}

}  // namespace
}  // namespace backendtest
