// The lead-capture reference lists against the emulator: the server's products and representations replace the
// stored rows, a failed or skipped request keeps them, and the form is offered only the active rows without the
// product 11.
#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/Contact_Product.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/entities/Product.h"
#include "app/foundation/entities/Representation.h"
#include "app/leads/ReportManager.h"
#include "platform/store/ActiveRecord.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace backendtest {
namespace {

namespace records = store::records;

// Reads back every stored row of type `Row` as id → (name, active), so a test can compare the
// store with the server's list; the map orders by id and `size()` counts distinct ids, e.g. after
// a good update the products give {7, 9, 11, 16}.
template <typename Row>
std::map<qint64, std::pair<QString, bool>> stored() {
    std::map<qint64, std::pair<QString, bool>> rows;
    for (Row* row : records::findAll<Row>()) {
        rows[row->id()] = {row->name(), row->active()};
    }
    return rows;
}

// Each test starts logged in against an emulator that serves four products and two
// representations, with one older row of each kind already stored under id 999; whether 999
// survives shows if an update replaced the stored list or kept it.
class ReportManagerTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Only the two lists are swapped into the world's content; the file has to be written
        // before the reset below, because the reset is what makes the emulator serve it.
        nlohmann::json state = content();
        state["products"] = nlohmann::json::array();
        // The four products cover both filters on the form's list: 11 is active yet must never be
        // offered, and 16 is stored but inactive.
        for (const auto& [id, name, active] : std::vector<std::tuple<int, const char*, bool>>{
                 {7, "Chair", true}, {9, "Desk", true}, {11, "Sample case", true}, {16, "Shelf", false}}) {
            state["products"].push_back({{"id", id}, {"name", name}, {"active", active}});
        }
        state["representations"] = {{{"id", 1}, {"name", "North"}, {"active", true}},
                                    {{"id", 4}, {"name", "Export"}, {"active", false}}};
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), state.dump(2)));
        // Reloads the emulator from the content file just written, so its lists are the ones
        // above.
        control("POST", "/_control/reset");
        // `logIn` answers with an error only on failure, so an empty optional means the session is
        // open for the list requests.
        ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        // A row of an older list that the server no longer names.
        ReportManager::instance().insertOrUpdateProductWithName(QStringLiteral("Old product"), true, 999);
        // Id 999 is named in neither server list, so it must vanish after a successful update.
        ReportManager::instance().insertOrUpdateRepresenationWithName(QStringLiteral("Old office"), true, 999);
    }

    // Runs both updates and waits until both answers were handled.
    void updateBoth() {
        // One counter for both callbacks, so the wait ends only when both answers were handled,
        // whatever order they arrive in.
        int handled = 0;
        ReportManager::instance().updateProducts([&] { ++handled; });
        ReportManager::instance().updateRepresentations([&] { ++handled; });
        // Stops the test if `spinUntil` gives up before both callbacks ran.
        ASSERT_TRUE(testsupport::spinUntil([&] { return handled == 2; }));
    }
};

// After both updates the store holds exactly the server's rows, inactive ones included, while the
// lists the form reads drop inactive rows and product 11.
TEST_F(ReportManagerTest, TheServerListsReplaceTheStoredRows) {
    updateBoth();
    // Four rows: 7, 9, 11 and 16 from the server; the stored 999 is gone.
    ASSERT_EQ(stored<Product>().size(), 4u);
    EXPECT_EQ(stored<Product>().count(999), 0u);
    // The inactive product is still stored, with its flag as sent; only the offered list leaves it
    // out.
    EXPECT_EQ(stored<Product>().at(16), std::make_pair(QStringLiteral("Shelf"), false));
    // Representations 1 and 4, without the stored 999.
    EXPECT_EQ(stored<Representation>().size(), 2u);

    // A set, so the check does not depend on the order `getAllProducts` returns.
    std::set<qint64> offered;
    for (Product* product : ReportManager::instance().getAllProducts()) {
        offered.insert(product->id());
    }
    // 11 is never offered; 16 is inactive.
    EXPECT_EQ(offered, (std::set<qint64>{7, 9}));
    std::set<qint64> offices;
    for (Representation* representation : ReportManager::instance().getAllRepresentations()) {
        offices.insert(representation->id());
    }
    // Representation 4 is inactive, so only 1 is offered.
    EXPECT_EQ(offices, (std::set<qint64>{1}));
}

