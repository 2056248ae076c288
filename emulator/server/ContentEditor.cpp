/*
 * Applies the control API's edits to the in-memory content state, a JSON object of record lists
 * such as documents, categories, thumbnails and users. Each public edit checks its input, advances
 * the state's revision counter, stamps the records it touches with _revision and answers with an
 * HTTP status and JSON body in an EditResult. Removals and lost links are written to
 * deletedDocuments, deletedCategories and unlinkedDocuments with their revision, so a later sync
 * can report what vanished. After each document edit, bindPlaces mirrors the document's place
 * lists into each place's _documents.
 */
#include "emulator/server/ContentEditor.h"

#include "emulator/server/ContentModel.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace emulator::content {

namespace {

// Used both to write dates and to parse them back in laterThan; a stored date in another format
// parses as invalid there and is replaced by the current time.
constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";

// A document's list of places and the state list of those places.
struct PlaceKind {
    const char* documentKey;
    const char* stateKey;
};

// The four place kinds; only customer groups are spelt differently in the state (customerGroups)
// than in a document (customergroups). addDocument empties each document list and bindPlaces walks
// each state list.
constexpr std::array kPlaceKinds{
    PlaceKind{"beacons", "beacons"},
    PlaceKind{"customers", "customers"},
    PlaceKind{"qrcodes", "qrcodes"},
    PlaceKind{"customergroups", "customerGroups"},
};

EditResult failure(int status, std::string message) {
    return {status, json{{"success", false}, {"error", std::move(message)}}};
}

// The timestamp is stampFor of the new revision, the same conversion the revision route answers
// with.
EditResult success(const std::string& id, long long revision) {
    return {200, json{{"success", true}, {"id", id}, {"timestamp", stampFor(revision)}}};
}

// Creates or replaces a missing or non-array entry with an empty array, so callers may iterate and
// push without checks; even a lookup therefore leaves the key in the state.
json& mutableList(json& state, const char* key) {
    json& list = state[key];
    if (!list.is_array()) {
        list = json::array();
    }
    return list;
}

// A state at revision 41 is set to 42 and 42 is returned; that number then tags each record
// touched by the edit.
long long nextRevision(json& state) {
    const long long revision = currentRevision(state) + 1;
    state["revision"] = revision;
    return revision;
}

long long numberOf(const std::string& id) {
    long long value = 0;
    // Only an id that is wholly decimal counts: "1001" gives 1001, while "12a", an empty id or a
    // value too large for long long give 0.
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    return error == std::errc() && end == id.data() + id.size() ? value : 0;
}

// One more than the largest decimal id of the list.
long long nextNumber(const json& list) {
    long long largest = 0;
    // Non-numeric ids add nothing: ids "1001", "abc" and "1077" give 1078, and an empty list gives
    // 1.
    for (const json& record : list) {
        largest = std::max(largest, numberOf(idText(record.value("id", json()))));
    }
    return largest + 1;
}

json* findMutable(json& list, const std::string& id) {
    // Ids are compared in their text form, so a stored number 12 matches "12"; the first match
    // wins. The pointer is into the list and goes stale when that list grows.
    for (json& record : list) {
        if (idText(record.value("id", json())) == id) {
            return &record;
        }
    }
    return nullptr;
}

// A modification date later than `previous`: now, or one second after `previous` when the clock has not
// moved on (two edits in one second must still look like two changes to the app).
std::string laterThan(const std::string& previous) {
    const QString format = QString::fromLatin1(kDateFormat);
    const QDateTime before = QDateTime::fromString(QString::fromStdString(previous), format);
    const QDateTime now = QDateTime::currentDateTime();
    // If the clock reads the same second as previous or an earlier one, the result is previous
    // plus one second; an unparsable previous gives plain now.
    if (before.isValid() && now <= before) {
        return before.addSecs(1).toString(format).toStdString();
    }
    return now.toString(format).toStdString();
}

// Keys a body may not set: the record's identity and the emulator's bookkeeping.
std::optional<std::string> refusedKey(const json& body, std::initializer_list<const char*> allowedInternal) {
    for (const auto& [key, value] : body.items()) {
        // id and copyOf are judged by the callers, not here.
        if (key == "id" || key == "copyOf") {
            continue;
        }
        // Any other key starting with an underscore is refused unless it is in the allowed list,
        // and the first such key found is reported; an empty key passes.
        if (!key.empty() && key.front() == '_' &&
            std::none_of(allowedInternal.begin(), allowedInternal.end(), [&](const char* k) { return key == k; })) {
            return key;
        }
    }
    return std::nullopt;
}

// Id lists in a body may hold numbers; the content keeps text.
std::optional<std::string> normaliseIdList(json& record, const char* key) {
    if (!record.contains(key)) {
        return std::nullopt;
    }
    const json& value = record[key];
    if (!value.is_array()) {
        return std::string(key) + " must be an array of ids";
    }
    json ids = json::array();
    for (const json& element : value) {
        // For example [12, "13"] becomes ["12", "13"]; any element whose text form is empty fails
        // the whole list and leaves the record's list as it was.
        const std::string id = idText(element);
        if (id.empty()) {
            return std::string(key) + " must hold text or number ids";
        }
        ids.push_back(id);
    }
    record[key] = std::move(ids);
    return std::nullopt;
}

std::optional<std::string> checkDocumentBody(const json& body) {
    if (!body.is_object()) {
        return "the body must be a JSON object";
    }
    // Of the internal keys, a document body may set only _categories, _locales and _file; other
    // keys are free apart from the two type checks below.
    if (auto key = refusedKey(body, {"_categories", "_locales", "_file"})) {
        return "the key " + *key + " cannot be set";
    }
    if (body.contains("title") && !body["title"].is_string()) {
        return "title must be text";
    }
    if (body.contains("is_highlight") && !body["is_highlight"].is_boolean()) {
        return "is_highlight must be a boolean";
    }
    return std::nullopt;
}

void applyBody(json& record, const json& body) {
    // Top-level values are replaced whole, so a body's beacons list overwrites the document's list
    // rather than adding to it.
    for (const auto& [key, value] : body.items()) {
        if (key != "id" && key != "copyOf") {
            record[key] = value;
        }
    }
}

std::optional<std::string> normaliseDocument(json& document) {
    for (const char* key : {"_categories", "_locales", "beacons", "customers", "qrcodes", "customergroups"}) {
        if (auto error = normaliseIdList(document, key)) {
            return error;
        }
    }
    return std::nullopt;
}

// Keeps the places' "_documents" in step with the document's own place lists (empty for a removed document).
void bindPlaces(json& state, const std::string& documentId, const json* document) {
    for (const PlaceKind& kind : kPlaceKinds) {
        const json bound = document ? document->value(kind.documentKey, json::array()) : json::array();
        for (json& place : mutableList(state, kind.stateKey)) {
            // Every place of each kind ends up with a _documents array, even one this document
            // never named.
            json& documents = place["_documents"];
            if (!documents.is_array()) {
                documents = json::array();
            }
            // Example: document 1077 lists beacons ["5"]; beacon 5 gains "1077" if missing, and
            // any other beacon holding "1077" loses it.
            const bool wanted = containsId(bound, idText(place.value("id", json())));
            const bool present = containsId(documents, documentId);
            if (wanted && !present) {
                documents.push_back(documentId);
            } else if (!wanted && present) {
                // Rebuilding the list drops every copy of the id, not just the first.
                json kept = json::array();
                for (const json& id : documents) {
                    if (idText(id) != documentId) {
                        kept.push_back(id);
                    }
                }
                documents = std::move(kept);
            }
        }
    }
}

// Writes what the document left to the change log, so that the lists it left can name it under "remove".
void logUnlinks(json& state, const std::string& documentId, const std::set<std::string>& before,
                const std::set<std::string>& after, long long revision) {
    json& log = mutableList(state, "unlinkedDocuments");
    // Only placements lost between before and after are logged; newly added ones leave no entry.
    for (const std::string& placement : before) {
        if (after.contains(placement)) {
            continue;
        }
        // A placement's first character gives its kind and the id starts at its third character;
        // "C" marks a category, any other kind is logged with category "-1" and the id as the
        // locale.
        const std::string target = placement.substr(2);
        if (placement.front() == 'C') {
            const json* category = findCategory(state, target);
            // The locale is read from the category still in the state, or left empty when that
            // category is gone.
            log.push_back({{"id", documentId},
                           {"category", target},
                           {"_locale", category ? categoryLocale(*category) : std::string()},
                           {"_revision", revision}});
        } else {
            log.push_back({{"id", documentId}, {"category", "-1"}, {"_locale", target}, {"_revision", revision}});
        }
    }
}

// "/uploads/files/1001/name.pdf" of document 1001 becomes "/uploads/files/1077/name.pdf" for document 1077;
// a location without the id gets the new id as a folder before the file name.
std::string relocated(const std::string& location, const std::string& oldId, const std::string& newId) {
    const std::string marker = "/" + oldId + "/";
    // Only the first "/oldId/" in the location is replaced.
    const std::size_t at = location.find(marker);
    if (at != std::string::npos) {
        return location.substr(0, at) + "/" + newId + "/" + location.substr(at + marker.size());
    }
    // Without the old id, the new id goes before the last path part: "docs/name.pdf" becomes
    // "docs/1077/name.pdf", and "name.pdf" with no slash becomes "/1077/name.pdf".
    const std::size_t slash = location.rfind('/');
    return slash == std::string::npos ? "/" + newId + "/" + location
                                      : location.substr(0, slash) + "/" + newId + location.substr(slash);
}

// A cover of its own for a new document: the template's picture under a new id and file name.
std::string copyThumbnail(json& state, const std::string& templateId, long long revision) {
    json& thumbnails = mutableList(state, "thumbnails");
    const json* source = findMutable(thumbnails, templateId);
    // With no template thumbnail the result is empty, and addDocument then keeps the template's
    // thumbnail_id.
    if (!source) {
        return {};
    }
    // The record is copied before the push at the end, which may move the list's elements and
    // leave source dangling.
    json thumbnail = *source;
    const std::string id = std::to_string(nextNumber(thumbnails));
    const std::string location = textOf(thumbnail, "file_location");
    const std::size_t slash = location.rfind('/');
    const std::size_t dot = location.rfind('.');
    // The extension is kept only when the last dot follows the last slash: "/thumbs/7.jpg" with
    // new id 12 becomes "/thumbs/12.jpg", while "/thumbs.v2/7" becomes "/thumbs.v2/12".
    const std::string extension = dot != std::string::npos && dot > slash ? location.substr(dot) : std::string();
    thumbnail["id"] = id;
    thumbnail["file_location"] = location.substr(0, slash + 1) + id + extension;
    thumbnail["file_modified"] = nowText();
    thumbnail["_revision"] = revision;
    thumbnails.push_back(std::move(thumbnail));
    return id;
}

// The category and every category below it.
std::vector<std::string> subtreeOf(const json& state, const std::string& rootId) {
    std::vector<std::string> ids{rootId};
    // A breadth-first walk over child_ids; indexing instead of iterators keeps the loop valid
    // while ids grows.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const json* category = findCategory(state, ids[i]);
        if (!category) {
            continue;
        }
        for (const std::string& child : idTexts(category->value("child_ids", json::array()))) {
            // Skipping known ids stops a cycle in child_ids from looping forever and lists each
            // category once.
            if (std::find(ids.begin(), ids.end(), child) == ids.end()) {
                ids.push_back(child);
            }
        }
    }
    return ids;
}

