#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Knows the app's folders and writes files that only the app may read: folders it creates are 0700, files
// 0600, each file written atomically after a free-space check. The private container stands in for the
// device's data protection; there is no separate backup exclusion on this platform.
//
// Subdirectories are relative, "/"-separated, and may not contain ".." components; file names are single
// components. Anything else is refused, so that text from the server can never place a file outside its
// folder. Members may be called from any thread.
class QVProtectedFileManager {
public:
    // The directory codes callers pass around.
    enum Directory : int {
        kDocumentsDirectory = 0,
        kTemporaryDirectory = 1,
        kCachesDirectory = 2,  // "Library/Caches" in the container
    };

    inline static constexpr char kErrorDomain[] = "QVProtectedFileManagerErrorDomain";
    inline static constexpr int kErrorFileNotCreated = 100;    // "File could not be created"
    inline static constexpr int kErrorNotEnoughSpace = 101;    // "Not enough free space on disk"
    inline static constexpr int kErrorFileDoesNotExist = 102;  // "File does not exist"
    inline static constexpr int kErrorDeviceLocked = 103;      // "Device is still locked"
    // File-system failures that carry the system's own description (creating folders, links, protecting).
    inline static constexpr char kFileSystemErrorDomain[] = "FileSystem";

    // Posted on the default notification centre when protected data becomes readable or is about to stop
    // being readable (a device lock); the manager follows them.
    inline static constexpr char kProtectedDataDidBecomeAvailable[] = "ProtectedDataDidBecomeAvailable";
    inline static constexpr char kProtectedDataWillBecomeUnavailable[] = "ProtectedDataWillBecomeUnavailable";

    // Free bytes on the file system that holds `path`; nullopt when that cannot be read.
    using FreeSpaceProbe = std::function<std::optional<quint64>(const QString& path)>;

    // The app's manager, made on first use and never released.
    static QVProtectedFileManager& sharedInstance();

    // A separate manager (tests); it follows the same notifications.
    QVProtectedFileManager();
    ~QVProtectedFileManager();
    QVProtectedFileManager(const QVProtectedFileManager&) = delete;
    QVProtectedFileManager& operator=(const QVProtectedFileManager&) = delete;

    // The absolute folder for a directory code, with each component of `subdirectory` appended. Nothing is
    // created. Empty for an unknown code, before the container is set up, or for a refused subdirectory.
    QString pathForDirectory(int directory, const QString& subdirectory = {}) const;

    // Writes `data` to <directory>/<subdirectory>/<fileName>, replacing an existing file atomically and
    // creating missing folders. Fails with 101 (and leaves nothing behind) when the free space is smaller
    // than the data, with 100 when the file cannot be created, or with the file system's error when a folder
    // cannot be created.
    bool writeProtectedDataToDirectory(int directory, const QString& subdirectory, const QByteArray& data,
                                       const QString& fileName, Error* error = nullptr);

    // A new unique file name: 32 upper-case hexadecimal digits, ".", the extension.
    static QString createUniqueFilenameWithExtension(const QString& extension);

    // Whether the file system of the Documents folder has at least `size` free bytes; false when the free
    // space cannot be read.
    bool diskSpaceAvailableForSize(quint64 size) const;
    // Free bytes on the file system that holds `path` (the probe's answer while one is set); nullopt when that cannot
    // be read.
    std::optional<quint64> freeSpace(const QString& path) const;

    // Restricts an existing file to its owner (0600).
    static bool protectFileAtPath(const QString& path, Error* error = nullptr);

    // The file's bytes; nullopt while protected data is unavailable or when the file does not exist.
    std::optional<QByteArray> readProtectedDataFromDirectory(int directory, const QString& subdirectory,
                                                             const QString& fileName) const;
    // Removing fails with 103 while protected data is unavailable and with 102 when there is nothing to remove.
    bool removeProtectedFileFromDirectory(int directory, const QString& subdirectory, const QString& fileName,
                                          Error* error = nullptr);
    // Removes a whole subdirectory; an empty subdirectory is refused (102) so that a missing argument never
    // wipes a top-level folder.
    bool removeProtectedSubdirectory(int directory, const QString& subdirectory, Error* error = nullptr);
    // Names of the entries of a folder, sorted; empty when it does not exist.
    QStringList contentsOfDirectory(int directory, const QString& subdirectory = {}) const;
    // Creates a link named `linkName` in the folder (made first, as writing does) that points to `target`.
    bool createSymbolicLinkInDirectory(int directory, const QString& subdirectory, const QString& linkName,
                                       const QString& target, Error* error = nullptr);
    bool createHardLinkInDirectory(int directory, const QString& subdirectory, const QString& linkName,
                                   const QString& target, Error* error = nullptr);

    // Whether protected files can be read now.
    bool protectedDataAvailable() const;

    // Test hook: replaces the free-space probe; an empty one returns to the real file system.
    void setFreeSpaceProbe(FreeSpaceProbe probe);

private:
    bool createLinkInDirectory(bool symbolic, int directory, const QString& subdirectory, const QString& linkName,
                               const QString& target, Error* error);

    std::atomic<bool> m_protectedDataAvailable{true};
    mutable QMutex m_probeMutex;
    FreeSpaceProbe m_probe;
    std::unique_ptr<QObject> m_observerOwner;  // ends the notification observers with the manager
};
