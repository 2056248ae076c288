#include "app/sharing/LinkBasketManager.h"

#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/sharing/MailComposer.h"
#include "app/sharing/SharingTexts.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Group.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/UserNotifications.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

using sharingtext::text;

namespace {

// Letters a to t and A to T, then the digits: the salts of drawing ids never hold u to z.
constexpr char kSaltAlphabet[] = "abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRST0123456789";
constexpr int kSecondsPerDay = 86400;
constexpr int kMinReminderDays = 1;
constexpr int kMaxReminderDays = 30;

// Nothing to ask the server: the caller still hears back, later on the main queue as after a request.
void completeLater(std::function<void()> completion) {
    dispatch::mainQueue().async([completion = std::move(completion)] {
        if (completion) {
            completion();
        }
    });
}

store::Predicate unsetOr(const QString& key, bool value) {
    return store::Predicate::equal(key, value) || store::Predicate::isNull(key);
}

qint64 sizeOfStored(const QString& storedPath) {
    if (storedPath.isEmpty()) {
        return 0;
    }
    const QString path = Path::getContainedPath(storedPath);
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() ? info.size() : 0;
}

}  // namespace

LinkBasketManager& LinkBasketManager::sharedInstance() {
    static LinkBasketManager instance;
    return instance;
}

LinkBasketManager::LinkBasketManager() : m_context(std::make_unique<QObject>()) {
    // The next user of the device must not see the reminders of the one who logged out.
    core::NotificationCenter::defaultCenter().addObserver(
        m_context.get(), UserSession::endNotification(),
        [this](const core::Notification&) { withdrawArmedReminders(); });
}

// --- The basket -----------------------------------------------------------------------------------------------------

void LinkBasketManager::addFileToShare(File* file) {
    addFileToShare(file, {}, {});
}

void LinkBasketManager::addFileToShare(File* file, const QList<qint64>& exportPages, const QString& savePath,
                                       bool drawingsBurnedIn) {
    if (!ui::Device::isPad()) {
        // A phone has no basket: an item made here could never be seen or sent, and its copy would only fill the
        // disk.
        LOG_WARN(QStringLiteral("A phone has no link basket; nothing was added"));
        if (const QString copy = savePath.isEmpty() ? QString() : Path::getContainedPath(savePath); !copy.isEmpty()) {
            QFile::remove(copy);
        }
        return;
    }
    ShareFile* item = ShareFile::createShareFileWithFile(file, exportPages, savePath);
    if (!item) {
        return;
    }
    item->setRedliningSalt(_generateRedliningSalt(kRedliningSaltLength));
    // Drawings burned into the exported pages are part of the copy; a layer of them on top would show each twice.
    if (!drawingsBurnedIn) {
        _copyRedliningForFile(file, item, exportPages);
    }

    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("BASKET_ADD_SUCCESSFULLY_TITLE", "Successfully added"),
        text("BASKET_ADD_SUCCESSFULLY_TEXT", "File was successfully added to link basket"), nullptr, text("OK", "Ok"));

    // The alert does not wait for the store.
    dispatch::mainQueue().async([] { lookup::saveLogged(store::records::defaultContext()); });
}

void LinkBasketManager::removeItemsWithoutBasket() {
    if (ui::Device::isPad() || !store::Store::defaultStore()) {
        return;
    }
    // Items in the basket (not the hidden ones that carry the links of sent mails), of every user of the device:
    // on a phone none of them can be seen or sent.
    store::FetchRequest request = ShareFile::fetchRequest();
    request.where(unsetOr(QStringLiteral("pretendDeletion"), false));
    store::Context& context = store::records::defaultContext();
    const std::vector<ShareFile*> items = context.fetch<ShareFile>(request);
    if (items.empty()) {
        return;
    }
    for (ShareFile* item : items) {
        if (!item->links().empty()) {
            // Its links were sent: it leaves the basket as a removed item does, and its links are still followed.
            item->setPretendDeletion(true);
            continue;
        }
        // Its exported copy and drawing file go with it.
        context.deleteObject(item);
    }
    lookup::saveLogged(context);
    LOG_INFO(QStringLiteral("Removed %1 link-basket item(s) a phone cannot show").arg(items.size()));
}

