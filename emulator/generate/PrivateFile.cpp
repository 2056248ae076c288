/*
 * Writes `bytes` to "<path>.part", created owner-only, then renames that file over `path`. On any
 * failure the temporary is removed, `*error` is set and the result is false, so `error` must not
 * be null.
 */
#include "emulator/generate/PrivateFile.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace emulator {

bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QString temporary = path + QStringLiteral(".part");
    // A leftover .part from an earlier failed run is removed first, as NewOnly refuses to open an
    // existing file.
    QFile::remove(temporary);
    QFile file(temporary);
    // NewOnly: the file is ours, created with these permissions, not one that someone left there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(temporary, file.errorString());
        file.close();
        QFile::remove(temporary);
        return false;
    }
    file.close();
    std::error_code code;
    // std::filesystem::rename replaces an existing file at `path`, and the old file stays in place
    // until this one step succeeds.
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString(), code);
    if (code) {
        *error = QStringLiteral("cannot replace %1: %2").arg(path, QString::fromStdString(code.message()));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

}  // namespace emulator
