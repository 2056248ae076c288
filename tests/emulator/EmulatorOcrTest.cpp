// The emulator's OCR service over real HTTP: its own port named by the control API, Basic authentication with a
// challenge, the scripted task statuses, the fixture card's XML, faults set through the control API, and a log that
// never shows the credentials.
#include "emulator/generator/BusinessCardFactory.h"
#include "tests/emulator/EmulatorSessionTest.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

namespace emulatortest {
namespace {

using nlohmann::json;

// Builds on the session fixture. SetUp reads the OCR service's state through the control API and
// opens a client on the service's own address.
class EmulatorOcrTest : public EmulatorSessionTest {
protected:
    void SetUp() override {
        EmulatorSessionTest::SetUp();
        // The state gives the service's url and account, and the tests read applicationId and
        // password from it.
        m_state = control("GET", "/_control/ocr");
        const std::string url = m_state.value("url", "");
        ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
        // The service must listen on a loopback port other than the emulator's main one.
        ASSERT_NE(url, "http://127.0.0.1:" + std::to_string(m_port));
        m_ocr = std::make_unique<httplib::Client>(url);
        // A ten-second read timeout keeps a silent service from hanging the test.
        m_ocr->set_read_timeout(10, 0);
    }

    httplib::Headers credentials(const std::string& user, const std::string& password) const {
        const QByteArray pair = QByteArray::fromStdString(user + ":" + password).toBase64();
        return {{"Authorization", "Basic " + pair.toStdString()}};
    }
    // Uses the account read in SetUp. After a control call changes it, only a reset brings the two
    // back into line.
    httplib::Headers account() const {
        return credentials(m_state["applicationId"].get<std::string>(), m_state["password"].get<std::string>());
    }

    // Submits a fixed body for German text with XML export, using whatever Authorization headers
    // are given.
    httplib::Result upload(const httplib::Headers& headers) {
        return m_ocr->Post("/processBusinessCard?language=German&exportFormat=xml", headers, std::string("jpeg bytes"),
                           "application/octet-stream");
    }

    // The leading space keeps a name from matching the end of a longer one: asking for "id" skips
    // ` taskId="..."`. The first match wins, and the result is empty when the attribute is absent.
    static std::string attribute(const std::string& xml, const std::string& name) {
        std::smatch match;
        return std::regex_search(xml, match, std::regex(" " + name + "=\"([^\"]*)\"")) ? match[1].str() : "";
    }

    json m_state;
    std::unique_ptr<httplib::Client> m_ocr;
};

TEST_F(EmulatorOcrTest, ReadsTheCardThroughTheScriptedStatuses) {
    EXPECT_EQ(m_state["applicationId"], "FolioroDemo");
    EXPECT_GE(m_state["password"].get<std::string>().size(), 16u);

    const auto uploaded = upload(account());
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 200);
    EXPECT_EQ(attribute(uploaded->body, "status"), "Submitted");
    const std::string id = attribute(uploaded->body, "id");
    ASSERT_FALSE(id.empty());

    std::vector<std::string> statuses;
    std::string resultUrl;
    // Five polls of the same task, to see the scripted sequence and what follows its end.
    for (int i = 0; i < 5; ++i) {
        const auto reply = m_ocr->Get("/getTaskStatus?taskId=" + id, account());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        statuses.push_back(attribute(reply->body, "status"));
        resultUrl = attribute(reply->body, "resultUrl");
    }
    // The task stays completed once it got there.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Queued", "InProgress", "InProgress", "Completed", "Completed"}));
    // Taken from the last poll: the result sits under the service's url at /result/ followed by
    // the task id.
    ASSERT_EQ(resultUrl, m_state["url"].get<std::string>() + "/result/" + id);

