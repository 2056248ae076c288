/*
 * Describes the ShareLink entity, one sent link of a link-basket item, and gives typed access to
 * its values. It holds an indexed server id stored as text, a url, a uuid, recipients, a sent
 * date, read and synced flags and an optional reminder date. It has a to-one link to a ShareFile,
 * whose inverse is that item's links. Unlike the integer cmsID of other entities here, this cmsID
 * is a string.
 */
#include "app/foundation/entities/ShareLink.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/ShareFile.h"

#include <memory>

QString ShareLink::entityName() {
    return QStringLiteral("ShareLink");
}

store::EntityDescription ShareLink::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // There are eight attributes, and their order sets the positions from kCmsID to kReminderDue
    // that the accessors use. Reordering them would make the accessors read the wrong values.
    entity.attributes = {
        schema::indexed(schema::text("cmsID")),
        schema::text("url"),
        schema::text("uuid"),
        schema::text("recipients"),
        schema::date("date"),
        schema::flag("read"),
        schema::flag("synced"),
        schema::date("reminderDue"),
    };
    entity.relations = {
        schema::toOne("shareFile", "ShareFile", "links"),
    };
    entity.factory = [] { return std::make_unique<ShareLink>(); };
    return entity;
}

store::FetchRequest ShareLink::fetchRequest() {
    return store::FetchRequest(entityName());
}

QString ShareLink::cmsID() const {
    return textValue(kCmsID);
}
// The id is stored as plain text, so an empty string is a value and not an absent id.
void ShareLink::setCmsID(const QString& value) {
    setValue(kCmsID, value);
}

QString ShareLink::url() const {
    return textValue(kUrl);
}
void ShareLink::setUrl(const QString& value) {
    setValue(kUrl, value);
}

QString ShareLink::uuid() const {
    return textValue(kUuid);
}
void ShareLink::setUuid(const QString& value) {
    setValue(kUuid, value);
}

QString ShareLink::recipients() const {
    return textValue(kRecipients);
}
void ShareLink::setRecipients(const QString& value) {
    setValue(kRecipients, value);
}

QDateTime ShareLink::date() const {
    return dateValue(kDate);
}
void ShareLink::setDate(const QDateTime& value) {
    setValue(kDate, value);
}

bool ShareLink::read() const {
    return flagValue(kRead);
}
void ShareLink::setRead(bool value) {
    setValue(kRead, QVariant(value));
}

bool ShareLink::synced() const {
    return flagValue(kSynced);
}
void ShareLink::setSynced(bool value) {
    setValue(kSynced, QVariant(value));
}

QDateTime ShareLink::reminderDue() const {
    return dateValue(kReminderDue);
}
void ShareLink::setReminderDue(const QDateTime& value) {
    // An invalid QDateTime is stored as an empty QVariant, which leaves the reminder unset instead
    // of holding an invalid date. setDate above stores whatever it is given.
    setValue(kReminderDue, value.isValid() ? QVariant(value) : QVariant());
}

ShareFile* ShareLink::shareFile() const {
    return toOneAs<ShareFile>(kShareFile);
}
void ShareLink::setShareFile(ShareFile* value) {
    // Links this sent link to its basket item, which lists it under links.
    setToOne(kShareFile, value);
}
