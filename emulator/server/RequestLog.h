#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace emulator {

// Every request the emulator answers, in arrival order, for tests to assert on exactly what the app
// sent. Bodies are kept as text when they are valid UTF-8, otherwise only their size is kept.
//
// The log is a ring: a demo session runs for hours and a client may send large bodies, so only the
// newest entries within a count and a byte budget are kept, and each body only up to a length (the
// entry then says "bodyTruncated"). A test reads a few dozen short entries and never meets a limit.
//
// Credentials are kept out: the "token" query parameter, credential headers and the credentials in the old
// login paths are masked, and so is every "token" key of a JSON body.
class RequestLog {
public:
    struct Limits {
        std::size_t entries = 5000;
        std::size_t bytes = 16 * 1024 * 1024;  // of the entries as JSON text
        std::size_t bodyBytes = 64 * 1024;
    };

    RequestLog() = default;
    explicit RequestLog(Limits limits) : m_limits(limits) {}

    // What the server knows of a request beyond the request itself.
    struct Origin {
        // The user the request's token was issued to, when it has one the server issued: the entry names that user
        // ("tokenUser") in place of the masked token, so that a test can tell whose session a request claimed.
        std::optional<std::string> tokenUser;
        // The request's place in the order of arrival (arrived()); 0 when not known. Entries are logged as their
        // answers go out, so a slow answer is logged after requests that came later.
        std::uint64_t arrival = 0;
    };
    void record(const httplib::Request& request, const httplib::Response& response, const Origin& origin);
    void record(const httplib::Request& request, const httplib::Response& response);
    // The next number in the order of arrival, from 1; any thread.
    std::uint64_t arrived() { return ++m_arrivals; }
    nlohmann::json entries() const;
    void clear();

private:
    struct Entry {
        nlohmann::json json;
        std::size_t bytes = 0;
    };

    Limits m_limits;
    std::atomic<std::uint64_t> m_arrivals{0};
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
    std::size_t m_bytes = 0;
};

}  // namespace emulator
