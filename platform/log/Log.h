#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace spdlog::sinks {
class sink;
}

// Levelled logging. The macros capture file, function and line, and skip building the message when
// its level is off. Error lines are written before the macro returns; the others are handed to a
// background queue so that logging never stalls the GUI thread on disk.
//   LOG_INFO(QStringLiteral("Imported %1 files").arg(count));
#define FOLIORO_LOG_AT(level, text)                                                                    \
    do {                                                                                               \
        if (::logging::isEnabled(level)) {                                                             \
            ::logging::write((level), __FILE__, static_cast<const char*>(__func__), __LINE__, (text)); \
        }                                                                                              \
    } while (false)

#define LOG_ERROR(text) FOLIORO_LOG_AT(::logging::Level::Error, text)
#define LOG_WARN(text) FOLIORO_LOG_AT(::logging::Level::Warning, text)
#define LOG_INFO(text) FOLIORO_LOG_AT(::logging::Level::Info, text)
#define LOG_DEBUG(text) FOLIORO_LOG_AT(::logging::Level::Debug, text)
#define LOG_VERBOSE(text) FOLIORO_LOG_AT(::logging::Level::Verbose, text)

namespace logging {

// Most severe first; a threshold lets through its own level and everything above it.
enum class Level { Error, Warning, Info, Debug, Verbose };

struct LogMessage {
    std::chrono::system_clock::time_point time;
    Level level = Level::Info;
    QString file;      // as the compiler gave it, with its folders
    QString function;  // the bare function name
    int line = 0;
    QString text;  // already redacted
};

bool isEnabled(Level level);
// The app logs at info level; the default threshold.
void setLevel(Level level);
Level level();

// Turns every level off, errors included, until switched on again; the threshold is kept. For harnesses
// that feed millions of hostile inputs through code that logs what it refuses.
void setSilenced(bool silenced);

// Replaces the sinks every message goes to. Each sink carries its own formatter.
void setSinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks);

void write(Level level, const char* file, const char* function, int line, const QString& text);

// Waits until every line logged so far is written out.
void flush();

}  // namespace logging
