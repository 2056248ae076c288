// The readers of the login, account, lead, favourite and share answers, on answers of every shape the server could
// send: what each takes, and that anything malformed reads as nothing rather than as a guess.
#include "app/backend/AnswerReaders.h"
#include "platform/net/HttpTypes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// json::parse throws on text that is not JSON, so every answer in the tables below must be valid
// JSON; a malformed answer is modelled by a valid JSON value of the wrong shape.
json parsed(const std::string& text) {
    return json::parse(text);
}

// Only a refused reply carries an Error, which holds the status and body. emptyBody is set only
// for an accepted empty body: reply(200, "", true) has it, reply(404, "", false) does not.
net::Result reply(int status, const QByteArray& body, bool accepted) {
    net::Result result;
    result.response.status = status;
    result.response.body = body;
    if (!accepted) {
        result.error = Error(QStringLiteral("net"), net::kStatusNotAccepted, QStringLiteral("refused"), status, body);
    }
    result.response.emptyBody = accepted && body.isEmpty();
    return result;
}

// The fields the reader should yield for one answer; nullopt means it must yield nothing for that
// field.
struct LoginCase {
    const char* answer;
    std::optional<QString> token;
    std::optional<QString> secret;
    std::optional<qint64> userId;
};

TEST(AnswerReaders, LoginAnswerYieldsTokenSecretAndUserOnlyWhenTheyAreWellFormed) {
    // The table fixes these rules. token and secret need "success" to be the boolean true, and
    // each must be a string. userId is read whatever "success" says: the third case still yields
    // 42. An answer that is not an object yields nothing at all.
    const std::vector<LoginCase> cases = {
        {R"({"success":true,"token":"t1","secret":"s1","userId":"42"})", QStringLiteral("t1"), QStringLiteral("s1"),
         42},
        {R"({"success":true,"token":"t1","secret":null})", QStringLiteral("t1"), std::nullopt, std::nullopt},
        {R"({"success":false,"token":"t1","secret":"s1","userId":"42"})", std::nullopt, std::nullopt, 42},
        {R"({"success":"true","token":"t1"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"token":"t1","secret":"s1"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"success":true,"token":7,"secret":["s"]})", std::nullopt, std::nullopt, std::nullopt},
        {R"([{"success":true,"token":"t1"}])", std::nullopt, std::nullopt, std::nullopt},
        {R"(null)", std::nullopt, std::nullopt, std::nullopt},
        // The user's id follows the rule of every server id: a whole decimal text within range, nothing else.
        {R"({"success":true,"token":"t","userId":42})", QStringLiteral("t"), std::nullopt, std::nullopt},
        {R"({"success":true,"token":"t","userId":"-3"})", QStringLiteral("t"), std::nullopt, -3},
        {R"({"success":true,"token":"t","userId":" 42 "})", QStringLiteral("t"), std::nullopt, std::nullopt},
        {R"({"success":true,"token":"t","userId":"+42"})", QStringLiteral("t"), std::nullopt, std::nullopt},
        {R"({"success":true,"token":"t","userId":"42abc"})", QStringLiteral("t"), std::nullopt, std::nullopt},
        {R"({"success":true,"token":"t","userId":""})", QStringLiteral("t"), std::nullopt, std::nullopt},
        {R"({"success":true,"token":"t","userId":"99999999999999999999"})", QStringLiteral("t"), std::nullopt,
         std::nullopt},
    };
    for (const LoginCase& c : cases) {
        // Labels any failure with the answer text, so a broken row can be told from the others.
        SCOPED_TRACE(c.answer);
        const LoginAnswer read = readLoginAnswer(parsed(c.answer));
        EXPECT_EQ(read.token, c.token);
        EXPECT_EQ(read.secret, c.secret);
        EXPECT_EQ(read.userId, c.userId);
    }
}

// One reply as status, body and whether the transport accepted it, with the maintenance verdict
// expected for it.
struct MaintenanceCase {
    int status;
    const char* body;
    bool accepted;
    bool inMaintenance;
};

TEST(AnswerReaders, MaintenanceReplyCountsOnlyA404OrAFalseFlagAsNoMaintenance) {
    // The rows fix these rules. An accepted object with "maintenance" true or 1 means maintenance,
    // false or 0 means none, and the text "1", a missing key or an array also mean none. An
    // accepted empty or unparsable body counts as maintenance. A refused reply counts as none only
    // for 404; 503 counts as maintenance even with a false flag.
    const std::vector<MaintenanceCase> cases = {
        {200, R"({"maintenance":true})", true, true},
        {200, R"({"maintenance":false})", true, false},
        {200, R"({"maintenance":1})", true, true},
        {200, R"({"maintenance":0})", true, false},
        {200, R"({"maintenance":"1"})", true, false},
        {200, R"({})", true, false},
        {200, R"([true])", true, false},
        {200, "", true, true},
        {200, "not json", true, true},
        {404, "", false, false},
        {503, R"({"maintenance":false})", false, true},
        {500, "", false, true},
    };
    for (const MaintenanceCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        EXPECT_EQ(readMaintenanceReply(reply(c.status, QByteArray(c.body), c.accepted)), c.inMaintenance);
    }
}

