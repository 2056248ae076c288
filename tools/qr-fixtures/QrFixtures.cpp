/*
 * Draws QR-code pictures. code turns a ZXing bit matrix into black squares on white with a
 * four-module quiet zone. cameraScene lays that code on a light card over a gradient-and-blot
 * background, turned and off centre, with an optional picture beside it, then adds per-pixel
 * noise. emptyScene makes the same background and noise without a code. Every random step is
 * seeded from the caller's seed, so one seed always gives the same frame.
 */
#include "tools/qr-fixtures/QrFixtures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <exception>

namespace qrfixtures {

namespace {

// Light noise and a few darker blots, so the decoder has to find the code instead of reading a clean page.
void paintBackground(QPainter& painter, QSize size, unsigned seed) {
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0.0, QColor(182, 170, 150));
    gradient.setColorAt(1.0, QColor(96, 104, 118));
    painter.fillRect(QRect(QPoint(0, 0), size), gradient);
    QRandomGenerator random(seed);
    painter.setPen(Qt::NoPen);
    // Forty translucent blots (alpha 90), each 40 px plus up to a fifth of the frame in width and
    // height, centred on a random point, so they may run past the edges.
    for (int i = 0; i < 40; ++i) {
        const int shade = 60 + int(random.bounded(120));
        painter.setBrush(QColor(shade, shade - 10, shade - 20, 90));
        const int w = 40 + int(random.bounded(size.width() / 5));
        const int h = 40 + int(random.bounded(size.height() / 5));
        painter.drawEllipse(int(random.bounded(size.width())) - w / 2, int(random.bounded(size.height())) - h / 2, w,
                            h);
    }
}

void addNoise(QImage& image, unsigned seed) {
    // The seed is derived from the scene seed so that this sequence differs from the background's,
    // which uses the plain seed; seed 1 gives 7920.
    QRandomGenerator random(seed * 7919u + 1);
    for (int y = 0; y < image.height(); ++y) {
        // Treating each scan line as QRgb values relies on a 32-bit format; both callers pass
        // Format_RGB32 frames.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The same delta, from -12 to 12, shifts all three channels, so the noise changes
            // brightness and not hue; each channel is clamped to 0..255.
            const int delta = int(random.bounded(25)) - 12;
            const QRgb pixel = line[x];
            line[x] = qRgb(qBound(0, qRed(pixel) + delta, 255), qBound(0, qGreen(pixel) + delta, 255),
                           qBound(0, qBlue(pixel) + delta, 255));
        }
    }
}

}  // namespace

QImage code(const QString& text, int moduleSize) {
    ZXing::BitMatrix matrix;
    try {
        // Size 0 asks for the code's own module grid; the quiet zone is drawn below.
        matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                     .setEncoding(ZXing::CharacterSet::UTF8)
                     .setMargin(0)
                     .encode(text.toStdString(), 0, 0);
    } catch (const std::exception&) {
        // An encoding failure, such as text too long for a QR code, becomes a null image.
        return {};
    }
    const int modules = matrix.width();
    if (modules <= 0 || moduleSize <= 0) {
        return {};
    }
    const int quiet = 4;
    // Example: a 21-module code at moduleSize 8 gives (21 + 8) * 8 = 232 pixels a side.
    const int side = (modules + 2 * quiet) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < modules; ++x) {
            if (matrix.get(x, y)) {
                // Each module is shifted by the quiet zone; with moduleSize 8, module column 0
                // starts at pixel 32.
                painter.drawRect((x + quiet) * moduleSize, (y + quiet) * moduleSize, moduleSize, moduleSize);
            }
        }
    }
    return image;
}

QImage cameraScene(const QString& text, const SceneOptions& options) {
    const QImage qr = code(text, options.moduleSize);
    if (qr.isNull()) {
        return {};
    }
    // The frame is left unfilled because paintBackground covers all of it with the gradient.
    QImage frame(options.frameSize, QImage::Format_RGB32);
    QPainter painter(&frame);
    paintBackground(painter, options.frameSize, options.seed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!options.beside.isNull()) {
        // The picture keeps its aspect ratio; at the default 0.36 of a 1920-wide frame it is 691
        // px wide.
        const int width = int(options.besideWidth * options.frameSize.width());
        const QImage picture = options.beside.scaledToWidth(width, Qt::SmoothTransformation);
        painter.save();
        // The picture's centre lands 27% across and 55% down, turned 3 degrees back; save and
        // restore keep this transform off the code placed next.
        painter.translate(0.27 * options.frameSize.width(), 0.55 * options.frameSize.height());
        painter.rotate(-3.0);
        painter.drawImage(QPoint(-picture.width() / 2, -picture.height() / 2), picture);
        painter.restore();
    }
    // Moves the origin to the code's centre, e.g. (0.6, 0.45) of 1920x1080 gives (1152, 486), so
    // the card and the code drawn centred on the origin turn about their own middle.
    painter.translate(options.centre.x() * options.frameSize.width(), options.centre.y() * options.frameSize.height());
    painter.rotate(options.rotationDegrees);
    // A card slightly larger than the code, as a printed code sits on paper.
    const QRect card(-qr.width() / 2 - 12, -qr.height() / 2 - 12, qr.width() + 24, qr.height() + 24);
    painter.fillRect(card, QColor(236, 234, 228));
    painter.drawImage(QPoint(-qr.width() / 2, -qr.height() / 2), qr);
    // The painter must finish before addNoise writes the frame's scan lines directly.
    painter.end();
    addNoise(frame, options.seed);
    return frame;
}

QImage emptyScene(QSize frameSize, unsigned seed) {
    QImage frame(frameSize, QImage::Format_RGB32);
    QPainter painter(&frame);
    paintBackground(painter, frameSize, seed);
    painter.end();
    addNoise(frame, seed);
    return frame;
}

}  // namespace qrfixtures
