#include "app/viewer/FileOpener.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "app/backend/DownloadLimits.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/theme/CustProgressView.h"
#include "app/viewer/FileViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/log/Redaction.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ProgressView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

constexpr dispatch::Clock::Duration kFadeDuration{300};

Error openerError(int code, const QString& reason) {
    return Error(QString::fromLatin1(FileOpener::kErrorDomain), code, reason);
}

}  // namespace

// One call of openFile with the renewals it led to: the fetch bound counts across them.
struct FileOpener::Open {
    store::ObjectID fileID;
    QPointer<QWidget> progressView;
    Completion completion;
    ErrorBlock failure;
    int fetches = 0;

    void complete() const {
        if (completion) {
            completion();
        }
    }
    void fail(const std::optional<Error>& error) const {
        if (failure) {
            failure(error);
        }
    }
};

FileOpener& FileOpener::sharedInstance() {
    // Never destroyed: a fetch may still answer while the application object is torn down.
    static FileOpener* const opener = new FileOpener();
    return *opener;
}

FileOpener::FileOpener() = default;

FileOpener::~FileOpener() {
    cancel();
}

QUrl FileOpener::_generateFileUrl(const File& file) {
    const QUrl server(AppSettings::cmsUrl());
    QString address = QStringLiteral("%1://%2").arg(server.scheme(), server.host());
    if (server.port() != -1) {
        address += QStringLiteral(":%1").arg(server.port());
    }
    QString path = file.fileURL();
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    return QUrl(address + path);
}

bool FileOpener::_checkIfFileNeedsDownload(const File& file, QString* reason, std::optional<Error>* error) {
    *error = std::nullopt;
    // An empty stored path names no file: it must not be re-rooted into the container and tested as a folder.
    const QString stored = file.filePath();
    const QString path = stored.isEmpty() ? QString() : Path::getContainedPath(stored);
    const QFileInfo info(path);
    if (!stored.isEmpty() && (path.isEmpty() || !info.isFile())) {
        *reason = QStringLiteral("File does not exist, but was downloaded before. This is an error!");
        *error = openerError(kErrorFileMissing, *reason);
        return true;
    }
    if (!stored.isEmpty() && info.size() == 0) {
        *reason = QStringLiteral("File Size is 0, but should be > 0. This is an error!");
        *error = openerError(kErrorFileEmpty, *reason);
        return true;
    }
    if (file.updateAvailable() && InterfaceManager::isReachable()) {
        *reason = QStringLiteral("File has an update available. The Update should be downloaded.");
        return true;
    }
    if (stored.isEmpty()) {
        *reason = QStringLiteral(
            "File Path not set. File was probably not downloaded before. This is the default reason for downloading.");
        return true;
    }
    *reason = QStringLiteral("File does not need to be downloaded.");
    return false;
}

void FileOpener::openFile(File* file, QWidget* progressView, Completion completion, ErrorBlock failure) {
    if (!file) {
        if (failure) {
            failure(std::nullopt);
        }
        return;
    }
    ++m_preparation;
    auto open = std::make_shared<Open>();
    open->fileID = file->objectID();
    open->progressView = progressView;
    const QPointer<FileOpener> self(this);
    open->completion = [self, id = open->fileID, completion = std::move(completion)] {
        if (self) {
            self->prepareThenComplete(id, completion);
        }
    };
    open->failure = std::move(failure);
    start(open);
}

void FileOpener::start(const std::shared_ptr<Open>& open) {
    File* file = store::records::defaultContext().existing<File>(open->fileID);
    if (!file || file->isDeleted()) {
        // A sync removed the document meanwhile.
        open->fail(std::nullopt);
        return;
    }
    const QUrl address = _generateFileUrl(*file);
    QString reason;
    std::optional<Error> error;
    if (!_checkIfFileNeedsDownload(*file, &reason, &error)) {
        open->complete();
        return;
    }
    if (error && file->downloaded()) {
        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
        _resetDownloadStatusForFile(file);
        open->fail(error);
        return;
    }
    LOG_INFO(QStringLiteral("File should be downloaded because of reason: %1").arg(reason));
    cancel();
    if (!InterfaceManager::isReachable()) {
        LOG_ERROR(QStringLiteral("No internet connection or offline mode is active"));
        open->fail(std::nullopt);
        return;
    }
    fetch(open, address, file->size());
}

net::HttpClient& FileOpener::client() {
    if (!m_client) {
        m_client = HTTPSessionFactory::defaultHttpSessionManager();
    }
    return *m_client;
}

