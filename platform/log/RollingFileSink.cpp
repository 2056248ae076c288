/*
 * Writes formatted spdlog lines to files in one folder, each named with the prefix and a UTC
 * creation stamp, and rolls them by size and age. On the first write, openCurrent either reopens
 * the newest file, reading its age from its name, or falls back to createNewFile, which also
 * prunes old files. sink_it_ then checks age and size before every line. The sink's mutex guards
 * the descriptor and the size: spdlog holds it around sink_it_, and logFiles and currentLogFile
 * take it themselves.
 */
#include "platform/log/RollingFileSink.h"

#include "platform/core/Container.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace logging {

namespace {

// UTC, so that names sort by creation order across time-zone and daylight-saving changes.
constexpr auto kStampFormat = "yyyy-MM-dd--HH-mm-ss-zzz";

QString stampFor(dispatch::Clock::TimePoint time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QLatin1String(kStampFormat));
}

std::optional<dispatch::Clock::TimePoint> timeFromStamp(const QString& stamp) {
    QDateTime parsed = QDateTime::fromString(stamp, QLatin1String(kStampFormat));
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // The fields are parsed as local time; setTimeSpec reads the same fields as UTC, matching what
    // stampFor wrote.
    parsed.setTimeSpec(Qt::UTC);
    return dispatch::Clock::TimePoint(std::chrono::milliseconds(parsed.toMSecsSinceEpoch()));
}

}  // namespace

RollingFileSink::RollingFileSink(QString directory, dispatch::Clock& clock)
    : RollingFileSink(std::move(directory), clock, Options{}) {}

RollingFileSink::RollingFileSink(QString directory, dispatch::Clock& clock, Options options)
    : m_directory(QDir(directory).absolutePath()), m_clock(clock), m_options(std::move(options)) {
    core::Container::makePrivateDirectory(m_directory);
}

RollingFileSink::~RollingFileSink() {
    closeCurrent();
}

QStringList RollingFileSink::filesNewestFirst() const {
    const QString pattern = m_options.prefix + QStringLiteral(" *.log");
    // Reverse name order is newest first, because the stamp's fields run from year to millisecond
    // with fixed widths.
    QStringList names = QDir(m_directory).entryList({pattern}, QDir::Files, QDir::Name | QDir::Reversed);
    QStringList paths;
    for (const QString& name : names) {
        paths << QDir(m_directory).filePath(name);
    }
    return paths;
}

QStringList RollingFileSink::logFiles() {
    std::lock_guard lock(mutex_);
    return filesNewestFirst();
}

QString RollingFileSink::currentLogFile() {
    std::lock_guard lock(mutex_);
    if (m_fd < 0) {
        // Opens a file if none is open, so the path exists before any line is written. If that
        // fails, the previous path or an empty one is returned.
        openCurrent();
    }
    return m_currentPath;
}

bool RollingFileSink::openCurrent() {
    // Continue the newest file when it still has room and is young enough.
    const QStringList existing = filesNewestFirst();
    if (!existing.isEmpty()) {
        const QFileInfo newest(existing.first());
        const QString stamp = newest.completeBaseName().mid(m_options.prefix.size() + 1);
        const auto created = timeFromStamp(stamp);
        if (created && newest.size() < m_options.maximumFileSize &&
            m_clock.now() - *created < m_options.rollingFrequency) {
            // No O_CREAT here: if the file vanished after the listing, open fails and a new file
            // is made instead.
            const int fd = ::open(QFile::encodeName(newest.filePath()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                m_fd = fd;
                m_currentPath = newest.filePath();
                m_currentSize = newest.size();
                m_openedAt = *created;
                return true;
            }
        }
    }
    return createNewFile();
}

bool RollingFileSink::createNewFile() {
    closeCurrent();
    core::Container::makePrivateDirectory(m_directory);
    const auto now = m_clock.now();
    // Several rolls within one millisecond (or on a stopped manual clock) get successive stamps.
    auto stampTime = now;
    QString path;
    // O_EXCL makes an existing name fail with EEXIST, so each retry moves the stamp on by one
    // millisecond, up to 1000 times. Any other error gives up.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = QDir(m_directory)
                   .filePath(m_options.prefix + QLatin1Char(' ') + stampFor(stampTime) + QStringLiteral(".log"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            m_fd = fd;
            m_currentPath = path;
            m_currentSize = 0;
            // The age counts from the real time, not from the bumped stamp.
            m_openedAt = now;
            deleteOldFiles();
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
        stampTime += std::chrono::milliseconds(1);
    }
    return false;
}

void RollingFileSink::closeCurrent() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void RollingFileSink::deleteOldFiles() {
    const QStringList files = filesNewestFirst();
    // Keeps the first maximumNumberOfLogFiles paths and removes the rest: with a limit of 7 and 9
    // files, indices 7 and 8 go. The current file is spared even when it sorts past the limit.
    for (qsizetype i = m_options.maximumNumberOfLogFiles; i < files.size(); ++i) {
        if (files.at(i) != m_currentPath) {
            QFile::remove(files.at(i));
        }
    }
}

void RollingFileSink::writeAll(const char* data, qint64 size) {
    while (size > 0) {
        // write may take fewer bytes than asked; the loop goes on from there and adds each written
        // chunk to m_currentSize.
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // a full or failing disk must not take the app down with it
        }
        data += written;
        size -= written;
        m_currentSize += written;
    }
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    qint64 size = qint64(formatted.size());
    // No file may pass the limit, not even for one oversized line: such a line is cut to fit.
    if (size > m_options.maximumFileSize) {
        size = m_options.maximumFileSize;
        // The last kept byte becomes a newline so the line still ends. With the default
        // 1,048,576-byte limit, a 3 MiB line keeps its first 1,048,575 bytes plus the newline.
        formatted[size_t(size - 1)] = '\n';
    }
    if (m_fd < 0 && !openCurrent()) {
        return;
    }
    const bool tooOld = m_clock.now() - m_openedAt >= m_options.rollingFrequency;
    // An empty file takes any line, since the line was already cut to the limit. With 1,000 bytes
    // written and a limit of 1,024, a 30-byte line starts a new file.
    const bool tooBig = m_currentSize > 0 && m_currentSize + size > m_options.maximumFileSize;
    if ((tooOld || tooBig) && !createNewFile()) {
        return;
    }
    writeAll(formatted.data(), size);
}

void RollingFileSink::flush_() {
    // Lines go straight to the file with write(); there is no buffer of ours to flush.
}

}  // namespace logging
