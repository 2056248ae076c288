// What the app writes to the emulator for a user, over real HTTP on loopback: favourite folders and
// favourites, read confirmations, share links and their read state, and lead reports with their business
// cards and photos, each checked in the shapes the server takes and kept in the user-data dump.
#include "tests/emulator/EmulatorSessionTest.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace {

using namespace emulatortest;
using nlohmann::json;

// Folder creation accepts only a JSON body whose locale_id is a known locale given as a string.
// Renaming accepts a form or JSON body with a numeric id. Favourites take numeric ids but are
// listed with string ids. Deletes answer 404 once the item is gone.
TEST_F(EmulatorSessionTest, FavouriteFolderRoundTrip) {
    const std::string token = login();
    // Every route here takes the token as a query parameter, so the later parameters are appended
    // with "&".
    const std::string query = "?token=" + token;

    struct BadCreate {
        const char* name;
        std::string body;
        std::string type;
        int status;
    };
    // Each bad body must be refused with 400 and a JSON body holding an "error" key. Creation
    // refuses both a numeric locale_id and a form body, although renaming below accepts a form
    // body.
    const std::vector<BadCreate> badCreates = {
        {"locale id as a number", R"({"name":"Visits","locale_id":1})", "application/json", 400},
        {"no name", R"({"locale_id":"1"})", "application/json", 400},
        {"unknown locale", R"({"name":"Visits","locale_id":"99"})", "application/json", 400},
        {"unexpected key", R"({"name":"Visits","locale_id":"1","token":"x"})", "application/json", 400},
        {"form body", "name=Visits&locale_id=1", "application/x-www-form-urlencoded", 400},
    };
    // SCOPED_TRACE tags each failure with its case name, here and in the loops below.
    for (const BadCreate& bad : badCreates) {
        SCOPED_TRACE(bad.name);
        const Reply reply = call("POST", "/api2/favorite/folders" + query, bad.body, bad.type);
        EXPECT_EQ(reply.status, bad.status);
        EXPECT_TRUE(reply.asJson().contains("error")) << reply.body;
    }

    const Reply created = postJson("/api2/favorite/folders" + query, {{"name", "Visits"}, {"locale_id", kLocale}});
    ASSERT_EQ(created.status, 200);
    const json createdAnswer = created.asJson();
    EXPECT_EQ(createdAnswer["success"], true);
    ASSERT_TRUE(createdAnswer["id"].is_string());
    // The id comes back as a string; it goes through std::stoi below wherever a route expects a
    // number.
    const std::string folderId = createdAnswer["id"];

    // Lists the folders for locale 1 and returns their names in listing order. Along the way it
    // checks that each item is the one folder created and that the internal "_user" field is not
    // exposed.
    const auto folderNames = [&] {
        const json list = getJson("/api2/favorite/folders" + query + "&locale=1").asJson();
        std::vector<std::string> names;
        for (const json& item : list["items"]) {
            EXPECT_EQ(item["id"], folderId);
            EXPECT_FALSE(item.contains("_user"));
            names.push_back(item["name"]);
        }
        return names;
    };
    EXPECT_EQ(folderNames(), std::vector<std::string>{"Visits"});

    // The app renames with whichever encoding its serializer has at the moment: form or JSON.
    struct Rename {
        const char* name;
        std::string body;
        std::string type;
        int status;
        std::string expectedName;
    };
    // The cases run in order and share state: the first two renames succeed, so each later failing
    // case must leave the name from the JSON rename in place, and folderNames confirms this after
    // every call.
    const std::vector<Rename> renames = {
        {"form body", "id=" + folderId + "&name=Kunden+Nord", "application/x-www-form-urlencoded", 200, "Kunden Nord"},
        {"JSON body", json({{"id", std::stoi(folderId)}, {"name", "Kunden Süd"}}).dump(), "application/json", 200,
         "Kunden Süd"},
        {"JSON id as text", json({{"id", folderId}, {"name", "X"}}).dump(), "application/json", 400, "Kunden Süd"},
        {"unknown folder", R"({"id":999999,"name":"X"})", "application/json", 404, "Kunden Süd"},
        {"plain text body", "Kunden", "text/plain", 400, "Kunden Süd"},
    };
    for (const Rename& rename : renames) {
        SCOPED_TRACE(rename.name);
        EXPECT_EQ(call("PUT", "/api2/favorite/folders" + query, rename.body, rename.type).status, rename.status);
        EXPECT_EQ(folderNames(), std::vector<std::string>{rename.expectedName});
    }

    // Favourites: one in the folder, one without a folder (folder id 0).
    const Reply inFolder =
        postJson("/api2/favorite/files" + query, {{"folder_id", std::stoi(folderId)}, {"file_id", 101}});
    ASSERT_EQ(inFolder.status, 200);
    const json inFolderAnswer = inFolder.asJson();
    EXPECT_EQ(inFolderAnswer["success"], true);
    ASSERT_TRUE(inFolderAnswer["id"].is_string());
    // Folder id 0 stands for no folder, so document 102 is stored as a loose favourite.
    const Reply loose = postJson("/api2/favorite/files" + query, {{"folder_id", 0}, {"file_id", 102}});
    ASSERT_EQ(loose.status, 200);
    const std::string looseId = loose.asJson()["id"];

    struct BadRelation {
        const char* name;
        json body;
        int status;
    };
    // Ids given as text are refused with 400, even though the listing below returns them as text;
    // an unknown document or folder gives 404.
    const std::vector<BadRelation> badRelations = {
        {"ids as text", {{"folder_id", folderId}, {"file_id", "101"}}, 400},
        {"no folder id", {{"file_id", 101}}, 400},
        {"unknown document", {{"folder_id", 0}, {"file_id", 999}}, 404},
        {"unknown folder", {{"folder_id", 999999}, {"file_id", 101}}, 404},
    };
    for (const BadRelation& bad : badRelations) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(postJson("/api2/favorite/files" + query, bad.body).status, bad.status);
    }

    // Relations are listed in creation order with every id as a string; the loose favourite shows
    // folder_id "0".
    const json relations = getJson("/api2/favorite/files" + query).asJson();
    EXPECT_EQ(relations, json({{"items",
                                {{{"id", inFolderAnswer["id"]}, {"folder_id", folderId}, {"file_id", "101"}},
                                 {{"id", looseId}, {"folder_id", "0"}, {"file_id", "102"}}}}}));

    // Deletes a favourite by the folder and file ids in the query, not by its own id. The second
    // delete finds nothing and gets 404, which leaves only the loose favourite.
    const std::string deletePath = "/api2/favorite/files" + query + "&folder_id=" + folderId + "&file_id=101";
    EXPECT_EQ(call("DELETE", deletePath).status, 200);
    EXPECT_EQ(call("DELETE", deletePath).status, 404);
    EXPECT_EQ(getJson("/api2/favorite/files" + query).asJson()["items"].size(), 1u);

    // Deleting the folder empties the folder listing, and a repeated delete gets 404; the loose
    // favourite is not checked again here.
    EXPECT_EQ(call("DELETE", "/api2/favorite/folders" + query + "&id=" + folderId).status, 200);
    EXPECT_TRUE(folderNames().empty());
    EXPECT_EQ(call("DELETE", "/api2/favorite/folders" + query + "&id=" + folderId).status, 404);
}

