/*
 * Creates link-basket items and answers basket questions about them. createShareFileWithFile
 * inserts the item into the document's own context, so every link it sets stays within one
 * context. shouldDelete only flags the item and saves. sharedViaLink reads an empty page list as a
 * whole-document share.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/ShareFile.h"
#include "platform/log/Log.h"

#include <QDateTime>

ShareFile* ShareFile::createShareFileWithFile(File* file, const QList<qint64>& pages, const QString& savePath) {
    // A file without a context cannot supply one for the insert, so it is rejected in the same way
    // as a null file.
    if (!file || !file->managedObjectContext()) {
        LOG_ERROR(QStringLiteral("Cannot add a document to the link basket without the document"));
        return nullptr;
    }
    store::Context& context = *file->managedObjectContext();
    ShareFile* item = context.insert<ShareFile>();
    item->setFile(file);
    item->setExportPages(pages);
    item->setCustomTitle(file->title());
    item->setUser(AccountManager::currentUserInContext(&context));
    item->setLocalPath(savePath);
    item->setDate(QDateTime::currentDateTime());
    return item;
}

void ShareFile::shouldDelete() {
    setPretendDeletion(true);
    // Without a context the flag is set but nothing is saved. A failed save is only logged, and
    // the change stays in the context.
    if (store::Context* context = managedObjectContext()) {
        lookup::saveLogged(*context);
    }
}

bool ShareFile::sharedViaLink() const {
    return exportPages().isEmpty();
}
