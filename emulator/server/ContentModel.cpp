/*
 * Answers questions about the content state, a JSON object whose top-level arrays ("users",
 * "categories", "documents", "thumbnails", "assets") hold the records. Revisions are read from
 * integer keys, with kBaseRevision as the fallback, and a request's stamp turns back into a
 * revision only when it lies between zero and the current one. Ids are compared as text
 * everywhere, so a number and its decimal string name the same record. Viewer reduces a user
 * record to locales and optional id sets once, then filters records with them. placementsOf and
 * fileListAnswer build on the same id and locale helpers.
 */
#include "emulator/server/ContentModel.h"

#include <QDateTime>
#include <QString>

#include <charconv>

namespace emulator::content {

namespace {

// A missing or non-integer value counts as kBaseRevision, so a hand-written record holding
// "_revision": "3" as text belongs to the content as loaded.
long long revisionKey(const json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer()) {
        return kBaseRevision;
    }
    return it->get<long long>();
}

// Gives nullopt only when the key is missing or is not an array, and Viewer reads that as no
// restriction. An empty array gives an empty set, which hides everything.
std::optional<std::set<std::string>> optionalIdSet(const json& user, const char* key) {
    const auto it = user.find(key);
    if (it == user.end() || !it->is_array()) {
        return std::nullopt;
    }
    const std::vector<std::string> ids = idTexts(*it);
    return std::set<std::string>(ids.begin(), ids.end());
}

// A linear scan that returns the first match, so with duplicate ids the earlier record wins.
const json* findById(const json& list, const std::string& id) {
    for (const json& record : list) {
        if (idText(record.value("id", json())) == id) {
            return &record;
        }
    }
    return nullptr;
}

}  // namespace

long long currentRevision(const json& state) {
    return revisionKey(state, "revision");
}

long long revisionOf(const json& record) {
    return revisionKey(record, "_revision");
}

long long createdRevisionOf(const json& record) {
    return revisionKey(record, "_created");
}

std::string stampFor(long long revision) {
    return std::to_string(revision);
}

// Example with revision 5: "3" gives 3, and "5" gives 5, which selects nothing newer. "6", "-1",
// "3x" and " 3" give nullopt, because from_chars accepts no leading space and the whole text must
// parse. "0" selects every record, since a record's revision is at least 1.
std::optional<long long> changesSince(const std::string& stamp, const json& state) {
    if (stamp.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), value);
    if (error != std::errc() || end != stamp.data() + stamp.size() || value < 0 || value > currentRevision(state)) {
        return std::nullopt;
    }
    return value;
}

// Integers become decimal text (7 gives "7"). Floats, booleans, null and objects give empty text,
// which idTexts then drops.
std::string idText(const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<long long>());
    }
    return {};
}

// Anything other than an array gives an empty vector, and entries whose text is empty are skipped.
std::vector<std::string> idTexts(const json& array) {
    std::vector<std::string> ids;
    if (!array.is_array()) {
        return ids;
    }
    ids.reserve(array.size());
    for (const json& value : array) {
        std::string id = idText(value);
        if (!id.empty()) {
            ids.push_back(std::move(id));
        }
    }
    return ids;
}

bool containsId(const json& array, const std::string& id) {
    if (!array.is_array()) {
        return false;
    }
    for (const json& value : array) {
        if (idText(value) == id) {
            return true;
        }
    }
    return false;
}

// "42" gives 42 and "-3" gives -3. "", "42a" and "4.2" stay text, and so does a number too large
// for long long, because from_chars then reports result_out_of_range.
json numericId(const std::string& id) {
    long long value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (!id.empty() && error == std::errc() && end == id.data() + id.size()) {
        return value;
    }
    return id;
}

