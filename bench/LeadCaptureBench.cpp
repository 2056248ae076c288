// Taking and reading a business card: a 12-megapixel camera picture (4000 x 3000) reduced and encoded for storing,
// on the capture's worker, while a timer on the GUI thread ticks every 5 ms; and whole card readings against the
// emulator's OCR service over loopback with the real clock (its script polls three times a second apart). Reports the
// time the stored form takes (median of --runs, default 5), the worst GUI-thread gap meanwhile, the size of the
// stored picture and of the upload, and the time of a whole reading.

#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/leads/capture/PictureCapture.h"
#include "app/leads/ocr/Client.h"
#include "emulator/generator/BusinessCardFactory.h"
#include "emulator/server/OcrService.h"
#include "emulator/server/ServerContext.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"
#include "tests/support/BuildPaths.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"

#include <cstdio>
#include <vector>

namespace {

// A card photographed on a desk at the camera's full size.
QImage cameraPicture() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(QColor(0x6b, 0x55, 0x40));
    QPainter painter(&image);
    const QImage card = emulator::businessCardImage(emulator::fixtureBusinessCard(), 3000);
    painter.drawImage(QPoint(500, (3000 - card.height()) / 2), card);
    return image;
}

class Done final : public ClientDelegate {
public:
    void clientDidFinishDownloadData(Client&, const QByteArray&) override { finished = ok = true; }
    void clientDidFailWithError(Client&, const Error&) override { finished = true; }
    bool finished = false;
    bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 5;
    if (!bench::parsePositiveOptions(argc, argv, {{"--runs", &runs}})) {
        std::fprintf(stderr, "usage: bench_lead_capture [--runs N]\n");
        return 2;
    }
    logging::setSinks({});
    // The app reads its settings, language tables and icons beside its program; the benchmark reads the checkout's.
    ResourceBundle::setDirectory(buildpaths::resources());
    const QImage picture = cameraPicture();

    // The stored form, made the way a capture makes it, with the GUI thread watched.
    ui::ViewController presenter;
    PictureCapture capture(presenter);
    QByteArray stored;
    capture.setPictureHandler([&stored](const CapturedPicture& taken) { stored = taken.storedJpeg; });
    std::vector<double> times;
    // The worst gap of all runs; each run's gaps start with its delivery.
    bench::Stretch worstGap;
    for (int run = 0; run < runs; ++run) {
        stored.clear();
        QElapsedTimer timer;
        timer.start();
        bench::GapWatch gaps(5);
        capture.deliver(picture, CaptureKind::BusinessCard);
        if (!bench::spin([&] { return !stored.isEmpty(); }, 60000)) {
            std::fprintf(stderr, "the picture was not stored\n");
            return 1;
        }
        gaps.stop();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (gaps.worst().judgedMs() >= worstGap.judgedMs()) {
            worstGap = gaps.worst();
        }
    }
    bool met = bench::figure("12-megapixel picture reduced and stored", bench::median(times), "ms", bench::Goal::Below,
                             1000, 0, "median of " + std::to_string(runs) + ", off the GUI thread");
    met &= bench::stretchFigure("GUI thread's worst gap while storing", worstGap, bench::Goal::Below, 100, 0);
    met &= bench::figure("stored picture", double(stored.size()) / 1024.0, "KB", bench::Goal::AtMost, 1024, 0,
                         "2000 x 1500 JPEG at quality 80");
    QByteArray upload;
    {
        QBuffer buffer(&upload);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(50);
        writer.write(Client::scaledForUpload(picture));
    }
    met &= bench::figure("card upload body", double(upload.size()) / 1024.0, "KB", bench::Goal::AtMost, 1024, 0,
                         "scaled to 2000 px, JPEG at quality 50");

    // Whole readings against the emulator's OCR service, with the real clock.
    emulator::ServerContext context;
    emulator::OcrService service(context);
    if (!service.start()) {
        std::fprintf(stderr, "the OCR service did not start\n");
        return 1;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("deployment.plist"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(propertylist::toXml(QVariantMap{
        {"CMSURL", "http://127.0.0.1:9"},
        {"OCRURL", QString::fromStdString(service.baseUrl())},
        {"OCRApplicationID", QString::fromStdString(service.applicationId())},
        {"OCRPassword", QString::fromStdString(service.password())},
    }));
    file.close();
    AppSettings::setDeploymentPath(path);
    std::vector<double> readings;
    for (int run = 0; run < std::min(runs, 3); ++run) {
        Done done;
        QElapsedTimer timer;
        timer.start();
        auto client = Client::initWithAccount(OcrAccount::fromDeployment());
        client->setDelegate(&done);
        client->processBusinessCard(picture);
        if (!bench::spin([&] { return done.finished; }, 60000) || !done.ok) {
            std::fprintf(stderr, "the card was not read\n");
            return 1;
        }
        readings.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    met &= bench::figure("whole card reading", bench::median(readings) / 1000.0, "s", bench::Goal::Below, 5, 2,
                         "upload, four status requests a second apart, result");
    service.stop();
    return met ? 0 : 1;
}
