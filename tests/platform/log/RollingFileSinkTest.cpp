#include "platform/core/Clock.h"
#include "platform/log/RollingFileSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

using namespace std::chrono_literals;

namespace {

void writeLine(logging::RollingFileSink& sink, const std::string& text) {
    spdlog::details::log_msg msg(spdlog::source_loc{"f.cpp", 1, "fn"}, "t", spdlog::level::info, text);
    sink.log(msg);
}

std::shared_ptr<logging::RollingFileSink> makeSink(const QString& dir, dispatch::Clock& clock) {
    auto sink = std::make_shared<logging::RollingFileSink>(dir, clock);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    return sink;
}

}  // namespace

TEST(RollingFileSink, RollsBySizeAndKeepsSevenFilesOfAtMostOneMebibyte) {
    QTemporaryDir dir;
    dispatch::ManualClock clock;
    auto sink = makeSink(dir.path(), clock);
    const std::string line(1000, 'x');
    for (int i = 0; i < 8 * 1024; ++i) {  // about 8 MiB
        writeLine(*sink, std::to_string(i) + line);
    }
    const QStringList files = sink->logFiles();
    EXPECT_EQ(files.size(), 7);
    for (const QString& path : files) {
        const QFileInfo info(path);
        EXPECT_LE(info.size(), 1024 * 1024) << path.toStdString();
        if (path != files.first()) {  // every file but the one still being written is full
            EXPECT_GT(info.size(), 1000 * 1000) << path.toStdString();
        }
        EXPECT_EQ(info.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    }
    // Newest first: the file being written is the first, and it holds the last line.
    EXPECT_EQ(files.first(), sink->currentLogFile());
    QFile newest(files.first());
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(newest.readAll().endsWith(QByteArray::fromStdString(std::to_string(8 * 1024 - 1) + line + "\n")));
}

TEST(RollingFileSink, RollsByAgeOnTheClock) {
    QTemporaryDir dir;
    dispatch::ManualClock clock;
    auto sink = makeSink(dir.path(), clock);
    writeLine(*sink, "first");
    clock.advance(86399s);
    writeLine(*sink, "still the first file");
    EXPECT_EQ(sink->logFiles().size(), 1);
    clock.advance(1s);
    writeLine(*sink, "second file");
    const QStringList files = sink->logFiles();
    ASSERT_EQ(files.size(), 2);
    QFile newest(files.first());
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_EQ(newest.readAll(), QByteArray("second file\n"));
}

TEST(RollingFileSink, ARestartContinuesAYoungFileAndStartsAfreshAfterTheRollingPeriod) {
    QTemporaryDir dir;
    dispatch::ManualClock clock;
    QString firstPath;
    {
        auto sink = makeSink(dir.path(), clock);
        writeLine(*sink, "before restart");
        firstPath = sink->currentLogFile();
    }
    clock.advance(1h);
    {
        auto sink = makeSink(dir.path(), clock);
        writeLine(*sink, "after restart");
        EXPECT_EQ(sink->currentLogFile(), firstPath);
    }
    QFile first(firstPath);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("before restart\nafter restart\n"));

    clock.advance(24h);
    auto sink = makeSink(dir.path(), clock);
    writeLine(*sink, "next day");
    EXPECT_NE(sink->currentLogFile(), firstPath);
    EXPECT_EQ(sink->logFiles().size(), 2);
}

TEST(RollingFileSink, AnOversizedLineIsCutToTheFileLimit) {
    QTemporaryDir dir;
    dispatch::ManualClock clock;
    auto sink = makeSink(dir.path(), clock);
    writeLine(*sink, "small");
    writeLine(*sink, std::string(3 * 1024 * 1024, 'y'));
    const QStringList files = sink->logFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(QFileInfo(files.first()).size(), 1024 * 1024);
    EXPECT_EQ(QFileInfo(files.last()).size(), 6);
}