// A failed answer keeps the stored rows, and so does an update skipped while offline, which still
// calls its callback.
TEST_F(ReportManagerTest, AFailedOrSkippedRequestKeepsTheStoredRows) {
    // The pattern matches both list requests, and with no `times` the 500 answer stays for every
    // request until cleared.
    addFault({{"path", "/api2/vsLeadscan.*"}, {"kind", "status"}, {"status", 500}});
    updateBoth();
    // The stale rows of both lists are still there.
    EXPECT_EQ(stored<Product>().count(999), 1u);
    EXPECT_EQ(stored<Representation>().count(999), 1u);
    // Size 1: nothing from the failed answer was added next to the stale row.
    EXPECT_EQ(stored<Product>().size(), 1u);

    // Faults are cleared first, so in the offline step only offline mode can explain rows being
    // kept.
    control("DELETE", "/_control/faults");
    setOfflineMode(true);
    bool handled = false;
    // The callback must still run while offline, or the wait below fails.
    ReportManager::instance().updateProducts([&] { handled = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return handled; }));
    // Still only the stale row: nothing was fetched.
    EXPECT_EQ(stored<Product>().size(), 1u);
}

// ---- Reports and their upload ----

// A small real JPEG, different per `shade`, as the capture stores them.
QByteArray jpeg(int shade) {
    // Filling with a colour taken from `shade` makes each call's bytes differ, e.g. shade 10 fills
    // with (10, 245, 90) and shade 100 with (100, 155, 90).
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(QColor(shade, 255 - shade, 90));
    QByteArray bytes;
    // The buffer writes into `bytes`; it must be open for writing before `save` can encode the
    // JPEG into it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// A report with every text field filled, an empty (not null) comment, a fixed date and no
// representation, matching the JSON the registration test expects.
ContactFields someFields() {
    ContactFields fields;
    fields.company = QStringLiteral("Baumann Werkzeuge");
    fields.lastname = QStringLiteral("Jäger");
    fields.department = QStringLiteral("Einkauf");
    fields.street = QStringLiteral("Hafenstraße 4");
    fields.place = QStringLiteral("20457 Hamburg");
    fields.phone = QStringLiteral("+49 40 123");
    fields.mail = QStringLiteral("j@example.test");
    fields.website = QStringLiteral("example.test");
    fields.comment = QLatin1String("");  // as the form sends an untouched comment
    fields.urgent = true;
    fields.contactperson = QStringLiteral("Ute");
    fields.leaderperson = QStringLiteral("Max");
    fields.date = QDate(2026, 3, 9);
    // Sent unchanged as `"representation_id": -1` in the registration.
    fields.representationID = -1;
    return fields;
}

// What one upload reported: the number of times each callback ran and the error of the last
// failure. A finished upload should have called exactly one of them once.
struct Outcome {
    int successes = 0;
    int failures = 0;
    std::optional<Error> error;
};

// Inherits the product setup, so products 7 and 9 exist for the product rows these tests add.
class ReportUploadTest : public ReportManagerTest {
protected:
    // A report with `cards` business cards and `photos` photos, stored as the form stores it.
    qint32 storeReport(int cards, int photos, const ContactFields& fields = someFields()) {
        // The pictures are created as records first and then handed to the manager, as the form
        // does; cards get shades 10, 11, … and photos 100, 101, …, so no two pictures are alike.
        std::vector<Businesscard*> cardRows;
        std::vector<Photo*> photoRows;
        for (int i = 0; i < cards; ++i) {
            cardRows.push_back(records::create<Businesscard>());
            cardRows.back()->setData(jpeg(10 + i));
        }
        for (int i = 0; i < photos; ++i) {
            photoRows.push_back(records::create<Photo>());
            photoRows.back()->setData(jpeg(100 + i));
        }
        // An existing id of -1 stores a new report and returns the id it was given, counting from
        // 1 as the id test shows.
        return ReportManager::instance().insertOrUpdateContactWithCompany(fields, cardRows, -1, photoRows);
    }

    Contact* report(qint32 id) { return ReportManager::instance().contactWithId(id); }

    // Starts the upload of the report and waits for its end.
    Outcome upload(qint32 id) {
        Outcome outcome;
        ReportManager::instance().syncEntry(
            report(id), [&] { ++outcome.successes; },
            [&](const std::optional<Error>& error) {
                ++outcome.failures;
                outcome.error = error;
            });
        // EXPECT instead of ASSERT because the helper returns a value; if the wait gives up, the
        // outcome comes back with both counts 0 and the caller's checks fail.
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.successes + outcome.failures > 0; }));
        return outcome;
    }

    // Lists the lead requests by action: the query string and the last path segment are cut off,
    // e.g. "POST /api2/vsLeadscanContacts/addPhoto/42?x=1" gives "POST
    // /api2/vsLeadscanContacts/addPhoto", and a registration ("…/register") shows as "POST
    // /api2/vsLeadscanContacts".
    std::vector<std::string> leadRequests() {
        std::vector<std::string> found;
        for (const std::string& request : loggedRequests()) {
            if (request.find("vsLeadscanContacts") != std::string::npos) {
                const std::string path = request.substr(0, request.find('?'));
                // The server id varies; the action is what counts.
                found.push_back(path.substr(0, path.find_last_of('/')));
            }
        }
        return found;
    }

    // The number of the given cards marked as uploaded.
    int synced(const std::vector<Businesscard*>& cards) {
        return int(std::count_if(cards.begin(), cards.end(), [](Businesscard* card) { return card->synced(); }));
    }
};

