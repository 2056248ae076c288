#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/StoredFileDeletion.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/Predicate.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The documents whose deletion a DeletionNotice of this thread has announced already.
thread_local std::set<store::ObjectID> tAnnounced;

struct Notice {
    QVariant object;
    QVariantMap userInfo;
};

Notice noticeOf(const File& file) {
    QVariantMap userInfo;
    if (const std::optional<qint64> id = file.cmsID()) {
        userInfo.insert(File::fileDeletionCmsIDKey(), QVariant::fromValue(*id));
    }
    return {QVariant::fromValue(file.objectID()), userInfo};
}

// Observers (the document screen) must let go of the document before its files go, and they live on the main
// thread; a worker therefore waits until the main thread has delivered the notification.
void announceDeletion(const File& file) {
    if (tAnnounced.erase(file.objectID()) > 0) {
        return;
    }
    const Notice notice = noticeOf(file);
    dispatch::mainQueue().sync([&] {
        core::NotificationCenter::defaultCenter().post(File::fileDeletionNotification(), notice.object,
                                                       notice.userInfo);
    });
}

// The stored copy at `path` (absolute) and the PDFs converted from it, which show nothing that is still on the
// device, once the record's change is saved.
void removeCopyAfterSave(store::Context* context, const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    storedfiles::afterSave(context, [path] {
        storedfiles::removeIfPresent(path, QStringLiteral("error on file: %1").arg(path));
        DocumentConversion::removeConvertedCopies(path);
    });
}

void removeStoredCopy(File& file) {
    removeCopyAfterSave(file.managedObjectContext(), Path::getContainedPath(file.filePath()));
    file.setFilePath(QString());
}

// The drawing file of `drawingId` and the copy of a damaged one that the drawing store keeps beside it, once
// `context` has saved the change that lets them go.
void removeDrawings(store::Context* context, const QString& drawingId) {
    if (drawingId.isEmpty()) {
        return;
    }
    const QString drawings = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(drawingId);
    storedfiles::removeAfterSave(context, drawings);
    storedfiles::removeAfterSave(context, QVRedliningObjectManager::damagedCopyPath(drawings));
}

}  // namespace

File::DeletionNotice::DeletionNotice(const std::vector<File*>& files) {
    std::vector<Notice> notices;
    for (const File* file : files) {
        if (file && tAnnounced.insert(file->objectID()).second) {
            m_ids.push_back(file->objectID());
            notices.push_back(noticeOf(*file));
        }
    }
    if (notices.empty()) {
        return;
    }
    dispatch::mainQueue().sync([&] {
        for (const Notice& notice : notices) {
            core::NotificationCenter::defaultCenter().post(File::fileDeletionNotification(), notice.object,
                                                           notice.userInfo);
        }
    });
}

File::DeletionNotice::~DeletionNotice() {
    // A document announced but not deleted after all would otherwise never be announced again on this thread.
    for (const store::ObjectID& id : m_ids) {
        tAnnounced.erase(id);
    }
}

QString File::fileDeletionNotification() {
    return QStringLiteral("FileDeletionEvent");
}

QString File::fileDeletionCmsIDKey() {
    return QStringLiteral("cmsID");
}

void File::prepareForDeletion() {
    if (const std::vector<const File*> twins = liveTwins(); !twins.empty()) {
        releaseFilesKeptBy(twins);
        return;
    }
    // With the record goes what the current user made of it: nothing could reach the drawings or the basket items
    // afterwards.
    withdrawFromCurrentUser();
    // deleteFile keeps the copy while another user's state is live; those states go with the record, and with
    // them the last reference to these files.
    removeStoredCopy(*this);
    deleteResources();
}

std::vector<const File*> File::liveTwins() const {
    store::Context* context = managedObjectContext();
    const std::optional<qint64> id = cmsID();
    std::vector<const File*> twins;
    if (!context || !id) {
        return twins;
    }
    // The fetch leaves out the records deleted in this context, this one included while it is being deleted.
    for (const File* other : context->fetch<File>(fetchRequest().where(store::Predicate::equal("cmsID", *id)))) {
        if (other != this && !other->isDeleted()) {
            twins.push_back(other);
        }
    }
    return twins;
}

void File::releaseFilesKeptBy(const std::vector<const File*>& twins) {
    announceDeletion(*this);
    // Any twin may be the one that keeps a file: when several duplicates go one after another, the record that
    // survives is not necessarily the first twin found.
    QSet<QString> kept;
    for (const File* twin : twins) {
        kept.insert(Path::getContainedPath(twin->filePath()));
        for (const Resource* asset : twin->resources()) {
            kept.insert(Path::getContainedPath(asset->path()));
        }
    }
    kept.remove(QString());
    // The drawing files are named by cmsID and user name only, so every one of them is a twin's as well: none is
    // removed here.
    const QString copy = Path::getContainedPath(filePath());
    if (!copy.isEmpty() && kept.contains(copy)) {
        setFilePath(QString());
    } else {
        removeStoredCopy(*this);
    }
    // The assets go with this record by their delete rule, and each takes its file along unless its path is
    // cleared first.
    for (Resource* asset : resources()) {
        if (kept.contains(Path::getContainedPath(asset->path()))) {
            asset->setPath(QString());
        }
    }
    deleteShareFiles();
}

void File::deleteFile() {
    announceDeletion(*this);
    if (FileState* state = fileStateForCurrentUserInContext(managedObjectContext())) {
        state->setPretendDeletion(true);
    }
    bool keptByAnotherUser = false;
    for (const FileState* state : fileStates()) {
        keptByAnotherUser = keptByAnotherUser || !state->pretendDeletion();
    }
    if (!keptByAnotherUser) {
        setDownloaded(false);
        setUpdateAvailable(false);
        removeStoredCopy(*this);
        deleteResources();
    }
}

