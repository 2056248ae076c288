#include "platform/device/Camera.h"

#include "platform/core/Clock.h"
#include "platform/device/FixtureCamera.h"
#include "platform/device/SystemCamera.h"

#include <QDir>
#include <QMetaType>

#include <mutex>
#include <optional>

namespace device {

namespace {

std::mutex g_fixtureMutex;
std::optional<QStringList> g_fixtureFiles;

// Registered once, so that frames and camera descriptions travel through queued connections.
const bool g_registered = [] {
    qRegisterMetaType<device::CameraFrame>();
    qRegisterMetaType<device::CameraInfo>();
    return true;
}();

}  // namespace

QImage CameraFrame::toImage() const {
    if (!m_image.isNull()) {
        return m_image;
    }
    if (!m_frame.isValid()) {
        return {};
    }
    return m_frame.toImage();
}

bool Camera::selectNextCamera() {
    const QList<CameraInfo> list = cameras();
    if (list.size() < 2) {
        return false;
    }
    const CameraInfo current = currentCamera();
    int index = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == current.id) {
            index = i;
            break;
        }
    }
    return selectCamera(list.at((index + 1) % list.size()).id);
}

void Camera::setState(State state) {
    if (state == m_state) {
        return;
    }
    m_state = state;
    if (state != State::Active && m_torchOn) {
        // A stopped camera's torch goes dark.
        setTorchState(false);
    }
    emit stateChanged(state);
}

void Camera::fail(const Error& error, State state) {
    m_error = error;
    setState(state);
    emit failed(error);
}

void Camera::setTorchState(bool on) {
    if (on == m_torchOn) {
        return;
    }
    m_torchOn = on;
    emit torchChanged(on);
}

QStringList cameraFixtureFiles() {
    {
        std::lock_guard lock(g_fixtureMutex);
        if (g_fixtureFiles) {
            return *g_fixtureFiles;
        }
    }
    const QString variable = qEnvironmentVariable(kCameraFixtureVariable);
    return variable.split(QDir::listSeparator(), Qt::SkipEmptyParts);
}

void setCameraFixtureFiles(const QStringList& files) {
    std::lock_guard lock(g_fixtureMutex);
    if (files.isEmpty()) {
        g_fixtureFiles.reset();
    } else {
        g_fixtureFiles = files;
    }
}

std::unique_ptr<Camera> makeCamera(QObject* parent) {
    Q_UNUSED(g_registered);
    const QStringList files = cameraFixtureFiles();
    if (!files.isEmpty()) {
        return std::make_unique<FixtureCamera>(files, dispatch::Clock::system(), parent);
    }
    return std::make_unique<SystemCamera>(parent);
}

}  // namespace device
