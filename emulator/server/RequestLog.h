#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace emulator {

// Every request the emulator answers, in arrival order, for tests to assert on exactly what the app
// sent. Bodies are kept as text when they are valid UTF-8, otherwise only their size is kept.
class RequestLog {
public:
    void record(const httplib::Request& request, const httplib::Response& response);
    nlohmann::json entries() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_entries;
};

}  // namespace emulator
