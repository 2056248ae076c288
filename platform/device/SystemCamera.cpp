/*
 * Implements Camera on Qt Multimedia. The constructor takes the default video input, or else the
 * first one listed; without any, the state is NoCamera and no session is built. Otherwise it wires
 * a capture session to an image capture and a video sink, and makeCamera builds the QCamera for
 * the chosen device. Selecting another device rebuilds the QCamera and restarts it if the old one
 * ran. Frames may come from the backend's thread, where only the newest is kept under a mutex and
 * a single queued delivery hands it to the main thread.
 */
#include "platform/device/SystemCamera.h"

#include "platform/device/MediaBackend.h"
#include "platform/log/Log.h"

#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMetaObject>
#include <QVideoSink>

namespace device {

namespace {

CameraInfo infoOf(const QCameraDevice& device) {
    return CameraInfo{device.id(), device.description(), device.position() == QCameraDevice::FrontFace};
}

Error cameraError(int code, const QString& description) {
    return Error(QString::fromLatin1(Camera::kErrorDomain), code, description);
}

}  // namespace

SystemCamera::SystemCamera(QObject* parent) : Camera(parent) {
    chooseMediaBackend();
    m_device = QMediaDevices::defaultVideoInput();
    // Some systems report no default; the first listed input is used instead.
    if (m_device.isNull()) {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (!inputs.isEmpty()) {
            m_device = inputs.first();
        }
    }
    if (m_device.isNull()) {
        setState(State::NoCamera);
        return;
    }
    // The session is owned here; the capture and the sink are children of this.
    m_session = std::make_unique<QMediaCaptureSession>();
    m_capture = new QImageCapture(this);
    m_session->setImageCapture(m_capture);
    m_sink = new QVideoSink(this);
    m_session->setVideoSink(m_sink);
    // Direct: the sink may call from the backend's thread; frameArrived only swaps the newest frame in.
    connect(
        m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { frameArrived(frame); },
        Qt::DirectConnection);
    connect(m_capture, &QImageCapture::imageCaptured, this,
            [this](int id, const QImage& image) { emit imageCaptured(id, image); });
    connect(m_capture, &QImageCapture::errorOccurred, this, [this](int id, QImageCapture::Error, const QString& text) {
        emit captureFailed(id, cameraError(kErrorCapture, text));
    });
    makeCamera(m_device);
}

SystemCamera::~SystemCamera() {
    if (m_sink) {
        // No frame may reach a half-destroyed camera.
        disconnect(m_sink, nullptr, this, nullptr);
    }
    if (m_camera) {
        m_camera->stop();
    }
}

void SystemCamera::makeCamera(const QCameraDevice& device) {
    // Read before teardown, so the new camera is started only if the old one ran.
    const bool wasActive = m_camera && m_camera->isActive();
    if (m_camera) {
        m_camera->stop();
        // Detached from the session before deletion, so the session never holds a deleted camera.
        m_session->setCamera(nullptr);
        delete m_camera;
    }
    m_device = device;
    m_camera = new QCamera(device, this);
    m_session->setCamera(m_camera);
    connect(m_camera, &QCamera::activeChanged, this, [this](bool active) {
        if (active) {
            setState(State::Active);
        } else if (state() == State::Active || state() == State::Starting) {
            setState(State::Stopped);
        }
    });
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        // A signal with NoError carries nothing to report.
        if (error == QCamera::NoError) {
            return;
        }
        LOG_WARN(QStringLiteral("camera error: %1").arg(text));
        fail(cameraError(kErrorStart, text.isEmpty() ? QStringLiteral("The camera could not be used.") : text));
    });
    connect(m_camera, &QCamera::torchModeChanged, this,
            [this] { setTorchState(m_camera && m_camera->torchMode() == QCamera::TorchOn); });
    // A new camera starts with its torch off, so a torch reported on for the old one is cleared.
    if (isTorchOn()) {
        setTorchState(false);
    }
    if (wasActive) {
        setState(State::Starting);
        m_camera->start();
    }
}

QList<CameraInfo> SystemCamera::cameras() const {
    QList<CameraInfo> list;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        list.append(infoOf(device));
    }
    return list;
}

CameraInfo SystemCamera::currentCamera() const {
    return m_device.isNull() ? CameraInfo{} : infoOf(m_device);
}

bool SystemCamera::selectCamera(const QByteArray& id) {
    // Returns true for the current camera's id without rebuilding it, and false for an id not
    // listed.
    if (!hasCamera()) {
        return false;
    }
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (device.id() == id) {
            if (device != m_device) {
                makeCamera(device);
                emit currentCameraChanged(infoOf(device));
            }
            return true;
        }
    }
    return false;
}

void SystemCamera::start() {
    if (!hasCamera() || !m_camera) {
        // Moves to NoCamera with the error, since there is nothing that could start.
        fail(cameraError(kErrorNoCamera, QStringLiteral("This device has no camera.")), State::NoCamera);
        return;
    }
    // Starting twice is a no-op while the first start runs.
    if (state() == State::Active || state() == State::Starting) {
        return;
    }
    clearError();
    setState(State::Starting);
    m_camera->start();
}

void SystemCamera::stop() {
    if (m_camera) {
        m_camera->stop();
    }
    if (state() == State::Active || state() == State::Starting) {
        setState(State::Stopped);
    }
}

bool SystemCamera::isTorchSupported() const {
    return m_camera && m_camera->isTorchModeSupported(QCamera::TorchOn);
}

void SystemCamera::setTorchOn(bool on) {
    if (!isTorchSupported()) {
        return;
    }
    m_camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
}

int SystemCamera::capture() {
    // The failure is queued, so the caller has its -1 back before captureFailed arrives.
    if (!m_capture || state() != State::Active || !m_capture->isReadyForCapture()) {
        const Error error = cameraError(kErrorCapture, QStringLiteral("The camera is not ready."));
        QMetaObject::invokeMethod(
            this, [this, error] { emit captureFailed(-1, error); }, Qt::QueuedConnection);
        return -1;
    }
    return m_capture->capture();
}

void SystemCamera::frameArrived(const QVideoFrame& frame) {
    {
        std::lock_guard lock(m_frameMutex);
        m_latest = frame;
    }
    // Only the first frame since the last delivery queues a call; later ones just replace
    // m_latest. Three frames before the main thread runs lead to one delivery carrying the third.
    if (!m_deliveryPending.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { deliverFrame(); }, Qt::QueuedConnection);
    }
}

void SystemCamera::deliverFrame() {
    QVideoFrame frame;
    {
        std::lock_guard lock(m_frameMutex);
        frame = std::move(m_latest);
        // Emptied explicitly, so a second queued delivery finds no frame.
        m_latest = QVideoFrame();
    }
    // Cleared only after the frame is taken, so a frame arriving now queues a fresh delivery.
    m_deliveryPending = false;
    // Frames that arrive after stop are dropped; the image conversion is wrapped in a lambda
    // rather than done here.
    if (frame.isValid() && state() == State::Active) {
        emit frameAvailable(CameraFrame([frame] { return frame.toImage(); }));
    }
}

}  // namespace device
