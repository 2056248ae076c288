/*
 * Implements the shared parts of every camera: state changes with their torch and error side
 * effects, choosing the next camera, and lazy frame conversion. It also selects fixture files,
 * from a mutex-guarded override or else the environment variable. makeCamera picks the fixture
 * camera, then the system camera from the web and media module, and otherwise a camera that is
 * permanently NoCamera and carries the reason.
 */
#include "platform/device/Camera.h"

#include "platform/core/Clock.h"
#include "platform/device/FixtureCamera.h"
#include "platform/device/WebMediaDevices.h"
#include "platform/device/WebMediaModule.h"

#include <QDir>
#include <QMetaType>

#include <mutex>
#include <optional>

namespace device {

namespace {

// Guards the override; an empty optional leaves the choice to the environment variable.
std::mutex g_fixtureMutex;
std::optional<QStringList> g_fixtureFiles;

// Registered once, so that frames and camera descriptions travel through queued connections.
const bool g_registered = [] {
    qRegisterMetaType<device::CameraFrame>();
    qRegisterMetaType<device::CameraInfo>();
    return true;
}();

// The camera of a program whose web and media module could not be loaded: no camera, and the error says why.
class MissingCamera final : public Camera {
public:
    // Fails at once, so the camera is in NoCamera from the start and error() holds the reason.
    MissingCamera(const QString& why, QObject* parent) : Camera(parent), m_why(why) {
        fail(Error(QString::fromLatin1(kErrorDomain), kErrorNoCamera, m_why), State::NoCamera);
    }
    QList<CameraInfo> cameras() const override { return {}; }
    CameraInfo currentCamera() const override { return {}; }
    bool selectCamera(const QByteArray&) override { return false; }
    void start() override { fail(Error(QString::fromLatin1(kErrorDomain), kErrorNoCamera, m_why), State::NoCamera); }
    void stop() override {}
    bool isTorchSupported() const override { return false; }
    void setTorchOn(bool) override {}
    int capture() override {
        emit captureFailed(-1, Error(QString::fromLatin1(kErrorDomain), kErrorCapture, m_why));
        return -1;
    }

private:
    QString m_why;
};

}  // namespace

QImage CameraFrame::toImage() const {
    // An image frame is returned as it is; a converting frame runs its function on every call,
    // without caching.
    if (!m_image.isNull()) {
        return m_image;
    }
    // A default-constructed frame gives a null image.
    if (!m_convert) {
        return {};
    }
    return m_convert();
}

bool Camera::selectNextCamera() {
    const QList<CameraInfo> list = cameras();
    // With zero or one camera there is nothing to switch to.
    if (list.size() < 2) {
        return false;
    }
    const CameraInfo current = currentCamera();
    // An unknown current id counts as index 0. Example: with three cameras and the current one at
    // 2, (2 + 1) % 3 selects index 0.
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
    // The error is stored before the state changes, so stateChanged receivers already see it;
    // failed is emitted last.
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
        // The lock covers only the override; the environment is read outside it.
        if (g_fixtureFiles) {
            return *g_fixtureFiles;
        }
    }
    const QString variable = qEnvironmentVariable(kCameraFixtureVariable);
    // Empty parts are skipped, so "a.png::b.png" gives two files.
    return variable.split(QDir::listSeparator(), Qt::SkipEmptyParts);
}

void setCameraFixtureFiles(const QStringList& files) {
    std::lock_guard lock(g_fixtureMutex);
    // An empty list removes the override, and the environment variable applies again.
    if (files.isEmpty()) {
        g_fixtureFiles.reset();
    } else {
        g_fixtureFiles = files;
    }
}

std::unique_ptr<Camera> makeCamera(QObject* parent) {
    // Referencing the flag ties its registering initializer to this file's use.
    Q_UNUSED(g_registered);
    const QStringList files = cameraFixtureFiles();
    if (!files.isEmpty()) {
        return std::make_unique<FixtureCamera>(files, dispatch::Clock::system(), parent);
    }
    QString why;
    if (auto* devices = qobject_cast<WebMediaDevices*>(webmedia::instance(&why))) {
        if (std::unique_ptr<Camera> camera = devices->makeSystemCamera(parent)) {
            return camera;
        }
    }
    // The module's reason, if it gave one, becomes the error text of the camera that never starts.
    return std::make_unique<MissingCamera>(why.isEmpty() ? QStringLiteral("No system camera") : why, parent);
}

}  // namespace device
