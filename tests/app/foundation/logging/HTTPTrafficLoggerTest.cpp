/*
 * Checks what HTTPTrafficLogger writes when requests start and finish at each level, and that
 * credentials in URLs, headers and bodies never reach the log. The fixture routes logging to a
 * rolling file sink in a temporary directory with QVLogFormatter. lines() flushes that file and
 * parses it back into a level letter and message text, so each test asserts on exactly what was
 * written. The static helpers printableUrl, bodyToPrintForRequest and objectToPrintForResponse are
 * checked directly. The last tests attach the logger to a real HttpClient to check attaching and
 * detaching.
 */
#include "app/foundation/logging/HTTPTrafficLogger.h"
#include "app/foundation/logging/QVLogFormatter.h"
#include "app/foundation/settings/SettingsManager.h"
#include "platform/log/RollingFileSink.h"
#include "platform/net/HttpClient.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One parsed log line: the level letter from the first bracket and the message after the
// line-number tag.
struct Line {
    QChar level;
    QString text;
};

// Builds a request record with a fixed id of 7; headers and body are optional.
net::RequestRecord request(const char* method, const char* url, net::HeaderList headers = {}, QByteArray body = {}) {
    net::RequestRecord record;
    record.id = 7;
    record.method = method;
    record.url = QUrl(QString::fromUtf8(url));
    record.headers = std::move(headers);
    record.body = std::move(body);
    return record;
}

// A set error makes the logger write an error line instead of a plain response line at levels 1 to
// 4.
net::ResponseRecord response(int status, std::chrono::milliseconds duration, QByteArray body = {},
                             std::optional<Error> error = std::nullopt) {
    net::ResponseRecord record;
    record.status = status;
    record.duration = duration;
    record.body = std::move(body);
    record.error = std::move(error);
    return record;
}

class HTTPTrafficLoggerTest : public ::testing::Test {
protected:
    // The sink must be installed before the test's first log call. TearDown detaches it before the
    // fixture is destroyed and m_dir removes the directory.
    void SetUp() override {
        m_sink = std::make_shared<logging::RollingFileSink>(m_dir.path());
        logging::setLineFormatter(*m_sink, QVLogFormatter());
        logging::setSinks({m_sink});
    }
    void TearDown() override { logging::setSinks({}); }

    // The message text of every line written so far, with its level letter.
    std::vector<Line> lines() {
        // Flushes first, so buffered lines are in the file before it is read.
        logging::flush();
        const QString contents = testsupport::readTextFile(m_sink->currentLogFile());
        // Matches "<prefix> - [L][<anything>][Line N] <message>": group 1 is the level letter and
        // group 2 the message, and any line that does not match fails the test.
        static const QRegularExpression pattern(QStringLiteral(R"(^.* - \[(\w)\]\[[^\]]*\]\[Line \d+\] (.*)$)"));
        std::vector<Line> result;
        for (const QString& line : contents.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = pattern.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            result.push_back({match.captured(1).at(0), match.captured(2)});
        }
        return result;
    }
    // Joins all messages with newlines, so one search covers every written line.
    QString allText() {
        QString text;
        for (const Line& line : lines()) {
            text += line.text + QLatin1Char('\n');
        }
        return text;
    }

    // Declared before the sink and the logger, so the directory is destroyed after both.
    QTemporaryDir m_dir;
    std::shared_ptr<logging::RollingFileSink> m_sink;
    HTTPTrafficLogger m_logger;
};

TEST_F(HTTPTrafficLoggerTest, ANewLoggerWritesShortLines) {
    EXPECT_EQ(m_logger.level(), HTTPTrafficLogger::kLevelShort);
    const auto get = request("GET", "https://content.example/api/files?page=2");
    m_logger.requestStarted(get);
    m_logger.requestFinished(get, response(200, 250ms, "{\"files\":[]}"));
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].level, QLatin1Char('I'));
    EXPECT_EQ(written[0].text, QStringLiteral("GET 'https://content.example/api/files?page=2'"));
    EXPECT_EQ(written[1].level, QLatin1Char('I'));
    EXPECT_EQ(written[1].text, QStringLiteral("200 'https://content.example/api/files?page=2' [0.2500 s]"));
}

