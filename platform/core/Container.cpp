#include "platform/core/Container.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace core {

namespace {

constexpr auto kErrorDomain = "Container";

QMutex gMutex;
QString gRoot;

QString childOfRoot(const char* name) {
    QMutexLocker lock(&gMutex);
    return gRoot.isEmpty() ? QString() : QDir(gRoot).filePath(QString::fromLatin1(name));
}

}  // namespace

std::optional<Error> Container::makePrivateDirectory(const QString& path) {
    const QString absolute = QDir(path).absolutePath();
    if (!QDir().mkpath(absolute)) {
        return Error(QString::fromLatin1(kErrorDomain), 1, QStringLiteral("Cannot create the folder %1").arg(absolute));
    }
    if (!QFile::setPermissions(absolute, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return Error(QString::fromLatin1(kErrorDomain), 2,
                     QStringLiteral("Cannot restrict the folder %1 to its owner").arg(absolute));
    }
    return std::nullopt;
}

std::optional<Error> Container::setUp(const QString& root) {
    const QString absolute = QDir(root).absolutePath();
    for (const QString& path : {absolute, absolute + QStringLiteral("/Documents"), absolute + QStringLiteral("/tmp"),
                                absolute + QStringLiteral("/Library")}) {
        if (auto error = makePrivateDirectory(path)) {
            return error;
        }
    }
    QMutexLocker lock(&gMutex);
    gRoot = absolute;
    return std::nullopt;
}

QString Container::defaultRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("folioro"));
}

QString Container::root() {
    QMutexLocker lock(&gMutex);
    return gRoot;
}

QString Container::documentsPath() {
    return childOfRoot("Documents");
}
QString Container::tmpPath() {
    return childOfRoot("tmp");
}
QString Container::libraryPath() {
    return childOfRoot("Library");
}

}  // namespace core
