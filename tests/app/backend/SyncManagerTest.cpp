// The sync manager against the emulator over loopback HTTP: the download queue with its badge and the screen kept
// awake, stored download errors, batches over category trees, the automatic sync on a manual clock (what it
// downloads, the free-space check, re-arming after every attempt), stop, and the space estimate.
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/backend/DataImporter.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/PropertyList.h"
#include "platform/device/IdleTimer.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>

namespace backendtest {
namespace {

using nlohmann::json;

constexpr const char* kColleague = "bob";
constexpr const char* kColleaguePassword = "bob-Pa55";
constexpr qint64 kRootCategory = 11;
constexpr qint64 kChildCategory = 12;
const std::vector<qint64> kDocuments = {101, 102, 103};

class BadgeRecorder final : public SyncTabBadge {
public:
    void setSyncBadgeValue(const QString& value) override { values.push_back(value); }
    std::vector<QString> values;
};

class ScreenRecorder final : public SyncScreen {
public:
    void setupButtonsForSyncInProgress(bool inProgress) override { calls.push_back(inProgress); }
    std::vector<bool> calls;
};

class SyncManagerTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const QString folder = m_dir.filePath(QStringLiteral("content"));
        json state = content();
        state["categories"] = m_categories;
        // A second salesperson who shares the device.
        state["users"].push_back({{"id", "44"},
                                  {"username", kColleague},
                                  {"password", kColleaguePassword},
                                  {"secret", "bob-secret"},
                                  {"locales", {kLocale}}});
        const json first = state["documents"][0];
        state["documents"] = json::array();
        state["thumbnails"] = json::array();
        for (const qint64 id : kDocuments) {
            json document = first;
            const std::string text = std::to_string(id);
            // Every document has a cover; all share one picture.
            const std::string cover = std::to_string(id + 400);
            document["thumbnail_id"] = cover;
            state["thumbnails"].push_back({{"id", cover},
                                           {"file_location", "/uploads/thumbs/200/" + cover + ".png"},
                                           {"file_size", 10},
                                           {"_file", "covers/cover.png"}});
            document["id"] = text;
            document["title"] = "Document " + text;
            document["file_location"] = "/files/" + text + "/document.pdf";
            document["_categories"] = m_documentCategories.at(id);
            state["documents"].push_back(document);
        }
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/content.json"), state.dump(2)));
        QImage cover(40, 60, QImage::Format_RGB32);
        cover.fill(QColor(40, 120, 40));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/covers")));
        ASSERT_TRUE(cover.save(folder + QStringLiteral("/covers/cover.png"), "PNG"));
        control("POST", "/_control/reset");
        ASSERT_EQ(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
        ASSERT_TRUE(DataImporter::importLocalesWithJSON(json{{"items", state["locales"]}}));
        Locale* locale = store::records::findFirstByAttribute<Locale>(QStringLiteral("cmsID"), QVariant(qint64(1)));
        ASSERT_NE(locale, nullptr);
        LocaleManager::setCurrentLocale(locale);
        for (const qint64 id : kDocuments) {
            QDir(core::Container::documentsPath() + QStringLiteral("/") + QString::number(id)).removeRecursively();
        }

        m_manager = std::make_shared<SyncManager>();
        m_manager->setClock(&m_clock);
        m_manager->setSyncTabBadge(&m_badge);
        m_manager->setSyncViewController(&m_screen);
        m_manager->setFreeSpaceProbe([this](quint64 bytes) {
            m_probedSizes.push_back(bytes);
            return m_enoughSpace;
        });
        SyncControl::setShared(m_manager);

        // The lists, as the sync screen fetches them.
        bool fetched = false;
        m_manager->getDataForSyncWithCompletionBlock(
            [&] { fetched = true; }, nullptr,
            [&](const Error& error) { ADD_FAILURE() << error.logText().toStdString(); });
        ASSERT_TRUE(testsupport::spinUntil([&] { return fetched; }));
        for (const qint64 id : kDocuments) {
            ASSERT_NE(document(id), nullptr) << id;
        }
        clearRequestLog();
    }

    void TearDown() override {
        if (m_manager) {
            m_manager->stop();
            if (dispatch::OperationQueue* queue = m_manager->downloadQueue()) {
                testsupport::spinUntil([queue] { return queue->operationCount() == 0; });
            }
            testsupport::drainMainQueue();
            m_manager->setClock(nullptr);
        }
        device::setIdleTimerDisabled(false);
        BackendTestWorld::TearDown();
        m_manager.reset();
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
    }

    static File* document(qint64 id) {
        return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(id));
    }

