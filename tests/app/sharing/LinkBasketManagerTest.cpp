// The link basket against the emulator: adding items with their drawings, listing and removing them, and the share
// links' registration, read-state polling and reminders.
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/files/Path.h"
#include "app/sharing/LinkBasketManager.h"
#include "platform/core/Container.h"
#include "platform/device/UserNotifications.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/sharing/SharingTestWorld.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

namespace sharingtest {
namespace {

using nlohmann::json;

// Two distinct 32-character link identifiers. The reminder for a link is found by looking up the
// link's identifier, as `pending` does below.
constexpr const char* kUuidA = "0123456789abcdef0123456789abcdef";
constexpr const char* kUuidB = "fedcba9876543210fedcba9876543210";

// Fixture on the shared sharing world, which supplies m_file, m_user, m_clock, m_dir and the
// emulator controls used below. It adds a device reset and a few small helpers.
class LinkBasketManagerTest : public SharingTestWorld {
protected:
    void TearDown() override {
        // A case may play a phone; the next starts on a tablet again.
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        SharingTestWorld::TearDown();
    }

    // Every case works on the one process-wide manager. restartWithLink resets that manager to
    // play a new start of the app.
    LinkBasketManager& basket() { return LinkBasketManager::sharedInstance(); }

    // Runs a sync and waits for its completion.
    void sync() {
        bool done = false;
        basket().syncShareLinks([&] { done = true; });
        // ASSERT_TRUE inside a void helper only returns from the helper. A timed-out sync still
        // fails the case, but the caller's next lines go on running.
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        // Draining afterwards lets anything the sync posted to the main queue run before the case
        // inspects the store or the notification centre.
        testsupport::drainMainQueue();
    }

    // Looks up the pending request whose identifier matches. It gives nullopt once the request has
    // fired or been withdrawn; if two requests matched, the first in the centre's order would win.
    static std::optional<device::NotificationRequest> pending(const QString& identifier) {
        for (const device::NotificationRequest& request :
             device::UserNotificationCenter::shared().pendingNotificationRequests()) {
            if (request.content.identifier == identifier) {
                return request;
            }
        }
        return std::nullopt;
    }

    // A straight stroke on a 600 by 800 page, with the frame and the layer frame equal. Only the
    // width varies between calls, so the tests tell copies apart by it.
    static std::shared_ptr<QVRedliningLineObject> stroke(int width) {
        auto object = std::make_shared<QVRedliningLineObject>(QRectF(0, 0, 600, 800));
        object->setSuperLayerFrame(QRectF(0, 0, 600, 800));
        QPainterPath path;
        path.moveTo(10, 10);
        path.lineTo(200, 300);
        object->setPath(path);
        object->setLineWidth(width);
        return object;
    }
};

TEST_F(LinkBasketManagerTest, SaltsComeFromTheFirstTwentyLettersAndTheDigits) {
    // Twenty lower-case letters, the same twenty in upper case, and ten digits: 50 characters in
    // all.
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRST0123456789");
    QSet<QChar> seen;
    // 2000 salts of 6 characters make 12000 draws. Each salt must have exactly the asked length
    // and only alphabet characters.
    for (int i = 0; i < 2000; ++i) {
        const QString salt = LinkBasketManager::_generateRedliningSalt(6);
        ASSERT_EQ(salt.size(), 6);
        for (const QChar c : salt) {
            ASSERT_TRUE(alphabet.contains(c)) << salt.toStdString();
            seen.insert(c);
        }
    }
    // Every character of the alphabet is drawn: 12000 draws leave none out but with negligible chance.
    EXPECT_EQ(seen.size(), alphabet.size());
}

TEST_F(LinkBasketManagerTest, AnExportedSelectionTakesTheDrawingsOfItsPagesRenumbered) {
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    // A PDF id that depends on the random seed keeps one run's drawing files apart from another's.
    drawings.setPDFID(QStringLiteral("basket-source-%1").arg(testing::UnitTest::GetInstance()->random_seed()));
    // Two strokes go on page 9, which the selection below contains, and one on page 4, which it
    // does not.
    drawings.addRedliningObject(stroke(7), 9);
    drawings.addRedliningObject(stroke(8), 9);
    drawings.addRedliningObject(stroke(3), 4);

    // Pages 5, 9 and 12, in that order, become pages 1, 2 and 3 of the export. Page 9's two
    // strokes are therefore expected under page 2 of the copy, and page 4's stroke is left out.
    basket().addFileToShare(m_file, {5, 9, 12}, QStringLiteral("/Documents/LinkBasketExport/selection.pdf"));
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Successfully added")});
    EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
              QStringLiteral("File was successfully added to link basket"));
    // The list is read after draining, so whatever the add posted to the main queue has run.
    testsupport::drainMainQueue();

