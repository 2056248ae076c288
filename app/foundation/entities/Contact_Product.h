#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

// The actions a lead asked for about one product. Linked to Contact and Product by their ids, not by relations.
class Contact_Product final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kContact_id, kProduct_id, kGet, kSend, kInfo, kCreate, kDate, kNotice };

    static QString entityName();
    // Its factory makes Contact_Product objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    qint64 contact_id() const;
    void setContact_id(qint64 value);
    qint64 product_id() const;
    void setProduct_id(qint64 value);
    bool get() const;
    void setGet(bool value);
    bool send() const;
    void setSend(bool value);
    bool info() const;
    void setInfo(bool value);
    bool create() const;
    void setCreate(bool value);

    // A ticked action like the others, not a point in time.
    bool date() const;
    void setDate(bool value);

    QString notice() const;
    void setNotice(const QString& value);
};
