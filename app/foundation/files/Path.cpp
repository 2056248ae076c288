#include "app/foundation/files/Path.h"

#include "app/foundation/entities/File.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "platform/core/Container.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

// Characters that mail clients and file systems of recipients choke on; an attachment name loses them.
constexpr char16_t kFilenameCharacters[] =
    u"/\\?%*|\"<>'\u00BF\u2260}{][\u00A2\u00B6\u201C\u00A1\u00AB\u2211\u20AC\u00AE\u2020\u03A9\u00A8\u2044"
    u"\u00F8\u03C0\u2022\u00B1\u2018\u00E6\u0153@\u2206\u00BA\u00AA\u00A9\u0192\u2202\u201A\u00E5\u2264\u00A5"
    u"\u2248\u00E7\u221A\u222B~\u00B5\u221E\u2026\u2013\u00BB\u201E\u2030\u00B8\u02DD\u02C7\u00C1\u00DB\u00D8"
    u"\u220F\u00B0\uF8FF\u2019\u00C6\u0152\uFB02\u02C6\u0131\u00D3\u00CC\u00CF\u2122\u00CD\u00C5\u2265\u2021"
    u"\u00D9\u00C7\u25CA\u2039\u203A\u02D8\u02DB\u00F7\u2014\u00AC\u201D#\u00A3\uFB01^\u02DC\u00B7\u00AF\u02D9"
    u"\u02DA";

