#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the GUI thread's event loop until `done` answers true or `timeout` passes; answers `done()`.
// For waiting on work that other threads post to the main queue, never for waiting on time itself.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Processes the events already queued on the GUI thread, including those they post in turn.
void drainMainQueue();

// Reads a whole file as UTF-8 text; empty when it cannot be read.
QString readTextFile(const QString& path);

}  // namespace testsupport
