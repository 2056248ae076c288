#include "app/backend/FileDownloadOperation.h"

#include "app/backend/DownloadLimits.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/RecordSaving.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/alerts/ErrorWords.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Group.h"
#include "platform/log/Log.h"
#include "platform/log/Redaction.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QNetworkReply>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <semaphore>
#include <type_traits>

namespace {

using backendrecords::saveLogged;

// One renewal at a time across all operations. Taken on a worker and given back in the login's callback on the
// main thread, so it must be a lock that any thread may release.
std::binary_semaphore& renewalPermit() {
    static std::binary_semaphore permit(1);
    return permit;
}

const QString kProgressPrefix = QStringLiteral("kFDOProgressNotification_");
const QString kErrorPrefix = QStringLiteral("kFDOErrorNotification_");

// The registrations made through the class, so that one name of one observer can be removed again.
struct Registrations {
    QMutex mutex;
    QHash<QPair<const QObject*, QString>, QList<core::ObserverId>> ids;
};

Registrations& registrations() {
    static Registrations shared;
    return shared;
}

core::ObserverId addRegistration(const QString& name, QObject* observer, core::NotificationCenter::Handler handler) {
    if (name.isEmpty() || !observer) {
        return 0;
    }
    const core::ObserverId id =
        core::NotificationCenter::defaultCenter().addObserver(observer, name, std::move(handler));
    if (id != 0) {
        QMutexLocker lock(&registrations().mutex);
        registrations().ids[{observer, name}].append(id);
    }
    return id;
}

void removeRegistration(const QString& name, QObject* observer) {
    QList<core::ObserverId> ids;
    {
        QMutexLocker lock(&registrations().mutex);
        ids = registrations().ids.take({observer, name});
    }
    for (const core::ObserverId id : ids) {
        core::NotificationCenter::defaultCenter().removeObserver(id);
    }
}

QString serverRoot() {
    return QUrl(AppSettings::cmsUrl())
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

// An address without "http://" or "https://" is a server path: it is taken from the server's root, whatever path
// the configured server address has.
QUrl resolvedAddress(const QString& address) {
    if (address.contains(QLatin1String("http://")) || address.contains(QLatin1String("https://"))) {
        return QUrl(address);
    }
    return QUrl(serverRoot() + (address.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + address);
}

int defaultPort(const QString& scheme) {
    return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
}

// Whether `url` is on the content server itself (scheme, host and port), the only place the token may go.
bool isContentServer(const QUrl& url) {
    const QUrl server(AppSettings::cmsUrl());
    const QString scheme = url.scheme().toLower();
    return server.isValid() && url.isValid() && scheme == server.scheme().toLower() &&
           url.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort(scheme)) == server.port(defaultPort(server.scheme().toLower()));
}

// The path extension of an address, everything from its first "?" cut off.
QString extensionOf(const QString& address) {
    const QString path = address.section(QLatin1Char('?'), 0, 0);
    return QFileInfo(path.section(QLatin1Char('/'), -1)).suffix();
}

// The cover's address at the width the shelves show (a cover kept on another host keeps its scheme and host).
QString coverAddress(const Thumbnail& cover) {
    return cover.thumbnailURLForWidth(300);
}

// The stored copies viewers hold open, with how many hold each.
QMutex& openFilesLock() {
    static QMutex lock;
    return lock;
}
QHash<QString, int>& openFiles() {
    static QHash<QString, int> files;
    return files;
}

// Moves `from` over `to` in one step, so readers see either the old or the new file.
bool replaceFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The file that came in for a record deleted meanwhile belongs to no one: removed, unless another record of the
// entity (a duplicate of the same document, which names the same copy) still names it.
void removeUnclaimed(store::Context& context, const QString& savePath, const QString& attribute,
                     store::FetchRequest request) {
    const QString stored = Path::getRelativePath(savePath);
    if (context.count(request.where(store::Predicate::equal(attribute, stored))) > 0) {
        return;
    }
    LOG_INFO(QStringLiteral("The record of a finished download is gone; its file goes too: %1").arg(stored));
    if (!QFile::remove(savePath) && QFileInfo::exists(savePath)) {
        LOG_ERROR(QStringLiteral("Cannot remove the file of a deleted record: %1").arg(stored));
    }
}

}  // namespace

// One item to transfer and what the part does with its outcome.
struct FileDownloadOperation::Item {
    QString address;   // as the record holds it
    QString savePath;  // absolute
    // The cover: its failure is logged and leaves it to be fetched again later, but the document still counts as
    // downloaded, so that it is not fetched again by every sync and stays on the offline shelves.
    bool optional = false;
    // The size the file list declares (0: none); an answer that ends shorter is a transfer cut short.
    qint64 declaredSize = 0;
    // What the server says the item takes on the disk (0: nothing said), which must fit before the transfer starts.
    qint64 expectedBytes = 0;
    // The largest answer taken (0: no cap).
    qint64 maxBytes = 0;
    std::function<void()> done;
    std::function<void(const Error&)> failed;
};

// What the store says about one item, read on the main thread.
struct FileDownloadOperation::StoredItem {
    QString address;
    QString storedPath;
    store::ObjectID objectID;
    qint64 declaredSize = 0;
    qint64 expectedBytes = 0;
    qint64 maxBytes = 0;
};

FileDownloadOperation::FileDownloadOperation(qint64 fileID, std::function<void()> completion, ProgressBlock progress,
                                             ErrorBlock error, dispatch::Queue* dispatchQueue,
                                             std::function<void()> cancelled)
    : m_fileID(fileID),
      m_completionBlock(std::move(completion)),
      m_progressBlock(std::move(progress)),
      m_errorBlock(std::move(error)),
      m_cancelledBlock(std::move(cancelled)),
      m_dispatchQueue(dispatchQueue ? dispatchQueue : &dispatch::globalQueue()),
      m_sessionManager(HTTPSessionFactory::sharedSessionManagerWithBaseURLString(AppSettings::cmsUrl())) {}

FileDownloadOperation::~FileDownloadOperation() = default;

std::shared_ptr<FileDownloadOperation> FileDownloadOperation::self() {
    return std::static_pointer_cast<FileDownloadOperation>(shared_from_this());
}

QString FileDownloadOperation::notificationNameForProgressChangeForFileWithID(std::optional<qint64> fileID) {
    return fileID ? kProgressPrefix + QString::number(*fileID) : QString();
}

QString FileDownloadOperation::notificationNameForErrorForFileWithID(std::optional<qint64> fileID) {
    return fileID ? kErrorPrefix + QString::number(*fileID) : QString();
}

core::ObserverId FileDownloadOperation::addObserverForProgressChangeForFileWithID(
    qint64 fileID, QObject* observer, core::NotificationCenter::Handler handler) {
    return addRegistration(notificationNameForProgressChangeForFileWithID(fileID), observer, std::move(handler));
}

core::ObserverId FileDownloadOperation::addMainThreadObserverForProgressOfFileWithID(
    qint64 fileID, QObject* observer, std::function<void(double)> onProgress) {
    // Each report is numbered as it comes. One from another thread reaches the screen later, through the main
    // queue; by then the main thread may have shown a newer one, and the older report is dropped rather than put
    // back on the screen.
    struct Order {
        std::atomic<quint64> taken{0};
        quint64 shown = 0;  // main thread
    };
    auto order = std::make_shared<Order>();
    return addObserverForProgressChangeForFileWithID(
        fileID, observer,
        [observer, order, onProgress = std::move(onProgress)](const core::Notification& notification) {
            const double progress = notification.userInfo.value(QString::fromLatin1(kProgressKey)).toDouble();
            const quint64 number = ++order->taken;
            const auto show = [order, onProgress, progress, number] {
                if (number < order->shown) {
                    return;
                }
                order->shown = number;
                onProgress(progress);
            };
            // Posted on the main thread; a post from elsewhere still reaches the screen only there.
            if (dispatch::MainQueue::isCurrent()) {
                show();
            } else {
                QMetaObject::invokeMethod(observer, show, Qt::QueuedConnection);
            }
        });
}

void FileDownloadOperation::removeObserverForProgressChangeForFileWithID(qint64 fileID, QObject* observer) {
    removeRegistration(notificationNameForProgressChangeForFileWithID(fileID), observer);
}

core::ObserverId FileDownloadOperation::addObserverForErrorsForFileWithID(qint64 fileID, QObject* observer,
                                                                          core::NotificationCenter::Handler handler) {
    return addRegistration(notificationNameForErrorForFileWithID(fileID), observer, std::move(handler));
}

void FileDownloadOperation::removeObserverForErrorsForFileWithID(qint64 fileID, QObject* observer) {
    removeRegistration(notificationNameForErrorForFileWithID(fileID), observer);
}

void FileDownloadOperation::cancel() {
    dispatch::Operation::cancel();
    std::set<quint64> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks = m_tasks;
    }
    for (const quint64 task : tasks) {
        m_sessionManager->cancel(task);
    }
    // Not started yet: nothing will run that could notice the flag.
    if (!m_mainStarted.load()) {
        end(End::Cancelled);
    }
}

