#include "platform/device/QrDecoder.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QBuffer>

#include "fuzz/FuzzTarget.h"

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

}  // namespace

// A picture file the user picked for the scanner, read and decoded the way the scanner does it (the camera's frames
// go through the same decoder once they are images).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const std::optional<QString> text = device::decodeQrCodeInImageBytes(fuzz::bytes(data, size))) {
        // What is handed on is text within the limit.
        if (text->isEmpty() || text->toUtf8().size() > device::kMaxQrTextBytes) {
            __builtin_trap();
        }
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    std::vector<QByteArray> seeds;
    // Small pictures, so that the fuzzer's mutations land in the code and the file headers rather than in pixels.
    qrfixtures::SceneOptions small;
    small.frameSize = QSize(320, 240);
    small.moduleSize = 3;
    small.rotationDegrees = 0;
    small.centre = QPointF(0.5, 0.5);
    const QImage scene = qrfixtures::cameraScene(QStringLiteral("https://www.example.com/qr/catalogue"), small);
    seeds.push_back(encoded(scene, "PNG"));
    seeds.push_back(encoded(scene, "JPEG"));
    seeds.push_back(encoded(scene, "BMP"));
    seeds.push_back(encoded(qrfixtures::code(QStringLiteral("Preisliste Halle 3"), 2), "PNG"));
    seeds.push_back(encoded(qrfixtures::code(QStringLiteral("Größe ÄÖÜ ß"), 2), "GIF"));
    seeds.push_back(encoded(qrfixtures::code(QString(300, QLatin1Char('7')), 1), "PNG"));
    seeds.push_back(encoded(qrfixtures::emptyScene(QSize(160, 120)), "PNG"));
    seeds.push_back(QByteArrayLiteral("not a picture"));
    return seeds;
}