QList<ShareFile*> LinkBasketManager::getShareFiles() const {
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (!user || !locale) {
        return {};
    }
    store::FetchRequest request = ShareFile::fetchRequest();
    request
        .where(store::Predicate::equal(QStringLiteral("user"), store::recordValue(user)) &&
               store::Predicate::contains(QStringLiteral("file.locales"), locale->objectID()) &&
               unsetOr(QStringLiteral("pretendDeletion"), false))
        .sortedBy(QStringLiteral("date"));
    const std::vector<ShareFile*> found = store::records::defaultContext().fetch<ShareFile>(request);
    return QList<ShareFile*>(found.begin(), found.end());
}

void LinkBasketManager::deleteShareFile(ShareFile* item) {
    if (!item) {
        return;
    }
    item->shouldDelete();
    for (ShareLink* link : item->links()) {
        cancelLocalNotificationForShareLink(link);
    }
}

void LinkBasketManager::deleteShareFiles() {
    for (ShareFile* item : getShareFiles()) {
        deleteShareFile(item);
    }
}

void LinkBasketManager::sendShareFilesInViewController(ui::ViewController* host) {
    sendShareFiles(getShareFiles(), host);
}

void LinkBasketManager::sendShareFiles(const QList<ShareFile*>& items, ui::ViewController* host) {
    const QString size = _getFileSizeFromShareFiles(items);
    if (size == FileSize::stringFromFileSize(0)) {
        presentMail(items, host);
        return;
    }
    // The items may go away while the question is open; they are looked up again on the answer.
    std::vector<store::ObjectID> ids;
    for (ShareFile* item : items) {
        ids.push_back(item->objectID());
    }
    QPointer<ui::ViewController> guardedHost(host);
    std::shared_ptr<AlertView> question = AlertView::initWithTitle(
        text("SEND_FILES", "Send files"),
        LanguageSwitcher::fillIn(
            text("LINK_BASKET_SEND_FILES_TEXT", "The attachments have a size of %@. Do you want to send them?"),
            {size}),
        text("CANCEL", "Cancel"), text("SEND", "Send"), [this, ids, guardedHost](int button) {
            if (button != 1 || !guardedHost) {
                return;
            }
            QList<ShareFile*> current;
            store::Context& context = store::records::defaultContext();
            for (const store::ObjectID& id : ids) {
                if (ShareFile* item = context.existing<ShareFile>(id)) {
                    current.append(item);
                }
            }
            presentMail(current, guardedHost);
        });
    question->show();
}

void LinkBasketManager::presentMail(const QList<ShareFile*>& items, ui::ViewController* host) {
    m_mailComposer = std::make_unique<MailComposer>(items);
    m_mailComposer->presentMailPickerForViewController(host);
}

QString LinkBasketManager::_getFileSizeFromShareFiles(const QList<ShareFile*>& items) {
    const bool asFiles = MailComposer::alwaysSendAsFile();
    quint64 total = 0;
    for (const ShareFile* item : items) {
        if (!item->localPath().isEmpty()) {
            total += quint64(sizeOfStored(item->localPath()));
        } else if (asFiles && item->file()) {
            total += quint64(sizeOfStored(item->file()->filePath()));
        }
    }
    return FileSize::stringFromFileSize(total);
}

