#pragma once

#include <QString>
#include <QtGlobal>

class File;

// Byte counts as the short texts shown next to documents.
class FileSize {
public:
    FileSize() = delete;

    // Divides by 1024 through "bytes", "KB", "MB", "GB" and shows the first value below 1024 with one decimal
    // ("1.5 KB"); anything still 1024 or more in gigabytes is "extremely large". The decimal point does not follow
    // the locale, so the texts are the same on every device.
    static QString stringFromFileSize(quint64 bytes);
    // stringFromFileSize of the document's download size (File::completeFileSize: the document, its cover and its
    // media assets); "0.0 bytes" for no document.
    static QString stringForCompleteFilesize(const File* file);
};
