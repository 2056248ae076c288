#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace emulator {

// Faults that tests inject through the control API, each matched against method and path and
// applied to the next K matching requests (or all of them).
struct Fault {
    std::string method;     // empty: any
    std::string pathRegex;  // ECMAScript, matched against the whole path
    enum class Kind { EmptyBody, Status, Delay, Cut, Body } kind = Kind::Status;
    int status = 500;
    std::string body;  // Body: answered as JSON with `status`, whatever the route would have said
    int delayMs = 0;
    std::size_t cutAfterBytes = 0;
    int remaining = -1;  // -1: every match

    static std::optional<Fault> fromJson(const nlohmann::json& json, std::string* error);
    nlohmann::json toJson() const;
};

class Faults {
public:
    void add(Fault fault);
    void clear();
    nlohmann::json list() const;
    // The fault to apply to this request, if any; counts it down.
    std::optional<Fault> take(const std::string& method, const std::string& path);

private:
    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
};

}  // namespace emulator