    const QList<ShareFile*> items = basket().getShareFiles();
    ASSERT_EQ(items.size(), 1);
    ShareFile* item = items.front();
    EXPECT_EQ(item->exportPages(), (QList<qint64>{5, 9, 12}));
    EXPECT_EQ(item->localPath(), QStringLiteral("/Documents/LinkBasketExport/selection.pdf"));
    // The title comes from the source document the world set up, not from the export's file name.
    EXPECT_EQ(item->customTitle(), QStringLiteral("Price list"));
    EXPECT_EQ(item->redliningSalt().size(), 6);
    EXPECT_TRUE(item->hasRedlining());
    // The copy is stored under the item's own drawing id, apart from the document's PDF id.
    const std::optional<QVRedliningObjectManager::PageMap> copy =
        QVRedliningObjectManager::loadRedliningForPDFID(item->getUserRedliningId());
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->size(), 1u);
    ASSERT_EQ(copy->begin()->first, 2);
    ASSERT_EQ(copy->begin()->second.size(), 2);
    // The strokes keep their order on the page: width 7 first, then width 8.
    EXPECT_EQ(copy->begin()->second.at(0)->lineWidth(), 7);
    EXPECT_EQ(copy->begin()->second.at(1)->lineWidth(), 8);
    // The document's own drawings are where they were.
    ASSERT_NE(drawings.getRedliningObjectsForPage(9), nullptr);
    EXPECT_EQ(drawings.getRedliningObjectsForPage(9)->size(), 2);

    // A selection without drawings and a whole document write no drawing file.
    basket().addFileToShare(m_file, {1, 2}, QStringLiteral("/Documents/LinkBasketExport/plain.pdf"));
    basket().addFileToShare(m_file);
    testsupport::drainMainQueue();
    // Counts the other items. Exactly the two just added must turn up, each with no drawing flag
    // and no file at its drawing path.
    int without = 0;
    for (ShareFile* other : basket().getShareFiles()) {
        if (other == item) {
            continue;
        }
        ++without;
        EXPECT_FALSE(other->hasRedlining());
        EXPECT_FALSE(QFileInfo::exists(drawings.redliningSavePathForPdfId(other->getUserRedliningId())));
    }
    EXPECT_EQ(without, 2);
    // Leaves the shared drawing manager on a neutral id, so later cases do not start on this
    // case's document id.
    drawings.setPDFID(QStringLiteral("idle"));
}