    // A drawing file of the current user for document `id`; its path.
    static QString usersDrawing(qint64 id) {
        const QString path = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(
            QStringLiteral("%1_%2").arg(id).arg(AccountManager::currentUsername()));
        EXPECT_TRUE(propertylist::writeFile(path, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}}));
        return path;
    }

    static FileCategory* category(qint64 id) {
        return store::records::findFirstByAttribute<FileCategory>(QStringLiteral("cmsID"), QVariant(id));
    }

    // How often each document's file was fetched since the log was cleared.
    std::map<qint64, int> fetchedDocuments() {
        std::map<qint64, int> counts;
        for (const std::string& request : loggedRequests()) {
            for (const qint64 id : kDocuments) {
                if (request == "GET /files/" + std::to_string(id) + "/document.pdf") {
                    ++counts[id];
                }
            }
        }
        return counts;
    }

    int loginRequests() {
        const std::vector<std::string> requests = loggedRequests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const std::string& request) {
            return request.find("/auth/login") != std::string::npos;
        }));
    }

    void setAutoSync(bool on, int minutes = 5) {
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kSyncGroup, settingkeys::kAutoSync, on);
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kSyncGroup, settingkeys::kSyncInterval,
                                                              minutes);
    }

    // One tick of the automatic sync, waited for to its end.
    void tick() {
        m_clock.advance(std::chrono::minutes(5));
        ASSERT_TRUE(
            testsupport::spinUntil([this] { return !m_manager->isAutoSyncActive(); }, std::chrono::seconds(30)));
        testsupport::drainMainQueue();
    }

    // Queues one document and records how its download ended.
    struct Ends {
        int completions = 0;
        int errors = 0;
        int cancellations = 0;
        int total() const { return completions + errors + cancellations; }
    };
    void queue(qint64 id, Ends& ends) {
        m_manager->downloadFileWithID(
            id, [&ends] { ++ends.completions; }, nullptr, [&ends](const Error&) { ++ends.errors; },
            [&ends] { ++ends.cancellations; });
    }

    static json categoryEntry(const char* id, const char* title, std::vector<const char*> children,
                              std::vector<const char*> parents) {
        json childIDs = json::array();
        for (const char* child : children) {
            childIDs.push_back(child);
        }
        json parentIDs = json::array();
        for (const char* parent : parents) {
            parentIDs.push_back(parent);
        }
        return {{"id", id}, {"title", title}, {"child_ids", childIDs}, {"parent_ids", parentIDs}, {"_locale", kLocale}};
    }

    // The server's categories and where each document is listed, as SetUp hands them to the emulator: by default
    // two documents in the root category (101 in the child category as well) and one in the child category.
    json m_categories = {categoryEntry("11", "Brochures", {"12"}, {}), categoryEntry("12", "Data sheets", {}, {"11"})};
    std::map<qint64, json> m_documentCategories = {{101, {"11", "12"}}, {102, {"11"}}, {103, {"12"}}};

    dispatch::ManualClock m_clock;
    BadgeRecorder m_badge;
    ScreenRecorder m_screen;
    bool m_enoughSpace = true;
    std::vector<quint64> m_probedSizes;
    std::shared_ptr<SyncManager> m_manager;
};

