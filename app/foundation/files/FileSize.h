#pragma once

#include <QString>
#include <QtGlobal>

class File;

// Byte counts as the short texts shown next to documents.
class FileSize {
public:
    FileSize() = delete;

    // Divides by 1024 through "bytes", "KB", "MB", "GB" and shows the first value below 1024 with one decimal
    // ("1.5 KB"); anything still 1024 or more in gigabytes is "extremely large". The unit names and "extremely
    // large" are words of the UI language (German "30.0 Bytes"); the decimal point does not follow the locale.
    static QString stringFromFileSize(quint64 bytes);
    // stringFromFileSize of the document's download size (File::completeFileSize: the document, its cover and its
    // media assets); zero bytes ("0.0 bytes") for no document.
    static QString stringForCompleteFilesize(const File* file);
};