json withoutIds(const json& list, const std::set<std::string>& removed) {
    json kept = json::array();
    // A non-array list is treated as empty, giving []; kept ids keep their original type.
    for (const json& id : list.is_array() ? list : json::array()) {
        if (!removed.contains(idText(id))) {
            kept.push_back(id);
        }
    }
    return kept;
}

}  // namespace

EditResult addDocument(json& state, const json& body) {
    if (auto error = checkDocumentBody(body)) {
        return failure(400, *error);
    }
    json& documents = mutableList(state, "documents");
    // The template is copyOf when given, otherwise the first stored document.
    const std::string templateId = body.contains("copyOf") ? idText(body["copyOf"])
                                   : documents.empty()     ? std::string()
                                                           : idText(documents.front().value("id", json()));
    const json* source = findDocument(state, templateId);
    if (!source) {
        return failure(404, "no document to copy: " + templateId);
    }
    // Without an explicit id the next decimal number is used, so documents 1001 and 1002 give
    // "1003"; an id already in use is refused with 409.
    const std::string id = body.contains("id") ? idText(body["id"]) : std::to_string(nextNumber(documents));
    if (id.empty() || findDocument(state, id)) {
        return failure(409, "the id is empty or taken: " + id);
    }
    // The new document starts as a full copy of the template; the steps below override only some
    // of its keys.
    json document = *source;
    const long long revision = nextRevision(state);
    document["id"] = id;
    document["title"] = "Copy of " + textOf(*source, "title");
    document["file_location"] = relocated(textOf(*source, "file_location"), templateId, id);
    document["time_created"] = nowText();
    document["time_modified"] = nowText();
    // The place lists are emptied so the copy is not bound to the template's places unless the
    // body names some.
    for (const PlaceKind& kind : kPlaceKinds) {
        document[kind.documentKey] = json::array();
    }
    const std::string thumbnail = copyThumbnail(state, idText(source->value("thumbnail_id", json())), revision);
    if (!thumbnail.empty()) {
        document["thumbnail_id"] = thumbnail;
    }
    // The body goes on last, so its keys win over the defaults set above, title and place lists
    // included.
    applyBody(document, body);
    document["_revision"] = revision;
    if (auto error = normaliseDocument(document)) {
        return failure(400, *error);
    }
    documents.push_back(std::move(document));
    bindPlaces(state, id, &documents.back());
    return success(id, revision);
}