void FileDownloadOperation::main() {
    m_mainStarted = true;
    if (isCancelled()) {
        end(End::Cancelled);
        finish();
        return;
    }
    StoredItem file;
    StoredItem thumbnail;
    std::vector<StoredItem> resources;
    dispatch::mainQueue().sync([&] {
        File* record = store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(m_fileID));
        if (!record) {
            return;
        }
        m_title = record->title();
        // Only the document's own size describes what its address answers: the cover is fetched scaled, and an
        // asset's size is that of its biggest form. That is still the most an asset may bring; a cover has a fixed
        // bound, as its size is not that of the scaled form.
        file = {.address = record->fileURL(),
                .storedPath = record->filePath(),
                .objectID = record->objectID(),
                .declaredSize = record->size(),
                .expectedBytes = record->size(),
                .maxBytes = DownloadLimits::maxBytesForDeclaredSize(record->size())};
        if (Thumbnail* cover = record->thumbnail()) {
            thumbnail = {.address = coverAddress(*cover),
                         .storedPath = cover->filePath(),
                         .objectID = cover->objectID(),
                         .maxBytes = Thumbnail::kMaxDownloadBytes};
        }
        for (Resource* resource : record->resources()) {
            resources.push_back({.address = resource->url(),
                                 .storedPath = resource->path(),
                                 .objectID = resource->objectID(),
                                 .expectedBytes = resource->size(),
                                 .maxBytes = DownloadLimits::maxBytesForDeclaredSize(resource->size())});
        }
    });
    LOG_INFO(QStringLiteral("starting download of file: %1").arg(m_title));

    dispatch::Group group;
    group.enter();
    group.enter();
    group.enter();
    downloadFile(file, group);
    downloadThumbnail(thumbnail, group);
    downloadResources(resources, group);
    auto operation = self();
    group.notify(dispatch::mainQueue(), [operation] { operation->join(); });
}