TEST_F(SyncManagerTest, QueueingThreeDocumentsCountsTheBadgeDownAndKeepsTheScreenAwakeUntilTheLastEnds) {
    Ends ends;
    for (const qint64 id : kDocuments) {
        queue(id, ends);
    }
    EXPECT_TRUE(m_manager->isActive());
    EXPECT_TRUE(device::isIdleTimerDisabled());
    for (const qint64 id : kDocuments) {
        EXPECT_TRUE(m_manager->isInDownloadQueueWithFileID(id)) << id;
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 3; }, std::chrono::seconds(30)));
    testsupport::drainMainQueue();

    EXPECT_EQ(ends.completions, 3);
    const auto three = std::find(m_badge.values.begin(), m_badge.values.end(), QStringLiteral("3"));
    ASSERT_NE(three, m_badge.values.end());
    const std::vector<QString> countdown(three, m_badge.values.end());
    EXPECT_EQ(countdown,
              (std::vector<QString>{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"), QString()}));
    EXPECT_FALSE(m_manager->isActive());
    EXPECT_FALSE(device::isIdleTimerDisabled());
    for (const qint64 id : kDocuments) {
        EXPECT_FALSE(m_manager->isInDownloadQueueWithFileID(id)) << id;
        EXPECT_TRUE(document(id)->downloaded()) << id;
    }
    EXPECT_EQ(m_manager->errorCount(), 0);
}

TEST_F(SyncManagerTest, AFailedDownloadKeepsItsErrorUntilTheDocumentIsQueuedAgain) {
    addFault({{"path", "/files/102/document.pdf"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    Ends ends;
    queue(101, ends);
    queue(102, ends);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(ends.completions, 1);
    EXPECT_EQ(ends.errors, 1);
    EXPECT_TRUE(m_manager->errorForFile(102));
    EXPECT_TRUE(SyncControl::shared()->errorForFile(102));
    EXPECT_FALSE(m_manager->errorForFile(101));
    EXPECT_EQ(m_manager->errorCount(), 1);
    EXPECT_FALSE(document(102)->downloaded());

    // Queued again, the error goes at once; this time the download succeeds.
    queue(102, ends);
    EXPECT_FALSE(m_manager->errorForFile(102));
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(ends.completions, 2);
    EXPECT_EQ(m_manager->errorCount(), 0);
    EXPECT_TRUE(document(102)->downloaded());
}

TEST_F(SyncManagerTest, DownloadAllSkipsQueuedDocumentsAndLiftsASoftDeletionWithoutDownloadingAgain) {
    Ends ends;
    queue(101, ends);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(document(101)->downloaded());
    document(101)->fileStateForCurrentUser()->setPretendDeletion(true);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    clearRequestLog();

    // The shelf queued 102 just before the download-all.
    queue(102, ends);
    bool done = false;
    std::vector<store::ObjectID> ended;
    m_manager->downloadAllFilesWithFilter(
        FileCategory::kFilterAll, [&] { done = true; }, [&](const store::ObjectID& file) { ended.push_back(file); });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done && ends.total() == 2; }, std::chrono::seconds(30)));
    testsupport::drainMainQueue();

    // The batch renews the token first; the shelf's download, which started on the old token, may renew again.
    EXPECT_GE(loginRequests(), 1);
    EXPECT_EQ(fetchedDocuments(), (std::map<qint64, int>{{102, 1}, {103, 1}}));
    EXPECT_FALSE(document(101)->fileStateForCurrentUser()->pretendDeletion());
    const std::set<store::ObjectID> endedSet(ended.begin(), ended.end());
    EXPECT_EQ(ended.size(), 2u);  // 101 restored, 103 downloaded; 102 belongs to the shelf
    EXPECT_EQ(endedSet, (std::set<store::ObjectID>{document(101)->objectID(), document(103)->objectID()}));
    for (const qint64 id : kDocuments) {
        EXPECT_TRUE(document(id)->downloaded()) << id;
    }
}

// A download-all whose server answers one document with far more than its list declared (a few megabytes for a
// document of a few dozen bytes, announced, without a length, or compressed): that document ends with an error and is
// not marked downloaded, with nothing of the answer left in its folder, and the others arrive.
TEST_F(SyncManagerTest, DownloadAllFailsADocumentAnsweredPastItsDeclaredSizeAndFetchesTheOthers) {
    const json faults[] = {
        {{"kind", "huge"}, {"bytes", 4 * 1024 * 1024}},
        {{"kind", "huge"}, {"bytes", 4 * 1024 * 1024}, {"length", false}},
        {{"kind", "huge"}, {"bytes", 8 * 1024 * 1024}, {"coding", "gzip"}},
    };
    for (json fault : faults) {
        SCOPED_TRACE(fault.dump());
        control("DELETE", "/_control/faults");
        for (const qint64 id : kDocuments) {
            document(id)->setDownloaded(false);
            document(id)->setFilePath(QString());
            QDir(core::Container::documentsPath() + QStringLiteral("/") + QString::number(id)).removeRecursively();
        }
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        fault["path"] = "/files/102/document.pdf";
        addFault(fault);
        bool done = false;
        std::vector<store::ObjectID> ended;
        m_manager->downloadAllFilesWithFilter(
            FileCategory::kFilterAll, [&] { done = true; },
            [&](const store::ObjectID& file) { ended.push_back(file); });
        ASSERT_TRUE(testsupport::spinUntil([&] { return done && !m_manager->isActive(); }, std::chrono::seconds(30)));
        testsupport::drainMainQueue();

        EXPECT_EQ(ended.size(), kDocuments.size());
        EXPECT_TRUE(document(101)->downloaded());
        EXPECT_TRUE(document(103)->downloaded());
        EXPECT_FALSE(document(102)->downloaded());
        EXPECT_TRUE(document(102)->filePath().isEmpty());
        EXPECT_TRUE(m_manager->errorForFile(102));
        EXPECT_EQ(m_manager->errorCount(), 1);
        // Only the cover, which arrived: no file of the answer, whole or half-written.
        EXPECT_EQ(QDir(core::Container::documentsPath() + QStringLiteral("/102"))
                      .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                      .size(),
                  1);
    }
}

TEST_F(SyncManagerTest, ADownloadAllWithoutATokenStillEnds) {
    struct Case {
        const char* name;
        json fault;
    };
    const Case cases[] = {
        {"login refused", {{"method", "GET"}, {"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 500}}},
        {"answer without a token",
         {{"method", "GET"}, {"path", "/api2/auth/loginv2"}, {"kind", "body"}, {"body", "{\"success\":true}"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = c.fault;
        fault["times"] = 1;
        addFault(fault);
        clearRequestLog();
        bool done = false;
        m_manager->downloadAllFilesWithFilter(FileCategory::kFilterAll, [&] { done = true; });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30)));
        EXPECT_TRUE(fetchedDocuments().empty());
        EXPECT_FALSE(m_manager->isActive());
    }
}

TEST_F(SyncManagerTest, TheAutomaticSyncDownloadsOnlyMissingDocumentsAndReArms) {
    Ends ends;
    queue(101, ends);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 1; }, std::chrono::seconds(30)));
    setAutoSync(true);
    m_manager->startAutoSync();
    EXPECT_EQ(m_clock.pendingCount(), 1u);
    clearRequestLog();

    // Not yet due: nothing happens.
    m_clock.advance(std::chrono::minutes(4));
    EXPECT_FALSE(m_manager->isAutoSyncActive());
    EXPECT_TRUE(loggedRequests().empty());

    m_clock.advance(std::chrono::minutes(1));
    EXPECT_TRUE(m_manager->isAutoSyncActive());
    ASSERT_TRUE(testsupport::spinUntil([this] { return !m_manager->isAutoSyncActive(); }, std::chrono::seconds(30)));
    testsupport::drainMainQueue();
    EXPECT_EQ(fetchedDocuments(), (std::map<qint64, int>{{102, 1}, {103, 1}}));
    for (const qint64 id : kDocuments) {
        EXPECT_TRUE(document(id)->downloaded()) << id;
    }
    EXPECT_EQ(m_screen.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_clock.pendingCount(), 1u);
    EXPECT_FALSE(m_probedSizes.empty());

    // Everything is there now: the next tick fetches the lists but asks for no token and downloads nothing.
    clearRequestLog();
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(loginRequests(), 0);
    EXPECT_TRUE(fetchedDocuments().empty());
    EXPECT_EQ(m_clock.pendingCount(), 1u);
}

// The server deletes a document that two salespeople of the device hold, each with a drawing and a basket item of
// it. The next automatic sync of either takes it from the device for both, with their work, and neither that sync
// nor the other one's stores it again.
TEST_F(SyncManagerTest, ADocumentTheServerDeletesLeavesTheDeviceForEveryUserWithTheirWork) {
    // A drawing of the current user on the document and a basket item of it with a drawing of its own.
    const auto drawOn = [](qint64 id) {
        ShareFile* item = ShareFile::createShareFileWithFile(document(id), {1}, {});
        EXPECT_NE(item, nullptr);
        if (item) {
            item->setRedliningSalt(QStringLiteral("s") + AccountManager::currentUsername());
        }
        EXPECT_FALSE(store::records::defaultContext().save().has_value());
        const QString itemsDrawing = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(
            QStringLiteral("s%1_%2_%1").arg(AccountManager::currentUsername()).arg(id));
        EXPECT_TRUE(
            propertylist::writeFile(itemsDrawing, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}}));
        return std::vector<QString>{usersDrawing(id), itemsDrawing};
    };
    const auto becomeUser = [this](const char* name, const char* password) {
        ASSERT_EQ(logIn(QString::fromUtf8(name), QString::fromUtf8(password)), std::nullopt);
        LocaleManager::setCurrentLocale(
            store::records::findFirstByAttribute<Locale>(QStringLiteral("cmsID"), QVariant(qint64(1))));
        setAutoSync(true);
        m_manager->startAutoSync();
    };
    constexpr qint64 kDeleted = 102;
    Ends ends;
    queue(kDeleted, ends);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 1; }, std::chrono::seconds(30)));
    ASSERT_EQ(ends.completions, 1);
    const QString copy = Path::getContainedPath(document(kDeleted)->filePath());
    ASSERT_TRUE(QFile::exists(copy));
    std::vector<QString> work = drawOn(kDeleted);

    ASSERT_NO_FATAL_FAILURE(becomeUser(kColleague, kColleaguePassword));
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_NE(document(kDeleted), nullptr);
    ASSERT_EQ(document(kDeleted)->users().size(), 2u);
    for (const QString& path : drawOn(kDeleted)) {
        work.push_back(path);
    }
    ASSERT_EQ(store::records::count<ShareFile>(), 2);

    control("DELETE", "/_control/content/documents/" + std::to_string(kDeleted));
    clearRequestLog();
    ASSERT_NO_FATAL_FAILURE(tick());

    EXPECT_EQ(document(kDeleted), nullptr);
    EXPECT_EQ(fetchedDocuments().count(kDeleted), 0u);
    EXPECT_FALSE(QFile::exists(copy));
    for (const QString& path : work) {
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
    EXPECT_EQ(store::records::count<ShareFile>(), 0);
    EXPECT_EQ(store::records::count<FileState>(), 2 * int(kDocuments.size() - 1));

    ASSERT_NO_FATAL_FAILURE(becomeUser(kUserName, kPassword));
    clearRequestLog();
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(document(kDeleted), nullptr);
    EXPECT_EQ(fetchedDocuments().count(kDeleted), 0u);
    for (const File* member : category(kRootCategory)->files()) {
        EXPECT_NE(member->cmsID(), std::optional<qint64>(kDeleted));
    }
}

