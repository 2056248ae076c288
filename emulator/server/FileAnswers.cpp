/*
 * Turns files of the content folder into HTTP answers: it reads a file whole into memory, picks
 * its content type from the name's extension, can re-encode an image at a requested width, and
 * sends the bytes with single byte-range support. byteRangeFor parses the Range header against the
 * file size, and sendFileBytes maps its three outcomes to 200, 206 or 416. imageWidth checks the
 * width taken from a URL segment before scaledImage is called. The functions keep no state between
 * calls.
 */
#include "emulator/server/FileAnswers.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

namespace emulator {

namespace {

// Searched in order, and the first matching suffix wins; names with no listed suffix fall back to
// application/octet-stream in contentTypeForName.
constexpr std::array<std::pair<const char*, const char*>, 11> kTypes{{
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".wav", "audio/wav"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".avi", "video/x-msvideo"},
    {".html", "text/html"},
    {".txt", "text/plain"},
}};

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    // Compares from the last character backwards. The length check comes first so that the reverse
    // walk over text never runs past its start.
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A decimal number of bytes; nullopt for anything else, including an overflow.
std::optional<std::size_t> byteCount(std::string_view text) {
    std::size_t value = 0;
    // from_chars accepts no sign, space or prefix, and reports a value too large for size_t as an
    // error, so "12a", "+5" and an overflowing number all fail here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Strips only spaces and tabs, from both ends, so " bytes=5 - 9 " parses like "bytes=5-9".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

ByteRange byteRangeFor(const std::string& rangeHeader, std::size_t size) {
    constexpr std::string_view kUnit = "bytes=";
    std::string_view text = trimmed(rangeHeader);
    // The unit must be a lower-case "bytes=" at the very start; any other text returns the Whole
    // default.
    if (text.substr(0, kUnit.size()) != kUnit) {
        return {};
    }
    text = trimmed(text.substr(kUnit.size()));
    const std::size_t dash = text.find('-');
    // A comma means several ranges, which are not split, so the whole header is ignored.
    if (dash == std::string_view::npos || text.find(',') != std::string_view::npos) {
        return {};
    }
    const std::string_view firstText = trimmed(text.substr(0, dash));
    const std::string_view lastText = trimmed(text.substr(dash + 1));
    if (firstText.empty()) {
        // The last n bytes; the whole file when it is shorter.
        const std::optional<std::size_t> suffix = byteCount(lastText);
        if (!suffix) {
            return {};
        }
        // A zero suffix asks for no bytes, and an empty file has no last byte, so the size - 1
        // below would wrap.
        if (*suffix == 0 || size == 0) {
            return {ByteRange::Kind::Unsatisfiable};
        }
        // E.g. "-500" on a 300-byte file gives 0..299, and on a 1000-byte file 500..999.
        return {ByteRange::Kind::Part, size - std::min(*suffix, size), size - 1};
    }
    const std::optional<std::size_t> first = byteCount(firstText);
    const std::optional<std::size_t> last =
        lastText.empty() ? std::optional<std::size_t>(SIZE_MAX) : byteCount(lastText);
    // A reversed range such as "9-5" counts as unparsable, so the whole file is sent rather than a
    // 416.
    if (!first || !last || *last < *first) {
        return {};
    }
    // Checked before clamping: "300-" on a 300-byte file starts past the last byte, and so does
    // any start on an empty file.
    if (*first >= size) {
        return {ByteRange::Kind::Unsatisfiable};
    }
    return {ByteRange::Kind::Part, *first, std::min(*last, size - 1)};
}

void sendFileBytes(const httplib::Request& request, httplib::Response& response, std::string bytes,
                   const std::string& contentType) {
    response.set_header("Accept-Ranges", "bytes");
    const ByteRange range =
        request.has_header("Range") ? byteRangeFor(request.get_header_value("Range"), bytes.size()) : ByteRange{};
    switch (range.kind) {
        case ByteRange::Kind::Whole:
            response.status = 200;
            // bytes is taken by value, so the whole-file case moves it into the response instead
            // of copying it.
            response.set_content(std::move(bytes), contentType);
            return;
        case ByteRange::Kind::Part:
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.last) + "/" + std::to_string(bytes.size()));
            // Bounds are inclusive: "bytes=0-99" on 1000 bytes sends 100 bytes with
            // "Content-Range: bytes 0-99/1000".
            response.set_content(bytes.substr(range.first, range.last - range.first + 1), contentType);
            return;
        case ByteRange::Kind::Unsatisfiable:
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
            response.set_content("", contentType);
            return;
    }
}

std::string contentTypeForName(const std::string& name) {
    for (const auto& [extension, type] : kTypes) {
        if (endsWithIgnoringCase(name, extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

std::optional<std::string> readContentFile(const ServerContext& context, const std::string& relative) {
    if (relative.empty()) {
        return std::nullopt;
    }
    const std::optional<std::filesystem::path> path = context.contentFile(relative);
    if (!path) {
        return std::nullopt;
    }
    // In one read of the size the file has: byte by byte through a stream iterator, a document of 20 MB kept the
    // server busy for longer than sending it, and every download waited for that.
    std::ifstream file(*path, std::ios::binary | std::ios::ate);
    if (!file) {
        return std::nullopt;
    }
    // The file was opened at its end (ate), so tellg gives the size. A failed tellg gives -1 and
    // is caught by the size <= 0 check along with an empty file.
    const std::streamoff size = file.tellg();
    if (size <= 0 || !file.seekg(0)) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.read(bytes.data(), size);
    // A file cut short meanwhile answers what it still had.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> scaledImage(const std::string& bytes, int width, const std::string& contentType) {
    QImage image;
    // The image format is detected from the bytes themselves, not from contentType.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
        return std::nullopt;
    }
    // Scaling happens only when the width differs, and the height follows the aspect ratio:
    // 800x600 scaled to width 400 gives 400x300.
    if (image.width() != width) {
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    }
    const bool jpeg = contentType == "image/jpeg";
    // JPEG stores no alpha, so such images are flattened to RGB32 first. Every content type other
    // than image/jpeg is written as PNG.
    if (jpeg && image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg) {
        writer.setQuality(85);
    }
    if (!writer.write(image) || encoded.isEmpty()) {
        return std::nullopt;
    }
    return encoded.toStdString();
}

std::optional<int> imageWidth(const std::string& segment) {
    int width = 0;
    // The same strict parse as byteCount, plus the 1 to 4096 window: "0", "4097", " 64" and "64px"
    // are all rejected.
    const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), width);
    if (segment.empty() || error != std::errc() || end != segment.data() + segment.size() ||
        width < kMinimumImageWidth || width > kMaximumImageWidth) {
        return std::nullopt;
    }
    return width;
}

}  // namespace emulator