std::shared_ptr<FileDownloadOperation::Item> FileDownloadOperation::startItem(const StoredItem& stored,
                                                                              const QString& kind, bool optional) {
    if (optional && stored.address.isEmpty()) {
        LOG_INFO(QStringLiteral("No %1 to download for: %2").arg(kind, m_title));
        return nullptr;
    }
    const std::optional<QString> savePath =
        stored.address.isEmpty() ? std::nullopt : savePathFor(stored.storedPath, stored.address);
    if (!savePath) {
        LOG_ERROR(missingAddressError().logText());
        if (!optional) {
            m_errorOccured = true;
        }
        return nullptr;
    }
    LOG_INFO(QStringLiteral("start downloading %1: %2").arg(kind, logging::redact(stored.address)));
    auto item = std::make_shared<Item>();
    item->address = stored.address;
    item->savePath = *savePath;
    item->optional = optional;
    item->declaredSize = stored.declaredSize;
    item->expectedBytes = stored.expectedBytes;
    item->maxBytes = stored.maxBytes;
    return item;
}

void FileDownloadOperation::downloadFile(const StoredItem& stored, dispatch::Group group) {
    downloadSingle<File>(stored, group, QStringLiteral("file"));
}

void FileDownloadOperation::downloadThumbnail(const StoredItem& stored, dispatch::Group group) {
    downloadSingle<Thumbnail>(stored, group, QStringLiteral("thumbnail"));
}

