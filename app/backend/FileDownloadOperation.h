#pragma once

#include "platform/core/Dispatch.h"
#include "platform/core/Error.h"
#include "platform/core/Group.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Operation.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace net {
class HttpClient;
}

// Brings one document onto the device as a unit of work on the download queue: the document file, its cover and
// its per-file resources, fetched in parallel into the document's own folder "<Documents>/<cmsID>". Each answer is
// streamed to a temporary file in that folder and moved over the stored copy only when it arrived whole and is not
// empty, so a failed or cut transfer never costs the copy the device already has. The stored paths are recorded in
// relative form; the document is marked downloaded only when every part arrived, except for the cover: a document
// without one, or whose cover could not be had, is still downloaded, and the shelves fetch a missing cover again
// when they show it.
//
// A transfer is held to the app's download limits (DownloadLimits): it runs as long as bytes keep coming, may not bring
// more than the server declared for the item (with a small margin, after decoding), and must leave the disk's reserve
// free, which is looked for before it starts. A transfer stopped by them fails like any other, and the stored copy
// stays.
//
// The server answers an expired token with an empty 2xx answer. Such an answer renews the token (one renewal at a
// time across all operations) and repeats the transfer, at most three transfers per item. The token goes only to
// the content server itself: a cover or resource address on another host is fetched without it.
//
// Every block and notification runs on the main thread. Exactly one of three ends is reported: success (progress
// 1.0, then the completion block), failure (progress 1.0, the error notification, then the error block), or
// cancellation (the cancelled block only; nothing is marked downloaded, no notification). Progress reaches 1.0
// once, at the end; the transfers' own fractions of exactly 1.0 are not passed on.
class FileDownloadOperation final : public dispatch::Operation {
public:
    using ProgressBlock = std::function<void(double progress)>;
    using ErrorBlock = std::function<void(const Error& error)>;

    // The operation's final error.
    inline static constexpr char kErrorDomain[] = "QVFileDownload";
    inline static constexpr int kErrorCode = -100;
    // An item that kept answering empty.
    inline static constexpr char kRetryErrorDomain[] = "Sync";
    inline static constexpr int kTooManyRetriesCode = 100;
    // An address on another host answered empty: no token went there, so a renewal cannot help.
    inline static constexpr int kEmptyForeignAnswerCode = 101;
    // A renewal whose login answered without a token.
    inline static constexpr char kTokenErrorDomain[] = "QV";
    inline static constexpr int kTokenRefreshErrorCode = -1;

    // User-info keys of the notifications.
    inline static constexpr char kProgressKey[] = "progress";
    inline static constexpr char kErrorKey[] = "error";
    inline static constexpr char kFileIDKey[] = "fileID";

    // Transfer results are handled on `dispatchQueue` (the global queue when null); the HTTP client is made here,
    // on the deployment's server address.
    FileDownloadOperation(qint64 fileID, std::function<void()> completion, ProgressBlock progress, ErrorBlock error,
                          dispatch::Queue* dispatchQueue = nullptr, std::function<void()> cancelled = nullptr);
    ~FileDownloadOperation() override;

    qint64 fileID() const { return m_fileID; }

    // Stops the running transfers; the operation then ends as cancelled. Before the operation started, the
    // cancelled block is reported at once.
    void cancel() override;

    // "kFDOProgressNotification_<id>" and "kFDOErrorNotification_<id>"; empty without an id.
    static QString notificationNameForProgressChangeForFileWithID(std::optional<qint64> fileID);
    static QString notificationNameForErrorForFileWithID(std::optional<qint64> fileID);
    // Registrations on the default notification centre; they also end when `observer` is destroyed.
    static core::ObserverId addObserverForProgressChangeForFileWithID(qint64 fileID, QObject* observer,
                                                                      core::NotificationCenter::Handler handler);
    // The same registration for screens: `onProgress` gets the fraction, always on the main thread.
    static core::ObserverId addMainThreadObserverForProgressOfFileWithID(qint64 fileID, QObject* observer,
                                                                         std::function<void(double)> onProgress);
    static void removeObserverForProgressChangeForFileWithID(qint64 fileID, QObject* observer);
    static core::ObserverId addObserverForErrorsForFileWithID(qint64 fileID, QObject* observer,
                                                              core::NotificationCenter::Handler handler);
    static void removeObserverForErrorsForFileWithID(qint64 fileID, QObject* observer);

    // A stored copy a viewer shows (absolute path) is never written while it is held: a new download of its
    // document goes to a new name in the document's folder, and the record moves to that name. The viewer releases
    // the copy when it closes; a copy the record no longer names then goes. Any thread.
    static void holdOpenFile(const QString& path);
    static void releaseOpenFile(const QString& path, const QString& storedPathNow);
    static bool isHeldOpen(const QString& path);

protected:
    void main() override;

private:
    struct Item;
    struct StoredItem;
    enum class End { Success, Failure, Cancelled };

    std::shared_ptr<FileDownloadOperation> self();
    // The parts; each leaves `group` exactly once unless the operation ends by cancellation first.
    void downloadFile(const StoredItem& stored, dispatch::Group group);
    void downloadThumbnail(const StoredItem& stored, dispatch::Group group);
    void downloadResources(const std::vector<StoredItem>& resources, dispatch::Group group);
    template <typename Record>
    void downloadSingle(const StoredItem& stored, dispatch::Group group, const QString& kind);
    // The transfer of one stored item, or nullptr when it has no address (which fails the operation unless the item
    // is optional).
    std::shared_ptr<Item> startItem(const StoredItem& stored, const QString& kind, bool optional = false);
    void join();

    void downloadItem(std::shared_ptr<Item> item, int retryCount);
    // `lengthChecked`: the answer announced its length and the client held it to it.
    void itemTransferEnded(const std::shared_ptr<Item>& item, int retryCount, const QString& partial,
                           const std::optional<Error>& error, bool lengthChecked);
    void renewTokenAndRetry(std::shared_ptr<Item> item, int retryCount);
    void failItem(const std::shared_ptr<Item>& item, const Error& error);

    // Where an item is stored: its previous file when there is one outside the temporary folder, else a new name
    // in the document's folder. Nothing when that folder cannot be made.
    std::optional<QString> savePathFor(const QString& previousStoredPath, const QString& address);
    std::optional<QString> itemDirectory();
    QString tokenSuffix();
    Error missingAddressError() const;
    Error finalError() const;

    void reportProgress(double progress);
    // The one end of the operation; later calls do nothing.
    void end(End how);

    qint64 m_fileID;
    std::function<void()> m_completionBlock;
    ProgressBlock m_progressBlock;
    ErrorBlock m_errorBlock;
    std::function<void()> m_cancelledBlock;
    dispatch::Queue* m_dispatchQueue;
    // Shared with the other downloads running at the same time.
    std::shared_ptr<net::HttpClient> m_sessionManager;

    std::atomic<bool> m_mainStarted{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_errorOccured{false};
    QString m_title;

    mutable std::mutex m_mutex;
    std::set<quint64> m_tasks;
    std::optional<QString> m_token;
    std::optional<QString> m_itemDirectory;
    std::optional<Error> m_lastError;
};

Q_DECLARE_METATYPE(FileDownloadOperation*)
