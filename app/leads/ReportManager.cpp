/*
 * Keeps the stored reports (contact rows with product rows, business cards and photos) plus the
 * product and representation lists, and uploads reports to the server. A report carries two flags:
 * sync, set once its text is registered and cleared by any text edit, and all_attachment_synced,
 * set once text and pictures are all sent and cleared by any edit or new picture. syncEntry and
 * syncEntryAgain queue callbacks per report id; the first caller starts runUpload or runResend,
 * and later callers wait for the same outcome. runUpload registers the text unless it is already
 * registered with a server id, then uploadAttachments sends business cards and then photos. All
 * pictures share one queue with a cap on uploads in flight, and finishUpload hands the single
 * result to every waiting callback.
 */
#include "app/leads/ReportManager.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/Contact_Product.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/entities/Product.h"
#include "app/foundation/entities/Representation.h"
#include "app/foundation/values/Conversion.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"

#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace {

using store::Predicate;
namespace records = store::records;

// The highest report id ever handed out, so that ids of deleted reports are not given again.
const QString kLastContactIdKey = QStringLiteral("LeadsLastContactId");

// Saves synchronously; a failure is only logged, so callers carry on as if the save had worked.
void saveMainContext() {
    if (auto error = records::saveToStoreAndWait()) {
        LOG_ERROR(QStringLiteral("Can't Save! %1 %2").arg(error->domain, error->description));
    }
}

// Looks the row up by id and creates it if absent, then overwrites name and active. It does not
// save; the caller saves.
template <typename Row>
void setListRow(const QString& name, bool active, qint32 objID) {
    Row* row = records::findFirstByAttribute<Row>(QStringLiteral("id"), QVariant::fromValue(qint64(objID)));
    if (!row) {
        row = records::create<Row>();
        row->setId(objID);
    }
    row->setName(name);
    row->setActive(active);
}

// Saves right after writing the row. Returns the id it was given, not a new one, and returns it
// even when the save fails.
template <typename Row>
qint32 insertOrUpdate(const QString& name, bool active, qint32 objID) {
    setListRow<Row>(name, active, objID);
    if (auto error = records::saveToStoreAndWait()) {
        LOG_ERROR(QStringLiteral("Error: %1").arg(error->description));
    }
    return objID;
}

// A failure is recognised by a non-empty domain or a non-zero code. It yields an empty vector, so
// callers cannot tell a failed fetch from no rows.
template <typename Row>
std::vector<Row*> fetchLogged(const Predicate& predicate) {
    Error error;
    auto rows = records::defaultContext().fetch<Row>(store::FetchRequest(Row::entityName()).where(predicate), &error);
    if (!error.domain.isEmpty() || error.code != 0) {
        LOG_ERROR(QStringLiteral("Error: %1").arg(error.description));
        return {};
    }
    return rows;
}

// Gives nullptr both when no row and when more than one row has the id, so a duplicated id makes
// that report unreachable for every method here.
Contact* uniqueContact(qint32 id) {
    const auto found = fetchLogged<Contact>(Predicate::equal(QStringLiteral("id"), qint64(id)));
    return found.size() == 1 ? found.front() : nullptr;
}

// Uses ReportManager's own domain and code, so callers can tell this case from network errors.
Error reportGoneError() {
    return Error(QString::fromLatin1(ReportManager::kErrorDomain), ReportManager::kErrorReportGone,
                 QStringLiteral("The report is gone."));
}

// Returned when the stored report no longer matches what the server received, so the caller can
// offer another upload.
Error reportChangedError() {
    return Error(QString::fromLatin1(ReportManager::kErrorDomain), ReportManager::kErrorReportChanged,
                 QStringLiteral("The report changed while it was being sent. Please sync it again."));
}

