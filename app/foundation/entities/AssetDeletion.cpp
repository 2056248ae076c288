/*
 * Deletion hooks for stored entities. Each prepareForDeletion calls deleteFile, which queues
 * removal of the record's files through storedfiles::removeAfterSave in the record's context.
 * Share items also drop the redlining drawings and their damaged copy. These are keyed by an id
 * built from the item's salt, its file's CMS id and a username.
 */
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/StoredFileDeletion.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"

namespace {

// Joins salt, CMS id and username with underscores, so salt "s", id 42 and user "u" give "s_42_u".
// The result is empty when there is no file or the file has no CMS id.
QString copyRedliningId(const ShareFile& item, const QString& username) {
    const File* file = item.file();
    if (!file || !file->cmsID()) {
        return {};
    }
    return QStringLiteral("%1_%2_%3").arg(item.redliningSalt(), QString::number(*file->cmsID()), username);
}

}  // namespace

// ---- Resource ------------------------------------------------------------------------------------------------

void Resource::prepareForDeletion() {
    deleteFile();
}

void Resource::deleteFile() {
    // The stored path is resolved relative to the container before its removal is queued.
    const QString stored = Path::getContainedPath(path());
    storedfiles::removeAfterSave(managedObjectContext(), stored, QStringLiteral("path: %1").arg(stored));
}

// ---- Thumbnail -----------------------------------------------------------------------------------------------

void Thumbnail::prepareForDeletion() {
    deleteFile();
}

void Thumbnail::deleteFile() {
    // Each path is read before the record's field is cleared, so the removal still gets the old
    // location.
    const QString cover = Path::getContainedPath(filePath());
    setFilePath(QString());
    storedfiles::removeAfterSave(managedObjectContext(), cover);
    const QString smallCover = Path::getContainedPath(smallFilePath());
    setSmallFilePath(QString());
    storedfiles::removeAfterSave(managedObjectContext(), smallCover);
}

// ---- ShareFile -----------------------------------------------------------------------------------------------

QString ShareFile::getUserRedliningId() const {
    // Uses whoever is logged in for this context, unlike deleteFile below.
    return copyRedliningId(*this, AccountManager::currentUsernameInContext(managedObjectContext()));
}

void ShareFile::prepareForDeletion() {
    deleteFile();
}

void ShareFile::deleteFile() {
    store::Context* context = managedObjectContext();
    storedfiles::removeAfterSave(context, Path::getContainedPath(localPath()));
    // A document's deletion removes the items of every user, so the drawing id is made with the item's own user
    // rather than with whoever is logged in; for the current user's items the two are the same.
    const User* owner = user();
    const QString id = copyRedliningId(
        *this, owner ? owner->username() : AccountManager::currentUsernameInContext(managedObjectContext()));
    // Without a file or CMS id there is no drawing path to remove.
    if (!id.isEmpty()) {
        const QString drawings = QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(id);
        storedfiles::removeAfterSave(context, drawings);
        // The damaged copy sits beside the drawings and is removed with them.
        storedfiles::removeAfterSave(context, QVRedliningObjectManager::damagedCopyPath(drawings));
    }
}
