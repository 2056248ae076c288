/*
 * Stores files owner-only in the container's Documents, tmp and Caches folders, and refuses any
 * name or subdirectory that steps upwards or any place that, with its symbolic links followed,
 * lies outside the chosen folder. Each operation builds its folder with pathForDirectory, checks
 * the name with isPlainName and the resolved place with staysInside, and only then touches the
 * disk. Failures go into an optional Error, either in the manager's own domain or in the
 * file-system domain. Reads and removals are refused while protected data is unavailable, a flag
 * that two notification observers set and clear; writes, listings and links do not check it. Free
 * space comes from an injected probe when one is set, else from the volume of Documents.
 */
#include "app/foundation/files/QVProtectedFileManager.h"

#include "app/foundation/files/Path.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Uuid.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <unistd.h>

#include <cerrno>

namespace {

// Folders are 0700 and files 0600: nobody but the owning user can list, read or write them.
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

// Does nothing for a null `error`, so every caller may pass nullptr when it only needs the
// boolean.
void fail(Error* error, int code, const char* text) {
    if (error) {
        *error = Error(QString::fromLatin1(QVProtectedFileManager::kErrorDomain), code, QString::fromLatin1(text));
    }
}

// The code is an errno value or a QFile error code, depending on the caller.
void failWithSystem(Error* error, int code, const QString& text) {
    if (error) {
        *error = Error(QString::fromLatin1(QVProtectedFileManager::kFileSystemErrorDomain), code, text);
    }
}

// A single name inside a folder: never empty, never a path, never a step upwards.
bool isPlainName(const QString& name) {
    // A NUL would cut the name short once it is encoded for the system calls, so it is refused as
    // well.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

// Creates every missing folder of `path` owner-only. QDir::mkpath would give the intermediate folders the
// umask's permissions.
bool makePrivatePath(const QString& path, Error* error) {
    // Walks upwards until it finds a folder that exists, then creates the missing ones on the way
    // back down. For "/a/b/c" with only /a present, it recurses to /a (a folder, so true), then
    // makes /a/b and then /a/b/c. The `parent != path` test ends the walk at "/".
    if (QFileInfo(path).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makePrivatePath(parent, error)) {
        return false;
    }
    // A failed mkdir still counts as success when the folder exists by now, for example when
    // another thread made it in between.
    if (QDir().mkdir(path, kPrivateFolder) || QFileInfo(path).isDir()) {
        return true;
    }
    failWithSystem(error, EIO, QStringLiteral("Cannot create the folder %1").arg(path));
    return false;
}

// An unknown `directory` or a container without that folder gives an empty text, and every caller
// takes empty as a refusal.
QString baseFolder(int directory) {
    switch (directory) {
        case QVProtectedFileManager::kDocumentsDirectory:
            return core::Container::documentsPath();
        case QVProtectedFileManager::kTemporaryDirectory:
            return core::Container::tmpPath();
        case QVProtectedFileManager::kCachesDirectory: {
            const QString library = core::Container::libraryPath();
            return library.isEmpty() ? QString() : QDir(library).filePath(QStringLiteral("Caches"));
        }
        default:
            return {};
    }
}

// Whether `path`, named through the folder of `directory`, still lies in that folder once every symbolic link on
// it is followed: a linked subdirectory must not carry a write, a read or a removal out of the container.
// `folderItself` allows the folder of `directory` itself.
bool staysInside(int directory, const QString& path, bool folderItself) {
    // followLinks answers empty for a link loop, an unreadable link or a path that is not
    // absolute, so any of these refuses the path.
    const QString folder = Path::followLinks(baseFolder(directory));
    const QString followed = Path::followLinks(path);
    if (folder.isEmpty() || followed.isEmpty()) {
        return false;
    }
    if (followed.startsWith(folder + QLatin1Char('/')) || (folderItself && followed == folder)) {
        return true;
    }
    LOG_WARN(QStringLiteral("Path leading out of the container refused: %1").arg(path));
    return false;
}

}  // namespace

QVProtectedFileManager& QVProtectedFileManager::sharedInstance() {
    // Never destroyed: background downloads may still write while static destructors run at exit.
    static QVProtectedFileManager* const instance = new QVProtectedFileManager;
    return *instance;
}

// Both observers are registered under m_observerOwner. Their lambdas capture `this` and flip the
// flag that the read and removal checks test.
QVProtectedFileManager::QVProtectedFileManager() : m_observerOwner(std::make_unique<QObject>()) {
    auto& center = core::NotificationCenter::defaultCenter();
    center.addObserver(m_observerOwner.get(), QString::fromLatin1(kProtectedDataDidBecomeAvailable),
                       [this](const core::Notification&) { m_protectedDataAvailable = true; });
    center.addObserver(m_observerOwner.get(), QString::fromLatin1(kProtectedDataWillBecomeUnavailable),
                       [this](const core::Notification&) { m_protectedDataAvailable = false; });
}

QVProtectedFileManager::~QVProtectedFileManager() = default;

// Empty and "." components are skipped, so "a//./b" gives "<base>/a/b". A single ".." refuses the
// whole subdirectory. This only joins text and never touches the disk.
QString QVProtectedFileManager::pathForDirectory(int directory, const QString& subdirectory) const {
    QString path = baseFolder(directory);
    if (path.isEmpty()) {
        return {};
    }
    for (const QString& component : subdirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("..")) {
            LOG_WARN(QStringLiteral("Subdirectory with \"..\" refused: %1").arg(subdirectory));
            return {};
        }
        if (component != QLatin1String(".")) {
            path += QLatin1Char('/') + component;
        }
    }
    return path;
}

