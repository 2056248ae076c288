#include "app/backend/FileImporter.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ImportBatch.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "app/foundation/values/Conversion.h"
#include "app/foundation/values/DateString.h"
#include "app/foundation/values/NumberFromString.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/DateInstant.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"

#include <QHash>
#include <QVariant>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

// Where the documents of one answer go. The user and locale are looked up once, before any lock is taken,
// because the lookups may wait for the main thread.
struct Scope {
    explicit Scope(store::Context& scratch) : context(scratch) {}

    store::Context& context;
    User* user = nullptr;
    Locale* locale = nullptr;
    qint64 localeID = 0;
    FileCategory* category = nullptr;
    std::optional<qint64> sortingCategoryID;
};

const json& valueOf(const json& object, const char* key) {
    static const json kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

bool isValidAnswer(const json& answer) {
    if (!answer.is_object()) {
        LOG_ERROR(QStringLiteral("import object is no NSDictionary object!"));
        return false;
    }
    if (!FileImporter::fileItems(answer)) {
        LOG_ERROR(QStringLiteral("import object does not contain any files!"));
        return false;
    }
    return true;
}

bool flagValue(const json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    return value.is_number() && Conversion::int32Value(value) != 0;
}

std::unique_ptr<store::Context> scratchContext() {
    store::Store* store = store::Store::defaultStore();
    if (!store) {
        LOG_ERROR(QStringLiteral("Cannot import files without a store"));
        return nullptr;
    }
    return store->newPrivateContext();
}

// The current user and locale for `scope`; false (logged) when either is missing, since documents are linked to
// both.
bool resolveAudience(Scope& scope) {
    scope.user = AccountManager::currentUserInContext(&scope.context);
    scope.locale = LocaleManager::getCurrentLocaleInContext(&scope.context);
    if (!scope.user || !scope.locale || !scope.locale->cmsID()) {
        LOG_ERROR(QStringLiteral("Cannot import files without a current user and locale"));
        return false;
    }
    scope.localeID = *scope.locale->cmsID();
    return true;
}

template <typename Record>
bool holds(const std::vector<Record*>& members, const Record* record) {
    return std::find(members.begin(), members.end(), record) != members.end();
}

// The relations of a document that an import reads or links.
constexpr const char* kLinkedRelations[] = {"locales", "categories", "users", "fileStates"};
constexpr const char* kPlaceRelations[] = {"beacons", "customers", "customerGroups", "qrcodes"};

// What the store already holds of an answer's documents, read in a few queries before the documents are linked
// one by one: a list whose documents are all known then costs no query per document, and linking them again
// changes nothing unless the list does.
struct KnownDocuments {
    QHash<qint64, File*> files;
    // This list's position record of each known document, by its server id.
    QHash<qint64, FileSorting*> sortings;
};

// The server id of each item, read once for the whole import; nullopt for an item that is no object or whose id is
// not text.
std::vector<std::optional<qint64>> itemIDs(const json& items) {
    std::vector<std::optional<qint64>> ids;
    ids.reserve(items.size());
    for (const json& item : items) {
        ids.push_back(item.is_object() ? NumberFromString::numberWithString(valueOf(item, "id")) : std::nullopt);
    }
    return ids;
}

KnownDocuments readKnownDocuments(const json& items, const std::vector<std::optional<qint64>>& itemIds,
                                  const Scope& scope) {
    KnownDocuments known;
    QVariantList ids;
    bool placed = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        if (!item.is_object()) {
            continue;
        }
        if (itemIds[i]) {
            ids.append(*itemIds[i]);
        }
        placed = placed || item.contains("beacons") || item.contains("customers") || item.contains("customergroups") ||
                 item.contains("qrcodes");
    }
    if (ids.isEmpty()) {
        return known;
    }
    store::Context& context = scope.context;
    const std::vector<File*> files =
        context.fetch<File>(File::fetchRequest().where(store::Predicate::in(QStringLiteral("cmsID"), ids)));
    if (files.empty()) {
        return known;
    }
    for (File* file : files) {
        // The first record of a server id, as the lookup of one document takes it.
        if (const std::optional<qint64> id = file->cmsID(); id && !known.files.contains(*id)) {
            known.files.insert(*id, file);
        }
    }
    for (const char* relation : kLinkedRelations) {
        context.prefetchToMany(files, QString::fromLatin1(relation));
    }
    if (placed) {
        for (const char* relation : kPlaceRelations) {
            context.prefetchToMany(files, QString::fromLatin1(relation));
        }
    }
    // The states' users tell whose state each one is.
    std::vector<store::ObjectID> states;
    for (File* file : files) {
        for (FileState* state : file->fileStates()) {
            states.push_back(state->objectID());
        }
    }
    if (!states.empty()) {
        context.fetch<FileState>(FileState::fetchRequest().where(store::Predicate::selfIn(states)));
    }
    for (FileSorting* sorting : context.fetch<FileSorting>(FileSorting::fetchRequest().where(
             store::Predicate::in(QStringLiteral("fileID"), ids) &&
             store::Predicate::equal(QStringLiteral("categoryID"), scope.sortingCategoryID
                                                                       ? QVariant::fromValue(*scope.sortingCategoryID)
                                                                       : QVariant()) &&
             store::Predicate::equal(QStringLiteral("localeID"), scope.localeID)))) {
        if (!known.sortings.contains(sorting->fileID())) {
            known.sortings.insert(sorting->fileID(), sorting);
        }
    }
    return known;
}

