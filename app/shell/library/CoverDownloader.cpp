#include "app/shell/library/CoverDownloader.h"

#include "app/backend/DownloadLimits.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/Path.h"
#include "app/shell/library/CoverImageCache.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/log/Redaction.h"
#include "platform/net/HttpClient.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

namespace {

// The width the server scales covers to for the shelves.
constexpr int kCoverWidth = 300;

void releaseLater(net::HttpClient* client) {
    if (client) {
        client->deleteLater();
    }
}

}  // namespace

struct CoverDownloader::Job {
    QString address;
    QString destination;
    store::ObjectID thumbnailID;
    // Released after the completion returned: a client is never destroyed inside its own completion.
    std::unique_ptr<net::HttpClient, void (*)(net::HttpClient*)> client{nullptr, releaseLater};
    quint64 task = 0;
    net::DownloadRequest download;
    bool started = false;
    bool ended = false;
    bool cancelled = false;
    bool transferred = false;  // the body is on the disk; it is being read and recorded
    bool cancelQueued = false;
    std::vector<Waiter> waiters;
};

CoverDownloader& CoverDownloader::shared() {
    static CoverDownloader* const downloader = [] {
        auto* made = new CoverDownloader();
        // Covers are fetched with the user's token: a logout stops them with the rest of that user's requests.
        core::NotificationCenter::defaultCenter().addObserver(made, UserSession::endNotification(),
                                                              [made](const core::Notification&) { made->stopAll(); });
        return made;
    }();
    return *downloader;
}

void CoverDownloader::stopAll() {
    const QList<std::shared_ptr<Job>> jobs = m_jobs.values();
    for (const std::shared_ptr<Job>& job : jobs) {
        if (job->cancelled || job->transferred) {
            continue;
        }
        job->cancelled = true;
        m_jobs.remove(job->address);
        if (job->started) {
            job->client->cancel(job->task);
        } else {
            std::erase(m_waiting, job);
            finishJob(job, false);
        }
    }
}

QString CoverDownloader::fileExtensionForAddress(const QString& address) {
    // Everything from the first "?" or "#" is not part of the name.
    const QString path = address.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    const QString suffix = QFileInfo(path.section(QLatin1Char('/'), -1)).suffix();
    QString clean;
    for (const QChar c : suffix) {
        if (clean.size() == 8) {
            break;
        }
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            clean.append(c.toLower());
        }
    }
    return clean.isEmpty() ? QStringLiteral("png") : clean;
}

QString CoverDownloader::coverAddressForFile(const File& file) {
    const Thumbnail* cover = file.thumbnail();
    if (!cover || cover->fileURL().isEmpty()) {
        return {};
    }
    return cover->thumbnailURLForWidth(kCoverWidth);
}

quint64 CoverDownloader::start(File* file, QObject* receiver, Done done) {
    if (!file || !file->thumbnail()) {
        LOG_ERROR(QStringLiteral("Thumbnail URL is nil"));
        return 0;
    }
    const QString address = coverAddressForFile(*file);
    if (address.isEmpty()) {
        LOG_ERROR(QStringLiteral("Thumbnail URL is nil"));
        return 0;
    }
    if (!InterfaceManager::isReachable()) {
        LOG_ERROR(QStringLiteral("No connection or offline mode is active"));
        return 0;
    }
    // The shelves stay behind the login screen after a logout; nothing is fetched in the name of the user who left.
    if (UserSession::isLoggedOut()) {
        return 0;
    }
    const quint64 ticket = m_nextTicket++;
    if (const std::shared_ptr<Job> running = m_jobs.value(address); running && !running->cancelled) {
        running->waiters.push_back({ticket, receiver, std::move(done)});
        return ticket;
    }
    if (!file->cmsID()) {
        LOG_ERROR(QStringLiteral("Thumbnail URL is nil"));
        return 0;
    }
    // The folder of the document; Path logs why it could not be made, and without it there is no place to put the
    // cover, so the download does not start.
    const QString directory = Path::itemDirectoryForCmsID(*file->cmsID());
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
        LOG_ERROR(QStringLiteral("Error[%1]: %2")
                      .arg(-1)
                      .arg(QStringLiteral("The folder for the cover cannot be made: ") + directory));
        return 0;
    }

    auto job = std::make_shared<Job>();
    job->address = address;
    job->destination = Path::uniqueFileInDirectoryPath(directory, fileExtensionForAddress(address));
    job->thumbnailID = file->thumbnail()->objectID();
    job->client.reset(HTTPSessionFactory::defaultHttpSessionManager().release());
    job->waiters.push_back({ticket, receiver, std::move(done)});

    net::DownloadRequest& download = job->download;
    download.request.method = net::Method::Get;
    download.request.path = address;
    if (job->client->resolve(address, net::Origin::Base).isValid()) {
        download.request.query.append({QStringLiteral("token"), KeychainBridge::token()});
    } else {
        // A cover kept on another host: fetched, but never with the token.
        download.request.allowOtherOrigins = true;
    }
    // Any content type: whether the body is an image is decided by reading it.
    download.request.options.acceptedContentTypes.clear();
    download.destination = job->destination;
    DownloadLimits::apply(download, Thumbnail::kMaxDownloadBytes);
    m_jobs.insert(address, job);
    if (m_transferring < kMaxConcurrentTransfers) {
        launch(job);
    } else {
        m_waiting.push_back(job);
    }
    return ticket;
}

