#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

// A product that a lead can ask about.
class Product final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kId, kName, kActive };

    static QString entityName();
    // Its factory makes Product objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    qint64 id() const;
    void setId(qint64 value);
    QString name() const;
    void setName(const QString& value);
    bool active() const;
    void setActive(bool value);
};
