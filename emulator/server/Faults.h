#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace emulator {

// Faults that tests inject through the control API, each matched against method and path and
// applied to the next K matching requests (or all of them).
//
// A held request (kind "hold") gets its answer only once the faults are cleared or the server stops: a test
// that needs a transfer under way while it acts releases it when it is done, instead of guessing how long
// its steps take on a busy machine.
//
// A throttled request (kind "throttle") gets the route's answer whole, at `bytesPerSecond`: a slow line, on
// which a large answer takes as long as its size says while its bytes never stop coming.
struct Fault {
    std::string method;     // empty: any
    std::string pathRegex;  // ECMAScript, matched against the whole path
    // Huge: `bytes` of generated JSON-like text (without end when 0), made while they are sent, so that neither the
    // emulator nor a test holds them; with `announceLength` they are announced by Content-Length, else chunked.
    // With a `coding` ("gzip" or "deflate") they are compressed as they are made and sent chunked: `bytes` is then
    // what they become once decoded, a thousandfold of what goes over the wire.
    enum class Kind { EmptyBody, Status, Delay, Cut, Body, Hold, Huge, Throttle } kind = Kind::Status;
    int status = 500;
    std::string body;  // Body: answered as JSON with `status`, whatever the route would have said
    int delayMs = 0;
    std::size_t cutAfterBytes = 0;  // Cut: what is sent of the route's answer; Huge: the size (0: without end)
    // Cut: whether the answer announces its full length. Without, the bytes go out with neither length nor chunks
    // and the connection closes after them, which looks like a whole answer to the client.
    bool announceLength = true;
    std::string coding;              // Huge: "", "gzip" or "deflate"
    std::size_t bytesPerSecond = 0;  // Throttle: at least 1
    int remaining = -1;              // -1: every match
    std::uint64_t releases = 0;      // Hold: the release count when the request was taken

    static std::optional<Fault> fromJson(const nlohmann::json& json, std::string* error);
    nlohmann::json toJson() const;
};

class Faults {
public:
    void add(Fault fault);
    // Removes every fault and lets the held requests go on.
    void clear();
    // Lets the held requests go on and holds none from now on (the server stops).
    void stopHolding();
    nlohmann::json list() const;
    // The fault to apply to this request, if any; counts it down.
    std::optional<Fault> take(const std::string& method, const std::string& path);
    // Blocks the answer of a request that took the Hold `fault` until its release.
    void hold(const Fault& fault);
    // Whether the server stops: an answer still being sent slowly gives up.
    bool stopped() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<Fault> m_faults;
    std::uint64_t m_releases = 0;
    bool m_stopped = false;
};

}  // namespace emulator
