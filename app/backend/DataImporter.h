#pragma once

#include "app/backend/ListRequest.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

// Turns the content server's list answers into rows of the object store. Class-level operations only; each
// import blocks until its changes are saved into the persistent store and may be called on any thread.
class DataImporter {
public:
    DataImporter() = delete;

    // File lists. `categoryID` -1 stands for the highlights.
    static bool insertFilesWithJSON(const nlohmann::json& json, qint64 categoryID, const ListRequest& request);
    // As asked now: complete when the stored stamp of the list is "0", in the current scope.
    static bool insertFilesWithJSON(const nlohmann::json& json, qint64 categoryID);
    static bool importFilesWithJSON(const nlohmann::json& json);

    // ---- Categories (DataImporterCategories.cpp). ----

    // Writes the category list of the content locale `localeID` for the current user in a scratch context of
    // its own. A complete list (no "delete", or asked without a stamp) deletes the user's
    // categories it does not name; a list of changes applies "delete" and "removed". Category rows that no item
    // described are dropped. False, with nothing changed, for an answer that is not an object, an unknown
    // locale, no current user, or a complete list without an "items" array. Category imports run one at a
    // time; waiting for the main thread (documents leaving with a deleted category announce themselves there)
    // happens only after that turn has ended, so the main thread may import categories too.
    static bool importCategoriesWithJSON(const nlohmann::json& json, const QString& localeID,
                                         const ListRequest& request);
    // As asked now: complete when the stored category-list stamp is "0", in the current scope.
    static bool importCategoriesWithJSON(const nlohmann::json& json, const QString& localeID);

    // ---- Other lists (DataImporterLists.cpp). Main thread only: they work in the main context and save it. ----

    // Each makes the stored rows of its kind mirror the answer's "items": rows lacking a required key are
    // skipped, and stored rows with a server id that the list does not name are deleted (rows made on the
    // device and never sent have none, so they stay). The lists that belong to one user mirror only that user's
    // rows: locales the current user holds (a locale goes once no user holds it), folders of the current user
    // and locale, and the current user's assignments except those not yet sent. False when "items" is missing or
    // not an array, or for those lists without a current user; then nothing changes.
    static bool importLocalesWithJSON(const nlohmann::json& json);
    static bool importBeaconListWithJSON(const nlohmann::json& json);
    static bool importCustomerListWithJSON(const nlohmann::json& json);
    // Needs the customer list imported first; an unknown member is logged and left out.
    static bool importCustomerGroupListWithJSON(const nlohmann::json& json);
    static bool importQRCodesListWithJSON(const nlohmann::json& json);
    static bool importFavoriteFoldersWithJSON(const nlohmann::json& json);
    static bool importFavoriteFoldersFileRelationsWithJSON(const nlohmann::json& json);
    // Replaces the current locale's imprint; false (the old one stays) without "id" and "text" or a locale.
    static bool importImprintWithJSON(const nlohmann::json& json);
};