bool hasParentComponent(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// "a//b/./c" and "a/b/c" name the same place; comparisons below work on the cleaned components.
QStringList components(const QString& path) {
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

bool isContainerFolder(const QString& component) {
    return component == QLatin1String("Documents") || component == QLatin1String("tmp");
}

bool liesInside(const QString& path, const QString& folder) {
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// The container's own folders with their links followed, for each folder text asked for: every stored path is
// checked against them (each cover that a scrolling shelf shows), and looking their links up component by component
// each time cost more than the check of the path itself. Kept per thread, for the few folders a run has.
QString followedFolder(const QString& folder) {
    thread_local QHash<QString, QString> followed;
    if (const auto found = followed.constFind(folder); found != followed.constEnd()) {
        return *found;
    }
    if (followed.size() >= 8) {
        followed.clear();
    }
    return *followed.insert(folder, Path::followLinks(folder));
}

}  // namespace

QString Path::getRelativePath(const QString& path) {
    if (hasParentComponent(path)) {
        LOG_WARN(QStringLiteral("Path with \"..\" refused: %1").arg(path));
        return {};
    }
    const QString root = core::Container::root();
    if (root.isEmpty()) {
        return path;
    }
    // Only a leading container path is removed: the same text deeper inside a path is a different place.
    const QString prefix = root + QLatin1Char('/');
    if (path.startsWith(prefix)) {
        return path.mid(root.size());
    }
    return path;
}

QString Path::getAbsolutePath(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    if (hasParentComponent(path)) {
        // A stored path comes from records that the server fills; ".." could lead out of the container.
        LOG_WARN(QStringLiteral("Path with \"..\" refused: %1").arg(path));
        return {};
    }
    QStringList parts = components(path);
    if (path.startsWith(QLatin1Char('/'))) {
        // A path inside the current container is cut at the container itself first: cutting at the first
        // "tmp" component would go wrong for a container that lies under /tmp.
        const QString root = core::Container::root();
        if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/'))) {
            parts = components(path.mid(root.size()));
        }
        const auto first = std::find_if(parts.begin(), parts.end(), isContainerFolder);
        if (first == parts.end()) {
            return path;
        }
        parts.erase(parts.begin(), first);
    }
    if (parts.isEmpty()) {
        return path;
    }
    QString base;
    if (parts.first() == QLatin1String("tmp")) {
        base = core::Container::tmpPath();
    } else if (parts.first() == QLatin1String("Documents")) {
        base = core::Container::documentsPath();
    }
    if (base.isEmpty()) {
        return path;
    }
    parts.removeFirst();
    return parts.isEmpty() ? base : base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString Path::getContainedPath(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    const QString absolute = getAbsolutePath(path);
    const QString documents = core::Container::documentsPath();
    const QString tmp = core::Container::tmpPath();
    if (absolute.startsWith(QLatin1Char('/')) && (liesInside(absolute, documents) || liesInside(absolute, tmp))) {
        // The folders themselves may be reached through links (a container under a linked home folder), so both
        // sides are compared with their links followed.
        const QString followed = followLinks(absolute);
        if (liesInside(followed, followedFolder(documents)) || liesInside(followed, followedFolder(tmp))) {
            return absolute;
        }
    }
    LOG_WARN(QStringLiteral("Stored path outside the container refused: %1").arg(path));
    return {};
}

QString Path::followLinks(const QString& path) {
    // A link's target replaces the link, and ".." steps back from the place reached so far, never lexically across
    // a link. Nothing can exist below a missing component, so the rest is taken as written.
    constexpr int kMaximumLinks = 40;  // what the kernel allows in one lookup
    if (!path.startsWith(QLatin1Char('/'))) {
        return {};
    }
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString reached;  // empty: the file-system root
    bool missing = false;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            if (missing) {
                return {};  // the system fails such a lookup; taking it as written could skip a link
            }
            reached.truncate(std::max<qsizetype>(reached.lastIndexOf(QLatin1Char('/')), 0));
            continue;
        }
        const QString next = reached + QLatin1Char('/') + part;
        struct stat info {};
        // A component that cannot be looked at (missing, not a folder, not searchable) has nothing below it that
        // this process could reach either.
        missing = missing || ::lstat(QFile::encodeName(next).constData(), &info) != 0;
        if (missing || !S_ISLNK(info.st_mode)) {
            reached = next;
            continue;
        }
        if (++links > kMaximumLinks) {
            return {};
        }
        QByteArray target(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t length = ::readlink(QFile::encodeName(next).constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size()) {
            return {};
        }
        target.truncate(length);
        const QString decoded = QFile::decodeName(target);
        if (decoded.startsWith(QLatin1Char('/'))) {
            reached.clear();
        }
        pending = decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return reached.isEmpty() ? QStringLiteral("/") : reached;
}

QString Path::getFilename(const QString& text) {
    QString result;
    result.reserve(text.size());
    const QStringView removed(kFilenameCharacters);
    for (const QChar c : text) {
        // Control characters (line breaks, NUL) would break mail headers, so they go as well.
        if (!removed.contains(c) && c.category() != QChar::Other_Control) {
            result.append(c);
        }
    }
    return result;
}

QString Path::itemDirectoryForFile(const File& file) {
    const std::optional<qint64> cmsID = file.cmsID();
    if (!cmsID) {
        LOG_ERROR(QStringLiteral("A file without cmsID has no item directory"));
        return {};
    }
    return itemDirectoryForCmsID(*cmsID);
}

QString Path::itemDirectoryForCmsID(qint64 cmsID) {
    const QString documents = core::Container::documentsPath();
    if (documents.isEmpty()) {
        LOG_ERROR(QStringLiteral("No container: no item directory for %1").arg(cmsID));
        return {};
    }
    const QString path = QDir(documents).filePath(QString::number(cmsID));
    if (!QFileInfo(path).isDir()) {
        // The parent must exist already: a missing Documents folder means the container is broken, and
        // creating it here would hide that.
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            const Error error(QString::fromLatin1(QVProtectedFileManager::kFileSystemErrorDomain), 1,
                              QStringLiteral("Cannot create the folder %1").arg(path));
            LOG_ERROR(error.logText());
        }
    }
    return path;
}

QString Path::uniqueFileInDirectoryPath(const QString& directory, const QString& extension) {
    return QDir(directory).filePath(QVProtectedFileManager::createUniqueFilenameWithExtension(extension));
}