// The upload text in a form that compares equal for equal content: the product rows come in no defined order.
nlohmann::json comparableContent(nlohmann::json content) {
    // Only the products array is reordered, by product_id, and a missing product_id sorts as 0.
    // Every other key is compared as it is.
    if (content.contains("products") && content["products"].is_array()) {
        auto& products = content["products"];
        std::sort(products.begin(), products.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
            return a.value("product_id", qint64(0)) < b.value("product_id", qint64(0));
        });
    }
    return content;
}

// True as soon as one attached business card or photo is not yet marked synced.
bool hasPicturesToSend(Contact* contact) {
    const auto cards = contact->businesscards();
    const auto photos = contact->photos();
    return std::any_of(cards.begin(), cards.end(), [](Businesscard* card) { return !card->synced(); }) ||
           std::any_of(photos.begin(), photos.end(), [](Photo* photo) { return !photo->synced(); });
}

// Does nothing for an empty optional, so success paths can pass std::nullopt through it.
void logError(const std::optional<Error>& error) {
    if (error) {
        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
    }
}

// Deletes in the default context without saving; importList saves these deletions together with
// the new rows.
template <typename Row>
void removeAll(const char* what) {
    auto& context = records::defaultContext();
    for (Row* row : records::findAll<Row>()) {
        LOG_DEBUG(QStringLiteral("deleting %1: %2").arg(QLatin1String(what), row->name()));
        context.deleteObject(row);
    }
}

// Adds no filter of its own: the activity condition must come in with the predicate.
template <typename Row>
std::vector<Row*> findActive(const Predicate& predicate) {
    return fetchLogged<Row>(predicate);
}

}  // namespace

// Built on first use and kept for the program's life, which is why the network callbacks can
// capture this.
ReportManager& ReportManager::instance() {
    static ReportManager manager;
    return manager;
}

ReportManager::ReportManager() {
    configure();
}

void ReportManager::configure() {
    // Rows of no report (0, or -1 from a form that was never saved) can only mislead a later report.
    auto& context = records::defaultContext();
    // The store is saved only when something was deleted.
    bool removed = false;
    for (Contact_Product* row : records::findAll<Contact_Product>(
             Predicate::compare(QStringLiteral("contact_id"), store::Comparison::LessOrEqual, qint64(0)))) {
        context.deleteObject(row);
        removed = true;
    }
    if (removed) {
        saveMainContext();
    }
}

// The remove member pointer chooses which list is cleared. Items that are not objects are skipped.
// A missing or non-string name gives a null QString, a missing active gives false, and a missing
// id gives 0. Example: {"id":7,"name":"Drill","active":1} becomes row 7, named Drill, active.
template <typename Row>
void ReportManager::importList(const nlohmann::json& items, void (ReportManager::*remove)()) {
    // No list means the server was not asked (offline): what is stored stays.
    if (!items.is_array()) {
        return;
    }
    // The deletions and the new rows are saved together, so that the form never sees a half-replaced list.
    (this->*remove)();
    for (const nlohmann::json& item : items) {
        if (!item.is_object()) {
            continue;
        }
        const QString name = item.contains("name") && item["name"].is_string()
                                 ? QString::fromStdString(item["name"].get<std::string>())
                                 : QString();
        const bool active = item.contains("active") && Conversion::int32Value(item["active"]) != 0;
        const qint32 id = item.contains("id") ? Conversion::int32Value(item["id"]) : 0;
        setListRow<Row>(name, active, id);
    }
    if (auto error = records::saveToStoreAndWait()) {
        LOG_ERROR(QStringLiteral("Error: %1").arg(error->description));
    }
}

// handled runs after success and after failure alike, so callers can use it as a "finished"
// signal. On failure no import happens and the stored products stay.
void ReportManager::updateProducts(std::function<void()> handled) {
    InterfaceManager::sharedInstance().getProductsWithCompletionBlock(
        [this, handled](const nlohmann::json& items) {
            importList<Product>(items, &ReportManager::removeProductsBeforeImport);
            if (handled) {
                handled();
            }
        },
        [handled](const Error&) {
            if (handled) {
                handled();
            }
        });
}

