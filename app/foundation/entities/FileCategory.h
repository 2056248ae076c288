#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class CategorySorting;
class File;
class Locale;
class User;

// One category in one content locale. The server reuses a category's cmsID in every locale, so a category is
// told apart by cmsID together with locale; one without supercategories is a root category.
class FileCategory final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kName, kLocaleID, kModified, kPosition };
    enum Relation { kFiles, kLocale, kUsers, kSubcategories, kSupercategories, kSortings };

    static QString entityName();
    // Its factory makes FileCategory objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString name() const;
    void setName(const QString& value);

    // The cmsID of the locale; 0 only in records written by old app versions.
    qint64 localeID() const;
    void setLocaleID(qint64 value);

    QDateTime modified() const;
    void setModified(const QDateTime& value);

    // Copied from the CategorySorting under the parent the category browser shows.
    qint64 position() const;
    void setPosition(qint64 value);

    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);
    Locale* locale() const;
    void setLocale(Locale* value);

    // The users who may see the category.
    std::vector<User*> users() const;
    void addUsersObject(User* value);
    void removeUsersObject(User* value);

    std::vector<FileCategory*> subcategories() const;
    void addSubcategoriesObject(FileCategory* value);
    void removeSubcategoriesObject(FileCategory* value);
    std::vector<FileCategory*> supercategories() const;
    void addSupercategoriesObject(FileCategory* value);
    void removeSupercategoriesObject(FileCategory* value);
    std::vector<CategorySorting*> sortings() const;
    void addSortingsObject(CategorySorting* value);
    void removeSortingsObject(CategorySorting* value);

    // Record operations (FileCategoryLookup.cpp). A missing context means the main context.

    // The category `id` of `locale`, created (and then saved) when missing, with `user` added to its users (not
    // saved). A missing locale or user is the current one of the context; nullptr without an id, or when there
    // is no current user or locale.
    static FileCategory* fileCategoryWithID(std::optional<qint64> id);
    static FileCategory* fileCategoryWithID(std::optional<qint64> id, Locale* locale);
    static FileCategory* fileCategoryWithID(std::optional<qint64> id, Locale* locale, User* user);
    static FileCategory* fileCategoryWithID(std::optional<qint64> id, Locale* locale, User* user,
                                            store::Context* context);
};
