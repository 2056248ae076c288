#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace dispatch {
class Clock;
}

namespace device {

// One camera the device offers.
struct CameraInfo {
    QByteArray id;
    QString description;
    bool front = false;

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

// One picture of the running preview. A frame of the system camera keeps the camera's own buffer and is turned into
// an image only by whoever needs one, on any thread: the GUI thread hands frames on without paying for the
// conversion, and the QR decoder converts on its worker. The system camera gives the conversion as a function (it
// lives in the web and media module, with the camera's buffer type).
class CameraFrame {
public:
    CameraFrame() = default;
    explicit CameraFrame(QImage image) : m_image(std::move(image)) {}
    // `convert` must be safe to call on any thread, any number of times.
    explicit CameraFrame(std::function<QImage()> convert) : m_convert(std::move(convert)) {}

    bool isNull() const { return m_image.isNull() && !m_convert; }
    // The picture as an image; safe to call on any thread.
    QImage toImage() const;

private:
    QImage m_image;
    std::function<QImage()> m_convert;
};

// The device camera: a preview of frames, still pictures, the torch where the camera has one, and a choice among
// the cameras the device offers. One interface for every use of the camera (reading QR codes, photographing
// business cards and documents), with two sources behind it: the system camera through Qt Multimedia, and a
// fixture source that plays image files as frames and captures (tests, CI and the demo).
//
// Main thread only; frames, pictures and state changes are reported on the main thread. A device without a camera
// gives a camera in the NoCamera state: start() then fails at once with kErrorNoCamera and capture() fails, so a
// screen can offer its other ways in.
class Camera : public QObject {
    Q_OBJECT

public:
    enum class State {
        NoCamera,  // the device has no camera (or none could be made); nothing will ever start
        Stopped,
        Starting,
        Active,  // frames arrive
        Failed,  // the camera stopped with error(); start() tries again
    };
    Q_ENUM(State)

    static constexpr const char* kErrorDomain = "Camera";
    enum ErrorCode {
        kErrorNoCamera = 1,  // no camera on this device
        kErrorStart = 2,     // the camera could not be opened or stopped working (busy, refused, unplugged)
        kErrorCapture = 3,   // a still picture could not be taken
        kErrorFixture = 4,   // a fixture image file could not be read
    };

    explicit Camera(QObject* parent = nullptr) : QObject(parent) {}
    ~Camera() override = default;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    State state() const { return m_state; }
    bool hasCamera() const { return m_state != State::NoCamera; }
    // The error that put the camera into Failed (or NoCamera after a start), if any.
    std::optional<Error> error() const { return m_error; }

    // The cameras to choose from, the chosen one first by default (the system's default camera).
    virtual QList<CameraInfo> cameras() const = 0;
    virtual CameraInfo currentCamera() const = 0;
    // Switches to the camera with `id`, keeping a running preview running; false for an unknown id.
    virtual bool selectCamera(const QByteArray& id) = 0;
    // Switches to the next camera of cameras() (front and back); false when there is only one.
    bool selectNextCamera();

    virtual void start() = 0;
    virtual void stop() = 0;

    // The torch is offered only where the current camera has one; setting it elsewhere does nothing.
    virtual bool isTorchSupported() const = 0;
    bool isTorchOn() const { return m_torchOn; }
    virtual void setTorchOn(bool on) = 0;

    // Takes a still picture of the running camera. Answers the request's id, reported later by imageCaptured or
    // captureFailed; -1 (and captureFailed with that id) when no picture can be taken now.
    virtual int capture() = 0;

signals:
    void stateChanged(device::Camera::State state);
    // A new preview frame. Frames are not queued: a receiver that is busy misses the frames in between.
    void frameAvailable(const device::CameraFrame& frame);
    void imageCaptured(int requestId, const QImage& image);
    void captureFailed(int requestId, const Error& error);
    // The camera stopped with an error (state Failed or NoCamera).
    void failed(const Error& error);
    void torchChanged(bool on);
    void currentCameraChanged(const device::CameraInfo& camera);

protected:
    void setState(State state);
    void fail(const Error& error, State state = State::Failed);
    void setTorchState(bool on);
    void clearError() { m_error.reset(); }

private:
    State m_state = State::Stopped;
    std::optional<Error> m_error;
    bool m_torchOn = false;
};

// The environment variable that switches the app to the fixture camera: image files separated by the platform's
// list separator (":"), played in turn as frames.
inline constexpr const char* kCameraFixtureVariable = "FOLIORO_CAMERA_FIXTURE";

// The fixture files the app was told to use (the --camera-fixture switch, or else the environment variable); empty
// for the system camera.
QStringList cameraFixtureFiles();
// Set by the command-line switch; overrides the environment variable.
void setCameraFixtureFiles(const QStringList& files);

// The app's camera: the fixture camera when fixture files are set, else the system camera (in the NoCamera state on
// a device without one, and where the web and media module that holds it cannot be loaded, with that error).
std::unique_ptr<Camera> makeCamera(QObject* parent = nullptr);

}  // namespace device

Q_DECLARE_METATYPE(device::CameraFrame)
Q_DECLARE_METATYPE(device::CameraInfo)
