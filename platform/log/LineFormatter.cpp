/*
 * Bridges spdlog and the app's LineFormatter. Level enums are mapped both ways.
 * SpdlogLineFormatter turns each spdlog message into a LogMessage, asks its own LineFormatter for
 * the text and appends that as UTF-8 plus a newline. clone() and setLineFormatter copy the inner
 * formatter, so each sink formats with its own instance.
 */
#include "platform/log/LineFormatter.h"

#include <spdlog/sinks/sink.h>

namespace logging {

spdlog::level::level_enum toSpdlogLevel(Level level) {
    switch (level) {
        case Level::Error:
            return spdlog::level::err;
        case Level::Warning:
            return spdlog::level::warn;
        case Level::Info:
            return spdlog::level::info;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Verbose:
            return spdlog::level::trace;
    }
    // Reached only when `level` holds a value outside the enum; such a value is logged at info.
    return spdlog::level::info;
}

std::optional<Level> fromSpdlogLevel(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err:
            return Level::Error;
        case spdlog::level::warn:
            return Level::Warning;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::debug:
            return Level::Debug;
        case spdlog::level::trace:
            return Level::Verbose;
        default:
            return std::nullopt;
    }
}

SpdlogLineFormatter::SpdlogLineFormatter(std::unique_ptr<LineFormatter> lineFormatter)
    : m_formatter(std::move(lineFormatter)) {}

void SpdlogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    LogMessage message;
    message.time = msg.time;
    // A level the app does not use keeps an out-of-range value, which the formatter shows as absent.
    message.level = fromSpdlogLevel(msg.level).value_or(static_cast<Level>(-1));
    // spdlog leaves the file and function null when no source location was given; they become
    // empty strings.
    message.file = QString::fromUtf8(msg.source.filename ? msg.source.filename : "");
    message.function = QString::fromUtf8(msg.source.funcname ? msg.source.funcname : "");
    message.line = msg.source.line;
    // spdlog's payload is a view that need not end in a null, so its size is passed explicitly.
    message.text = QString::fromUtf8(msg.payload.data(), qsizetype(msg.payload.size()));
    const QByteArray line = m_formatter->formatLogMessage(message).toUtf8();
    dest.append(line.constData(), line.constData() + line.size());
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> SpdlogLineFormatter::clone() const {
    return std::make_unique<SpdlogLineFormatter>(m_formatter->clone());
}

void setLineFormatter(spdlog::sinks::sink& sink, const LineFormatter& lineFormatter) {
    sink.set_formatter(std::make_unique<SpdlogLineFormatter>(lineFormatter.clone()));
}

}  // namespace logging
