/*
 * Removes the files that records name: removeIfPresent does the work and logs a failure,
 * removeStoredIfPresent first resolves a container-relative path, and afterSave and
 * removeAfterSave hold a removal back until the context's next save, or run it at once when there
 * is no context.
 */
#include "app/foundation/entities/StoredFileDeletion.h"

#include "app/foundation/files/Path.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "platform/core/Error.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace storedfiles {

bool removeIfPresent(const QString& absolutePath, const QString& consoleLine) {
    // A dangling link counts as present: it is the record's entry all the same and must go with it.
    const QFileInfo info(absolutePath);
    // QFileInfo::exists follows links, so a link whose target is gone reports false; isSymLink
    // still catches it.
    if (absolutePath.isEmpty() || (!info.exists() && !info.isSymLink())) {
        return true;
    }
    QFile file(absolutePath);
    if (file.remove()) {
        return true;
    }
    if (!consoleLine.isEmpty()) {
        qWarning().noquote() << consoleLine;
    }
    // The error carries QFile's own error code under the file-system domain, and its text names
    // the failed path.
    const Error error(QString::fromLatin1(QVProtectedFileManager::kFileSystemErrorDomain), int(file.error()),
                      QStringLiteral("%1: %2").arg(file.errorString(), absolutePath));
    LOG_ERROR(error.logText());
    return false;
}

bool removeStoredIfPresent(const QString& storedPath, const QString& consoleLine) {
    if (storedPath.isEmpty()) {
        return true;
    }
    return removeIfPresent(Path::getContainedPath(storedPath), consoleLine);
}

void afterSave(store::Context* context, std::function<void()> removal) {
    if (!removal) {
        return;
    }
    if (!context) {
        removal();
        return;
    }
    context->runAfterSave(std::move(removal));
}

void removeAfterSave(store::Context* context, const QString& absolutePath, const QString& consoleLine) {
    if (absolutePath.isEmpty()) {
        return;
    }
    // The path and console line are captured by value because the removal runs after the save,
    // when the caller's strings may be gone.
    afterSave(context, [absolutePath, consoleLine] { removeIfPresent(absolutePath, consoleLine); });
}

}  // namespace storedfiles
