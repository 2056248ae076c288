#pragma once

#include "platform/core/Clock.h"

#include <QString>
#include <QStringList>

#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace logging {

// Writes log lines to files in one folder and starts a new file when the current one would pass
// the size limit or has been open for the rolling period; only the newest files are kept. A file's
// creation moment is part of its name, so a restarted app continues the newest file while it is
// young and small enough, and age survives restarts without relying on file-system birth times.
class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Options {
        qint64 maximumFileSize = 1024 * 1024;
        dispatch::Clock::Duration rollingFrequency = std::chrono::seconds(86400);
        int maximumNumberOfLogFiles = 7;
        QString prefix = QStringLiteral("folioro");
    };

    explicit RollingFileSink(QString directory, dispatch::Clock& clock = dispatch::Clock::system());
    RollingFileSink(QString directory, dispatch::Clock& clock, Options options);
    ~RollingFileSink() override;

    // Paths of the log files, newest first.
    QStringList logFiles();
    QString currentLogFile();
    const QString& directory() const { return m_directory; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    bool openCurrent();
    bool createNewFile();
    void closeCurrent();
    void deleteOldFiles();
    QStringList filesNewestFirst() const;
    void writeAll(const char* data, qint64 size);

    QString m_directory;
    dispatch::Clock& m_clock;
    Options m_options;
    int m_fd = -1;
    QString m_currentPath;
    qint64 m_currentSize = 0;
    dispatch::Clock::TimePoint m_openedAt;
};

}  // namespace logging
