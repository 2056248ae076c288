/*
 * Keeps a viewer's bookmark list in the object store: StoredBookmarkDataSource holds the owner's
 * object id and looks it up in the main context each time, builds a cache of caption and page
 * entries from the owner's non-deleted Bookmark records, and changes the records and the cache
 * together on add and remove, saving in the background. The two subclasses supply only the owner's
 * relation: a File's bookmarks or a ShareFile's, and set the identifier from the document's cmsID.
 */
#include "app/viewer/CDBookmarkDataSource.h"

#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <optional>

namespace {

store::Context* mainContext() {
    store::Store* store = store::Store::defaultStore();
    // Null when there is no default store; every caller then does nothing.
    return store ? &store->mainContext() : nullptr;
}

QString identifierFor(File* file) {
    if (!file || !file->cmsID()) {
        // A missing file or cmsID gives an empty identifier rather than "0".
        return {};
    }
    return QString::number(*file->cmsID());
}

// "Entry '%@' refers already to page %d" with the caption and page put in one pass, so that a caption holding
// "%d" or "%@" itself stays as it was typed.
QString alreadyExistsMessage(const QString& caption, qint64 page) {
    const QString format = LanguageSwitcher::get(QStringLiteral("BOOK_ALREADY_EXISTS"),
                                                 QStringLiteral("Entry '%@' refers already to page %d"));
    QString message;
    // A single pass over the format copies each placeholder's value straight into the output, so
    // nothing put in is scanned again: caption "50%d off" on page 3 gives "Entry '50%d off' refers
    // already to page 3". A "%" at the very end, or before any other character, is copied as it
    // is.
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('@')) {
                message += caption;
                ++i;
                continue;
            }
            if (next == QLatin1Char('d')) {
                message += QString::number(page);
                ++i;
                continue;
            }
        }
        message += format.at(i);
    }
    return message;
}

void saveInBackground() {
    store::Context* context = mainContext();
    if (!context) {
        return;
    }
    // The result only reaches the log; the cache has already been changed and is not rolled back.
    context->saveWithCompletion([](bool, std::optional<Error> error) {
        if (error) {
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
        }
    });
}

}  // namespace

StoredBookmarkDataSource::StoredBookmarkDataSource(store::ManagedObject* owner) {
    if (owner) {
        // A null owner leaves the id null, so owner() is null and each list stays empty.
        m_owner = owner->objectID();
    }
}

store::ManagedObject* StoredBookmarkDataSource::owner() const {
    store::Context* context = mainContext();
    if (!context || m_owner.isNull()) {
        return nullptr;
    }
    // Looked up on every use, so a record deleted since construction gives null rather than a
    // stale pointer.
    return context->existingObject(m_owner);
}

QVariantList StoredBookmarkDataSource::readEntries() {
    // The cache is built only while empty, so an owner with no bookmarks is read again on each
    // call until one is added.
    if (m_dataSource.isEmpty()) {
        for (Bookmark* bookmark : bookmarks()) {
            if (bookmark->isDeleted()) {
                continue;
            }
            QVariantMap entry;
            entry.insert(QString::fromLatin1(kCaptionKey), bookmark->name());
            // The page goes in as decimal text, such as "12".
            entry.insert(QString::fromLatin1(kPageKey), QString::number(bookmark->page()));
            m_dataSource.append(entry);
        }
    }
    return m_dataSource;
}

Bookmark* StoredBookmarkDataSource::findBookmark(const QString& caption, qint64 page) const {
    for (Bookmark* bookmark : bookmarks()) {
        // The first live record whose name and page both match wins; deleted records are skipped,
        // so a removed bookmark can be added again.
        if (!bookmark->isDeleted() && bookmark->name() == caption && bookmark->page() == page) {
            return bookmark;
        }
    }
    return nullptr;
}

