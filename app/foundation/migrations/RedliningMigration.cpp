#include "app/foundation/migrations/RedliningMigration.h"

#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/migrations/MigrationFlag.h"
#include "platform/core/Error.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <map>

namespace {

QString drawingPath(const QString& id) {
    return QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(id);
}

void logFileError(const QFile& file, const QString& what) {
    const Error error(QString::fromLatin1(QVProtectedFileManager::kFileSystemErrorDomain), int(file.error()),
                      QStringLiteral("%1: %2").arg(file.errorString(), what));
    LOG_ERROR(error.logText());
}

// Copies the old drawing file to `newID`. A file already there is the newer one (written after an interrupted
// earlier run, or by this version) and is kept. QFile::copy writes to a temporary file and renames it, so a
// crash never leaves a half-written drawing under the new name.
bool copyDrawing(const QString& oldPath, const QString& newID) {
    const QString target = drawingPath(newID);
    if (target.isEmpty()) {
        return false;
    }
    if (QFileInfo::exists(target)) {
        return true;
    }
    QFile old(oldPath);
    if (old.copy(target)) {
        return true;
    }
    logFileError(old, target);
    return false;
}

void removeOld(const QString& oldPath) {
    QFile old(oldPath);
    if (!old.remove()) {
        logFileError(old, oldPath);
    }
}

// Moves the old drawing file of `oldID` to the new ids; the old file goes only when every copy is there, so
// that a failed copy is tried again by the next run instead of losing that user's drawings. Answers whether
// nothing is left to do.
bool migrateDrawing(const QString& oldID, const QStringList& newIDs) {
    const QString oldPath = drawingPath(oldID);
    if (oldPath.isEmpty() || !QFileInfo::exists(oldPath)) {
        return true;
    }
    bool copied = true;
    for (const QString& newID : newIDs) {
        copied = copyDrawing(oldPath, newID) && copied;
    }
    if (copied) {
        removeOld(oldPath);
    }
    return copied;
}

bool migrateDocuments(store::Context& context) {
    // By cmsID rather than by record: the old file is one per document, and a document stored twice must give
    // the users of both records their copy before the file goes.
    std::map<qint64, QStringList> usersByID;
    for (const File* file : store::records::findAll<File>(&context)) {
        if (const std::optional<qint64> id = file->cmsID()) {
            QStringList& names = usersByID[*id];
            for (const User* user : file->users()) {
                if (!names.contains(user->username())) {
                    names.append(user->username());
                }
            }
        }
    }
    bool success = true;
    for (const auto& [id, names] : usersByID) {
        QStringList newIDs;
        for (const QString& name : names) {
            newIDs.append(QStringLiteral("%1_%2").arg(id).arg(name));
        }
        success = migrateDrawing(QString::number(id), newIDs) && success;
    }
    return success;
}

bool migrateBasketCopies(store::Context& context) {
    bool success = true;
    for (const ShareFile* item : store::records::findAll<ShareFile>(&context)) {
        const File* file = item->file();
        if (!file || !file->cmsID()) {
            continue;
        }
        const QString oldID = QStringLiteral("%1_%2").arg(item->redliningSalt()).arg(*file->cmsID());
        // An item without an owner belongs to whoever uses the device, as for its deletion.
        const User* owner = item->user();
        const QString name = owner ? owner->username() : AccountManager::currentUsernameInContext(&context);
        if (name.isEmpty()) {
            // Nobody to name the copy after yet: the old file waits for a start with a user.
            success = success && !QFileInfo::exists(drawingPath(oldID));
            continue;
        }
        success = migrateDrawing(oldID, {QStringLiteral("%1_%2").arg(oldID, name)}) && success;
    }
    return success;
}

}  // namespace

QString RedliningMigration::doneFlag() {
    return QStringLiteral("REDLINING_MIGRATION_DONE");
}

bool RedliningMigration::migrateRedliningFiles() {
    if (migrationflag::isDone(doneFlag())) {
        return true;
    }
    store::Context& context = store::records::defaultContext();
    if (!migrateDocuments(context)) {
        return false;
    }
    if (!migrateBasketCopies(context)) {
        return false;
    }
    migrationflag::setDone(doneFlag());
    return true;
}
