/*
 * Copies a server's JSON answer for a document into its File record and into the Thumbnail and
 * Resource records hanging off it, and rebinds the document's beacon, customer, customer group and
 * QR code relations to the records of the given ids. File::setProperties checks isNewVersion and
 * dropsStoredCopy against the stored modification time before it overwrites anything. On a new
 * version it marks every user's state unread, and when the stored copy is stale it also deletes
 * the local file and cover. The child and relation methods first find this document's record in
 * the target context through fileIn, using the default context when none is given, and change only
 * that copy.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/JsonFields.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/StoredFileDeletion.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/values/Conversion.h"
#include "app/foundation/values/NumberFromString.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <vector>

using jsonfields::date;
using jsonfields::field;
using jsonfields::integer;
using jsonfields::serverID;
using jsonfields::text;

namespace {

// New versions of documents served through this proxy keep their location, so only the modification time tells
// that the stored copy is stale.
const QString kSharepointProxyPath = QStringLiteral("/connectors/sharepoint/proxy/file/");

// A file's record as `context` sees it, or nullptr (logged) when the file is not there.
File* fileIn(File* file, store::Context& context) {
    // Looks the caller's record up again in `context`, so every change made by the callers lands
    // in that context's copy; the log names the caller's id because the lookup found nothing.
    File* found = lookup::inContext(file, context);
    if (!found) {
        LOG_ERROR(QStringLiteral("The document %1 is not in the importer's context")
                      .arg(file->cmsID() ? QString::number(*file->cmsID()) : QStringLiteral("(no id)")));
    }
    return found;
}

// Joins the tags with commas: a string tag as its text, any other JSON value as its serialized
// form, so ["sales", 3] gives "sales,3"; anything but a non-empty array gives an empty string.
QString metatagsText(const nlohmann::json& tags) {
    if (!tags.is_array() || tags.empty()) {
        return QStringLiteral("");
    }
    QStringList parts;
    for (const nlohmann::json& tag : tags) {
        parts.append(tag.is_string() ? QString::fromStdString(tag.get_ref<const std::string&>())
                                     : QString::fromStdString(tag.dump()));
    }
    return parts.join(QLatin1Char(','));
}

// In each word (delimited by spaces, tabs and line ends) the first letter upper case and the rest lower case.
QString capitalised(const QString& text) {
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only these four characters end a word, so punctuation does not: "hELLO wORLD-wide"
        // becomes "Hello World-wide".
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            result.append(c);
            wordStart = true;
            continue;
        }
        // A character outside the basic plane is two units and must be cased as one.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        result.append(wordStart ? character.toUpper() : character.toLower());
        wordStart = false;
        // Together with the loop's own increment this steps past both units of a pair, so the low
        // surrogate is never cased on its own.
        i += length - 1;
    }
    return result;
}

QString lastPathComponent(const QString& url) {
    QString trimmed = url;
    // Stopping at one character keeps a lone slash from being chopped down to an empty string.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // For the lone "/" the slash sits at 0 and mid(1) would be empty, so the text itself is
    // returned.
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

// Makes the members of one location relation of `file` the records of `ids` found in `context`. Members that stay
// are left alone and only the records that are not members yet are looked up, so that an unchanged list writes
// nothing.
template <typename Record>
void bindByIds(const nlohmann::json& ids, store::Context& context, const std::vector<Record*>& members,
               const std::function<void(Record*)>& add, const std::function<void(Record*)>& remove) {
    // Ids that NumberFromString cannot read are dropped, and a `ids` that is not an array leaves
    // this set empty.
    QSet<qint64> wanted;
    if (ids.is_array()) {
        for (const nlohmann::json& id : ids) {
            if (const std::optional<qint64> number = NumberFromString::numberWithString(id)) {
                wanted.insert(*number);
            }
        }
    }
    QSet<qint64> kept;
    // A member goes when it has no id, is not wanted, or repeats an id already kept; with members
    // 1, 2, 2 and ids ["2"], member 1 and the second 2 are removed.
    for (Record* member : members) {
        const std::optional<qint64> id = member->cmsID();
        if (id && wanted.contains(*id) && !kept.contains(*id)) {
            kept.insert(*id);
        } else {
            remove(member);
        }
    }
    // Without an array every member was removed above, so such an answer clears the relation.
    if (!ids.is_array()) {
        return;
    }
    // Walks `ids` in order; an id already kept, whether an old member or one added earlier in this
    // loop, is skipped, so ids ["3", "3"] add record 3 once. An id with no record in `context` is
    // skipped and stays unbound.
    for (const nlohmann::json& id : ids) {
        const std::optional<qint64> number = NumberFromString::numberWithString(id);
        if (!number || kept.contains(*number)) {
            continue;
        }
        if (Record* record = store::records::findFirstByAttribute<Record>(QStringLiteral("cmsID"), *number, &context)) {
            add(record);
            kept.insert(*number);
        }
    }
}

}  // namespace

// ---- File ----------------------------------------------------------------------------------------------------

bool File::isNewVersion(const QDateTime& newModified) const {
    // A record without a stored time counts as never imported, so its first answer is not a new
    // version and drops nothing.
    const QDateTime storedModified = modified();
    if (!storedModified.isValid()) {
        return false;
    }
    // An answer without a readable time counts as 0 ms, so against a stored time of 5000 ms it
    // reports a new version.
    const qint64 newTime = newModified.isValid() ? newModified.toMSecsSinceEpoch() : 0;
    return storedModified.toMSecsSinceEpoch() != newTime;
}

bool File::dropsStoredCopy(const nlohmann::json& properties) const {
    // An answer that is not an object, or that carries the stored time, never drops the copy.
    if (!properties.is_object() || !isNewVersion(date(properties, "time_modified"))) {
        return false;
    }
    const QString location = text(properties, "file_location");
    // A changed location always drops the copy; at an unchanged location only the proxy path does,
    // so a new time alone elsewhere keeps the downloaded copy.
    return fileURL() != location || location.contains(kSharepointProxyPath);
}

// The version checks read the stored modified time, which setModified below overwrites, so they
// must run first; an answer that is not an object changes nothing, not even the read states.
void File::setProperties(const nlohmann::json& properties) {
    if (!properties.is_object()) {
        LOG_WARN(QStringLiteral("Document %1 left as it is: its answer is not an object")
                     .arg(cmsID() ? QString::number(*cmsID()) : QStringLiteral("(no id)")));
        return;
    }
    const QString location = text(properties, "file_location");
    const QDateTime newModified = date(properties, "time_modified");
    if (isNewVersion(newModified)) {
        // Every user's state of this document turns unread, whether or not the stored copy is
        // kept.
        for (FileState* state : fileStates()) {
            state->setRead(false);
        }
        if (dropsStoredCopy(properties)) {
            // Only a document that was downloaded is flagged as having an update; either way the
            // local file and the cover's file are deleted.
            if (downloaded()) {
                setUpdateAvailable(true);
                setDownloaded(false);
            }
            deleteFile();
            if (Thumbnail* cover = thumbnail()) {
                cover->deleteFile();
            }
        }
    }

    // The record was found by its id; an answer whose id cannot be read must not rename it.
    if (const std::optional<qint64> id = serverID(properties, "id")) {
        setCmsID(id);
    }
    // From here each field is set from the answer on every call, whatever the version checks
    // found.
    setFileURL(location);
    setMimeType(text(properties, "file_mime_type"));
    setSize(integer(properties, "file_size"));
    setOrientation(integer(properties, "orientation"));
    setFormFactor(integer(properties, "published_for_form_factor"));
    setCreated(date(properties, "time_created"));
    // Storing the new time means a second call with the same answer finds no new version and
    // leaves states and files alone.
    setModified(newModified);
    setTitle(text(properties, "title"));
    // Any non-zero value counts as true, 2 as well as 1.
    setShareable(integer(properties, "shareable") != 0);
    setPublishStart(date(properties, "time_publication_period_start"));
    setPublishEnd(date(properties, "time_publication_period_end"));
    setHighlightStart(date(properties, "time_is_highlight_period_start"));
    setHighlightEnd(date(properties, "time_is_highlight_period_end"));
    setNeedsReadConfirmation(integer(properties, "readconfirmation") != 0);
    setMetatags(metatagsText(field(properties, "metatags")));
}

void File::setHighlightState(bool isHighlight) {
    setHighlight(isHighlight);
}

// Works on the context's copy of this document: an existing cover is reused and filled in place, a
// new one is inserted only when there is none, and a document missing from the context gets
// nothing.
void File::addThumbnailWithProperties(const nlohmann::json& properties, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    File* file = fileIn(this, target);
    if (!file) {
        return;
    }
    Thumbnail* cover = file->thumbnail();
    if (!cover) {
        cover = target.insert<Thumbnail>();
    }
    cover->setProperties(properties);
    file->setThumbnail(cover);
}

void File::addResourcesWithProperties(const nlohmann::json& assets, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    File* file = fileIn(this, target);
    if (!file) {
        return;
    }
    // Every existing resource is deleted before the list is rebuilt, so the answer replaces the
    // assets in full and a non-array answer leaves none.
    for (Resource* old : file->resources()) {
        target.deleteObject(old);
    }
    if (!assets.is_array()) {
        return;
    }
    for (const nlohmann::json& properties : assets) {
        Resource* asset = target.insert<Resource>();
        asset->setProperties(properties);
        file->addResourcesObject(asset);
    }
}

// Each of these four methods hands bindByIds one relation's members with its add and remove calls;
// a null context means the default one, and a document not found there is logged and left as it
// is.
void File::addBeaconsWithIDs(const nlohmann::json& ids, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    if (File* file = fileIn(this, target)) {
        bindByIds<Beacon>(
            ids, target, file->beacons(), [file](Beacon* record) { file->addBeaconsObject(record); },
            [file](Beacon* record) { file->removeBeaconsObject(record); });
    }
}

void File::addCustomersWithIDs(const nlohmann::json& ids, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    if (File* file = fileIn(this, target)) {
        bindByIds<CustomerLocation>(
            ids, target, file->customers(), [file](CustomerLocation* record) { file->addCustomersObject(record); },
            [file](CustomerLocation* record) { file->removeCustomersObject(record); });
    }
}

void File::addCustomerGroupsWithIDs(const nlohmann::json& ids, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    if (File* file = fileIn(this, target)) {
        bindByIds<CustomerLocationGroup>(
            ids, target, file->customerGroups(),
            [file](CustomerLocationGroup* record) { file->addCustomerGroupsObject(record); },
            [file](CustomerLocationGroup* record) { file->removeCustomerGroupsObject(record); });
    }
}

void File::addQRCodesWithIDS(const nlohmann::json& ids, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    if (File* file = fileIn(this, target)) {
        bindByIds<QRCode>(
            ids, target, file->qrcodes(), [file](QRCode* record) { file->addQrcodesObject(record); },
            [file](QRCode* record) { file->removeQrcodesObject(record); });
    }
}

QString File::getUserRedliningId() const {
    // Empty without a server id; otherwise the id and the current user's name in the record's
    // context, so 42 and "u1" give "42_u1".
    if (!cmsID()) {
        return {};
    }
    return QStringLiteral("%1_%2").arg(QString::number(*cmsID()),
                                       AccountManager::currentUsernameInContext(managedObjectContext()));
}

// ---- Thumbnail -----------------------------------------------------------------------------------------------

void Thumbnail::setProperties(const nlohmann::json& properties) {
    const QString location = text(properties, "file_location");
    if (location != fileURL()) {
        // The cover is downloaded again from the new location; a stale file that will not go is harmless.
        storedfiles::removeAfterSave(managedObjectContext(), Path::getContainedPath(filePath()));
        setFilePath(QString());
    }
    setFileURL(location);
    // The cover's time key is file_modified, not the document's time_modified.
    setModified(date(properties, "file_modified"));
    setSize(integer(properties, "file_size"));
    // The id is taken as the answer gives it, without the guard File::setProperties keeps.
    setCmsID(serverID(properties, "id"));
}

// ---- Resource ------------------------------------------------------------------------------------------------

void Resource::setProperties(const nlohmann::json& properties) {
    // The largest size the answer lists is what completeFileSize counts for this resource.
    setSize(integer(properties, "biggest_file_size"));
    setCmsID(serverID(properties, "id"));
    setPosition(integer(properties, "annotation_position"));
    setType(integer(properties, "type"));
    const QString address = text(properties, "url");
    setUrl(address);
    // A url ending in "files/annual report.PDF" gives the title "Annual Report.pdf".
    setTitle(capitalised(lastPathComponent(address)));

    // The page of the first annotation that lists this asset. Asset ids are compared by value, whether the
    // server sent them as numbers or as text; an asset without a readable id is listed by none.
    qint64 page = 0;
    const nlohmann::json& annotations = field(properties, "annotations");
    // The page search needs the id set above, so it must stay after setCmsID.
    if (annotations.is_array() && cmsID()) {
        const qint64 own = *cmsID();
        const auto isOwn = [own](const QVariant& id) { return id.toLongLong() == own; };
        for (const nlohmann::json& annotation : annotations) {
            const QVariantList assetIds = Conversion::stringToNumber(field(annotation, "asset_ids"));
            const bool lists = std::any_of(assetIds.begin(), assetIds.end(), isOwn);
            if (lists) {
                // The first listing annotation wins: with own id 9 and annotations listing [5] on
                // page 3 and [7, "9"] on page 4, the page is 4; with no match it stays 0.
                page = jsonfields::integer32(annotation, "page");
                break;
            }
        }
    }
    setPdfPage(page);
}
