/*
 * Checks the log line layout in two ways: a table of messages formatted directly and compared with
 * exact lines, and real logging macros written through a rolling file sink and read back. The
 * table's expected offsets only hold when the process time zone is Europe/Berlin, so that test
 * stops first if TZ is anything else. The fixture attaches the formatter to a fresh sink in a
 * temporary directory and installs it as the only sink. Tests read the file through contents(),
 * which flushes before reading.
 */
#include "app/foundation/logging/QVLogFormatter.h"
#include "platform/log/RollingFileSink.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Reads the text as wall-clock time in the process time zone, then turns it into a system_clock
// point. For example, "2019-07-01 08:05:09" in Berlin summer time becomes 06:05:09 UTC, and the
// formatter turns that back into local time with +0200.
std::chrono::system_clock::time_point at(const char* localText) {
    const QDateTime local =
        QDateTime::fromString(QString::fromLatin1(localText), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

}  // namespace

TEST(QVLogFormatter, FormatsEveryPartOfTheLine) {
    // The expected lines carry +0100 for March and +0200 for July. Under another zone every case
    // would fail on the offset alone, so this stops early with a clear message.
    ASSERT_EQ(qgetenv("TZ"), QByteArray("Europe/Berlin")) << "these cases are written for Europe/Berlin";
    struct Case {
        const char* time;
        int level;
        const char* file;
        const char* function;
        int line;
        const char* text;
        const char* expected;
    };
    // The file part keeps only the base name without its last suffix: "a/b/Shelf" gives Shelf,
    // "Shelf.test.cpp" gives Shelf.test and "d.h" gives d. The text goes through verbatim, so "%"
    // and "%1" are not substituted, and an empty text still leaves the trailing space.
    const Case cases[] = {
        {"2019-03-01 12:00:00", int(logging::Level::Info), "a/b/Shelf", "f", 12, "x",
         "2019-03-01 12:00:00 +0100 - [I][Shelf f][Line 12] x"},
        {"2019-07-01 08:05:09", int(logging::Level::Error), "/src/app/Sync.cpp", "start", 7, "Error[3]: down",
         "2019-07-01 08:05:09 +0200 - [E][Sync start][Line 7] Error[3]: down"},
        {"2019-03-01 12:00:00", int(logging::Level::Warning), "Shelf.test.cpp", "g", 1, "",
         "2019-03-01 12:00:00 +0100 - [W][Shelf.test g][Line 1] "},
        {"2019-03-01 12:00:00", int(logging::Level::Debug), "d.h", "h", 2, "100% %1 done",
         "2019-03-01 12:00:00 +0100 - [D][d h][Line 2] 100% %1 done"},
        {"2019-03-01 12:00:00", int(logging::Level::Verbose), "v.cpp", "v", 3, "y",
         "2019-03-01 12:00:00 +0100 - [V][v v][Line 3] y"},
        {"2019-03-01 12:00:00", 42, "z.cpp", "z", 4, "unknown level",
         "2019-03-01 12:00:00 +0100 - [(null)][z z][Line 4] unknown level"},
    };
    const QVLogFormatter formatter;
    for (const Case& c : cases) {
        logging::LogMessage message;
        message.time = at(c.time);
        // Case 42 is cast to a value outside the named levels on purpose; the expected line shows
        // such a level printed as "(null)".
        message.level = static_cast<logging::Level>(c.level);
        message.file = QString::fromUtf8(c.file);
        message.function = QString::fromUtf8(c.function);
        message.line = c.line;
        message.text = QString::fromUtf8(c.text);
        EXPECT_EQ(formatter.formatLogMessage(message).toStdString(), std::string(c.expected));
    }
}

class QVLogFormatterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sink = std::make_shared<logging::RollingFileSink>(m_dir.path());
        // The formatter is attached to the sink before the sink is installed, so the first logged
        // line already uses it.
        logging::setLineFormatter(*m_sink, QVLogFormatter());
        logging::setSinks({m_sink});
    }
    // Clearing the sinks stops the global logger from writing to this fixture's sink after the
    // fixture is gone.
    void TearDown() override { logging::setSinks({}); }
    QString contents() {
        // Flushing first makes sure the lines logged so far are in the file before it is read.
        logging::flush();
        return testsupport::readTextFile(m_sink->currentLogFile());
    }

    QTemporaryDir m_dir;
    std::shared_ptr<logging::RollingFileSink> m_sink;
};

TEST_F(QVLogFormatterFileTest, AnInfoLineReadsBackExactly) {
    // This must be exactly one line above the LOG_INFO call. Putting anything between them shifts
    // the expected line number.
    const int line = __LINE__ + 1;
    LOG_INFO(QStringLiteral("Shelf opened with 3 files"));
    // The offset is matched by pattern, since this test does not require a time zone. The function
    // shows as TestBody, the function gtest puts the test code in. The anchors with a single "\n"
    // require the file to hold exactly this one line.
    const QRegularExpression expected(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} - \[I\]\[QVLogFormatterTest TestBody\]\[Line %1\] )"
                       R"(Shelf opened with 3 files\n$)")
            .arg(line));
    const QString text = contents();
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
}

TEST_F(QVLogFormatterFileTest, ALoggedTokenNeverReachesTheFile) {
    LOG_INFO(QStringLiteral("Downloading https://cms.example/files/9.pdf?token=abc"));
    const QString text = contents();
    // The value of the token query parameter must not appear anywhere in the file; only its name
    // stays, followed by "<redacted>".
    EXPECT_FALSE(text.contains(QStringLiteral("abc"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("9.pdf?token=<redacted>")));
}