// Only a "YYYY-MM-DD hh:mm:ss" string that names a real calendar time is accepted. The ISO form
// with "T", an impossible day and a numeric value all get 400, and an unknown document gets 404.
TEST_F(EmulatorSessionTest, ReadConfirmation) {
    const std::string token = login();
    struct Case {
        const char* name;
        std::string document;
        json body;
        int status;
    };
    // 02:30 on the day clocks change in Berlin: valid in UTC, so it must be accepted.
    const std::vector<Case> cases = {
        {"valid", kDocument, {{"confirm_date", "2024-03-31 02:30:00"}}, 200},
        {"ISO date", kDocument, {{"confirm_date", "2024-03-31T02:30:00"}}, 400},
        {"impossible date", kDocument, {{"confirm_date", "2024-02-30 10:00:00"}}, 400},
        {"number", kDocument, {{"confirm_date", 1711852200}}, 400},
        {"unknown document", "999", {{"confirm_date", "2024-03-31 02:30:00"}}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = postJson("/api2/read/confirm/" + c.document + "?token=" + token, c.body);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(reply.asJson(), json({{"success", true}}));
        }
    }
    // The control dump must hold exactly one confirmation, because refused requests store nothing.
    // That entry records the document, alice's user id and the time string unchanged.
    const json dump = control("GET", "/_control/userdata");
    EXPECT_EQ(dump["readConfirmations"],
              json::array({{{"file_id", kDocument}, {"_user", kUserId}, {"confirm_date", "2024-03-31 02:30:00"}}}));
}

