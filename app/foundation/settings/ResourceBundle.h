#pragma once

#include <QString>

// Where the app finds the files it ships with (deployment configuration, default settings, ...). They are
// installed next to the program, so that a deployment is swapped by replacing files rather than rebuilding.
class ResourceBundle {
public:
    ResourceBundle() = delete;

    // The folder of the shipped files: the one set by setDirectory, else the program's own folder.
    static QString directory();
    // An empty path returns to the program's folder. Used by tests and tools that run from elsewhere.
    static void setDirectory(const QString& path);

    // "<directory>/<name>.<type>" when that file exists, else an empty text.
    static QString pathForResource(const QString& name, const QString& type);
};
