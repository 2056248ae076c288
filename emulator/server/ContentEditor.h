#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace emulator::content {

// Edits of the content between two syncs, made through the control API. Each successful edit is one new
// revision: the records it touches get that "_revision", and what leaves a list is written to the change
// logs ("unlinkedDocuments", "deletedDocuments", "deletedCategories"), so that the list answers can name
// exactly the changes after a stamp. The caller holds the state lock.

struct EditResult {
    int status = 200;
    nlohmann::json answer;  // {"success": true, "id": ..., "timestamp": ...}, or {"error": ...}
};

// A new document made from an existing one ("copyOf", default the first document), which lends it the file
// bytes, cover and annotations; every other key of `body` is set on the new record. "id" is optional.
EditResult addDocument(nlohmann::json& state, const nlohmann::json& body);
// Sets the keys of `body` on the document. "time_modified" moves on unless `body` sets it, because the app
// ignores an item whose modification date it already has.
EditResult changeDocument(nlohmann::json& state, const std::string& id, const nlohmann::json& body);
EditResult removeDocument(nlohmann::json& state, const std::string& id);

// A new category: "title", and "parent" (a category id) or "_locale" for a top-level one; optional "id"
// and "position".
EditResult addCategory(nlohmann::json& state, const nlohmann::json& body);
// Sets "title" and other plain keys; the tree itself changes only by adding and removing.
EditResult changeCategory(nlohmann::json& state, const std::string& id, const nlohmann::json& body);
// Removes the category with all its subcategories.
EditResult removeCategory(nlohmann::json& state, const std::string& id);

// Swaps "theme" and "alternateTheme". Not a content revision: the app fetches the theme whole every time.
EditResult toggleTheme(nlohmann::json& state);

}  // namespace emulator::content