bool QVProtectedFileManager::writeProtectedDataToDirectory(int directory, const QString& subdirectory,
                                                           const QByteArray& data, const QString& fileName,
                                                           Error* error) {
    const QString folder = pathForDirectory(directory, subdirectory);
    // Refusals of the name, the subdirectory or the resolved folder all report
    // kErrorFileNotCreated. Passing `true` lets a file go straight into the base folder.
    if (folder.isEmpty() || !isPlainName(fileName) || !staysInside(directory, folder, true)) {
        LOG_WARN(QStringLiteral("Refused to write \"%1\" into \"%2\"").arg(fileName, subdirectory));
        fail(error, kErrorFileNotCreated, "File could not be created");
        return false;
    }
    // The space check comes before the folder is made, so a refused write leaves nothing behind.
    if (!diskSpaceAvailableForSize(quint64(data.size()))) {
        fail(error, kErrorNotEnoughSpace, "Not enough free space on disk");
        return false;
    }
    if (!makePrivatePath(folder, error)) {
        return false;
    }
    // Written beside the target and renamed over it: a reader sees the old file or the new one, never half
    // of one, and a failed write (a full disk after all) removes its temporary file.
    QSaveFile file(QDir(folder).filePath(fileName));
    // The chain stops at the first failing step. A QSaveFile that is never committed discards its
    // temporary file when it goes out of scope, so the target stays untouched.
    const bool written = file.open(QIODevice::WriteOnly) && file.setPermissions(kPrivateFile) &&
                         file.write(data) == data.size() && file.commit();
    if (!written) {
        LOG_ERROR(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
        fail(error, kErrorFileNotCreated, "File could not be created");
        return false;
    }
    return true;
}

QString QVProtectedFileManager::createUniqueFilenameWithExtension(const QString& extension) {
    // `remove` runs on the whole result, so the extension loses any hyphens as well: "tar-gz"
    // becomes "targz".
    return QStringLiteral("%1.%2").arg(core::Uuid::create(), extension).remove(QLatin1Char('-'));
}

bool QVProtectedFileManager::diskSpaceAvailableForSize(quint64 size) const {
    // Measured on the volume of Documents, whichever folder the write goes to. An unknown amount
    // (nullopt) counts as not enough, so the write is refused.
    const std::optional<quint64> available = freeSpace(core::Container::documentsPath());
    return available && *available >= size;
}

// Only tightens the permissions of an existing file to 0600. The path gets no containment check
// here.
bool QVProtectedFileManager::protectFileAtPath(const QString& path, Error* error) {
    QFile file(path);
    if (!file.exists()) {
        failWithSystem(error, ENOENT, QStringLiteral("No file at %1").arg(path));
        return false;
    }
    if (!file.setPermissions(kPrivateFile)) {
        failWithSystem(error, int(file.error()), file.errorString());
        return false;
    }
    return true;
}

std::optional<QByteArray> QVProtectedFileManager::readProtectedDataFromDirectory(int directory,
                                                                                 const QString& subdirectory,
                                                                                 const QString& fileName) const {
    const QString folder = pathForDirectory(directory, subdirectory);
    // Unavailable data, a bad subdirectory and a bad name all give nullopt, which a missing or
    // unreadable file also gives. Callers cannot tell these cases apart.
    if (!protectedDataAvailable() || folder.isEmpty() || !isPlainName(fileName)) {
        return std::nullopt;
    }
    // The file itself may be a link as well: what is read is where it leads.
    const QString path = QDir(folder).filePath(fileName);
    if (!staysInside(directory, path, false)) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

bool QVProtectedFileManager::removeProtectedFileFromDirectory(int directory, const QString& subdirectory,
                                                              const QString& fileName, Error* error) {
    if (!protectedDataAvailable()) {
        fail(error, kErrorDeviceLocked, "Device is still locked");
        return false;
    }
    const QString folder = pathForDirectory(directory, subdirectory);
    // Removing a link removes the link only, so the folder is what must stay inside.
    const QString path = folder.isEmpty() || !isPlainName(fileName) || !staysInside(directory, folder, true)
                             ? QString()
                             : QDir(folder).filePath(fileName);
    // A refused path is reported as kErrorFileDoesNotExist, exactly like a file that is really
    // missing.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        fail(error, kErrorFileDoesNotExist, "File does not exist");
        return false;
    }
    QFile file(path);
    if (!file.remove()) {
        failWithSystem(error, int(file.error()), file.errorString());
        return false;
    }
    return true;
}

bool QVProtectedFileManager::removeProtectedSubdirectory(int directory, const QString& subdirectory, Error* error) {
    if (!protectedDataAvailable()) {
        fail(error, kErrorDeviceLocked, "Device is still locked");
        return false;
    }
    // Only slashes, or nothing at all, would name the base folder itself, so that is refused
    // before any path is built. A lone "." still reaches the base folder, but passing `false` to
    // staysInside refuses it there.
    const bool named = !subdirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty();
    const QString folder = named ? pathForDirectory(directory, subdirectory) : QString();
    // A linked folder would have the contents of its target removed; the links inside it are removed as links.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !staysInside(directory, folder, false)) {
        fail(error, kErrorFileDoesNotExist, "File does not exist");
        return false;
    }
    if (!QDir(folder).removeRecursively()) {
        failWithSystem(error, EIO, QStringLiteral("Cannot remove the folder %1").arg(folder));
        return false;
    }
    return true;
}

