#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class Businesscard;
class Photo;

// A lead captured by the salesperson.
class Contact final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute {
        kId,
        kCms_id,
        kCompany,
        kLastname,
        kContactperson,
        kLeaderperson,
        kDepartment,
        kStreet,
        kPlace,
        kPhone,
        kMail,
        kWebsite,
        kComment,
        kDate,
        kRepresentation_id,
        kUrgent,
        kSync,
        kAll_attachment_synced,
    };
    enum Relation { kBusinesscards, kPhotos };

    static QString entityName();
    // Its factory makes Contact objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    // Local id; lead capture finds contacts by it.
    qint64 id() const;
    void setId(qint64 value);

    // The server's id, known once the contact is uploaded.
    std::optional<qint64> cms_id() const;
    void setCms_id(std::optional<qint64> value);

    QString company() const;
    void setCompany(const QString& value);
    QString lastname() const;
    void setLastname(const QString& value);
    QString contactperson() const;
    void setContactperson(const QString& value);
    QString leaderperson() const;
    void setLeaderperson(const QString& value);
    QString department() const;
    void setDepartment(const QString& value);
    QString street() const;
    void setStreet(const QString& value);
    QString place() const;
    void setPlace(const QString& value);
    QString phone() const;
    void setPhone(const QString& value);
    QString mail() const;
    void setMail(const QString& value);
    QString website() const;
    void setWebsite(const QString& value);
    QString comment() const;
    void setComment(const QString& value);
    QDateTime date() const;
    void setDate(const QDateTime& value);
    qint64 representation_id() const;
    void setRepresentation_id(qint64 value);
    bool urgent() const;
    void setUrgent(bool value);

    // The contact has been uploaded.
    bool sync() const;
    void setSync(bool value);

    // Every photo and business card has been uploaded.
    bool all_attachment_synced() const;
    void setAll_attachment_synced(bool value);

    std::vector<Businesscard*> businesscards() const;
    void addBusinesscardsObject(Businesscard* value);
    void removeBusinesscardsObject(Businesscard* value);
    std::vector<Photo*> photos() const;
    void addPhotosObject(Photo* value);
    void removePhotosObject(Photo* value);
};
