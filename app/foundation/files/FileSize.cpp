#include "app/foundation/files/FileSize.h"

#include "app/foundation/entities/File.h"

#include <array>

QString FileSize::stringFromFileSize(quint64 bytes) {
    static const std::array<const char*, 4> kUnits{"bytes", "KB", "MB", "GB"};
    // long double keeps every 64-bit count exact enough for one decimal.
    long double value = static_cast<long double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0L) {
        if (unit + 1 == kUnits.size())
            return QStringLiteral("extremely large");
        value /= 1024.0L;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QString::number(static_cast<double>(value), 'f', 1),
                                       QLatin1String(kUnits[unit]));
}

QString FileSize::stringForCompleteFilesize(const File* file) {
    if (!file)
        return stringFromFileSize(0);
    // The whole download: the document with its cover and media assets.
    return stringFromFileSize(file->completeFileSize());
}