// Lists hidden and system entries too, sorted by name. A refused or missing folder gives an empty
// list.
QStringList QVProtectedFileManager::contentsOfDirectory(int directory, const QString& subdirectory) const {
    const QString folder = pathForDirectory(directory, subdirectory);
    if (folder.isEmpty() || !staysInside(directory, folder, true)) {
        return {};
    }
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool QVProtectedFileManager::createSymbolicLinkInDirectory(int directory, const QString& subdirectory,
                                                           const QString& linkName, const QString& target,
                                                           Error* error) {
    return createLinkInDirectory(true, directory, subdirectory, linkName, target, error);
}

bool QVProtectedFileManager::createHardLinkInDirectory(int directory, const QString& subdirectory,
                                                       const QString& linkName, const QString& target, Error* error) {
    return createLinkInDirectory(false, directory, subdirectory, linkName, target, error);
}

// Only the folder that holds the link is checked. The `target` text is passed through as given,
// and a relative symlink target is resolved by the system from the link's own folder.
bool QVProtectedFileManager::createLinkInDirectory(bool symbolic, int directory, const QString& subdirectory,
                                                   const QString& linkName, const QString& target, Error* error) {
    const QString folder = pathForDirectory(directory, subdirectory);
    if (folder.isEmpty() || !isPlainName(linkName) || !staysInside(directory, folder, true)) {
        fail(error, kErrorFileNotCreated, "File could not be created");
        return false;
    }
    if (!makePrivatePath(folder, error)) {
        return false;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(linkName));
    const QByteArray targetBytes = QFile::encodeName(target);
    const int result = symbolic ? ::symlink(targetBytes.constData(), path.constData())
                                : ::link(targetBytes.constData(), path.constData());
    if (result != 0) {
        // errno is saved at once, before any other call can overwrite it.
        const int code = errno;
        failWithSystem(error, code, qt_error_string(code));
        return false;
    }
    return true;
}

bool QVProtectedFileManager::protectedDataAvailable() const {
    return m_protectedDataAvailable;
}

// The mutex lets tests swap the probe while other threads are asking for free space.
void QVProtectedFileManager::setFreeSpaceProbe(FreeSpaceProbe probe) {
    QMutexLocker lock(&m_probeMutex);
    m_probe = std::move(probe);
}

std::optional<quint64> QVProtectedFileManager::freeSpace(const QString& path) const {
    // The probe is copied under the lock and called outside it. A slow probe then does not block
    // setFreeSpaceProbe, and a probe that calls setFreeSpaceProbe itself cannot deadlock.
    FreeSpaceProbe probe;
    {
        QMutexLocker lock(&m_probeMutex);
        probe = m_probe;
    }
    if (probe) {
        return probe(path);
    }
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QStorageInfo storage(path);
    // An invalid or unready volume, or a negative byte count, gives nullopt instead of a
    // wrapped-around unsigned value.
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0) {
        return std::nullopt;
    }
    return quint64(storage.bytesAvailable());
}
