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

    // Record operations (FileSortingLookup.cpp). A missing context means the main context.

    // The sorting of `file` in category `categoryID` of locale `localeID`, created when missing, linked to the
    // file's state for the current user of the context; saved, unless an import batch covers the context. Find,
    // create and save run under the import lock (ImportBatch.h). nullptr without a file or when the file has no cmsID.
    static FileSorting* createSortingWithFile(File* file, std::optional<qint64> categoryID, qint64 localeID,
                                              store::Context* context = nullptr);
    // The same sorting without creating it; nullptr when there is none.
    static FileSorting* getSortingWithFile(File* file, std::optional<qint64> categoryID, qint64 localeID,
                                           store::Context* context = nullptr);
};