// Works as updateProducts does, for representations: handled runs in both cases, and a failure
// keeps the stored list.
void ReportManager::updateRepresentations(std::function<void()> handled) {
    InterfaceManager::sharedInstance().getRepresentationWithCompletionBlock(
        [this, handled](const nlohmann::json& items) {
            importList<Representation>(items, &ReportManager::removeRepresentationBeforeImport);
            if (handled) {
                handled();
            }
        },
        [handled](const Error&) {
            if (handled) {
                handled();
            }
        });
}

void ReportManager::removeProductsBeforeImport() {
    removeAll<Product>("product");
}

void ReportManager::removeRepresentationBeforeImport() {
    removeAll<Representation>("representation");
}

qint32 ReportManager::insertOrUpdateProductWithName(const QString& name, bool active, qint32 objID) {
    return insertOrUpdate<Product>(name, active, objID);
}

qint32 ReportManager::insertOrUpdateRepresenationWithName(const QString& name, bool active, qint32 objID) {
    return insertOrUpdate<Representation>(name, active, objID);
}

// Returns active products only, excluding the product with id 11.
std::vector<Product*> ReportManager::getAllProducts() {
    return findActive<Product>(Predicate::allOf(
        {Predicate::equal(QStringLiteral("active"), true), Predicate::notEqual(QStringLiteral("id"), qint64(11))}));
}

std::vector<Representation*> ReportManager::getAllRepresentations() {
    return findActive<Representation>(Predicate::equal(QStringLiteral("active"), true));
}

// ---- Reports ----

std::vector<Contact*> ReportManager::getAllContacts() {
    // Fetches every report row, without any order.
    return fetchLogged<Contact>(Predicate::truePredicate());
}

Contact* ReportManager::contactWithId(qint32 id) {
    return uniqueContact(id);
}

std::vector<Contact_Product*> ReportManager::getAllProductsForContact(qint32 contactID) {
    // Product rows are matched by the report number stored in contact_id.
    return fetchLogged<Contact_Product>(Predicate::equal(QStringLiteral("contact_id"), qint64(contactID)));
}

// Takes the larger of the stored highest id and the highest existing report id, plus one. Example:
// stored 12 and ids 3 and 15 give 16; stored 12 with no reports gives 13. It does not store the
// result itself.
qint32 ReportManager::getNextIdForContact() {
    qint64 highest = core::UserDefaults::standard().integer(kLastContactIdKey);
    for (Contact* contact : getAllContacts()) {
        highest = std::max(highest, contact->id());
    }
    return qint32(highest + 1);
}