// A document whose cover is missing on the server counts as downloaded once its file is in: the next automatic sync
// leaves it alone (no second fetch, no token renewal), and the cover stays marked as not there.
TEST_F(SyncManagerTest, ADocumentWhoseCoverIsMissingIsDownloadedOnce) {
    addFault({{"path", "/uploads/thumbs/300/502.png"}, {"kind", "status"}, {"status", 404}});
    setAutoSync(true);
    m_manager->startAutoSync();
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(fetchedDocuments(), (std::map<qint64, int>{{101, 1}, {102, 1}, {103, 1}}));
    File* coverless = document(102);
    EXPECT_TRUE(coverless->downloaded());
    ASSERT_NE(coverless->fileStateForCurrentUser(), nullptr);
    EXPECT_FALSE(coverless->fileStateForCurrentUser()->pretendDeletion());
    ASSERT_NE(coverless->thumbnail(), nullptr);
    EXPECT_FALSE(coverless->thumbnail()->downloaded());
    EXPECT_TRUE(coverless->thumbnail()->filePath().isEmpty());
    EXPECT_EQ(m_manager->errorCount(), 0);

    clearRequestLog();
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_TRUE(fetchedDocuments().empty());
    EXPECT_EQ(loginRequests(), 0);
}

TEST_F(SyncManagerTest, WithTooLittleFreeSpaceNothingStartsAndTheNextTickStillRuns) {
    setAutoSync(true);
    m_enoughSpace = false;
    m_manager->startAutoSync();
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_TRUE(fetchedDocuments().empty());
    EXPECT_FALSE(m_probedSizes.empty());
    EXPECT_GT(m_probedSizes.front(), 0u);
    EXPECT_EQ(m_screen.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_clock.pendingCount(), 1u);

    m_enoughSpace = true;
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(fetchedDocuments(), (std::map<qint64, int>{{101, 1}, {102, 1}, {103, 1}}));
    EXPECT_EQ(m_clock.pendingCount(), 1u);
}

TEST_F(SyncManagerTest, ATickThatMayNotSyncOnlyReArms) {
    struct Case {
        const char* name;
        bool autoSync;
        bool offline;
        bool busy;
    };
    const Case cases[] = {
        {"automatic sync off", false, false, false},
        {"offline mode", true, true, false},
        {"a download running", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setAutoSync(c.autoSync);
        setOfflineMode(c.offline);
        Ends ends;
        if (c.busy) {
            // Held until the tick is over, so the download is still running when it comes.
            addFault({{"path", "/files/101/document.pdf"}, {"kind", "hold"}, {"times", 1}});
            queue(101, ends);
        }
        clearRequestLog();
        m_manager->startAutoSync();
        m_clock.advance(std::chrono::minutes(5));
        EXPECT_FALSE(m_manager->isAutoSyncActive());
        EXPECT_EQ(m_clock.pendingCount(), 1u);
        testsupport::drainMainQueue();
        EXPECT_EQ(loginRequests(), 0);
        if (c.busy) {
            control("DELETE", "/_control/faults");
            ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 1; }, std::chrono::seconds(30)));
        }
        setOfflineMode(false);
    }
}