// A phone has no basket. Nothing is added there (no item, no "Successfully added", and an exported copy handed in is
// removed); and at start the items earlier versions let a phone put into the basket go with their copies, while a
// removed item and an item whose links were sent keep what the sent links need. A tablet keeps everything.
TEST_F(LinkBasketManagerTest, APhoneHasNoBasketItemsMadeThereGoAtStart) {
    // Four items: an exported selection, a whole document, a removed exported selection, and one
    // with a sent link.
    const QString export1 = QStringLiteral("phone-selection.pdf");
    ShareFile* exported = exportedItem(m_file, export1, 64);
    const QString exportedCopy = Path::getContainedPath(exported->localPath());
    ShareFile* whole = basketItem(m_file);
    ShareFile* removed = exportedItem(m_file, QStringLiteral("phone-removed.pdf"), 64);
    const QString removedCopy = Path::getContainedPath(removed->localPath());
    // After shouldDelete, this item is the removed one that the phone clean-up must leave alone.
    removed->shouldDelete();
    ShareFile* mailed = basketItem(m_file);
    ShareLink* link = sentLink(mailed, QStringLiteral("0b4e7a1c-phone-link"));
    // Object ids are kept because the clean-up deletes objects. The case then asks the context, by
    // id, whether each one still exists.
    const store::ObjectID exportedID = exported->objectID();
    const store::ObjectID wholeID = whole->objectID();
    const store::ObjectID removedID = removed->objectID();
    const store::ObjectID mailedID = mailed->objectID();
    const store::ObjectID linkID = link->objectID();
    store::Context& context = store::records::defaultContext();

    // A tablet has its basket: nothing goes.
    basket().removeItemsWithoutBasket();
    // Three, not four: the removed item is already out of the list.
    EXPECT_EQ(basket().getShareFiles().size(), 3);
    EXPECT_TRUE(QFileInfo::exists(exportedCopy));

    // From here the device plays a phone. TearDown puts the tablet back for the next case.
    ui::Device::set(ui::Idiom::Phone, QSize(390, 844));
    basket().removeItemsWithoutBasket();
    EXPECT_TRUE(basket().getShareFiles().isEmpty());
    EXPECT_EQ(context.existing<ShareFile>(exportedID), nullptr);
    EXPECT_FALSE(QFileInfo::exists(exportedCopy));
    EXPECT_EQ(context.existing<ShareFile>(wholeID), nullptr);
    ASSERT_NE(context.existing<ShareFile>(removedID), nullptr);
    EXPECT_TRUE(QFileInfo::exists(removedCopy)) << "a removed item stays as it was";
    ShareFile* stillMailed = context.existing<ShareFile>(mailedID);
    ASSERT_NE(stillMailed, nullptr) << "its sent link is still followed";
    // The item with a sent link is kept but flagged hidden, so it leaves the list while its link
    // survives.
    EXPECT_TRUE(stillMailed->pretendDeletion());
    EXPECT_NE(context.existing<ShareLink>(linkID), nullptr);

    // Adding on a phone adds nothing and leaves no copy behind.
    const QString copy =
        QDir(core::Container::documentsPath()).filePath(QStringLiteral("LinkBasketExport/phone-pages.pdf"));
    ASSERT_TRUE(testsupport::writeFile(copy, std::string(64, 'x')));
    // Items are counted in the store directly, since the basket list is empty on a phone and would
    // hide a new item.
    const std::size_t itemsBefore = store::records::findAll<ShareFile>().size();
    basket().addFileToShare(m_file, {1, 2}, Path::getRelativePath(copy));
    basket().addFileToShare(m_file);
    testsupport::drainMainQueue();
    // No alert either: the tablet's success message is not shown.
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    EXPECT_EQ(store::records::findAll<ShareFile>().size(), itemsBefore);
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// A drawing still selected on the PDF screen wears the selection's dashes; its copy in the basket keeps the line
// the user drew, as a saved drawing file does.
TEST_F(LinkBasketManagerTest, ASelectedDrawingIsCopiedWithItsOwnLineNotTheSelectionsDashes) {
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    // As in the previous case, the seed makes the PDF id unique per run.
    drawings.setPDFID(QStringLiteral("basket-selected-%1").arg(testing::UnitTest::GetInstance()->random_seed()));
    const std::shared_ptr<QVRedliningLineObject> solid = stroke(4);
    const std::shared_ptr<QVRedliningLineObject> dotted = stroke(5);
    // The second stroke gets a dash pattern of its own and saves it, so there is a user pattern to
    // bring back.
    dotted->setLineDashPattern({2.0, 3.0});
    dotted->saveLineDashPattern();
    drawings.addRedliningObject(solid, 3);
    drawings.addRedliningObject(dotted, 3);
    drawings.selectRedliningObject(solid);
    drawings.selectRedliningObject(dotted);
    // Selecting both strokes gives them the selection's dashes, 14 and 7. This assert proves that,
    // so the later checks on the copy mean something.
    ASSERT_EQ(solid->lineDashPattern(), (QList<qreal>{14.0, 7.0}));

    basket().addFileToShare(m_file, {3}, QStringLiteral("/Documents/LinkBasketExport/selected.pdf"));
    testsupport::drainMainQueue();

    const QList<ShareFile*> items = basket().getShareFiles();
    ASSERT_EQ(items.size(), 1);
    const std::optional<QVRedliningObjectManager::PageMap> copy =
        QVRedliningObjectManager::loadRedliningForPDFID(items.front()->getUserRedliningId());
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->size(), 1u);
    const QVRedliningObjectManager::ObjectList& copied = copy->begin()->second;
    ASSERT_EQ(copied.size(), 2);
    // In the copy the solid stroke is undashed and the dotted one has its saved 2 and 3, not the
    // selection's 14 and 7.
    EXPECT_TRUE(std::static_pointer_cast<QVRedliningLineObject>(copied.at(0))->lineDashPattern().isEmpty());
    EXPECT_EQ(std::static_pointer_cast<QVRedliningLineObject>(copied.at(1))->lineDashPattern(),
              (QList<qreal>{2.0, 3.0}));
    // On screen the drawings are deselected, as after a save.
    EXPECT_FALSE(drawings.isObjectSelected());
    EXPECT_TRUE(solid->lineDashPattern().isEmpty());
    drawings.setPDFID(QStringLiteral("idle"));
}

TEST_F(LinkBasketManagerTest, TheBasketListsTheUsersVisibleItemsOfTheLocale) {
    ShareFile* first = basketItem(m_file);
    ShareFile* second = exportedItem(m_file, QStringLiteral("two.pdf"), 10);
    // Another locale's document and another user's item stay out.
    Locale* other = Locale::localeWithID(2, m_user);
    File* elsewhere = File::fileWithId(202, other);
    elsewhere->addUsersObject(m_user);
    // Made for a document of locale 2, which the basket of the current locale must leave out.
    ShareFile* foreignLocale = ShareFile::createShareFileWithFile(elsewhere);
    ShareFile* foreignUser = ShareFile::createShareFileWithFile(m_file);
    // With no user the item belongs to nobody, so no user's basket lists it.
    foreignUser->setUser(nullptr);
    // save returns an error only on failure; nullopt means the changes were written.
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);

    QList<ShareFile*> items = basket().getShareFiles();
    // Compared as sets: the order of the list is not part of what is checked.
    EXPECT_EQ(QSet<ShareFile*>(items.begin(), items.end()), (QSet<ShareFile*>{first, second}));
    EXPECT_FALSE(items.contains(foreignLocale));

    // Deleting only sets pretendDeletion on the item. The list filters flagged items out.
    basket().deleteShareFile(first);
    EXPECT_TRUE(first->pretendDeletion());
    EXPECT_EQ(basket().getShareFiles(), QList<ShareFile*>{second});
    // deleteShareFiles hides what is left, here the one remaining item.
    basket().deleteShareFiles();
    EXPECT_TRUE(basket().getShareFiles().isEmpty());
    // Hidden, not gone: sent links stay followed.
    EXPECT_NE(store::records::defaultContext().existing<ShareFile>(second->objectID()), nullptr);
    EXPECT_TRUE(QFileInfo::exists(Path::getContainedPath(second->localPath())));
}