// The document and its cover: the new path replaces the recorded one (and a previous copy in tmp goes); the cover
// also counts as downloaded, the document only once every part but the cover arrived.
template <typename Record>
void FileDownloadOperation::downloadSingle(const StoredItem& stored, dispatch::Group group, const QString& kind) {
    std::shared_ptr<Item> item = startItem(stored, kind, std::is_same_v<Record, Thumbnail>);
    if (!item) {
        group.leave();
        return;
    }
    const QString previous = stored.storedPath;
    const store::ObjectID objectID = stored.objectID;
    item->done = [this, group, previous, objectID, kind, savePath = item->savePath]() mutable {
        LOG_INFO(QStringLiteral("finished downloading %1: %2").arg(kind, m_title));
        dispatch::mainQueue().sync([&] {
            store::Context& context = store::Store::defaultStore()->mainContext();
            Record* record = context.existing<Record>(objectID);
            if (!record) {
                // The record was deleted while its file came in: nothing would ever find or remove the file.
                removeUnclaimed(context, savePath, QStringLiteral("filePath"), Record::fetchRequest());
                return;
            }
            if (Path::getRelativePath(previous).contains(QLatin1String("/tmp/"))) {
                const QString old = Path::getContainedPath(previous);
                if (!old.isEmpty() && old != savePath) {
                    // Once the record names the new file: before that, a refused save would leave it naming none.
                    context.runAfterSave([old] {
                        if (QFileInfo(old).isFile()) {
                            QFile::remove(old);
                            DocumentConversion::removeConvertedCopies(old);
                        }
                    });
                }
            }
            record->setFilePath(Path::getRelativePath(savePath));
            if constexpr (std::is_same_v<Record, Thumbnail>) {
                record->setDownloaded(true);
            } else {
                // Office documents are converted for the viewer now, so that they open as fast as a PDF.
                const QString extension = DocumentConversion::convertibleExtension(record->mimeType(), savePath);
                if (!extension.isEmpty()) {
                    DocumentConversion::sharedInstance().convertInBackground(savePath, extension);
                }
            }
            saveLogged(context);
        });
        group.leave();
    };
    item->failed = [group, kind, address = stored.address](const Error& error) mutable {
        if constexpr (std::is_same_v<Record, Thumbnail>) {
            LOG_ERROR(QStringLiteral("Error while downloading %1: %2").arg(kind, logging::redact(address)));
            LOG_ERROR(error.logText());
        }
        group.leave();
    };
    downloadItem(std::move(item), 0);
}

void FileDownloadOperation::downloadResources(const std::vector<StoredItem>& resources, dispatch::Group group) {
    if (resources.empty()) {
        group.leave();
        return;
    }
    dispatch::Group inner;
    // Held until every resource has started, so that an early answer cannot end the part.
    inner.enter();
    for (const StoredItem& stored : resources) {
        std::shared_ptr<Item> item = startItem(stored, QStringLiteral("resource"));
        if (!item) {
            continue;
        }
        inner.enter();
        const store::ObjectID objectID = stored.objectID;
        item->done = [inner, objectID, savePath = item->savePath, address = stored.address]() mutable {
            dispatch::mainQueue().sync([&] {
                store::Context& context = store::Store::defaultStore()->mainContext();
                if (Resource* record = context.existing<Resource>(objectID)) {
                    record->setPath(Path::getRelativePath(savePath));
                    record->setDownloaded(true);
                    saveLogged(context);
                } else {
                    removeUnclaimed(context, savePath, QStringLiteral("path"), Resource::fetchRequest());
                }
            });
            LOG_INFO(QStringLiteral("finished downloading resource: %1").arg(logging::redact(address)));
            inner.leave();
        };
        item->failed = [inner, address = stored.address](const Error& error) mutable {
            LOG_ERROR(QStringLiteral("Error while downloading resource: %1").arg(logging::redact(address)));
            LOG_ERROR(error.logText());
            inner.leave();
        };
        downloadItem(std::move(item), 0);
    }
    inner.notify(dispatch::mainQueue(), [group]() mutable { group.leave(); });
    inner.leave();
}

