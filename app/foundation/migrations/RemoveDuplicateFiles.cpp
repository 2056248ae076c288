#include "app/foundation/migrations/RemoveDuplicateFiles.h"

#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/StoredFileDeletion.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/migrations/MigrationFlag.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

#include <QFileInfo>
#include <QStringList>
#include <QVariant>

#include <map>
#include <optional>
#include <vector>

namespace {

// The ids that occur more than once, in ascending order.
template <typename Record>
std::vector<qint64> repeatedIDs(const std::vector<Record*>& records) {
    std::map<qint64, int> counts;
    for (const Record* record : records) {
        if (const std::optional<qint64> id = record->cmsID()) {
            ++counts[*id];
        }
    }
    std::vector<qint64> repeated;
    for (const auto& [id, count] : counts) {
        if (count > 1) {
            repeated.push_back(id);
        }
    }
    return repeated;
}

QString idList(const std::vector<qint64>& ids) {
    QStringList texts;
    for (const qint64 id : ids) {
        texts.append(QString::number(id));
    }
    return texts.join(QStringLiteral(", "));
}

// Moves the favourite-folder relations of `from` to `to` where `to` has none with that folder (live or waiting
// for its deletion on the server), so that the survivor keeps its own folders and gains the duplicate's, each
// with its sync state: nothing is sent, and nothing waiting to be sent is lost.
void moveFavoriteRelations(FileState& from, FileState& to) {
    for (FavoriteFolderRelation* relation : from.folderRelations()) {
        bool present = false;
        for (const FavoriteFolderRelation* own : to.folderRelations()) {
            present = present || own->folder() == relation->folder();
        }
        if (!present) {
            relation->setFileState(&to);
        }
    }
}

// A duplicate's marks go to the survivor's state of the same user only: a state without a user belongs to nobody
// that could be told apart, and a user the survivor has no state for gets nothing.
void carryStates(File& duplicate, File& survivor, store::Context& context) {
    for (FileState* state : duplicate.fileStates()) {
        User* user = state->user();
        if (!user) {
            continue;
        }
        FileState* target = survivor.fileStateForUser(user, &context);
        if (!target || target == state) {
            continue;
        }
        if (state->favorite()) {
            target->setFavorite(true);
            moveFavoriteRelations(*state, *target);
        }
        if (state->pretendDeletion()) {
            target->setPretendDeletion(true);
        }
        if (state->read()) {
            target->setRead(true);
        }
    }
}

// What users made of the duplicate stays with the document: the items' drawing files are named by the document's
// cmsID, which the survivor shares.
void moveUserWork(File& duplicate, File& survivor) {
    for (ShareFile* item : duplicate.shareFiles()) {
        item->setFile(&survivor);
    }
    for (Bookmark* bookmark : duplicate.bookmarks()) {
        bookmark->setFile(&survivor);
    }
}

bool hasUsableCopy(const File& file) {
    const QString copy = Path::getContainedPath(file.filePath());
    if (copy.isEmpty()) {
        return false;
    }
    const QFileInfo info(copy);
    return info.isFile() && info.size() > 0;
}

// The survivor's own copy, once it took over another one or had none usable, belongs to no record any more unless
// another record names the same file.
void removeIfUnused(const QString& storedPath, store::Context& context) {
    if (storedPath.isEmpty()) {
        return;
    }
    const QString copy = Path::getContainedPath(storedPath);
    if (copy.isEmpty()) {
        return;
    }
    // Records name their copies by the same relative text, so an exact match finds every one still using it.
    if (!store::records::findAll<File>(store::Predicate::equal("filePath", storedPath), &context).empty()) {
        return;
    }
    storedfiles::removeAfterSave(&context, copy, QStringLiteral("error on file: %1").arg(copy));
}

}  // namespace

QString RemoveDuplicateFiles::doneFlag() {
    return QStringLiteral("DUPLICATE_FILES_MIGRATION_DONE");
}

