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
        {"Imported 12 files for locale de", "Imported 12 files for locale de"},
        {"The token expired, logging in again", "The token expired, logging in again"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logging::redact(QString::fromUtf8(c.input)).toStdString(), std::string(c.expected)) << c.input;
    }
}
