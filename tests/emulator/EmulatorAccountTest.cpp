// The account side of the emulator, driven over real HTTP on loopback the way the app drives the content
// server: the logins (current, old, default user, managed), the token check and logout, a sync and download
// with the token, the request log's masking of credentials, version and maintenance checks, and the push
// registration.
#include "tests/emulator/EmulatorSessionTest.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace emulatortest;
using nlohmann::json;

// Runs one session from start to end in order: the probe, refusals, a good login, the token used
// on the content side, logout, then the request log. The log is cleared just before logout, so the
// final check sees only the requests made after that point.
TEST_F(EmulatorSessionTest, TokenCheckAndNewLogin) {
    // The probe needs no credentials.
    EXPECT_EQ(call("HEAD", "/api2/auth/loginv2").status, 200);

    // An unknown token is "200 and nothing", the answer that makes the app log in again.
    const Reply refused = getJson("/api2/favorite/folders?token=not-a-token&locale=1");
    // An unknown token gets status 200 with an empty body rather than an error status. Checking
    // the body size is what tells this answer apart from a real reply.
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body.size(), 0u);

    // Each row carries a name for SCOPED_TRACE, the headers to send and the status expected. A bad
    // user or password gives 401, while a wrong app secret gives 403.
    struct BadLogin {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const std::vector<BadLogin> badLogins = {
        {"wrong password", loginHeaders(kUserName, "wrong"), 401},
        {"unknown user", loginHeaders("mallory", kPassword), 401},
        {"wrong app secret", loginHeaders(kUserName, kPassword, "not-the-secret"), 403},
        {"no credentials", {{"X-Uid", kDeviceId}, {"X-App-Secret", kAppSecret}}, 401},
    };
    // Whatever the status, every refusal has the same JSON body, {"success": false}, with a JSON
    // content type.
    for (const BadLogin& bad : badLogins) {
        SCOPED_TRACE(bad.name);
        const Reply reply = call("GET", "/api2/auth/loginv2", {}, {}, bad.headers);
        EXPECT_EQ(reply.status, bad.status);
        EXPECT_EQ(reply.contentType, "application/json");
        EXPECT_EQ(reply.asJson(), json({{"success", false}}));
    }
    // A device id not in the canonical upper-case form is a client mistake, not a refusal.
    httplib::Headers lowerCaseUid = loginHeaders(kUserName, kPassword);
    // Only the device id is replaced; every other header stays valid. The 400 therefore comes from
    // the letter case alone, not from the credentials.
    lowerCaseUid.find("X-Uid")->second = "0f8e2c4a-1b3d-4e5f-9a8b-7c6d5e4f3a2b";
    EXPECT_EQ(call("GET", "/api2/auth/loginv2", {}, {}, lowerCaseUid).status, 400);

    // This is the valid login. The user id in the answer is compared as text, and the secret must
    // match the fixture's user secret.
    const Reply reply = call("GET", "/api2/auth/loginv2", {}, {}, loginHeaders(kUserName, kPassword));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json");
    const json answer = reply.asJson();
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["secret"], kUserSecret);
    EXPECT_EQ(answer["userId"], kUserId);  // text, not a number
    ASSERT_TRUE(answer["token"].is_string());
    const std::string token = answer["token"];
    // Each character of the token must be a letter, a digit, '-' or '_'. Any other character would
    // need escaping once the token is put in a query string.
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) { return std::isalnum(c) || c == '-' || c == '_'; }))
        << "the token is appended to URLs unescaped";

    // The same token opens the content side: the locale list names the fixture's one locale.
    EXPECT_EQ(getJson("/api2/locale/list?token=not-a-token").body, "");
    // The content side accepts the token that the login just returned. The fixture holds one
    // locale, so the list has exactly one item.
    const Reply locales = getJson("/api2/locale/list?token=" + token);
    EXPECT_EQ(locales.status, 200);
    EXPECT_EQ(locales.contentType, "application/json");
    const json localeItems = locales.asJson().value("items", json());
    ASSERT_TRUE(localeItems.is_array()) << locales.body;
    ASSERT_EQ(localeItems.size(), 1u);
    EXPECT_EQ(localeItems[0]["id"], kLocale);

    // A fresh user has no favourite folders, so the answer is an empty items array rather than an
    // empty body.
    const Reply folders = getJson("/api2/favorite/folders?token=" + token + "&locale=1");
    EXPECT_EQ(folders.status, 200);
    EXPECT_EQ(folders.contentType, "application/json");
    EXPECT_EQ(folders.asJson(), json({{"items", json::array()}}));

    // Logout answers with a body and retires the token.
    control("DELETE", "/_control/log");
    // Logout returns a non-empty body. After it, the retired token gets the same empty answer as a
    // token the server never issued.
    const Reply logout = getJson("/api2/auth/logout?token=" + token);
    EXPECT_EQ(logout.status, 200);
    EXPECT_FALSE(logout.body.empty());
    EXPECT_EQ(getJson("/api2/favorite/folders?token=" + token + "&locale=1").body, "");
    EXPECT_EQ(getJson("/api2/favorite/folders?token=not-a-token&locale=1").body, "");

    // The log names whose session each request claimed, also with a retired token, and no one for a token the
    // server never issued; the token itself stays masked.
    json log = json::array();
    // The filter keeps only /api2/ requests. This drops this GET of the log itself and the earlier
    // DELETE of the log.
    for (const json& entry : control("GET", "/_control/log")) {
        if (entry.value("path", std::string()).rfind("/api2/", 0) == 0) {
            log.push_back(entry);
        }
    }
    // Three requests remain: the logout, the folder call with the retired token, and the folder
    // call with the unknown token.
    ASSERT_EQ(log.size(), 3u) << log.dump();
    // Numbered as they came.
    EXPECT_LT(log[0].value("arrival", 0), log[1].value("arrival", 0));
    EXPECT_LT(log[1].value("arrival", 0), log[2].value("arrival", 0));
    // The first two entries used the token that was issued, even though the second came after
    // logout. Both must name its user, and neither may show the raw token in the query.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(log[i].value("tokenUser", std::string()), kUserId) << log[i].dump();
        EXPECT_NE(log[i]["query"].value("token", std::string()), token);
    }
    // The third entry used a token the server never issued, so it has no tokenUser key at all.
    EXPECT_FALSE(log[2].contains("tokenUser")) << log[2].dump();
}

