#include "emulator/server/AnswerEncoding.h"

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <memory>

namespace emulator::answerencoding {

namespace {

// Mid levels, as servers use for answers they cannot compress ahead: a few percent larger than the highest
// levels at a hundredth of their time.
constexpr int kBrotliQuality = 5;
constexpr int kGzipLevel = 6;

// The content types httplib compresses, matched as httplib matches them (the whole value, or a text/ prefix).
bool isCompressible(const std::string& contentType) {
    if (contentType.rfind("text/", 0) == 0) {
        return contentType != "text/event-stream";
    }
    return contentType == "image/svg+xml" || contentType == "application/javascript" ||
           contentType == "application/json" || contentType == "application/xml" ||
           contentType == "application/xhtml+xml";
}

std::optional<std::string> brotli(const std::string& body) {
    std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
    if (size == 0) {
        return std::nullopt;
    }
    std::string encoded(size, '\0');
    if (!BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                               reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                               reinterpret_cast<std::uint8_t*>(encoded.data()))) {
        return std::nullopt;
    }
    encoded.resize(size);
    return encoded;
}

std::optional<std::string> gzip(const std::string& body) {
    z_stream stream{};
    // 16 above the window bits asks zlib for the gzip wrapper.
    if (deflateInit2(&stream, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, deflateEnd);
    std::string encoded(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(encoded.data());
    stream.avail_out = static_cast<uInt>(encoded.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        return std::nullopt;
    }
    encoded.resize(stream.total_out);
    return encoded;
}

// The coding the request accepts for `contentType` ("br", "gzip"), or nothing.
std::optional<std::string> chosenEncoding(const std::string& acceptEncoding, const std::string& contentType) {
    if (!isCompressible(contentType)) {
        return std::nullopt;
    }
    if (acceptEncoding.find("br") != std::string::npos) {
        return std::string("br");
    }
    if (acceptEncoding.find("gzip") != std::string::npos) {
        return std::string("gzip");
    }
    return std::nullopt;
}

// `body` in `encoding`; nothing when the coder fails.
std::optional<std::string> encode(const std::string& body, const std::string& encoding) {
    if (encoding == "br") {
        return brotli(body);
    }
    if (encoding == "gzip") {
        return gzip(body);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> takeAcceptedEncodings(httplib::Request& request) {
    if (!request.has_header("Accept-Encoding") || request.has_header("Range")) {
        return std::nullopt;
    }
    std::string accepted = request.get_header_value("Accept-Encoding");
    request.headers.erase("Accept-Encoding");
    return accepted;
}

void compressAnswer(const std::string& acceptEncoding, httplib::Response& response) {
    if (response.body.empty()) {
        return;
    }
    const std::optional<std::string> encoding =
        chosenEncoding(acceptEncoding, response.get_header_value("Content-Type"));
    if (!encoding) {
        return;
    }
    std::optional<std::string> encoded = encode(response.body, *encoding);
    if (!encoded) {
        // Sent as it is, which every client understands.
        return;
    }
    response.body = std::move(*encoded);
    response.set_header("Content-Encoding", *encoding);
    // httplib has announced the length of the body as the route left it.
    response.headers.erase("Content-Length");
    response.set_header("Content-Length", std::to_string(response.body.size()));
}

}  // namespace emulator::answerencoding
