#pragma once

#include "emulator/server/ServerContext.h"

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

// Parses a path segment as an image width within the limits above.
std::optional<int> imageWidth(const std::string& segment);

// Answers a request for a theme logo ("<logo_path>/<size>/<file name>" of the current or the alternate
// theme), scaled to the size; false when the path names no logo. Defined with the theme routes.
bool answerThemeLogo(ServerContext& context, const httplib::Request& request, httplib::Response& response);

}  // namespace emulator
