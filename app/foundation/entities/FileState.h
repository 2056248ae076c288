#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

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
};