    // The result needs no credentials.
    const auto result = m_ocr->Get("/result/" + id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // The result must equal the XML built from the fixture card.
    EXPECT_EQ(result->body, emulator::businessCardXml(emulator::fixtureBusinessCard()).toStdString());

    // The log has every request of the service, the credentials masked.
    const json log = control("GET", "/_control/log");
    // One upload and five polls make six entries. The unauthenticated result request is not
    // counted.
    int seen = 0;
    for (const json& entry : log) {
        if (entry["path"] == "/processBusinessCard" || entry["path"] == "/getTaskStatus") {
            ++seen;
            // The logged Authorization must differ from the sent one, and the password may appear
            // nowhere in the serialised entry.
            EXPECT_NE(entry["headers"]["Authorization"], account().begin()->second);
            EXPECT_EQ(entry.dump().find(m_state["password"].get<std::string>()), std::string::npos);
        }
    }
    EXPECT_EQ(seen, 6);
}

TEST_F(EmulatorOcrTest, RefusesOtherCredentialsWithAChallenge) {
    // No header, a wrong password, and a wrong user with the right password; each is refused for
    // both upload and polling.
    for (const auto& headers : {httplib::Headers{}, credentials("FolioroDemo", "wrong"),
                                credentials("Someone", m_state["password"].get<std::string>())}) {
        const auto reply = upload(headers);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
        EXPECT_EQ(reply->get_header_value("WWW-Authenticate"), "Basic realm=\"OCR\"");
        const auto status = m_ocr->Get("/getTaskStatus?taskId=task-1", headers);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, 401);
    }
    // Refused uploads must create no task.
    EXPECT_EQ(control("GET", "/_control/ocr")["tasks"], 0);
}

TEST_F(EmulatorOcrTest, FaultsComeFromTheControlApi) {
    struct Case {
        const char* fault;
        int uploadStatus;
        std::vector<std::string> statuses;  // after the upload
        bool wellFormedResult;
    };
    // Each case is one failure mode set through the control API, with the upload status and the
    // poll statuses it scripts.
    const Case cases[] = {
        {"credits", 200, {"NotEnoughCredits", "NotEnoughCredits"}, false},
        {"failed", 200, {"Queued", "InProgress", "InProgress", "ProcessingFailed"}, false},
        {"malformed", 200, {"Queued", "InProgress", "InProgress", "Completed"}, false},
        {"error500", 500, {}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.fault);
        // A reset before each case keeps the previous mode and tasks from carrying over.
        control("POST", "/_control/reset");
        control("POST", "/_control/ocr", {{"fault", test.fault}});
        EXPECT_EQ(control("GET", "/_control/ocr")["fault"], test.fault);
        const auto uploaded = upload(account());
        ASSERT_TRUE(uploaded);
        EXPECT_EQ(uploaded->status, test.uploadStatus);
        // An upload answered with 500 may carry no id, which is harmless because that case polls
        // nothing.
        const std::string id = attribute(uploaded->body, "id");
        for (const std::string& expected : test.statuses) {
            const auto reply = m_ocr->Get("/getTaskStatus?taskId=" + id, account());
            ASSERT_TRUE(reply);
            EXPECT_EQ(attribute(reply->body, "status"), expected);
        }
        // The malformed result is still served with 200, but it is shorter than the full fixture
        // XML.
        if (test.fault == std::string("malformed")) {
            const auto result = m_ocr->Get("/result/" + id);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 200);
            EXPECT_LT(result->body.size(), emulator::businessCardXml(emulator::fixtureBusinessCard()).size());
        }
    }
    // A script of its own, and settings the service refuses.
    control("POST", "/_control/reset");
    control("POST", "/_control/ocr", {{"statuses", {"Queued", "Completed"}}});
    EXPECT_EQ(control("GET", "/_control/ocr")["statuses"], (json{"Queued", "Completed"}));
    // Refused settings: an unknown mode, an empty or unknown status script, an empty password, and
    // a non-string application id; each gets a 400.
    for (const json& refused : {json{{"fault", "sometimes"}}, json{{"statuses", json::array()}},
                                json{{"statuses", {"Done"}}}, json{{"password", ""}}, json{{"applicationId", 7}}}) {
        const Reply reply = postJson("/_control/ocr", refused);
        EXPECT_EQ(reply.status, 400) << refused.dump();
    }
    // A reset brings the defaults back, the service's password included.
    control("POST", "/_control/ocr", {{"password", "changed"}, {"applicationId", "Other"}});
    control("POST", "/_control/reset");
    const json state = control("GET", "/_control/ocr");
    EXPECT_EQ(state["applicationId"], "FolioroDemo");
    EXPECT_EQ(state["password"], m_state["password"]);
    EXPECT_EQ(state["fault"], "none");
}

}  // namespace
}  // namespace emulatortest
