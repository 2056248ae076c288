#pragma once

#include "platform/core/Clock.h"
#include "platform/device/Camera.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace device {

// Reading QR codes from pictures (zxing-cpp). What a code holds is outside input: it is handed on as plain text of
// at most kMaxQrTextBytes bytes (UTF-8), never as an address to open, and a longer text counts as no code.
inline constexpr int kMaxQrFrameSide = 1280;
inline constexpr qsizetype kMaxQrTextBytes = 4096;
inline constexpr int kMaxQrFramesPerSecond = 10;

// The picture as the decoder reads it: grey, and scaled down (never up) so that its longer side is at most
// kMaxQrFrameSide. Camera frames and photos are far larger than a code needs; the scaling bounds the work per frame.
QImage prepareQrFrame(const QImage& image);
// The text of the first QR code in the picture (prepared as above); none when there is no readable code or its
// text is empty or too long. Any thread.
std::optional<QString> decodeQrCode(const QImage& image);
// The same for picture bytes (a file the user chose), read within the limits of ImageInput.
std::optional<QString> decodeQrCodeInImageBytes(const QByteArray& bytes);
// A text the user typed in place of a scan, under the same rules: none when it is empty or longer than
// kMaxQrTextBytes bytes.
std::optional<QString> acceptQrText(const QString& text);

// Reads QR codes from a running camera's frames off the GUI thread. A frame is taken only when no decoding runs
// and at least 1/kMaxQrFramesPerSecond s (on the clock) has passed since the last one taken; the frames in between
// are dropped, not queued. The first code found is reported once (decoded) and the scan stops; start() scans again.
// Main thread only; the decoding itself runs on the global queue.
class QrFrameDecoder final : public QObject {
    Q_OBJECT

public:
    explicit QrFrameDecoder(dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);
    ~QrFrameDecoder() override;

    // The camera whose frames are read (not owned; may be null).
    void setCamera(Camera* camera);

    void start();
    void stop();
    bool isScanning() const { return m_scanning; }

    // Offers one frame; the camera's frames arrive here.
    void submitFrame(const CameraFrame& frame);

    // Counts since the decoder was made: frames handed to a worker, frames dropped, decodings finished.
    quint64 framesTaken() const { return m_taken; }
    quint64 framesDropped() const { return m_dropped; }
    quint64 decodingsFinished() const { return m_finished; }
    bool isDecoding() const { return m_busy; }

signals:
    void decoded(const QString& text);
    // Every finished decoding, with or without a code (for benchmarks and tests that count).
    void frameDecoded(bool found);

private:
    void finished(quint64 generation, const std::optional<QString>& text);

    dispatch::Clock& m_clock;
    QMetaObject::Connection m_cameraConnection;
    bool m_scanning = false;
    bool m_busy = false;
    quint64 m_generation = 0;
    std::optional<dispatch::Clock::TimePoint> m_lastTaken;
    quint64 m_taken = 0;
    quint64 m_dropped = 0;
    quint64 m_finished = 0;
    // Shared with the workers so that a result arriving after the decoder is gone is dropped.
    std::shared_ptr<bool> m_alive;
};

}  // namespace device
