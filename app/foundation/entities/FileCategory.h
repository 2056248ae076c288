#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

class CategorySorting;
class File;
class Locale;
class TimestampManager;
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

    // The id that stands for the highlights in file lists and their stamps; no category record ever has it.
    static constexpr qint64 kHighlightsID = -1;

    // The category `id` of `locale`, created (and then saved) when missing, with `user` added to its users (not
    // saved). A missing locale or user is the current one of the context; nullptr without an id, for the
    // highlights' id, or when there is no current user or locale.
    static FileCategory* fileCategoryWithID(std::optional<qint64> id);
    static FileCategory* fileCategoryWithID(std::optional<qint64> id, Locale* locale);
    static FileCategory* fileCategoryWithID(std::optional<qint64> id, Locale* locale, User* user);
    static FileCategory* fileCategoryWithID(std::optional<qint64> id, Locale* locale, User* user,
                                            store::Context* context);
    // The category `id` as the current user sees it in the current content locale, in the main context; nullptr
    // when that user has no such category there (a category of another locale, or one the server deleted). Nothing
    // is created. Main thread.
    static FileCategory* currentCategoryWithID(std::optional<qint64> id);
    // Whether this category is one the current user sees in the current content locale. Main thread.
    bool isInCurrentLocale() const;

    // ---- Server JSON (CategoryImport.cpp); not saved, except that a category created for an unknown id is. ----

    // Copies a category of the category list; its relations come by the two calls below.
    void setProperties(const nlohmann::json& properties);
    // Make the categories of `locale` named by the array `ids` (texts or numbers) the subcategories, or the
    // supercategories, of this one, in order; an unknown id creates an empty category of that locale, filled
    // when its own entry arrives. Categories of that locale that `ids` does not name are unlinked (not deleted);
    // those of other locales stay. Nothing happens without an array or a locale.
    void setSubcategoriesWithIDArray(const nlohmann::json& ids, Locale* locale, store::Context* context = nullptr);
    void setParentcategoriesWithIDArray(const nlohmann::json& ids, Locale* locale, store::Context* context = nullptr);

    // ---- Deletion (CategoryDeletion.cpp). ----

    // A deleted category takes its file-list timestamp with it, so that a category that comes back with that id
    // fetches its whole list, and deletes the documents that nothing else lists (File::deleteIfUnlisted).
    void prepareForDeletion() override;
    // The sync timestamps whose category entries the clean-up removes: the REST client's, wired at start-up
    // (nullptr unwires). While none is wired the clean-up logs that it cannot remove the entry.
    static void setTimestampManager(TimestampManager* manager);

    // ---- Queries of the sync screen's tree (FileCategoryQueries.cpp). They never fail: an empty tree is an empty
    // list. "Current" user and locale are those of the context named. ----

    // The documents a filter of the sync screen keeps.
    enum FilterType : int {
        kFilterAll = 0,
        kFilterDownloaded = 1,
        kFilterNotDownloaded = 2,
        kFilterDownloadError = 3,
        kFilterUpdateAvailable = 4,
    };

    // The filter queries below decide per category whether anything in its subtree passes. While a scope is open
    // on a thread, the filter queries of that thread remember those answers, so that a tree built level by level
    // tests each subtree once instead of once per level. Open one around one tree build: the queries inside it
    // do not see edits made after a category was first tested. Scopes nest; the outermost one holds the answers.
    class TreeBuildScope {
    public:
        TreeBuildScope();
        ~TreeBuildScope();
        TreeBuildScope(const TreeBuildScope&) = delete;
        TreeBuildScope& operator=(const TreeBuildScope&) = delete;

        struct Answers;

    private:
        std::unique_ptr<Answers> m_answers;
    };

    // The subcategories of the current user and current locale of `context`, by name.
    std::vector<FileCategory*> sortedSubcategoriesInContext(store::Context* context) const;

    // The root categories of the current user and locale of `context`, as the main context holds them, by name,
    // each kept only when it or some category below it has a document that passes the test.
    static std::vector<FileCategory*> filteredRootcategoriesWithFilterType(int filterType, store::Context* context);
    static std::vector<FileCategory*> filteredRootCategoriesWithKeyword(const QString& keyword,
                                                                        store::Context* context);
    // The same roots as `context` itself holds them: for a tree built in a private context on a worker, whose
    // records must not be the main context's.
    static std::vector<FileCategory*> ownFilteredRootcategoriesWithFilterType(int filterType, store::Context& context);
    static std::vector<FileCategory*> ownFilteredRootCategoriesWithKeyword(const QString& keyword,
                                                                           store::Context& context);
    // sortedSubcategoriesInContext of the category's own context, each kept under the same rule.
    std::vector<FileCategory*> filteredSubcategoriesWithFilterType(int filterType) const;
    std::vector<FileCategory*> filteredSubcategoriesWithKeyword(const QString& keyword) const;

    // The category's documents that pass the filter, by title; the download-error filter keeps the order of the
    // relation. Unknown filter types keep nothing.
    std::vector<File*> filteredFilesWithFilterType(int filterType) const;
    // The category's documents whose title contains `keyword`, ignoring case and accents, by title.
    std::vector<File*> filteredFilesWithKeyword(const QString& keyword) const;

    // The sum of File::usedDiskSpace over the category's documents.
    quint64 usedDiskSpace() const;
    // The category's documents of the current user and locale of `context`, by title.
    std::vector<File*> sortedFilesInContext(store::Context* context) const;
};
