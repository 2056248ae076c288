/*
 * Sets up a signed-in sharing scene against the backend test server and builds its records on
 * demand. SetUp logs in, fixes the locale, turns sharing options off, and hands one test clock to
 * the notification centre and the link basket. It also creates document 101. The helpers then add
 * files, basket items, exported items and sent links, saving the store after each. `setNow` moves
 * that shared clock forward only, and `serverLinks` reads back this user's links from the server's
 * control data.
 */
#include "tests/app/sharing/SharingTestWorld.h"

#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/files/Path.h"
#include "app/sharing/LinkBasketManager.h"
#include "platform/core/Container.h"
#include "platform/device/UserNotifications.h"
#include "platform/store/ActiveRecord.h"

#include <QDir>

namespace sharingtest {

void SharingTestWorld::SetUp() {
    BackendTestWorld::SetUp();
    // Login must return no error before `currentUser` can be read on the next line.
    ASSERT_EQ(logIn(QString::fromLatin1(backendtest::kUserName), QString::fromUtf8(backendtest::kPassword)),
              std::nullopt);
    m_user = AccountManager::currentUser();
    ASSERT_NE(m_user, nullptr);
    m_locale = Locale::localeWithID(1, m_user);
    LocaleManager::setCurrentLocale(m_locale);
    for (QLatin1String key :
         {settingkeys::kSendAsFile, settingkeys::kSendMailCopy, settingkeys::kUnreadShareLinkReminder}) {
        setSharingSetting(key, false);
    }
    setSharingSetting(settingkeys::kUnreadShareLinksDays, 3);
    // Both singletons are reset before the clock is attached, so no state from an earlier test
    // remains and both read the same test time.
    device::UserNotificationCenter::shared()._reset();
    device::UserNotificationCenter::shared().setClock(&m_clock);
    LinkBasketManager::sharedInstance()._reset();
    LinkBasketManager::sharedInstance().setClock(&m_clock);
    m_file = document(101, QStringLiteral("Price list"));
    // The log starts empty, so a test sees only the requests its own steps cause.
    clearRequestLog();
}

void SharingTestWorld::TearDown() {
    // Queued main-thread work runs before the managers are reset and the clock is detached.
    testsupport::drainMainQueue();
    LinkBasketManager::sharedInstance()._reset();
    device::UserNotificationCenter::shared()._reset();
    device::UserNotificationCenter::shared().setClock(nullptr);
    BackendTestWorld::TearDown();
}

QDateTime SharingTestWorld::now() const {
    // Time below one millisecond is dropped; for example, a clock at 1500.7 ms reads as 1500 ms.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count());
}

void SharingTestWorld::setNow(const QDateTime& moment) {
    // The clock only moves forward. From 10:00 to 10:05 this advances 300000 ms, while an earlier
    // moment fails the assertion.
    const qint64 step = now().msecsTo(moment);
    ASSERT_GE(step, 0);
    m_clock.advance(std::chrono::milliseconds(step));
}

void SharingTestWorld::setSharingSetting(QLatin1String key, const QVariant& value) {
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kFileSharingGroup, key, value);
}

File* SharingTestWorld::document(qint64 cmsID, const QString& title, bool stored, const QString& extension) {
    File* file = File::fileWithId(cmsID, m_locale);
    file->setTitle(title);
    file->setFileURL(QStringLiteral("/files/%1/document.%2").arg(cmsID).arg(extension));
    file->setMimeType(QStringLiteral("application/pdf"));
    file->addUsersObject(m_user);
    // With stored false the record has a URL but no local file and is not marked downloaded.
    if (stored) {
        const QString directory = Path::itemDirectoryForCmsID(cmsID);
        const QString path = QDir(directory).filePath(QStringLiteral("document.") + extension);
        // The body includes the cmsID, so each stored document's bytes differ.
        EXPECT_TRUE(testsupport::writeFile(path, "%PDF-1.4\n% document " + std::to_string(cmsID) + "\n%%EOF\n"));
        file->setFilePath(Path::getRelativePath(path));
        file->setDownloaded(true);
    }
    EXPECT_EQ(store::records::defaultContext().save(), std::nullopt);
    return file;
}

ShareFile* SharingTestWorld::basketItem(File* file) {
    ShareFile* item = ShareFile::createShareFileWithFile(file);
    item->setRedliningSalt(LinkBasketManager::_generateRedliningSalt(6));
    EXPECT_EQ(store::records::defaultContext().save(), std::nullopt);
    return item;
}

ShareFile* SharingTestWorld::exportedItem(File* file, const QString& name, int bytes) {
    const QString folder = QDir(core::Container::documentsPath()).filePath(QStringLiteral("LinkBasketExport"));
    const QString path = QDir(folder).filePath(name);
    // Writes `bytes` copies of 'x' under LinkBasketExport, giving the exported file an exact,
    // known size.
    EXPECT_TRUE(testsupport::writeFile(path, std::string(std::size_t(bytes), 'x')));
    ShareFile* item = ShareFile::createShareFileWithFile(file, {2, 3}, Path::getRelativePath(path));
    item->setRedliningSalt(LinkBasketManager::_generateRedliningSalt(6));
    EXPECT_EQ(store::records::defaultContext().save(), std::nullopt);
    return item;
}

ShareLink* SharingTestWorld::sentLink(ShareFile* item, const QString& uuid, const QString& recipients) {
    ShareLink* link = ShareLink::shareLinkWithShareFile(item, m_clock);
    link->setUuid(uuid);
    // The URL embeds the item's cmsID and the uuid, and carries the user segment 42 that
    // `serverLinks` filters on.
    link->setUrl(QStringLiteral("%1/api2/share/1/%2/0/42/sig/%3").arg(m_baseUrl).arg(*item->file()->cmsID()).arg(uuid));
    if (!recipients.isEmpty()) {
        link->setRecipients(recipients);
    }
    EXPECT_EQ(store::records::defaultContext().save(), std::nullopt);
    return link;
}

nlohmann::json SharingTestWorld::serverLinks() {
    nlohmann::json mine = nlohmann::json::array();
    const nlohmann::json data = control("GET", "/_control/userdata");
    for (const nlohmann::json& link : data["shareLinks"]) {
        // A link without `_user` compares as an empty string and is left out.
        if (link.value("_user", std::string()) == "42") {
            mine.push_back(link);
        }
    }
    return mine;
}

}  // namespace sharingtest
