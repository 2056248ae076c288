#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class FavoriteFolder;
class FileState;

// Places one of a user's favourite documents in one folder.
class FavoriteFolderRelation final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kSynced, kPretendDeletion };
    enum Relation { kFileState, kFolder };

    static QString entityName();
    // Its factory makes FavoriteFolderRelation objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    bool synced() const;
    void setSynced(bool value);
    bool pretendDeletion() const;
    void setPretendDeletion(bool value);

    FileState* fileState() const;
    void setFileState(FileState* value);

    // Nil for a favourite that lies in no folder; such a record is valid, not broken.
    FavoriteFolder* folder() const;
    void setFolder(FavoriteFolder* value);

    // Record operations (FavoriteFolderRelationLookup.cpp). A missing context means the main context.

    // The first relation of `state` with `folder` (nullptr: without folder), or nullptr.
    static FavoriteFolderRelation* relationForFileState(FileState* state, FavoriteFolder* folder,
                                                        store::Context* context = nullptr);
    // The unsynced relations of the current user's folders in the current locale, and the current user's unsynced
    // favourites without folder (main context).
    static std::vector<FavoriteFolderRelation*> unsyncedFavoriteRelations();
};
