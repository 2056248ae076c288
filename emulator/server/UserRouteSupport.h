#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace emulator::userroutes {

// Helpers shared by the account, user-data and lead routes. They are strict on purpose: the emulator
// exists to catch a client that sends the wrong shape, so every check answers with a short reason.

// Equal texts, decided without an early exit, so that the time taken does not tell how much of a
// guessed signature was right. Texts of different lengths are unequal at once; callers compare
// values of a fixed length (hex digests) or use secretsEqual.
bool constantTimeEquals(std::string_view a, std::string_view b);
// Compares two secrets through their SHA-512 digests, so that neither content nor length leaks.
bool secretsEqual(std::string_view a, std::string_view b);

// "%41" -> "A"; "+" stays "+" (a path segment, not a form). Nullopt on a broken escape.
std::optional<std::string> percentDecode(std::string_view text);
// application/x-www-form-urlencoded: "+" is a space. Nullopt on a broken escape.
std::optional<std::multimap<std::string, std::string>> parseForm(std::string_view body);
// The raw path of the request target (before "?"), split on "/" without decoding; empty parts dropped.
// Routes that take user text in the path read it from here, because the server's own path is already
// decoded and a decoded "/" could no longer be told from a separator.
std::vector<std::string> rawPathSegments(const httplib::Request& request);
// The request's query (never the form body), by name.
std::multimap<std::string, std::string> queryParameters(const httplib::Request& request);
std::optional<std::string> queryValue(const httplib::Request& request, const std::string& name);

// The user and password of the request's "Authorization: Basic" header; nullopt without one, or when it does not
// decode to "user:password".
struct BasicCredentials {
    std::string user;
    std::string password;
};
std::optional<BasicCredentials> basicCredentials(const httplib::Request& request);

// The media type of the request without parameters, lower-cased ("application/json").
std::string mediaType(const httplib::Request& request);

void sendError(httplib::Response& response, int status, const std::string& reason);
// The body as a JSON object sent as application/json; otherwise answers 400 and gives nullopt.
std::optional<nlohmann::json> requireJsonObject(const httplib::Request& request, httplib::Response& response);

// A server id in decimal text: "0".."2147483647", no sign, no leading zeros (except "0" itself).
bool isDecimalId(std::string_view text);
// A JSON integer (not a float, not a boolean, not text) within the 32-bit range the app uses.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& value);
// 32 lower-case hex digits: a share link's uuid.
bool isShareUuid(std::string_view text);
// The canonical upper-case UUID form the app sends as its device id.
bool isDeviceUid(std::string_view text);

// The id of a record as text, whether the content folder wrote it as text or as a number.
std::string idText(const nlohmann::json& value);
// A new text id, unique among everything this server hands out; the counter lives in the state so
// that a reset of the content starts it again.
std::string nextId(nlohmann::json& state);
// The record of `array` (a key of the state) whose "id" is `id`, or null.
nlohmann::json* findById(nlohmann::json& state, const char* array, const std::string& id);
// The state's array under `key`, created empty when missing.
nlohmann::json& arrayOf(nlohmann::json& state, const char* key);
// A record as the server answers with it: internal keys (leading "_") removed.
nlohmann::json publicView(const nlohmann::json& record);

}  // namespace emulator::userroutes
