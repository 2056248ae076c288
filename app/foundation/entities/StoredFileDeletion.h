#pragma once

#include <QString>

// Removal of the files that records own, shared by the deletion hooks and the merge of duplicates. Internal to
// app/foundation.
namespace storedfiles {

// Removes the file at `absolutePath` when one is there; an empty path or a missing file is skipped silently. A
// failure is logged as "Error[<code>]: <description>", and `consoleLine` (when given) also goes to the system
// console; the caller carries on either way. Answers false only when a file was there and could not be removed.
bool removeIfPresent(const QString& absolutePath, const QString& consoleLine = {});

// The same for a stored (container-relative) path, resolved with Path::getContainedPath first: a path that does
// not lead into the container's Documents or tmp folder is never touched.
bool removeStoredIfPresent(const QString& storedPath, const QString& consoleLine = {});

}  // namespace storedfiles
