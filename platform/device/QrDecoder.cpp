/*
 * Turns pictures, picture bytes and typed text into QR text of bounded size, and scans a camera's
 * frames through QrFrameDecoder. Pictures and frames all end in decodeQrCode, which flattens and
 * greys the picture with prepareQrFrame before zxing-cpp reads it. QrFrameDecoder hands at most
 * one frame at a time to the global queue and posts each result back to the main queue. There, a
 * generation number discards results that belong to a scan that has since stopped or restarted.
 */
#include "platform/device/QrDecoder.h"

#include "platform/core/Dispatch.h"
#include "platform/device/ImageInput.h"

#include <QPainter>
#include <QPointer>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <chrono>

namespace device {

QImage prepareQrFrame(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    QImage source = image;
    if (source.hasAlphaChannel()) {
        // A code saved with a transparent background goes on white, as printed: a plain conversion would make the
        // transparent (often black) background as dark as the modules.
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
        painter.end();
        source = flat;
    }
    QImage grey =
        source.format() == QImage::Format_Grayscale8 ? source : source.convertToFormat(QImage::Format_Grayscale8);
    // Only shrinks: a 4032×3024 photo becomes 1280×960, while an 800×600 frame is left as it is.
    if (std::max(grey.width(), grey.height()) > kMaxQrFrameSide) {
        grey = grey.scaled(kMaxQrFrameSide, kMaxQrFrameSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return grey;
}

std::optional<QString> decodeQrCode(const QImage& image) {
    const QImage grey = prepareQrFrame(image);
    if (grey.isNull() || grey.width() < 1 || grey.height() < 1) {
        return std::nullopt;
    }
    // The view borrows grey's pixels, so grey must outlive ReadBarcode; bytesPerLine carries the
    // row padding of the QImage.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        return std::nullopt;
    }
    const std::string text = result.text();
    // The size counts UTF-8 bytes, under the same limit that acceptQrText applies to typed text.
    if (text.empty() || text.size() > size_t(kMaxQrTextBytes)) {
        return std::nullopt;
    }
    return QString::fromStdString(text);
}

std::optional<QString> decodeQrCodeInImageBytes(const QByteArray& bytes) {
    const std::optional<QImage> image = decodeImage(bytes);
    if (!image) {
        return std::nullopt;
    }
    return decodeQrCode(*image);
}

std::optional<QString> acceptQrText(const QString& text) {
    // Counts UTF-8 bytes, not characters: 3000 characters of two bytes each make 6000 bytes and
    // are refused.
    if (text.isEmpty() || text.toUtf8().size() > kMaxQrTextBytes) {
        return std::nullopt;
    }
    return text;
}

QrFrameDecoder::QrFrameDecoder(dispatch::Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_alive(std::make_shared<bool>(true)) {}

// Each worker holds a copy of this flag, so a result posted after destruction sees false and is
// dropped.
QrFrameDecoder::~QrFrameDecoder() {
    *m_alive = false;
}

void QrFrameDecoder::setCamera(Camera* camera) {
    // The previous camera's connection goes first, so only one camera feeds submitFrame.
    disconnect(m_cameraConnection);
    if (camera) {
        m_cameraConnection = connect(camera, &Camera::frameAvailable, this, &QrFrameDecoder::submitFrame);
    }
}

void QrFrameDecoder::start() {
    if (m_scanning) {
        return;
    }
    m_scanning = true;
    // A result of a decoding from before belongs to the old scan.
    ++m_generation;
    // With no last time, the first frame of the new scan is taken at once.
    m_lastTaken.reset();
}

void QrFrameDecoder::stop() {
    m_scanning = false;
    // A decoding still running finishes with an old generation and reports no code.
    ++m_generation;
}

void QrFrameDecoder::submitFrame(const CameraFrame& frame) {
    if (!m_scanning || frame.isNull()) {
        return;
    }
    const dispatch::Clock::TimePoint now = m_clock.now();
    // With 10 frames per second the spacing is 100 ms, so a frame 40 ms after the last one taken
    // is dropped.
    constexpr auto kSpacing = std::chrono::milliseconds(1000 / kMaxQrFramesPerSecond);
    if (m_busy || (m_lastTaken && now - *m_lastTaken < kSpacing)) {
        ++m_dropped;
        return;
    }
    m_busy = true;
    m_lastTaken = now;
    ++m_taken;
    // Captured now, so finished can tell whether the scan changed while the worker ran.
    const quint64 generation = m_generation;
    QPointer<QrFrameDecoder> self(this);
    const std::shared_ptr<bool> alive = m_alive;
    dispatch::globalQueue(dispatch::Priority::Default).async([self, alive, frame, generation] {
        // The conversion from the camera's buffer and the scaling run here too, not on the GUI thread.
        std::optional<QString> text = decodeQrCode(frame.toImage());
        dispatch::mainQueue().async([self, alive, generation, text = std::move(text)] {
            // Both checks run on the main thread: alive covers a destroyed decoder and self a
            // deleted QObject.
            if (*alive && self) {
                self->finished(generation, text);
            }
        });
    });
}

void QrFrameDecoder::finished(quint64 generation, const std::optional<QString>& text) {
    // Cleared even for a stale result, so the next frame can be taken.
    m_busy = false;
    ++m_finished;
    emit frameDecoded(text.has_value());
    // A stale generation, a stopped scan or a frame without a code ends here without decoded.
    if (generation != m_generation || !m_scanning || !text) {
        return;
    }
    // The scan ends on its first code; start() must be called to scan again.
    m_scanning = false;
    ++m_generation;
    emit decoded(*text);
}

}  // namespace device
