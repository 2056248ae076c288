#include "app/shell/common/DocumentViewerServices.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/LaunchOptions.h"
#include "app/viewer/DocumentViewer.h"
#include "app/viewer/ViewerAnnotations.h"
#include "platform/device/UserNotifications.h"
#include "platform/device/WebMediaModule.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // Web content of documents is drawn by Qt WebEngine (loaded with the web and media module on first use), whose
    // drawing context must be asked for before the application object.
    device::prepareWebEngine();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folioro"));
    QApplication::setApplicationVersion(QStringLiteral(FOLIORO_VERSION));
    // The app's desktop entry is named after the program: window managers and docks tie the windows and the badge
    // count to its launcher by this name.
    QApplication::setDesktopFileName(QStringLiteral("folioro"));
    device::UserNotificationCenter::shared().setDesktopEntry(QApplication::desktopFileName());

    const auto parsed = LaunchOptions::parse(QApplication::arguments(), QProcessEnvironment::systemEnvironment());
    if (const QString* message = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "folioro: %s\n", qPrintable(*message));
        return 2;
    }

    // The shelves open documents through the viewer.
    DocumentViewerServices::setShared(std::make_shared<DocumentViewer>());
    AppDelegate delegate(std::get<LaunchOptions>(parsed));
    if (const auto error = delegate.applicationDidFinishLaunching()) {
        std::fprintf(stderr, "folioro: %s\n", qPrintable(error->logText()));
        return 1;
    }
    // The annotation map names the app's slideshow and video kinds; they must be known before a document opens,
    // and the deployment (with its web-content credentials) is read by now.
    registerViewerAnnotationKinds();
    return QApplication::exec();
}
