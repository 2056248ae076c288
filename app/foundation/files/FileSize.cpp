#include "app/foundation/files/FileSize.h"

#include "app/foundation/entities/File.h"
#include "app/foundation/locale/LanguageSwitcher.h"

#include <QLocale>

#include <array>

namespace {

struct Unit {
    const char* key;
    const char* english;
};

}  // namespace

QString FileSize::stringFromFileSize(quint64 bytes) {
    static constexpr std::array<Unit, 4> kUnits{
        {{"FILE_SIZE_BYTES", "bytes"}, {"FILE_SIZE_KB", "KB"}, {"FILE_SIZE_MB", "MB"}, {"FILE_SIZE_GB", "GB"}}};
    // long double keeps every 64-bit count exact enough for one decimal.
    long double value = static_cast<long double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0L) {
        if (unit + 1 == kUnits.size())
            return lang::text("FILE_SIZE_EXTREMELY_LARGE", "extremely large");
        value /= 1024.0L;
        ++unit;
    }
    // The decimal separator of the interface language ("1,5 MB" in German), never the process's C locale; no group
    // separator ("1023,0 Bytes"), as the number never has more than four digits before it.
    QLocale locale = LanguageSwitcher::locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("%1 %2").arg(locale.toString(static_cast<double>(value), 'f', 1),
                                       lang::text(kUnits[unit].key, kUnits[unit].english));
}

QString FileSize::stringForCompleteFilesize(const File* file) {
    if (!file)
        return stringFromFileSize(0);
    // The whole download: the document with its cover and media assets.
    return stringFromFileSize(file->completeFileSize());
}