// The document's position record in this list: the known one, or the one the lookup finds or makes. A state links
// to one position record only, and the lookup hands it to each list that names the document; a known record takes
// the state only when the state has none, so that importing the lists of a document in several categories again
// does not pass the link from one record to the next and back each time.
FileSorting* sortingOf(File* file, qint64 id, FileState* state, const KnownDocuments& known, const Scope& scope) {
    FileSorting* sorting = known.sortings.value(id);
    if (!sorting || sorting->isDeleted()) {
        return FileSorting::createSortingWithFile(file, scope.sortingCategoryID, scope.localeID, &scope.context);
    }
    const FileSorting* held = state ? state->sortings() : nullptr;
    if (!held || held->isDeleted()) {
        sorting->setFileState(state);
    }
    return sorting;
}

// Finds or creates the document and links it to everything the list says about it. Runs in the caller's import
// batch, so the search, the creation of the user's state and the links see every other import's finished
// documents. Each link is set only where it is missing or differs, so that linking an unchanged document again
// writes nothing.
File* linkDocument(const json& item, qint64 id, const Scope& scope, KnownDocuments& known) {
    File* file = known.files.value(id);
    if (file && !file->isDeleted()) {
        // As the lookup does for a document it finds.
        if (!holds(file->locales(), scope.locale)) {
            file->addLocalesObject(scope.locale);
        }
    } else {
        file = File::fileWithId(id, scope.locale, &scope.context);
        if (!file) {
            return nullptr;
        }
        // A list that names the document twice finds the record made for its first mention.
        known.files.insert(id, file);
    }
    if (scope.category && !holds(file->categories(), scope.category)) {
        file->addCategoriesObject(scope.category);
    }
    if (!holds(file->users(), scope.user)) {
        file->addUsersObject(scope.user);
    }
    FileState* state = file->addFileStateForUser(scope.user, &scope.context);
    file->setHighlightState(flagValue(valueOf(item, "is_highlight")));
    if (FileSorting* sorting = sortingOf(file, id, state, known, scope)) {
        sorting->setPosition(Conversion::int64Value(valueOf(item, "position")));
    }
    // Each looked up once: every document of every list passes here.
    if (const auto beacons = item.find("beacons"); beacons != item.end()) {
        file->addBeaconsWithIDs(*beacons, &scope.context);
    }
    if (const auto customers = item.find("customers"); customers != item.end()) {
        file->addCustomersWithIDs(*customers, &scope.context);
    }
    if (const auto groups = item.find("customergroups"); groups != item.end()) {
        file->addCustomerGroupsWithIDs(*groups, &scope.context);
    }
    if (const auto qrcodes = item.find("qrcodes"); qrcodes != item.end()) {
        file->addQRCodesWithIDS(*qrcodes, &scope.context);
    }
    return file;
}