// The content side of one session: the category list, the items of a category, then the document and
// its cover downloaded with the token, all in the request log in that order.
TEST_F(EmulatorSessionTest, SyncAndDownloadAfterLogin) {
    // Clearing the log right after login means the log holds only this test's content requests,
    // which the final path list checks.
    const std::string token = login();
    ASSERT_FALSE(token.empty());
    control("DELETE", "/_control/log");

    // The category list for the fixture's locale has two categories, and their ids are strings.
    const Reply categories = getJson(std::string("/api2/category/list/") + kLocale + "?token=" + token);
    ASSERT_EQ(categories.status, 200);
    const json categoryItems = categories.asJson().value("items", json());
    ASSERT_TRUE(categoryItems.is_array()) << categories.body;
    ASSERT_EQ(categoryItems.size(), 2u);
    EXPECT_TRUE(categoryItems[0]["id"].is_string());

    // Category 11 holds one item, the fixture document, and one thumbnail entry.
    const Reply items = getJson("/api2/category/items/11?token=" + token + "&locale=" + kLocale);
    ASSERT_EQ(items.status, 200);
    const json answer = items.asJson();
    ASSERT_TRUE(answer.value("items", json()).is_array()) << items.body;
    ASSERT_EQ(answer["items"].size(), 1u);
    const json& item = answer["items"][0];
    EXPECT_EQ(item["id"], kDocument);
    ASSERT_TRUE(answer.value("thumbnails", json()).is_array());
    ASSERT_EQ(answer["thumbnails"].size(), 1u);

    // The download path is taken from the item's file_location, not written by hand. With the
    // right token the body is the fixture's PDF bytes byte for byte.
    const Reply file = getJson(item["file_location"].get<std::string>() + "?token=" + token);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, kPdfBytes);
    // A token of "expired" gets an empty body. This request is still logged, which is why the file
    // path appears twice in the list below.
    EXPECT_EQ(getJson(item["file_location"].get<std::string>() + "?token=expired").body.size(), 0u);

    // Covers come at the width asked for in the next-to-last path segment.
    const Reply cover = getJson("/uploads/thumbs/300/cover.jpg?token=" + token);
    ASSERT_EQ(cover.status, 200);
    const QImage picture = QImage::fromData(QByteArray::fromStdString(cover.body));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 300);

    // Log entries under /_control/ are skipped. Every other entry is kept in arrival order, and
    // its query must not show the real token.
    const json log = control("GET", "/_control/log");
    std::vector<std::string> paths;
    for (const json& entry : log) {
        if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
            paths.push_back(entry["path"].get<std::string>());
            EXPECT_NE(entry["query"].value("token", std::string()), token) << "the log masks the token";
        }
    }
    // Only the paths are logged, without queries. The expected order is: category list, items, the
    // file twice (valid then expired token), then the cover.
    EXPECT_EQ(paths, (std::vector<std::string>{std::string("/api2/category/list/") + kLocale, "/api2/category/items/11",
                                               "/files/101/pricelist.pdf", "/files/101/pricelist.pdf",
                                               "/uploads/thumbs/300/cover.jpg"}));
}