// At level off, even a failed response writes nothing.
TEST_F(HTTPTrafficLoggerTest, LevelZeroWritesNothing) {
    m_logger.setLevel(HTTPTrafficLogger::kLevelOff);
    const auto get = request("GET", "https://content.example/a");
    m_logger.requestStarted(get);
    m_logger.requestFinished(get, response(200, 10ms));
    m_logger.requestFinished(get, response(500, 10ms, {}, Error(QStringLiteral("net"), 1001, QStringLiteral("x"))));
    EXPECT_TRUE(lines().empty());
}

// Full lines add the headers in their given order and the body. The form body is decoded, with "+"
// and %20 both becoming spaces, and listed in sorted key order; 1234ms prints as 1.2340 s.
TEST_F(HTTPTrafficLoggerTest, FullLinesCarryHeadersAndBodies) {
    m_logger.setLevel(HTTPTrafficLogger::kLevelFull);
    const auto post = request("POST", "https://content.example/api/note",
                              {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "*/*"}},
                              "title=Two+words%20here&kind=memo&empty=");
    m_logger.requestStarted(post);
    net::ResponseRecord answer = response(201, 1234ms, "{\"id\":5}");
    answer.headers = {{"Content-Type", "application/json"}};
    m_logger.requestFinished(post, answer);
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].text, QStringLiteral("POST 'https://content.example/api/note': "
                                              "{Content-Type: application/x-www-form-urlencoded, Accept: */*} "
                                              "{empty: , kind: memo, title: Two words here}"));
    EXPECT_EQ(written[1].text, QStringLiteral("201 'https://content.example/api/note' [1.2340 s]: "
                                              "{Content-Type: application/json} {\"id\":5}"));
}

// An empty body prints empty, and JSON and plain text pass through. A form is percent-decoded and
// keeps the last of repeated keys, so a=1&a=2 gives a: 2. A password value is redacted in both
// forms and JSON, and JSON keys come out sorted.
TEST_F(HTTPTrafficLoggerTest, PrintableBodies) {
    struct Case {
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"{\"name\":\"a b\"}", "{\"name\":\"a b\"}"},
        {"plain text", "plain text"},
        {"a=1&a=2&b=%C3%A4", "{a: 2, b: \xC3\xA4}"},
        {"user=anna&password=hunter2", "{password: <redacted>, user: anna}"},
        {"{\"user\":\"anna\",\"password\":\"hunter2\"}", "{\"password\":\"<redacted>\",\"user\":\"anna\"}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPTrafficLogger::bodyToPrintForRequest(request("POST", "https://h/", {}, c.body)).toStdString(),
                  std::string(c.expected))
            << c.body;
    }
}

// A JSON body is redacted by its keys, whatever its secrets hold: read as a form, a token with "=" and "&" in it
// would split into made-up field names that carry its pieces.
TEST_F(HTTPTrafficLoggerTest, JsonBodiesAreRedactedAsJsonAndFormsAsForms) {
    m_logger.setLevel(HTTPTrafficLogger::kLevelFull);
    const net::HeaderList jsonType = {{"Content-Type", "application/json"}};
    // The type is matched without regard to case and to parameters after ";".
    const net::HeaderList jsonWithCharset = {{"Content-Type", "Application/JSON; charset=utf-8"}};
    const net::HeaderList form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    struct Case {
        const char* name;
        net::HeaderList headers;
        QByteArray body;
        const char* expected;
    };
    // Nested objects and arrays are walked. A credential key hides a whole object value, and
    // declared JSON that fails to parse is replaced as a whole instead of being read as a form.
    const Case cases[] = {
        {"login", jsonType, R"({"username":"anna","password":"Pa=ss&wo=rd-SECRET1","token":"tok=en&SECRET2=="})",
         R"({"password":"<redacted>","token":"<redacted>","username":"anna"})"},
        {"declared with parameters", jsonWithCharset, R"({"token":"a=b&SECRET3"})", R"({"token":"<redacted>"})"},
        {"undeclared, told apart by parsing",
         {},
         R"({"user":"anna","password":"x=y&SECRET4"})",
         R"({"password":"<redacted>","user":"anna"})"},
        {"nested objects and arrays", jsonType,
         R"({"session":{"items":[{"accessToken":"=SECRET5&"}],"name":"n=1&m=2"},"appSecret":"SECRET6"})",
         R"({"appSecret":"<redacted>","session":{"items":[{"accessToken":"<redacted>"}],"name":"n=1&m=2"}})"},
        {"a whole object under a credential key", jsonType, R"({"token":{"value":"SECRET7=&"}})",
         R"({"token":"<redacted>"})"},
        {"declared JSON that does not parse", jsonType, R"({"token":"SECRET8=&")", "<redacted>"},
        {"a form", form, "user=anna&password=SECRET9%3D%26x&note=a%3Db",
         "{note: a=b, password: <redacted>, user: anna}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const net::RequestRecord record = request("POST", "https://content.example/api2/auth/login", c.headers, c.body);
        EXPECT_EQ(HTTPTrafficLogger::bodyToPrintForRequest(record).toStdString(), std::string(c.expected));
        // At full level the body is also written to the log, so the search below covers both the
        // direct call and the written lines.
        m_logger.requestStarted(record);
    }
    const QString text = allText();
    // Fragments of the secrets, including the pieces a form reading would split out at "=" and
    // "&".
    for (const char* secret : {"SECRET", "Pa=ss", "wo=rd", "tok=en", "a=b&", "x=y", "=SECRET", "SECRET5&"}) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << secret << "\n" << text.toStdString();
    }
}

