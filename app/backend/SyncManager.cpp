/*
 * Runs the document downloads and the timed automatic sync for the logged-in user. Single
 * downloads go through downloadFileWithID into a dispatch::OperationQueue. m_filesInQueue and
 * m_errorDictionary, guarded by m_queueLock, record what waits and what failed, and dequeue takes
 * an id off and tells the dequeue observers from the main queue. A batch first renews the token,
 * then walks the category tree with its own stack and queues each document that needs a download,
 * and a dispatch::Group gives a single completion when all of them have ended. The automatic sync
 * re-arms a clock timer after every step, and stop, which a logout also triggers, cancels queued
 * work and clears both lists.
 */
#include "app/backend/SyncManager.h"

#include "app/backend/FileDownloadOperation.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/migrations/RemoveDuplicateFiles.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Group.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/device/IdleTimer.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

using store::Predicate;

// What a batch selects: the documents a filter keeps, or those whose title holds a keyword.
struct SyncManager::Selection {
    // byKeyword picks which field counts: filterType when false, keyword when true. The other
    // field is ignored.
    bool byKeyword = false;
    int filterType = FileCategory::kFilterAll;
    QString keyword;

    // The Selection only chooses which pair of FileCategory queries runs, and the category itself
    // answers them.
    std::vector<File*> files(const FileCategory* category) const {
        return byKeyword ? category->filteredFilesWithKeyword(keyword)
                         : category->filteredFilesWithFilterType(filterType);
    }
    std::vector<FileCategory*> subcategories(const FileCategory* category) const {
        return byKeyword ? category->filteredSubcategoriesWithKeyword(keyword)
                         : category->filteredSubcategoriesWithFilterType(filterType);
    }
};

namespace {

// Hands a block to the main queue so that every caller's block runs there and never inside the caller's own call.
void onMain(std::function<void()> block) {
    // A null block is dropped, not queued.
    if (block) {
        dispatch::mainQueue().async(std::move(block));
    }
}

}  // namespace

// m_context is the receiver of the logout observer below and of the queue's count signal in
// ensureQueue.
SyncManager::SyncManager() : m_context(std::make_unique<QObject>()) {
    // The automatic sync and the downloads run for the user who is logged in; a logout ends them.
    core::NotificationCenter::defaultCenter().addObserver(m_context.get(), UserSession::endNotification(),
                                                          [this](const core::Notification&) {
                                                              // stopAutoSync cancels only the pending timer, and
                                                              // stop cancels the running downloads and clears the
                                                              // queue lists, so a logout needs both calls.
                                                              stopAutoSync();
                                                              stop();
                                                          });
}

SyncManager::~SyncManager() {
    // The timer is cancelled on the clock that scheduled it: the injected clock when one is set,
    // else the system clock.
    if (m_autoSyncTimer) {
        (m_clock ? *m_clock : dispatch::Clock::system()).cancel(*m_autoSyncTimer);
    }
    // The queue's signals must not reach a manager that is gone.
    m_context.reset();
    if (m_downloadQueue) {
        m_downloadQueue->cancelAllOperations();
    }
}

std::shared_ptr<SyncManager> SyncManager::sharedInstance() {
    // Created once, on the first call, inside a shared_ptr. startAutoSync and the callbacks rely
    // on shared_from_this and weak_from_this, which need shared ownership.
    static const std::shared_ptr<SyncManager> instance = std::make_shared<SyncManager>();
    return instance;
}

// ---- Automatic sync ----

void SyncManager::setClock(dispatch::Clock* clock) {
    // A pending timer is cancelled on the old clock before the swap, because the new clock cannot
    // cancel it. The automatic sync then stays off until startAutoSync is called again.
    if (m_autoSyncTimer) {
        (m_clock ? *m_clock : dispatch::Clock::system()).cancel(*m_autoSyncTimer);
        m_autoSyncTimer.reset();
    }
    m_clock = clock;
}

void SyncManager::setFreeSpaceProbe(FreeSpaceProbe probe) {
    m_freeSpaceProbe = std::move(probe);
}

