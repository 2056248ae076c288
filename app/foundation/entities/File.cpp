/*
 * Describes the File entity, the document record at the centre of the content model, and gives
 * typed access to each of its values and links. Every getter and setter below passes straight
 * through to the ManagedObject slot named by its constant. A File links many-to-many to
 * categories, locales, users, beacons, customer sites, groups and QR codes. Through Cascade it
 * also owns its states, sortings, resources and bookmarks.
 */
#include "app/foundation/entities/File.h"

#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"

#include <memory>

QString File::entityName() {
    return QStringLiteral("File");
}

store::EntityDescription File::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    // Integers and flags are required and default to 0. On a record that never set them, size,
    // orientation, formFactor and position read 0 and every flag reads false. The texts and dates
    // may be nil.
    entity.attributes = {
        schema::serverID(),
        schema::sortedText("title"),
        schema::text("fileURL"),
        schema::text("filePath"),
        schema::text("mimeType"),
        schema::integer("size"),
        schema::integer("orientation"),
        schema::integer("formFactor"),
        schema::date("created"),
        schema::date("modified"),
        schema::date("publishStart"),
        schema::date("publishEnd"),
        schema::date("highlightStart"),
        schema::date("highlightEnd"),
        schema::flag("highlight"),
        schema::flag("shareable"),
        schema::text("metatags"),
        schema::flag("needsReadConfirmation"),
        schema::flag("didSendReadConfirmation"),
        schema::date("confirmationDate"),
        schema::flag("downloaded"),
        schema::flag("updateAvailable"),
        schema::integer("position"),
    };
    // Cascade on fileStates, fileSortings, resources and bookmarks means deleting a File deletes
    // those records too. The other links use Nullify, so the categories, locales, users, share
    // files, beacons, sites, groups, QR codes and thumbnail survive and only lose this file.
    entity.relations = {
        schema::toMany("categories", "FileCategory", "files"),
        schema::toMany("locales", "Locale", "files"),
        schema::toMany("users", "User", "files"),
        schema::toMany("fileStates", "FileState", "file", store::DeleteRule::Cascade),
        schema::toMany("fileSortings", "FileSorting", "files", store::DeleteRule::Cascade),
        schema::toOne("thumbnail", "Thumbnail", "files"),
        schema::toMany("resources", "Resource", "file", store::DeleteRule::Cascade),
        schema::toMany("shareFiles", "ShareFile", "file"),
        schema::toMany("bookmarks", "Bookmark", "file", store::DeleteRule::Cascade),
        schema::toMany("beacons", "Beacon", "files"),
        schema::toMany("customers", "CustomerLocation", "files"),
        schema::toMany("customerGroups", "CustomerLocationGroup", "files"),
        schema::toMany("qrcodes", "QRCode", "files"),
    };
    // The factory makes File objects, so records fetched for this entity can be used as File.
    entity.factory = [] { return std::make_unique<File>(); };
    return entity;
}

store::FetchRequest File::fetchRequest() {
    return store::FetchRequest(entityName());
}

// Nil until the server has given the document an id. It is indexed, because lookups go by it.
std::optional<qint64> File::cmsID() const {
    return optionalInteger(kCmsID);
}
void File::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

// Sorted by its localized key, so "2" comes before "10" and accents and case are folded.
QString File::title() const {
    return textValue(kTitle);
}
void File::setTitle(const QString& value) {
    setValue(kTitle, value);
}

QString File::fileURL() const {
    return textValue(kFileURL);
}
void File::setFileURL(const QString& value) {
    setValue(kFileURL, value);
}

QString File::filePath() const {
    return textValue(kFilePath);
}
void File::setFilePath(const QString& value) {
    setValue(kFilePath, value);
}

QString File::mimeType() const {
    return textValue(kMimeType);
}
void File::setMimeType(const QString& value) {
    setValue(kMimeType, value);
}

// Stored through QVariant::fromValue, so the full 64-bit value reaches the store. It is never nil
// and reads 0 when unset.
qint64 File::size() const {
    return integerValue(kSize);
}
void File::setSize(qint64 value) {
    setValue(kSize, QVariant::fromValue(value));
}