// A share link's read state is "0" after registration and stays "0" for every tampered or
// malformed address. It turns "1" only when the correctly signed address is opened, which also
// serves the PDF.
TEST_F(EmulatorSessionTest, ShareLinkReadStateFlipsWhenTheSignedAddressIsOpened) {
    const std::string token = login();
    const std::string query = "?token=" + token;

    // file_id must be a number and share_uuid must be 32 lower-case hex characters; registering
    // the same uuid under another document conflicts with 409.
    const Reply registered = postJson("/api2/share/readstate" + query, {{"file_id", 101}, {"share_uuid", kShareUuid}});
    ASSERT_EQ(registered.status, 200);
    const json registeredAnswer = registered.asJson();
    EXPECT_EQ(registeredAnswer["success"], true);
    ASSERT_TRUE(registeredAnswer["id"].is_string());
    // A repeated registration (a lost answer) gets the same link.
    EXPECT_EQ(postJson("/api2/share/readstate" + query, {{"file_id", 101}, {"share_uuid", kShareUuid}}).asJson(),
              registeredAnswer);

    // The read state is queried by uuid and token alone, and comes back as a string.
    const std::string readState = "/api2/share/readstate" + query + "&share_uuid=" + kShareUuid;
    EXPECT_EQ(getJson(readState).asJson(), json({{"read", "0"}}));

    struct BadRegistration {
        const char* name;
        json body;
        int status;
    };
    const std::vector<BadRegistration> badRegistrations = {
        {"upper-case uuid", {{"file_id", 101}, {"share_uuid", "0123456789ABCDEF0123456789ABCDEF"}}, 400},
        {"uuid with dashes", {{"file_id", 101}, {"share_uuid", "01234567-89ab-cdef-0123-456789abcdef"}}, 400},
        {"file id as text", {{"file_id", "101"}, {"share_uuid", "11111111111111111111111111111111"}}, 400},
        {"same uuid, other document", {{"file_id", 102}, {"share_uuid", kShareUuid}}, 409},
    };
    for (const BadRegistration& bad : badRegistrations) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(postJson("/api2/share/readstate" + query, bad.body).status, bad.status);
    }

    // The time is signed as text, so changing it by one second below changes the signed input.
    const std::string time = "1700000000";
    const std::string signature = shareSignature(kLocale, kDocument, time, kUserId, kUserSecret);
    const auto address = [](const std::string& locale, const std::string& document, const std::string& at,
                            const std::string& user, const std::string& hmac, const std::string& uuid) {
        return "/api2/share/" + locale + "/" + document + "/" + at + "/" + user + "/" + hmac + "/" + uuid;
    };
    std::string flipped = signature;
    // Replaces the sixth hex character with '1' if it was '0' and with '0' otherwise, so the
    // signature always differs from the original.
    flipped[5] = flipped[5] == '0' ? '1' : '0';
    struct Tampered {
        const char* name;
        std::string path;
        int status;
    };
    // Signature mismatches get 403. The user-43 case is signed with alice's secret, so its
    // signature cannot match that user. An upper-case signature gets 400 rather than 403, which
    // shows the address format requires lower-case hex.
    const std::vector<Tampered> tampered = {
        {"other time", address(kLocale, kDocument, "1700000001", kUserId, signature, kShareUuid), 403},
        {"other document", address(kLocale, kOtherDocument, time, kUserId, signature, kShareUuid), 403},
        {"one digit changed", address(kLocale, kDocument, time, kUserId, flipped, kShareUuid), 403},
        {"unknown user",
         address(kLocale, kDocument, time, "43", shareSignature(kLocale, kDocument, time, "43", kUserSecret),
                 kShareUuid),
         403},
        {"upper-case signature",
         address(kLocale, kDocument, time, kUserId, QByteArray::fromStdString(signature).toUpper().toStdString(),
                 kShareUuid),
         400},
    };
    for (const Tampered& t : tampered) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(getJson(t.path).status, t.status);
        // After each refused open, the read state must still be "0", so a failed open never marks
        // the link as read.
        EXPECT_EQ(getJson(readState).asJson(), json({{"read", "0"}}));
    }

    // The signed address serves the document's file itself with the PDF content type, and it marks
    // the link as read.
    const Reply opened = getJson(address(kLocale, kDocument, time, kUserId, signature, kShareUuid));
    ASSERT_EQ(opened.status, 200);
    EXPECT_EQ(opened.contentType, "application/pdf");
    EXPECT_EQ(opened.body, kPdfBytes);
    EXPECT_EQ(getJson(readState).asJson(), json({{"read", "1"}}));

    // A recipient may open a link before the app registers it; the registration then finds it read.
    const std::string early = "fedcba9876543210fedcba9876543210";
    // Opening an address whose uuid is not yet registered still succeeds. The later registration
    // of that uuid for document 102 returns an id, and the read state is already "1".
    ASSERT_EQ(getJson(address(kLocale, kOtherDocument, time, kUserId,
                              shareSignature(kLocale, kOtherDocument, time, kUserId, kUserSecret), early))
                  .status,
              200);
    const Reply late = postJson("/api2/share/readstate" + query, {{"file_id", 102}, {"share_uuid", early}});
    ASSERT_EQ(late.status, 200);
    EXPECT_TRUE(late.asJson()["id"].is_string());
    EXPECT_EQ(getJson("/api2/share/readstate" + query + "&share_uuid=" + early).asJson(), json({{"read", "1"}}));

    // The control API marks a link read as a recipient would.
    const std::string third = "22222222222222222222222222222222";
    ASSERT_EQ(postJson("/api2/share/readstate" + query, {{"file_id", 101}, {"share_uuid", third}}).status, 200);
    // control checks for 200 itself; the read-state query then confirms that the link registered
    // for document 101 is marked read without any signed open.
    control("POST", "/_control/share/read", {{"share_uuid", third}});
    EXPECT_EQ(getJson("/api2/share/readstate" + query + "&share_uuid=" + third).asJson(), json({{"read", "1"}}));
}