// Bodies nested past what a log line needs are masked below that depth instead of walked level by level.
TEST_F(HTTPTrafficLoggerTest, DeeplyNestedJsonBodiesStayBounded) {
    const int depth = 1000;  // inside what the JSON reader accepts
    const QByteArray body = QByteArray(depth, '[') + R"({"token":"SECRET=&"})" + QByteArray(depth, ']');
    // The outer brackets print as they are, while the token deep inside does not appear.
    const QString printed = HTTPTrafficLogger::bodyToPrintForRequest(
        request("POST", "https://content.example/x", {{"Content-Type", "application/json"}}, body));
    EXPECT_FALSE(printed.contains(QStringLiteral("SECRET")));
    EXPECT_TRUE(printed.startsWith(QStringLiteral("[[[")));
}

// At each of levels 1 to 4 the two failures become E lines of the form "[Error] METHOD 'url'
// (status) [secs]: Error[code]: message", with the status taken from the response: 8 errors in
// all. Level 5 writes none.
TEST_F(HTTPTrafficLoggerTest, FailuresAreErrorLinesAtLevelsOneToFour) {
    const auto get = request("GET", "https://content.example/api/sync");
    const Error serverError(QStringLiteral("net"), 1001, QStringLiteral("Server error"), 500);
    const Error transportError(QStringLiteral("net"), 1, QStringLiteral("Connection refused"));
    for (unsigned level : {1u, 2u, 3u, 4u}) {
        m_logger.setLevel(level);
        m_logger.requestFinished(get, response(500, 100ms, "oops", serverError));
        m_logger.requestFinished(get, response(0, 5ms, {}, transportError));
        // Levels above the two known ones report only failures.
        m_logger.requestStarted(get);
        m_logger.requestFinished(get, response(200, 5ms));
    }
    m_logger.setLevel(5);
    m_logger.requestFinished(get, response(500, 100ms, "oops", serverError));
    const auto written = lines();
    std::vector<QString> errors;
    for (const Line& line : written) {
        if (line.level == QLatin1Char('E')) {
            errors.push_back(line.text);
        }
    }
    ASSERT_EQ(errors.size(), 8u);
    // At each level, errors alternate between server and transport, in the order they were sent.
    for (size_t i = 0; i < errors.size(); i += 2) {
        EXPECT_EQ(errors[i], QStringLiteral("[Error] GET 'https://content.example/api/sync' (500) [0.1000 s]: "
                                            "Error[1001]: Server error"));
        EXPECT_EQ(errors[i + 1], QStringLiteral("[Error] GET 'https://content.example/api/sync' (0) [0.0050 s]: "
                                                "Error[1]: Connection refused"));
    }
    // Level 1 and 2 also log the successful request's start and end.
    EXPECT_EQ(written.size(), 8u + 4u);
}

