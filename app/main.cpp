#include "app/shell/AppDelegate.h"
#include "app/shell/LaunchOptions.h"
#include "app/viewer/ViewerAnnotations.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folioro"));
    QApplication::setApplicationVersion(QStringLiteral(FOLIORO_VERSION));

    const auto parsed = LaunchOptions::parse(QApplication::arguments(), QProcessEnvironment::systemEnvironment());
    if (const QString* message = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "folioro: %s\n", qPrintable(*message));
        return 2;
    }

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