// Whether `text` is the instant `msecs` written as the server writes its times: "yyyy-MM-dd HH:mm:ss" in local time.
// The C library's conversion of a given instant keeps the zone it last read; Qt's reading of a text as a local time
// reads the zone again each time, which for every document of every list cost more than the rest of the comparison.
bool writesLocalTime(const std::string& text, qint64 msecs) {
    if (msecs % 1000 != 0) {
        return false;
    }
    const time_t seconds = time_t(msecs / 1000);
    tm local{};
    if (!localtime_r(&seconds, &local) || local.tm_year + 1900 < 1000 || local.tm_year + 1900 > 9999) {
        return false;
    }
    char written[96];  // room for any six numbers, though only four-digit years get here
    std::snprintf(written, sizeof written, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text == written;
}

// Whether the server changed the document since the stored version; an unchanged one keeps its cover and assets.
// A record without a modification time was never mapped from a dated item, so it counts as changed.
bool changedOnServer(const File& file, const json& item) {
    const std::optional<qint64> storedModified = store::dateInstant(file, File::kModified);
    if (!storedModified) {
        return true;
    }
    const json& serverText = valueOf(item, "time_modified");
    // The usual case, the very text the stored time was read from, is decided without reading the text as a date.
    if (serverText.is_string() && writesLocalTime(serverText.get_ref<const std::string&>(), *storedModified)) {
        return false;
    }
    const std::optional<QDateTime> serverModified = DateString::dateFromString(serverText);
    return !serverModified || serverModified->toMSecsSinceEpoch() != *storedModified;
}

json matchingAssets(const json& answer, const json& item) {
    const json& assets = valueOf(answer, "assets");
    const json& wanted = valueOf(item, "annotation_ids");
    json chosen = json::array();
    if (!assets.is_array() || !wanted.is_array()) {
        LOG_ERROR(QStringLiteral("malformed input: assets are not in an array!"));
        return chosen;
    }
    for (const json& asset : assets) {
        const json& annotation = valueOf(asset, "annotation_id");
        if (!annotation.is_null() && std::find(wanted.begin(), wanted.end(), annotation) != wanted.end()) {
            chosen.push_back(asset);
        }
    }
    return chosen;
}

const json* matchingThumbnail(const json& answer, const json& item) {
    const json& thumbnails = valueOf(answer, "thumbnails");
    const json& wanted = valueOf(item, "thumbnail_id");
    if (!thumbnails.is_array() || wanted.is_null()) {
        return nullptr;
    }
    const auto found = std::find_if(thumbnails.begin(), thumbnails.end(),
                                    [&wanted](const json& thumbnail) { return valueOf(thumbnail, "id") == wanted; });
    return found == thumbnails.end() ? nullptr : &*found;
}

// Replaces the cover and the assets of a changed document. In an import batch, saved with it: another import of
// the same document then finds this cover and these assets instead of adding its own.
void replaceMedia(File* file, const json& item, const json& answer, store::Context& context) {
    if (const json* thumbnail = matchingThumbnail(answer, item)) {
        file->addThumbnailWithProperties(*thumbnail, &context);
    }
    file->addResourcesWithProperties(matchingAssets(answer, item), &context);
}

// Imports the answer's documents in one import batch with one save. A changed document whose new version drops
// its stored copy is mapped after the batch, in a batch of its own: dropping the copy waits for the main thread
// to announce the deletion, which must never happen under the import lock.
QSet<qint64> importItems(const json& answer, const Scope& scope) {
    QSet<qint64> listed;
    std::vector<std::pair<File*, const json*>> droppingCopies;
    {
        ImportBatch batch(scope.context);
        const json& items = *FileImporter::fileItems(answer);
        const std::vector<std::optional<qint64>> ids = itemIDs(items);
        KnownDocuments known = readKnownDocuments(items, ids, scope);
        for (size_t i = 0; i < items.size(); ++i) {
            const json& item = items[i];
            if (!item.is_object()) {
                LOG_ERROR(QStringLiteral("Import needs valid properties"));
                continue;
            }
            // The server sends ids as text; an item without one cannot be told apart from other documents.
            const std::optional<qint64>& id = ids[i];
            if (!id) {
                LOG_WARN(QStringLiteral("A document without a text id was left out"));
                continue;
            }
            listed.insert(*id);
            File* file = linkDocument(item, *id, scope, known);
            if (!file || !changedOnServer(*file, item)) {
                continue;
            }
            if (file->dropsStoredCopy(item)) {
                droppingCopies.emplace_back(file, &item);
                continue;
            }
            file->setProperties(item);
            replaceMedia(file, item, answer, scope.context);
        }
        batch.save();
    }
    for (const auto& [file, item] : droppingCopies) {
        file->setProperties(*item);
        ImportBatch batch(scope.context);
        // Fetched again, which merges what other imports saved meanwhile; nullptr when one of them deleted it.
        if (File* current = scope.context.existing<File>(file->objectID())) {
            replaceMedia(current, *item, answer, scope.context);
        }
        batch.save();
    }
    return listed;
}

// Whether a list other than the one the document leaves still shows it, to any user: then the row stays, so that
// the users' favourites, stored copy and drawings stay too; it is dropped only once nothing lists it.
bool listedElsewhere(const File* file, const FileCategory* leaving) {
    if (file->highlight()) {
        return true;
    }
    const std::vector<FileCategory*> categories = file->categories();
    return std::any_of(categories.begin(), categories.end(), [leaving](const FileCategory* category) {
        return category != leaving && !category->isDeleted();
    });
}

// Whether the current user still sees the document through another list of this locale: a category of the
// locale that the user sees, or the highlights. Categories of other users or other locales keep the row but give
// the current user no access.
bool shownToUser(const File* file, const Scope& scope) {
    if (file->highlight()) {
        return true;
    }
    const std::vector<FileCategory*> categories = file->categories();
    return std::any_of(categories.begin(), categories.end(), [&scope](const FileCategory* category) {
        return category != scope.category && !category->isDeleted() && category->locale() == scope.locale &&
               holds(category->users(), scope.user);
    });
}

// The record with what other imports saved meanwhile merged in, so that a document another list has just taken
// up is not dropped; nullptr when another import deleted it. Waits for an import batch under way to be saved
// first: its documents are taken up but not saved before.
File* refreshed(File* file, store::Context& context) {
    ImportBatch::waitForBatchUnderWay();
    return context.existing<File>(file->objectID());
}

void leaveList(File* file, FileCategory* category) {
    if (category) {
        file->removeCategoriesObject(category);
    } else {
        file->setHighlightState(false);
    }
}

std::vector<File*> filesWithIDs(const json& ids, store::Context& context) {
    const QVariantList numbers = Conversion::stringToNumber(ids);
    if (numbers.isEmpty()) {
        return {};
    }
    return context.fetch<File>(File::fetchRequest().where(store::Predicate::in(QStringLiteral("cmsID"), numbers)));
}

void applyCompleteList(const QSet<qint64>& listed, const Scope& scope) {
    const std::vector<File*> members =
        scope.category ? scope.category->files() : File::getHighlightFilesInContext(&scope.context);
    for (File* file : members) {
        if (!FileImporter::leavesCompleteList(file, listed, scope.user)) {
            continue;
        }
        leaveList(file, scope.category);
        if (!refreshed(file, scope.context) || shownToUser(file, scope)) {
            continue;
        }
        // The current user's own document that no list keeps goes as a whole.
        if (file->users().size() == 1 && file->deleteIfUnlisted(scope.category)) {
            continue;
        }
        // Another user or another category keeps the row; only the current user lets the document go, and with it
        // the drawings and basket items made of it.
        file->withdrawFromCurrentUser();
        file->removeUsersObject(scope.user);
    }
}

void applyChanges(const json& answer, const Scope& scope) {
    for (File* file : filesWithIDs(valueOf(answer, "remove"), scope.context)) {
        leaveList(file, scope.category);
    }
    for (File* file : filesWithIDs(valueOf(answer, "delete"), scope.context)) {
        if (!refreshed(file, scope.context)) {
            continue;
        }
        // The server deleted the document, so it leaves this list for every user of the device, not only for the
        // current one; the row goes with every user's drawings and basket items once no other list names it.
        leaveList(file, scope.category);
        if (!listedElsewhere(file, scope.category)) {
            file->withdrawFromAllUsers();
        }
    }
}

bool saveImport(store::Context& context) {
    if (const std::optional<Error> error = context.save()) {
        LOG_ERROR(QStringLiteral("Cannot save the imported files: %1").arg(error->logText()));
        return false;
    }
    return true;
}

}  // namespace