// Updates the report with objID, or creates one with a fresh id. changed collects edits to text,
// date, urgency and representation. Newly attached pictures that are not yet sent are tracked on
// their own. A text change clears both flags, while new pictures alone clear only
// all_attachment_synced. Returns the report id.
qint32 ReportManager::insertOrUpdateContactWithCompany(const ContactFields& fields,
                                                       const std::vector<Businesscard*>& businesscard, qint32 objID,
                                                       const std::vector<Photo*>& photo) {
    // objID of 0 or below (a form never saved gives -1) always makes a new report, and so does an
    // id that uniqueContact cannot resolve.
    Contact* contact = objID > 0 ? uniqueContact(objID) : nullptr;
    bool changed = false;
    if (!contact) {
        contact = records::create<Contact>();
        const qint32 id = getNextIdForContact();
        contact->setId(id);
        // The new id is recorded at once, before the save, so it is never handed out again even if
        // this report is later deleted.
        core::UserDefaults::standard().setValue(kLastContactIdKey, QVariant::fromValue(qint64(id)));
        changed = true;
    }
    const auto setText = [&](QString (Contact::*get)() const, void (Contact::*set)(const QString&),
                             const QString& value) {
        // QString counts no text and an empty text as equal; the upload does not (a key left out or "").
        const QString old = (contact->*get)();
        if (old != value || old.isNull() != value.isNull()) {
            (contact->*set)(value);
            changed = true;
        }
    };
    setText(&Contact::company, &Contact::setCompany, fields.company);
    setText(&Contact::lastname, &Contact::setLastname, fields.lastname);
    setText(&Contact::department, &Contact::setDepartment, fields.department);
    setText(&Contact::street, &Contact::setStreet, fields.street);
    setText(&Contact::place, &Contact::setPlace, fields.place);
    setText(&Contact::phone, &Contact::setPhone, fields.phone);
    setText(&Contact::mail, &Contact::setMail, fields.mail);
    setText(&Contact::website, &Contact::setWebsite, fields.website);
    setText(&Contact::comment, &Contact::setComment, fields.comment);
    setText(&Contact::contactperson, &Contact::setContactperson, fields.contactperson);
    setText(&Contact::leaderperson, &Contact::setLeaderperson, fields.leaderperson);
    // Compared as calendar days through dateOfContact, so the same day stored at another time
    // counts as unchanged. An invalid date is stored as a null QDateTime.
    if (dateOfContact(contact) != fields.date) {
        // Kept as a calendar day: midnight UTC reads back as the same day in every time zone.
        contact->setDate(fields.date.isValid() ? fields.date.startOfDay(Qt::UTC) : QDateTime());
        changed = true;
    }
    if (contact->urgent() != fields.urgent) {
        contact->setUrgent(fields.urgent);
        changed = true;
    }
    if (contact->representation_id() != fields.representationID) {
        contact->setRepresentation_id(fields.representationID);
        changed = true;
    }
    bool newPictures = false;
    const auto cards = contact->businesscards();
    // Pictures already attached are skipped, and a newly attached picture that is already synced
    // does not count as new.
    for (Businesscard* card : businesscard) {
        if (std::find(cards.begin(), cards.end(), card) == cards.end()) {
            contact->addBusinesscardsObject(card);
            newPictures = newPictures || !card->synced();
        }
    }
    const auto photos = contact->photos();
    for (Photo* picture : photo) {
        if (std::find(photos.begin(), photos.end(), picture) == photos.end()) {
            contact->addPhotosObject(picture);
            newPictures = newPictures || !picture->synced();
        }
    }
    // Registering again makes a new report at the server; only a changed text is worth that.
    if (changed) {
        contact->setSync(false);
    }
    // Clearing this flag is what keeps syncEntry from answering "already complete" without
    // sending.
    if (changed || newPictures) {
        contact->setAll_attachment_synced(false);
    }
    saveMainContext();
    return qint32(contact->id());
}

// One row per (report, product) pair. A new row counts as a change only if something is marked. An
// existing row is compared field by field. A change clears both flags of the report. The row is
// saved even when no report has contactID, and the result is always 0.
qint32 ReportManager::insertOrUpdateContactProductWithContactID(qint32 contactID, qint32 productID, bool get, bool send,
                                                                bool info, bool create, const QString& notice,
                                                                bool date) {
    Contact_Product* row = records::findFirst<Contact_Product>(
        Predicate::allOf({Predicate::equal(QStringLiteral("contact_id"), qint64(contactID)),
                          Predicate::equal(QStringLiteral("product_id"), qint64(productID))}));
    bool changed = false;
    if (!row) {
        row = records::create<Contact_Product>();
        row->setContact_id(contactID);
        row->setProduct_id(productID);
        // A fresh row with nothing marked says nothing the server does not know.
        changed = get || send || info || create || date || !notice.isEmpty();
    } else {
        // notice is compared with plain QString inequality, so null and empty count as equal here.
        changed = row->get() != get || row->send() != send || row->info() != info || row->create() != create ||
                  row->date() != date || row->notice() != notice;
    }
    row->setGet(get);
    row->setSend(send);
    row->setInfo(info);
    row->setCreate(create);
    row->setDate(date);
    row->setNotice(notice);
    if (changed) {
        if (Contact* contact = uniqueContact(contactID)) {
            contact->setSync(false);
            contact->setAll_attachment_synced(false);
        }
    }
    saveMainContext();
    return 0;
}

