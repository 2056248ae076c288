/*
 * Wraps one camera for a screen. It funnels its state, torch, camera switch and failure signals
 * into a single changed signal, logging failures on the way. It builds and remembers the preview
 * widget, and turns the camera's state into the screen's text for why it cannot be used.
 */
#include "platform/device/CameraSession.h"

#include "platform/device/CameraView.h"
#include "platform/log/Log.h"

namespace device {

CameraSession::CameraSession(std::unique_ptr<Camera> camera, QObject* parent)
    : QObject(parent), m_camera(camera ? std::move(camera) : makeCamera()) {
    connect(m_camera.get(), &Camera::stateChanged, this, &CameraSession::changed);
    connect(m_camera.get(), &Camera::torchChanged, this, &CameraSession::changed);
    connect(m_camera.get(), &Camera::currentCameraChanged, this, &CameraSession::changed);
    connect(m_camera.get(), &Camera::failed, this, [this](const Error& error) {
        LOG_WARN(QStringLiteral("camera: %1").arg(error.logText()));
        emit changed();
    });
}

CameraSession::~CameraSession() = default;

CameraView* CameraSession::makePreview(QWidget* parent, const QColor& background) {
    auto* preview = new CameraView(parent);
    preview->setObjectName(QStringLiteral("cameraPreview"));
    preview->setBackgroundColor(background);
    preview->setCamera(m_camera.get());
    // Held by QPointer, so preview() returns null once the widget is destroyed; a second call
    // replaces the remembered view.
    m_preview = preview;
    return preview;
}

CameraView* CameraSession::preview() const {
    return m_preview;
}

void CameraSession::start() {
    m_camera->start();
}

void CameraSession::stop() {
    // Torch first, while the camera still runs.
    m_camera->setTorchOn(false);
    m_camera->stop();
}

bool CameraSession::isUsable() const {
    return m_camera->hasCamera() && m_camera->state() != Camera::State::Failed;
}

void CameraSession::setUnavailableTexts(const QString& noCamera, const QString& failed) {
    m_noCameraText = noCamera;
    m_failedText = failed;
}

QString CameraSession::unavailableText() const {
    // NoCamera takes precedence over Failed; Stopped, Starting and Active all give an empty text.
    if (!m_camera->hasCamera()) {
        return m_noCameraText;
    }
    return m_camera->state() == Camera::State::Failed ? m_failedText : QString();
}

}  // namespace device