void FileDownloadOperation::join() {
    if (isCancelled()) {
        end(End::Cancelled);
        return;
    }
    store::Context& context = store::Store::defaultStore()->mainContext();
    if (!m_errorOccured) {
        if (File* record = store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(m_fileID))) {
            record->setDownloaded(true);
            record->setUpdateAvailable(false);
            if (FileState* state = record->fileStateForCurrentUser()) {
                state->setPretendDeletion(false);
            }
        }
    }
    // Also after a failure, so that the paths of the parts that arrived stay recorded.
    saveLogged(context);
    end(m_errorOccured ? End::Failure : End::Success);
}

void FileDownloadOperation::downloadItem(std::shared_ptr<Item> item, int retryCount) {
    if (isCancelled()) {
        end(End::Cancelled);
        return;
    }
    if (retryCount >= 3) {
        LOG_ERROR(QStringLiteral("Error while downloading: %1").arg(logging::redact(item->address)));
        {
            std::lock_guard lock(m_mutex);
            if (m_lastError) {
                LOG_ERROR(m_lastError->logText());
            }
        }
        failItem(item, Error(QString::fromLatin1(kRetryErrorDomain), kTooManyRetriesCode,
                             QStringLiteral("Too many retries.")));
        return;
    }
    // A transfer that cannot fit is not begun: the good copy stays, and the disk keeps its reserve.
    if (const std::optional<Error> noRoom =
            DownloadLimits::checkSpace(QFileInfo(item->savePath).absolutePath(), item->expectedBytes)) {
        LOG_ERROR(QStringLiteral("Error while downloading: %1").arg(logging::redact(item->address)));
        LOG_ERROR(noRoom->logText());
        if (!item->optional) {
            std::lock_guard lock(m_mutex);
            m_lastError = noRoom;
        }
        failItem(item, *noRoom);
        return;
    }
    const QUrl url = resolvedAddress(item->address);
    const bool toContentServer = isContentServer(url);

    net::DownloadRequest download;
    download.request.method = net::Method::Get;
    download.request.path = url.toString(QUrl::FullyEncoded);
    if (toContentServer) {
        download.request.query.append({QStringLiteral("token"), tokenSuffix()});
    } else {
        // A cover or asset kept on another host: fetched, but never with the token.
        download.request.allowOtherOrigins = true;
    }
    // Covers and assets come with any content type; the status alone decides.
    download.request.options.acceptedContentTypes.clear();
    // The answer goes to a temporary name beside the stored copy and replaces it only once it proved good.
    const QString partial =
        QFileInfo(item->savePath)
            .dir()
            .filePath(QStringLiteral(".") +
                      QVProtectedFileManager::createUniqueFilenameWithExtension(QStringLiteral("part")));
    download.destination = partial;
    DownloadLimits::apply(download, item->maxBytes);
    std::weak_ptr<FileDownloadOperation> weak = self();
    download.progress = [weak](qint64 received, qint64 total) {
        auto operation = weak.lock();
        if (operation && total > 0) {
            operation->reportProgress(double(received) / double(total));
        }
    };
    LOG_INFO(QStringLiteral("Downloading file at: %1")
                 .arg(toContentServer ? url.toString() + (url.hasQuery() ? QStringLiteral("&") : QStringLiteral("?")) +
                                            QStringLiteral("token=") + QLatin1String(logging::kRedacted)
                                      : logging::redact(url.toString())));

    // The transfer's id is known only once download() returned, and its answer may come first.
    struct TaskSlot {
        quint64 id = 0;
        bool done = false;
    };
    auto slot = std::make_shared<TaskSlot>();
    auto operation = self();
    const quint64 task = m_sessionManager->download(
        std::move(download), [operation, item, retryCount, partial, slot](const net::Result& result) {
            {
                std::lock_guard lock(operation->m_mutex);
                slot->done = true;
                operation->m_tasks.erase(slot->id);
            }
            std::optional<Error> error = result.error;
            // The client holds an answer to the length it announced; only a plain one is checked that way.
            const bool lengthChecked = !result.response.header("Content-Length").isEmpty() &&
                                       result.response.header("Content-Encoding").isEmpty();
            operation->m_dispatchQueue->async([operation, item, retryCount, partial, error, lengthChecked] {
                operation->itemTransferEnded(item, retryCount, partial, error, lengthChecked);
            });
        });
    {
        std::lock_guard lock(m_mutex);
        slot->id = task;
        if (!slot->done) {
            m_tasks.insert(task);
        }
    }
    // A cancel that came while the transfer was being started did not see it.
    if (isCancelled()) {
        m_sessionManager->cancel(task);
    }
}