bool SyncManager::diskSpaceAvailableForSize(quint64 bytes) const {
    // When a probe is set, it alone decides; otherwise the protected file manager answers.
    return m_freeSpaceProbe ? m_freeSpaceProbe(bytes)
                            : QVProtectedFileManager::sharedInstance().diskSpaceAvailableForSize(bytes);
}

void SyncManager::startAutoSync() {
    dispatch::Clock& clock = m_clock ? *m_clock : dispatch::Clock::system();
    // Starting again replaces any pending timer, so only one automatic-sync timer is pending at a
    // time.
    if (m_autoSyncTimer) {
        clock.cancel(*m_autoSyncTimer);
        m_autoSyncTimer.reset();
    }
    // The interval is read again on every arming, so a changed setting applies from the next
    // arming on. Example: 30 makes the step fire 30 minutes later.
    const auto minutes = static_cast<qint64>(
        SettingsManager::sharedInstance().numberSettingInGroup(settingkeys::kSyncGroup, settingkeys::kSyncInterval));
    // An interval of nothing would fire again at once, for ever.
    if (minutes <= 0) {
        LOG_WARN(QStringLiteral("Auto sync not scheduled: the interval is %1 minutes").arg(minutes));
        return;
    }
    // The timer holds only a weak pointer, so a destroyed manager is simply skipped when the timer
    // fires.
    std::weak_ptr<SyncManager> weak = shared_from_this();
    m_autoSyncTimer = clock.callAfter(std::chrono::minutes(minutes), [weak] {
        if (const std::shared_ptr<SyncManager> self = weak.lock()) {
            // The fired timer is forgotten first, so the startAutoSync that every step ends in
            // does not try to cancel it.
            self->m_autoSyncTimer.reset();
            self->autoSyncStep();
        }
    });
}

void SyncManager::stopAutoSync() {
    if (m_autoSyncTimer) {
        (m_clock ? *m_clock : dispatch::Clock::system()).cancel(*m_autoSyncTimer);
        m_autoSyncTimer.reset();
    }
}

void SyncManager::autoSyncStep() {
    // While isSyncActive answers true, the step only re-arms, which retries one interval later.
    if (isSyncActive()) {
        startAutoSync();
        return;
    }
    // A disabled automatic sync or the lack of WLAN also re-arms, so the setting and the
    // connection are checked again every interval.
    if (!SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kSyncGroup, settingkeys::kAutoSync) ||
        !InterfaceManager::isReachableViaWLAN()) {
        startAutoSync();
        return;
    }
    // The flag is set before the fetch, because downloadCategory checks free disk space only while
    // it is true.
    m_isAutoSyncActive = true;
    LOG_INFO(QStringLiteral("Auto sync started"));
    std::weak_ptr<SyncManager> weak = shared_from_this();
    getDataForSyncWithCompletionBlock(
        [weak] {
            const std::shared_ptr<SyncManager> self = weak.lock();
            if (!self) {
                return;
            }
            User* user = AccountManager::currentUser();
            Locale* locale = LocaleManager::getCurrentLocale();
            // Fetches the current user's file states for documents in the current locale that are
            // not downloaded or are marked pretendDeletion. Without a user or a locale, the list
            // stays empty and the step ends with no downloads.
            std::vector<FileState*> missing;
            if (user != nullptr && locale != nullptr) {
                missing = store::records::defaultContext().fetch<FileState>(FileState::fetchRequest().where(
                    Predicate::equal(QStringLiteral("user"), QVariant::fromValue(user->objectID())) &&
                    Predicate::contains(QStringLiteral("file.locales"), locale->objectID()) &&
                    (Predicate::equal(QStringLiteral("file.downloaded"), false) ||
                     Predicate::equal(QStringLiteral("pretendDeletion"), true))));
            }
            if (missing.empty()) {
                self->finishAutoSync(QStringLiteral("No auto sync needed"), false);
                return;
            }
            // The sync screen switches to its in-progress buttons only when there is something to
            // download, which matches finishAutoSync switching back only when hadDownloads is
            // true.
            if (self->m_syncScreen != nullptr) {
                self->m_syncScreen->setupButtonsForSyncInProgress(true);
            }
            // The completion comes once the whole kFilterAll batch has ended, and finishAutoSync
            // then re-arms the timer.
            self->downloadAllFilesWithFilter(FileCategory::kFilterAll, [weak] {
                if (const std::shared_ptr<SyncManager> manager = weak.lock()) {
                    manager->finishAutoSync(QStringLiteral("Auto sync finished"), true);
                }
            });
        },
        nullptr,
        [weak](const Error& error) {
            // A failed fetch clears the flag, logs the error and re-arms, so the next interval
            // tries again.
            if (const std::shared_ptr<SyncManager> self = weak.lock()) {
                self->m_isAutoSyncActive = false;
                LOG_ERROR(error.logText());
                self->startAutoSync();
            }
        });
}

