#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>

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
};