EditResult changeDocument(json& state, const std::string& id, const json& body) {
    if (auto error = checkDocumentBody(body)) {
        return failure(400, *error);
    }
    // An id in the body must equal the path id; applyBody then skips it.
    if (body.contains("id") && idText(body["id"]) != id) {
        return failure(400, "the id cannot be changed");
    }
    json* document = findMutable(mutableList(state, "documents"), id);
    if (!document) {
        return failure(404, "no document " + id);
    }
    // Edits are made on a copy, so a body that fails normalisation leaves the stored document and
    // the revision untouched.
    json changed = *document;
    applyBody(changed, body);
    if (auto error = normaliseDocument(changed)) {
        return failure(400, *error);
    }
    // A time_modified from the body is kept as given; otherwise the stored one is moved forward so
    // the app sees a change.
    if (!body.contains("time_modified")) {
        changed["time_modified"] = laterThan(textOf(*document, "time_modified"));
    }
    const long long revision = nextRevision(state);
    changed["_revision"] = revision;
    // Placements are taken from the old and new record before the stored one is overwritten, since
    // logUnlinks needs both.
    const std::set<std::string> before = placementsOf(state, *document);
    const std::set<std::string> after = placementsOf(state, changed);
    *document = std::move(changed);
    logUnlinks(state, id, before, after, revision);
    bindPlaces(state, id, document);
    return success(id, revision);
}

