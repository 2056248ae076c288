/*
 * Finds the folder of the shipped files and builds paths into it, with an override folder kept
 * under a mutex so any thread may read or set it. pathForResource joins name and type onto
 * directory() and returns the path only when a regular file exists there.
 */
#include "app/foundation/settings/ResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {

QMutex gBundleMutex;
QString gDirectory;

}  // namespace

QString ResourceBundle::directory() {
    {
        QMutexLocker lock(&gBundleMutex);
        if (!gDirectory.isEmpty()) {
            return gDirectory;
        }
    }
    // Without an application object Qt cannot tell where the program lies; there is then no bundle.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void ResourceBundle::setDirectory(const QString& path) {
    QMutexLocker lock(&gBundleMutex);
    // Stored as an absolute path, so a later change of the working directory does not move it.
    gDirectory = path.isEmpty() ? QString() : QDir(path).absolutePath();
}

QString ResourceBundle::pathForResource(const QString& name, const QString& type) {
    const QString folder = directory();
    if (folder.isEmpty() || name.isEmpty()) {
        return {};
    }
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = QDir(folder).filePath(fileName);
    return QFileInfo(path).isFile() ? path : QString();
}
