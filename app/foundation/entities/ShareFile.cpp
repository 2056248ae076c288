/*
 * Describes the ShareFile entity, one item of the link basket, and gives typed access to its
 * values. It holds a sortable custom title, a creation date, the local path of an exported copy,
 * the exported page numbers, a redlining flag and salt, and a pretend-deletion flag. It links to
 * one File and one User, each of which lists it in their shareFiles, and to many ShareLinks and
 * Bookmarks, which point back through shareFile. All accessors address values by position, so both
 * lists must keep the order of the Attribute and Relation enums.
 */
#include "app/foundation/entities/ShareFile.h"

#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/entities/User.h"

#include <memory>

QString ShareFile::entityName() {
    return QStringLiteral("ShareFile");
}

store::EntityDescription ShareFile::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    entity.attributes = {
        schema::sortedText("customTitle"),  schema::date("date"),         schema::text("localPath"),
        schema::integerList("exportPages"), schema::flag("hasRedlining"), schema::text("redliningSalt"),
        schema::flag("pretendDeletion"),
    };
    // The relation positions are kFile 0, kUser 1, kLinks 2 and kBookmarks 3, and every to-one and
    // to-many accessor below depends on them.
    entity.relations = {
        schema::toOne("file", "File", "shareFiles"),
        schema::toOne("user", "User", "shareFiles"),
        schema::toMany("links", "ShareLink", "shareFile"),
        schema::toMany("bookmarks", "Bookmark", "shareFile"),
    };
    entity.factory = [] { return std::make_unique<ShareFile>(); };
    return entity;
}

store::FetchRequest ShareFile::fetchRequest() {
    return store::FetchRequest(entityName());
}

QString ShareFile::customTitle() const {
    return textValue(kCustomTitle);
}
void ShareFile::setCustomTitle(const QString& value) {
    setValue(kCustomTitle, value);
}

QDateTime ShareFile::date() const {
    return dateValue(kDate);
}
void ShareFile::setDate(const QDateTime& value) {
    // createShareFileWithFile sets this to the current time when the item is made.
    setValue(kDate, value);
}

QString ShareFile::localPath() const {
    return textValue(kLocalPath);
}
void ShareFile::setLocalPath(const QString& value) {
    setValue(kLocalPath, value);
}

QList<qint64> ShareFile::exportPages() const {
    return integerListValue(kExportPages);
}
void ShareFile::setExportPages(const QList<qint64>& value) {
    // The page list goes through setIntegerList, the counterpart of integerListValue. An empty
    // list is what sharedViaLink() reads as a whole-document link share.
    setIntegerList(kExportPages, value);
}

bool ShareFile::hasRedlining() const {
    return flagValue(kHasRedlining);
}
void ShareFile::setHasRedlining(bool value) {
    setValue(kHasRedlining, QVariant(value));
}

QString ShareFile::redliningSalt() const {
    return textValue(kRedliningSalt);
}
void ShareFile::setRedliningSalt(const QString& value) {
    setValue(kRedliningSalt, value);
}

bool ShareFile::pretendDeletion() const {
    return flagValue(kPretendDeletion);
}
void ShareFile::setPretendDeletion(bool value) {
    // shouldDelete() sets this to true and then saves, so a flagged item stays in the store
    // together with its links.
    setValue(kPretendDeletion, QVariant(value));
}

File* ShareFile::file() const {
    return toOneAs<File>(kFile);
}
void ShareFile::setFile(File* value) {
    setToOne(kFile, value);
}

User* ShareFile::user() const {
    return toOneAs<User>(kUser);
}
void ShareFile::setUser(User* value) {
    setToOne(kUser, value);
}

std::vector<ShareLink*> ShareFile::links() const {
    return toManyAs<ShareLink>(kLinks);
}
void ShareFile::addLinksObject(ShareLink* value) {
    // Adds one sent link to this item; removeLinksObject below takes it out again.
    addToMany(kLinks, value);
}
void ShareFile::removeLinksObject(ShareLink* value) {
    removeToMany(kLinks, value);
}

std::vector<Bookmark*> ShareFile::bookmarks() const {
    return toManyAs<Bookmark>(kBookmarks);
}
void ShareFile::addBookmarksObject(Bookmark* value) {
    addToMany(kBookmarks, value);
}
void ShareFile::removeBookmarksObject(Bookmark* value) {
    removeToMany(kBookmarks, value);
}
