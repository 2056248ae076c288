#include "platform/core/ReadFile.h"

#include <QFile>

#include <algorithm>

namespace core {

ReadFileResult readWholeFile(const QString& path, qint64 maxBytes) {
    // Pieces read once the reported size is used up, for files that grow or report none.
    constexpr qint64 kPiece = 64 * 1024;
    ReadFileResult result;
    QFile file(path);
    if (!file.exists()) {
        result.status = ReadFileStatus::NotFound;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.errorString = file.errorString();
        return result;
    }
    result.fileSize = file.size();
    if (result.fileSize > maxBytes) {
        result.status = ReadFileStatus::TooLarge;
        return result;
    }
    QByteArray data;
    // One byte beyond the size, so that the read which finds the end needs no larger buffer.
    data.reserve(qsizetype(result.fileSize) + 1);
    for (;;) {
        const qint64 room = maxBytes + 1 - data.size();
        if (room <= 0) {
            break;
        }
        const qint64 spare = data.capacity() - data.size();
        const qint64 piece = std::min(room, spare > 0 ? spare : kPiece);
        const qsizetype before = data.size();
        data.resize(before + qsizetype(piece));
        const qint64 got = file.read(data.data() + before, piece);
        if (got < 0) {
            result.errorString = file.errorString();
            return result;
        }
        data.resize(before + qsizetype(got));
        if (got == 0) {
            break;
        }
    }
    if (data.size() > maxBytes) {
        result.status = ReadFileStatus::TooLarge;
        return result;
    }
    result.status = ReadFileStatus::Ok;
    result.data = std::move(data);
    return result;
}

}  // namespace core