void ReportManager::deleteContactWithId(qint32 id) {
    // Any upload still running for this id ends with the report-gone error, because each later
    // step looks the report up again.
    if (Contact* contact = uniqueContact(id)) {
        auto& context = records::defaultContext();
        // Product rows are bound to the report by number only: they go with it, or a later report with a
        // reused number would inherit them.
        for (Contact_Product* row : getAllProductsForContact(id)) {
            context.deleteObject(row);
        }
        context.deleteObject(contact);
    }
    // The save runs even when no report was found, so pending changes of other rows are stored
    // too.
    if (auto error = records::saveToStoreAndWait()) {
        LOG_ERROR(QStringLiteral("Can't Save! %1 %2").arg(error->domain, error->description));
    } else {
        LOG_DEBUG(QStringLiteral("Saved!"));
    }
}

void ReportManager::contactSyncedWithID(qint32 id) {
    // Only the registration flag is set; completeness is left as it is.
    if (Contact* contact = uniqueContact(id)) {
        contact->setSync(true);
    }
    saveMainContext();
}

void ReportManager::contactUnsyncedWithID(qint32 id) {
    // Makes the next upload register the text again; all_attachment_synced is left as it is.
    if (Contact* contact = uniqueContact(id)) {
        contact->setSync(false);
    }
    saveMainContext();
}

// ---- Upload ----

QString ReportManager::uploadDateText(const QDate& date) {
    // ISO form, year-month-day.
    return date.toString(Qt::ISODate);
}

// Read in UTC to match the midnight-UTC value written by insertOrUpdateContactWithCompany, so the
// day does not shift with the local time zone.
QDate ReportManager::dateOfContact(const Contact* contact) {
    const QDateTime stored = contact->date();
    return stored.isValid() ? stored.toUTC().date() : QDate();
}

// Builds the upload text. Null texts are left out, while empty ones are sent as "". The comment
// field goes under "notice". The date is sent only when valid. devicename is this machine's host
// name. Each product row becomes one entry in products.
nlohmann::json ReportManager::dictionaryFromContact(Contact* contact) {
    nlohmann::json object = nlohmann::json::object();
    object["id"] = contact->id();
    const auto putText = [&](const char* key, const QString& value) {
        if (!value.isNull()) {
            object[key] = value.toStdString();
        }
    };
    putText("company", contact->company());
    putText("lastname", contact->lastname());
    putText("department", contact->department());
    putText("street", contact->street());
    putText("place", contact->place());
    putText("phone", contact->phone());
    putText("mail", contact->mail());
    putText("website", contact->website());
    putText("notice", contact->comment());
    putText("contactperson", contact->contactperson());
    object["representation_id"] = contact->representation_id();
    const QDate date = dateOfContact(contact);
    if (date.isValid()) {
        object["date"] = uploadDateText(date).toStdString();
    }
    putText("leaderperson", contact->leaderperson());
    object["urgent"] = contact->urgent();
    object["devicename"] = QSysInfo::machineHostName().toStdString();
    nlohmann::json products = nlohmann::json::array();
    for (Contact_Product* row : getAllProductsForContact(qint32(contact->id()))) {
        products.push_back({{"product_id", row->product_id()},
                            {"get", row->get()},
                            {"send", row->send()},
                            {"info", row->info()},
                            {"date", row->date()},
                            {"notice", row->notice().toStdString()},
                            {"create", row->create()}});
    }
    object["products"] = std::move(products);
    return object;
}

void ReportManager::markContactAsRegistered(Contact* contact) {
    // Sets only the registration flag; the pictures may still be outstanding.
    contact->setSync(true);
    saveMainContext();
}

void ReportManager::markContactAsSynced(Contact* contact) {
    // Marks the report complete, so syncEntry will answer success at once until the next edit.
    contact->setAll_attachment_synced(true);
    saveMainContext();
}

void ReportManager::markBusinesscardAsSynced(Businesscard* card) {
    card->setSynced(true);
    saveMainContext();
}

