// The emulator's control side as tests use it, over real HTTP on loopback: faults taken by the next requests
// (empty, status, huge, compressed, cut, throttled and held answers, the answering ones also to uploads), the request
// log that records what the client sent, and the reset to the start state.
#include "tests/emulator/EmulatorSessionTest.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace emulatortest;
using nlohmann::json;

TEST_F(EmulatorSessionTest, FaultsAndTheRequestLog) {
    const std::string token = login();
    const std::string query = "?token=" + token;
    control("DELETE", "/_control/log");
    control("POST", "/_control/faults",
            {{"method", "GET"}, {"path", "/api2/favorite/files"}, {"kind", "empty"}, {"times", 1}});

    const json folderBody = {{"name", "Logged"}, {"locale_id", kLocale}};
    const json confirmBody = {{"confirm_date", "2024-05-06 07:08:09"}};
    ASSERT_EQ(postJson("/api2/favorite/folders" + query, folderBody).status, 200);
    ASSERT_EQ(getJson("/api2/favorite/folders" + query + "&locale=1").status, 200);
    const Reply faulted = getJson("/api2/favorite/files" + query);
    EXPECT_EQ(faulted.status, 200);
    EXPECT_EQ(faulted.body, "");
    EXPECT_EQ(getJson("/api2/favorite/files" + query).asJson(), json({{"items", json::array()}}));
    ASSERT_EQ(postJson("/api2/read/confirm/102" + query, confirmBody).status, 200);

    struct Expected {
        std::string method;
        std::string path;
        json query;
        std::string body;
        int status;
        bool emptyAnswer;
    };
    const std::vector<Expected> expected = {
        {"POST", "/api2/favorite/folders", json::object(), folderBody.dump(), 200, false},
        {"GET", "/api2/favorite/folders", {{"locale", "1"}}, "", 200, false},
        {"GET", "/api2/favorite/files", json::object(), "", 200, true},
        {"GET", "/api2/favorite/files", json::object(), "", 200, false},
        {"POST", "/api2/read/confirm/102", json::object(), confirmBody.dump(), 200, false},
    };
    std::vector<json> logged;
    for (const json& entry : control("GET", "/_control/log")) {
        if (entry["path"].get<std::string>().rfind("/_control/", 0) != 0) {
            logged.push_back(entry);
        }
    }
    ASSERT_EQ(logged.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].method + " " + expected[i].path);
        EXPECT_EQ(logged[i]["method"], expected[i].method);
        EXPECT_EQ(logged[i]["path"], expected[i].path);
        // The token is there; its value is the log's business (it may choose to mask it).
        json loggedQuery = logged[i]["query"];
        EXPECT_EQ(loggedQuery.erase("token"), 1u);
        EXPECT_EQ(loggedQuery, expected[i].query);
        EXPECT_EQ(logged[i]["body"], expected[i].body);
        EXPECT_EQ(logged[i]["status"], expected[i].status);
        EXPECT_EQ(logged[i]["responseSize"] == 0, expected[i].emptyAnswer);
    }

    const json dump = control("GET", "/_control/userdata");
    ASSERT_EQ(dump["favoriteFolders"].size(), 1u);
    EXPECT_EQ(dump["favoriteFolders"][0]["name"], "Logged");
    EXPECT_EQ(dump["favoriteFolders"][0]["_user"], kUserId);
    EXPECT_EQ(dump["readConfirmations"][0]["file_id"], kOtherDocument);
}