// Products and representations are served exactly as stored. A lead report must match a strict
// shape. Its business card and photo are uploaded as multipart, with fixed part names and a JPEG
// body.
TEST_F(EmulatorSessionTest, LeadReportWithBusinessCardAndPhoto) {
    const std::string token = login();
    const std::string query = "?token=" + token;

    // Product "1" keeps its string id and product 12 its numeric id, so the stored items must come
    // back unchanged.
    EXPECT_EQ(getJson("/api2/vsLeadscanProducts/get" + query).asJson(),
              json({{"items",
                     {{{"id", "1"}, {"name", "Pump"}, {"active", true}},
                      {{"id", 12}, {"name", "Valve"}, {"active", false}}}}}));
    EXPECT_EQ(getJson("/api2/vsLeadscanRepresentations/get" + query).asJson(),
              json({{"items", {{{"id", "3"}, {"name", "North office"}, {"active", true}}}}}));

    const json product = {{"product_id", 1}, {"get", true},     {"send", false},        {"info", true},
                          {"date", false},   {"create", false}, {"notice", "call back"}};
    // Sets up the valid report: id and urgent typed as a number and a boolean, representation_id
    // -1, and each product carrying all seven keys, notice included.
    const json report = {{"id", 1},
                         {"company", "Example Mill GmbH"},
                         {"lastname", "Berger"},
                         {"mail", "berger@example.org"},
                         {"notice", "met at the fair"},
                         {"representation_id", -1},
                         {"date", "02.01.24"},
                         {"urgent", true},
                         {"devicename", "Tablet 7"},
                         {"products", {product}}};

    struct BadReport {
        const char* name;
        json body;
    };
    // Takes the report by value and returns a copy with one key set, so each bad case differs from
    // the valid report in exactly that key.
    const auto changed = [](json body, const char* key, json value) {
        body[key] = std::move(value);
        return body;
    };
    json productWithoutNotice = product;
    productWithoutNotice.erase("notice");
    // Each variant must be refused with 400: a wrong type, an explicit null where a field should
    // be omitted, an unknown key, or a product missing its notice.
    const std::vector<BadReport> badReports = {
        {"id as text", changed(report, "id", "1")},
        {"urgent as number", changed(report, "urgent", 1)},
        {"null instead of omitted", changed(report, "street", nullptr)},
        {"unknown key", changed(report, "fax", "0")},
        {"product without notice", changed(report, "products", json::array({productWithoutNotice}))},
    };
    for (const BadReport& bad : badReports) {
        SCOPED_TRACE(bad.name);
        EXPECT_EQ(postJson("/api2/vsLeadscanContacts/register" + query, bad.body).status, 400);
    }

    const Reply registered = postJson("/api2/vsLeadscanContacts/register" + query, report);
    ASSERT_EQ(registered.status, 200);
    const json registeredAnswer = registered.asJson();
    ASSERT_TRUE(registeredAnswer["id"].is_string());
    // The register answer carries the new id but no "success" key, unlike the favourite and share
    // routes.
    EXPECT_FALSE(registeredAnswer.contains("success"));
    const std::string contactId = registeredAnswer["id"];

    struct Upload {
        const char* name;
        std::string route;
        httplib::MultipartFormDataItems parts;
        int status;
    };
    // Each route ends in the contact id from registration. The cases run in order, and the two
    // valid uploads come last.
    const std::string card = "/api2/vsLeadscanContacts/addBusinesscard/";
    const std::string photo = "/api2/vsLeadscanContacts/addPhoto/";
    // These uploads get 400: PNG bytes labelled as JPEG, a part not named for its route, a
    // non-image content type, or an extra part. An unknown contact gets 404.
    const std::vector<Upload> uploads = {
        {"PNG bytes", card + contactId, {{"businesscard", kPngBytes, "businesscard.jpg", "image/jpeg"}}, 400},
        {"wrong part name", photo + contactId, {{"image", kJpegBytes, "photo.jpg", "image/jpeg"}}, 400},
        {"wrong content type",
         photo + contactId,
         {{"photo", kJpegBytes, "photo.jpg", "application/octet-stream"}},
         400},
        {"an extra field",
         photo + contactId,
         {{"photo", kJpegBytes, "photo.jpg", "image/jpeg"}, {"note", "x", "", ""}},
         400},
        {"unknown contact", card + "99999", {{"businesscard", kJpegBytes, "businesscard.jpg", "image/jpeg"}}, 404},
        {"business card", card + contactId, {{"businesscard", kJpegBytes, "businesscard.jpg", "image/jpeg"}}, 200},
        {"photo", photo + contactId, {{"photo", kJpegBytes, "photo.jpg", "image/jpeg"}}, 200},
    };
    for (const Upload& upload : uploads) {
        SCOPED_TRACE(upload.name);
        // Sends the multipart uploads through the client directly, because call sends only a plain
        // body; a missing answer ends the test.
        const httplib::Result result = m_client->Post(upload.route + query, upload.parts);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, upload.status) << result->body;
        if (upload.status == 200) {
            EXPECT_EQ(json::parse(result->body), json({{"success", true}}));
        }
    }

    // Only the valid report was stored, and the dump keeps it exactly as sent. Each accepted
    // upload is recorded only by its size and content type, one entry per route, since the refused
    // uploads added none.
    const json contacts = control("GET", "/_control/userdata")["contacts"];
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]["id"], contactId);
    EXPECT_EQ(contacts[0]["report"], report);
    EXPECT_EQ(contacts[0]["businesscards"],
              json::array({{{"size", kJpegBytes.size()}, {"contentType", "image/jpeg"}}}));
    EXPECT_EQ(contacts[0]["photos"], json::array({{{"size", kJpegBytes.size()}, {"contentType", "image/jpeg"}}}));
}

}  // namespace