// Report ids start at 1, count up, and are not handed out again after the highest report is
// deleted, even once the store has been saved to its file.
TEST_F(ReportUploadTest, IdsCountOnAndNeverReturnAfterADeletion) {
    // An empty store gives 1.
    EXPECT_EQ(ReportManager::instance().getNextIdForContact(), 1);
    const qint32 first = storeReport(0, 0);
    const qint32 second = storeReport(0, 0);
    const qint32 third = storeReport(1, 1);
    EXPECT_EQ(std::vector<qint32>({first, second, third}), std::vector<qint32>({1, 2, 3}));
    // A product row on the third report, so the deletion can be seen to take it along.
    ReportManager::instance().insertOrUpdateContactProductWithContactID(third, 7, true, false, false, false,
                                                                        QStringLiteral("call back"), false);

    ReportManager::instance().deleteContactWithId(third);
    EXPECT_EQ(report(third), nullptr);
    // The product rows and the pictures went with the report.
    EXPECT_TRUE(ReportManager::instance().getAllProductsForContact(third).empty());
    EXPECT_EQ(records::count<Businesscard>(), 0);
    EXPECT_EQ(records::count<Photo>(), 0);
    // The highest id is not handed out again, also not after the reports are read anew from the file.
    records::defaultContext().save();
    EXPECT_EQ(ReportManager::instance().getNextIdForContact(), 4);
    EXPECT_EQ(storeReport(0, 0), 4);
}

