#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class CustomerLocationGroup;
class File;

// A customer's site.
class CustomerLocation final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kName, kLatitude, kLongitude };
    enum Relation { kFiles, kGroups };

    static QString entityName();
    // Its factory makes CustomerLocation objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString name() const;
    void setName(const QString& value);

    // Kept as the server's text so that no precision is lost on the way.
    QString latitude() const;
    void setLatitude(const QString& value);

    QString longitude() const;
    void setLongitude(const QString& value);

    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);
    std::vector<CustomerLocationGroup*> groups() const;
    void addGroupsObject(CustomerLocationGroup* value);
    void removeGroupsObject(CustomerLocationGroup* value);
};
