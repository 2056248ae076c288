#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class FavoriteFolder;
class FavoriteFolderRelation;
class File;
class FileSorting;
class User;

// What one user has done with one document. Kept apart from File because documents are shared by all users of
// the device.
class FileState final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kFavorite, kRead, kPosition, kSortIdManual, kPretendDeletion };
    enum Relation { kFile, kUser, kFolderRelations, kSortings };

    static QString entityName();
    // Its factory makes FileState objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    bool favorite() const;
    void setFavorite(bool value);

    // The user has seen the current version.
    bool read() const;
    void setRead(bool value);

    // Copied from the FileSorting of the category the shelf shows.
    std::optional<qint64> position() const;
    void setPosition(std::optional<qint64> value);

    // The user's own order of favourites.
    qint64 sortIdManual() const;
    void setSortIdManual(qint64 value);

    // The user removed the document from the device; the record stays.
    bool pretendDeletion() const;
    void setPretendDeletion(bool value);

    File* file() const;
    void setFile(File* value);
    User* user() const;
    void setUser(User* value);
    std::vector<FavoriteFolderRelation*> folderRelations() const;
    void addFolderRelationsObject(FavoriteFolderRelation* value);
    void removeFolderRelationsObject(FavoriteFolderRelation* value);

    // A single sorting despite the plural name.
    FileSorting* sortings() const;
    void setSortings(FileSorting* value);

    // Favourite membership (FileStateFavorites.cpp). A relation counts while its pretendDeletion is off; a
    // relation without folder makes a favourite that lies in no folder.

    // Whether a live relation has exactly `folder` (nullptr: the relation without folder).
    bool isInFavoriteFolder(FavoriteFolder* folder) const;
    // The number of live relations that have a folder.
    int validFavoriteRelations() const;
    // The folders of the live relations that have one.
    std::vector<FavoriteFolder*> favFolders() const;
    // Deletes every relation outright, then adds the state to each of `folders`.
    void setFavFolders(const std::vector<FavoriteFolder*>& folders);
    // Makes the document a favourite in `folder` (nullptr: without folder) and marks the relation for the
    // favourite sync; saved. Going into a folder retires a live relation without folder (soft-deleted, its
    // deletion sent to the server).
    void addToFavoriteFolder(FavoriteFolder* folder);
    // Soft-deletes the relations to `folder` for the favourite sync; saved. The favourite flag goes off when no
    // live folder relation is left (that change waits for the next save).
    void removeFromFavoriteFolder(FavoriteFolder* folder);
};