void CoverDownloader::launch(const std::shared_ptr<Job>& job) {
    job->started = true;
    ++m_transferring;
    job->task = job->client->download(job->download, [this, job](const net::Result& result) {
        const bool cancelled = job->cancelled || (result.error && result.error->code == net::kCancelled);
        transferEnded(job, result.ok(), result.error ? result.error->description : QString(),
                      result.error ? result.error->code : 0, cancelled);
    });
}

void CoverDownloader::launchWaiting() {
    while (m_transferring < kMaxConcurrentTransfers && !m_waiting.empty()) {
        const std::shared_ptr<Job> next = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        launch(next);
    }
}

void CoverDownloader::cancel(quint64 ticket) {
    for (const std::shared_ptr<Job>& job : std::as_const(m_jobs)) {
        const auto before = job->waiters.size();
        std::erase_if(job->waiters, [ticket](const Waiter& waiter) { return waiter.ticket == ticket; });
        if (job->waiters.size() == before) {
            continue;
        }
        if (job->waiters.empty() && !job->cancelled && !job->transferred && !job->cancelQueued) {
            // A cell that is configured again for the same document (a list update, a reload) cancels and starts
            // in one go: the transfer stops only if no view asked for the cover again by the time the main queue
            // comes round, so that the cover is not fetched twice.
            job->cancelQueued = true;
            QMetaObject::invokeMethod(
                this, [this, job] { stopUnwanted(job); }, Qt::QueuedConnection);
        }
        return;
    }
}

void CoverDownloader::stopUnwanted(const std::shared_ptr<Job>& job) {
    job->cancelQueued = false;
    if (!job->waiters.empty() || job->cancelled || job->transferred) {
        return;
    }
    job->cancelled = true;
    // A job is looked up by address; a new start for it must make a new transfer, not join this one.
    if (m_jobs.value(job->address) == job) {
        m_jobs.remove(job->address);
    }
    if (!job->started) {
        // Never sent: it only leaves the line.
        std::erase(m_waiting, job);
        return;
    }
    job->client->cancel(job->task);
}

void CoverDownloader::transferEnded(const std::shared_ptr<Job>& job, bool ok, const QString& errorText, int errorCode,
                                    bool cancelled) {
    if (!job->ended) {
        job->ended = true;
        --m_transferring;
        // The next waiting cover starts once this completion has returned.
        QMetaObject::invokeMethod(
            this, [this] { launchWaiting(); }, Qt::QueuedConnection);
    }
    if (!ok || cancelled) {
        // The client leaves nothing at the destination for an answer that did not arrive whole; this makes sure.
        QFile::remove(job->destination);
        if (!cancelled) {
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(errorCode).arg(errorText));
        }
        finishJob(job, false);
        return;
    }
    // Until the cover is recorded a view set up again for it must wait for this job: the record has no path yet, so
    // a new start would fetch the cover a second time.
    job->transferred = true;
    LOG_INFO(QStringLiteral("File downloaded to: %1").arg(Path::getRelativePath(job->destination)));
    store::Context& context = store::Store::defaultStore()->mainContext();
    Thumbnail* thumbnail = context.existing<Thumbnail>(job->thumbnailID);
    if (!thumbnail) {
        QFile::remove(job->destination);
        finishJob(job, false);
        return;
    }
    // The body is read (on a worker) before the cover is recorded: an answer that is no image must not become the
    // document's cover.
    CoverImageCache::shared().load(
        thumbnail->fileURL(), job->destination, CoverImageCache::Style::Shelf, this,
        [this, job](const QPixmap& image, CoverImageCache::LoadResult) {
            store::Context& main = store::Store::defaultStore()->mainContext();
            Thumbnail* record = main.existing<Thumbnail>(job->thumbnailID);
            if (image.isNull() || !record) {
                LOG_ERROR(QStringLiteral("The downloaded cover cannot be read: %1").arg(logging::redact(job->address)));
                QFile::remove(job->destination);
                finishJob(job, false);
                return;
            }
            record->setFilePath(Path::getRelativePath(job->destination));
            if (const std::optional<Error> error = main.save()) {
                LOG_ERROR(error->logText());
            }
            finishJob(job, true);
        });
}

void CoverDownloader::finishJob(const std::shared_ptr<Job>& job, bool stored) {
    if (m_jobs.value(job->address) == job) {
        m_jobs.remove(job->address);
    }
    const std::vector<Waiter> waiters = std::move(job->waiters);
    job->waiters.clear();
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver && waiter.done) {
            waiter.done(stored);
        }
    }
}