void LinkBasketManager::_copyRedliningForFile(File* file, ShareFile* item, const QList<qint64>& exportPages) {
    if (!file || !item || exportPages.isEmpty()) {
        return;
    }
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    // A drawing still selected on the screen wears the selection's look (dashes, a shadow, a text's frame), which
    // the copy would keep as its own; like a save, the copy ends the selection first.
    drawings.deselectAllRedliningObjects();
    archive::Value::Dictionary pages;
    for (qsizetype index = 0; index < exportPages.size(); ++index) {
        const QVRedliningObjectManager::ObjectList* objects =
            drawings.getRedliningObjectsForPage(exportPages.at(index));
        if (!objects || objects->isEmpty()) {
            continue;
        }
        archive::Value::Array archived;
        for (const QVRedliningObjectManager::Object& object : *objects) {
            archived.append(archive::Value::object(object));
        }
        // The copy's pages are numbered from 1 in the order of the selection; a reader takes the number from here.
        pages.append({archive::Value::integer(index + 1), archive::Value::array(std::move(archived))});
    }
    if (pages.isEmpty()) {
        return;
    }
    const QString path = drawings.redliningSavePathForPdfId(item->getUserRedliningId());
    Error error;
    if (path.isEmpty() || !archive::writeArchiveFile(path, archive::Value::dictionary(std::move(pages)), &error)) {
        LOG_ERROR(QStringLiteral("The drawings of the exported pages could not be kept: %1").arg(error.logText()));
        return;
    }
    item->setHasRedlining(true);
}

QString LinkBasketManager::_generateRedliningSalt(int length) {
    constexpr int alphabetSize = int(sizeof(kSaltAlphabet)) - 1;
    QString salt;
    salt.reserve(length);
    for (int i = 0; i < length; ++i) {
        salt.append(QLatin1Char(kSaltAlphabet[QRandomGenerator::global()->bounded(alphabetSize)]));
    }
    return salt;
}

// --- Share links --------------------------------------------------------------------------------------------------

void LinkBasketManager::syncShareLinks(Completion completion) {
    if (m_syncRunning) {
        m_syncAgain = true;
        if (completion) {
            m_waiting.append(std::move(completion));
        }
        return;
    }
    if (completion) {
        m_running.append(std::move(completion));
    }
    runSync();
}

void LinkBasketManager::whenShareLinkSyncEnds(Completion completion) {
    if (!completion) {
        return;
    }
    if (m_syncRunning) {
        m_running.append(std::move(completion));
    } else {
        completeLater(std::move(completion));
    }
}

void LinkBasketManager::runSync() {
    m_syncRunning = true;
    const quint64 generation = m_generation;
    createShareLinks([this, generation] {
        if (generation != m_generation) {
            return;
        }
        updateReadConfirmation([this, generation] {
            if (generation == m_generation) {
                finishSync();
            }
        });
    });
}

void LinkBasketManager::finishSync() {
    const QList<Completion> done = std::exchange(m_running, {});
    if (m_syncAgain) {
        // Requests that came while this round ran are answered by the next one, which sees what they wanted seen.
        m_syncAgain = false;
        m_running = std::exchange(m_waiting, {});
        runSync();
    } else {
        m_syncRunning = false;
    }
    for (const Completion& completion : done) {
        completion();
    }
}

void LinkBasketManager::createShareLinks(Completion completion) {
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (!InterfaceManager::isReachable() || !user || !locale) {
        completeLater(std::move(completion));
        return;
    }
    store::FetchRequest request = ShareLink::fetchRequest();
    request.where(store::Predicate::contains(QStringLiteral("shareFile.file.users"), user->objectID()) &&
                  store::Predicate::contains(QStringLiteral("shareFile.file.locales"), locale->objectID()) &&
                  unsetOr(QStringLiteral("synced"), false) && store::Predicate::isNotNull(QStringLiteral("uuid")));
    const std::vector<ShareLink*> links = store::records::defaultContext().fetch<ShareLink>(request);
    const bool remind = SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kFileSharingGroup,
                                                                             settingkeys::kUnreadShareLinkReminder);
    dispatch::Group group;
    for (ShareLink* link : links) {
        if (link->uuid().isEmpty() || m_heldBack.contains(link->objectID())) {
            continue;  // never signed, or its mail is still open: nothing the server should follow yet
        }
        group.enter();
        const store::ObjectID id = link->objectID();
        InterfaceManager::sharedInstance().createShareLink(
            link,
            [this, group, id, remind]() mutable {
                ShareLink* registered = store::records::defaultContext().existing<ShareLink>(id);
                if (remind && registered) {
                    createLocalNotificationForShareLink(registered);
                }
                group.leave();
            },
            // Stays unregistered; the next sync sends it again.
            [group](const Error&) mutable { group.leave(); });
    }
    group.notify(dispatch::mainQueue(), [completion] {
        if (completion) {
            completion();
        }
    });
}