bool RemoveDuplicateFiles::migrateRemoveDuplicateFilesAndCategories(TimestampManager& timestamps) {
    if (migrationflag::isDone(doneFlag())) {
        return true;
    }
    if (!removeDuplicateFilesAndCategories(timestamps)) {
        return false;
    }
    TimestampManager::resetAllTimestamps();
    migrationflag::setDone(doneFlag());
    return true;
}

bool RemoveDuplicateFiles::removeDuplicateFilesAndCategories(TimestampManager& timestamps) {
    const bool categories = removeDuplicateFileCategories(timestamps);
    const bool files = removeDuplicateFiles();
    return categories && files;
}

bool RemoveDuplicateFiles::removeDuplicateFileCategories(TimestampManager& timestamps) {
    store::Context& context = store::records::defaultContext();
    Locale* locale = LocaleManager::getCurrentLocaleInContext(&context);
    if (!locale) {
        return true;
    }
    const store::Predicate inLocale = store::Predicate::equal("locale", store::recordValue(locale));
    const std::vector<qint64> duplicates = repeatedIDs(store::records::findAll<FileCategory>(inLocale, &context));
    if (duplicates.empty()) {
        return true;
    }
    LOG_ERROR(QStringLiteral("Migrating duplicate categories: %1").arg(idList(duplicates)));
    for (const qint64 id : duplicates) {
        const std::vector<FileCategory*> sameID =
            context.fetch<FileCategory>(FileCategory::fetchRequest()
                                            .where(store::Predicate::equal("cmsID", id) && inLocale)
                                            .sortedBy("modified", false));
        FileCategory* survivor = sameID.front();
        for (FileCategory* category : sameID) {
            for (File* file : category->files()) {
                survivor->addFilesObject(file);
            }
            timestamps.deleteTimestampForCategoryWithID(QString::number(id));
            // Its clean-up finds every one of its documents in the survivor now, so none of them goes.
            if (category != survivor) {
                context.deleteObject(category);
            }
        }
    }
    return migrationflag::saveLogged(context);
}

bool RemoveDuplicateFiles::removeDuplicateFiles() {
    store::Context& context = store::records::defaultContext();
    const std::vector<qint64> duplicates = repeatedIDs(store::records::findAll<File>(&context));
    if (duplicates.empty()) {
        return true;
    }
    LOG_ERROR(QStringLiteral("Migrating duplicate files: %1").arg(idList(duplicates)));
    for (const qint64 id : duplicates) {
        const std::vector<File*> sameID = context.fetch<File>(
            File::fetchRequest().where(store::Predicate::equal("cmsID", id)).sortedBy("modified", false));
        File* survivor = sameID.front();
        const QString survivorsOwnCopy = survivor->filePath();
        // The list runs from the newest record down, so the first usable copy of the survivor's address is the
        // newest one; an older copy taken over instead would leave the newer file without a record.
        for (const File* file : sameID) {
            if (file->fileURL() == survivor->fileURL() && file->downloaded() && hasUsableCopy(*file)) {
                survivor->setDownloaded(true);
                survivor->setUpdateAvailable(false);
                survivor->setFilePath(file->filePath());
                break;
            }
        }
        for (File* file : sameID) {
            if (file == survivor) {
                continue;
            }
            carryStates(*file, *survivor, context);
            moveUserWork(*file, *survivor);
            // While the survivor lives, the deletion leaves the files it uses alone (File::prepareForDeletion).
            context.deleteObject(file);
        }
        if (!hasUsableCopy(*survivor)) {
            survivor->setDownloaded(false);
            survivor->setFilePath(QString());
        }
        removeIfUnused(survivorsOwnCopy, context);
    }
    return migrationflag::saveLogged(context);
}

void RemoveDuplicateFiles::shouldRemoveDuplicateFilesNextStart() {
    core::UserDefaults::standard().remove(doneFlag());
}
