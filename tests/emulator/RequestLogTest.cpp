// The request log on its own: a ring within a count and a byte budget, bodies cut at a character
// boundary, and the session token masked in JSON bodies.
#include "emulator/server/RequestLog.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Builds a POST the way the log reads it, with the same path and target and a JSON content type,
// so body masking applies.
httplib::Request post(const std::string& path, const std::string& body) {
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.target = path;
    request.body = body;
    request.set_header("Content-Type", "application/json");
    return request;
}

// Lists entry paths in the order entries() returns them, which the asserts below show is oldest
// first.
std::vector<std::string> paths(const json& entries) {
    std::vector<std::string> list;
    for (const json& entry : entries) {
        list.push_back(entry["path"]);
    }
    return list;
}

TEST(RequestLogTest, KeepsTheNewestEntriesWithinTheCount) {
    // A count cap of 3: after five records only /3, /4 and /5 remain. clear() then empties the log
    // completely, so /6 is the only entry.
    emulator::RequestLog log({.entries = 3});
    for (int i = 1; i <= 5; ++i) {
        log.record(post("/" + std::to_string(i), "{}"), httplib::Response());
    }
    EXPECT_EQ(paths(log.entries()), (std::vector<std::string>{"/3", "/4", "/5"}));
    log.clear();
    log.record(post("/6", "{}"), httplib::Response());
    EXPECT_EQ(paths(log.entries()), (std::vector<std::string>{"/6"}));
}

TEST(RequestLogTest, KeepsTheNewestEntriesWithinTheByteBudget) {
    const std::string body(1000, 'a');
    // Every entry carries a 1000-byte body plus its other fields, so three entries would already
    // serialize to more than 3000 bytes. At most the newest two fit the budget, and the newest
    // keeps its whole body.
    emulator::RequestLog log({.bytes = 3000});
    for (int i = 1; i <= 10; ++i) {
        log.record(post("/" + std::to_string(i), body), httplib::Response());
    }
    const json entries = log.entries();
    EXPECT_LE(entries.dump().size(), 3000u);
    EXPECT_EQ(paths(entries).back(), "/10");
    EXPECT_EQ(entries.back()["body"], body);

    // An entry over the whole budget is still the last one kept.
    log.record(post("/big", std::string(5000, 'b')), httplib::Response());
    // The oversized entry pushes out every older entry, yet it is still kept on its own.
    EXPECT_EQ(paths(log.entries()), (std::vector<std::string>{"/big"}));
}

TEST(RequestLogTest, CutsLongBodiesAtACharacterBoundary) {
    struct Case {
        const char* name;
        std::string body;
        json logged;  // null: not kept as text
        bool truncated;
    };
    // The body limit is 8 bytes. The two-byte character starts at byte 7, so cutting at 8 would
    // split it, and the body ends after "0123456". The three-byte character starts at byte 6, so
    // the body ends after "012345". The byte 0xFF makes the body invalid UTF-8, so it is not kept
    // as text at all and is not marked truncated.
    const std::vector<Case> cases = {
        {"short", "{\"a\":1}", "{\"a\":1}", false},
        {"exactly the limit", "01234567", "01234567", false},
        {"long", "0123456789abc", "01234567", true},
        {"two-byte character across the limit", "0123456\xC3\xA9xyz", "0123456", true},
        {"three-byte character across the limit", "012345\xE2\x82\xAC", "012345", true},
        {"not UTF-8",
         "01\xFF"
         "34567890",
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulator::RequestLog log({.bodyBytes = 8});
        log.record(post("/p", c.body), httplib::Response());
        const json entry = log.entries().at(0);
        // A missing body key reads as null here, to match the cases whose body is not kept.
        EXPECT_EQ(entry.value("body", json()), c.logged);
        EXPECT_EQ(entry.value("bodyTruncated", false), c.truncated);
        // bodySize is always the length of the body as it arrived, before any cut.
        EXPECT_EQ(entry["bodySize"], c.body.size());
    }
}

}  // namespace

TEST(RequestLogTest, MasksTheSessionTokenInJsonBodies) {
    struct Case {
        const char* name;
        std::string body;
        std::string contentType;
        std::string logged;
    };
    // Only keys named exactly "token" are masked, at any depth; "push_token" stays as it was. A
    // masked body is re-serialized compactly with sorted keys. A body with no token, a body that
    // is not valid JSON, or a body of another type is logged exactly as sent.
    const std::vector<Case> cases = {
        {"top-level token", R"({"token":"s3cr3t","config_json":{"push_token":{"push_token":"ab12"}}})",
         "application/json", R"({"config_json":{"push_token":{"push_token":"ab12"}},"token":"<redacted>"})"},
        {"nested token", R"({"a":[{"token":"s3cr3t"}]})", "application/json", R"({"a":[{"token":"<redacted>"}]})"},
        {"no token: the body as it came", R"({ "push_token" : "ab12" })", "application/json",
         R"({ "push_token" : "ab12" })"},
        {"not JSON", R"({"token":)", "application/json", R"({"token":)"},
        {"another type", R"({"token":"s3cr3t"})", "text/plain", R"({"token":"s3cr3t"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulator::RequestLog log;
        httplib::Request request = post("/api2/config/init", c.body);
        // httplib keeps headers in a multimap and set_header adds to it, so the old Content-Type
        // is erased first to leave exactly one.
        request.headers.erase("Content-Type");
        request.set_header("Content-Type", c.contentType);
        log.record(request, httplib::Response());
        EXPECT_EQ(log.entries()[0]["body"], c.logged);
    }
}
