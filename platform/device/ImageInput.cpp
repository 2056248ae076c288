#include "platform/device/ImageInput.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <iterator>

namespace device {

namespace {

// Raster formats only: a camera picture or a photo of a code is one of these, and vector or container formats (SVG,
// icon collections, TIFF pages) bring parsers and render costs a picture of a code does not need.
bool isAcceptedFormat(const QByteArray& format) {
    static const QByteArray kFormats[] = {"png", "jpeg", "jpg", "bmp", "gif", "webp"};
    const QByteArray lower = format.toLower();
    return std::any_of(std::begin(kFormats), std::end(kFormats), [&](const QByteArray& f) { return f == lower; });
}

void setError(Error* error, int code, const QString& description) {
    if (error) {
        *error = Error(QString::fromLatin1(kImageInputErrorDomain), code, description);
    }
}

}  // namespace

std::optional<QImage> decodeImage(const QByteArray& bytes, Error* error) {
    if (bytes.size() > kMaxImageFileBytes) {
        setError(error, kImageTooLarge, QStringLiteral("The picture file is too large."));
        return std::nullopt;
    }
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!isAcceptedFormat(reader.format())) {
        setError(error, kImageNotAPicture, QStringLiteral("The file holds no picture."));
        return std::nullopt;
    }
    // The header's size is checked before the reader allocates the picture. A format that tells no size up front
    // is still bounded by the reader's own allocation limit, and the result is checked below.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) > kMaxImagePixels) {
        setError(error, kImageTooLarge, QStringLiteral("The picture is too large."));
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        setError(error, kImageNotAPicture, QStringLiteral("The file holds no picture."));
        return std::nullopt;
    }
    if (qint64(image.width()) * qint64(image.height()) > kMaxImagePixels) {
        setError(error, kImageTooLarge, QStringLiteral("The picture is too large."));
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> readImageFile(const QString& path, Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, kImageUnreadable, QStringLiteral("The picture file cannot be read."));
        return std::nullopt;
    }
    if (file.size() > kMaxImageFileBytes) {
        setError(error, kImageTooLarge, QStringLiteral("The picture file is too large."));
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxImageFileBytes + 1);
    return decodeImage(bytes, error);
}

}  // namespace device