void FileOpener::releaseClient() {
    // Each fetch has a client of its own, let go once its answer is in: no connection to the server stays open
    // between documents, and a changed server address is picked up by the next fetch. Never destroyed inside its
    // own completion.
    if (m_client) {
        m_client.release()->deleteLater();
    }
}

void FileOpener::fetch(const std::shared_ptr<Open>& open, const QUrl& address, qint64 declaredSize) {
    ++open->fetches;
    const QString folder =
        QVProtectedFileManager::sharedInstance().pathForDirectory(QVProtectedFileManager::kTemporaryDirectory);
    const QString extension = QFileInfo(address.path()).suffix();
    const QString destination =
        folder.isEmpty() ? QString()
                         : QDir(folder).filePath(QVProtectedFileManager::createUniqueFilenameWithExtension(extension));
    if (destination.isEmpty() || !QDir().mkpath(folder)) {
        LOG_ERROR(
            QStringLiteral("Error while writing file: %1").arg(QStringLiteral("the temporary folder is missing")));
        open->fail(std::nullopt);
        return;
    }
    // A document that cannot fit is not fetched at all: the disk keeps its reserve, and a stored copy its use.
    if (const std::optional<Error> noRoom = DownloadLimits::checkSpace(folder, declaredSize)) {
        LOG_ERROR(QStringLiteral("Error while writing file: %1").arg(noRoom->description));
        failOrOpenStoredCopy(open);
        return;
    }

    net::DownloadRequest download;
    download.request.method = net::Method::Get;
    download.request.path = address.toString(QUrl::FullyEncoded);
    download.request.query.append({QStringLiteral("token"), KeychainBridge::token()});
    // A document comes with whatever type it has; the status alone decides.
    download.request.options.acceptedContentTypes.clear();
    // Streamed to a temporary name beside the destination and moved into place only when the whole answer is in; held
    // to what the server declared for the document, so that a hostile answer cannot fill the temporary folder.
    download.destination = destination;
    DownloadLimits::apply(download, DownloadLimits::maxBytesForDeclaredSize(declaredSize));
    const QPointer<QWidget> view = open->progressView;
    // Faded in once per fetch: a fade started again at every report would keep the view half seen while data flows.
    auto fadedIn = std::make_shared<bool>(false);
    download.progress = [view, declaredSize, fadedIn](qint64 received, qint64 total) {
        if (!view) {
            return;
        }
        if (!std::exchange(*fadedIn, true)) {
            fadeProgress(view, true);
        }
        // A streamed answer may not say its length; the size the server's list gave for the document stands in.
        const qint64 expected = total > 0 ? total : declaredSize;
        if (expected <= 0) {
            return;
        }
        const qreal fraction = std::min<qreal>(1.0, qreal(received) / qreal(expected));
        if (auto* bar = qobject_cast<ui::ProgressView*>(view)) {
            bar->setProgress(fraction);
        } else if (auto* circle = qobject_cast<CustProgressView*>(view)) {
            circle->setProgress(float(fraction));
        }
    };
    // A fetch that was cancelled may still answer after the next one started: only the current one may clear the
    // task and let its client go.
    const quint64 generation = ++m_generation;
    m_task = client().download(
        std::move(download), [this, open, address, destination, generation](const net::Result& result) {
            if (generation == m_generation) {
                m_task = 0;
                releaseClient();
            }
            if (result.ok()) {
                fetched(open, destination);
                return;
            }
            fadeProgress(open->progressView, false);
            if (result.error->code == net::kCancelled) {
                return;
            }
            QFile::remove(destination);
            LOG_ERROR(
                QStringLiteral(" Error while downloading file from url: %1").arg(logging::redact(address.toString())));
            LOG_ERROR(result.error->logText());
            failOrOpenStoredCopy(open);
        });
}

void FileOpener::fetched(const std::shared_ptr<Open>& open, const QString& destination) {
    fadeProgress(open->progressView, false);
    File* file = store::records::defaultContext().existing<File>(open->fileID);
    if (!file || file->isDeleted()) {
        QFile::remove(destination);
        open->fail(std::nullopt);
        return;
    }
    // Only a complete, non-empty answer becomes the document's copy: an empty one (the server's sign of an expired
    // token) recorded as the path would make the next pass take the document for broken and drop the copy that the
    // record pointed at before.
    if (QFileInfo(destination).size() > 0) {
        QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file->setFilePath(Path::getRelativePath(destination));
        if (const std::optional<Error> error = file->managedObjectContext()->save()) {
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
        }
        // An office document is converted for the viewer while the screen comes up; the screen waits for it.
        const QString extension = DocumentConversion::convertibleExtension(file->mimeType(), destination);
        if (!extension.isEmpty()) {
            DocumentConversion::sharedInstance().convertInBackground(destination, extension);
        }
        open->complete();
        return;
    }
    if (!QFile::remove(destination)) {
        LOG_ERROR(QStringLiteral("It was not possible to remove empty file: %1").arg(destination));
    }
    if (open->fetches >= kMaximumFetches) {
        LOG_ERROR(QStringLiteral("Error while downloading file"));
        failOrOpenStoredCopy(open);
        return;
    }
    LOG_INFO(QStringLiteral("Token expired renew it and download file again"));
    _renewTokenAndDownloadFile(open);
}

