#include "emulator/server/FileAnswers.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <utility>

namespace emulator {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 10> kTypes{{
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".wav", "audio/wav"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".html", "text/html"},
    {".txt", "text/plain"},
}};

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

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
    std::ifstream file(*path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> scaledImage(const std::string& bytes, int width, const std::string& contentType) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
        return std::nullopt;
    }
    if (image.width() != width) {
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    }
    const bool jpeg = contentType == "image/jpeg";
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
    const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), width);
    if (segment.empty() || error != std::errc() || end != segment.data() + segment.size() ||
        width < kMinimumImageWidth || width > kMaximumImageWidth) {
        return std::nullopt;
    }
    return width;
}

}  // namespace emulator
