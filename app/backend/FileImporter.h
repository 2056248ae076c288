#pragma once

#include "app/backend/ListRequest.h"

#include <QSet>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

class File;
class User;

// Writes the documents of a file-list answer into the store. Class-level operations only; each import runs in a
// private context of the calling thread and returns once its changes are saved into the persistent store.
//
// Several imports may run at once on different threads (a complete sync imports several categories in
// parallel). The find-or-create and linking of an answer's documents, and the replacement of their covers and
// media assets, run in one import batch (ImportBatch.h) that ends in one save, so overlapping lists never make
// two records of one document or two sets of its assets, and each answer costs one commit instead of several per
// document. The import lock is never held while anything waits for the main thread: deleting a document does,
// so every deletion (of a stored copy, or of documents a list left out) runs outside the batch.
class FileImporter {
public:
    FileImporter() = delete;

    // The list of one category, or of the highlights for `categoryID` -1 (there is no category record for
    // them; their membership is the documents' highlight flag). Applies the server's removals: everything the
    // category held but a complete list leaves out, or what a list of changes names under "remove" and
    // "delete". False for an answer that is not an object with a list of items, an unknown category, or
    // without a current user and locale.
    static bool importFilesWithJSON(const nlohmann::json& json, qint64 categoryID, const ListRequest& request);
    // As asked now (isCompleteList, the current scope).
    static bool importFilesWithJSON(const nlohmann::json& json, qint64 categoryID);
    // A list that belongs to no category (a keyword search, the documents of a place): nothing is removed.
    static bool importFilesWithJSON(const nlohmann::json& json);

    // The answer's documents: "items", else "highlights"; nullptr when neither is an array.
    static const nlohmann::json* fileItems(const nlohmann::json& json);
    // The server ids of the documents that `json` lists; items whose id is not text are not counted.
    static QSet<qint64> listedIDs(const nlohmann::json& json);
    // A list of changes carries "remove" and answers a request that sent a stamp; anything else is the
    // complete list, whose absences mean removals.
    static bool isCompleteList(const nlohmann::json& json, const ListRequest& request);
    // The same for a request asked now: reads the category's stored stamp in the current scope.
    static bool isCompleteList(const nlohmann::json& json, qint64 categoryID);
    // Whether a complete list that names `listed` lets `file` go. Only documents that `user` holds: a list
    // tells what this user may see, not what the other users of the device keep. Documents without a server id
    // were made on the device and are not the server's to remove.
    static bool leavesCompleteList(const File* file, const QSet<qint64>& listed, const User* user);
};