// Covers the old path-based login, the default-user registration, the managed login, and the
// password reset form.
TEST_F(EmulatorSessionTest, OldLoginDefaultUserAndManagedLogin) {
    // The old login carries the credentials in the path; the app escapes only what a URL cannot hold.
    const std::string password = "Pa55%20?&=/x%25";
    struct OldLogin {
        const char* name;
        std::string path;
        int status;
    };
    // Only the valid row returns 200. A bad password gives 401 and a bad app secret gives 403, as
    // in the header login. A path cut off after the password gives 400.
    const std::vector<OldLogin> oldLogins = {
        {"valid", "/api2/auth/login/alice/" + password + "/" + kDeviceId + "/" + kAppSecret, 200},
        {"wrong password", "/api2/auth/login/alice/nope/" + std::string(kDeviceId) + "/" + kAppSecret, 401},
        {"wrong app secret", "/api2/auth/login/alice/" + password + "/" + kDeviceId + "/other", 403},
        {"too few segments", "/api2/auth/login/alice/" + password, 400},
    };
    for (const OldLogin& old : oldLogins) {
        SCOPED_TRACE(old.name);
        const Reply reply = getJson(old.path);
        EXPECT_EQ(reply.status, old.status);
        const json answer = reply.asJson();
        // The success field is true exactly when the status is 200. A successful old login answers
        // with two keys only, and its token opens the favourite files list.
        EXPECT_EQ(answer["success"], old.status == 200);
        if (old.status == 200) {
            EXPECT_EQ(answer.size(), 2u);
            const std::string token = answer["token"];
            EXPECT_EQ(getJson("/api2/favorite/files?token=" + token).asJson(), json({{"items", json::array()}}));
        }
    }

    // Registration by device id and app secret alone signs in the default user with a shared
    // secret. A wrong app secret gives 403.
    const Reply registered = getJson("/api2/auth/register/" + std::string(kDeviceId) + "/" + kAppSecret);
    ASSERT_EQ(registered.status, 200);
    const json answer = registered.asJson();
    EXPECT_EQ(answer["userId"], kDefaultUserId);
    EXPECT_EQ(answer["secret"], "shared-user-secret");
    EXPECT_TRUE(answer["token"].is_string());
    EXPECT_EQ(getJson("/api2/auth/register/" + std::string(kDeviceId) + "/wrong").status, 403);

    // Unlike the header login, every refusal of the managed login is 403, including an unknown
    // user and a name without a domain.
    struct Managed {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const std::vector<Managed> managed = {
        {"valid", loginHeaders("alice@managed.example", "abc1deF"), 200},
        {"unknown user", loginHeaders("bob@managed.example", "abc1deF"), 403},
        {"no domain", loginHeaders("alice", "abc1deF"), 403},
        {"wrong app secret", loginHeaders("alice@managed.example", "abc1deF", "other"), 403},
        {"named in full", loginHeaders("carla@emm.example.invalid", "5mnbvcQ"), 200},
        {"named in full, other password", loginHeaders("carla@emm.example.invalid", "5mnbvcX"), 403},
        {"named in full, other domain", loginHeaders("carla@elsewhere.invalid", "5mnbvcQ"), 403},
    };
    // The two successful rows map to different users. The row named "valid" maps to the fixture
    // user's id, and the fully named account maps to the id "45".
    for (const Managed& m : managed) {
        SCOPED_TRACE(m.name);
        const Reply reply = call("GET", "/api2/auth/corvaneLogin", {}, {}, m.headers);
        EXPECT_EQ(reply.status, m.status);
        EXPECT_EQ(reply.asJson()["success"], m.status == 200);
        if (m.status == 200) {
            EXPECT_EQ(reply.asJson()["userId"], std::string(m.name) == "valid" ? kUserId : "45");
        }
    }

    // The reset request is accepted only form-encoded; a JSON body with the same user name gives
    // 400. The userdata check then finds one recorded reset, so the refused request left no
    // record.
    const httplib::Headers resetHeaders = {{"X-Uid", kDeviceId}, {"X-App-Secret", kAppSecret}};
    EXPECT_EQ(
        call("POST", "/api/auth/forgot", "username=alice", "application/x-www-form-urlencoded", resetHeaders).status,
        200);
    EXPECT_EQ(call("POST", "/api/auth/forgot", R"({"username":"alice"})", "application/json", resetHeaders).status,
              400);
    EXPECT_EQ(control("GET", "/_control/userdata")["passwordResets"], json::array({{{"username", "alice"}}}));
}

// The old login and the default-user registration carry credentials in the path, where the password keeps
// "/" and "?" and the user name may hold an escaped "/". The request log still shows who logged in from
// which device, and never the password or the app secret.
TEST_F(EmulatorSessionTest, RequestLogMasksCredentialsInLoginPaths) {
    // Each case pairs a request path and its expected status with the path that the log should
    // show for it.
    const std::string device = kDeviceId;
    const std::string secret = kAppSecret;
    const std::string slashUser = "anna%2Fmaria";
    struct Case {
        const char* name;
        std::string path;
        int status;
        std::string logged;
    };
    // In the logged path an escaped "/" in the user name appears decoded. The password and the app
    // secret each become "<redacted>", and the device id stays readable. This holds for refused
    // requests too, including 400 and 404.
    const std::vector<Case> cases = {
        {"password with / and ?", "/api2/auth/login/alice/Pa55%20?&=/x%25/" + device + "/" + secret, 200,
         "/api2/auth/login/alice/<redacted>/" + device + "/<redacted>"},
        {"escaped / in the user name", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky=Blue/" + device + "/" + secret,
         200, "/api2/auth/login/anna/maria/<redacted>/" + device + "/<redacted>"},
        {"wrong password", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky/" + device + "/" + secret, 401,
         "/api2/auth/login/anna/maria/<redacted>/" + device + "/<redacted>"},
        {"wrong app secret", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky=Blue/" + device + "/Sky-other", 403,
         "/api2/auth/login/anna/maria/<redacted>/" + device + "/<redacted>"},
        {"too few segments", "/api2/auth/login/" + slashUser + "/Plum/Tree?Sky=Blue", 400,
         "/api2/auth/login/anna/maria/<redacted>"},
        {"registration", "/api2/auth/register/" + device + "/" + secret, 200,
         "/api2/auth/register/" + device + "/<redacted>"},
        {"registration with a / in the secret", "/api2/auth/register/" + device + "/" + secret + "/Tree", 404,
         "/api2/auth/register/" + device + "/<redacted>"},
    };
    // The log is cleared first, so log entries and cases line up one to one, in order.
    control("DELETE", "/_control/log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getJson(c.path).status, c.status);
    }

    std::vector<json> logged;
    for (const json& entry : control("GET", "/_control/log")) {
        if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
            logged.push_back(entry);
        }
    }
    ASSERT_EQ(logged.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(logged[i]["path"], cases[i].logged);
        // A "?" inside the password is no query.
        EXPECT_EQ(logged[i]["query"], json::object());
        const std::string text = logged[i].dump();
        // Scanning the whole serialized entry also catches a credential leaking into a field other
        // than the path.
        for (const char* word : {kAppSecret, "Pa55", "x%", "Plum", "Tree", "Sky", "Blue"}) {
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << text;
        }
    }
}

