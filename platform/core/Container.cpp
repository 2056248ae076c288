#include "platform/core/Container.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace core {

namespace {

constexpr auto kErrorDomain = "Container";

QMutex gMutex;
QString gRoot;

QString childOfRoot(const char* name) {
    QMutexLocker lock(&gMutex);
    return gRoot.isEmpty() ? QString() : QDir(gRoot).filePath(QString::fromLatin1(name));
}

// Another user who can write into the container could plant or swap the app's files (a link in place of the
// store, say), so a folder of the container that is already there must be the user's own and closed to writing by
// group and others. Nothing is changed: the folder may serve other purposes (a shared scratch folder).
std::optional<Error> refuseIfOthersCanWrite(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;  // missing: the app makes it; not a folder: making it reports that
    }
    if (info.st_uid != ::geteuid()) {
        return Error(QString::fromLatin1(kErrorDomain), 3,
                     QStringLiteral("The data folder %1 belongs to another user, who can change what is in it; "
                                    "choose a folder of your own")
                         .arg(path));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Error(QString::fromLatin1(kErrorDomain), 3,
                     QStringLiteral("The data folder %1 can be written by other users (mode %2); choose a folder "
                                    "that only you can write to, or a new one for the app to create")
                         .arg(path, QString::number(info.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0'))));
    }
    return std::nullopt;
}

}  // namespace

std::optional<Error> Container::makePrivateDirectory(const QString& path) {
    const QString absolute = QDir(path).absolutePath();
    const QFileInfo info(absolute);
    if (info.isDir()) {
        // A folder that is there already may be the user's own (a --data-dir pointing at one): its mode is theirs.
        return std::nullopt;
    }
    if (info.exists() || info.isSymLink()) {
        return Error(QString::fromLatin1(kErrorDomain), 1,
                     QStringLiteral("Cannot create the folder %1: something else is there").arg(absolute));
    }
    const QString parent = info.absolutePath();
    if (parent != absolute) {
        if (auto error = makePrivateDirectory(parent)) {
            return error;
        }
    }
    const QByteArray name = QFile::encodeName(absolute);
    if (::mkdir(name.constData(), S_IRWXU) != 0) {
        if (errno == EEXIST && QFileInfo(absolute).isDir()) {
            return std::nullopt;  // made by someone else in the meantime: not ours to change
        }
        return Error(QString::fromLatin1(kErrorDomain), 1,
                     QStringLiteral("Cannot create the folder %1: %2").arg(absolute, qt_error_string(errno)));
    }
    // mkdir gave 0700 less the umask; the folder is the app's own, so it gets exactly 0700.
    if (::chmod(name.constData(), S_IRWXU) != 0) {
        return Error(QString::fromLatin1(kErrorDomain), 2,
                     QStringLiteral("Cannot restrict the folder %1 to its owner").arg(absolute));
    }
    return std::nullopt;
}

std::optional<Error> Container::setUp(const QString& root) {
    const QString absolute = QDir(root).absolutePath();
    const QStringList folders{absolute, absolute + QStringLiteral("/Documents"), absolute + QStringLiteral("/tmp"),
                              absolute + QStringLiteral("/Library")};
    // Checked before anything is made: a refused folder stays exactly as it was.
    for (const QString& path : folders) {
        if (auto error = refuseIfOthersCanWrite(path)) {
            return error;
        }
    }
    for (const QString& path : folders) {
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
