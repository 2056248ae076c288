// Category and document lists: complete answers, or, when the request carries a stamp this server gave out,
// only what changed after it. The app tells the two apart by the stamp it sent and by the presence of the
// change keys, so an incremental answer always carries them, even empty: a category list without "delete",
// or a file list without "remove" and "delete", would make the app drop every row it does not see listed.
#include "emulator/server/ContentModel.h"
#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

namespace {

using content::json;
using content::Viewer;

// The request's stamp: the "timestamp" query value, empty when absent.
std::string stampOf(const httplib::Request& request) {
    // An empty stamp makes changesSince give nullopt, so a request without "timestamp" always gets
    // a complete answer.
    return request.has_param("timestamp") ? request.get_param_value("timestamp") : std::string();
}

// Links are normalised through idTexts, so numeric ids come out as strings and entries that are
// neither strings nor integers disappear.
json visibleIds(const json& ids, const Viewer& viewer) {
    json kept = json::array();
    for (const std::string& id : content::idTexts(ids)) {
        if (viewer.seesCategory(id)) {
            kept.push_back(id);
        }
    }
    return kept;
}

// A category is listed when its own "_locale" equals the requested locale, the user has that
// locale, and the category is visible. A category without "_locale" is never listed, because
// idTexts drops empty locales from the user, so usesLocale("") is false.
bool listsCategory(const json& category, const std::string& locale, const Viewer& viewer) {
    return content::categoryLocale(category) == locale && viewer.usesLocale(locale) &&
           viewer.seesCategory(content::idText(category.value("id", json())));
}

// A category as the user sees it: links to categories hidden from the user are left out, so the app never
// meets an id it has no record for.
json categoryShape(const json& category, const Viewer& viewer) {
    json shaped = content::publicShape(category);
    shaped["child_ids"] = visibleIds(category.value("child_ids", json::array()), viewer);
    shaped["parent_ids"] = visibleIds(category.value("parent_ids", json::array()), viewer);
    return shaped;
}

bool listsSorting(const json& sorting, const std::string& locale, const Viewer& viewer) {
    if (content::idText(sorting.value("locale_id", json())) != locale || !viewer.usesLocale(locale)) {
        return false;
    }
    // An empty parent or "0" marks a top-level sorting, which needs only its own category to be
    // visible.
    const std::string parent = content::idText(sorting.value("parent_category_id", json()));
    return viewer.seesCategory(content::idText(sorting.value("category_id", json()))) &&
           (parent.empty() || parent == "0" || viewer.seesCategory(parent));
}

json deletedCategoryIds(const json& state, const std::string& locale, long long since) {
    json ids = json::array();
    for (const json& entry : content::listOf(state, "deletedCategories")) {
        const std::string entryLocale = content::idText(entry.value("_locale", json()));
        // A deletion entry without "_locale" applies to every locale.
        if (content::revisionOf(entry) > since && (entryLocale.empty() || entryLocale == locale)) {
            ids.push_back(content::idText(entry.value("id", json())));
        }
    }
    return ids;
}

json categoryList(const json& state, const Viewer& viewer, const std::string& locale, const std::string& stamp) {
    // With stamp "3" at revision 5, only categories and sortings with "_revision" 4 or 5 are sent.
    // Without a usable stamp, everything listable is sent, and the change keys are left out.
    const std::optional<long long> since = content::changesSince(stamp, state);
    json items = json::array();
    for (const json& category : content::listOf(state, "categories")) {
        if (listsCategory(category, locale, viewer) && (!since || content::revisionOf(category) > *since)) {
            items.push_back(categoryShape(category, viewer));
        }
    }
    json sortings = json::array();
    for (const json& sorting : content::listOf(state, "categorySortings")) {
        if (listsSorting(sorting, locale, viewer) && (!since || content::revisionOf(sorting) > *since)) {
            sortings.push_back(content::publicShape(sorting));
        }
    }
    // The stamp is the current revision even when the lists are empty, so the next request with it
    // asks only for later edits.
    json answer{{"items", std::move(items)},
                {"sortings", std::move(sortings)},
                {"timestamp", content::stampFor(content::currentRevision(state))}};
    if (since) {
        answer["delete"] = deletedCategoryIds(state, locale, *since);
        // Rights are not edited between syncs, so no category ever leaves one user alone.
        answer["removed"] = json::array();
    }
    return answer;
}

// Categories whose documents changed after `since`: the app re-imports their file lists.
std::set<std::string> categoriesWithChangedFiles(const json& state, long long since) {
    // Three sources feed the set: documents edited after `since` (their current categories),
    // unlink entries (the category a document left), and deletion entries (the categories the
    // document had when it was deleted).
    std::set<std::string> touched;
    for (const json& document : content::listOf(state, "documents")) {
        if (content::revisionOf(document) > since) {
            for (const std::string& id : content::idTexts(document.value("_categories", json::array()))) {
                touched.insert(id);
            }
        }
    }
    for (const json& entry : content::listOf(state, "unlinkedDocuments")) {
        if (content::revisionOf(entry) > since) {
            touched.insert(content::idText(entry.value("category", json())));
        }
    }
    for (const json& entry : content::listOf(state, "deletedDocuments")) {
        if (content::revisionOf(entry) > since) {
            for (const std::string& id : content::idTexts(entry.value("_categories", json::array()))) {
                touched.insert(id);
            }
        }
    }
    return touched;
}

json categoriesModified(const json& state, const Viewer& viewer, const std::string& locale, const std::string& stamp) {
    // Without a usable stamp every category counts as new, which sends the app through a complete sync.
    const long long since = content::changesSince(stamp, state).value_or(0);
    const std::set<std::string> touched = categoriesWithChangedFiles(state, since);
    json added = json::array();
    json modified = json::array();
    for (const json& category : content::listOf(state, "categories")) {
        if (!listsCategory(category, locale, viewer)) {
            continue;
        }
        const std::string id = content::idText(category.value("id", json()));
        // A category created after the stamp goes only under "added", even if it was also edited
        // later. The "else" keeps it out of "modified".
        if (content::createdRevisionOf(category) > since) {
            // The app looks these up with a store query on its numeric ids.
            added.push_back(content::numericId(id));
        } else if (content::revisionOf(category) > since || touched.contains(id)) {
            modified.push_back(content::numericId(id));
        }
    }
    // Without a stamp, `since` is 0, so "deleted" names every logged deletion for the locale as
    // well.
    return json{{"added", std::move(added)},
                {"modified", std::move(modified)},
                {"deleted", deletedCategoryIds(state, locale, since)},
                {"removed", json::array()},
                {"timestamp", content::stampFor(content::currentRevision(state))}};
}

// Ids of the change logs ("unlinkedDocuments", "deletedDocuments") after `since` that match `wanted`,
// leaving out documents the answer lists again (they came back after leaving).
template <typename Match>
json loggedDocumentIds(const json& state, const char* log, long long since, const json& items, Match wanted) {
    // `listed` holds the ids already in the answer's items, and `seen` keeps one id per document
    // when the log holds several entries for it. Example: document 12 unlinked from category 4 at
    // revision 4, relinked at 5, stamp "3": it appears in "items", not in "remove".
    std::set<std::string> listed;
    for (const json& item : items) {
        listed.insert(content::idText(item.value("id", json())));
    }
    json ids = json::array();
    std::set<std::string> seen;
    for (const json& entry : content::listOf(state, log)) {
        const std::string id = content::idText(entry.value("id", json()));
        if (content::revisionOf(entry) > since && wanted(entry) && !listed.contains(id) && seen.insert(id).second) {
            ids.push_back(id);
        }
    }
    return ids;
}

json categoryItems(const json& state, const Viewer& viewer, const std::string& categoryId, std::string locale,
                   const std::string& stamp) {
    const std::optional<long long> since = content::changesSince(stamp, state);
    const json* category = content::findCategory(state, categoryId);
    // The "locale" query value is optional; when it is empty, the category's own locale is used.
    if (locale.empty() && category) {
        locale = content::categoryLocale(*category);
    }
    std::vector<const json*> documents;
    // An unknown or unlisted category gives empty items, but the answer still carries the
    // timestamp and, with a stamp, the change keys.
    if (category && listsCategory(*category, locale, viewer)) {
        for (const json& document : content::listOf(state, "documents")) {
            if (content::liesInCategory(document, categoryId, locale) && viewer.seesDocument(document) &&
                (!since || content::revisionOf(document) > *since)) {
                documents.push_back(&document);
            }
        }
    }
    json answer = content::fileListAnswer(state, documents);
    answer["timestamp"] = content::stampFor(content::currentRevision(state));
    if (since) {
        // "remove" comes from unlink entries for this category; "delete" comes from deletion
        // entries whose stored "_categories" included it.
        answer["remove"] = loggedDocumentIds(state, "unlinkedDocuments", *since, answer["items"], [&](const json& e) {
            return content::idText(e.value("category", json())) == categoryId;
        });
        answer["delete"] = loggedDocumentIds(state, "deletedDocuments", *since, answer["items"], [&](const json& e) {
            return content::containsId(e.value("_categories", json::array()), categoryId);
        });
    }
    return answer;
}

// The highlights list is the category "-1" of the change log.
constexpr const char* kHighlights = "-1";

json highlightList(const json& state, const Viewer& viewer, const std::string& locale, const std::string& stamp) {
    const std::optional<long long> since = content::changesSince(stamp, state);
    std::vector<const json*> documents;
    // Highlights are filtered by locale and document rights only; no category check applies.
    if (viewer.usesLocale(locale)) {
        for (const json& document : content::listOf(state, "documents")) {
            if (content::isHighlightIn(document, locale) && viewer.seesDocument(document) &&
                (!since || content::revisionOf(document) > *since)) {
                documents.push_back(&document);
            }
        }
    }
    json answer = content::fileListAnswer(state, documents);
    answer["timestamp"] = content::stampFor(content::currentRevision(state));
    if (since) {
        // Highlight unlinks are logged under the category "-1" with the locale the document left.
        answer["remove"] = loggedDocumentIds(state, "unlinkedDocuments", *since, answer["items"], [&](const json& e) {
            return content::idText(e.value("category", json())) == kHighlights &&
                   content::idText(e.value("_locale", json())) == locale;
        });
        // Deletion entries keep the document's "_highlight" flag and "_locales", so a deleted
        // highlight is reported in each locale where it was one.
        answer["delete"] = loggedDocumentIds(state, "deletedDocuments", *since, answer["items"], [&](const json& e) {
            return content::flagOf(e, "_highlight") && content::containsId(e.value("_locales", json::array()), locale);
        });
    }
    return answer;
}

// The keyword arrives already folded; the title and each string tag are folded per document and
// searched for it as a substring. Non-string tags are skipped, and a "metatags" value that is not
// an array counts as no tags.
bool matchesKeyword(const json& document, const std::string& foldedKeyword) {
    if (content::foldForSearch(content::textOf(document, "title")).find(foldedKeyword) != std::string::npos) {
        return true;
    }
    const json tags = document.value("metatags", json::array());
    if (!tags.is_array()) {
        return false;
    }
    for (const json& tag : tags) {
        if (tag.is_string() &&
            content::foldForSearch(tag.get<std::string>()).find(foldedKeyword) != std::string::npos) {
            return true;
        }
    }
    return false;
}

json search(const json& state, const Viewer& viewer, const std::string& locale, const std::string& keyword) {
    const std::string folded = content::foldForSearch(keyword);
    // A keyword that folds to empty text or only ASCII whitespace finds nothing, instead of every
    // document.
    const bool blank = folded.find_first_not_of(" \t\r\n") == std::string::npos;
    std::vector<const json*> documents;
    if (!blank && viewer.usesLocale(locale)) {
        for (const json& document : content::listOf(state, "documents")) {
            if (content::hasLocale(document, locale) && viewer.seesDocument(document) &&
                matchesKeyword(document, folded)) {
                documents.push_back(&document);
            }
        }
    }
    // The answer carries no "timestamp" or change keys; search is always complete.
    return content::fileListAnswer(state, documents);
}

// Everything of one locale in one answer. The app never asks for it; the shape is the emulator's own: the
// category list with each category's document ids, and one file list of the locale's documents.
json categoryDump(const json& state, const Viewer& viewer, const std::string& locale) {
    // The empty stamp forces a complete category list.
    json answer = categoryList(state, viewer, locale, {});
    std::vector<const json*> documents;
    if (viewer.usesLocale(locale)) {
        for (const json& document : content::listOf(state, "documents")) {
            if (content::hasLocale(document, locale) && viewer.seesDocument(document)) {
                documents.push_back(&document);
            }
        }
    }
    // A document's id goes under every listed category it lies in, as text.
    for (json& category : answer["items"]) {
        const std::string id = content::idText(category.value("id", json()));
        json ids = json::array();
        for (const json* document : documents) {
            if (content::liesInCategory(*document, id, locale)) {
                ids.push_back(content::idText(document->value("id", json())));
            }
        }
        category["document_ids"] = std::move(ids);
    }
    // The file list covers every document of the locale that the user sees, including documents in
    // no listed category.
    json files = content::fileListAnswer(state, documents);
    return json{{"categories", std::move(answer["items"])}, {"sortings", std::move(answer["sortings"])},
                {"items", std::move(files["items"])},       {"thumbnails", std::move(files["thumbnails"])},
                {"assets", std::move(files["assets"])},     {"timestamp", std::move(answer["timestamp"])}};
}

// Whether the path's first part names the country the app asks for.
enum class NamesLocale { No, Yes };

// Registers a token-checked GET whose answer is computed from the state under the lock and sent after it.
template <typename Answer>
void getContentWithUser(httplib::Server& server, ServerContext& context, const char* pattern, Answer answer,
                        NamesLocale namesLocale = NamesLocale::No) {
    // The handler captures `context` by reference, so the context must outlive the server.
    server.Get(pattern, [&context, answer, namesLocale](const httplib::Request& request, httplib::Response& response) {
        // Without a user, the handler returns without writing any answer of its own.
        const std::optional<std::string> user = context.requireUser(request, response);
        if (!user) {
            return;
        }
        if (namesLocale == NamesLocale::Yes) {
            // matches[1] is the text captured by the pattern's first group, the path part after
            // the route's fixed prefix.
            context.noteAskedLocale(*user, request.matches[1].str());
        }
        // A fresh Viewer is built on each request from the state as it is under the lock, so
        // rights follow the current user record.
        const json body =
            context.withState([&](const json& state) { return answer(state, Viewer(state, *user), request); });
        ServerContext::sendJson(response, body);
    });
}

}  // namespace

