#pragma once

#include "platform/device/Camera.h"

#include <QCameraDevice>
#include <QPointer>
#include <QVideoFrame>

#include <atomic>
#include <memory>
#include <mutex>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QVideoSink;

namespace device {

// The system camera through Qt Multimedia: a capture session with the chosen camera, an image capture for still
// pictures and a video sink for the preview frames. The camera is chosen from the media devices (the system's
// default first); a device with none gives the NoCamera state. The torch is offered only where the camera reports
// one.
//
// The video sink may report frames on a thread of the media backend. Only the newest frame is kept (under a lock)
// and the main thread is told once per batch, so a busy main thread sees fewer frames instead of a growing queue.
class SystemCamera final : public Camera {
    Q_OBJECT

public:
    explicit SystemCamera(QObject* parent = nullptr);
    ~SystemCamera() override;

    QList<CameraInfo> cameras() const override;
    CameraInfo currentCamera() const override;
    bool selectCamera(const QByteArray& id) override;

    void start() override;
    void stop() override;

    bool isTorchSupported() const override;
    void setTorchOn(bool on) override;

    int capture() override;

private:
    void makeCamera(const QCameraDevice& device);
    void frameArrived(const QVideoFrame& frame);
    void deliverFrame();

    QCameraDevice m_device;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QPointer<QCamera> m_camera;
    QPointer<QImageCapture> m_capture;
    QPointer<QVideoSink> m_sink;

    // Written on the sink's thread, read on the main thread.
    std::mutex m_frameMutex;
    QVideoFrame m_latest;
    std::atomic<bool> m_deliveryPending{false};
};

}  // namespace device