TEST_F(SyncManagerTest, AStopDuringDownloadsLeavesNothingMarkedDownloadedThatIsNotComplete) {
    for (const qint64 id : kDocuments) {
        addFault({{"path", "/files/" + std::to_string(id) + "/document.pdf"}, {"kind", "hold"}});
    }
    Ends ends;
    for (const qint64 id : kDocuments) {
        queue(id, ends);
    }
    // Wait until every operation runs; the server holds each answer back until the stop, so none can have
    // arrived yet.
    ASSERT_TRUE(testsupport::spinUntil([this] {
        const auto operations = m_manager->downloadQueue()->operations();
        return operations.size() == kDocuments.size() &&
               std::all_of(operations.begin(), operations.end(), [](const auto& op) { return op->isExecuting(); });
    }));
    m_manager->stop();
    // The held answers go out now, after the stop.
    control("DELETE", "/_control/faults");
    EXPECT_FALSE(m_manager->isActive());
    EXPECT_FALSE(device::isIdleTimerDisabled());
    for (const qint64 id : kDocuments) {
        EXPECT_FALSE(m_manager->isInDownloadQueueWithFileID(id)) << id;
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 3; }, std::chrono::seconds(30)));
    testsupport::drainMainQueue();
    EXPECT_EQ(ends.cancellations, 3);
    EXPECT_EQ(m_manager->errorCount(), 0);
    // An operation reports its cancel before it finishes on its own thread; the queue's count follows from there.
    EXPECT_TRUE(testsupport::spinUntil([&] { return m_badge.values.empty() || m_badge.values.back().isEmpty(); }));
    for (const qint64 id : kDocuments) {
        File* file = document(id);
        EXPECT_FALSE(file->downloaded()) << id;
        // Nothing half-written stays behind either.
        const QDir folder(core::Container::documentsPath() + QStringLiteral("/") + QString::number(id));
        EXPECT_TRUE(folder.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty()) << id;
    }
}

TEST_F(SyncManagerTest, AStopCancelsARunningListSyncAndKeepsStoredErrorsWhenNothingIsQueued) {
    addFault({{"path", "/files/102/document.pdf"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    Ends ends;
    queue(102, ends);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(m_manager->errorForFile(102));

    TimestampManager::resetAllTimestamps();
    // The list's answer is held until the stop is over.
    addFault({{"path", "/api2/.*"}, {"kind", "hold"}, {"times", 1}});
    std::optional<Error> failure;
    bool completed = false;
    m_manager->getDataForSyncWithCompletionBlock([&] { completed = true; }, nullptr,
                                                 [&](const Error& error) { failure = error; });
    ASSERT_TRUE(InterfaceManager::sharedInstance().isSyncingAllFiles());
    m_manager->stop();
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([&] { return completed || failure.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, InterfaceManager::kSyncCancelledCode);
    EXPECT_TRUE(m_manager->errorForFile(102));
    EXPECT_FALSE(m_manager->isSyncActive());
}

TEST_F(SyncManagerTest, TheSpaceEstimateCountsADocumentSharedByTwoCategoriesOnce) {
    quint64 each = 0;
    for (const qint64 id : kDocuments) {
        each += document(id)->completeFileSize();
    }
    ASSERT_GT(each, 0u);
    EXPECT_EQ(m_manager->neededDiskspaceForCategories({category(kRootCategory), category(kChildCategory)},
                                                      FileCategory::kFilterAll),
              each);
    EXPECT_EQ(m_manager->neededDiskspaceForCategories({category(kChildCategory)}, QStringLiteral("document")),
              document(101)->completeFileSize() + document(103)->completeFileSize());
    EXPECT_EQ(m_manager->neededDiskspaceForSync(), each);

    Ends ends;
    queue(103, ends);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(m_manager->neededDiskspaceForSync(), each - document(103)->completeFileSize());
}

TEST_F(SyncManagerTest, AResetOfTheDataReportsItsStepsThenLogsOutAndShowsTheLoginScreen) {
    Ends ends;
    queue(101, ends);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ends.total() == 1; }, std::chrono::seconds(30)));
    const QString documentCopy = Path::getContainedPath(document(101)->filePath());
    ASSERT_TRUE(QFile::exists(documentCopy));
    ASSERT_NE(document(101)->thumbnail(), nullptr);
    const QString coverCopy = Path::getContainedPath(document(101)->thumbnail()->filePath());
    ASSERT_TRUE(QFile::exists(coverCopy));
    // The covers of the documents never downloaded are rows without a file.
    ASSERT_EQ(store::records::count<Thumbnail>(), static_cast<int>(kDocuments.size()));
    ASSERT_FALSE(InterfaceManager::sharedInstance().timestampManager().timestampForAllFilesForSync().isEmpty());
    // What the user made of the document goes with it: the reset's question says so.
    const QString drawings = usersDrawing(101);
    ASSERT_NE(ShareFile::createShareFileWithFile(document(101)), nullptr);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());

    std::vector<QString> steps;
    std::vector<double> fractions;
    bool ended = false;
    m_manager->setLoginScreenPresenter([&] { steps.push_back(QStringLiteral("login screen")); });
    m_manager->resetDataWithProgressBlock(
        [&](double progress) {
            fractions.push_back(progress);
            if (progress == 0.25 || progress == 0.5 || progress == 0.75 || progress == 1.0) {
                steps.push_back(QString::number(progress));
            }
        },
        [&] { ended = true; });
    EXPECT_TRUE(m_manager->isResettingData());
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
    testsupport::drainMainQueue();

    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("0.25"), QStringLiteral("0.5"), QStringLiteral("0.75"),
                                           QStringLiteral("1"), QStringLiteral("login screen")}));
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_FALSE(m_manager->isResettingData());
    EXPECT_TRUE(store::records::findAll<File>(store::Predicate::truePredicate()).empty());
    EXPECT_TRUE(store::records::findAll<FileCategory>(store::Predicate::truePredicate()).empty());
    EXPECT_TRUE(store::records::findAll<Locale>(store::Predicate::truePredicate()).empty());
    EXPECT_EQ(store::records::count<Thumbnail>(), 0);
    EXPECT_EQ(store::records::count<ShareFile>(), 0);
    EXPECT_FALSE(QFile::exists(coverCopy));
    EXPECT_FALSE(QFile::exists(drawings));
    EXPECT_EQ(LocaleManager::getCurrentLocale(), nullptr);
    EXPECT_FALSE(LoginManager::isLoggedIn());
    EXPECT_TRUE(InterfaceManager::sharedInstance().timestampManager().timestampForAllFilesForSync().isEmpty() ||
                InterfaceManager::sharedInstance().timestampManager().timestampForAllFilesForSync() ==
                    QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(documentCopy));
}