TEST_F(LinkBasketManagerTest, ASyncRegistersLinksAndSetsTheirReminderDaysLaterAtTheSameTime) {
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    // The badge is 4 beforehand, so the reminder's badge of 5 shows the current count plus one.
    device::UserNotificationCenter::shared().setApplicationIconBadgeNumber(4);
    ShareLink* link =
        sentLink(basketItem(m_file), QString::fromLatin1(kUuidA), QStringLiteral("a@example.org, b@x.de"));
    // Not signed: nothing the server could follow, so it is not sent.
    ShareLink* unsigned_ = ShareLink::shareLinkWithShareFile(basketItem(m_file), m_clock);
    // The clock moves to a later morning before the sync. The due time below keeps the 10:15:30 of
    // the link's making, three days on, so the reminder counts from the link, not from the sync.
    setNow(QDateTime(QDate(2027, 3, 2), QTime(8, 0)));

    sync();
    EXPECT_FALSE(basket().shareLinkSyncRunning());
    EXPECT_TRUE(link->synced());
    // The server lists only the signed link. The id the server gives it is kept as the link's
    // cmsID.
    const json links = serverLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].value("share_uuid", std::string()), kUuidA);
    EXPECT_EQ(link->cmsID().toStdString(), links[0].value("id", std::string()));
    EXPECT_FALSE(unsigned_->synced());

    const std::optional<device::NotificationRequest> reminder = pending(QString::fromLatin1(kUuidA));
    ASSERT_TRUE(reminder.has_value());
    EXPECT_EQ(reminder->trigger.nextTriggerDate(), QDateTime(QDate(2027, 3, 4), QTime(10, 15, 30)));
    EXPECT_EQ(reminder->badge, 5);
    EXPECT_EQ(reminder->content.title, QStringLiteral("Reminder"));
    EXPECT_EQ(reminder->content.body,
              QStringLiteral("The shared link for 'Price list' has not been opened yet by 'a@example.org, b@x.de'."));
    // Only one request exists, because the unsigned link gets no reminder.
    EXPECT_EQ(device::UserNotificationCenter::shared().pendingNotificationRequests().size(), 1);

    // At its moment it fires and raises the badge.
    setNow(QDateTime(QDate(2027, 3, 4), QTime(10, 15, 30)));
    EXPECT_FALSE(pending(QString::fromLatin1(kUuidA)).has_value());
    // Firing sets the app badge to the request's badge, 5.
    EXPECT_EQ(device::UserNotificationCenter::shared().applicationIconBadgeNumber(), 5);

    // Registered once: the next sync sends no second registration.
    clearRequestLog();
    sync();
    for (const std::string& request : loggedRequests()) {
        // Each logged request is the method and path as one string.
        EXPECT_NE(request, "POST /api2/share/readstate");
    }
}

TEST_F(LinkBasketManagerTest, AReminderWithoutRecipientsNamesTheDocumentOnly) {
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    // Sent with no recipients, so the body ends right after the document's title.
    ShareLink* link = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    // Called directly, without a sync: making a reminder needs no server.
    basket().createLocalNotificationForShareLink(link);
    const std::optional<device::NotificationRequest> reminder = pending(QString::fromLatin1(kUuidA));
    ASSERT_TRUE(reminder.has_value());
    EXPECT_EQ(reminder->content.body, QStringLiteral("The shared link for 'Price list' has not been opened yet."));
}

TEST_F(LinkBasketManagerTest, TheReminderIsDueTheSettingsDaysLaterHeldToTheSettingsRange) {
    ShareLink* link = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    // The link's making moment on the world's clock. Every expected due time is measured from it.
    const QDateTime made(QDate(2027, 3, 1), QTime(10, 15, 30));
    struct Case {
        int setting;
        int days;
    };
    // Days of 24 hours: across the change to summer time (28 March) the reminder comes an hour later by the clock.
    for (const Case& c : {Case{1, 1}, Case{30, 30}, Case{0, 1}, Case{-4, 1}, Case{45, 30}}) {
        setSharingSetting(settingkeys::kUnreadShareLinksDays, c.setting);
        // Each call replaces the earlier request for the same identifier, which is why one request
        // is left after the loop.
        basket().createLocalNotificationForShareLink(link);
        const std::optional<device::NotificationRequest> reminder = pending(QString::fromLatin1(kUuidA));
        ASSERT_TRUE(reminder.has_value()) << c.setting;
        // For a setting of 30: 30 × 86400 seconds are added to the making moment.
        EXPECT_EQ(reminder->trigger.nextTriggerDate(), made.addSecs(qint64(c.days) * 86400)) << c.setting;
    }
    EXPECT_EQ(device::UserNotificationCenter::shared().pendingNotificationRequests().size(), 1);
}