// Every ending re-arms the timer, so the cycle continues until stopAutoSync cancels it.
void SyncManager::finishAutoSync(const QString& message, bool hadDownloads) {
    m_isAutoSyncActive = false;
    LOG_INFO(message);
    if (hadDownloads && m_syncScreen != nullptr) {
        m_syncScreen->setupButtonsForSyncInProgress(false);
    }
    startAutoSync();
}

void SyncManager::getDataForSyncWithCompletionBlock(VoidBlock completion, ProgressBlock progress, ErrorBlock failure) {
    InterfaceManager& client = InterfaceManager::sharedInstance();
    // Duplicates are removed after a successful fetch and before the caller's completion, so the
    // caller already sees the cleaned store. Null blocks are skipped in each of the three answers.
    client.getAllFilesForSync(
        [completion = std::move(completion)] {
            RemoveDuplicateFiles::removeDuplicateFilesAndCategories(
                InterfaceManager::sharedInstance().timestampManager());
            if (completion) {
                completion();
            }
        },
        [progress = std::move(progress)](double fraction) {
            if (progress) {
                progress(fraction);
            }
        },
        [failure = std::move(failure)](const Error& error) {
            if (failure) {
                failure(error);
            }
        });
}

bool SyncManager::isActive() const {
    return m_isActive;
}

void SyncManager::stop() {
    // The cancel flag is raised first; the category walks and file loops check it and stop
    // queuing.
    m_shouldCancelSync = true;
    cancelReset();
    m_isActive = false;
    m_isAutoSyncActive = false;
    // A category sync of the old data must not go on either.
    InterfaceManager::sharedInstance().cancelAllFilesSync();
    // The lists are cleared only while the queue holds operations. With an empty queue, both
    // m_filesInQueue and m_errorDictionary are left as they are.
    if (m_downloadQueue && m_downloadQueue->operationCount() > 0) {
        m_downloadQueue->cancelAllOperations();
        std::vector<qint64> dropped;
        {
            const std::lock_guard lock(m_queueLock);
            // The ids are taken under the lock and announced after it is released. An id queued
            // twice is announced twice.
            dropped = m_filesInQueue.takeAll();
            m_errorDictionary.clear();
        }
        device::setIdleTimerDisabled(false);
        announceDequeued(dropped);
    }
}

void SyncManager::addDequeueObserver(QObject* receiver, std::function<void(qint64 cmsID)> observer) {
    // Entries whose receiver is gone are pruned on every add, so the list does not grow with dead
    // entries.
    std::erase_if(m_dequeueObservers, [](const DequeueObserver& entry) { return !entry.receiver; });
    m_dequeueObservers.push_back({receiver, std::move(observer)});
}

void SyncManager::announceDequeued(const std::vector<qint64>& ids) {
    // With no ids or no observers, nothing is posted to the main queue.
    if (ids.empty() || m_dequeueObservers.empty()) {
        return;
    }
    std::weak_ptr<SyncManager> weak = weak_from_this();
    // Told from the main queue, after the caller's own step is done.
    onMain([weak, ids] {
        const std::shared_ptr<SyncManager> self = weak.lock();
        if (!self) {
            return;
        }
        // The observers are copied, so an observer that adds another during the call does not
        // disturb the loop.
        const std::vector<DequeueObserver> observers = self->m_dequeueObservers;
        for (const DequeueObserver& entry : observers) {
            for (const qint64 id : ids) {
                // The receiver is checked before every call, so a receiver destroyed by an earlier
                // call gets no more calls.
                if (entry.receiver && entry.observer) {
                    entry.observer(id);
                }
            }
        }
    });
}

