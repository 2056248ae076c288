/*
 * Declares the Contact entity in the sales module and maps its typed accessors onto the declared
 * slots. The attribute list must stay in the order of the header's Attribute enum, because each
 * accessor reads by that position, and the relation list follows the Relation enum the same way.
 * Integers are stored through QVariant::fromValue, flags through QVariant(bool), and text and
 * dates as they are.
 */
#include "app/foundation/entities/Contact.h"

#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/Photo.h"

#include <memory>

QString Contact::entityName() {
    return QStringLiteral("Contact");
}

store::EntityDescription Contact::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kSalesModule);
    entity.attributes = {
        schema::indexed(schema::integer("id")),
        schema::optionalInteger("cms_id"),
        schema::text("company"),
        schema::text("lastname"),
        schema::text("contactperson"),
        schema::text("leaderperson"),
        schema::text("department"),
        schema::text("street"),
        schema::text("place"),
        schema::text("phone"),
        schema::text("mail"),
        schema::text("website"),
        schema::text("comment"),
        schema::date("date"),
        schema::integer("representation_id"),
        schema::flag("urgent"),
        schema::flag("sync"),
        schema::flag("all_attachment_synced"),
    };
    // Both relations cascade, so deleting a contact deletes its business cards and its photos.
    // Their inverse, contact, is what Businesscard::contact() reads.
    entity.relations = {
        schema::toMany("businesscards", "Businesscard", "contact", store::DeleteRule::Cascade),
        schema::toMany("photos", "Photo", "contact", store::DeleteRule::Cascade),
    };
    entity.factory = [] { return std::make_unique<Contact>(); };
    return entity;
}

store::FetchRequest Contact::fetchRequest() {
    return store::FetchRequest(entityName());
}

qint64 Contact::id() const {
    return integerValue(kId);
}
// Writes the local id as given. Nothing here hands out unique values, so the caller chooses the
// id.
void Contact::setId(qint64 value) {
    setValue(kId, QVariant::fromValue(value));
}

std::optional<qint64> Contact::cms_id() const {
    return optionalInteger(kCms_id);
}
void Contact::setCms_id(std::optional<qint64> value) {
    setOptionalInteger(kCms_id, value);
}

QString Contact::company() const {
    return textValue(kCompany);
}
void Contact::setCompany(const QString& value) {
    setValue(kCompany, value);
}

QString Contact::lastname() const {
    return textValue(kLastname);
}
void Contact::setLastname(const QString& value) {
    setValue(kLastname, value);
}

QString Contact::contactperson() const {
    return textValue(kContactperson);
}
void Contact::setContactperson(const QString& value) {
    setValue(kContactperson, value);
}

QString Contact::leaderperson() const {
    return textValue(kLeaderperson);
}
void Contact::setLeaderperson(const QString& value) {
    setValue(kLeaderperson, value);
}

QString Contact::department() const {
    return textValue(kDepartment);
}
void Contact::setDepartment(const QString& value) {
    setValue(kDepartment, value);
}

QString Contact::street() const {
    return textValue(kStreet);
}
void Contact::setStreet(const QString& value) {
    setValue(kStreet, value);
}

QString Contact::place() const {
    return textValue(kPlace);
}
void Contact::setPlace(const QString& value) {
    setValue(kPlace, value);
}

QString Contact::phone() const {
    return textValue(kPhone);
}
void Contact::setPhone(const QString& value) {
    setValue(kPhone, value);
}

QString Contact::mail() const {
    return textValue(kMail);
}
void Contact::setMail(const QString& value) {
    setValue(kMail, value);
}

QString Contact::website() const {
    return textValue(kWebsite);
}
void Contact::setWebsite(const QString& value) {
    setValue(kWebsite, value);
}

QString Contact::comment() const {
    return textValue(kComment);
}
void Contact::setComment(const QString& value) {
    setValue(kComment, value);
}

QDateTime Contact::date() const {
    return dateValue(kDate);
}
void Contact::setDate(const QDateTime& value) {
    setValue(kDate, value);
}

// A plain number, not a relation to another record.
qint64 Contact::representation_id() const {
    return integerValue(kRepresentation_id);
}
void Contact::setRepresentation_id(qint64 value) {
    setValue(kRepresentation_id, QVariant::fromValue(value));
}

bool Contact::urgent() const {
    return flagValue(kUrgent);
}
void Contact::setUrgent(bool value) {
    setValue(kUrgent, QVariant(value));
}

bool Contact::sync() const {
    return flagValue(kSync);
}
void Contact::setSync(bool value) {
    setValue(kSync, QVariant(value));
}

bool Contact::all_attachment_synced() const {
    return flagValue(kAll_attachment_synced);
}
void Contact::setAll_attachment_synced(bool value) {
    setValue(kAll_attachment_synced, QVariant(value));
}

// Returns the current members as a vector, so adding or removing cards during a loop over it does
// not change that loop.
std::vector<Businesscard*> Contact::businesscards() const {
    return toManyAs<Businesscard>(kBusinesscards);
}
void Contact::addBusinesscardsObject(Businesscard* value) {
    addToMany(kBusinesscards, value);
}
void Contact::removeBusinesscardsObject(Businesscard* value) {
    removeToMany(kBusinesscards, value);
}

std::vector<Photo*> Contact::photos() const {
    return toManyAs<Photo>(kPhotos);
}
void Contact::addPhotosObject(Photo* value) {
    addToMany(kPhotos, value);
}
// The cascade rule acts when the contact is deleted, not on removal from this set.
void Contact::removePhotosObject(Photo* value) {
    removeToMany(kPhotos, value);
}