void ReportManager::markPhotoAsSynced(Photo* photo) {
    photo->setSynced(true);
    saveMainContext();
}

// A null report fails at once with report-gone, and a complete report succeeds at once without any
// request. Otherwise the callbacks join the list for the id. Only the first entry starts
// runUpload, so two taps during one upload give one request and both callbacks get its result.
void ReportManager::syncEntry(Contact* contact, Success success, Failure failure) {
    if (!contact) {
        if (failure) {
            failure(reportGoneError());
        }
        return;
    }
    if (contact->all_attachment_synced()) {
        if (success) {
            success();
        }
        return;
    }
    const qint32 id = qint32(contact->id());
    auto& waiting = m_uploads[id];
    waiting.push_back({std::move(success), std::move(failure)});
    if (waiting.size() == 1) {
        runUpload(id);
    }
}

// A complete report is registered anew and all its pictures are sent again; an incomplete one
// takes the normal syncEntry path. If an upload is already running for the id, these callbacks
// join it and get that upload's result instead of a resend.
void ReportManager::syncEntryAgain(Contact* contact, Success success, Failure failure) {
    if (!contact || !contact->all_attachment_synced()) {
        syncEntry(contact, std::move(success), std::move(failure));
        return;
    }
    const qint32 id = qint32(contact->id());
    auto& waiting = m_uploads[id];
    waiting.push_back({std::move(success), std::move(failure)});
    if (waiting.size() == 1) {
        runResend(id);
    }
}

// The list is moved out and erased before any callback runs. That way a callback that starts
// another upload for the same id opens a new list and is not dropped with this one. Without an
// entry, only the logging happens.
void ReportManager::finishUpload(qint32 contactID, const std::optional<Error>& error, bool failed) {
    logError(error);
    auto found = m_uploads.find(contactID);
    if (found == m_uploads.end()) {
        return;
    }
    std::vector<Callbacks> callbacks = std::move(found->second);
    m_uploads.erase(found);
    for (Callbacks& callback : callbacks) {
        if (failed) {
            if (callback.failure) {
                callback.failure(error);
            }
        } else if (callback.success) {
            callback.success();
        }
    }
}

// A missing or non-positive server id fails the upload, and so does a report deleted while the
// request ran. Otherwise the freshly looked-up report and the id go to registered. A transport
// failure goes straight to finishUpload.
void ReportManager::registerReport(qint32 contactID, nlohmann::json content,
                                   std::function<void(Contact* registered, qint64 serverID)> registered) {
    InterfaceManager::sharedInstance().registerCustomContactsWithDict(
        std::move(content),
        [this, contactID, registered = std::move(registered)](std::optional<qint64> serverID) {
            if (!serverID || *serverID <= 0) {
                // Pictures sent under a made-up id would land at another report, or nowhere.
                finishUpload(contactID,
                             Error(QString::fromLatin1(kErrorDomain), kErrorInvalidServerID,
                                   QStringLiteral("The server did not answer with a valid report id.")),
                             true);
                return;
            }
            Contact* contact = uniqueContact(contactID);
            if (!contact) {
                finishUpload(contactID, reportGoneError(), true);
                return;
            }
            registered(contact, *serverID);
        },
        [this, contactID](const Error& error) { finishUpload(contactID, error, true); });
}

void ReportManager::runUpload(qint32 contactID) {
    // Looked up again because the id may have been queued while the report was deleted.
    Contact* contact = uniqueContact(contactID);
    if (!contact) {
        finishUpload(contactID, reportGoneError(), true);
        return;
    }
    // Already registered with a real server id: only the pictures are outstanding.
    if (contact->sync() && contact->cms_id().value_or(0) > 0) {
        uploadAttachments(contactID);
        return;
    }
    nlohmann::json content = dictionaryFromContact(contact);
    // Kept to tell, when the answer comes, whether the report was edited while the request was under way.
    nlohmann::json sent = comparableContent(content);
    registerReport(contactID, std::move(content),
                   [this, contactID, sent = std::move(sent)](Contact* registered, qint64 serverID) {
                       // The server id is kept even on the changed path, but sync stays false, so
                       // the next upload registers again.
                       registered->setCms_id(serverID);
                       if (comparableContent(dictionaryFromContact(registered)) != sent) {
                           // The server holds the report as it was sent, not the edit made since: it stays
                           // unregistered, so that the next upload registers the current content. Its pictures wait
                           // for that registration.
                           saveMainContext();
                           finishUpload(contactID, reportChangedError(), true);
                           return;
                       }
                       markContactAsRegistered(registered);
                       uploadAttachments(contactID);
                   });
}

