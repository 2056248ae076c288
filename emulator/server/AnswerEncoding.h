#pragma once

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace emulator {

// Compresses the text answers the client accepts compressed, at the levels a server uses for answers
// it makes per request. httplib's own compression runs brotli at its highest quality, which costs tens of
// milliseconds for an answer of a few dozen kilobytes and made the emulator, not the client, the slowest
// part of every exchange that accepts brotli. The negotiation is httplib's: brotli when "br" is accepted,
// else gzip when "gzip" is; the decoded bytes are the route's answer unchanged.
namespace answerencoding {

// The request's accepted codings, taken out of it so that httplib, which compresses after the route and
// before the post-routing handler, leaves the answer to compressAnswer(). Nothing, and the request is left
// alone, when it accepts no coding or asks for a byte range (which httplib compresses after cutting it).
std::optional<std::string> takeAcceptedEncodings(httplib::Request& request);

// Replaces the body of `response` by its encoded form, when the codings the request accepted cover its content
// type; leaves empty bodies alone.
void compressAnswer(const std::string& acceptEncoding, httplib::Response& response);

}  // namespace answerencoding
}  // namespace emulator