const json* FileImporter::fileItems(const json& answer) {
    if (!answer.is_object()) {
        return nullptr;
    }
    const auto items = answer.find("items");
    if (items != answer.end()) {
        return items->is_array() ? &*items : nullptr;
    }
    const auto highlights = answer.find("highlights");
    return highlights != answer.end() && highlights->is_array() ? &*highlights : nullptr;
}

QSet<qint64> FileImporter::listedIDs(const json& answer) {
    QSet<qint64> listed;
    if (const json* items = fileItems(answer)) {
        for (const json& item : *items) {
            if (const std::optional<qint64> id = NumberFromString::numberWithString(valueOf(item, "id"))) {
                listed.insert(*id);
            }
        }
    }
    return listed;
}

bool FileImporter::leavesCompleteList(const File* file, const QSet<qint64>& listed, const User* user) {
    const std::optional<qint64> id = file->cmsID();
    return id && !listed.contains(*id) && !file->isDeleted() && holds(file->users(), user);
}

namespace {

// Asked once the locale was read: a switch after that finds the list written for the locale it was asked for, and
// its request drops the answer's stamp. A switch before would have the list written into the new locale.
bool inScopeAskedFor(const ListRequest& request, const QString& categoryID) {
    if (!ContentScope::changedSince(request.scope)) {
        return true;
    }
    LOG_INFO(QStringLiteral("Files of category %1 not imported: the content locale changed since they were asked for")
                 .arg(categoryID));
    return false;
}

}  // namespace