// Thousands of documents take a while to delete: the reset runs beside the GUI thread, which hears of its progress
// while documents are still there, and it may end early (a stop, a logout, the app's end) without leaving a record
// half-deleted, without logging anybody out, and with the sync timestamps gone so that the next sync fetches
// everything again.
struct EarlyEndCase {
    const char* name;
    std::function<void(SyncManager&)> end;
};

std::ostream& operator<<(std::ostream& out, const EarlyEndCase& test) {
    return out << test.name;
}

class SyncManagerResetTest : public SyncManagerTest, public ::testing::WithParamInterface<EarlyEndCase> {
protected:
    // `count` stored documents of the current user beside the server's, each with its state, an asset and a cover.
    void addStoredDocuments(int count) {
        store::Context& context = store::records::defaultContext();
        User* user = AccountManager::currentUser();
        Locale* locale = LocaleManager::getCurrentLocale();
        for (int i = 0; i < count; ++i) {
            File* file = context.insert<File>();
            file->setCmsID(9000 + i);
            file->setTitle(QStringLiteral("Stored %1").arg(i));
            file->setDownloaded(true);
            file->addLocalesObject(locale);
            file->addUsersObject(user);
            file->addCategoriesObject(category(kChildCategory));
            file->addFileStateForUser(user, &context);
            Resource* asset = context.insert<Resource>();
            asset->setPath(QStringLiteral("/Documents/%1/slide.png").arg(9000 + i));
            file->addResourcesObject(asset);
            Thumbnail* cover = context.insert<Thumbnail>();
            cover->setFileURL(QStringLiteral("/uploads/thumbs/%1.png").arg(9000 + i));
            file->setThumbnail(cover);
        }
        ASSERT_FALSE(context.save().has_value());
    }
};