// Before any minimum version is set, any well-formed version passes.
TEST_F(EmulatorSessionTest, VersionCheckAndMaintenance) {
    const std::string token = login();
    const std::string check = "/api2/clientversion/check?token=" + token;
    EXPECT_EQ(postJson(check, {{"version", "3.1.9"}}).status, 200);

    control("POST", "/_control/minimum-version", {{"version", "3.2.0"}});
    struct Case {
        json version;
        int status;
    };
    // With a minimum of 3.2.0, versions are compared part by part as numbers: 3.10.0 passes
    // because 10 > 2, where a text comparison would fail it. "3.2" is not treated as below
    // "3.2.0". A version that is not numeric text, or a JSON number, gives 400.
    const std::vector<Case> cases = {{"3.1.9", 426},   {"3.2", 200}, {"3.2.0", 200}, {"3.10.0", 200},
                                     {"2.99.99", 426}, {"abc", 400}, {320, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.dump());
        const Reply reply = postJson(check, {{"version", c.version}});
        EXPECT_EQ(reply.status, c.status);
        // A 426 answer carries the minimum version as a plain-text body.
        if (c.status == 426) {
            EXPECT_EQ(reply.body, "3.2.0");
        }
    }
    // Setting the minimum back to null removes the floor, so even 1.0 passes.
    control("POST", "/_control/minimum-version", {{"version", nullptr}});
    EXPECT_EQ(postJson(check, {{"version", "1.0"}}).status, 200);

    // The maintenance check answers 404 while maintenance is off. It returns 200 with
    // {"maintenance": true} only while it is switched on.
    const std::string maintenance = "/api2/maintenance/check?token=" + token;
    EXPECT_EQ(getJson(maintenance).status, 404);
    control("POST", "/_control/maintenance", {{"on", true}});
    const Reply on = getJson(maintenance);
    EXPECT_EQ(on.status, 200);
    EXPECT_EQ(on.asJson(), json({{"maintenance", true}}));
    control("POST", "/_control/maintenance", {{"on", false}});
    EXPECT_EQ(getJson(maintenance).status, 404);

    EXPECT_EQ(call("HEAD", "/api2/version").status, 200);
    EXPECT_TRUE(getJson("/api2/version").asJson()["version"].is_string());
}