void FileDownloadOperation::itemTransferEnded(const std::shared_ptr<Item>& item, int retryCount, const QString& partial,
                                              const std::optional<Error>& error, bool lengthChecked) {
    if (isCancelled()) {
        QFile::remove(partial);
        end(End::Cancelled);
        return;
    }
    if (error) {
        QFile::remove(partial);
        LOG_ERROR(QStringLiteral("Error while downloading: %1").arg(logging::redact(item->address)));
        LOG_ERROR(error->logText());
        if (!item->optional) {
            std::lock_guard lock(m_mutex);
            m_lastError = error;
        }
        failItem(item, *error);
        return;
    }
    const QFileInfo received(partial);
    const qint64 size = received.exists() ? received.size() : 0;
    if (size < 1) {
        QFile::remove(partial);
        LOG_INFO(QStringLiteral("GOT SIZE 0 file/response for: %1").arg(logging::redact(item->address)));
        // An empty answer means the server refused the token; from another host, which never got it, a renewal
        // cannot help.
        if (isContentServer(resolvedAddress(item->address))) {
            renewTokenAndRetry(item, retryCount);
            return;
        }
        failItem(item, Error(QString::fromLatin1(kRetryErrorDomain), kEmptyForeignAnswerCode,
                             QStringLiteral("Empty answer from another host.")));
        return;
    }
    // An answer without an announced length that breaks off looks complete to the client: then only the size the
    // file list declares tells a short copy, which must never replace a good stored one. An answer the client held to
    // its announced length is whole; the list's size may lag behind a file changed on the server, and must not keep
    // such a file from ever being downloaded.
    if (!lengthChecked && item->declaredSize > 0 && size < item->declaredSize) {
        QFile::remove(partial);
        const Error cut(QStringLiteral("net"), int(QNetworkReply::RemoteHostClosedError),
                        QStringLiteral("The download ended after %1 of the %2 bytes the file list declares")
                            .arg(size)
                            .arg(item->declaredSize));
        LOG_ERROR(QStringLiteral("Error while downloading: %1").arg(logging::redact(item->address)));
        LOG_ERROR(cut.logText());
        if (!item->optional) {
            std::lock_guard lock(m_mutex);
            m_lastError = cut;
        }
        failItem(item, cut);
        return;
    }
    if (!replaceFile(partial, item->savePath)) {
        QFile::remove(partial);
        const Error moveError(QString::fromLatin1(QVProtectedFileManager::kFileSystemErrorDomain), 1,
                              QStringLiteral("Cannot store the download at %1").arg(item->savePath));
        LOG_ERROR(moveError.logText());
        failItem(item, moveError);
        return;
    }
    Error protectError;
    if (!QVProtectedFileManager::protectFileAtPath(item->savePath, &protectError)) {
        LOG_ERROR(protectError.logText());
    }
    item->done();
}

