/*
 * Builds server-shaped JSON for file imports and gives each import test an isolated app state. The
 * free functions turn numeric ids into file items, covers and media assets whose ids match each
 * other. fileList bundles them into one list answer. ImportTestWorld::SetUp points the user
 * defaults, keychain, deployment settings and store into the test's temporary folder, then logs a
 * user in with the test locale current. The other helpers read the default store's main context,
 * so they need SetUp to have run. TearDown drains the main queue before it resets the stamps,
 * account, locale, store and paths.
 */
#include "tests/app/backend/ImportTestWorld.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"

#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace importtest {

namespace {

// Deleting a document removes its files from the app's container, so the process gets a container of its own.
class ProcessContainer final : public ::testing::Environment {
public:
    // gtest calls this once, before the first test, because the environment is registered
    // globally. A returned value from Container::setUp is an error and stops the run.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
    }

private:
    // gtest owns the environment until the process ends, so this directory, and the container
    // inside it, stays for every test.
    QTemporaryDir m_root;
};

// Registration happens during static initialisation, before any test runs. The returned pointer is
// never read.
[[maybe_unused]] ::testing::Environment* const gContainer = ::testing::AddGlobalTestEnvironment(new ProcessContainer);

std::string idText(qint64 id) {
    return std::to_string(id);
}

}  // namespace

// An empty title becomes "Document <id>". For id 123 this gives size 1123, position 23 (123 % 50),
// cover "t123", annotation "a123" and location /uploads/files/123/document.pdf.
json documentItem(qint64 id, const std::string& modified, const std::string& title) {
    const std::string name = title.empty() ? "Document " + idText(id) : title;
    return {{"id", idText(id)},
            {"title", name},
            {"file_location", "/uploads/files/" + idText(id) + "/document.pdf"},
            {"file_mime_type", "application/pdf"},
            {"file_size", 1000 + id},
            {"time_created", "2024-01-02 08:00:00"},
            {"time_modified", modified},
            {"time_publication_period_start", nullptr},
            {"time_publication_period_end", nullptr},
            {"time_is_highlight_period_start", nullptr},
            {"time_is_highlight_period_end", nullptr},
            {"is_highlight", false},
            {"shareable", 1},
            {"readconfirmation", nullptr},
            {"metatags", json::array({"catalogue"})},
            {"thumbnail_id", "t" + idText(id)},
            {"annotation_ids", json::array({"a" + idText(id)})},
            {"beacons", json::array()},
            {"customers", json::array()},
            {"customergroups", json::array()},
            {"qrcodes", json::array()},
            {"orientation", 0},
            {"published_for_form_factor", 0},
            {"position", id % 50}};
}

json thumbnailFor(qint64 id, const std::string& location) {
    // The id "t<id>" matches documentItem's thumbnail_id. Every cover carries kFirstModified and
    // size 300, whatever the document's own modified time is.
    return {{"id", "t" + idText(id)},
            {"file_location", location.empty() ? "/uploads/thumbs/200/" + idText(id) + ".png" : location},
            {"file_modified", kFirstModified},
            {"file_size", 300}};
}

json assetFor(qint64 id) {
    // Apart from the document's id, without leaving the id range for the largest document ids.
    const qint64 assetID = id <= std::numeric_limits<qint64>::max() - 5000 ? id + 5000 : id - 5000;
    // The annotation id "a<id>" ties the asset to the document's annotation_ids. For id 7 the
    // asset's own id is 5007, and for an id near the qint64 maximum it is id - 5000.
    return {{"annotation_id", "a" + idText(id)},
            {"id", idText(assetID)},
            {"biggest_file_size", 2000},
            {"annotation_position", 0},
            {"type", 1},
            {"url", "http://media.invalid/media/" + idText(id) + ".jpg"},
            {"annotations", json::array()}};
}

json fileList(const std::vector<json>& items, const json& extra) {
    // Starts with empty arrays and the list stamp "7".
    json answer = {
        {"items", json::array()}, {"thumbnails", json::array()}, {"assets", json::array()}, {"timestamp", "7"}};
    for (const json& item : items) {
        answer["items"].push_back(item);
        // std::stoll throws on a non-numeric id, so items must carry numeric id text, as
        // documentItem does.
        const qint64 id = std::stoll(item["id"].get<std::string>());
        answer["thumbnails"].push_back(thumbnailFor(id));
        answer["assets"].push_back(assetFor(id));
    }
    // Applied after the loop, so `extra` can replace single keys such as "timestamp" or whole
    // arrays such as "items".
    for (const auto& [key, value] : extra.items()) {
        answer[key] = value;
    }
    return answer;
}