void FileOpener::failOrOpenStoredCopy(const std::shared_ptr<Open>& open) {
    // A usable copy is there only when the fetch was for an update: the copy the user had is better than nothing,
    // as it is in offline mode.
    File* file = store::records::defaultContext().existing<File>(open->fileID);
    if (file && !file->isDeleted() && file->hasStoredCopy()) {
        LOG_WARN(QStringLiteral("The update could not be fetched; the stored copy is opened"));
        open->complete();
        return;
    }
    open->fail(std::nullopt);
}

void FileOpener::_renewTokenAndDownloadFile(const std::shared_ptr<Open>& open) {
    const QString username = KeychainBridge::username();
    const QString password = KeychainBridge::password();
    InterfaceManager::sharedInstance().renewTokenWithUsername(
        username, password,
        [this, open, username, password](const std::optional<QString>& token, const std::optional<QString>&) {
            if (!token || token->isEmpty()) {
                LOG_ERROR(QStringLiteral("No token was provided by the interface: %1").arg(QStringLiteral("(null)")));
                // Nothing more can be fetched: the open ends instead of leaving its caller waiting.
                failOrOpenStoredCopy(open);
                return;
            }
            KeychainBridge::saveUsername(username, password, *token);
            start(open);
        },
        [open](const Error& error) {
            LOG_ERROR(QStringLiteral("Error while downloading file"));
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
            failOrOpenStoredCopy(open);
        });
}

void FileOpener::_resetDownloadStatusForFile(File* file) {
    file->setDownloaded(false);
    store::Context* context = file->managedObjectContext();
    // The copy goes once the record no longer names it: removed first, a refused save would leave the document
    // marked downloaded without its copy.
    if (const QString path = Path::getContainedPath(file->filePath()); !path.isEmpty()) {
        context->runAfterSave([path] {
            if (QFileInfo(path).isFile()) {
                QFile::remove(path);
                DocumentConversion::removeConvertedCopies(path);
            }
        });
    }
    file->setFilePath(QString());
    if (const std::optional<Error> error = context->save()) {
        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
    }
}

void FileOpener::cancel() {
    ++m_preparation;
    if (m_task != 0 && m_client) {
        const quint64 task = m_task;
        m_task = 0;
        ++m_generation;
        m_client->cancel(task);
    }
    releaseClient();
}

void FileOpener::prepareThenComplete(const store::ObjectID& fileID, const Completion& completion) {
    File* file = store::records::defaultContext().existing<File>(fileID);
    const QString path = file && FileViewController::isPDF(file) ? Path::getContainedPath(file->filePath()) : QString();
    if (path.isEmpty()) {
        if (completion) {
            completion();
        }
        return;
    }
    const quint64 preparation = ++m_preparation;
    const QPointer<FileOpener> self(this);
    // The worker only reads the file: what the completion holds moves on to the main thread untouched.
    dispatch::globalQueue(dispatch::Priority::High).async([self, path, preparation, completion]() mutable {
        std::shared_ptr<const QVPDFDocument::Prepared> prepared = QVPDFDocument::prepareDocument(path);
        dispatch::mainQueue().async(
            [self = std::move(self), preparation, completion = std::move(completion), prepared = std::move(prepared)] {
                if (!self || preparation != self->m_preparation) {
                    return;
                }
                QVPDFDocument& document = QVPDFDocument::getInstance();
                document.setPreparedDocument(prepared);
                if (completion) {
                    completion();
                }
                // Only the open that the completion made may take the reading: nothing opened later finds it.
                document.setPreparedDocument(nullptr);
            });
    });
}

void FileOpener::fadeProgress(const QPointer<QWidget>& view, bool in) {
    if (!view) {
        return;
    }
    const qreal target = in ? 1.0 : 0.0;
    if (ui::Animator::opacityOf(view) == target) {
        return;
    }
    ui::Animator().opacity(view, target, kFadeDuration);
}