// Registers the current text under a new server id, then sends every business card and photo,
// already-sent ones included, under that id. The new id replaces the stored one only after both
// picture runs succeed; on any failure the old id stays.
void ReportManager::runResend(qint32 contactID) {
    Contact* contact = uniqueContact(contactID);
    if (!contact) {
        finishUpload(contactID, reportGoneError(), true);
        return;
    }
    registerReport(contactID, dictionaryFromContact(contact), [this, contactID](Contact* registered, qint64 newID) {
        // Object ids rather than pointers, since a picture may be deleted while it waits;
        // uploadPictures resolves each id again.
        std::vector<store::ObjectID> cards;
        for (Businesscard* card : registered->businesscards()) {
            cards.push_back(card->objectID());
        }
        std::vector<store::ObjectID> photos;
        for (Photo* photo : registered->photos()) {
            photos.push_back(photo->objectID());
        }
        // The pictures go to the new registration: the server keeps them per report id.
        uploadPictures(
            cards, true, newID,
            [this, contactID, newID, photos](const std::optional<Error>& cardError) {
                if (cardError) {
                    finishUpload(contactID, cardError, true);
                    return;
                }
                uploadPictures(
                    photos, false, newID,
                    [this, contactID, newID](const std::optional<Error>& photoError) {
                        if (photoError) {
                            finishUpload(contactID, photoError, true);
                            return;
                        }
                        if (Contact* done = uniqueContact(contactID)) {
                            done->setCms_id(newID);
                            saveMainContext();
                        }
                        finishUpload(contactID, std::nullopt, false);
                    },
                    true);
            },
            true);
    });
}

// The server id is read once and used for both runs. The photo list is read only after the cards
// finish, so photos attached meanwhile go up in this run.
void ReportManager::uploadAttachments(qint32 contactID) {
    Contact* contact = uniqueContact(contactID);
    if (!contact) {
        finishUpload(contactID, reportGoneError(), true);
        return;
    }
    const qint64 serverID = contact->cms_id().value_or(0);
    std::vector<store::ObjectID> cards;
    for (Businesscard* card : contact->businesscards()) {
        cards.push_back(card->objectID());
    }
    // The business cards first: they matter most to whoever reads the lead.
    uploadPictures(cards, true, serverID, [this, contactID, serverID](const std::optional<Error>& cardError) {
        if (cardError) {
            finishUpload(contactID, cardError, true);
            return;
        }
        // If the report is gone by now, photos is empty and the callbacks still end in success.
        Contact* current = uniqueContact(contactID);
        std::vector<store::ObjectID> photos;
        if (current) {
            for (Photo* photo : current->photos()) {
                photos.push_back(photo->objectID());
            }
        }
        uploadPictures(photos, false, serverID, [this, contactID](const std::optional<Error>& photoError) {
            if (photoError) {
                finishUpload(contactID, photoError, true);
                return;
            }
            if (Contact* done = uniqueContact(contactID)) {
                // Edited (no longer registered) or given new pictures while the pictures went up: marking it
                // complete now would keep the next upload from sending what is missing.
                if (!done->sync() || hasPicturesToSend(done)) {
                    finishUpload(contactID, reportChangedError(), true);
                    return;
                }
                markContactAsSynced(done);
            }
            finishUpload(contactID, std::nullopt, false);
        });
    });
}