void LinkBasketManager::updateReadConfirmation(Completion completion) {
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (!InterfaceManager::isReachable() || !user || !locale) {
        completeLater(std::move(completion));
        return;
    }
    store::FetchRequest request = ShareLink::fetchRequest();
    request.where(store::Predicate::equal(QStringLiteral("shareFile.user"), store::recordValue(user)) &&
                  store::Predicate::contains(QStringLiteral("shareFile.file.locales"), locale->objectID()) &&
                  store::Predicate::equal(QStringLiteral("synced"), true) && unsetOr(QStringLiteral("read"), false));
    const std::vector<ShareLink*> links = store::records::defaultContext().fetch<ShareLink>(request);
    dispatch::Group group;
    for (ShareLink* link : links) {
        group.enter();
        const store::ObjectID id = link->objectID();
        InterfaceManager::sharedInstance().getReadStatusForShareLink(
            link,
            [this, group, id]() mutable {
                ShareLink* polled = store::records::defaultContext().existing<ShareLink>(id);
                if (polled && polled->read()) {
                    cancelLocalNotificationForShareLink(polled);
                }
                group.leave();
            },
            [group](const Error&) mutable { group.leave(); });
    }
    group.notify(dispatch::mainQueue(), [completion] {
        if (completion) {
            completion();
        }
    });
}

void LinkBasketManager::createLocalNotificationForShareLink(ShareLink* link) {
    if (!link || link->uuid().isEmpty()) {
        return;
    }
    // The settings screen offers 1 to 30 days; a value outside (an old or damaged settings file) is held to that range
    // rather than reminding at once or never.
    const int days = qBound(kMinReminderDays,
                            int(SettingsManager::sharedInstance().numberSettingInGroup(
                                settingkeys::kFileSharingGroup, settingkeys::kUnreadShareLinksDays)),
                            kMaxReminderDays);
    const QDateTime due = link->date().addSecs(qint64(days) * kSecondsPerDay);
    link->setReminderDue(due);
    lookup::saveLogged(store::records::defaultContext());
    if (isSessionUsersLink(link)) {
        addReminder(link, due);
    }
}

bool LinkBasketManager::isSessionUsersLink(const ShareLink* link) {
    const ShareFile* item = link ? link->shareFile() : nullptr;
    const User* owner = item ? item->user() : nullptr;
    const User* current = AccountManager::currentUser();
    return owner && current && owner->objectID() == current->objectID() && !UserSession::isLoggedOut();
}

void LinkBasketManager::withdrawArmedReminders() {
    m_armedUser = {};
    if (m_armed.isEmpty()) {
        return;
    }
    const QStringList identifiers(m_armed.cbegin(), m_armed.cend());
    m_armed.clear();
    device::UserNotificationCenter& center = device::UserNotificationCenter::shared();
    center.removePendingNotificationRequests(identifiers);
    center.removeDeliveredNotifications(identifiers);
}

