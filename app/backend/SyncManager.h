#pragma once

#include "app/backend/QueuedDownloads.h"
#include "app/foundation/services/SyncControl.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/store/ObjectID.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class File;
class FileCategory;

namespace dispatch {
class Group;
class OperationQueue;
}  // namespace dispatch

// Shows the number of documents in the download queue on the sync tab; the tab bar implements it.
class SyncTabBadge {
public:
    virtual ~SyncTabBadge() = default;
    // The count as decimal text; empty clears the badge.
    virtual void setSyncBadgeValue(const QString& value) = 0;
};

// What the sync screen needs to hear from the automatic sync.
class SyncScreen {
public:
    virtual ~SyncScreen() = default;
    virtual void setupButtonsForSyncInProgress(bool inProgress) = 0;
};

// The one place that downloads documents and runs the automatic sync. It owns the download queue (one
// FileDownloadOperation per document, at most four at a time), knows which documents are queued and which last
// failed, walks category trees to queue every document that a filter or keyword selects, estimates the disk space a
// sync needs, runs the automatic sync on a timer, and re-sends pending read confirmations.
//
// A document needs a download when it is not downloaded, has an update available, or is downloaded but soft-deleted
// for the current user (then the mark is lifted instead of downloading it again).
//
// Callers use it from the main thread; every completion, error and file-completion block is called on the main
// queue. Every batch ends with exactly one completion, also when it starts nothing (no token, too little space,
// nothing to do), so that the automatic sync and the sync screen never wait for ever.
class SyncManager final : public SyncControl, public std::enable_shared_from_this<SyncManager> {
public:
    using VoidBlock = std::function<void()>;
    using ProgressBlock = std::function<void(double progress)>;
    using ErrorBlock = std::function<void(const Error& error)>;
    // Called with the store identifier of each document whose download ended or whose soft deletion was lifted.
    using FileCompletion = std::function<void(const store::ObjectID& file)>;
    // Whether the Documents folder has at least that many bytes free.
    using FreeSpaceProbe = std::function<bool(quint64 bytes)>;

    static constexpr int kMaxConcurrentDownloads = 4;

    SyncManager();
    ~SyncManager() override;

    // One instance for the process, made on first use (tests make their own with std::make_shared); the shared pointer
    // is what start-up wires in (SyncControl::setShared).
    static std::shared_ptr<SyncManager> sharedInstance();

    // ---- Automatic sync and data ----

    // (Re)arms the one-shot timer of the automatic sync: "SYNC_SETTINGS"/"SYNC_INTERVAL" minutes on the clock.
    void startAutoSync();
    // Disarms it; the next login arms it again.
    void stopAutoSync();
    // The category and document lists of the current locale, then the merge of duplicates.
    void getDataForSyncWithCompletionBlock(VoidBlock completion, ProgressBlock progress, ErrorBlock failure);

    bool isActive() const override;
    bool isAutoSyncActive() const { return m_isAutoSyncActive; }
    bool isSyncActive() const { return isActive() || isAutoSyncActive(); }
    // Cancels every queued download, a running category sync and a running reset of the data (after its current
    // step); the stored errors and the queued list are emptied when downloads were queued. The timer stays armed.
    void stop() override;
    void setShouldCancelSync(bool cancel);

    // Stops a running sync and deletes every document (with its stored files, its cover's and what the current user
    // made of it: drawings and link-basket items), category and locale on a worker, a few records per transaction,
    // so that the GUI thread stays free. Progress reaches the main queue as it goes: the documents and their covers
    // fill it towards 0.25, then 0.25, 0.5 and 0.75 after each kind, and 1.0 at the end, after which the current
    // locale is forgotten, the user logged out and the login screen shown. The sync timestamps are forgotten before
    // anything is deleted, so that a reset ended early (stop(), a logout, the app's end) leaves a store whose records
    // are each whole or gone and whose next sync fetches everything again; such a reset logs nobody out. `ended` is
    // called on the main queue once the reset is over, however it ended. A second reset while one runs starts
    // nothing and only hears `ended` at once. Answers to requests asked before the reset are dropped (their callers
    // get InterfaceManager::kDataResetCode), and list imports under way finish before anything is deleted.
    void resetDataWithProgressBlock(ProgressBlock progress, VoidBlock ended = {});
    bool isResettingData() const override { return m_reset != nullptr; }
    // Ends a running reset after its current step and waits for its worker, running meanwhile what that worker asks
    // of the main queue: for the app's end, when the event loop no longer runs. Main thread.
    void cancelResetAndWait();
    // Stops a running sync, forgets the sync timestamps, logs out and shows the login screen; the data and the
    // current locale stay.
    void resetDataTimestamps();
    // Nothing is deleted here; only the completion is called (when given).
    void deleteRemovedFilesWithCompletionBlock(VoidBlock completion);
    // Makes a new login screen of the deployment's login mode the window's root and selects the first tab; start-up
    // wires it to the shell. Main thread.
    void setLoginScreenPresenter(VoidBlock presenter) { m_loginScreenPresenter = std::move(presenter); }

    // Sends the confirmation of every document, of any user and locale, that needs one, has a confirmation date
    // and was not confirmed to the server yet. A batch under way makes this do nothing; confirmations that fail
    // stay pending for the next batch. Main thread.
    void sendReadConfirmationForUnsyncedFiles() override;
    bool isSendingReadConfirmations() const { return m_sendingReadConfirmationsInProgress; }