bool FileImporter::isCompleteList(const json& answer, const ListRequest& request) {
    return !answer.is_object() || !answer.contains("remove") || request.completeList;
}

bool FileImporter::isCompleteList(const json& answer, qint64 categoryID) {
    const QString stamp =
        InterfaceManager::sharedInstance().timestampManager().timestampForCategoryID(QVariant::fromValue(categoryID));
    return isCompleteList(answer, ListRequest{stamp == QLatin1String("0"), ContentScope::generation()});
}

bool FileImporter::importFilesWithJSON(const json& answer, qint64 categoryID) {
    return importFilesWithJSON(answer, categoryID,
                               ListRequest{isCompleteList(answer, categoryID), ContentScope::generation()});
}

bool FileImporter::importFilesWithJSON(const json& answer, qint64 categoryID, const ListRequest& request) {
    if (!isValidAnswer(answer)) {
        return false;
    }
    const QString idText = QString::number(categoryID);
    LOG_INFO(QStringLiteral("starting import of files in category: %1").arg(idText));
    const bool complete = isCompleteList(answer, request);

    bool result = false;
    if (std::unique_ptr<store::Context> context = scratchContext()) {
        Scope scope(*context);
        if (resolveAudience(scope) && inScopeAskedFor(request, idText)) {
            scope.category = context->fetchFirst<FileCategory>(FileCategory::fetchRequest().where(
                store::Predicate::equal(QStringLiteral("cmsID"), categoryID) &&
                store::Predicate::equal(QStringLiteral("localeID"), scope.localeID)));
            if (scope.category || categoryID == FileCategory::kHighlightsID) {
                if (scope.category) {
                    scope.sortingCategoryID = categoryID;
                }
                const QSet<qint64> listed = importItems(answer, scope);
                if (complete) {
                    applyCompleteList(listed, scope);
                } else {
                    applyChanges(answer, scope);
                }
                result = true;
            } else {
                LOG_ERROR(QStringLiteral("No Category with ID %1 found..").arg(idText));
            }
        }
        result = saveImport(*context) && result;
    }
    LOG_INFO(QStringLiteral("finished import of files in category: %1").arg(idText));
    return result;
}

bool FileImporter::importFilesWithJSON(const json& answer) {
    if (!isValidAnswer(answer)) {
        return false;
    }
    LOG_INFO(QStringLiteral("starting import of files"));
    bool result = false;
    if (std::unique_ptr<store::Context> context = scratchContext()) {
        Scope scope(*context);
        if (resolveAudience(scope)) {
            importItems(answer, scope);
            result = true;
        }
        result = saveImport(*context) && result;
    }
    LOG_INFO(QStringLiteral("finished import of files"));
    return result;
}
