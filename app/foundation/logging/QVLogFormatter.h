#pragma once

#include "platform/log/LineFormatter.h"

// The app's log line: "<date> - [<level letter>][<file> <function>][Line <n>] <text>", with the
// date in the device's time zone and its offset, e.g. "2026-12-12 14:03:09 +0100".
class QVLogFormatter final : public logging::LineFormatter {
public:
    QString formatLogMessage(const logging::LogMessage& message) const override;
    std::unique_ptr<logging::LineFormatter> clone() const override;
};
