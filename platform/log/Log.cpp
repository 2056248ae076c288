#include "platform/log/Log.h"

#include "platform/core/Dispatch.h"
#include "platform/log/ControlEscaping.h"
#include "platform/log/LineFormatter.h"
#include "platform/log/Redaction.h"

#include <spdlog/logger.h>

#include <atomic>

namespace logging {

namespace {

std::atomic<Level> gLevel{Level::Info};
std::atomic<bool> gSilenced{false};

// All writing happens on this queue: it keeps lines in order and lets error lines wait for the
// lines queued before them.
dispatch::SerialQueue& logQueue() {
    // Never destroyed, so that code logging from static destructors still finds it.
    static auto* queue = new dispatch::SerialQueue(QStringLiteral("log"), dispatch::Priority::Low);
    return *queue;
}

// Touched only on the log queue. Never destroyed: lines still queued at process exit are written by
// a pool thread after static destruction has begun.
std::shared_ptr<spdlog::logger>& logger() {
    static auto* instance = new std::shared_ptr<spdlog::logger>([] {
        auto created = std::make_shared<spdlog::logger>("folioro");
        created->set_level(spdlog::level::trace);
        created->flush_on(spdlog::level::err);
        return created;
    }());
    return *instance;
}

}  // namespace

bool isEnabled(Level messageLevel) {
    return !gSilenced.load(std::memory_order_relaxed) &&
           int(messageLevel) <= int(gLevel.load(std::memory_order_relaxed));
}

void setSilenced(bool silenced) {
    gSilenced = silenced;
}

void setLevel(Level threshold) {
    gLevel = threshold;
}

Level level() {
    return gLevel.load();
}

void setSinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks) {
    logQueue().sync([&sinks] {
        auto replacement = std::make_shared<spdlog::logger>("folioro", sinks.begin(), sinks.end());
        replacement->set_level(spdlog::level::trace);
        replacement->flush_on(spdlog::level::err);
        if (logger()) {
            logger()->flush();
        }
        logger() = std::move(replacement);
    });
}

void write(Level messageLevel, const char* file, const char* function, int line, const QString& text) {
    const auto time = std::chrono::system_clock::now();
    // Credentials are masked first; then the line is kept one line, whatever outside text it carries.
    std::string payload = escapeControlCharacters(redact(text)).toStdString();
    auto emitLine = [time, messageLevel, file, function, line, payload = std::move(payload)] {
        logger()->log(time, spdlog::source_loc{file, line, function}, toSpdlogLevel(messageLevel), payload);
    };
    if (messageLevel == Level::Error) {
        logQueue().sync(emitLine);
    } else {
        logQueue().async(std::move(emitLine));
    }
}

void flush() {
    logQueue().sync([] { logger()->flush(); });
}

}  // namespace logging