// Only true stops the work; false just clears the flag for the next walk.
void SyncManager::setShouldCancelSync(bool cancel) {
    m_shouldCancelSync = cancel;
    if (cancel) {
        stop();
    }
}

void SyncManager::deleteRemovedFilesWithCompletionBlock(VoidBlock completion) {
    if (completion) {
        completion();
    }
}

void SyncManager::sendReadConfirmationForUnsyncedFiles() {
    // A second call while a round is sending returns at once, so no confirmation is sent twice at
    // the same time.
    if (m_sendingReadConfirmationsInProgress) {
        return;
    }
    // Selects documents that need a read confirmation, have a confirmation date and have not been
    // confirmed yet.
    const std::vector<File*> files = store::records::findAll<File>(
        store::Predicate::equal("needsReadConfirmation", true) &&
        store::Predicate::equal("didSendReadConfirmation", false) && store::Predicate::isNotNull("confirmationDate"));
    if (files.empty()) {
        return;
    }
    LOG_INFO(QStringLiteral("Start sending read confirmations for %1 files").arg(files.size()));
    m_sendingReadConfirmationsInProgress = true;
    dispatch::Group group;
    InterfaceManager& client = InterfaceManager::sharedInstance();
    for (File* file : files) {
        // Each request enters the group once, and both its success and its failure leave, so the
        // flag is cleared on the main queue after every request has answered either way.
        group.enter();
        client.sendReadConfirmationForFile(
            file, [group]() mutable { group.leave(); }, [group](const Error&) mutable { group.leave(); });
    }
    std::weak_ptr<SyncManager> weak = weak_from_this();
    group.notify(dispatch::mainQueue(), [weak] {
        if (const std::shared_ptr<SyncManager> self = weak.lock()) {
            self->m_sendingReadConfirmationsInProgress = false;
        }
    });
}

// ---- The download queue ----

void SyncManager::ensureQueue() {
    // The queue is created lazily, once, and allows kMaxConcurrentDownloads downloads at a time.
    if (m_downloadQueue) {
        return;
    }
    m_downloadQueue = std::make_unique<dispatch::OperationQueue>(kMaxConcurrentDownloads);
    // The queue sends its count on the main thread, read when it is sent, so the badge ends with the real count.
    QObject::connect(m_downloadQueue.get(), &dispatch::OperationQueue::operationCountChanged, m_context.get(),
                     [this](int count) { showBadge(count); });
}

void SyncManager::showBadge(int count) {
    if (m_badge != nullptr) {
        // A count of 0 clears the badge, so the badge never shows "0".
        m_badge->setSyncBadgeValue(count == 0 ? QString() : QString::number(count));
    }
}

void SyncManager::dequeue(qint64 cmsID) {
    bool empty = false;
    {
        const std::lock_guard lock(m_queueLock);
        // An id that is not queued returns without an announcement. So a cancel followed by the
        // operation's own failure announces only as many times as the id was queued.
        if (!m_filesInQueue.remove(cmsID)) {
            return;
        }
        empty = m_filesInQueue.empty();
    }
    // The active flag and the idle timer change only when the last entry goes.
    if (empty) {
        m_isActive = false;
        device::setIdleTimerDisabled(false);
    }
    announceDequeued({cmsID});
}

