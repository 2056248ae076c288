#pragma once

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>

namespace logging {

// Sends each formatted line to the system log (syslog), under the app's identifier.
class SystemLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit SystemLogSink(std::string identifier = "folioro");
    ~SystemLogSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::string m_identifier;  // syslog keeps the pointer, so the text must live as long as the sink
};

}  // namespace logging