EditResult removeDocument(json& state, const std::string& id) {
    json& documents = mutableList(state, "documents");
    const auto it = std::find_if(documents.begin(), documents.end(),
                                 [&](const json& record) { return idText(record.value("id", json())) == id; });
    if (it == documents.end()) {
        return failure(404, "no document " + id);
    }
    const long long revision = nextRevision(state);
    json categories = json::array();
    bool highlight = false;
    // Category placements collect their ids; any other placement only marks the document as
    // highlighted.
    for (const std::string& placement : placementsOf(state, *it)) {
        if (placement.front() == 'C') {
            categories.push_back(placement.substr(2));
        } else {
            highlight = true;
        }
    }
    // The tombstone is built before erase, which invalidates it; its _locales is the document's
    // own list.
    json entry{{"id", id},
               {"_revision", revision},
               {"_categories", std::move(categories)},
               {"_locales", it->value("_locales", json::array())},
               {"_highlight", highlight}};
    documents.erase(it);
    mutableList(state, "deletedDocuments").push_back(std::move(entry));
    bindPlaces(state, id, nullptr);
    return success(id, revision);
}

EditResult addCategory(json& state, const json& body) {
    if (!body.is_object() || !body.contains("title") || !body["title"].is_string()) {
        return failure(400, "a category needs a title");
    }
    if (body.contains("position") && !body["position"].is_number_integer()) {
        return failure(400, "position must be a number");
    }
    const std::string parentId = body.contains("parent") ? idText(body["parent"]) : std::string();
    const json* parent = parentId.empty() ? nullptr : findCategory(state, parentId);
    if (!parentId.empty() && !parent) {
        return failure(404, "no parent category " + parentId);
    }
    // A child takes its parent's locale and ignores _locale in the body; a top-level category must
    // name a locale present in the locales list.
    const std::string locale = parent ? categoryLocale(*parent) : idText(body.value("_locale", json()));
    bool knownLocale = false;
    for (const json& record : listOf(state, "locales")) {
        knownLocale = knownLocale || idText(record.value("id", json())) == locale;
    }
    if (!knownLocale) {
        return failure(400, "no locale " + locale);
    }
    json& categories = mutableList(state, "categories");
    const std::string id = body.contains("id") ? idText(body["id"]) : std::to_string(nextNumber(categories));
    if (id.empty() || findCategory(state, id)) {
        return failure(409, "the id is empty or taken: " + id);
    }
    // The revision is taken only after all checks pass, so a refused category consumes no number.
    const long long revision = nextRevision(state);
    int siblings = 0;
    // Siblings are categories of the same locale with the same parent, or with no parents for a
    // top-level one; they are counted before the new one is added, so three siblings give the
    // default position 4.
    for (const json& category : categories) {
        const json parents = category.value("parent_ids", json::array());
        siblings +=
            categoryLocale(category) == locale && (parentId.empty() ? parents.empty() : containsId(parents, parentId));
    }
    // The parent found above is read-only, so it is looked up again to append the child and move
    // its time forward.
    if (json* mutableParent = parent ? findMutable(categories, parentId) : nullptr) {
        (*mutableParent)["child_ids"].push_back(id);
        (*mutableParent)["time_modified"] = laterThan(textOf(*mutableParent, "time_modified"));
        (*mutableParent)["_revision"] = revision;
    }
    categories.push_back({{"_locale", locale},
                          {"id", id},
                          {"title", body["title"]},
                          {"time_modified", nowText()},
                          {"child_ids", json::array()},
                          {"parent_ids", parentId.empty() ? json::array() : json::array({parentId})},
                          {"_revision", revision},
                          {"_created", revision}});
    json& sortings = mutableList(state, "categorySortings");
    // The sorting row uses numeric ids, with parent 0 for a top-level category; a position in the
    // body overrides the sibling-based default.
    sortings.push_back({{"id", nextNumber(sortings)},
                        {"category_id", numericId(id)},
                        {"parent_category_id", parentId.empty() ? json(0) : numericId(parentId)},
                        {"locale_id", numericId(locale)},
                        {"position", body.value("position", siblings + 1)},
                        {"_revision", revision}});
    // Users limited to some categories keep seeing a parent's new children.
    for (json& user : mutableList(state, "users")) {
        const auto allowed = user.find("categories");
        // Only users whose categories array already holds the parent gain the new id; users
        // without such a list, and top-level categories, are left alone.
        if (allowed != user.end() && allowed->is_array() && !parentId.empty() && containsId(*allowed, parentId)) {
            allowed->push_back(id);
        }
    }
    return success(id, revision);
}