void FileDownloadOperation::renewTokenAndRetry(std::shared_ptr<Item> item, int retryCount) {
    // Waits while another operation renews; every waiting item then renews for itself.
    renewalPermit().acquire();
    if (isCancelled()) {
        renewalPermit().release();
        end(End::Cancelled);
        return;
    }
    auto operation = self();
    const QString username = KeychainBridge::username();
    const QString password = KeychainBridge::password();
    InterfaceManager::sharedInstance().renewTokenWithUsername(
        username, password,
        [operation, item, retryCount, username, password](const std::optional<QString>& token,
                                                          const std::optional<QString>&) {
            if (!token || token->isEmpty()) {
                renewalPermit().release();
                const Error error(QString::fromLatin1(kTokenErrorDomain), kTokenRefreshErrorCode,
                                  QStringLiteral("Token refresh error"));
                LOG_ERROR(QStringLiteral("Error refreshing token during download"));
                LOG_ERROR(error.logText());
                operation->failItem(item, error);
                return;
            }
            {
                std::lock_guard lock(operation->m_mutex);
                operation->m_token.reset();
            }
            KeychainBridge::saveUsername(username, password, token);
            renewalPermit().release();
            operation->m_dispatchQueue->async(
                [operation, item, retryCount] { operation->downloadItem(item, retryCount + 1); });
        },
        [operation, item](const Error& error) {
            renewalPermit().release();
            LOG_ERROR(QStringLiteral("Error refreshing token during download"));
            LOG_ERROR(error.logText());
            operation->failItem(item, error);
        });
}

void FileDownloadOperation::failItem(const std::shared_ptr<Item>& item, const Error& error) {
    if (!item->optional) {
        m_errorOccured = true;
    }
    // The parts' blocks may wait for the main thread; never run them there.
    if (dispatch::MainQueue::isCurrent()) {
        auto operation = self();
        m_dispatchQueue->async([operation, item, error] { item->failed(error); });
        return;
    }
    item->failed(error);
}

void FileDownloadOperation::holdOpenFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QMutexLocker lock(&openFilesLock());
    ++openFiles()[QFileInfo(path).absoluteFilePath()];
}

void FileDownloadOperation::releaseOpenFile(const QString& path, const QString& storedPathNow) {
    if (path.isEmpty()) {
        return;
    }
    const QString held = QFileInfo(path).absoluteFilePath();
    {
        const QMutexLocker lock(&openFilesLock());
        auto it = openFiles().find(held);
        if (it == openFiles().end()) {
            return;
        }
        if (--it.value() > 0) {
            return;
        }
        openFiles().erase(it);
    }
    // A download while the copy was shown went to a new name; the shown copy is no one's now.
    if (!storedPathNow.isEmpty() && QFileInfo(storedPathNow).absoluteFilePath() != held) {
        QFile::remove(held);
    }
}

bool FileDownloadOperation::isHeldOpen(const QString& path) {
    const QMutexLocker lock(&openFilesLock());
    return openFiles().contains(QFileInfo(path).absoluteFilePath());
}

std::optional<QString> FileDownloadOperation::savePathFor(const QString& previousStoredPath, const QString& address) {
    // The stored form tells the temporary folder apart; the container itself may well lie under a "/tmp/".
    if (!previousStoredPath.isEmpty() && !Path::getRelativePath(previousStoredPath).contains(QLatin1String("/tmp/"))) {
        const QString previous = Path::getContainedPath(previousStoredPath);
        if (!previous.isEmpty() && QFileInfo(previous).isFile() && !isHeldOpen(previous)) {
            return previous;
        }
    }
    const std::optional<QString> directory = itemDirectory();
    if (!directory) {
        return std::nullopt;
    }
    return Path::uniqueFileInDirectoryPath(*directory, extensionOf(address));
}

std::optional<QString> FileDownloadOperation::itemDirectory() {
    std::lock_guard lock(m_mutex);
    if (!m_itemDirectory) {
        const QString directory = Path::itemDirectoryForCmsID(m_fileID);
        if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
            return std::nullopt;
        }
        m_itemDirectory = directory;
    }
    return m_itemDirectory;
}