void SyncManager::downloadFileWithID(qint64 cmsID, VoidBlock completion, ProgressBlock progress, ErrorBlock failure,
                                     VoidBlock cancelled) {
    {
        const std::lock_guard lock(m_queueLock);
        // The id is pushed even when it is already queued, so each ending takes one entry off. An
        // old error is dropped, so a retry starts with none.
        m_filesInQueue.push(cmsID);
        m_errorDictionary.erase(cmsID);
    }
    ensureQueue();
    m_isActive = true;
    // The idle timer is disabled while downloads exist, and it is enabled again once dequeue
    // empties the list or stop clears it.
    device::setIdleTimerDisabled(true);

    std::weak_ptr<SyncManager> weak = weak_from_this();
    // The operation calls its blocks on the main thread.
    auto operation = std::make_shared<FileDownloadOperation>(
        cmsID,
        [weak, cmsID, completion = std::move(completion)] {
            if (const std::shared_ptr<SyncManager> self = weak.lock()) {
                self->dequeue(cmsID);
            }
            if (completion) {
                completion();
            }
        },
        std::move(progress),
        [weak, cmsID, failure = std::move(failure)](const Error& error) {
            if (const std::shared_ptr<SyncManager> self = weak.lock()) {
                self->dequeue(cmsID);
                // The error is stored after the dequeue. A failed document is then no longer
                // queued, but errorForFile answers true until a retry or a removal.
                const std::lock_guard lock(self->m_queueLock);
                self->m_errorDictionary[cmsID] = error;
            }
            if (failure) {
                failure(error);
            }
        },
        nullptr,
        // Cancelling is done by a stop or cancelDownloadForFileWithID, which already took the id off the list.
        [cancelled = std::move(cancelled)] {
            if (cancelled) {
                cancelled();
            }
        });
    m_downloadQueue->addOperation(operation);
}

void SyncManager::cancelDownloadForFileWithID(qint64 cmsID) {
    if (!m_downloadQueue) {
        return;
    }
    // Only the first operation for this id is cancelled, and the dequeue below takes off a single
    // entry.
    for (const std::shared_ptr<dispatch::Operation>& operation : m_downloadQueue->operations()) {
        const auto* download = dynamic_cast<const FileDownloadOperation*>(operation.get());
        if (download != nullptr && download->fileID() == cmsID) {
            operation->cancel();
            break;
        }
    }
    {
        const std::lock_guard lock(m_queueLock);
        m_errorDictionary.erase(cmsID);
    }
    // The cancelled block does not dequeue, so it is done here.
    dequeue(cmsID);
}

bool SyncManager::isInDownloadQueueWithFileID(qint64 cmsID) const {
    const std::lock_guard lock(m_queueLock);
    return m_filesInQueue.contains(cmsID);
}

std::vector<qint64> SyncManager::filesInQueue() const {
    const std::lock_guard lock(m_queueLock);
    return m_filesInQueue.list();
}

bool SyncManager::errorForFile(qint64 cmsID) const {
    return storedErrorForFile(cmsID).has_value();
}

std::optional<Error> SyncManager::storedErrorForFile(qint64 cmsID) const {
    const std::lock_guard lock(m_queueLock);
    const auto found = m_errorDictionary.find(cmsID);
    return found == m_errorDictionary.end() ? std::nullopt : std::optional<Error>(found->second);
}

void SyncManager::removeErrorForFileWithID(qint64 cmsID) {
    const std::lock_guard lock(m_queueLock);
    m_errorDictionary.erase(cmsID);
}

void SyncManager::removeErrorForFile(const File* file) {
    // A file without a cmsID has no entry to remove.
    if (file != nullptr && file->cmsID()) {
        removeErrorForFileWithID(*file->cmsID());
    }
}

int SyncManager::errorCount() const {
    const std::lock_guard lock(m_queueLock);
    return static_cast<int>(m_errorDictionary.size());
}

// ---- Batches ----

bool SyncManager::needsDownload(File* file) const {
    // Example: a downloaded, current document that the current user marked pretendDeletion still
    // counts as needing a download.
    if (!file->downloaded() || file->updateAvailable()) {
        return true;
    }
    const FileState* state = file->fileStateForCurrentUser();
    return state != nullptr && state->pretendDeletion();
}

void SyncManager::downloadAllFilesWithFilter(int filterType, VoidBlock completion, FileCompletion fileCompletion) {
    auto selection = std::make_shared<Selection>();
    selection->filterType = filterType;
    downloadAll(selection, std::move(completion), std::move(fileCompletion));
}