std::string textOf(const json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flagOf(const json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// Anything other than an object is returned unchanged. Only keys starting with "_" are dropped, so
// {"id": 1, "_revision": 3} becomes {"id": 1}, and an empty key is kept.
json publicShape(const json& record) {
    if (!record.is_object()) {
        return record;
    }
    json shaped = json::object();
    for (const auto& [key, value] : record.items()) {
        if (key.empty() || key.front() != '_') {
            shaped[key] = value;
        }
    }
    return shaped;
}

// The fallback is a function-local static, so the returned reference stays valid after the call
// returns.
const json& listOf(const json& state, const char* key) {
    static const json kEmpty = json::array();
    const auto it = state.find(key);
    return it != state.end() && it->is_array() ? *it : kEmpty;
}

const json* findUser(const json& state, const std::string& userId) {
    return findById(listOf(state, "users"), userId);
}

const json* findCategory(const json& state, const std::string& categoryId) {
    return findById(listOf(state, "categories"), categoryId);
}

const json* findDocument(const json& state, const std::string& documentId) {
    return findById(listOf(state, "documents"), documentId);
}

std::string categoryLocale(const json& category) {
    return idText(category.value("_locale", json()));
}

Viewer::Viewer(const json& state, const std::string& userId) {
    const json* user = findUser(state, userId);
    if (!user) {
        // A token for a user the content does not know sees nothing, rather than everything.
        m_categories.emplace();
        m_documents.emplace();
        return;
    }
    // A "locales" value that is not an array yields no locales, and usesLocale is then false for
    // every locale.
    m_locales = idTexts(user->value("locales", json::array()));
    m_categories = optionalIdSet(*user, "categories");
    m_documents = optionalIdSet(*user, "documents");
}

bool Viewer::usesLocale(const std::string& locale) const {
    return std::find(m_locales.begin(), m_locales.end(), locale) != m_locales.end();
}

// Without a category list, every category is visible.
bool Viewer::seesCategory(const std::string& categoryId) const {
    return !m_categories || m_categories->contains(categoryId);
}

// Both filters must pass. With a category list, a document that has no "_categories" is hidden.
bool Viewer::seesDocument(const json& document) const {
    if (m_documents && !m_documents->contains(idText(document.value("id", json())))) {
        return false;
    }
    if (!m_categories) {
        return true;
    }
    for (const std::string& category : idTexts(document.value("_categories", json::array()))) {
        if (m_categories->contains(category)) {
            return true;
        }
    }
    return false;
}

bool hasLocale(const json& document, const std::string& locale) {
    return containsId(document.value("_locales", json::array()), locale);
}

bool liesInCategory(const json& document, const std::string& categoryId, const std::string& locale) {
    return hasLocale(document, locale) && containsId(document.value("_categories", json::array()), categoryId);
}

bool isHighlightIn(const json& document, const std::string& locale) {
    return flagOf(document, "is_highlight") && hasLocale(document, locale);
}

// A category id with no record, or whose locale the document lacks, gives no "C:" entry. Example:
// a document in categories 4 ("de") and 9 ("fr"), with "_locales" ["de"] and "is_highlight" true,
// gives {"C:4", "H:de"}.
std::set<std::string> placementsOf(const json& state, const json& document) {
    std::set<std::string> placements;
    for (const std::string& categoryId : idTexts(document.value("_categories", json::array()))) {
        const json* category = findCategory(state, categoryId);
        if (category && hasLocale(document, categoryLocale(*category))) {
            placements.insert("C:" + categoryId);
        }
    }
    for (const std::string& locale : idTexts(document.value("_locales", json::array()))) {
        if (isHighlightIn(document, locale)) {
            placements.insert("H:" + locale);
        }
    }
    return placements;
}

// "items" keeps the given order. Thumbnail and annotation ids are collected into sets first, so
// "thumbnails" and "assets" follow the state's list order and hold each record once, even when
// several documents share it.
json fileListAnswer(const json& state, const std::vector<const json*>& documents) {
    json items = json::array();
    std::set<std::string> thumbnailIds;
    std::set<std::string> annotationIds;
    for (const json* document : documents) {
        items.push_back(publicShape(*document));
        const std::string thumbnail = idText(document->value("thumbnail_id", json()));
        if (!thumbnail.empty()) {
            thumbnailIds.insert(thumbnail);
        }
        for (const std::string& annotation : idTexts(document->value("annotation_ids", json::array()))) {
            annotationIds.insert(annotation);
        }
    }
    json thumbnails = json::array();
    for (const json& thumbnail : listOf(state, "thumbnails")) {
        if (thumbnailIds.contains(idText(thumbnail.value("id", json())))) {
            thumbnails.push_back(publicShape(thumbnail));
        }
    }
    json assets = json::array();
    for (const json& asset : listOf(state, "assets")) {
        if (annotationIds.contains(idText(asset.value("annotation_id", json())))) {
            assets.push_back(publicShape(asset));
        }
    }
    return json{{"items", std::move(items)}, {"thumbnails", std::move(thumbnails)}, {"assets", std::move(assets)}};
}

// NFKD splits "ü" into "u" plus a combining diaeresis, which is dropped as a non-spacing mark.
// Compatibility forms such as the "ﬁ" ligature also become plain letters. Example: "Straße" folds
// to "strasse".
std::string foldForSearch(const std::string& text) {
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            folded.append(c);
        }
    }
    // Simple case folding keeps "ß" as it is; a German user types "ss" or "SS" for it.
    folded = folded.toCaseFolded();
    folded.replace(QChar(0x00DF), QLatin1String("ss"));
    return folded.toStdString();
}

// Carries no time zone; the text is the server's local wall-clock time.
std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

}  // namespace emulator::content
