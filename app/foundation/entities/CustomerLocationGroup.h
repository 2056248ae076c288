#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class CustomerLocation;
class File;

// A group of customer sites.
class CustomerLocationGroup final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kName };
    enum Relation { kCustomers, kFiles };

    static QString entityName();
    // Its factory makes CustomerLocationGroup objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString name() const;
    void setName(const QString& value);

    std::vector<CustomerLocation*> customers() const;
    void addCustomersObject(CustomerLocation* value);
    void removeCustomersObject(CustomerLocation* value);
    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);
};
