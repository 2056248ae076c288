#pragma once

#include <QString>

#include <functional>

namespace store {
class Context;
}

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

// Runs `removal` once `context` has saved the changes made so far (store::Context::runAfterSave), at once without
// a context. Every removal of a file that a record names goes this way: were the file removed first, a refused
// save or a killed process would leave the saved record naming a file that is gone (a document marked downloaded
// without its copy); removed after the save, the worst left behind is an unused file.
void afterSave(store::Context* context, std::function<void()> removal);

// removeIfPresent(absolutePath, consoleLine), once `context` has saved.
void removeAfterSave(store::Context* context, const QString& absolutePath, const QString& consoleLine = {});

}  // namespace storedfiles