    SyncScreen* syncViewController() const { return m_syncScreen; }
    // Not owned; nullptr unregisters.
    void setSyncViewController(SyncScreen* screen) { m_syncScreen = screen; }
    // Not owned; nullptr unregisters. Set before the first download so the first count shows.
    void setSyncTabBadge(SyncTabBadge* badge) { m_badge = badge; }

    // ---- Downloads ----

    // Queues one document. It does not check whether it is queued already (callers ask isInDownloadQueueWithFileID).
    // Exactly one of completion, failure and `cancelled` is called, the last when a stop or
    // cancelDownloadForFileWithID ends the download.
    void downloadFileWithID(qint64 cmsID, VoidBlock completion, ProgressBlock progress, ErrorBlock failure,
                            VoidBlock cancelled = {});
    void cancelDownloadForFileWithID(qint64 cmsID);
    bool isInDownloadQueueWithFileID(qint64 cmsID) const;
    // `observer` hears, on the main thread, of each document that leaves the queued list (its download ended, was
    // cancelled or stopped), while `receiver` lives.
    void addDequeueObserver(QObject* receiver, std::function<void(qint64 cmsID)> observer);
    std::vector<qint64> filesInQueue() const;

    bool errorForFile(qint64 cmsID) const override;
    std::optional<Error> storedErrorForFile(qint64 cmsID) const;
    void removeErrorForFileWithID(qint64 cmsID);
    void removeErrorForFile(const File* file);
    int errorCount() const;

    // Every document of the current user and locale that the filter (FileCategory::FilterType) or keyword selects
    // and that needs a download. The token is renewed first.
    void downloadAllFilesWithFilter(int filterType, VoidBlock completion, FileCompletion fileCompletion = {});
    void downloadAllFilesWithKeyword(const QString& keyword, VoidBlock completion, FileCompletion fileCompletion = {});
    // The same for one category and everything below it.
    void downloadFilesInCategoryWithID(qint64 categoryID, int filterType, VoidBlock completion,
                                       FileCompletion fileCompletion = {});
    void downloadFilesInCategoryWithID(qint64 categoryID, const QString& keyword, VoidBlock completion,
                                       FileCompletion fileCompletion = {});

    // ---- Space estimates (bytes) ----

    // The documents of the current locale held by the current user that are not downloaded or have an update.
    quint64 neededDiskspaceForSync() const;
    // The documents below the categories that need a download, each counted once.
    quint64 neededDiskspaceForCategories(const std::vector<FileCategory*>& categories, int filterType) const;
    quint64 neededDiskspaceForCategories(const std::vector<FileCategory*>& categories, const QString& keyword) const;

    // ---- Collaborators (tests swap them) ----

    // The clock of the automatic sync's timer; nullptr returns to the system clock. Disarms a pending timer.
    void setClock(dispatch::Clock* clock);
    // nullptr returns to the Documents folder's file system.
    void setFreeSpaceProbe(FreeSpaceProbe probe);
    // Whether the Documents folder has `bytes` free, asked through the probe when one is set.
    bool diskSpaceAvailableForSize(quint64 bytes) const;
    // The download queue, or nullptr before the first download.
    dispatch::OperationQueue* downloadQueue() const { return m_downloadQueue.get(); }

private:
    struct Selection;
    struct ResetRun;

    // Asks a running reset of the data to end after its current step.
    void cancelReset();

    void autoSyncStep();
    void finishAutoSync(const QString& message, bool hadDownloads);
    void downloadAll(const std::shared_ptr<Selection>& selection, VoidBlock completion, FileCompletion fileCompletion);
    void downloadCategory(qint64 categoryID, const std::shared_ptr<Selection>& selection, VoidBlock completion,
                          FileCompletion fileCompletion);
    void ensureQueue();
    // Takes the id off the queued list; the last one ending lets the screen lock again.
    void dequeue(qint64 cmsID);
    void showBadge(int count);
    // Queues the documents of `category` that the selection keeps and that need a download, each joining `group`.
    void queueCategoryFiles(FileCategory* category, const Selection& selection, dispatch::Group& group,
                            const FileCompletion& fileCompletion);
    // The space the documents below `categories` that need a download take, each counted once.
    quint64 neededSpace(const std::vector<FileCategory*>& categories, const Selection& selection) const;
    bool needsDownload(File* file) const;

    std::unique_ptr<QObject> m_context;  // receiver of the queue's signals, on the main thread
    std::unique_ptr<dispatch::OperationQueue> m_downloadQueue;

    mutable std::mutex m_queueLock;
    QueuedDownloads m_filesInQueue;
    std::map<qint64, Error> m_errorDictionary;

    bool m_shouldCancelSync = false;
    bool m_isActive = false;
    bool m_isAutoSyncActive = false;
    bool m_sendingReadConfirmationsInProgress = false;

    dispatch::Clock* m_clock = nullptr;
    std::optional<dispatch::Clock::TaskId> m_autoSyncTimer;
    FreeSpaceProbe m_freeSpaceProbe;

    struct DequeueObserver {
        QPointer<QObject> receiver;
        std::function<void(qint64)> observer;
    };
    void announceDequeued(const std::vector<qint64>& ids);
    std::vector<DequeueObserver> m_dequeueObservers;

    // The reset of the data under way, shared with its worker.
    std::shared_ptr<ResetRun> m_reset;
    VoidBlock m_loginScreenPresenter;
    SyncScreen* m_syncScreen = nullptr;
    SyncTabBadge* m_badge = nullptr;
};
