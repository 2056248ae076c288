#pragma once

#include "platform/core/Clock.h"
#include "platform/device/Camera.h"

#include <QImage>
#include <QList>
#include <QStringList>

#include <memory>

namespace dispatch {
class Timer;
}

namespace device {

// A camera that plays image files: while started, each frame interval on its clock shows the next file's picture
// (round and round), and a capture answers the picture on show. The files are read on a worker when the camera
// first starts (state Starting until then), within the limits of ImageInput; a file that cannot be read fails the
// start with kErrorFixture. Pictures given in memory start at once. It offers a back and a
// front camera (both play the same files) and a torch, so that every control of a camera screen can be shown and
// tried offscreen.
class FixtureCamera final : public Camera {
    Q_OBJECT

public:
    struct Options {
        dispatch::Clock::Duration frameInterval{66};  // about 15 frames a second, like a preview
        bool torch = true;
        int cameraCount = 2;  // 0 plays a device without a camera
    };

    FixtureCamera(QStringList files, dispatch::Clock& clock, Options options, QObject* parent = nullptr);
    FixtureCamera(QStringList files, dispatch::Clock& clock, QObject* parent = nullptr)
        : FixtureCamera(std::move(files), clock, Options(), parent) {}
    // Plays pictures already in memory.
    FixtureCamera(QList<QImage> images, dispatch::Clock& clock, Options options, QObject* parent = nullptr);
    ~FixtureCamera() override;

    QList<CameraInfo> cameras() const override;
    CameraInfo currentCamera() const override;
    bool selectCamera(const QByteArray& id) override;

    void start() override;
    void stop() override;

    bool isTorchSupported() const override;
    void setTorchOn(bool on) override;

    int capture() override;

    // Frames shown since the camera was made.
    quint64 framesShown() const { return m_framesShown; }

private:
    void beginFrames();
    void showNextFrame();

    QStringList m_files;
    QList<QImage> m_images;
    dispatch::Clock& m_clock;
    Options m_options;
    int m_current = 0;
    int m_nextFrame = 0;
    QImage m_onShow;
    quint64 m_framesShown = 0;
    int m_nextRequest = 1;
    quint64 m_startAttempt = 0;
    std::unique_ptr<dispatch::Timer> m_timer;
};

}  // namespace device
