#pragma once

#include "emulator/server/ServerContext.h"

#include <cstddef>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace emulator {

// Widths the emulator scales covers and logos to; anything else is no file of the server.
inline constexpr int kMinimumImageWidth = 1;
inline constexpr int kMaximumImageWidth = 4096;

// Content type for a file name, from its extension; "application/octet-stream" when unknown.
std::string contentTypeForName(const std::string& name);

// The bytes of a file of the content folder; nullopt when the path leaves the folder, or the file is missing
// or empty. An empty file is never served: the app reads a 0-byte download as a refused token.
std::optional<std::string> readContentFile(const ServerContext& context, const std::string& relative);

// `bytes` decoded as an image and scaled to `width` (aspect ratio kept), encoded in the format its content
// type names; nullopt when it cannot be decoded or encoded.
std::optional<std::string> scaledImage(const std::string& bytes, int width, const std::string& contentType);

// What a "Range" request header asks of a file of `size` bytes. Only single byte ranges are honoured ("a-b",
// "a-", "-n"); a range that ends past the file is cut at its end. Several ranges, another unit or text that does
// not parse ask for the whole file, as a server may ignore such a header; a range that starts past the end, or an
// empty suffix, cannot be satisfied.
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::size_t first = 0;  // Part: the first and last byte, inclusive
    std::size_t last = 0;
};
ByteRange byteRangeFor(const std::string& rangeHeader, std::size_t size);

// Answers with a file's bytes, honouring the request's byte range: 200 with the whole file, 206 with the part and
// "Content-Range", or 416 with "Content-Range: bytes */<size>" and no bytes. Every answer says "Accept-Ranges:
// bytes", so that media players know they may seek.
void sendFileBytes(const httplib::Request& request, httplib::Response& response, std::string bytes,
                   const std::string& contentType);

// Parses a path segment as an image width within the limits above.
std::optional<int> imageWidth(const std::string& segment);

// Answers a request for a theme logo ("<logo_path>/<size>/<file name>" of the current or the alternate
// theme), scaled to the size; false when the path names no logo. Defined with the theme routes.
bool answerThemeLogo(ServerContext& context, const httplib::Request& request, httplib::Response& response);

}  // namespace emulator
