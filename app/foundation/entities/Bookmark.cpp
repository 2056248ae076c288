/*
 * Declares the Bookmark entity to the store and maps its typed accessors onto the declared slots.
 * The attribute and relation lists follow the order of the header's enums, because each accessor
 * reaches its value by enum position. Reordering one list without the other makes name() and
 * page() read each other's slot.
 */
#include "app/foundation/entities/Bookmark.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"

#include <memory>

QString Bookmark::entityName() {
    return QStringLiteral("Bookmark");
}

store::EntityDescription Bookmark::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    entity.attributes = {
        schema::text("name"),
        schema::integer("page"),
    };
    entity.relations = {
        schema::toOne("file", "File", "bookmarks"),
        schema::toOne("shareFile", "ShareFile", "bookmarks"),
    };
    entity.factory = [] { return std::make_unique<Bookmark>(); };
    return entity;
}

store::FetchRequest Bookmark::fetchRequest() {
    return store::FetchRequest(entityName());
}

QString Bookmark::name() const {
    return textValue(kName);
}
void Bookmark::setName(const QString& value) {
    setValue(kName, value);
}

qint64 Bookmark::page() const {
    return integerValue(kPage);
}
void Bookmark::setPage(qint64 value) {
    // Stored through QVariant::fromValue, so the 64-bit page number keeps its type in the variant.
    setValue(kPage, QVariant::fromValue(value));
}

File* Bookmark::file() const {
    return toOneAs<File>(kFile);
}
void Bookmark::setFile(File* value) {
    setToOne(kFile, value);
}

ShareFile* Bookmark::shareFile() const {
    return toOneAs<ShareFile>(kShareFile);
}
void Bookmark::setShareFile(ShareFile* value) {
    setToOne(kShareFile, value);
}
