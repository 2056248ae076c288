#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

class File;
class ShareFile;

// A named page of a document or of a link-basket copy.
class Bookmark final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kName, kPage };
    enum Relation { kFile, kShareFile };

    static QString entityName();
    // Its factory makes Bookmark objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    QString name() const;
    void setName(const QString& value);
    qint64 page() const;
    void setPage(qint64 value);

    File* file() const;
    void setFile(File* value);
    ShareFile* shareFile() const;
    void setShareFile(ShareFile* value);
};