QString FileDownloadOperation::tokenSuffix() {
    std::lock_guard lock(m_mutex);
    if (!m_token) {
        m_token = KeychainBridge::token();
    }
    return *m_token;
}

Error FileDownloadOperation::missingAddressError() const {
    return Error(QString::fromLatin1(kErrorDomain), kErrorCode,
                 LanguageSwitcher::get(QStringLiteral("FILE_DOWN_ERROR"),
                                       QStringLiteral("It was not possible to download the file. <%@>"))
                     .replace(QLatin1String("%@"), QStringLiteral("FileURL is nil")));
}

Error FileDownloadOperation::finalError() const {
    QString description = LanguageSwitcher::get(QStringLiteral("NO_DESCRIPTION"), QStringLiteral("No description"));
    {
        std::lock_guard lock(m_mutex);
        if (m_lastError && !m_lastError->description.isEmpty()) {
            // The user reads the reason in the interface language; the transfer's technical account (the transport's
            // verdict, the request) is in the log already.
            description = DownloadLimits::reasonForUser(*m_lastError)
                              .value_or(ErrorWords::forExchange(*m_lastError)
                                            .value_or(LanguageSwitcher::get(QStringLiteral("DOWNLOAD_FAILED"),
                                                                            QStringLiteral("The download failed."))));
        }
    }
    return Error(QString::fromLatin1(kErrorDomain), kErrorCode,
                 LanguageSwitcher::get(QStringLiteral("FILE_DOWN_ERROR"),
                                       QStringLiteral("It was not possible to download the file. <%@>"))
                     .replace(QLatin1String("%@"), description));
}

void FileDownloadOperation::reportProgress(double progress) {
    // A transfer's own end is not the document's: 1.0 comes once, from the end of the operation.
    if (progress == 1.0 || m_ended.load()) {
        return;
    }
    if (m_progressBlock) {
        m_progressBlock(progress);
    }
    core::NotificationCenter::defaultCenter().post(
        notificationNameForProgressChangeForFileWithID(m_fileID), QVariant::fromValue(this),
        {{QString::fromLatin1(kProgressKey), progress}, {QString::fromLatin1(kFileIDKey), m_fileID}});
}

void FileDownloadOperation::end(End how) {
    if (m_ended.exchange(true)) {
        return;
    }
    if (how == End::Cancelled) {
        LOG_INFO(QStringLiteral("download cancelled: %1").arg(m_fileID));
        if (auto block = std::move(m_cancelledBlock)) {
            dispatch::mainQueue().async(std::move(block));
        }
        // Finished by the queue itself when the operation never started.
        if (m_mainStarted.load()) {
            finish();
        }
        return;
    }
    // Success and failure are decided in the join, on the main thread.
    if (m_progressBlock) {
        m_progressBlock(1.0);
    }
    core::NotificationCenter::defaultCenter().post(
        notificationNameForProgressChangeForFileWithID(m_fileID), QVariant::fromValue(this),
        {{QString::fromLatin1(kProgressKey), 1.0}, {QString::fromLatin1(kFileIDKey), m_fileID}});
    if (how == End::Success) {
        LOG_INFO(QStringLiteral("finished download of file: %1").arg(m_title));
        if (auto block = std::move(m_completionBlock)) {
            block();
        }
    } else {
        const Error error = finalError();
        LOG_ERROR(QStringLiteral("finished with errors: %1").arg(m_title));
        LOG_ERROR(error.logText());
        core::NotificationCenter::defaultCenter().post(notificationNameForErrorForFileWithID(m_fileID),
                                                       QVariant::fromValue(this),
                                                       {{QString::fromLatin1(kErrorKey), QVariant::fromValue(error)},
                                                        {QString::fromLatin1(kFileIDKey), m_fileID}});
        if (auto block = std::move(m_errorBlock)) {
            block(error);
        }
    }
    finish();
}