TEST_P(SyncManagerResetTest, AResetEndedHalfwayLeavesWholeRecordsAndLetsTheNextSyncFetchEverything) {
    addStoredDocuments(450);
    if (HasFatalFailure()) {
        return;
    }
    const int before = store::records::count<File>();
    const int categories = store::records::count<FileCategory>();
    int presented = 0;
    m_manager->setLoginScreenPresenter([&] { ++presented; });

    int documentsAtFirstReport = -1;
    double firstFraction = -1;
    bool ended = false;
    m_manager->resetDataWithProgressBlock(
        [&](double progress) {
            if (documentsAtFirstReport >= 0) {
                return;
            }
            // The first report comes while the deletion goes on: the worker waits for this thread to take the next
            // batch's deletion notices, so what the store holds now is still there when the step below ends it.
            documentsAtFirstReport = store::records::count<File>();
            firstFraction = progress;
            GetParam().end(*m_manager);
        },
        [&] { ended = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
    testsupport::drainMainQueue();

    EXPECT_GT(documentsAtFirstReport, 0);
    EXPECT_LT(documentsAtFirstReport, before);
    EXPECT_GT(firstFraction, 0.0);
    EXPECT_LT(firstFraction, 0.25);
    EXPECT_FALSE(m_manager->isResettingData());
    EXPECT_EQ(presented, 0);
    // Stopped after the batch under way: documents remain, each whole, and nothing of the tree went.
    const int after = store::records::count<File>();
    EXPECT_GT(after, 0);
    EXPECT_LE(after, documentsAtFirstReport);
    for (File* file : store::records::findAll<File>()) {
        EXPECT_FALSE(file->fileStates().empty()) << file->title().toStdString();
        EXPECT_FALSE(file->categories().empty()) << file->title().toStdString();
    }
    for (const FileState* state : store::records::findAll<FileState>()) {
        EXPECT_NE(state->file(), nullptr);
    }
    for (const Resource* asset : store::records::findAll<Resource>()) {
        EXPECT_NE(asset->file(), nullptr);
    }
    EXPECT_EQ(store::records::count<FileCategory>(), categories);
    EXPECT_NE(LocaleManager::getCurrentLocale(), nullptr);
    TimestampManager& stamps = InterfaceManager::sharedInstance().timestampManager();
    EXPECT_EQ(stamps.timestampForAllFilesForSync(), QStringLiteral("0"));
    EXPECT_EQ(stamps.timestampForCategoryList(), QStringLiteral("0"));

    // Nothing is left in a state that stops the next reset from running to its end.
    if (!LoginManager::isLoggedIn()) {
        ASSERT_EQ(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
    }
    ended = false;
    m_manager->resetDataWithProgressBlock(nullptr, [&] { ended = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
    testsupport::drainMainQueue();
    EXPECT_EQ(store::records::count<File>(), 0);
    EXPECT_EQ(store::records::count<FileState>(), 0);
    EXPECT_EQ(presented, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SyncManagerResetTest,
    ::testing::Values(EarlyEndCase{"stop", [](SyncManager& manager) { manager.stop(); }},
                      EarlyEndCase{"logout", [](SyncManager&) { LoginManager::logout(); }},
                      EarlyEndCase{"appEnd", [](SyncManager& manager) { manager.cancelResetAndWait(); }}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& param) { return std::string(param.param.name); });

// A list answer that comes while a reset of the data runs is not imported into the store being emptied, and its
// caller hears that it was dropped on purpose (so no screen asks about the connection over the login screen that
// follows), whether the reset runs to its end or is stopped halfway. Its stamp is not stored either, so the next
// sync fetches everything the reset deleted. The answer is released while the reset's worker waits for this thread
// to take the first deletion notice, so it always comes in the middle of the reset.
struct ListDuringResetCase {
    const char* name;
    bool stopped;
};

std::ostream& operator<<(std::ostream& out, const ListDuringResetCase& test) {
    return out << test.name;
}

class SyncManagerListDuringResetTest : public SyncManagerTest,
                                       public ::testing::WithParamInterface<ListDuringResetCase> {};

TEST_P(SyncManagerListDuringResetTest, AListAnsweredDuringAResetIsDroppedQuietly) {
    InterfaceManager& client = InterfaceManager::sharedInstance();
    TimestampManager& stamps = client.timestampManager();
    int presented = 0;
    m_manager->setLoginScreenPresenter([&] { ++presented; });
    addFault({{"path", std::string("/api2/highlight/list/") + kLocale}, {"kind", "hold"}, {"times", 1}});
    bool succeeded = false;
    std::optional<Error> error;
    client.getHighlightsFromAPIWithCompletionBlock([&] { succeeded = true; },
                                                   [&](const Error& failed) { error = failed; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return control("GET", "/_control/faults").empty(); }));

    QObject observer;
    bool released = false;
    core::NotificationCenter::defaultCenter().addObserver(
        &observer, File::fileDeletionNotification(), [&](const core::Notification&) {
            if (std::exchange(released, true)) {
                return;
            }
            if (GetParam().stopped) {
                m_manager->stop();
            }
            control("DELETE", "/_control/faults");
            EXPECT_TRUE(testsupport::spinUntil([&] { return succeeded || error.has_value(); }));
        });
    bool ended = false;
    m_manager->resetDataWithProgressBlock(nullptr, [&] { ended = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
    testsupport::drainMainQueue();
    core::NotificationCenter::defaultCenter().removeObservers(&observer);

    ASSERT_TRUE(released);
    EXPECT_FALSE(succeeded) << "the answer was imported while the data were being reset";
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(InterfaceManager::isDroppedAnswerError(*error)) << error->logText().toStdString();
    EXPECT_EQ(error->code, InterfaceManager::kDataResetCode) << error->logText().toStdString();
    EXPECT_TRUE(stamps.timestampForHighlights().isEmpty() || stamps.timestampForHighlights() == QStringLiteral("0"))
        << stamps.timestampForHighlights().toStdString();
    EXPECT_EQ(presented, GetParam().stopped ? 0 : 1);
    if (!GetParam().stopped) {
        EXPECT_EQ(store::records::count<File>(), 0);
        EXPECT_EQ(store::records::count<FileState>(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Resets, SyncManagerListDuringResetTest,
                         ::testing::Values(ListDuringResetCase{"toItsEnd", false},
                                           ListDuringResetCase{"stoppedHalfway", true}),
                         [](const ::testing::TestParamInfo<ListDuringResetCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(SyncManagerTest, AResetOfTheTimestampsKeepsTheDataAndTheLocale) {
    Locale* locale = LocaleManager::getCurrentLocale();
    ASSERT_NE(locale, nullptr);
    const QString stamp = InterfaceManager::sharedInstance().timestampManager().timestampForAllFilesForSync();
    int loginScreens = 0;
    m_manager->setLoginScreenPresenter([&] { ++loginScreens; });
    m_manager->resetDataTimestamps();
    ASSERT_TRUE(testsupport::spinUntil([&] { return loginScreens == 1; }));
    EXPECT_NE(InterfaceManager::sharedInstance().timestampManager().timestampForAllFilesForSync(), stamp);
    EXPECT_EQ(LocaleManager::getCurrentLocale(), locale);
    EXPECT_FALSE(LoginManager::isLoggedIn());
    for (const qint64 id : kDocuments) {
        EXPECT_NE(document(id), nullptr) << id;
    }
}

// ---- Walks over the server's category tree ----

// Every walk of the sync manager over the categories below the root 11 must reach each document once, however the
// tree is shaped: the space question by filter and by keyword, the download of everything and of the root category,
// each by filter and by keyword, and a tick of the automatic sync.
class SyncManagerWalkTest : public SyncManagerTest {
protected:
    void expectEveryWalkReachesEveryDocument() {
        quint64 all = 0;
        for (const qint64 id : kDocuments) {
            all += document(id)->completeFileSize();
        }
        ASSERT_GT(all, 0u);
        EXPECT_EQ(m_manager->neededDiskspaceForCategories({category(kRootCategory)}, FileCategory::kFilterAll), all);
        EXPECT_EQ(m_manager->neededDiskspaceForCategories({category(kRootCategory)}, QStringLiteral("document")), all);

        struct Walk {
            const char* name;
            std::function<void(SyncManager&, SyncManager::VoidBlock)> start;
        };
        const Walk walks[] = {
            {"download all",
             [](SyncManager& manager, SyncManager::VoidBlock done) {
                 manager.downloadAllFilesWithFilter(FileCategory::kFilterAll, std::move(done));
             }},
            {"download all by keyword",
             [](SyncManager& manager, SyncManager::VoidBlock done) {
                 manager.downloadAllFilesWithKeyword(QStringLiteral("document"), std::move(done));
             }},
            {"download of the root",
             [](SyncManager& manager, SyncManager::VoidBlock done) {
                 manager.downloadFilesInCategoryWithID(kRootCategory, FileCategory::kFilterAll, std::move(done));
             }},
            {"download of the root by keyword",
             [](SyncManager& manager, SyncManager::VoidBlock done) {
                 manager.downloadFilesInCategoryWithID(kRootCategory, QStringLiteral("document"), std::move(done));
             }},
        };
        for (const Walk& walk : walks) {
            SCOPED_TRACE(walk.name);
            ASSERT_NO_FATAL_FAILURE(forgetDownloads());
            bool done = false;
            walk.start(*m_manager, [&done] { done = true; });
            ASSERT_TRUE(
                testsupport::spinUntil([&] { return done && !m_manager->isActive(); }, std::chrono::seconds(120)));
            testsupport::drainMainQueue();
            EXPECT_EQ(fetchedDocuments(), (std::map<qint64, int>{{101, 1}, {102, 1}, {103, 1}}));
        }

        SCOPED_TRACE("automatic sync");
        ASSERT_NO_FATAL_FAILURE(forgetDownloads());
        setAutoSync(true);
        m_manager->startAutoSync();
        ASSERT_NO_FATAL_FAILURE(tick());
        ASSERT_TRUE(testsupport::spinUntil([&] { return !m_manager->isActive(); }, std::chrono::seconds(120)));
        testsupport::drainMainQueue();
        EXPECT_EQ(fetchedDocuments(), (std::map<qint64, int>{{101, 1}, {102, 1}, {103, 1}}));
        EXPECT_EQ(m_clock.pendingCount(), 1u);
    }

    // Every document counts as missing again, so that the next walk has to find each of them.
    void forgetDownloads() {
        for (const qint64 id : kDocuments) {
            document(id)->setDownloaded(false);
        }
        ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
        clearRequestLog();
    }
};

// The server lists 12 under 11 and under 13, and 13 under 12: a loop below the root.
class SyncManagerLoopTest : public SyncManagerWalkTest {
protected:
    void SetUp() override {
        m_categories = {categoryEntry("11", "Brochures", {"12"}, {}),
                        categoryEntry("12", "Data sheets", {"13"}, {"11", "13"}),
                        categoryEntry("13", "Spare parts", {"12"}, {"12"})};
        m_documentCategories = {{101, {"11", "12"}}, {102, {"11"}}, {103, {"13"}}};
        SyncManagerWalkTest::SetUp();
    }
};

TEST_F(SyncManagerLoopTest, ALoopInTheCategoriesEndsEveryWalk) {
    ASSERT_NE(category(13), nullptr);
    ASSERT_EQ(category(13)->subcategories(), std::vector<FileCategory*>{category(kChildCategory)});
    expectEveryWalkReachesEveryDocument();
}

// Far deeper than any real tree and than a walk recursing once per level could follow: a chain of categories below
// 12, with document 103 listed only at its bottom.
TEST_F(SyncManagerWalkTest, AChainOfTwentyThousandCategoriesIsWalkedToItsBottom) {
    constexpr int kDepth = 20'000;
    {
        auto context = store::Store::defaultStore()->newPrivateContext();
        User* user = context->existing<User>(AccountManager::currentUser()->objectID());
        Locale* locale = context->existing<Locale>(LocaleManager::getCurrentLocale()->objectID());
        FileCategory* parent = context->existing<FileCategory>(category(kChildCategory)->objectID());
        File* bottomDocument = context->existing<File>(document(103)->objectID());
        ASSERT_TRUE(user && locale && parent && bottomDocument);
        parent->removeFilesObject(bottomDocument);
        for (int level = 1; level <= kDepth; ++level) {
            auto* below = context->insert<FileCategory>();
            below->setCmsID(1'000'000 + level);
            below->setName(QStringLiteral("Level %1").arg(level));
            below->setLocale(locale);
            below->setLocaleID(locale->cmsID().value_or(0));
            below->addUsersObject(user);
            parent->addSubcategoriesObject(below);
            parent = below;
        }
        parent->addFilesObject(bottomDocument);
        ASSERT_EQ(context->save(), std::nullopt);
    }
    testsupport::drainMainQueue();
    ASSERT_EQ(category(kChildCategory)->files().size(), 1u);
    expectEveryWalkReachesEveryDocument();
}

}  // namespace
}  // namespace backendtest