// A reset brings back the state the server started in: the content as the folder has it (the app's writes and the
// control API's edits gone), no faults, maintenance off, the minimum version of the folder, each login leaving earlier
// tokens valid, and an empty log. Logins are no content: a token valid before is valid after, and one that was not
// stays refused.
TEST_F(EmulatorSessionTest, AResetRestoresTheStartStateAndKeepsValidTokens) {
    const std::string token = login();
    const std::string query = "?token=" + token;
    const std::string loggedOut = login();
    ASSERT_EQ(getJson("/api2/auth/logout?token=" + loggedOut).status, 200);
    const auto folders = [&] { return getJson("/api2/favorite/folders" + query + "&locale=1"); };
    const json noFolders = {{"items", json::array()}};

    ASSERT_EQ(postJson("/api2/favorite/folders" + query, {{"name", "Visits"}, {"locale_id", kLocale}}).status, 200);
    ASSERT_NE(folders().asJson(), noFolders);
    control("PATCH", std::string("/_control/content/documents/") + kDocument, {{"title", "Edited"}});
    control("POST", "/_control/faults", {{"path", "/api2/version"}, {"kind", "status"}, {"status", 500}});
    control("POST", "/_control/maintenance", {{"on", true}});
    control("POST", "/_control/minimum-version", {{"version", "9.0.0"}});
    control("POST", "/_control/tokens/login-invalidates", {{"on", true}});

    control("POST", "/_control/reset");

    EXPECT_EQ(folders().asJson(), noFolders) << "the token still opens the user's side, with nothing written";
    EXPECT_EQ(getJson("/api2/favorite/folders?token=" + loggedOut + "&locale=1").body, "");
    const json items = getJson("/api2/category/items/11" + query + "&locale=" + kLocale).asJson();
    ASSERT_TRUE(items.is_object() && items.value("items", json()).is_array());
    ASSERT_EQ(items["items"].size(), 1u);
    EXPECT_EQ(items["items"][0]["title"], "Price list");
    EXPECT_TRUE(control("GET", "/_control/faults").empty());
    EXPECT_EQ(getJson("/api2/version").status, 200);
    EXPECT_EQ(getJson("/api2/maintenance/check" + query).status, 404);
    EXPECT_EQ(postJson("/api2/clientversion/check" + query, {{"version", "1.0.0"}}).status, 200);
    // A new login leaves the earlier token valid again.
    const std::string another = login();
    EXPECT_NE(another, token);
    EXPECT_EQ(folders().asJson(), noFolders);
    for (const json& entry : control("GET", "/_control/log")) {
        EXPECT_NE(entry["path"], "/api2/auth/logout") << "the log starts again at the reset";
    }
}