qint64 File::orientation() const {
    return integerValue(kOrientation);
}
void File::setOrientation(qint64 value) {
    setValue(kOrientation, QVariant::fromValue(value));
}

qint64 File::formFactor() const {
    return integerValue(kFormFactor);
}
void File::setFormFactor(qint64 value) {
    setValue(kFormFactor, QVariant::fromValue(value));
}

QDateTime File::created() const {
    return dateValue(kCreated);
}
void File::setCreated(const QDateTime& value) {
    setValue(kCreated, value);
}

QDateTime File::modified() const {
    return dateValue(kModified);
}
void File::setModified(const QDateTime& value) {
    setValue(kModified, value);
}

QDateTime File::publishStart() const {
    return dateValue(kPublishStart);
}
void File::setPublishStart(const QDateTime& value) {
    setValue(kPublishStart, value);
}

QDateTime File::publishEnd() const {
    return dateValue(kPublishEnd);
}
void File::setPublishEnd(const QDateTime& value) {
    setValue(kPublishEnd, value);
}

QDateTime File::highlightStart() const {
    return dateValue(kHighlightStart);
}
void File::setHighlightStart(const QDateTime& value) {
    setValue(kHighlightStart, value);
}

QDateTime File::highlightEnd() const {
    return dateValue(kHighlightEnd);
}
void File::setHighlightEnd(const QDateTime& value) {
    setValue(kHighlightEnd, value);
}

// highlight is a stored flag of its own, kept beside highlightStart and highlightEnd. This
// accessor does not compare those dates with the clock.
bool File::highlight() const {
    return flagValue(kHighlight);
}
void File::setHighlight(bool value) {
    setValue(kHighlight, QVariant(value));
}

bool File::shareable() const {
    return flagValue(kShareable);
}
void File::setShareable(bool value) {
    setValue(kShareable, QVariant(value));
}

QString File::metatags() const {
    return textValue(kMetatags);
}
void File::setMetatags(const QString& value) {
    setValue(kMetatags, value);
}

// needsReadConfirmation, didSendReadConfirmation and confirmationDate are set independently.
// Nothing here changes one of them when another is set.
bool File::needsReadConfirmation() const {
    return flagValue(kNeedsReadConfirmation);
}
void File::setNeedsReadConfirmation(bool value) {
    setValue(kNeedsReadConfirmation, QVariant(value));
}

bool File::didSendReadConfirmation() const {
    return flagValue(kDidSendReadConfirmation);
}
void File::setDidSendReadConfirmation(bool value) {
    setValue(kDidSendReadConfirmation, QVariant(value));
}

QDateTime File::confirmationDate() const {
    return dateValue(kConfirmationDate);
}
void File::setConfirmationDate(const QDateTime& value) {
    setValue(kConfirmationDate, value);
}

// downloaded and updateAvailable are plain flags. Setting one changes neither the other nor
// filePath.
bool File::downloaded() const {
    return flagValue(kDownloaded);
}
void File::setDownloaded(bool value) {
    setValue(kDownloaded, QVariant(value));
}

bool File::updateAvailable() const {
    return flagValue(kUpdateAvailable);
}
void File::setUpdateAvailable(bool value) {
    setValue(kUpdateAvailable, QVariant(value));
}

// Defaults to 0, so files that never got a position tie at 0 in any sort by it.
qint64 File::position() const {
    return integerValue(kPosition);
}
void File::setPosition(qint64 value) {
    setValue(kPosition, QVariant::fromValue(value));
}

// Many-to-many, paired with the files link of FileCategory. The to-many getters return the linked
// records already cast to their own classes.
std::vector<FileCategory*> File::categories() const {
    return toManyAs<FileCategory>(kCategories);
}
void File::addCategoriesObject(FileCategory* value) {
    addToMany(kCategories, value);
}
void File::removeCategoriesObject(FileCategory* value) {
    removeToMany(kCategories, value);
}