// Path segments after login/<user>/ and after register/<device>/ are redacted. So are the token
// query value, the Authorization and X-App-Secret headers, and credential keys in request and
// response bodies, while device-1 and page=1 stay.
TEST_F(HTTPTrafficLoggerTest, NoCredentialReachesTheLog) {
    m_logger.setLevel(HTTPTrafficLogger::kLevelFull);
    const auto login = request("GET", "https://content.example/api/auth/login/anna/pw-Hunter2/device-1/usersecret-9");
    const auto registration = request("POST", "https://content.example/api/auth/register/device-1/usersecret-9");
    const auto withToken = request("GET", "https://content.example/api/files?token=tok-abc123&page=1",
                                   {{"Authorization", "Bearer tok-abc123"}, {"X-App-Secret", "appsecret-42"}},
                                   "{\"password\":\"pw-Hunter2\",\"nested\":{\"token\":\"tok-abc123\"}}");
    for (const auto& record : {login, registration, withToken}) {
        m_logger.requestStarted(record);
        m_logger.requestFinished(record, response(200, 1ms, "{\"token\":\"tok-abc123\",\"secret\":\"usersecret-9\"}"));
    }
    // After switching to short level, both a start line and a failed finish still go through URL
    // redaction.
    m_logger.setLevel(HTTPTrafficLogger::kLevelShort);
    m_logger.requestStarted(login);
    m_logger.requestFinished(withToken,
                             response(401, 1ms, {}, Error(QStringLiteral("net"), 1001, QStringLiteral("no"))));

    const QString text = allText();
    for (const char* secret : {"pw-Hunter2", "usersecret-9", "tok-abc123", "appsecret-42", "Bearer"}) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << secret << "\n" << text.toStdString();
    }
    EXPECT_TRUE(
        text.contains(QStringLiteral("GET 'https://content.example/api/auth/login/anna/<redacted>/device-1/"
                                     "<redacted>'\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/api/auth/register/device-1/<redacted>'")));
    EXPECT_TRUE(text.contains(QStringLiteral("page=1")));
    EXPECT_TRUE(text.contains(QStringLiteral("device-1")));
}

// Percent-encoding is kept, and the password is dropped from the user info while the user and port
// stay. The segment after login/<user>/ is redacted only when one is present, and the accessToken
// and app_secret query values are redacted.
TEST_F(HTTPTrafficLoggerTest, PrintableUrls) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h/files/a%20b?q=x%26y", "https://h/files/a%20b?q=x%26y"},
        {"https://user:pw@h:8443/p", "https://user@h:8443/p"},
        {"https://h/auth/login/u", "https://h/auth/login/u"},
        {"https://h/auth/login/u/p", "https://h/auth/login/u/<redacted>"},
        {"https://h/x?accessToken=1&app_secret=2&n=3", "https://h/x?accessToken=<redacted>&app_secret=<redacted>&n=3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPTrafficLogger::printableUrl(QUrl(QString::fromUtf8(c.url))).toStdString(),
                  std::string(c.expected));
    }
}

// The predicate returns true for requests to skip, and a skipped request writes nothing, even when
// it fails.
TEST_F(HTTPTrafficLoggerTest, FilteredRequestsAreNotLogged) {
    m_logger.setFilterPredicate(
        [](const net::RequestRecord& record) { return record.url.path().endsWith(QLatin1String(".png")); });
    const auto cover = request("GET", "https://h/cover.png");
    m_logger.requestStarted(cover);
    m_logger.requestFinished(cover, response(500, 1ms, {}, Error(QStringLiteral("net"), 1001, QStringLiteral("x"))));
    EXPECT_TRUE(lines().empty());
}

// Settings load from the default settings file: true gives full level and false gives off. Since
// lines() counts the whole file, the count staying at 1 shows that the start at level off wrote
// nothing.
TEST_F(HTTPTrafficLoggerTest, TheLevelFollowsTheSetting) {
    SettingsManager settings({buildpaths::resources() + QStringLiteral("/DefaultSettings.plist"), QString(), {}});
    const auto get = request("GET", "https://h/a");
    const auto logOne = [&] {
        m_logger.requestStarted(get);
        return lines().size();
    };

    settings.writeSettingInGroup(settingkeys::kLogGroup, settingkeys::kLogHttpTraffic, true);
    m_logger.applySetting(settings);
    EXPECT_EQ(m_logger.level(), HTTPTrafficLogger::kLevelFull);
    EXPECT_EQ(logOne(), 1u);

    settings.writeSettingInGroup(settingkeys::kLogGroup, settingkeys::kLogHttpTraffic, false);
    m_logger.applySetting(settings);
    EXPECT_EQ(m_logger.level(), HTTPTrafficLogger::kLevelOff);
    EXPECT_EQ(logOne(), 1u);

    // The setting maps true to 1 and false to 0, the values checked above as kLevelFull and
    // kLevelOff.
    EXPECT_EQ(HTTPTrafficLogger::levelForSetting(true), 1u);
    EXPECT_EQ(HTTPTrafficLogger::levelForSetting(false), 0u);
}