// Missing objects are dropped, and so are already-sent ones unless sentOnes is set. With nothing
// left, done runs at once, synchronously. Otherwise done runs once, after every picture has
// finished, with the first error. Example: of three pictures, the second fails and the third
// succeeds; done gets the second's error after the third ends.
void ReportManager::uploadPictures(const std::vector<store::ObjectID>& pictures, bool businesscards, qint64 serverID,
                                   std::function<void(const std::optional<Error>&)> done, bool sentOnes) {
    auto& context = records::defaultContext();
    std::vector<store::ObjectID> pending;
    for (const store::ObjectID& id : pictures) {
        store::ManagedObject* object = context.existingObject(id);
        const bool sent = object && (businesscards ? static_cast<Businesscard*>(object)->synced()
                                                   : static_cast<Photo*>(object)->synced());
        if (object && (sentOnes || !sent)) {
            pending.push_back(id);
        }
    }
    if (pending.empty()) {
        done(std::nullopt);
        return;
    }
    // Shared by all queued entries of one call, so the last one to finish reports for the whole
    // batch.
    struct Run {
        std::size_t remaining = 0;
        std::optional<Error> firstError;
        std::function<void(const std::optional<Error>&)> done;
    };
    auto run = std::make_shared<Run>();
    run->remaining = pending.size();
    run->done = std::move(done);
    for (const store::ObjectID& id : pending) {
        m_pictureQueue.push_back({id, businesscards, serverID, [run](const std::optional<Error>& error) {
                                      if (error && !run->firstError) {
                                          run->firstError = error;
                                      }
                                      if (--run->remaining == 0) {
                                          run->done(run->firstError);
                                      }
                                  }});
    }
    startWaitingPictures();
}

// Starts queued pictures until kMaxPictureUploads are in flight, counted across all reports. Each
// finished upload lowers the count and calls this again, which drains the queue. The picture data
// is read when its upload starts, not when it was queued.
void ReportManager::startWaitingPictures() {
    while (m_picturesInFlight < kMaxPictureUploads && !m_pictureQueue.empty()) {
        PictureUpload upload = std::move(m_pictureQueue.front());
        m_pictureQueue.pop_front();
        store::ManagedObject* object = records::defaultContext().existingObject(upload.picture);
        if (!object) {
            // Deleted with its report while it waited: nothing left to send.
            dispatch::mainQueue().async([done = std::move(upload.done)] { done(std::nullopt); });
            continue;
        }
        const QByteArray data =
            upload.businesscard ? static_cast<Businesscard*>(object)->data() : static_cast<Photo*>(object)->data();
        ++m_picturesInFlight;
        LOG_DEBUG(QStringLiteral("start down"));
        // Captures the upload by copy, so done and the object id stay valid after the queue entry
        // is gone.
        auto finished = [this, upload](const std::optional<Error>& error) {
            --m_picturesInFlight;
            if (error) {
                LOG_ERROR(QStringLiteral("picture error"));
            } else {
                LOG_DEBUG(QStringLiteral("picture ready"));
                // Marked sent only on success, and only if the picture still exists.
                if (store::ManagedObject* sent = records::defaultContext().existingObject(upload.picture)) {
                    if (upload.businesscard) {
                        markBusinesscardAsSynced(static_cast<Businesscard*>(sent));
                    } else {
                        markPhotoAsSynced(static_cast<Photo*>(sent));
                    }
                }
            }
            // The batch callback runs before the next picture starts, so a new upload it triggers
            // queues behind those already waiting.
            upload.done(error);
            startWaitingPictures();
        };
        auto succeeded = [finished] { finished(std::nullopt); };
        auto failed = [finished](const Error& error) { finished(error); };
        if (upload.businesscard) {
            InterfaceManager::sharedInstance().addBusinesscardForContactWithID(upload.serverID, data, succeeded,
                                                                               failed);
        } else {
            InterfaceManager::sharedInstance().addPhotoForContactWithID(upload.serverID, data, succeeded, failed);
        }
    }
}