std::vector<Locale*> File::locales() const {
    return toManyAs<Locale>(kLocales);
}
void File::addLocalesObject(Locale* value) {
    addToMany(kLocales, value);
}
void File::removeLocalesObject(Locale* value) {
    removeToMany(kLocales, value);
}

// users and locales are the kind of to-many lists that queries::holds() tests against an
// Audience's ids.
std::vector<User*> File::users() const {
    return toManyAs<User>(kUsers);
}
void File::addUsersObject(User* value) {
    addToMany(kUsers, value);
}
void File::removeUsersObject(User* value) {
    removeToMany(kUsers, value);
}

std::vector<FileState*> File::fileStates() const {
    return toManyAs<FileState>(kFileStates);
}
void File::addFileStatesObject(FileState* value) {
    addToMany(kFileStates, value);
}
void File::removeFileStatesObject(FileState* value) {
    removeToMany(kFileStates, value);
}

std::vector<FileSorting*> File::fileSortings() const {
    return toManyAs<FileSorting>(kFileSortings);
}
void File::addFileSortingsObject(FileSorting* value) {
    addToMany(kFileSortings, value);
}
void File::removeFileSortingsObject(FileSorting* value) {
    removeToMany(kFileSortings, value);
}

// A to-one whose inverse on Thumbnail is named files, so one thumbnail can serve several files.
Thumbnail* File::thumbnail() const {
    return toOneAs<Thumbnail>(kThumbnail);
}
void File::setThumbnail(Thumbnail* value) {
    setToOne(kThumbnail, value);
}

std::vector<Resource*> File::resources() const {
    return toManyAs<Resource>(kResources);
}
void File::addResourcesObject(Resource* value) {
    addToMany(kResources, value);
}
void File::removeResourcesObject(Resource* value) {
    removeToMany(kResources, value);
}

// Uses Nullify, so deleting a File leaves its ShareFile records in place, only without the link.
std::vector<ShareFile*> File::shareFiles() const {
    return toManyAs<ShareFile>(kShareFiles);
}
void File::addShareFilesObject(ShareFile* value) {
    addToMany(kShareFiles, value);
}
void File::removeShareFilesObject(ShareFile* value) {
    removeToMany(kShareFiles, value);
}

std::vector<Bookmark*> File::bookmarks() const {
    return toManyAs<Bookmark>(kBookmarks);
}
void File::addBookmarksObject(Bookmark* value) {
    addToMany(kBookmarks, value);
}
void File::removeBookmarksObject(Bookmark* value) {
    removeToMany(kBookmarks, value);
}

std::vector<Beacon*> File::beacons() const {
    return toManyAs<Beacon>(kBeacons);
}
void File::addBeaconsObject(Beacon* value) {
    addToMany(kBeacons, value);
}
void File::removeBeaconsObject(Beacon* value) {
    removeToMany(kBeacons, value);
}

// Paired by inverse name with CustomerLocation.files.
std::vector<CustomerLocation*> File::customers() const {
    return toManyAs<CustomerLocation>(kCustomers);
}
void File::addCustomersObject(CustomerLocation* value) {
    addToMany(kCustomers, value);
}
void File::removeCustomersObject(CustomerLocation* value) {
    removeToMany(kCustomers, value);
}

// Paired with CustomerLocationGroup's files link, which that class declares with the inverse name
// customerGroups.
std::vector<CustomerLocationGroup*> File::customerGroups() const {
    return toManyAs<CustomerLocationGroup>(kCustomerGroups);
}
void File::addCustomerGroupsObject(CustomerLocationGroup* value) {
    addToMany(kCustomerGroups, value);
}
void File::removeCustomerGroupsObject(CustomerLocationGroup* value) {
    removeToMany(kCustomerGroups, value);
}

// The link to QR codes pairs with an inverse named files on QRCode. Deleting the File only
// detaches the codes.
std::vector<QRCode*> File::qrcodes() const {
    return toManyAs<QRCode>(kQrcodes);
}
void File::addQrcodesObject(QRCode* value) {
    addToMany(kQrcodes, value);
}
void File::removeQrcodesObject(QRCode* value) {
    removeToMany(kQrcodes, value);
}
