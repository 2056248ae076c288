// Qt WebEngine reads its settings when the first application object is made, before any test runs, so this binary
// sets them while static objects are constructed. Chromium refuses to start its sandbox as root, which is how tests
// run in containers and on CI; the tests load only pages they serve themselves.
#include <QByteArray>
#include <QCoreApplication>

namespace {

const bool kWebEnginePrepared = [] {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox")) {
        flags.append(flags.isEmpty() ? "--no-sandbox" : " --no-sandbox");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    // The web view shares its drawing context with the application's; without this, WebEngine warns and may
    // draw nothing offscreen.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

}  // namespace