void SyncManager::downloadAllFilesWithKeyword(const QString& keyword, VoidBlock completion,
                                              FileCompletion fileCompletion) {
    auto selection = std::make_shared<Selection>();
    selection->byKeyword = true;
    selection->keyword = keyword;
    downloadAll(selection, std::move(completion), std::move(fileCompletion));
}

void SyncManager::downloadAll(const std::shared_ptr<Selection>& selection, VoidBlock completion,
                              FileCompletion fileCompletion) {
    const QString username = KeychainBridge::username();
    const QString password = KeychainBridge::password();
    std::weak_ptr<SyncManager> weak = weak_from_this();
    // The login generation is taken before the token request, so an answer that arrives after a
    // logout or a new login can be recognised.
    const std::uint64_t asked = UserSession::loginGeneration();
    // Exactly one of the two blocks below answers; each ends the batch, with or without downloads.
    InterfaceManager::sharedInstance().renewTokenWithUsername(
        username, password,
        [weak, selection, completion, fileCompletion, username, password, asked](const std::optional<QString>& token,
                                                                                 const std::optional<QString>&) {
            // Both answers move to the main queue before they touch the keychain or the store.
            onMain([weak, selection, completion, fileCompletion, username, password, token, asked] {
                const std::shared_ptr<SyncManager> self = weak.lock();
                // The token is of the login it was asked in; after a logout or another login it is not kept.
                if (!self || !token || token->isEmpty() || UserSession::loginSupersededSince(asked)) {
                    LOG_ERROR(QStringLiteral("Token was empty"));
                    if (completion) {
                        completion();
                    }
                    return;
                }
                // The renewed token is stored with the credentials before any walk starts.
                KeychainBridge::saveUsername(username, password, *token);
                // The roots' filter answers serve the walks below them too.
                const FileCategory::TreeBuildScope scope;
                const std::vector<FileCategory*> roots =
                    selection->byKeyword ? FileCategory::filteredRootCategoriesWithKeyword(
                                               selection->keyword, &store::records::defaultContext())
                                         : FileCategory::filteredRootcategoriesWithFilterType(
                                               selection->filterType, &store::records::defaultContext());
                dispatch::Group group;
                // Roots without a cmsID are skipped, because downloadCategory looks categories up
                // by cmsID. Each root gets its own walk, and the queue check in queueCategoryFiles
                // keeps a document shared by two roots from being queued twice while it waits.
                for (FileCategory* root : roots) {
                    const std::optional<qint64> id = root->cmsID();
                    if (!id) {
                        continue;
                    }
                    group.enter();
                    self->downloadCategory(
                        *id, selection, [group]() mutable { group.leave(); }, fileCompletion);
                }
                // With no roots, notify fires at once, so the completion still comes.
                group.notify(dispatch::mainQueue(), [completion] {
                    if (completion) {
                        completion();
                    }
                });
            });
        },
        [completion](const Error& error) {
            onMain([completion, error] {
                LOG_ERROR(error.logText());
                if (completion) {
                    completion();
                }
            });
        });
}

void SyncManager::downloadFilesInCategoryWithID(qint64 categoryID, int filterType, VoidBlock completion,
                                                FileCompletion fileCompletion) {
    auto selection = std::make_shared<Selection>();
    selection->filterType = filterType;
    downloadCategory(categoryID, selection, std::move(completion), std::move(fileCompletion));
}

void SyncManager::downloadFilesInCategoryWithID(qint64 categoryID, const QString& keyword, VoidBlock completion,
                                                FileCompletion fileCompletion) {
    auto selection = std::make_shared<Selection>();
    selection->byKeyword = true;
    selection->keyword = keyword;
    downloadCategory(categoryID, selection, std::move(completion), std::move(fileCompletion));
}

