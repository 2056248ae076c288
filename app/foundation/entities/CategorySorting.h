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
};
