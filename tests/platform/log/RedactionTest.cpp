#include "platform/log/Redaction.h"

#include <gtest/gtest.h>

TEST(Redaction, MasksCredentialsAndLeavesTheRestAlone) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"GET https://cms.example/api2/file/list?token=abc&locale=7",
         "GET https://cms.example/api2/file/list?token=<redacted>&locale=7"},
        {"https://cms.example/f.pdf?token=abc", "https://cms.example/f.pdf?token=<redacted>"},
        {"url=/x?locale=1&token=abc#frag", "url=/x?locale=1&token=<redacted>#frag"},
        {"username=anna&password=hunter2&remember=1", "username=anna&password=<redacted>&remember=1"},
        {"Authorization: Basic YW5uYTpodW50ZXIy", "Authorization: <redacted>"},
        {"headers: {X-App-Secret: s3cr3t}", "headers: {X-App-Secret: <redacted>"},
        {R"({"user":"anna","password":"hun\"ter2","token":"abc"})",
         R"({"user":"anna","password":"<redacted>","token":"<redacted>"})"},
        {R"({"login_secret": "xyz", "pushToken": 12345, "n": 1})",
         R"({"login_secret": "<redacted>", "pushToken": <redacted>, "n": 1})"},
        {R"({"Authorization":"Bearer q"})", R"({"Authorization":"<redacted>"})"},
        // A line cut off inside a credential's value: what follows the key is the secret.
        {R"({"user":"anna","token":"abc\"de)", R"({"user":"anna","token":"<redacted>")"},
        {"Proxy-Authorization:\tBasic abc\nnext line", "Proxy-Authorization:\t<redacted>\nnext line"},
        {"(appToken=abc) x.secret_key=1;b=2", "(appToken=<redacted>) x.secret_key=<redacted>;b=2"},
        {"a/btoken=abc, \"token\" : \"x\"", "a/btoken=abc, \"token\" : \"<redacted>\""},
        {"Imported 12 files for locale de", "Imported 12 files for locale de"},
        {"The token expired, logging in again", "The token expired, logging in again"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logging::redact(QString::fromUtf8(c.input)).toStdString(), std::string(c.expected)) << c.input;
    }
}

// Long runs of credential words, keys that never close and parameters without a value end are scanned once: each
// of these texts (of a size that took the former expressions minutes) comes back masked where it should be.
TEST(Redaction, HostileRunsAreMaskedWhereTheyShouldBe) {
    const QString words = QStringLiteral("tokenpassword").repeated(40000);
    EXPECT_EQ(logging::redact(words), words);
    const QString keys = QStringLiteral("\"token ").repeated(40000);
    EXPECT_EQ(logging::redact(keys), keys);
    const QString parameter = QStringLiteral("token=") + QStringLiteral("x").repeated(500000);
    EXPECT_EQ(logging::redact(parameter), QStringLiteral("token=<redacted>"));
    const QString members = QStringLiteral(R"({"token":"a"},)").repeated(40000);
    EXPECT_EQ(logging::redact(members), QStringLiteral(R"({"token":"<redacted>"},)").repeated(40000));
}