TEST_F(LinkBasketManagerTest, ALinkRegisteredWithoutTheReminderSettingGetsNoneLater) {
    ShareLink* link = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    // The reminder setting is off here, so registering the link schedules nothing.
    sync();
    EXPECT_TRUE(link->synced());
    EXPECT_FALSE(pending(QString::fromLatin1(kUuidA)).has_value());
    // Turning the setting on later does not reach a link that is already registered. The second
    // sync adds no request.
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    sync();
    EXPECT_TRUE(device::UserNotificationCenter::shared().pendingNotificationRequests().isEmpty());
}

TEST_F(LinkBasketManagerTest, ALinkOpenedByItsRecipientIsReadAndItsReminderWithdrawn) {
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    ShareLink* opened = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    ShareLink* unopened = sentLink(basketItem(m_file), QString::fromLatin1(kUuidB));
    sync();
    ASSERT_TRUE(pending(QString::fromLatin1(kUuidA)).has_value());
    ASSERT_TRUE(pending(QString::fromLatin1(kUuidB)).has_value());
    EXPECT_FALSE(opened->read());

    // Marks the first link as opened, through the emulator's control endpoint.
    control("POST", "/_control/share/read", {{"share_uuid", kUuidA}, {"read", true}});
    sync();
    // The sync polls the read state of the unread links. Only the opened one turns read and loses
    // its reminder.
    EXPECT_TRUE(opened->read());
    EXPECT_FALSE(unopened->read());
    EXPECT_FALSE(pending(QString::fromLatin1(kUuidA)).has_value());
    EXPECT_TRUE(pending(QString::fromLatin1(kUuidB)).has_value());

    // A read link is not asked about again.
    clearRequestLog();
    sync();
    const json log = requestLog();
    // Counts the logged GET polls of the read-state path whose query names the given link.
    const auto polls = [&](const char* uuid) {
        return std::count_if(log.begin(), log.end(), [uuid](const json& entry) {
            return entry.value("method", std::string()) == "GET" &&
                   entry.value("path", std::string()) == "/api2/share/readstate" &&
                   entry.value("query", json::object()).value("share_uuid", std::string()) == uuid;
        });
    };
    // The read link is not polled again; the unread one is polled once in this sync.
    EXPECT_EQ(polls(kUuidA), 0);
    EXPECT_EQ(polls(kUuidB), 1);
}

TEST_F(LinkBasketManagerTest, ADeletedLinkTakesItsPendingReminderWithIt) {
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    ShareLink* link = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    basket().createLocalNotificationForShareLink(link);
    ASSERT_TRUE(pending(QString::fromLatin1(kUuidA)).has_value());
    // The deletion is checked after save, which is where the reminder is expected to be gone.
    store::records::defaultContext().deleteObject(link);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    EXPECT_FALSE(pending(QString::fromLatin1(kUuidA)).has_value());
}

TEST_F(LinkBasketManagerTest, OverlappingSyncRequestsAllCompleteAndSeeLinksMadeMeanwhile) {
    ShareLink* early = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    int first = 0;
    int second = 0;
    int third = 0;
    // This call starts a round. The calls below arrive while it is running.
    basket().syncShareLinks([&] { ++first; });
    EXPECT_TRUE(basket().shareLinkSyncRunning());
    // A mail sent while the sync runs: its link is made after the running sync looked for links.
    ShareLink* late = sentLink(basketItem(m_file), QString::fromLatin1(kUuidB));
    basket().syncShareLinks([&] { ++second; });
    basket().syncShareLinks([&] { ++third; });
    // A call without a callback joins as well. Only the three counters are waited on.
    basket().syncShareLinks();
    ASSERT_TRUE(testsupport::spinUntil([&] { return first > 0 && second > 0 && third > 0; }));
    testsupport::drainMainQueue();
    // Each callback runs exactly once, even though the requests overlap.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 1);
    EXPECT_FALSE(basket().shareLinkSyncRunning());
    EXPECT_TRUE(early->synced());
    // The late link is synced too, so a request made during a running round leads to a round that
    // sees it.
    EXPECT_TRUE(late->synced());
    EXPECT_EQ(serverLinks().size(), 2u);
}

TEST_F(LinkBasketManagerTest, AnotherUsersLinkOfASharedDocumentIsRegisteredButNotPolled) {
    // A second user with a CMS id owns this basket item.
    User* colleague = store::records::defaultContext().insert<User>();
    colleague->setCmsID(77);
    ShareFile* theirs = basketItem(m_file);
    theirs->setUser(colleague);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    ShareLink* link = sentLink(theirs, QString::fromLatin1(kUuidA));
    sync();
    // Registration also covers another user's link to the shared document.
    EXPECT_TRUE(link->synced());
    control("POST", "/_control/share/read", {{"share_uuid", kUuidA}, {"read", true}});
    clearRequestLog();
    sync();
    EXPECT_FALSE(link->read());
    // After the emulator marks the link read, the sync makes no request at all and the link stays
    // unread. Only the current user's links are polled.
    EXPECT_TRUE(loggedRequests().empty());
}

TEST_F(LinkBasketManagerTest, OfflineASyncCompletesWithoutRequests) {
    sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    // Offline, the sync still completes, so sync() does not time out, but it sends nothing.
    setOfflineMode(true);
    clearRequestLog();
    sync();
    EXPECT_TRUE(loggedRequests().empty());
    EXPECT_TRUE(serverLinks().empty());
    // Back online, the same link registers at the next sync.
    setOfflineMode(false);
    sync();
    EXPECT_EQ(serverLinks().size(), 1u);
}