TEST(AnswerReaders, MinimumVersionAndServerVersionAnswers) {
    // Only a refused 426 yields (true, body); a refused 500 or an accepted reply yields (false,
    // empty).
    EXPECT_EQ(readMinAppVersionReply(reply(426, "3.2.0", false)), std::make_pair(true, QStringLiteral("3.2.0")));
    EXPECT_EQ(readMinAppVersionReply(reply(500, "3.2.0", false)), std::make_pair(false, QString()));
    EXPECT_EQ(readMinAppVersionReply(reply(200, R"({"success":true})", true)), std::make_pair(false, QString()));

    // A text version is kept as is, a number is turned into text (2 gives "2"), and null or a
    // non-object gives an empty string.
    EXPECT_EQ(readApiVersionAnswer(parsed(R"({"version":"1.0.0"})")), QStringLiteral("1.0.0"));
    EXPECT_EQ(readApiVersionAnswer(parsed(R"({"version":2})")), QStringLiteral("2"));
    EXPECT_EQ(readApiVersionAnswer(parsed(R"({"version":null})")), QString());
    EXPECT_EQ(readApiVersionAnswer(parsed(R"(["1.0.0"])")), QString());
}

TEST(AnswerReaders, LeadAnswersGiveTheItemsAndATextContactId) {
    // The "items" array is returned as is; a missing key or a top level that is not an object
    // gives a null JSON value.
    EXPECT_EQ(readLeadItemsAnswer(parsed(R"({"items":[{"id":1}]})")), parsed(R"([{"id":1}])"));
    EXPECT_TRUE(readLeadItemsAnswer(parsed(R"({"list":[]})")).is_null());
    EXPECT_TRUE(readLeadItemsAnswer(parsed(R"([1,2])")).is_null());

    // A contact id is taken only from whole decimal text; a JSON number, trailing letters or a
    // bare string give nothing.
    EXPECT_EQ(readRegisteredContactID(parsed(R"({"id":"17"})")), 17);
    EXPECT_EQ(readRegisteredContactID(parsed(R"({"id":17})")), std::nullopt);
    EXPECT_EQ(readRegisteredContactID(parsed(R"({"id":"17x"})")), std::nullopt);
    EXPECT_EQ(readRegisteredContactID(parsed(R"("17")")), std::nullopt);
}

TEST(AnswerReaders, CreationAnswersNeedSuccessAndATextId) {
    // Both creation readers need "success" to be the boolean true, so 1 is refused. The favourite
    // id must be decimal text, while the share-link id is kept as whatever text it is, "a-1"
    // included.
    EXPECT_EQ(readCreatedFavoriteID(parsed(R"({"success":true,"id":"5"})")), 5);
    EXPECT_EQ(readCreatedFavoriteID(parsed(R"({"success":true,"id":5})")), std::nullopt);
    EXPECT_EQ(readCreatedFavoriteID(parsed(R"({"success":false,"id":"5"})")), std::nullopt);
    EXPECT_EQ(readCreatedFavoriteID(parsed(R"({"id":"5"})")), std::nullopt);

    EXPECT_EQ(readCreatedShareLinkID(parsed(R"({"success":true,"id":"a-1"})")), QStringLiteral("a-1"));
    EXPECT_EQ(readCreatedShareLinkID(parsed(R"({"success":true,"id":12})")), std::nullopt);
    EXPECT_EQ(readCreatedShareLinkID(parsed(R"({"success":1,"id":"a-1"})")), std::nullopt);

    EXPECT_TRUE(readSucceeded(parsed(R"({"success":true})")));
    EXPECT_FALSE(readSucceeded(parsed(R"({"success":"true"})")));
    EXPECT_FALSE(readSucceeded(parsed(R"([true])")));
}

TEST(AnswerReaders, ShareLinkReadStateIsReadOnlyForANonZeroText) {
    // Only the text "1" reads as read. "0", the number 1, true, other text, a missing key and a
    // non-object all read as unread.
    EXPECT_TRUE(readShareLinkReadState(parsed(R"({"read":"1"})")));
    EXPECT_FALSE(readShareLinkReadState(parsed(R"({"read":"0"})")));
    EXPECT_FALSE(readShareLinkReadState(parsed(R"({"read":1})")));
    EXPECT_FALSE(readShareLinkReadState(parsed(R"({"read":true})")));
    EXPECT_FALSE(readShareLinkReadState(parsed(R"({"read":"yes"})")));
    EXPECT_FALSE(readShareLinkReadState(parsed(R"({})")));
    EXPECT_FALSE(readShareLinkReadState(parsed(R"("1")")));
}

}  // namespace
