#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

class FavoriteFolder;
class File;
class FileCategory;
class Imprint;
class User;

// One content locale: a country or language version of the content.
class Locale final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kTitle, kIso_full, kIso5, kIso2 };
    enum Relation { kUsers, kCategories, kFiles, kFavoriteFolders, kImprint };

    static QString entityName();
    // Its factory makes Locale objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString title() const;
    void setTitle(const QString& value);
    QString iso_full() const;
    void setIso_full(const QString& value);
    QString iso5() const;
    void setIso5(const QString& value);

    // The two-letter language code that selects the language of the user interface.
    QString iso2() const;
    void setIso2(const QString& value);

    // The users who may use the locale.
    std::vector<User*> users() const;
    void addUsersObject(User* value);
    void removeUsersObject(User* value);

    std::vector<FileCategory*> categories() const;
    void addCategoriesObject(FileCategory* value);
    void removeCategoriesObject(FileCategory* value);
    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);
    std::vector<FavoriteFolder*> favoriteFolders() const;
    void addFavoriteFoldersObject(FavoriteFolder* value);
    void removeFavoriteFoldersObject(FavoriteFolder* value);
    Imprint* imprint() const;
    void setImprint(Imprint* value);

    // Record operations (LocaleLookup.cpp). A missing context means the main context.

    // The locale `id`, created when missing, with `user` (nullptr: the current user) added to its users. Not
    // saved. nullptr without an id or a user.
    static Locale* localeWithID(std::optional<qint64> id);
    static Locale* localeWithID(std::optional<qint64> id, User* user);
    static Locale* localeWithID(std::optional<qint64> id, User* user, store::Context* context);

    // ---- Server JSON (LocaleImport.cpp); not saved. ----

    // Copies a locale of the locale list and adds `user` (nullptr: the current user of the record's context) to
    // its users. A null `properties`, or no user at all, is logged as an error and changes nothing.
    void setProperties(const nlohmann::json& properties, User* user = nullptr);
};