// The registration sends the report's fields and product rows as JSON; a report without pictures
// is complete after it, and uploading it again sends nothing.
TEST_F(ReportUploadTest, TheRegistrationCarriesTheReportAsJson) {
    const qint32 id = storeReport(0, 0);
    // The booleans go in as get, send, info, create, then the note and the date mark, as the
    // expected JSON below shows: product 7 here is get, info and date; product 9 is send and
    // create with the note "Preise".
    ReportManager::instance().insertOrUpdateContactProductWithContactID(id, 7, true, false, true, false, QString(),
                                                                        true);
    ReportManager::instance().insertOrUpdateContactProductWithContactID(id, 9, false, true, false, true,
                                                                        QStringLiteral("Preise"), false);
    // Only this upload's requests should be compared.
    clearRequestLog();
    const Outcome outcome = upload(id);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(leadRequests(), std::vector<std::string>({"POST /api2/vsLeadscanContacts"}));

    // The emulator's record of every contact it received, with the report as sent.
    const nlohmann::json contacts = control("GET", "/_control/userdata")["contacts"];
    ASSERT_EQ(contacts.size(), 1u);
    nlohmann::json sent = contacts[0]["report"];
    // The device name differs per machine, so only its presence is checked; the product rows come
    // in no defined order and are compared separately.
    EXPECT_TRUE(sent.contains("devicename"));
    nlohmann::json products = sent["products"];
    sent.erase("devicename");
    sent.erase("products");
    const nlohmann::json expected = {
        {"id", id},
        {"company", "Baumann Werkzeuge"},
        {"lastname", "Jäger"},
        {"department", "Einkauf"},
        {"street", "Hafenstraße 4"},
        {"place", "20457 Hamburg"},
        {"phone", "+49 40 123"},
        {"mail", "j@example.test"},
        {"website", "example.test"},
        {"notice", ""},
        {"contactperson", "Ute"},
        {"leaderperson", "Max"},
        {"representation_id", -1},
        {"date", "2026-03-09"},
        {"urgent", true},
    };
    EXPECT_EQ(sent, expected) << sent.dump(2);
    // Sorted by product id so the comparison does not depend on the order the app sends the rows
    // in.
    std::sort(products.begin(), products.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["product_id"] < b["product_id"]; });
    EXPECT_EQ(products, nlohmann::json::parse(R"([
        {"product_id": 7, "get": true, "send": false, "info": true, "date": true, "notice": "", "create": false},
        {"product_id": 9, "get": false, "send": true, "info": false, "date": false, "notice": "Preise", "create": true}
    ])"));

    // Without pictures the report is complete once registered, under the server's id.
    Contact* stored = report(id);
    EXPECT_TRUE(stored->sync());
    EXPECT_TRUE(stored->all_attachment_synced());
    // The server's id arrives as a string while `cms_id` is a number; `value_or(0)` makes a
    // missing id "0", which no stored contact carries.
    EXPECT_EQ(std::to_string(stored->cms_id().value_or(0)), contacts[0]["id"].get<std::string>());

    // A complete report sends nothing.
    clearRequestLog();
    // A complete report still reports one success.
    EXPECT_EQ(upload(id).successes, 1);
    EXPECT_TRUE(leadRequests().empty());
}