TEST_F(LinkBasketManagerTest, AFailedRegistrationIsSentAgainAtTheNextSync) {
    ShareLink* link = sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    // One POST to the registration path answers with status 500, once only; later calls pass.
    addFault(
        {{"method", "POST"}, {"path", "/api2/share/readstate"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    sync();
    // The link stays unsynced, so the next sync picks it up again.
    EXPECT_FALSE(link->synced());
    sync();
    EXPECT_TRUE(link->synced());
}

// The app ends and starts again: the notification centre forgets what it was about to show, the store file stays.
// The returned link is the one of `uuid` in the reopened store.
ShareLink* restartWithLink(const QString& storePath, dispatch::ManualClock& clock, const QString& uuid) {
    // Work still on the main queue runs against the old store before that store is dropped.
    testsupport::drainMainQueue();
    // The centre and the manager are reset before the store changes, as a new process would start
    // with neither.
    device::UserNotificationCenter::shared()._reset();
    LinkBasketManager::sharedInstance()._reset();
    // The default store is released before the same file is opened again.
    store::Store::setDefaultStore(nullptr);
    Error error;
    std::unique_ptr<store::Store> reopened = store::Store::open(storePath, appModel(), &error);
    // On failure the error's log text is reported and the case goes on.
    EXPECT_TRUE(reopened) << error.logText().toStdString();
    store::Store::setDefaultStore(std::move(reopened));
    // Both get the case's manual clock again after their reset, so time still moves only when the
    // case says so.
    device::UserNotificationCenter::shared().setClock(&clock);
    LinkBasketManager::sharedInstance().setClock(&clock);
    // What start-up does.
    LinkBasketManager::sharedInstance().rearmReminders();
    testsupport::drainMainQueue();
    // The link is looked up anew by uuid, because the objects of the closed store are not those of
    // the reopened one.
    return store::records::findFirstByAttribute<ShareLink>(QStringLiteral("uuid"), uuid);
}

// The reminders the notification centre has shown, as they fire.
class FiredReminders {
public:
    // Records, in order, each identifier the centre reports as fired while this object lives.
    FiredReminders() {
        // The connection hangs on m_context, so it ends when this object is destroyed.
        QObject::connect(&device::UserNotificationCenter::shared(), &device::UserNotificationCenter::requestFired,
                         &m_context, [this](const QString& identifier) { m_fired.append(identifier); });
    }
    bool contains(const QString& identifier) const { return m_fired.contains(identifier); }

private:
    QObject m_context;
    QStringList m_fired;
};

TEST_F(LinkBasketManagerTest, AReminderSetBeforeARestartFiresAfterItUnlessItWasShownOrTheLinkRead) {
    struct Case {
        const char* name;
        const char* uuid;
        bool shownBeforeRestart;
        bool readBeforeRestart;
        bool firesAfterRestart;
    };
    // Three cases: a reminder still due at the restart, one shown before the restart, and one
    // whose link was read before it.
    const Case cases[] = {
        {"due after the restart", "11111111111111111111111111111111", false, false, true},
        {"shown before the restart", "22222222222222222222222222222222", true, false, false},
        {"read before the restart", "33333333333333333333333333333333", false, true, false},
    };
    FiredReminders fired;
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    const QString storePath = m_dir.filePath(QStringLiteral("Database.sqlite"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uuid = QString::fromLatin1(c.uuid);
        // Each case starts on the store left by the previous case's restart, so the user and
        // document pointers are fetched from that store anew.
        m_user = AccountManager::currentUser();
        m_file = File::fileWithId(101, LocaleManager::getCurrentLocale());
        ASSERT_NE(m_file, nullptr);
        ShareLink* link = sentLink(basketItem(m_file), uuid, QStringLiteral("a@example.org"));
        sync();
        ASSERT_TRUE(pending(uuid).has_value());
        // Three days from the sync's now; the same due time is also stored on the link.
        const QDateTime due = now().addDays(3);
        EXPECT_EQ(link->reminderDue(), due);
        if (c.shownBeforeRestart) {
            // Moving the clock to the due moment lets the centre fire the reminder before the
            // restart.
            setNow(due);
            testsupport::drainMainQueue();
            ASSERT_TRUE(fired.contains(uuid));
        }
        if (c.readBeforeRestart) {
            control("POST", "/_control/share/read", {{"share_uuid", c.uuid}, {"read", true}});
            sync();
            ASSERT_TRUE(link->read());
        }

        link = restartWithLink(storePath, m_clock, uuid);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(pending(uuid).has_value(), c.firesAfterRestart);
        EXPECT_EQ(link->reminderDue().isValid(), c.firesAfterRestart);
        // One second past the later of now and due. For the case shown before the restart, now
        // already equals due.
        setNow(std::max(now(), due).addSecs(1));
        testsupport::drainMainQueue();
        // fired also holds earlier firings, so the shown case counts as true even though it does
        // not fire again.
        EXPECT_EQ(fired.contains(uuid), c.firesAfterRestart || c.shownBeforeRestart);
        EXPECT_FALSE(pending(uuid).has_value());
        // A shown reminder is done with: the next start does not show it again.
        link = restartWithLink(storePath, m_clock, uuid);
        ASSERT_NE(link, nullptr);
        EXPECT_FALSE(link->reminderDue().isValid());
        EXPECT_FALSE(pending(uuid).has_value());
    }
}

TEST_F(LinkBasketManagerTest, AReminderDueWhileTheAppWasNotRunningIsShownAtStart) {
    FiredReminders fired;
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    const QString uuid = QString::fromLatin1(kUuidA);
    sentLink(basketItem(m_file), uuid);
    sync();
    const QDateTime due = now().addDays(3);
    // The app is not running at the due moment: the centre has forgotten the request by then.
    device::UserNotificationCenter::shared()._reset();
    // An hour past due, with no request left to fire, nothing is shown.
    setNow(due.addSecs(3600));
    EXPECT_FALSE(fired.contains(uuid));
    restartWithLink(m_dir.filePath(QStringLiteral("Database.sqlite")), m_clock, uuid);
    // Due at once: a manual clock runs what is due when it is told to move, here by nothing.
    m_clock.advance(std::chrono::milliseconds(0));
    testsupport::drainMainQueue();
    EXPECT_TRUE(fired.contains(uuid));
}

TEST_F(LinkBasketManagerTest, AStoreOfTheFormerVersionGainsTheReminderDueTimeOnOpening) {
    const QString storePath = m_dir.filePath(QStringLiteral("Database.sqlite"));
    sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    testsupport::drainMainQueue();
    // The default store is released so the file is changed only through sqlite below.
    store::Store::setDefaultStore(nullptr);
    // The file as the former version left it: no column for the due time.
    const auto columnsOfLinks = [&storePath](int* version) {
        QStringList columns;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(qPrintable(storePath), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA table_info(ShareLink)", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            columns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
        }
        sqlite3_finalize(statement);
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW && version) {
            *version = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return columns;
    };
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(qPrintable(storePath), &db), SQLITE_OK);
        QString column;
        // The column is found by the word "reminder" in its name, not assumed. It is then dropped,
        // and user_version is set back to 1.
        for (const QString& name : columnsOfLinks(nullptr)) {
            if (name.contains(QStringLiteral("reminder"), Qt::CaseInsensitive)) {
                column = name;
            }
        }
        ASSERT_FALSE(column.isEmpty());
        const QByteArray drop =
            QStringLiteral("ALTER TABLE ShareLink DROP COLUMN \"%1\"; PRAGMA user_version = 1;").arg(column).toUtf8();
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, drop.constData(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }
    // Confirms the file looks like the former version: no reminder column and version 1.
    int version = 0;
    for (const QString& name : columnsOfLinks(&version)) {
        EXPECT_FALSE(name.contains(QStringLiteral("reminder"), Qt::CaseInsensitive));
    }
    ASSERT_EQ(version, 1);

    Error error;
    // Opening the file with the current model must add the column back.
    std::unique_ptr<store::Store> reopened = store::Store::open(storePath, appModel(), &error);
    ASSERT_TRUE(reopened) << error.logText().toStdString();
    store::Store::setDefaultStore(std::move(reopened));
    ShareLink* link =
        store::records::findFirstByAttribute<ShareLink>(QStringLiteral("uuid"), QString::fromLatin1(kUuidA));
    ASSERT_NE(link, nullptr);
    // A row from before the migration has no due time.
    EXPECT_FALSE(link->reminderDue().isValid());
    const QDateTime due(QDate(2027, 3, 4), QTime(10, 15, 30));
    // A due time written and saved after the migration reads back unchanged.
    link->setReminderDue(due);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    EXPECT_EQ(link->reminderDue(), due);
    store::Store::setDefaultStore(nullptr);
    // Closed again to read the file: one reminder column and user_version 2.
    EXPECT_EQ(columnsOfLinks(&version).filter(QStringLiteral("reminder"), Qt::CaseInsensitive).size(), 1);
    EXPECT_EQ(version, 2);
    // Opened once more so the case ends with a default store, as it began.
    store::Store::setDefaultStore(store::Store::open(storePath, appModel(), &error));
}

// Two users share the device and a document. Each is reminded of his own links only, and only while he is logged
// in; what fell due meanwhile comes at his next login.
TEST_F(LinkBasketManagerTest, EachUserIsRemindedOfHisOwnLinksWhileHeIsLoggedIn) {
    FiredReminders fired;
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    const QString mine = QString::fromLatin1(kUuidA);
    const QString theirs = QString::fromLatin1(kUuidB);
    // The colleague is a second user in the same store, with a username for the login below.
    User* colleague = store::records::defaultContext().insert<User>();
    colleague->setCmsID(77);
    colleague->setUsername(QStringLiteral("colleague"));
    ShareFile* theirItem = basketItem(m_file);
    theirItem->setUser(colleague);
    ASSERT_EQ(store::records::defaultContext().save(), std::nullopt);
    sentLink(basketItem(m_file), mine);
    ShareLink* theirLink = sentLink(theirItem, theirs);
    // Both links are made at this now, so both fall due three days on.
    const QDateTime due = now().addDays(3);

    // This user's sync registers both links; only his own reminder is handed to the notification centre, the
    // colleague's waits on its link.
    sync();
    EXPECT_TRUE(pending(mine).has_value());
    EXPECT_FALSE(pending(theirs).has_value());
    EXPECT_EQ(theirLink->reminderDue(), due);

    // Ends the session, leaves the user's name in the keychain, begins a session, makes the user
    // current, then rearms reminders and runs whatever is due.
    const auto logInAs = [&](User* user) {
        UserSession::end();
        // The keychain item names the user logged in, as a login leaves it.
        KeychainBridge::deleteCredentials();
        KeychainBridge::saveUsername(user->username(), std::nullopt, std::nullopt);
        UserSession::begin();
        ASSERT_TRUE(AccountManager::setCurrentUser(user));
        ASSERT_EQ(AccountManager::currentUser(), user);
        // What the app does after every login.
        basket().rearmReminders();
        // A zero advance runs whatever is already due on the manual clock.
        m_clock.advance(std::chrono::milliseconds(0));
        testsupport::drainMainQueue();
    };

    // A logout takes the user's reminders from the centre; the store keeps them for his next login.
    UserSession::end();
    EXPECT_TRUE(device::UserNotificationCenter::shared().pendingNotificationRequests().isEmpty());
    ShareLink* myLink = store::records::findFirstByAttribute<ShareLink>(QStringLiteral("uuid"), mine);
    ASSERT_NE(myLink, nullptr);
    EXPECT_EQ(myLink->reminderDue(), due);

    // The colleague logs in and is reminded of his link, not of the other user's.
    logInAs(colleague);
    EXPECT_TRUE(pending(theirs).has_value());
    EXPECT_FALSE(pending(mine).has_value());
    // A minute past due, the colleague's reminder fires. The first user's reminder stays with its
    // link.
    setNow(due.addSecs(60));
    testsupport::drainMainQueue();
    EXPECT_TRUE(fired.contains(theirs));
    EXPECT_FALSE(fired.contains(mine));

    // Back to the first user: his reminder fell due while he was away and comes at once, once.
    logInAs(m_user);
    EXPECT_TRUE(fired.contains(mine));
    // Once shown, the due time is cleared, so the second login below shows nothing new.
    EXPECT_FALSE(myLink->reminderDue().isValid());
    EXPECT_TRUE(device::UserNotificationCenter::shared().pendingNotificationRequests().isEmpty());
    logInAs(m_user);
    EXPECT_TRUE(device::UserNotificationCenter::shared().pendingNotificationRequests().isEmpty());
}

TEST_F(LinkBasketManagerTest, RemovingABasketItemTakesTheRemindersOfItsLinksForGood) {
    setSharingSetting(settingkeys::kUnreadShareLinkReminder, true);
    const QString uuid = QString::fromLatin1(kUuidA);
    ShareFile* item = basketItem(m_file);
    sentLink(item, uuid);
    sync();
    ASSERT_TRUE(pending(uuid).has_value());

    // Removing the item withdraws its pending reminder at once.
    basket().deleteShareFile(item);
    EXPECT_FALSE(pending(uuid).has_value());
    // After a restart the link's due time is still clear, so rearming finds nothing to schedule.
    ShareLink* link = restartWithLink(m_dir.filePath(QStringLiteral("Database.sqlite")), m_clock, uuid);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->reminderDue().isValid());
    EXPECT_FALSE(pending(uuid).has_value());
    // The link itself is still followed.
    EXPECT_TRUE(link->synced());
}

TEST_F(LinkBasketManagerTest, WaitingForTheRunningSyncAsksForNoFurtherRound) {
    sentLink(basketItem(m_file), QString::fromLatin1(kUuidA));
    // Nothing runs: the wait ends at once, on the main queue.
    bool idleDone = false;
    basket().whenShareLinkSyncEnds([&] { idleDone = true; });
    EXPECT_FALSE(idleDone);
    testsupport::drainMainQueue();
    EXPECT_TRUE(idleDone);
    EXPECT_FALSE(basket().shareLinkSyncRunning());

    bool syncDone = false;
    bool waitDone = false;
    basket().syncShareLinks([&] { syncDone = true; });
    // Registered while the round runs. It must not start a round of its own.
    basket().whenShareLinkSyncEnds([&] {
        // Told with the sync's own callers, when it has ended.
        waitDone = true;
        EXPECT_FALSE(basket().shareLinkSyncRunning());
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return syncDone && waitDone; }));
    testsupport::drainMainQueue();
    EXPECT_FALSE(basket().shareLinkSyncRunning());
    // Exactly one registration POST: the wait joined the running round instead of starting a
    // second one.
    int registrations = 0;
    for (const std::string& request : loggedRequests()) {
        registrations += request == "POST /api2/share/readstate" ? 1 : 0;
    }
    EXPECT_EQ(registrations, 1);
}

}  // namespace
}  // namespace sharingtest