EditResult changeCategory(json& state, const std::string& id, const json& body) {
    if (!body.is_object()) {
        return failure(400, "the body must be a JSON object");
    }
    for (const auto& [key, value] : body.items()) {
        // Underscore keys, the tree links and a different id are refused before anything changes;
        // other keys, title included, are set without type checks.
        if ((!key.empty() && key.front() == '_') || key == "child_ids" || key == "parent_ids" ||
            (key == "id" && idText(value) != id)) {
            return failure(400, "the key " + key + " cannot be changed");
        }
    }
    json* category = findMutable(mutableList(state, "categories"), id);
    if (!category) {
        return failure(404, "no category " + id);
    }
    const long long revision = nextRevision(state);
    const std::string previous = textOf(*category, "time_modified");
    applyBody(*category, body);
    if (!body.contains("time_modified")) {
        (*category)["time_modified"] = laterThan(previous);
    }
    (*category)["_revision"] = revision;
    return success(id, revision);
}

EditResult removeCategory(json& state, const std::string& id) {
    if (!findCategory(state, id)) {
        return failure(404, "no category " + id);
    }
    const long long revision = nextRevision(state);
    // Removing 12 under 10, where 12 has child 13, removes 12 and 13 and trims 12 from the
    // child_ids of 10.
    const std::vector<std::string> subtree = subtreeOf(state, id);
    const std::set<std::string> removed(subtree.begin(), subtree.end());
    json& deleted = mutableList(state, "deletedCategories");
    json kept = json::array();
    // The list is rebuilt: removed categories become tombstones with their locale, and survivors
    // move forward only when they lost a child.
    for (json& category : mutableList(state, "categories")) {
        const std::string categoryId = idText(category.value("id", json()));
        if (removed.contains(categoryId)) {
            deleted.push_back({{"id", categoryId}, {"_locale", categoryLocale(category)}, {"_revision", revision}});
            continue;
        }
        const json children = category.value("child_ids", json::array());
        const json remaining = withoutIds(children, removed);
        if (remaining.size() != children.size()) {
            category["child_ids"] = remaining;
            category["time_modified"] = laterThan(textOf(category, "time_modified"));
            category["_revision"] = revision;
        }
        kept.push_back(std::move(category));
    }
    state["categories"] = std::move(kept);
    json sortings = json::array();
    for (json& sorting : mutableList(state, "categorySortings")) {
        // Sorting rows are matched by the text form of category_id, so numeric ids still match.
        if (!removed.contains(idText(sorting.value("category_id", json())))) {
            sortings.push_back(std::move(sorting));
        }
    }
    state["categorySortings"] = std::move(sortings);
    // The app deletes the categories with their links; the documents themselves did not change.
    for (json& document : mutableList(state, "documents")) {
        // Document links are trimmed without giving the document a new _revision.
        if (document.contains("_categories")) {
            document["_categories"] = withoutIds(document["_categories"], removed);
        }
    }
    for (json& user : mutableList(state, "users")) {
        if (user.contains("categories") && user["categories"].is_array()) {
            user["categories"] = withoutIds(user["categories"], removed);
        }
    }
    return success(id, revision);
}

EditResult toggleTheme(json& state) {
    // Without an object under alternateTheme nothing changes and the answer is 409.
    if (!state.contains("alternateTheme") || !state["alternateTheme"].is_object()) {
        return failure(409, "the content has no alternate theme");
    }
    // Swapping means a second toggle restores the first theme, and the revision is not advanced;
    // the answer carries the now active theme's logo, or null when it has none.
    std::swap(state["theme"], state["alternateTheme"]);
    return {200, json{{"success", true}, {"logo", state["theme"].value("logo", json())}}};
}

}  // namespace emulator::content