void ImportTestWorld::SetUp() {
    ASSERT_TRUE(m_folder.isValid());
    // Each test has a fresh folder, so defaults written by one test are not read by the next.
    core::UserDefaults::setStandardPath(m_folder.filePath(QStringLiteral("defaults.plist")));
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    const QString deployment = m_folder.filePath(QStringLiteral("AppSettings.plist"));
    // The deployment plist turns timestamp sync on and sets personal login mode before AppSettings
    // is pointed at it.
    ASSERT_TRUE(
        propertylist::writeFile(deployment, QVariantMap{{QStringLiteral("TimestampSyncEnabled"), true},
                                                        {QStringLiteral("LoginMode"), QStringLiteral("personal")}}));
    AppSettings::setDeploymentPath(deployment);
    Error error;
    // On failure open returns null and fills `error`, whose log text the assertion prints.
    std::unique_ptr<store::Store> opened =
        store::Store::open(m_folder.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    ASSERT_TRUE(opened) << error.logText().toStdString();
    store::Store::setDefaultStore(std::move(opened));
    // These are process-wide states; they are cleared before the user is made.
    AccountManager::logout();
    LocaleManager::removeCurrentLocale();
    TimestampManager::resetAllTimestamps();

    m_user = becomeUser(QStringLiteral("anna"), 1);
    // The locale made by becomeUser gets its code and title here. save() returns a value only on
    // error.
    m_locale->setIso2(QStringLiteral("de"));
    m_locale->setTitle(QStringLiteral("Deutsch"));
    ASSERT_FALSE(mainContext().save());
}

void ImportTestWorld::TearDown() {
    // Queued main-queue work runs here, while this test's store and account still exist, before
    // anything is reset.
    testsupport::drainMainQueue();
    TimestampManager::resetAllTimestamps();
    AccountManager::logout();
    LocaleManager::removeCurrentLocale();
    // The store is cleaned up only after the account and locale are cleared. The paths are cleared
    // last.
    store::Store::cleanUp();
    AppSettings::setDeploymentPath(QString());
    core::UserDefaults::setStandardPath(QString());
}

store::Context& ImportTestWorld::mainContext() {
    return store::records::defaultContext();
}

User* ImportTestWorld::logIn(const QString& name, qint64 id) {
    // Fetches or creates the user with this id. Deleting the credentials first leaves the keychain
    // with only the name, with empty password and token.
    User* user = User::userWithID(id, name);
    KeychainBridge::deleteCredentials();
    KeychainBridge::saveUsername(name, QString(), QString());
    EXPECT_TRUE(AccountManager::setCurrentUser(user));
    return user;
}

User* ImportTestWorld::becomeUser(const QString& name, qint64 id) {
    User* user = logIn(name, id);
    // The locale is made for this user and saved before it becomes current.
    m_locale = Locale::localeWithID(kLocaleID, user);
    EXPECT_FALSE(mainContext().save());
    LocaleManager::setCurrentLocale(m_locale);
    return user;
}

FileCategory* ImportTestWorld::category(qint64 id) {
    // Uses the current user, not m_user. For id 12 the name is "Category 12".
    FileCategory* made = FileCategory::fileCategoryWithID(id, m_locale, AccountManager::currentUser());
    made->setName(QStringLiteral("Category %1").arg(id));
    EXPECT_FALSE(mainContext().save());
    return made;
}

void ImportTestWorld::setStamp(qint64 categoryID, const QString& stamp) {
    // Stored through InterfaceManager's own timestamp manager, keyed by the category id.
    InterfaceManager::sharedInstance().timestampManager().saveTimestamp(stamp, QVariant::fromValue(categoryID));
}

File* ImportTestWorld::file(qint64 id) {
    return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), id, &mainContext());
}

std::vector<qint64> ImportTestWorld::fileIDs(const std::vector<File*>& files) const {
    // Files without a cmsID are skipped. Sorting makes the result independent of relation order.
    // Duplicates are kept.
    std::vector<qint64> ids;
    for (const File* member : files) {
        if (member->cmsID()) {
            ids.push_back(*member->cmsID());
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<qint64> ImportTestWorld::categoryFileIDs(qint64 categoryID) {
    // Both cmsID and localeID must match. With no such category the result is an empty list.
    const FileCategory* found = mainContext().fetchFirst<FileCategory>(
        FileCategory::fetchRequest().where(store::Predicate::equal(QStringLiteral("cmsID"), categoryID) &&
                                           store::Predicate::equal(QStringLiteral("localeID"), kLocaleID)));
    return found ? fileIDs(found->files()) : std::vector<qint64>{};
}

std::vector<qint64> ImportTestWorld::highlightIDs() {
    return fileIDs(File::getHighlightFiles());
}

bool ImportTestWorld::onWorker(const std::function<bool()>& work) {
    // `done` is atomic because the main thread polls it while the worker writes it. `result` is
    // read only after join.
    std::atomic<bool> done = false;
    bool result = false;
    std::thread worker([&] {
        result = work();
        done = true;
    });
    // spinUntil keeps the main thread polling for up to 60 s. join then waits for the worker even
    // when the wait timed out.
    const bool finished = testsupport::spinUntil([&done] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    EXPECT_TRUE(finished);
    return result;
}

}  // namespace importtest
