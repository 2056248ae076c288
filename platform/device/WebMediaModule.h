#pragma once

#include <QString>

class QObject;

namespace device {

// Prepares Qt WebEngine before the application object exists, though the web engine itself loads only with the
// module: web views share the application's drawing context, which must be asked for before the application object
// is made, and when the process runs as root (containers, CI) Chromium's sandbox, which refuses to start for root,
// is switched off. Call once at the top of main(), before the QApplication is made.
void prepareWebEngine();

}  // namespace device

namespace device::webmedia {

// The web engine and the media libraries are by far the largest the program uses: loaded at exec, they took about a
// third of the work before the login screen's first frame, and the login screen needs neither. Everything that
// draws web content or plays media (the web views, the kit's browser, the media player, the system camera, the
// video player) is therefore built into one module that the program loads the first time one of them is asked for.
// The rest of the program reaches the module through small interfaces that each layer declares for itself and that
// the module's one object implements (asked for with qobject_cast), and it links none of those libraries.
//
// Main thread only.

// The module's object, loaded on the first call and kept for the process's life; null when the module cannot be
// loaded, with `error` set to why (in English, for the log and the error shown; the same answer on every later call).
QObject* instance(QString* error = nullptr);

// A program that links the module's implementations itself (the tests and the benchmarks) hands in the object
// instead of loading the module. Set before the first instance() call.
using Maker = QObject* (*)();
void setBuiltIn(Maker maker);

// The module's file: next to the program, unless setModulePath named another one (before the first instance() call;
// tests use it to see what a program without its module does).
QString modulePath();
void setModulePath(const QString& path);

}  // namespace device::webmedia
