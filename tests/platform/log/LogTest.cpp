#include "platform/log/LineFormatter.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

class TagFormatter final : public logging::LineFormatter {
public:
    QString formatLogMessage(const logging::LogMessage& message) const override {
        return QStringLiteral("%1|%2|%3").arg(int(message.level)).arg(message.function, message.text);
    }
    std::unique_ptr<logging::LineFormatter> clone() const override { return std::make_unique<TagFormatter>(); }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sink = std::make_shared<logging::RollingFileSink>(m_dir.path());
        logging::setLineFormatter(*m_sink, TagFormatter());
        logging::setSinks({m_sink});
        logging::setLevel(logging::Level::Info);
    }
    void TearDown() override {
        logging::setSilenced(false);
        logging::setSinks({});
        logging::setLevel(logging::Level::Info);
    }
    QString contents() { return testsupport::readTextFile(m_sink->currentLogFile()); }

    QTemporaryDir m_dir;
    std::shared_ptr<logging::RollingFileSink> m_sink;
};

void logFromHere(const QString& text) {
    LOG_INFO(text);
}

}  // namespace

TEST_F(LogTest, ErrorLinesAreWrittenBeforeTheCallReturnsAndAfterEarlierLines) {
    LOG_INFO(QStringLiteral("one"));
    LOG_WARN(QStringLiteral("two"));
    LOG_ERROR(QStringLiteral("three"));
    // No flush: the error line must already be there, with the queued lines before it.
    EXPECT_EQ(contents(), QStringLiteral("2|TestBody|one\n1|TestBody|two\n0|TestBody|three\n"));
}

TEST_F(LogTest, LevelThresholdDropsLessSevereLinesWithoutBuildingThem) {
    int built = 0;
    auto text = [&built](const char* s) {
        ++built;
        return QString::fromLatin1(s);
    };
    LOG_DEBUG(text("debug"));
    LOG_VERBOSE(text("verbose"));
    EXPECT_EQ(built, 0);
    logging::setLevel(logging::Level::Verbose);
    LOG_VERBOSE(text("verbose"));
    logFromHere(QStringLiteral("from a helper"));
    logging::flush();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(contents(), QStringLiteral("4|TestBody|verbose\n2|logFromHere|from a helper\n"));
}

TEST_F(LogTest, SilencedLoggingBuildsAndWritesNothingAndKeepsTheThreshold) {
    int built = 0;
    auto text = [&built](const char* s) {
        ++built;
        return QString::fromLatin1(s);
    };
    logging::setSilenced(true);
    LOG_ERROR(text("error"));
    LOG_INFO(text("info"));
    logging::setSilenced(false);
    LOG_INFO(text("after"));
    LOG_DEBUG(text("debug"));
    logging::flush();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(contents(), QStringLiteral("2|TestBody|after\n"));
}

TEST_F(LogTest, CredentialsNeverReachTheFile) {
    LOG_INFO(QStringLiteral("GET https://cms.example/api2/a?token=abc123&locale=2"));
    LOG_ERROR(QStringLiteral(R"(login body {"password":"hunter2"})"));
    const QString text = contents();
    EXPECT_FALSE(text.contains(QStringLiteral("abc123")));
    EXPECT_FALSE(text.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(text.contains(QStringLiteral("token=<redacted>&locale=2")));
}

TEST_F(LogTest, LinesFromManyThreadsAreAllWrittenWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i) {
                LOG_INFO(QStringLiteral("t%1 line %2").arg(t).arg(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    logging::flush();
    const QStringList lines = contents().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1000);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("2|operator()|t"))) << line.toStdString();
    }
}
