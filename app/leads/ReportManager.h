#pragma once

#include "platform/core/Error.h"
#include "platform/store/ObjectID.h"

#include <QDate>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class Businesscard;
class Contact;
class Contact_Product;
class Photo;
class Product;
class Representation;

// What the lead form writes into a report.
struct ContactFields {
    QString company;
    QString lastname;
    QString department;
    QString street;
    QString place;
    QString phone;
    QString mail;
    QString website;
    QString comment;
    bool urgent = false;
    QString contactperson;
    QString leaderperson;
    QDate date;
    qint32 representationID = -1;
};

// The one owner of the lead-capture records: the two reference lists that the report form offers (products and
// representations), the reports with their product rows and pictures, and their upload.
//
// Upload: a report is first registered (which gives it the server's id), then its business cards and then its
// photos are sent one request per picture. Three flags tell how far it got: Contact.sync (registered),
// Businesscard/Photo.synced (that picture is at the server) and Contact.all_attachment_synced (everything is). A
// retry therefore sends only what is missing. Picture uploads of every report share one limit of three requests
// in flight, so that "sync all" over many reports does not open dozens of large uploads at once.
//
// Main thread only; all records live in the main context.
class ReportManager {
public:
    using Success = std::function<void()>;
    // The error of the request that failed; for picture uploads, that of the first picture that failed.
    using Failure = std::function<void(const std::optional<Error>&)>;

    static constexpr const char* kErrorDomain = "ReportManager";
    // kErrorReportChanged: the report was edited, or got new pictures, while it was being sent; what the server
    // has is not all of it, so it stays incomplete (and unregistered after an edit) for the next upload.
    enum ErrorCode { kErrorInvalidServerID = 1, kErrorReportGone = 2, kErrorReportChanged = 3 };
    static constexpr int kMaxPictureUploads = 3;

    static ReportManager& instance();

    // Replaces the stored products / representations by the server's list, in one store transaction. A failed
    // request, or no list at all (offline), leaves the stored rows as they are; an empty list empties them.
    // `handled` runs once the answer (or the failure) has been dealt with.
    void updateProducts(std::function<void()> handled = {});
    void updateRepresentations(std::function<void()> handled = {});

    // Deletes every row of the entity, without saving: the next save stores the deletions.
    void removeProductsBeforeImport();
    void removeRepresentationBeforeImport();
    // Finds the row with `objID` or makes one, sets its name and flag and saves the main context; answers objID.
    qint32 insertOrUpdateProductWithName(const QString& name, bool active, qint32 objID);
    qint32 insertOrUpdateRepresenationWithName(const QString& name, bool active, qint32 objID);

    // What the form offers: the active rows, without the product 11, which is never offered.
    std::vector<Product*> getAllProducts();
    std::vector<Representation*> getAllRepresentations();

    // ---- Reports ----
    std::vector<Contact*> getAllContacts();
    Contact* contactWithId(qint32 id);
    std::vector<Contact_Product*> getAllProductsForContact(qint32 contactID);
    // One more than the highest id ever handed out (kept across deletions and restarts), so that a new report
    // never meets the product rows or server state of a deleted one.
    qint32 getNextIdForContact();

    // Stores the report `objID` (a new one when there is none, e.g. -1) with `fields`, adds the given pictures to
    // it and saves; answers the report's id. A report whose content changed must be registered again (sync false);
    // one that only got new pictures keeps its registration and uploads just those.
    qint32 insertOrUpdateContactWithCompany(const ContactFields& fields, const std::vector<Businesscard*>& businesscard,
                                            qint32 objID, const std::vector<Photo*>& photo);
    // Finds or makes the product row (contactID, productID), sets its flags and note and saves. A changed row
    // makes its report unregistered again, as its upload text changed.
    qint32 insertOrUpdateContactProductWithContactID(qint32 contactID, qint32 productID, bool get, bool send, bool info,
                                                     bool create, const QString& notice, bool date);
    // Deletes the report with its pictures and its product rows, and saves.
    void deleteContactWithId(qint32 id);
    void contactSyncedWithID(qint32 id);
    void contactUnsyncedWithID(qint32 id);

    // ---- Upload ----
    // The report's date as it is sent: ISO 8601 calendar date ("2026-12-14").
    static QString uploadDateText(const QDate& date);
    static QDate dateOfContact(const Contact* contact);
    nlohmann::json dictionaryFromContact(Contact* contact);
    // Uploads what is missing of the report. While an upload of the same report runs, a second call joins it
    // (its callbacks run when that one ends) instead of registering the report twice. A registration counts only
    // for the content it sent: when the report was edited before the answer came, it keeps the server's id but
    // stays unregistered, and the upload fails with kErrorReportChanged.
    void syncEntry(Contact* contact, Success success, Failure failure);
    // Sends a complete report once more, as its user asked: registered anew (the server answers a new id, which the
    // report keeps once everything arrived) with every business card and photo, whether sent before or not. The
    // report stays complete whatever happens, since the server holds it whole from before; a failure only tells.
    // A report that is not complete is uploaded as syncEntry does. Joins a running upload of the same report.
    void syncEntryAgain(Contact* contact, Success success, Failure failure);
    bool isUploading(qint32 contactID) const { return m_uploads.count(contactID) != 0; }

    void markContactAsRegistered(Contact* contact);
    void markContactAsSynced(Contact* contact);
    void markBusinesscardAsSynced(Businesscard* card);
    void markPhotoAsSynced(Photo* photo);

    // Picture requests sent and not yet answered, and those waiting for a free slot.
    int pictureUploadsInFlight() const { return m_picturesInFlight; }
    int pictureUploadsWaiting() const { return int(m_pictureQueue.size()); }

private:
    struct Callbacks {
        Success success;
        Failure failure;
    };
    struct PictureUpload {
        store::ObjectID picture;
        bool businesscard = true;
        qint64 serverID = 0;
        std::function<void(const std::optional<Error>&)> done;
    };

    ReportManager();
    // Leftover product rows of report forms that were never saved.
    void configure();
    template <typename Row>
    void importList(const nlohmann::json& items, void (ReportManager::*remove)());

    void runUpload(qint32 contactID);
    void runResend(qint32 contactID);
    // Registers the report with `content` (its upload text); `registered` gets the report and the id the server gave
    // it. Without a valid id, with the report gone meanwhile or with the request failed, the upload ends with that
    // error instead.
    void registerReport(qint32 contactID, nlohmann::json content,
                        std::function<void(Contact* registered, qint64 serverID)> registered);
    void uploadAttachments(qint32 contactID);
    // Uploads the unsynced pictures among `pictures` (with `sentOnes`, those sent before too); `done` gets the first
    // failure, or none.
    void uploadPictures(const std::vector<store::ObjectID>& pictures, bool businesscards, qint64 serverID,
                        std::function<void(const std::optional<Error>&)> done, bool sentOnes = false);
    void startWaitingPictures();
    void finishUpload(qint32 contactID, const std::optional<Error>& error, bool failed);

    std::map<qint32, std::vector<Callbacks>> m_uploads;
    std::deque<PictureUpload> m_pictureQueue;
    int m_picturesInFlight = 0;
};
