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
    void setPretendDeletion(bool value);

    User* user() const;
    void setUser(User* value);
    Locale* locale() const;
    void setLocale(Locale* value);
    std::vector<FavoriteFolderRelation*> fileRelations() const;
    void addFileRelationsObject(FavoriteFolderRelation* value);
    void removeFileRelationsObject(FavoriteFolderRelation* value);
};
