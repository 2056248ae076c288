/*
 * Forwards each formatted spdlog line to syslog. The constructor opens the connection under
 * m_identifier with the process id, the destructor closes it, and sink_it_ maps each level to a
 * syslog priority.
 */
#include "platform/log/SystemLogSink.h"

#include <syslog.h>

namespace logging {

namespace {

int priorityFor(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::critical:
            return LOG_CRIT;
        case spdlog::level::err:
            return LOG_ERR;
        case spdlog::level::warn:
            return LOG_WARNING;
        case spdlog::level::info:
            return LOG_INFO;
        default:
            // Debug, trace and any other level go out as LOG_DEBUG.
            return LOG_DEBUG;
    }
}

}  // namespace

SystemLogSink::SystemLogSink(std::string identifier) : m_identifier(std::move(identifier)) {
    ::openlog(m_identifier.c_str(), LOG_PID, LOG_USER);
}

SystemLogSink::~SystemLogSink() {
    ::closelog();
}

void SystemLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // The line formatter ends lines with a newline; syslog adds its own framing.
    std::string line(formatted.data(), formatted.size());
    // Every trailing newline is removed. The text goes through a "%s" argument, so a percent sign
    // in it is not read as a format.
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    ::syslog(priorityFor(msg.level), "%s", line.c_str());
}

}  // namespace logging
