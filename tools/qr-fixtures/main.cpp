// Writes QR-code pictures for the demo camera: qr-fixtures FOLDER TEXT... writes FOLDER/qr-<n>.png, a camera
// frame showing the code of each TEXT, and prints the files' paths separated by ":" (the form the fixture camera's
// environment variable takes). With --with-card, the demo's business card lies beside each code.
#include "emulator/generator/BusinessCardFactory.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QDir>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    // Pictures only: no window is ever shown, so no display is needed (the demo may start under Xvfb later).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments();
    // --with-card lays the demo's business card beside each code, for the demo's card camera.
    const bool withCard = arguments.size() > 1 && arguments.at(1) == QLatin1String("--with-card");
    if (withCard) {
        arguments.removeAt(1);
    }
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: qr-fixtures [--with-card] FOLDER TEXT...\n");
        return 2;
    }
    const QImage card = withCard ? emulator::businessCardImage(emulator::fixtureBusinessCard(), 1200) : QImage();
    QDir folder(arguments.at(1));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make the folder\n");
        return 1;
    }
    QStringList written;
    for (int i = 2; i < arguments.size(); ++i) {
        qrfixtures::SceneOptions options;
        options.seed = unsigned(i);
        options.beside = card;
        const QImage frame = qrfixtures::cameraScene(arguments.at(i), options);
        const QString path = folder.absoluteFilePath(QStringLiteral("qr-%1.png").arg(i - 1));
        if (frame.isNull() || !frame.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write a picture for argument %d\n", i - 1);
            return 1;
        }
        written.append(path);
    }
    std::printf("%s\n", qPrintable(written.join(QDir::listSeparator())));
    return 0;
}
