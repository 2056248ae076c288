#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <optional>

class File;
class FileState;

// The server's position of one document in one category of one locale, found by fileID, categoryID and
// localeID.
class FileSorting final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kFileID, kCategoryID, kLocaleID, kPosition, kCreated, kModified };
    enum Relation { kFiles, kFileState };

    static QString entityName();
    // Its factory makes FileSorting objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);

    // The cmsID of the document.
    qint64 fileID() const;
    void setFileID(qint64 value);

    // The cmsID of the category.
    std::optional<qint64> categoryID() const;
    void setCategoryID(std::optional<qint64> value);

    // The cmsID of the locale.
    qint64 localeID() const;
    void setLocaleID(qint64 value);

    qint64 position() const;
    void setPosition(qint64 value);
    QDateTime created() const;
    void setCreated(const QDateTime& value);
    QDateTime modified() const;
    void setModified(const QDateTime& value);

    // A single document despite the plural name.
    File* files() const;
    void setFiles(File* value);

    // The state of the user who imported the sorting.
    FileState* fileState() const;
    void setFileState(FileState* value);
};