void File::withdrawFromCurrentUser() {
    deleteFile();
    deleteRedliningFiles();
    deleteShareFiles();
}

void File::withdrawFromAllUsers() {
    store::Context* context = managedObjectContext();
    if (!context) {
        return;
    }
    // One announcement, before any file goes: the document screen lets go of the document, and of the drawings it
    // would otherwise save again, before they are removed. The record's own deletion announces nothing more.
    const DeletionNotice notice({this});
    deleteRedliningFilesOfAllUsers();
    context->deleteObject(this);
}

void File::deleteForAllUsers() {
    for (FileState* state : fileStates()) {
        state->setPretendDeletion(false);
    }
    setDownloaded(false);
    setUpdateAvailable(false);
    // The record's own context: for the viewer, its only caller, that is the main context. The copy goes once the
    // flags are saved.
    store::Context* context = managedObjectContext();
    removeCopyAfterSave(context, Path::getContainedPath(filePath()));
    if (context) {
        lookup::saveLogged(*context);
    }
}

bool File::deleteStoredCopiesOfCurrentUser(store::Context& context, std::size_t batchSize) {
    User* user = AccountManager::currentUserInContext(&context);
    if (!user) {
        return true;
    }
    std::vector<File*> stored;
    for (File* file : user->files()) {
        if (!file || file->isDeleted() || !file->downloaded()) {
            continue;
        }
        const FileState* state = file->fileStateForCurrentUserInContext(&context);
        if (state && state->pretendDeletion()) {
            continue;
        }
        stored.push_back(file);
    }
    batchSize = std::max<std::size_t>(batchSize, 1);
    // A batch at a time: its removals are announced to the main thread in one visit (one visit per document would
    // make this worker wait for the GUI thread thousands of times) and saved in one transaction, whose merge into
    // the main context stays short; one batch for all would hold the GUI thread for as long as every observer and
    // the merge take over every document.
    for (std::size_t start = 0; start < stored.size(); start += batchSize) {
        const std::vector<File*> batch(stored.begin() + std::ptrdiff_t(start),
                                       stored.begin() + std::ptrdiff_t(std::min(stored.size(), start + batchSize)));
        const DeletionNotice notice(batch);
        for (File* file : batch) {
            // Removes the document for this user only: the copy stays while another user keeps it.
            file->deleteFile();
        }
        if (const std::optional<Error> error = context.save()) {
            // Every later save would carry this batch along and fail the same way (a full disk): the rest stays as
            // it is. The batch's copies stay too, since they go only after a successful save.
            LOG_ERROR(error->logText());
            return false;
        }
    }
    return true;
}

void File::deleteRedliningFiles() {
    removeDrawings(managedObjectContext(), getUserRedliningId());
}

void File::deleteRedliningFilesOfAllUsers() {
    store::Context* context = managedObjectContext();
    const std::optional<qint64> id = cmsID();
    if (!context || !id) {
        return;
    }
    // Every user of the device, not only those who still hold the document: a user the document was taken from
    // earlier may have drawn on it, and a drawing file is found by document and user name alone, so it would come
    // back with a document of the same id.
    for (const User* user : context->fetch<User>(User::fetchRequest())) {
        if (!user->username().isEmpty()) {
            removeDrawings(context, QStringLiteral("%1_%2").arg(QString::number(*id), user->username()));
        }
    }
}

void File::deleteShareFiles() {
    store::Context* context = managedObjectContext();
    if (!context) {
        return;
    }
    for (ShareFile* item : shareFiles()) {
        context->deleteObject(item);
    }
}

void File::deleteResources() {
    for (Resource* asset : resources()) {
        asset->deleteFile();
    }
}

void File::deleteWithThumbnails() {
    store::Context* context = managedObjectContext();
    // The cover relation is to-one from the document, so the only cover that lists it is its own.
    std::vector<Thumbnail*> unused;
    if (Thumbnail* cover = thumbnail()) {
        cover->removeFilesObject(this);
        if (cover->files().empty()) {
            unused.push_back(cover);
        }
    }
    LOG_INFO(QStringLiteral("remaining thumbnails for deletion: %1").arg(unused.size()));
    for (Thumbnail* cover : unused) {
        if (context) {
            context->deleteObject(cover);
        }
    }
    deleteFile();
}

void File::deleteStoreFolder() {
    const std::optional<qint64> id = cmsID();
    if (!id || !users().empty()) {
        return;
    }
    QVProtectedFileManager& files = QVProtectedFileManager::sharedInstance();
    const QString folder = QString::number(*id);
    if (!QFileInfo(files.pathForDirectory(QVProtectedFileManager::kDocumentsDirectory, folder)).isDir()) {
        return;
    }
    Error error;
    if (!files.removeProtectedSubdirectory(QVProtectedFileManager::kDocumentsDirectory, folder, &error)) {
        LOG_ERROR(error.logText());
    }
}

bool File::deleteIfUnlisted(const FileCategory* leaving, DrawingsGo drawings) {
    if (highlight()) {
        return false;
    }
    for (const FileCategory* category : categories()) {
        if (category != leaving && !category->isDeleted()) {
            return false;
        }
    }
    store::Context* context = managedObjectContext();
    if (!context) {
        return false;
    }
    // The server deleted the category that held it: the document leaves the device for every user, with every
    // user's drawings, which would otherwise stay for good or come back with a document of the same id. A
    // duplicate of the same document keeps them, since they are named by id and user alone.
    if (drawings == DrawingsGo::OfAllUsers && liveTwins().empty()) {
        withdrawFromAllUsers();
    } else {
        context->deleteObject(this);
    }
    return true;
}
