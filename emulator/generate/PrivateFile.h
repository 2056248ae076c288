#pragma once

#include <QByteArray>
#include <QString>

namespace emulator {

// Writes `bytes` to `path` readable and writable by the owner only, for files that hold credentials (the
// content with its app secret and passwords, the deployment configuration). The file is created 0600
// under a temporary name and renamed over `path`, so that its bytes are never readable by others, not
// even for a moment, and a reader never sees half a file. False with a message when that fails.
bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace emulator