// Of three cards the first sent fails once; the upload then fails without sending photos, and the
// next upload sends only that card and then both photos.
TEST_F(ReportUploadTest, AFailedCardIsTheOnlyOneSentAgainThenThePhotos) {
    const qint32 id = storeReport(3, 2);
    // With `times` 1 only the first matching card request gets the 500; the other two succeed.
    addFault(
        {{"path", "/api2/vsLeadscanContacts/addBusinesscard/.*"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    clearRequestLog();
    const Outcome failed = upload(id);
    EXPECT_EQ(failed.failures, 1);
    ASSERT_TRUE(failed.error.has_value());
    // The error carries the HTTP status of the failed request.
    EXPECT_EQ(failed.error->httpStatus, 500);
    // The photos wait for the cards: none was sent.
    EXPECT_EQ(leadRequests(),
              std::vector<std::string>(
                  {"POST /api2/vsLeadscanContacts", "POST /api2/vsLeadscanContacts/addBusinesscard",
                   "POST /api2/vsLeadscanContacts/addBusinesscard", "POST /api2/vsLeadscanContacts/addBusinesscard"}));
    Contact* stored = report(id);
    // The registration itself succeeded, so the report stays registered and the retry does not
    // send it again.
    EXPECT_TRUE(stored->sync());
    EXPECT_FALSE(stored->all_attachment_synced());
    // Two of the three cards were uploaded.
    EXPECT_EQ(synced(stored->businesscards()), 2);

    clearRequestLog();
    // Only the missing card and then both photos: no registration, since `sync()` was kept.
    const Outcome retried = upload(id);
    EXPECT_EQ(retried.successes, 1);
    EXPECT_EQ(leadRequests(), std::vector<std::string>({"POST /api2/vsLeadscanContacts/addBusinesscard",
                                                        "POST /api2/vsLeadscanContacts/addPhoto",
                                                        "POST /api2/vsLeadscanContacts/addPhoto"}));
    // All five pictures are now up, and the emulator's contact holds all of them.
    EXPECT_TRUE(stored->all_attachment_synced());
    EXPECT_EQ(synced(stored->businesscards()), 3);
    const nlohmann::json contact = control("GET", "/_control/userdata")["contacts"][0];
    EXPECT_EQ(contact["businesscards"].size(), 3u);
    EXPECT_EQ(contact["photos"].size(), 2u);
}

// Five cards against held requests: three uploads start, the other two wait until one of the three
// answers.
TEST_F(ReportUploadTest, AtMostThreePicturesAreInFlight) {
    const qint32 id = storeReport(5, 0);
    // A hold fault keeps every matching request open until the faults are deleted.
    addFault({{"path", "/api2/vsLeadscanContacts/addBusinesscard/.*"}, {"kind", "hold"}});
    Outcome outcome;
    ReportManager::instance().syncEntry(
        report(id), [&] { ++outcome.successes; }, [&](const std::optional<Error>&) { ++outcome.failures; });
    ReportManager& manager = ReportManager::instance();
    ASSERT_TRUE(testsupport::spinUntil([&] { return manager.pictureUploadsInFlight() == 3; }));
    // The held requests never answer, so nothing can free a slot: the other two keep waiting.
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(manager.pictureUploadsInFlight(), 3);
    EXPECT_EQ(manager.pictureUploadsWaiting(), 2);

    // Releasing the held requests frees slots, so the two waiting cards go up too and the upload
    // ends with a single success.
    control("DELETE", "/_control/faults");
    ASSERT_TRUE(testsupport::spinUntil([&] { return outcome.successes + outcome.failures > 0; }));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(synced(report(id)->businesscards()), 5);
    // Nothing is left in flight once the upload has ended.
    EXPECT_EQ(manager.pictureUploadsInFlight(), 0);
}

// A second `syncEntry` while the first runs sends nothing of its own; both callers get their
// success once the shared upload ends.
TEST_F(ReportUploadTest, ASecondUploadOfTheSameReportJoinsTheRunningOne) {
    const qint32 id = storeReport(1, 0);
    clearRequestLog();
    Outcome first;
    Outcome second;
    ReportManager::instance().syncEntry(
        report(id), [&] { ++first.successes; }, [&](const std::optional<Error>&) { ++first.failures; });
    // The report counts as uploading as soon as `syncEntry` returns, before any answer, so the
    // second call finds it running.
    EXPECT_TRUE(ReportManager::instance().isUploading(id));
    ReportManager::instance().syncEntry(
        report(id), [&] { ++second.successes; }, [&](const std::optional<Error>&) { ++second.failures; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return first.successes == 1 && second.successes == 1; }));
    // One registration and one card, as for a single upload.
    EXPECT_EQ(leadRequests(), std::vector<std::string>(
                                  {"POST /api2/vsLeadscanContacts", "POST /api2/vsLeadscanContacts/addBusinesscard"}));
    EXPECT_FALSE(ReportManager::instance().isUploading(id));
}

// Four registration answers whose id is "0", negative, empty or missing; each makes the upload
// fail before any picture is sent, and the report stays unregistered.
TEST_F(ReportUploadTest, AServerIdOfZeroOrLessOrNoneIsAFailure) {
    for (const char* answer : {R"({"id": "0"})", R"({"id": "-4"})", R"({"id": ""})", R"({})"}) {
        SCOPED_TRACE(answer);
        // A fresh report per answer, and the fault holds for one request only, so each answer is
        // seen by its own registration.
        const qint32 id = storeReport(1, 0);
        addFault({{"path", "/api2/vsLeadscanContacts/register"}, {"kind", "body"}, {"body", answer}, {"times", 1}});
        clearRequestLog();
        const Outcome outcome = upload(id);
        EXPECT_EQ(outcome.failures, 1);
        ASSERT_TRUE(outcome.error.has_value());
        // The manager's own code for a bad server id, not an HTTP status.
        EXPECT_EQ(outcome.error->code, ReportManager::kErrorInvalidServerID);
        // Not registered, so the next upload starts with a registration again.
        EXPECT_FALSE(report(id)->sync());
        // No picture goes to a made-up report.
        EXPECT_EQ(leadRequests(), std::vector<std::string>({"POST /api2/vsLeadscanContacts"}));
    }
}

// Saving a report unchanged keeps it complete; a changed text or product mark registers it again
// under a new server id without resending its card; a new picture only sends that picture.
TEST_F(ReportUploadTest, OnlyAChangedReportIsRegisteredAgain) {
    const qint32 id = storeReport(1, 0);
    ASSERT_EQ(upload(id).successes, 1);
    const qint64 firstServerId = report(id)->cms_id().value_or(0);

    // Saving the same content, or the same product row, keeps the report complete.
    ReportManager::instance().insertOrUpdateContactWithCompany(someFields(), report(id)->businesscards(), id, {});
    ReportManager::instance().insertOrUpdateContactProductWithContactID(id, 7, false, false, false, false, QString(),
                                                                        false);
    EXPECT_TRUE(report(id)->sync());
    EXPECT_TRUE(report(id)->all_attachment_synced());

    // A label for the trace and the edit to apply.
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits = {
        {"a text",
         [&] {
             ContactFields fields = someFields();
             fields.company = QStringLiteral("Baumann & Söhne");
             // No cards passed, yet the report keeps its card: the upload after this edit sends no
             // card.
             ReportManager::instance().insertOrUpdateContactWithCompany(fields, {}, id, {});
         }},
        {"a product mark",
         [&] {
             // Turns on the send mark of product 7.
             ReportManager::instance().insertOrUpdateContactProductWithContactID(id, 7, false, true, false, false,
                                                                                 QString(), false);
         }},
    };
    // Each new registration must give an id different from the one before it.
    qint64 serverId = firstServerId;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        edit.apply();
        // Either edit takes back both the registration and completeness.
        EXPECT_FALSE(report(id)->sync());
        EXPECT_FALSE(report(id)->all_attachment_synced());
        clearRequestLog();
        ASSERT_EQ(upload(id).successes, 1);
        // Registered anew under a new server id; the card already there is not sent again.
        EXPECT_EQ(leadRequests(), std::vector<std::string>({"POST /api2/vsLeadscanContacts"}));
        // The server answered a new registration with a new id.
        EXPECT_NE(report(id)->cms_id().value_or(0), serverId);
        serverId = report(id)->cms_id().value_or(0);
    }

    // A new picture only: the registration stays, the picture goes up.
    Photo* photo = records::create<Photo>();
    photo->setData(jpeg(200));
    // The company is given as the last edit left it, so the fields are unchanged and only the
    // photo is new.
    ReportManager::instance().insertOrUpdateContactWithCompany(
        [] {
            ContactFields fields = someFields();
            fields.company = QStringLiteral("Baumann & Söhne");
            return fields;
        }(),
        {}, id, {photo});
    // Still registered, but not complete until the photo is up.
    EXPECT_TRUE(report(id)->sync());
    EXPECT_FALSE(report(id)->all_attachment_synced());
    clearRequestLog();
    ASSERT_EQ(upload(id).successes, 1);
    EXPECT_EQ(leadRequests(), std::vector<std::string>({"POST /api2/vsLeadscanContacts/addPhoto"}));
}

// A report edited while its upload is under way: the server has the content that was sent, so the report must not
// end up registered or complete, or the edit would never go up. Saving it unchanged keeps the upload whole.
TEST_F(ReportUploadTest, AnEditDuringTheUploadIsRegisteredByTheNextOne) {
    // `heldPath` is the request held while `edit` runs; `changed` says whether the edit alters
    // what the server has.
    struct Case {
        const char* what;
        const char* heldPath;
        std::function<void(qint32)> edit;
        bool changed;
    };
    // Changes the company, which differs from the content already sent.
    const auto editCompany = [](qint32 id) {
        ContactFields fields = someFields();
        fields.company = QStringLiteral("Baumann & Söhne");
        ReportManager::instance().insertOrUpdateContactWithCompany(fields, {}, id, {});
    };
    const std::vector<Case> cases = {
        {"a text while registering", "/api2/vsLeadscanContacts/register", editCompany, true},
        {"a product mark while registering", "/api2/vsLeadscanContacts/register",
         [](qint32 id) {
             ReportManager::instance().insertOrUpdateContactProductWithContactID(id, 9, false, true, false, false,
                                                                                 QStringLiteral("Preise"), false);
         },
         true},
        {"a text while the card goes up", "/api2/vsLeadscanContacts/addBusinesscard/.*", editCompany, true},
        {"the same content saved while registering", "/api2/vsLeadscanContacts/register",
         [](qint32 id) { ReportManager::instance().insertOrUpdateContactWithCompany(someFields(), {}, id, {}); },
         false},
    };
    // The product rows come in no defined order.
    const auto comparable = [](nlohmann::json report) {
        report.erase("devicename");
        std::sort(report["products"].begin(), report["products"].end(),
                  [](const nlohmann::json& a, const nlohmann::json& b) { return a["product_id"] < b["product_id"]; });
        return report;
    };
    // The last registration the server received, and the report as the app would send it now.
    const auto lastRegistered = [&] {
        // `back()` is the last contact the emulator received.
        return comparable(control("GET", "/_control/userdata")["contacts"].back()["report"]);
    };
    const auto current = [&](qint32 id) {
        // The JSON the app would build from the report as stored now.
        return comparable(ReportManager::instance().dictionaryFromContact(report(id)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh report with one card and a product 7 row, so there is a card to
        // send and a product row to change.
        const qint32 id = storeReport(1, 0);
        ReportManager::instance().insertOrUpdateContactProductWithContactID(id, 7, true, false, false, false, QString(),
                                                                            false);
        // No `times`: every request on the held path stays open until the faults are deleted.
        addFault({{"path", c.heldPath}, {"kind", "hold"}});
        Outcome outcome;
        ReportManager::instance().syncEntry(
            report(id), [&] { ++outcome.successes; },
            [&](const std::optional<Error>& error) {
                ++outcome.failures;
                outcome.error = error;
            });
        // With the card held, the edit must come after the registration was answered, so the test
        // waits until the card's upload is in flight; with the registration held, the edit follows
        // at once.
        if (std::string(c.heldPath).find("addBusinesscard") != std::string::npos) {
            ASSERT_TRUE(testsupport::spinUntil([] { return ReportManager::instance().pictureUploadsInFlight() == 1; }));
        }
        // The edit lands while a request is held; only then are the held requests released.
        c.edit(id);
        control("DELETE", "/_control/faults");
        ASSERT_TRUE(testsupport::spinUntil([&] { return outcome.successes + outcome.failures > 0; }));
        // The server's id is kept in every case.
        EXPECT_GT(report(id)->cms_id().value_or(0), 0);
        const qint64 firstServerId = report(id)->cms_id().value_or(0);
        // An unchanged save: the upload ends as if nothing had happened.
        if (!c.changed) {
            EXPECT_EQ(outcome.successes, 1);
            EXPECT_TRUE(report(id)->sync());
            EXPECT_TRUE(report(id)->all_attachment_synced());
            continue;
        }
        // A real edit makes the running upload end with the manager's report-changed error.
        EXPECT_EQ(outcome.failures, 1);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->code, ReportManager::kErrorReportChanged);
        EXPECT_FALSE(report(id)->sync());
        EXPECT_FALSE(report(id)->all_attachment_synced());
        // The server still holds the content from before the edit.
        EXPECT_NE(lastRegistered(), current(id));

        // The next upload registers the edited report anew and sends the card unless it went up already.
        const bool cardSent = synced(report(id)->businesscards()) == 1;
        clearRequestLog();
        ASSERT_EQ(upload(id).successes, 1);
        std::vector<std::string> expected = {"POST /api2/vsLeadscanContacts"};
        if (!cardSent) {
            expected.push_back("POST /api2/vsLeadscanContacts/addBusinesscard");
        }
        EXPECT_EQ(leadRequests(), expected);
        EXPECT_EQ(lastRegistered(), current(id));
        // The edited report is registered under a new server id.
        EXPECT_NE(report(id)->cms_id().value_or(0), firstServerId);
        EXPECT_TRUE(report(id)->sync());
        EXPECT_TRUE(report(id)->all_attachment_synced());
    }
}

}  // namespace
}  // namespace backendtest