// The registration is checked strictly, then stored per user and device. The log and userdata are
// checked for the token being left out.
TEST_F(EmulatorSessionTest, PushRegistrationIsCheckedAndKeptWithoutItsToken) {
    const std::string token = login();
    const std::string path = "/api2/config/init?token=" + token;
    const std::string pushToken = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
    const json registration = {{"token", token},
                               {"config_json", {{"push_token", {{"uid", kDeviceId}, {"push_token", pushToken}}}}}};

    struct Bad {
        const char* name;
        std::string body;
        std::string contentType;
    };
    // changed copies the valid body and sets one value at a JSON pointer, which can also add a new
    // key such as /device. without removes one top-level key.
    const auto changed = [&registration](const json::json_pointer& at, json value) {
        json body = registration;
        body[at] = std::move(value);
        return body.dump();
    };
    const auto without = [&registration](const char* key) {
        json body = registration;
        body.erase(key);
        return body.dump();
    };
    // Each malformed body must give 400. The userdata check that follows shows none of them stored
    // a configuration.
    const std::vector<Bad> bad = {
        {"another user's token in the body", changed(json::json_pointer("/token"), "not-" + token), "application/json"},
        {"token missing", without("token"), "application/json"},
        {"config missing", without("config_json"), "application/json"},
        {"an extra key", changed(json::json_pointer("/device"), "tablet"), "application/json"},
        {"empty config", changed(json::json_pointer("/config_json"), json::object()), "application/json"},
        {"device id in lower case",
         changed(json::json_pointer("/config_json/push_token/uid"), "0f8e2c4a-1b3d-4e5f-9a8b-7c6d5e4f3a2b"),
         "application/json"},
        {"device id missing", changed(json::json_pointer("/config_json/push_token"), {{"push_token", pushToken}}),
         "application/json"},
        {"push token not hexadecimal", changed(json::json_pointer("/config_json/push_token/push_token"), "xyz1"),
         "application/json"},
        {"push token as a number", changed(json::json_pointer("/config_json/push_token/push_token"), 1234),
         "application/json"},
        {"form-encoded", "token=" + token, "application/x-www-form-urlencoded"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("POST", path, c.body, c.contentType).status, 400);
    }
    EXPECT_TRUE(control("GET", "/_control/userdata")["clientConfigs"].empty());

    // An expired token is answered as every REST call answers it.
    const Reply expired = postJson("/api2/config/init?token=expired-token", registration);
    EXPECT_EQ(expired.status, 200);
    EXPECT_TRUE(expired.body.empty());

    // A device without a push token registers with its id alone, until it has one.
    json withoutPushToken = registration;
    withoutPushToken["config_json"]["push_token"].erase("push_token");
    ASSERT_EQ(postJson(path, withoutPushToken).status, 200);
    EXPECT_EQ(control("GET", "/_control/userdata")["clientConfigs"],
              json::array({{{"_user", kUserId}, {"uid", kDeviceId}}}));

    control("DELETE", "/_control/log");
    // Two more registrations from the same device leave a single entry, which now includes the
    // push token.
    ASSERT_EQ(postJson(path, registration).status, 200);
    // The same device registering again replaces its registration.
    ASSERT_EQ(postJson(path, registration).status, 200);
    const json kept = control("GET", "/_control/userdata")["clientConfigs"];
    EXPECT_EQ(kept, json::array({{{"_user", kUserId}, {"uid", kDeviceId}, {"push_token", pushToken}}}));

    const json logged = control("GET", "/_control/log");
    const auto entry = std::find_if(logged.begin(), logged.end(), [](const json& logEntry) {
        return logEntry.value("path", std::string()) == "/api2/config/init";
    });
    ASSERT_NE(entry, logged.end());
    EXPECT_EQ((*entry)["query"]["token"], "<redacted>");
    // The logged body is parsed without exceptions, so a body that is not JSON fails the
    // comparisons below instead of throwing.
    const json body = json::parse(entry->value("body", std::string()), nullptr, false);
    // The token is masked both in the query and in the logged body, while config_json is kept
    // exactly as sent.
    EXPECT_EQ(body["token"], "<redacted>");
    EXPECT_EQ(body["config_json"], registration["config_json"]);
    // Finally, the serialized log must not contain the session token anywhere.
    EXPECT_EQ(logged.dump().find(token), std::string::npos);
}

}  // namespace
