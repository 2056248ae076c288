#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <optional>

class FileCategory;

// The server's position of one category under one parent in one locale.
class CategorySorting final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kParentCategoryID, kLocaleID, kPosition, kCreated, kModified };
    enum Relation { kCategory };

    static QString entityName();
    // Its factory makes CategorySorting objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    qint64 parentCategoryID() const;
    void setParentCategoryID(qint64 value);
    qint64 localeID() const;
    void setLocaleID(qint64 value);
    qint64 position() const;
    void setPosition(qint64 value);
    QDateTime created() const;
    void setCreated(const QDateTime& value);
    QDateTime modified() const;
    void setModified(const QDateTime& value);

    FileCategory* category() const;
    void setCategory(FileCategory* value);

    // Record operations (CategorySortingLookup.cpp). A missing context means the main context.

    // The sorting with cmsID `id`, created when missing, given `category`, `parentCategoryID` and `localeID`;
    // saved. Find, create and save run under a class-wide lock. nullptr without an id.
    static CategorySorting* sortingWithID(std::optional<qint64> id, FileCategory* category, qint64 parentCategoryID,
                                          qint64 localeID, store::Context* context = nullptr);
    // The sorting of `category` under `parentCategoryID` in `localeID`; nullptr when there is none.
    static CategorySorting* sortingWithCategory(FileCategory* category, qint64 parentCategoryID, qint64 localeID,
                                                store::Context* context = nullptr);
};
