#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace device {

// Reading pictures that come from outside (a file the user picks, a fixture file): the size of the file and of the
// decoded picture are checked before anything is allocated for them, so that a small file that claims a huge
// picture is refused instead of decoded.
inline constexpr qint64 kMaxImageFileBytes = 64LL * 1024 * 1024;
inline constexpr qint64 kMaxImagePixels = 50LL * 1000 * 1000;  // above any phone camera's still picture

inline constexpr const char* kImageInputErrorDomain = "ImageInput";
enum ImageInputError {
    kImageUnreadable = 1,   // the file cannot be opened or read
    kImageTooLarge = 2,     // the file or the picture it holds is above the limits
    kImageNotAPicture = 3,  // no picture format reads it
};

// Decodes picture bytes within the limits above.
std::optional<QImage> decodeImage(const QByteArray& bytes, Error* error = nullptr);
// Reads a picture file within the limits above.
std::optional<QImage> readImageFile(const QString& path, Error* error = nullptr);

}  // namespace device
