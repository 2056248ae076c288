#pragma once

#include "platform/core/Error.h"

#include <QString>

#include <optional>

namespace core {

// The app's private container: every file the app keeps lives under one root with the folders
// "Documents", "tmp" and "Library", readable by the owner only. Set up once at start.
class Container {
public:
    // Creates the root and its three folders with mode 0700 where they are missing. Folders that are there keep
    // their mode; one that belongs to another user or that group or others can write to is refused, and then
    // nothing is made or changed.
    static std::optional<Error> setUp(const QString& root);

    // $XDG_DATA_HOME/folioro (or the platform's equivalent).
    static QString defaultRoot();

    static QString root();
    static QString documentsPath();
    static QString tmpPath();
    static QString libraryPath();

    // Creates `path` and any missing parents as folders of mode 0700, whatever the umask; folders that are
    // there already are left as they are.
    static std::optional<Error> makePrivateDirectory(const QString& path);
};

}  // namespace core
