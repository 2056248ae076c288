#pragma once

#include "platform/log/Log.h"

#include <spdlog/common.h>
#include <spdlog/formatter.h>

#include <memory>

namespace logging {

// The hook through which the app decides what one log line looks like. A sink owns its own
// formatter (through clone()), so formatters need no locking.
class LineFormatter {
public:
    virtual ~LineFormatter() = default;
    virtual QString formatLogMessage(const LogMessage& message) const = 0;
    virtual std::unique_ptr<LineFormatter> clone() const = 0;
};

spdlog::level::level_enum toSpdlogLevel(Level level);
// Levels the app never uses (critical, off) have no counterpart.
std::optional<Level> fromSpdlogLevel(spdlog::level::level_enum level);

// Plugs a LineFormatter into a spdlog sink. Each line ends with a newline.
class SpdlogLineFormatter final : public spdlog::formatter {
public:
    explicit SpdlogLineFormatter(std::unique_ptr<LineFormatter> lineFormatter);

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    std::unique_ptr<LineFormatter> m_formatter;
};

// Gives `sink` its own copy of `formatter`.
void setLineFormatter(spdlog::sinks::sink& sink, const LineFormatter& lineFormatter);

}  // namespace logging
