#pragma once

#include <QByteArray>
#include <QString>

namespace core {

enum class ReadFileStatus {
    Ok,
    NotFound,    // nothing at the path
    Unreadable,  // cannot be opened or read (a folder, no permission, an I/O error)
    TooLarge,    // holds more than the limit
};

struct ReadFileResult {
    ReadFileStatus status = ReadFileStatus::Unreadable;
    QByteArray data;      // the whole content when status is Ok
    qint64 fileSize = 0;  // what the file system reported when the file was opened
    QString errorString;  // why, when Unreadable
};

// Reads a whole file of at most `maxBytes` bytes. The buffer is sized by the file, not by the limit: a limit of
// hundreds of megabytes costs a small file nothing. A file larger than the limit is refused before it is read;
// one that grows while it is read (or reports no size, like a pipe) is read in pieces and refused as soon as it
// passes the limit.
ReadFileResult readWholeFile(const QString& path, qint64 maxBytes);

}  // namespace core
