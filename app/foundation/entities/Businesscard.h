#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QByteArray>
#include <QString>

class Contact;

// A scanned business card attached to a lead.
class Businesscard final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kData, kSynced };
    enum Relation { kContact };

    static QString entityName();
    // Its factory makes Businesscard objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    // The encoded image.
    QByteArray data() const;
    void setData(const QByteArray& value);

    bool synced() const;
    void setSynced(bool value);

    Contact* contact() const;
    void setContact(Contact* value);
};
