// Reading QR codes from the camera: a fixture camera plays 1920 x 1080 frames at 30 a second (frames without a code,
// so the scan keeps going) into the frame decoder and a shown preview, for --seconds (5), while a timer on the GUI
// thread ticks every 5 ms. Reports the frames read per second (the decoder takes at most 10), the time one frame
// takes to read on a worker, the worst gap between two ticks (how long the GUI thread stalled), and how long a code
// that comes into view takes to be reported.

#include "platform/device/CameraView.h"
#include "platform/device/FixtureCamera.h"
#include "platform/device/QrDecoder.h"
#include "platform/log/Log.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "BenchSupport.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 5;
    if (!bench::parsePositiveOptions(argc, argv, {{"--seconds", &seconds}})) {
        std::fprintf(stderr, "usage: bench_qr_scan [--seconds N]\n");
        return 2;
    }
    logging::setSinks({});

    const QSize frameSize(1920, 1080);
    const QString text = QStringLiteral("https://www.example.com/qr/catalogue");
    QList<QImage> empty;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        empty.append(qrfixtures::emptyScene(frameSize, seed));
    }
    const QImage withCode = qrfixtures::cameraScene(text);

    // One frame read directly, to know what a worker spends on each.
    std::vector<double> single;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> found = device::decodeQrCode(i % 2 == 0 ? empty.at(i % 4) : withCode);
        single.push_back(double(timer.nsecsElapsed()) / 1e6);
        if ((i % 2 == 1) != found.has_value()) {
            std::fprintf(stderr, "the fixture frames did not read as expected\n");
            return 1;
        }
    }
    bool ok = bench::figure("one 1920x1080 frame read (median)", bench::median(single), "ms", bench::Goal::Below, 100,
                            1, "grey, scaled to 1280 px, zxing-cpp");

    device::FixtureCamera::Options options;
    options.frameInterval = dispatch::Clock::Duration(33);
    device::FixtureCamera camera(empty, dispatch::Clock::system(), options);
    device::QrFrameDecoder decoder;
    decoder.setCamera(&camera);
    device::CameraView preview;
    preview.resize(540, 480);
    preview.setCamera(&camera);
    preview.show();

    QElapsedTimer clock;
    clock.start();
    bench::GapWatch gaps(5, Qt::PreciseTimer);
    decoder.start();
    camera.start();
    const quint64 shownBefore = camera.framesShown();
    bench::spin([&] { return clock.elapsed() >= qint64(seconds) * 1000; }, qint64(seconds) * 1000 + 60000);
    const double elapsedS = double(clock.nsecsElapsed()) / 1e9;
    const double readPerSecond = double(decoder.decodingsFinished()) / elapsedS;
    const double shownPerSecond = double(camera.framesShown() - shownBefore) / elapsedS;
    ok &= bench::figure("frames read per second", readPerSecond, "1/s", bench::Goal::AtMost, 10, 1,
                        bench::fixed(shownPerSecond, 1) + " frames/s from the camera, " +
                            std::to_string(decoder.framesDropped()) + " dropped");
    gaps.stop();
    ok &= bench::stretchFigure("GUI loop worst gap while reading frames", gaps.worst(), bench::Goal::Below, 50, 1,
                               "5 ms ticks, preview shown");

    // A code comes into view: the time until it is reported.
    camera.stop();
    decoder.stop();
    device::FixtureCamera codeCamera(QList<QImage>{withCode}, dispatch::Clock::system(), options);
    decoder.setCamera(&codeCamera);
    QString reported;
    QObject::connect(&decoder, &device::QrFrameDecoder::decoded, &decoder, [&](const QString& t) { reported = t; });
    QElapsedTimer untilFound;
    untilFound.start();
    decoder.start();
    codeCamera.start();
    bench::spin([&] { return !reported.isEmpty(); }, 60000);
    ok &= bench::figure("code in view to its text", double(untilFound.nsecsElapsed()) / 1e6, "ms", bench::Goal::Below,
                        300, 1, reported == text ? "read correctly" : "NOT READ");
    ok &= reported == text;
    return ok ? 0 : 1;
}