void StoredBookmarkDataSource::addEntry(const QVariantMap& entry) {
    store::Context* context = mainContext();
    if (!context || !owner()) {
        LOG_WARN(QStringLiteral("A bookmark was not added: its document is gone"));
        return;
    }
    const QString caption = entry.value(QString::fromLatin1(kCaptionKey)).toString();
    const qint64 page = pageOf(entry);
    // The alert shows the stored record's name and page, which are the caption and page just
    // looked for.
    if (Bookmark* existing = findBookmark(caption, page)) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            LanguageSwitcher::get(QStringLiteral("ALREADY_EXISTS"), QStringLiteral("Already exists")),
            alreadyExistsMessage(existing->name(), existing->page()), nullptr,
            LanguageSwitcher::get(QStringLiteral("OK"), QStringLiteral("Ok")));
        return;
    }
    // The cache is built before the new record is attached; built afterwards, it would already
    // hold the record and the append below would list it twice.
    readEntries();
    auto* bookmark = context->insert<Bookmark>();
    bookmark->setName(caption);
    bookmark->setPage(page);
    attach(bookmark);
    saveInBackground();
    // The kit's entry goes into the cache as it came, with its page in the kit's own form.
    m_dataSource.append(entry);
}

void StoredBookmarkDataSource::removeEntry(const QVariantMap& entry) {
    store::Context* context = mainContext();
    if (!context) {
        return;
    }
    Bookmark* bookmark = findBookmark(entry.value(QString::fromLatin1(kCaptionKey)).toString(), pageOf(entry));
    if (!bookmark) {
        return;
    }
    // Makes sure the cache holds the entry, so the loop below has something to remove.
    readEntries();
    context->deleteObject(bookmark);
    saveInBackground();
    // Only the first cache entry that sameEntry accepts is removed, matching the single record
    // deleted.
    for (qsizetype i = 0; i < m_dataSource.size(); ++i) {
        if (sameEntry(m_dataSource.at(i).toMap(), entry)) {
            m_dataSource.removeAt(i);
            break;
        }
    }
}

CDBookmarkDataSource::CDBookmarkDataSource(File* file) : StoredBookmarkDataSource(file) {
    setIdentifier(identifierFor(file));
}

std::unique_ptr<CDBookmarkDataSource> CDBookmarkDataSource::initWithFile(File* file) {
    return std::make_unique<CDBookmarkDataSource>(file);
}

File* CDBookmarkDataSource::currentFile() const {
    // The owner id came from the File passed to the constructor, so the cast matches what owner()
    // returns.
    return static_cast<File*>(owner());
}

std::vector<Bookmark*> CDBookmarkDataSource::bookmarks() const {
    File* file = currentFile();
    return file ? file->bookmarks() : std::vector<Bookmark*>{};
}

void CDBookmarkDataSource::attach(Bookmark* bookmark) {
    if (File* file = currentFile()) {
        file->addBookmarksObject(bookmark);
    }
}

CDBookmarkShareFileDataSource::CDBookmarkShareFileDataSource(ShareFile* shareFile)
    : StoredBookmarkDataSource(shareFile) {
    // A copy without its file gives an empty identifier; its bookmarks still belong to the
    // ShareFile.
    setIdentifier(identifierFor(shareFile ? shareFile->file() : nullptr));
}

std::unique_ptr<CDBookmarkShareFileDataSource> CDBookmarkShareFileDataSource::initWithShareFile(ShareFile* shareFile) {
    return std::make_unique<CDBookmarkShareFileDataSource>(shareFile);
}

ShareFile* CDBookmarkShareFileDataSource::currentShareFile() const {
    // As with currentFile, the id came from the ShareFile passed to the constructor.
    return static_cast<ShareFile*>(owner());
}

std::vector<Bookmark*> CDBookmarkShareFileDataSource::bookmarks() const {
    ShareFile* shareFile = currentShareFile();
    return shareFile ? shareFile->bookmarks() : std::vector<Bookmark*>{};
}

void CDBookmarkShareFileDataSource::attach(Bookmark* bookmark) {
    if (ShareFile* shareFile = currentShareFile()) {
        shareFile->addBookmarksObject(bookmark);
    }
}