void SyncManager::downloadCategory(qint64 categoryID, const std::shared_ptr<Selection>& selection, VoidBlock completion,
                                   FileCompletion fileCompletion) {
    // Every batch clears the cancel flag, so a batch started after a stop runs normally.
    m_shouldCancelSync = false;
    // The completion always comes, also when nothing starts.
    dispatch::Group group;
    // The walk holds one entry of its own, so notify cannot fire while documents are still being
    // queued, and it still fires when none are queued.
    group.enter();
    group.notify(dispatch::mainQueue(), [completion] {
        if (completion) {
            completion();
        }
    });
    auto done = [group]() mutable { group.leave(); };

    // The space check runs only during the automatic sync, and it sums every missing document of
    // the user in the current locale, not just this category.
    if (m_isAutoSyncActive) {
        const quint64 needed = neededDiskspaceForSync();
        if (!diskSpaceAvailableForSize(needed)) {
            LOG_ERROR(QStringLiteral("Not enough free space for the auto sync: %1 bytes needed").arg(needed));
            done();
            return;
        }
    }

    store::Context& context = store::records::defaultContext();
    FileCategory* category = nullptr;
    // A keyword batch matches the cmsID alone. A filter batch also requires the category to belong
    // to the current user and locale, and finds nothing without them.
    if (selection->byKeyword) {
        category = context.fetchFirst<FileCategory>(
            FileCategory::fetchRequest().where(Predicate::equal(QStringLiteral("cmsID"), categoryID)));
    } else {
        User* user = AccountManager::currentUser();
        Locale* locale = LocaleManager::getCurrentLocale();
        if (user != nullptr && locale != nullptr) {
            category = context.fetchFirst<FileCategory>(FileCategory::fetchRequest().where(
                Predicate::equal(QStringLiteral("cmsID"), categoryID) &&
                Predicate::contains(QStringLiteral("users"), user->objectID()) &&
                Predicate::equal(QStringLiteral("locale"), QVariant::fromValue(locale->objectID()))));
        }
    }
    if (category == nullptr) {
        done();
        return;
    }

    // The server's category lists may nest as deep as they like and may loop (a category listed below itself), so
    // the walk keeps its own stack and enters each category once. It goes depth first: a category's documents, then
    // each subcategory with everything below it, in order. One tree-build scope lets each level's filter query reuse
    // what the levels above it learned about the subtrees instead of testing every subtree again.
    const FileCategory::TreeBuildScope scope;
    std::unordered_set<store::ObjectID> entered;
    std::vector<FileCategory*> pending{category};
    while (!pending.empty() && !m_shouldCancelSync) {
        FileCategory* current = pending.back();
        pending.pop_back();
        // An already entered category is skipped, which is where a loop in the tree ends.
        if (!entered.insert(current->objectID()).second) {
            continue;
        }
        queueCategoryFiles(current, *selection, group, fileCompletion);
        const std::vector<FileCategory*> subcategories = selection->subcategories(current);
        // Pushed in reverse so the first subcategory is popped first. Example: A, B, C are pushed
        // as C, B, A, so A and everything below it finish before B.
        for (auto it = subcategories.rbegin(); it != subcategories.rend(); ++it) {
            // Subcategories without a cmsID are not walked.
            if ((*it)->cmsID() && !entered.count((*it)->objectID())) {
                pending.push_back(*it);
            }
        }
    }
    // Releases the walk's own entry, after every document has been queued.
    done();
}