// A reset that reads a content folder without a user ends that user's sessions: his token opens nothing any more,
// while the users that are still there keep theirs.
TEST_F(EmulatorSessionTest, AResetRevokesTheTokensOfTheUsersItRemoved) {
    const std::string removed = login();
    const Reply other = call("GET", "/api2/auth/loginv2", {}, {}, loginHeaders(kSlashUserName, kSlashPassword));
    ASSERT_EQ(other.status, 200);
    const std::string kept = other.asJson().value("token", std::string());
    ASSERT_FALSE(kept.empty()) << other.body;
    const auto folders = [this](const std::string& token) {
        return getJson("/api2/favorite/folders?token=" + token + "&locale=" + kLocale);
    };
    ASSERT_TRUE(folders(removed).asJson().is_object());

    QFile file(m_dir.filePath(QStringLiteral("content.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    json content = json::parse(file.readAll().toStdString());
    file.close();
    json& users = content["users"];
    users.erase(std::remove_if(users.begin(), users.end(), [](const json& user) { return user["id"] == kUserId; }),
                users.end());
    writeFile(QStringLiteral("content.json"), content.dump(2));
    control("POST", "/_control/reset");

    EXPECT_EQ(folders(removed).body, "") << "the removed user's token opens nothing";
    EXPECT_TRUE(folders(kept).asJson().is_object()) << "the user still there keeps his session";
}

// A fault that answers instead of the route still takes the request's body first: a client in the middle of a
// large upload gets the fault's answer, where an unread body would reset the connection under it, and the
// connection then takes the next request as a request, not as the rest of the upload.
TEST_F(EmulatorSessionTest, AFaultAnswersAnUploadOnlyAfterTakingItsBody) {
    const std::string token = login();
    // Far more than the kernel buffers of a loopback connection take in while nobody reads.
    const std::string upload(24 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        json fault;
        std::string method;
        bool multipart;  // a lead photo, as the app uploads it; else a JSON body
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"status", {{"kind", "status"}, {"status", 503}}, "POST", false, 503, ""},
        {"empty body", {{"kind", "empty"}}, "POST", false, 200, ""},
        {"given body",
         {{"kind", "body"}, {"status", 409}, {"body", R"({"error":"busy"})"}},
         "POST",
         false,
         409,
         R"({"error":"busy"})"},
        {"status to a PUT", {{"kind", "status"}, {"status", 502}}, "PUT", false, 502, ""},
        {"status to a DELETE with a body", {{"kind", "status"}, {"status", 502}}, "DELETE", false, 502, ""},
        {"status to a photo upload", {{"kind", "status"}, {"status", 500}}, "POST", true, 500, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.multipart ? "/api2/vsLeadscanContacts/addPhoto/1" : "/api2/favorite/folders";
        control("DELETE", "/_control/log");
        json fault = c.fault;
        fault["method"] = c.method;
        fault["path"] = path;
        fault["times"] = 1;
        control("POST", "/_control/faults", fault);

        httplib::Client client("127.0.0.1", m_port);
        client.set_keep_alive(true);
        const std::string target = path + "?token=" + token;
        const httplib::Result answer = c.multipart ? client.Post(target, {{"photo", upload, "photo.jpg", "image/jpeg"}})
                                       : c.method == "PUT"    ? client.Put(target, upload, "application/json")
                                       : c.method == "DELETE" ? client.Delete(target, upload, "application/json")
                                                              : client.Post(target, upload, "application/json");
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.body);
        const httplib::Result next = client.Get("/api2/version");
        ASSERT_TRUE(next) << httplib::to_string(next.error());
        EXPECT_EQ(next->status, 200);

        // The log names the request as the client sent it.
        const json log = control("GET", "/_control/log");
        const auto entry = std::find_if(log.begin(), log.end(),
                                        [&path](const json& logged) { return logged.value("path", "") == path; });
        ASSERT_NE(entry, log.end());
        EXPECT_EQ((*entry)["method"], c.method);
        // httplib keeps a multipart body as its parts, which the log leaves out.
        EXPECT_EQ((*entry)["bodySize"], c.multipart ? 0u : upload.size());
        EXPECT_EQ((*entry)["status"], c.status);
    }
    // The routes never ran: no folder was made and no photo kept.
    const json userData = control("GET", "/_control/userdata");
    EXPECT_TRUE(userData["favoriteFolders"].empty());
    EXPECT_TRUE(userData["contacts"].empty());
}

// The answers that test the client's limits: a huge answer made while it is sent (announced or chunked, with any
// status), and a cut one that ends without a length by closing the connection.
TEST_F(EmulatorSessionTest, HugeAndLengthlessAnswers) {
    struct Case {
        const char* name;
        json fault;
        int status;
        std::size_t size;
        std::string contentLength;  // empty: none
        bool chunked;
    };
    const std::vector<Case> cases = {
        {"huge, announced", {{"kind", "huge"}, {"bytes", 100000}}, 200, 100000, "100000", false},
        {"huge, chunked", {{"kind", "huge"}, {"bytes", 100000}, {"length", false}}, 200, 100000, "", true},
        {"huge error", {{"kind", "huge"}, {"bytes", 3000}, {"status", 503}}, 503, 3000, "3000", false},
        {"cut without a length", {{"kind", "cut"}, {"bytes", 5}, {"length", false}}, 200, 5, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = c.fault;
        fault["path"] = "/api2/version";
        fault["times"] = 1;
        control("POST", "/_control/faults", fault);
        httplib::Client client("127.0.0.1", m_port);
        const httplib::Result result = client.Get("/api2/version", {{"Accept-Encoding", "identity"}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body.size(), c.size);
        EXPECT_EQ(result->get_header_value("Content-Length"), c.contentLength);
        EXPECT_EQ(result->get_header_value("Transfer-Encoding") == "chunked", c.chunked);
        if (c.fault["kind"] == "huge") {
            EXPECT_EQ(result->body.rfind(R"({"items":[{"id":"1001",)", 0), 0u);
        } else {
            EXPECT_EQ(result->body, "{\"ver");
        }
    }
}

// A huge answer in a content coding is made compressed as it is sent: what goes over the wire is a small fraction of
// what it decodes to, the size the fault names, as a hostile server's would be.
TEST_F(EmulatorSessionTest, ACompressedHugeAnswerDecodesToItsSizeFromAFractionOfIt) {
    constexpr std::size_t kDecoded = 4 * 1024 * 1024 + 17;
    for (const char* coding : {"gzip", "deflate"}) {
        SCOPED_TRACE(coding);
        control("POST", "/_control/faults",
                {{"path", "/api2/version"}, {"kind", "huge"}, {"bytes", kDecoded}, {"coding", coding}, {"times", 1}});
        httplib::Client client("127.0.0.1", m_port);
        client.set_decompress(false);
        const httplib::Result result = client.Get("/api2/version", {{"Accept-Encoding", "identity"}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Encoding"), coding);
        EXPECT_EQ(result->get_header_value("Transfer-Encoding"), "chunked");
        EXPECT_LT(result->body.size(), kDecoded / 200);
        // 32 over the window bits reads a gzip or a zlib stream.
        z_stream stream{};
        ASSERT_EQ(inflateInit2(&stream, 15 + 32), Z_OK);
        std::string decoded(kDecoded + 1, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(result->body.data()));
        stream.avail_in = uInt(result->body.size());
        stream.next_out = reinterpret_cast<Bytef*>(decoded.data());
        stream.avail_out = uInt(decoded.size());
        EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
        decoded.resize(stream.total_out);
        inflateEnd(&stream);
        EXPECT_EQ(decoded.size(), kDecoded);
        EXPECT_EQ(decoded.rfind(R"({"items":[{"id":"1001",)", 0), 0u);
    }
    EXPECT_EQ(call("POST", "/_control/faults",
                   json({{"path", "/api2/version"}, {"kind", "huge"}, {"coding", "br"}}).dump(), "application/json")
                  .status,
              400);
}

// A throttled answer is the route's answer, whole and announced, sent no faster than its rate: a slow line that keeps
// delivering. A rate must be a whole number above zero.
TEST_F(EmulatorSessionTest, AThrottledAnswerArrivesWholeAtItsRate) {
    const std::string token = login();
    constexpr std::size_t kRate = 40;
    control("POST", "/_control/faults",
            {{"path", "/files/101/pricelist.pdf"}, {"kind", "throttle"}, {"bytesPerSecond", kRate}, {"times", 1}});
    EXPECT_EQ(control("GET", "/_control/faults")[0]["bytesPerSecond"], kRate);
    const auto started = std::chrono::steady_clock::now();
    const Reply reply = getJson("/files/101/pricelist.pdf?token=" + token);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kPdfBytes);
    // Every piece but the first waits its turn: a lower bound the pacing guarantees, however busy the machine.
    const std::size_t piece = std::max<std::size_t>(1, kRate / 10);
    EXPECT_GE(took, std::chrono::duration<double>(double(kPdfBytes.size() - piece) / double(kRate)));
    // The log tells the size of the answer, not of what had gone out when it was logged.
    const json log = control("GET", "/_control/log");
    const auto logged = std::find_if(log.begin(), log.end(),
                                     [](const json& entry) { return entry["path"] == "/files/101/pricelist.pdf"; });
    ASSERT_NE(logged, log.end());
    EXPECT_EQ((*logged)["responseSize"], kPdfBytes.size());

    for (const json& rate : {json(), json(0), json(-5), json(2.5), json("fast")}) {
        SCOPED_TRACE(rate.dump());
        json fault = {{"path", "/files/.*"}, {"kind", "throttle"}};
        if (!rate.is_null()) {
            fault["bytesPerSecond"] = rate;
        }
        EXPECT_EQ(call("POST", "/_control/faults", fault.dump(), "application/json").status, 400);
    }
    EXPECT_TRUE(control("GET", "/_control/faults").empty());
}

// A server that stops does not wait for a throttled answer to trickle out.
TEST_F(EmulatorSessionTest, AStoppingServerEndsAThrottledAnswer) {
    const std::string token = login();
    // A byte a second: the whole answer would take most of a minute.
    control("POST", "/_control/faults",
            {{"path", "/files/101/pricelist.pdf"}, {"kind", "throttle"}, {"bytesPerSecond", 1}, {"times", 1}});
    httplib::Client other("127.0.0.1", m_port);
    std::future<httplib::Result> slow = std::async(
        std::launch::async, [&other, &token] { return other.Get("/files/101/pricelist.pdf?token=" + token); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!control("GET", "/_control/faults").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    m_server->stop();
    ASSERT_EQ(slow.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const httplib::Result result = slow.get();
    EXPECT_TRUE(!result || result->body.size() < kPdfBytes.size());
}

// A held request is answered only when the test lets it go: by clearing the faults, or by stopping the server,
// which must not wait for the held answer for ever.
TEST_F(EmulatorSessionTest, AHeldAnswerWaitsUntilTheFaultsAreClearedOrTheServerStops) {
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "released by a stop" : "released by clearing the faults");
        control("DELETE", "/_control/log");
        control("POST", "/_control/faults", {{"path", "/api2/version"}, {"kind", "hold"}, {"times", 1}});
        httplib::Client other("127.0.0.1", m_port);
        std::future<httplib::Result> held =
            std::async(std::launch::async, [&other] { return other.Get("/api2/version"); });
        // The fault is gone from the list once the request took it, and from then on the request is held.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!control("GET", "/_control/faults").empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(control("GET", "/_control/faults").empty());
        EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        for (const json& entry : control("GET", "/_control/log")) {
            EXPECT_NE(entry["path"], "/api2/version") << "a held request is logged when it is answered";
        }
        if (!byStop) {
            control("DELETE", "/_control/faults");
            const httplib::Result answer = held.get();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200);
        } else {
            m_server->stop();
            ASSERT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }
    }
}

}  // namespace
