#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace emulator::content {

// Queries over the content state (content.json as loaded, plus the control API's edits). Records are kept
// in the exact shape the server answers with; keys starting with "_" are the emulator's own bookkeeping and
// never leave the server. See emulator/CONTENT.md for the folder format.

using json = nlohmann::json;

// The folder's content is revision 1; every edit through the control API adds one. A record without
// "_revision" (or "_created") belongs to the content as loaded.
inline constexpr long long kBaseRevision = 1;

long long currentRevision(const json& state);
long long revisionOf(const json& record);
long long createdRevisionOf(const json& record);
// The answers' "timestamp": the revision as text, because the app keeps and compares stamps as text.
std::string stampFor(long long revision);

// The revision after which changes are wanted, or nullopt when the answer must be complete: no stamp was
// sent, or the stamp is not one this server gave out (garbled, or newer than the content after a reset).
// A complete answer to a stale stamp makes the app rebuild instead of keeping rows the server forgot.
std::optional<long long> changesSince(const std::string& stamp, const json& state);

// Ids are text in every answer, but hand-written content may hold numbers; both compare as text here.
std::string idText(const json& value);
std::vector<std::string> idTexts(const json& array);
bool containsId(const json& array, const std::string& id);
// A decimal id as a JSON number, for the lists the app reads as numbers; other ids stay text.
json numericId(const std::string& id);

// A text or flag of a record; empty or false when the key is missing or holds another type, so that a
// hand-edited record of the wrong shape answers as absent instead of failing every request that meets it.
std::string textOf(const json& record, const char* key);
bool flagOf(const json& record, const char* key);

// A copy of `record` without the emulator's own keys.
json publicShape(const json& record);

// The list stored under `key`, or an empty array when the content has none.
const json& listOf(const json& state, const char* key);

const json* findUser(const json& state, const std::string& userId);
const json* findCategory(const json& state, const std::string& categoryId);
const json* findDocument(const json& state, const std::string& documentId);
std::string categoryLocale(const json& category);

// What one user may see: the locales of the user record, and optionally an explicit list of categories and
// of documents (absent: everything). A document is visible when the document list allows it and, with a
// category list, when it lies in at least one visible category.
class Viewer {
public:
    Viewer(const json& state, const std::string& userId);

    bool usesLocale(const std::string& locale) const;
    bool seesCategory(const std::string& categoryId) const;
    bool seesDocument(const json& document) const;
    const std::vector<std::string>& locales() const { return m_locales; }

private:
    std::vector<std::string> m_locales;
    std::optional<std::set<std::string>> m_categories;
    std::optional<std::set<std::string>> m_documents;
};

// Where a document is listed: "C:<category id>" for each category it lies in (the category's locale being
// one of the document's locales) and "H:<locale>" for each locale in which it is a highlight. Edits compare
// the sets before and after to know which lists a document left.
std::set<std::string> placementsOf(const json& state, const json& document);
bool liesInCategory(const json& document, const std::string& categoryId, const std::string& locale);
bool isHighlightIn(const json& document, const std::string& locale);
bool hasLocale(const json& document, const std::string& locale);

// The file-list answer for `documents` in that order: "items", and the "thumbnails" and "assets" they name.
json fileListAnswer(const json& state, const std::vector<const json*>& documents);

// Folds text for matching: case, accents and compatibility forms removed ("Küche" and "KUCHE" match).
std::string foldForSearch(const std::string& text);

// The server's clock as the answers spell dates: "yyyy-MM-dd HH:mm:ss", local time.
std::string nowText();

}  // namespace emulator::content