void SyncManager::queueCategoryFiles(FileCategory* category, const Selection& selection, dispatch::Group& group,
                                     const FileCompletion& fileCompletion) {
    store::Context& context = store::records::defaultContext();
    for (File* file : selection.files(category)) {
        // A stop ends the loop even in the middle of a category.
        if (m_shouldCancelSync) {
            break;
        }
        const std::optional<qint64> fileID = file->cmsID();
        // Documents still queued are skipped, so a document reached twice is queued once.
        if (!fileID || isInDownloadQueueWithFileID(*fileID)) {
            continue;
        }
        const store::ObjectID objectID = file->objectID();
        // A current document hidden only by pretendDeletion has its flag cleared and saved, and
        // its fileCompletion is reported on the main queue. No download starts and the group is
        // not entered.
        if (file->downloaded() && !file->updateAvailable()) {
            FileState* state = file->fileStateForCurrentUser();
            if (state != nullptr && state->pretendDeletion()) {
                state->setPretendDeletion(false);
                if (const std::optional<Error> error = context.save()) {
                    LOG_ERROR(error->logText());
                }
                if (fileCompletion) {
                    onMain([fileCompletion, objectID] { fileCompletion(objectID); });
                }
            }
            continue;
        }
        // Each download enters the group once, and ended leaves it after success, failure or
        // cancellation.
        group.enter();
        auto ended = [group, fileCompletion, objectID]() mutable {
            group.leave();
            if (fileCompletion) {
                fileCompletion(objectID);
            }
        };
        // The usage event of a stored download, reported on the main queue; a failed one reports nothing.
        const QString label = TrackEvent::documentLabel(fileID, file->title());
        // Only the success path tracks the download event, and then it ends like the others.
        auto downloaded = [ended, label]() mutable {
            onMain([label] {
                TrackEvent::eventWithType(TrackEvent::kDocDownload, label, std::nullopt, QStringLiteral("SyncView"))
                    .track();
            });
            ended();
        };
        // The failure block and the cancelled block both just call ended.
        downloadFileWithID(
            *fileID, downloaded, nullptr, [ended](const Error&) mutable { ended(); }, ended);
    }
}

// ---- Space estimates ----

quint64 SyncManager::neededDiskspaceForSync() const {
    // The estimate covers all of the user's documents in the current locale, whatever the
    // categories; with no user or locale it is 0.
    User* user = AccountManager::currentUser();
    Locale* locale = LocaleManager::getCurrentLocale();
    if (user == nullptr || locale == nullptr) {
        return 0;
    }
    quint64 sum = 0;
    for (File* file : user->files()) {
        const std::vector<Locale*> locales = file->locales();
        if (std::find(locales.begin(), locales.end(), locale) == locales.end()) {
            continue;
        }
        if (!file->downloaded() || file->updateAvailable()) {
            // Example: two missing documents of 3 MB and 5 MB plus one current document sum to 8
            // MB.
            sum += file->completeFileSize();
        }
    }
    return sum;
}

quint64 SyncManager::neededSpace(const std::vector<FileCategory*>& categories, const Selection& selection) const {
    // Walked like a download (own stack, each category once, one tree-build scope), so that a loop or a deep chain
    // in the server's categories neither overflows the stack nor counts anything twice.
    const FileCategory::TreeBuildScope scope;
    std::unordered_set<store::ObjectID> entered;
    std::unordered_set<qint64> counted;
    // The roots are pushed reversed, so the first root is walked first. Null entries are skipped
    // below.
    std::vector<FileCategory*> pending(categories.rbegin(), categories.rend());
    quint64 sum = 0;
    while (!pending.empty()) {
        FileCategory* current = pending.back();
        pending.pop_back();
        if (current == nullptr || !entered.insert(current->objectID()).second) {
            continue;
        }
        for (File* file : selection.files(current)) {
            const std::optional<qint64> id = file->cmsID();
            // Documents are counted by cmsID, so one found in two categories adds its size once.
            // Example: a 4 MB document under A and B adds 4 MB.
            if (id && needsDownload(file) && counted.insert(*id).second) {
                sum += file->completeFileSize();
            }
        }
        const std::vector<FileCategory*> subcategories = selection.subcategories(current);
        for (auto it = subcategories.rbegin(); it != subcategories.rend(); ++it) {
            // Unlike the download walk, subcategories without a cmsID are entered here.
            if (!entered.count((*it)->objectID())) {
                pending.push_back(*it);
            }
        }
    }
    return sum;
}

quint64 SyncManager::neededDiskspaceForCategories(const std::vector<FileCategory*>& categories, int filterType) const {
    // A filter Selection for a one-off estimate, built on the stack because nothing outlives the
    // call.
    Selection selection;
    selection.filterType = filterType;
    return neededSpace(categories, selection);
}

quint64 SyncManager::neededDiskspaceForCategories(const std::vector<FileCategory*>& categories,
                                                  const QString& keyword) const {
    Selection selection;
    selection.byKeyword = true;
    selection.keyword = keyword;
    return neededSpace(categories, selection);
}
