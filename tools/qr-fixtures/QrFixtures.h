#pragma once

#include <QImage>
#include <QString>

// QR-code pictures made here, for the tests, the fuzz seeds, the benchmark and the demo camera: a plain code, and
// a code as a camera sees it (a large frame, the code small, off centre, turned a little, over an uneven
// background with noise).
namespace qrfixtures {

// The code of `text` (UTF-8), black modules on white, each module `moduleSize` pixels, with a quiet zone of four
// modules. Null when the text does not fit into a QR code.
QImage code(const QString& text, int moduleSize = 8);

struct SceneOptions {
    QSize frameSize{1920, 1080};
    int moduleSize = 6;
    double rotationDegrees = 7.0;
    QPointF centre{0.6, 0.45};  // where the code's centre lies, as fractions of the frame
    unsigned seed = 1;          // of the noise
    // Something else lying in view beside the code (the demo lays its business card there, so that the card
    // camera has a card to photograph); drawn at `besideWidth` of the frame's width, left of the code.
    QImage beside;
    double besideWidth = 0.36;
};

// A camera frame showing the code of `text` as SceneOptions say. Null when the text does not fit.
QImage cameraScene(const QString& text, const SceneOptions& options = {});

// A camera frame of the same kind without any code.
QImage emptyScene(QSize frameSize = {1920, 1080}, unsigned seed = 1);

}  // namespace qrfixtures
