#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>

class Locale;

// The imprint text of one locale.
class Imprint final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kText };
    enum Relation { kLocale };

    static QString entityName();
    // Its factory makes Imprint objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString text() const;
    void setText(const QString& value);

    Locale* locale() const;
    void setLocale(Locale* value);
};