// In category/items, the path part is a category id and the locale is a query value. In search,
// the path part is the locale and the keyword is a query value. The dump takes its locale from the
// query.
void registerContentRoutes(httplib::Server& server, ServerContext& context) {
    getContentWithUser(
        server, context, R"(/api2/category/list/([^/]+))",
        [](const json& state, const Viewer& viewer, const httplib::Request& request) {
            return categoryList(state, viewer, request.matches[1].str(), stampOf(request));
        },
        NamesLocale::Yes);
    getContentWithUser(
        server, context, R"(/api2/category/modified/([^/]+))",
        [](const json& state, const Viewer& viewer, const httplib::Request& request) {
            return categoriesModified(state, viewer, request.matches[1].str(), stampOf(request));
        },
        NamesLocale::Yes);
    getContentWithUser(server, context, R"(/api2/category/items/([^/]+))",
                       [](const json& state, const Viewer& viewer, const httplib::Request& request) {
                           return categoryItems(state, viewer, request.matches[1].str(),
                                                request.get_param_value("locale"), stampOf(request));
                       });
    getContentWithUser(
        server, context, R"(/api2/highlight/list/([^/]+))",
        [](const json& state, const Viewer& viewer, const httplib::Request& request) {
            return highlightList(state, viewer, request.matches[1].str(), stampOf(request));
        },
        NamesLocale::Yes);
    getContentWithUser(server, context, R"(/api2/search/([^/]+))",
                       [](const json& state, const Viewer& viewer, const httplib::Request& request) {
                           return search(state, viewer, request.matches[1].str(), request.get_param_value("keyword"));
                       });
    getContentWithUser(server, context, R"(/api2/category/dump)",
                       [](const json& state, const Viewer& viewer, const httplib::Request& request) {
                           return categoryDump(state, viewer, request.get_param_value("locale"));
                       });
}

}  // namespace emulator