// Nothing is sent to this client. Starting twice still leaves the logger logging, and stopping and
// restarting both work. A second logger that is attached and then destroyed does not end the first
// one's logging.
TEST_F(HTTPTrafficLoggerTest, StartsAndStopsObservingAClient) {
    net::HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    EXPECT_FALSE(m_logger.isLogging());
    m_logger.startLogging(client);
    m_logger.startLogging(client);
    EXPECT_TRUE(m_logger.isLogging());
    m_logger.stopLogging();
    EXPECT_FALSE(m_logger.isLogging());
    m_logger.startLogging(client);
    // Destroying the logger must leave the client without a dangling observer; the fixture's logger
    // outlives this client, so a second logger shows it.
    {
        HTTPTrafficLogger scoped;
        scoped.startLogging(client);
    }
    EXPECT_TRUE(m_logger.isLogging());
}

TEST_F(HTTPTrafficLoggerTest, StartingTwiceDoesNotDoubleTheLines) {
    // A port that was just free and is closed again refuses the connection at once, without a network.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    // The client points at the closed port, so the request fails with status 0.
    net::HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    m_logger.startLogging(client);
    m_logger.startLogging(client);
    bool finished = false;
    net::Request get;
    get.path = QStringLiteral("api/ping");
    // Waits up to 10 s for the callback. With the logger started twice, exactly one start line and
    // one E line must appear.
    client.send(get, [&](const net::Result&) { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    const auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].text, QStringLiteral("GET 'http://127.0.0.1:%1/api/ping'").arg(port));
    EXPECT_EQ(written[1].level, QLatin1Char('E'));
    EXPECT_TRUE(
        written[1].text.startsWith(QStringLiteral("[Error] GET 'http://127.0.0.1:%1/api/ping' (0) [").arg(port)))
        << written[1].text.toStdString();
    // Detaches while the client still exists.
    m_logger.stopLogging();
}

// sharedLogger returns the same object on every call.
TEST(HTTPTrafficLoggerShared, IsOneInstance) {
    EXPECT_EQ(&HTTPTrafficLogger::sharedLogger(), &HTTPTrafficLogger::sharedLogger());
}

}  // namespace

// A body that is no text (a cover image, a PDF, bytes that are no UTF-8) is written as its type and length; text
// bodies, also under a type the log does not know, are written as before.
TEST(HTTPTrafficLoggerBodies, BinaryBodiesAreWrittenAsTheirTypeAndLength) {
    // 16 leading bytes followed by 100 zero bytes, 116 in all.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(100, '\0');
    struct Case {
        const char* name;
        const char* type;  // the Content-Type header, none when empty
        QByteArray body;
        QString expected;
    };
    // A declared type other than text or JSON prints as type and length even when the content is
    // readable. Text that is not valid UTF-8 prints as its declared type and length, and valid
    // text with a charset parameter is decoded.
    const std::vector<Case> cases = {
        {"a PNG", "image/png", png, QStringLiteral("<image/png, 116 bytes>")},
        {"a PNG without a type", "", png, QStringLiteral("<binary, 116 bytes>")},
        {"a PDF that reads as text", "application/pdf", "%PDF-1.4\n%%EOF\n",
         QStringLiteral("<application/pdf, 15 bytes>")},
        {"bytes that are no UTF-8", "text/plain", "caf\xe9", QStringLiteral("<text/plain, 4 bytes>")},
        {"text", "text/plain; charset=utf-8", "caf\xc3\xa9 ok", QStringLiteral("caf\u00e9 ok")},
        {"JSON", "application/json", R"({"a":1})", QStringLiteral(R"({"a":1})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::HeaderList headers;
        // An empty type string adds no Content-Type header.
        if (*c.type) {
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(c.type)));
        }
        net::ResponseRecord answer = response(200, 1ms, c.body);
        answer.headers = headers;
        // Response and request bodies follow the same rule and must print alike.
        EXPECT_EQ(HTTPTrafficLogger::objectToPrintForResponse(answer).toStdString(), c.expected.toStdString());
        EXPECT_EQ(
            HTTPTrafficLogger::bodyToPrintForRequest(request("POST", "https://h/x", headers, c.body)).toStdString(),
            c.expected.toStdString());
    }
}