void LinkBasketManager::addReminder(ShareLink* link, const QDateTime& due) {
    followFiredReminders();
    const ShareFile* item = link->shareFile();
    const QString title = item ? item->customTitle() : QString();
    const QString recipients = link->recipients().trimmed();
    device::NotificationRequest request;
    request.content.identifier = link->uuid();
    request.content.title = text("REMINDER", "Reminder");
    // A mail may go out without To recipients (they were left empty or typed into the mail itself).
    request.content.body =
        recipients.isEmpty()
            ? LanguageSwitcher::fillIn(
                  text("REMINDER_MESSAGE_NO_RECIPIENT", "The shared link for '%@' has not been opened yet."), {title})
            : LanguageSwitcher::fillIn(
                  text("REMINDER_MESSAGE", "The shared link for '%@' has not been opened yet by '%@'."),
                  {title, recipients});
    device::UserNotificationCenter& center = device::UserNotificationCenter::shared();
    if (item && item->user()) {
        m_armedUser = item->user()->objectID();
    }
    m_armed.insert(link->uuid());
    request.badge = center.applicationIconBadgeNumber() + 1;
    const QDateTime local = due.toLocalTime();
    request.trigger.date = local.date();
    request.trigger.time = local.time();
    const device::CalendarTrigger trigger = request.trigger;
    center.addNotificationRequest(request, [trigger](const std::optional<Error>& error) {
        if (error) {
            LOG_ERROR(error->logText());
            return;
        }
        LOG_INFO(QStringLiteral("adding NotificationRequest succeeded!"));
        LOG_INFO(QStringLiteral("trigger notification: %1")
                     .arg(trigger.nextTriggerDate().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
    });
}

void LinkBasketManager::followFiredReminders() {
    if (m_firedConnection) {
        return;
    }
    // A shown reminder is done with: it must not come again after the next start.
    m_firedConnection =
        QObject::connect(&device::UserNotificationCenter::shared(), &device::UserNotificationCenter::requestFired,
                         &device::UserNotificationCenter::shared(), [](const QString& identifier) {
                             if (!store::Store::defaultStore()) {
                                 return;
                             }
                             store::FetchRequest request = ShareLink::fetchRequest();
                             request.where(store::Predicate::equal(QStringLiteral("uuid"), identifier) &&
                                           store::Predicate::isNotNull(QStringLiteral("reminderDue")));
                             bool changed = false;
                             for (ShareLink* link : store::records::defaultContext().fetch<ShareLink>(request)) {
                                 link->setReminderDue({});
                                 changed = true;
                             }
                             if (changed) {
                                 lookup::saveLogged(store::records::defaultContext());
                             }
                         });
}

void LinkBasketManager::rearmReminders() {
    User* user = UserSession::isLoggedOut() ? nullptr : AccountManager::currentUser();
    if (!user || user->objectID() != m_armedUser) {
        withdrawArmedReminders();
    }
    if (!user || !store::Store::defaultStore()) {
        return;
    }
    m_armedUser = user->objectID();
    // Only the user's own links: another user's reminders wait in the store for that user's login.
    store::FetchRequest request = ShareLink::fetchRequest();
    request
        .where(store::Predicate::isNotNull(QStringLiteral("reminderDue")) &&
               store::Predicate::equal(QStringLiteral("shareFile.user"), store::recordValue(user)))
        .sortedBy(QStringLiteral("reminderDue"));
    bool changed = false;
    for (ShareLink* link : store::records::defaultContext().fetch<ShareLink>(request)) {
        if (link->read() || link->uuid().isEmpty()) {
            link->setReminderDue({});
            changed = true;
            continue;
        }
        addReminder(link, link->reminderDue());
    }
    if (changed) {
        lookup::saveLogged(store::records::defaultContext());
    }
}

void LinkBasketManager::cancelLocalNotificationForShareLink(ShareLink* link) {
    if (!link || link->uuid().isEmpty()) {
        return;
    }
    device::UserNotificationCenter& center = device::UserNotificationCenter::shared();
    center.removePendingNotificationRequests({link->uuid()});
    center.removeDeliveredNotifications({link->uuid()});
    m_armed.remove(link->uuid());
    if (link->reminderDue().isValid()) {
        link->setReminderDue({});
        lookup::saveLogged(store::records::defaultContext());
    }
}

void LinkBasketManager::holdBackShareLink(const ShareLink* link) {
    if (link) {
        m_heldBack.insert(link->objectID());
    }
}

void LinkBasketManager::releaseShareLink(const ShareLink* link) {
    if (link) {
        m_heldBack.remove(link->objectID());
    }
}

void LinkBasketManager::_reset() {
    m_heldBack.clear();
    ++m_generation;
    m_mailComposer.reset();
    m_syncRunning = false;
    m_syncAgain = false;
    m_running.clear();
    m_waiting.clear();
    m_clock = nullptr;
    QObject::disconnect(m_firedConnection);
    m_firedConnection = {};
    m_armedUser = {};
    m_armed.clear();
}
