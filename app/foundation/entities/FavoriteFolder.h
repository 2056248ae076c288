#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class FavoriteFolderRelation;
class Locale;
class User;

// A user's favourite folder in one locale.
class FavoriteFolder final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kTitle, kSynced, kPretendDeletion };
    enum Relation { kUser, kLocale, kFileRelations };

    static QString entityName();
    // Its factory makes FavoriteFolder objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    // Nil until the server knows the folder.
    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);

    QString title() const;
    void setTitle(const QString& value);

    // Cleared by every local change until the server accepts it.
    bool synced() const;
    void setSynced(bool value);

    // Deleted here; the record stays until the server confirms.
    bool pretendDeletion() const;
    // Also marks the folder unsynced; switching it on soft-deletes the folder's relations as well (documents left
    // in no live folder stop being favourites). Saves the folder's context (FavoriteFolderOperations.cpp).
    void setPretendDeletion(bool value);

    User* user() const;
    void setUser(User* value);
    Locale* locale() const;
    void setLocale(Locale* value);
    std::vector<FavoriteFolderRelation*> fileRelations() const;
    void addFileRelationsObject(FavoriteFolderRelation* value);
    void removeFileRelationsObject(FavoriteFolderRelation* value);

    // Folder operations (FavoriteFolderOperations.cpp). They run on the main thread with the main context.

    // A new folder of the current user in the current locale, not yet synced; saved without waiting.
    static FavoriteFolder* createFavoriteFolderWithTitle(const QString& title);
    // Sets the title, not yet synced; saved without waiting.
    void renameFolderWithNewTitle(const QString& title);
    // Deletes the folder and its relations outright (once the server has confirmed its deletion); documents in
    // no other live folder stop being favourites. Saved.
    void removeFavoriteFolder();
    // The current user's live folders of the current locale, by title.
    static std::vector<FavoriteFolder*> getFavoriteFolders();
    // The current user's folders of the current locale that the server has not accepted yet, by title.
    static std::vector<FavoriteFolder*> getUnsyncedFavoriteFolders();
};
