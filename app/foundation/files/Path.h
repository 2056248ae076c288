#pragma once

#include <QString>

class File;

// Conversions between absolute paths in the running app and the relative form the object store keeps
// ("/Documents/123/report.pdf", "/tmp/x.png"). The container's location may change between installations,
// so a stored path is re-rooted into the current container whenever it is used.
class Path {
public:
    Path() = delete;

    // The stored form: an absolute path inside the current container loses the container's path (giving
    // "/Documents/..." or "/tmp/..."). Any other path is returned unchanged; a path with a ".." component
    // is refused (empty result).
    static QString getRelativePath(const QString& path);

    // The absolute path in the current container. An absolute path is first cut to the part from its first
    // "Documents" or "tmp" component on (a path inside the current container is cut at the container itself,
    // which also holds when the container lies under /tmp); then a leading "Documents" or "tmp" becomes the
    // current folder of that name. Any other path is returned unchanged; a path with a ".." component is
    // refused (empty result). No file-system access: fit for display, while a file access goes through
    // `getContainedPath`.
    static QString getAbsolutePath(const QString& path);

    // The absolute path of a stored path for a file access (reading, writing, removing): `getAbsolutePath`,
    // answered only when the place it names, with every symbolic link on the way followed (the last component's
    // as well), lies inside the container's Documents or tmp folder. Anything else is refused (empty result, a
    // warning in the log): a path elsewhere on the disk, a relative path that would be taken from the working
    // folder, the container's Library, or a link out of the container. Unlike `getAbsolutePath` this reads the
    // links on the way.
    static QString getContainedPath(const QString& path);

    // Where the absolute `path` leads with every symbolic link on it followed, its last component's included, as
    // the system would resolve it; the part from the first missing component on is taken as written. Empty when
    // the links go round in circles or cannot be read, when ".." follows a missing component, or when `path` is not
    // absolute.
    static QString followLinks(const QString& path);

    // `text` without the characters that must not appear in an attachment's file name.
    static QString getFilename(const QString& text);

    // "<Documents>/<cmsID>", created (0700) when missing. A creation failure is logged and the path returned
    // all the same; a file without cmsID gives an empty path.
    static QString itemDirectoryForFile(const File& file);
    static QString itemDirectoryForCmsID(qint64 cmsID);

    // `directory` joined with a new unique file name with `extension`.
    static QString uniqueFileInDirectoryPath(const QString& directory, const QString& extension);
};
