/*
 * Checks the camera layer against a fixture camera driven by a manual clock, so frame timing is
 * exact and no real device is needed. The fixture tests cover pictures played in turn, stills
 * taken on capture, torch and camera switching, a device without cameras, and fixture files that
 * cannot be read or are dropped by an early stop. An environment variable and a process-wide
 * switch make the app build the fixture camera. The view and session tests put a camera behind the
 * widget that paints its newest frame and behind the object that tells a screen whether the camera
 * can be used.
 */
#include "platform/device/Camera.h"
#include "platform/device/CameraSession.h"
#include "platform/device/CameraView.h"
#include "platform/device/FixtureCamera.h"
#include "platform/device/SystemCamera.h"
#include "tests/support/TestSupport.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using State = device::Camera::State;

// RGB32 stores no alpha, so a pixel read back is opaque and compares equal to the plain Qt colour
// it was filled with; the default 64x48 size is only something small.
QImage filled(QColor colour, QSize size = {64, 48}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// TearDown clears the process-wide fixture file list, so a test that sets it cannot change which
// camera later tests build.
class FixtureCameraTest : public ::testing::Test {
protected:
    void TearDown() override { device::setCameraFixtureFiles({}); }

    // Time moves only when a test calls advance, so the number of frames a test sees is fixed.
    dispatch::ManualClock m_clock;
};

// Start shows the first picture at once, and each 66 ms step shows the next, wrapping at the end
// of the list.
TEST_F(FixtureCameraTest, PlaysItsPicturesInTurnWhileStarted) {
    device::FixtureCamera camera(QList<QImage>{filled(Qt::red), filled(Qt::green)}, m_clock, {});
    QSignalSpy frames(&camera, &device::Camera::frameAvailable);
    QSignalSpy states(&camera, &device::Camera::stateChanged);
    EXPECT_EQ(camera.state(), State::Stopped);
    camera.start();
    EXPECT_EQ(camera.state(), State::Active);
    m_clock.advance(66ms);
    m_clock.advance(66ms);
    // Traced: start gives red, the first step green, and the second step wraps back to red, so
    // three frames.
    ASSERT_EQ(frames.count(), 3);
    const auto colourOf = [&](int i) {
        return frames.at(i).at(0).value<device::CameraFrame>().toImage().pixelColor(0, 0);
    };
    EXPECT_EQ(colourOf(0), QColor(Qt::red));
    EXPECT_EQ(colourOf(1), QColor(Qt::green));
    EXPECT_EQ(colourOf(2), QColor(Qt::red));
    camera.stop();
    EXPECT_EQ(camera.state(), State::Stopped);
    // A stopped camera ignores the clock: a further second adds no frames.
    m_clock.advance(1s);
    EXPECT_EQ(frames.count(), 3);
    // One change for Active on start and one for Stopped on stop; stop needs no Starting step here
    // because the pictures are given in memory.
    EXPECT_EQ(states.count(), 2);
}

TEST_F(FixtureCameraTest, CapturesThePictureOnShow) {
    device::FixtureCamera camera(QList<QImage>{filled(Qt::blue), filled(Qt::yellow)}, m_clock, {});
    QSignalSpy captured(&camera, &device::Camera::imageCaptured);
    QSignalSpy failures(&camera, &device::Camera::captureFailed);

    // Capture without a running camera returns -1, and the failure comes later, so the test spins
    // the event loop for it.
    EXPECT_EQ(camera.capture(), -1);  // not started
    ASSERT_TRUE(testsupport::spinUntil([&] { return failures.count() == 1; }));
    // The Error travels as the second argument of captureFailed.
    EXPECT_EQ(failures.at(0).at(1).value<Error>().code, device::Camera::kErrorCapture);

    camera.start();
    // One 66 ms step moves on to the second picture, so the still taken now is yellow, not blue.
    m_clock.advance(66ms);
    const int id = camera.capture();
    EXPECT_GT(id, 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return captured.count() == 1; }));
    // The positive id that capture returned comes back as imageCaptured's first argument, which
    // pairs each request with its picture.
    EXPECT_EQ(captured.at(0).at(0).toInt(), id);
    EXPECT_EQ(captured.at(0).at(1).value<QImage>().pixelColor(0, 0), QColor(Qt::yellow));
}

// Default options give two cameras with the back one first, and only the back one offers a torch.
TEST_F(FixtureCameraTest, OffersTheTorchOnlyOnTheBackCamera) {
    device::FixtureCamera camera(QList<QImage>{filled(Qt::gray)}, m_clock, {});
    ASSERT_EQ(camera.cameras().size(), 2);
    EXPECT_FALSE(camera.currentCamera().front);
    camera.start();
    EXPECT_TRUE(camera.isTorchSupported());
    camera.setTorchOn(true);
    EXPECT_TRUE(camera.isTorchOn());

    QSignalSpy switched(&camera, &device::Camera::currentCameraChanged);
    // Switching to the front camera turns the torch off, refuses to turn it on again, and leaves
    // the camera running.
    EXPECT_TRUE(camera.selectNextCamera());
    EXPECT_EQ(switched.count(), 1);
    EXPECT_TRUE(camera.currentCamera().front);
    EXPECT_FALSE(camera.isTorchSupported());
    EXPECT_FALSE(camera.isTorchOn());
    camera.setTorchOn(true);
    EXPECT_FALSE(camera.isTorchOn());
    EXPECT_EQ(camera.state(), State::Active);

    // With two cameras, the next camera after the front one is the back one again, which can light
    // its torch.
    EXPECT_TRUE(camera.selectNextCamera());
    camera.setTorchOn(true);
    camera.stop();
    EXPECT_FALSE(camera.isTorchOn());  // a stopped camera's torch goes dark
    EXPECT_FALSE(camera.selectCamera("no-such-camera"));

    // A single camera has no other camera to switch to, and with torch off no camera offers one.
    device::FixtureCamera::Options noTorch;
    noTorch.torch = false;
    noTorch.cameraCount = 1;
    device::FixtureCamera plain(QList<QImage>{filled(Qt::gray)}, m_clock, noTorch);
    EXPECT_FALSE(plain.isTorchSupported());
    EXPECT_FALSE(plain.selectNextCamera());
}

// With no cameras, the state is NoCamera from construction. Start keeps that state and emits
// failed once before it returns, which is why the count is checked without spinning.
TEST_F(FixtureCameraTest, ADeviceWithoutCameraSaysSo) {
    device::FixtureCamera::Options none;
    none.cameraCount = 0;
    device::FixtureCamera camera(QList<QImage>{filled(Qt::gray)}, m_clock, none);
    QSignalSpy failures(&camera, &device::Camera::failed);
    EXPECT_EQ(camera.state(), State::NoCamera);
    EXPECT_FALSE(camera.hasCamera());
    EXPECT_TRUE(camera.cameras().isEmpty());
    camera.start();
    EXPECT_EQ(camera.state(), State::NoCamera);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(camera.error()->code, device::Camera::kErrorNoCamera);
    EXPECT_FALSE(camera.isTorchSupported());
    EXPECT_EQ(camera.capture(), -1);
}

// A fixture built from file paths reads them after start, so each case spins until the camera
// leaves Starting. One unreadable file fails the whole start, and so does an empty list.
TEST_F(FixtureCameraTest, AFixtureFileThatCannotBeReadFailsTheStart) {
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(filled(Qt::gray).save(good));
    const QString bad = folder.filePath(QStringLiteral("bad.png"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();

    struct Case {
        const char* name;
        QStringList files;
        State state;
    };
    const std::vector<Case> cases{
        {"readable", {good}, State::Active},
        {"one not a picture", {good, bad}, State::Failed},
        {"missing", {folder.filePath(QStringLiteral("missing.png"))}, State::Failed},
        {"none", {}, State::Failed},
    };
    for (const Case& c : cases) {
        device::FixtureCamera camera(c.files, m_clock);
        camera.start();
        // The name is printed with any failure, to show which case broke.
        ASSERT_TRUE(testsupport::spinUntil([&] { return camera.state() != State::Starting; })) << c.name;
        EXPECT_EQ(camera.state(), c.state) << c.name;
        if (c.state == State::Failed) {
            EXPECT_EQ(camera.error()->code, device::Camera::kErrorFixture) << c.name;
        }
    }
}

// Stopping while the files are still being read goes straight back to Stopped. The read that
// finishes later must not start frames or change the state.
TEST_F(FixtureCameraTest, AStopWhileTheFilesAreReadComesToNothing) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(filled(Qt::gray).save(file));
    device::FixtureCamera camera(QStringList{file}, m_clock);
    QSignalSpy frames(&camera, &device::Camera::frameAvailable);
    camera.start();
    EXPECT_EQ(camera.state(), State::Starting);
    camera.stop();
    EXPECT_EQ(camera.state(), State::Stopped);
    EXPECT_EQ(frames.count(), 0);
    // The first start's answer is dropped whenever it comes; the new start plays the files once.
    camera.start();
    ASSERT_TRUE(testsupport::spinUntil([&] { return camera.state() == State::Active; }));
    // Exactly one frame shows that the second start's read alone took effect.
    EXPECT_EQ(frames.count(), 1);
}

// The variable holds paths joined by the platform's list separator and is split back into the same
// list. While it is set, makeCamera returns a FixtureCamera.
TEST_F(FixtureCameraTest, TheAppUsesTheFixtureWhenToldTo) {
    QTemporaryDir folder;
    const QString one = folder.filePath(QStringLiteral("one.png"));
    const QString two = folder.filePath(QStringLiteral("two.png"));
    qputenv(device::kCameraFixtureVariable, (one + QDir::listSeparator() + two).toUtf8());
    EXPECT_EQ(device::cameraFixtureFiles(), (QStringList{one, two}));
    std::unique_ptr<device::Camera> camera = device::makeCamera();
    EXPECT_NE(dynamic_cast<device::FixtureCamera*>(camera.get()), nullptr);

    // The switch wins over the environment.
    device::setCameraFixtureFiles({two});
    EXPECT_EQ(device::cameraFixtureFiles(), QStringList{two});
    qunsetenv(device::kCameraFixtureVariable);
    device::setCameraFixtureFiles({});
    EXPECT_TRUE(device::cameraFixtureFiles().isEmpty());
}

// Only meaningful where Qt reports no video inputs; on a machine with a camera the state would not
// be NoCamera, so the test skips.
TEST(SystemCamera, ADeviceWithoutVideoInputsHasNoCamera) {
    if (!QMediaDevices::videoInputs().isEmpty()) {
        GTEST_SKIP() << "this machine has a camera";
    }
    device::SystemCamera camera;
    QSignalSpy failures(&camera, &device::Camera::failed);
    EXPECT_EQ(camera.state(), State::NoCamera);
    EXPECT_TRUE(camera.cameras().isEmpty());
    EXPECT_FALSE(camera.isTorchSupported());
    camera.start();
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(camera.error()->code, device::Camera::kErrorNoCamera);
    EXPECT_EQ(camera.capture(), -1);
}

TEST(CameraView, PaintsTheNewestFrameFillingTheView) {
    dispatch::ManualClock clock;
    // A wide picture, red on the left half, blue on the right: the square view shows the middle of it.
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < 100; ++y) {
        for (int x = 100; x < 200; ++x) {
            wide.setPixelColor(x, y, Qt::blue);
        }
    }
    device::FixtureCamera camera(QList<QImage>{wide}, clock, {});
    device::CameraView view;
    view.resize(100, 100);
    view.setBackgroundColor(Qt::black);
    view.setCamera(&camera);
    // Before any frame, the view paints only its background colour.
    EXPECT_EQ(view.grab().toImage().pixelColor(50, 50), QColor(Qt::black));
    camera.start();
    const QImage shown = view.grab().toImage();
    EXPECT_TRUE(view.hasFrame());
    EXPECT_EQ(shown.pixelColor(10, 50), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(90, 50), QColor(Qt::blue));
    // The top row is painted opaque, just like the centre.
    EXPECT_EQ(shown.pixelColor(50, 2).alpha(), 255);
}

// The camera of a screen: whether it can be used and why not, in the screen's words, for each way it can end up.
TEST(CameraSession, SaysWhyTheCameraCannotBeUsed) {
    dispatch::ManualClock clock;
    QTemporaryDir folder;
    const QString broken = folder.filePath(QStringLiteral("broken.png"));
    ASSERT_TRUE(testsupport::writeBytes(broken, "not a picture"));

    struct Case {
        const char* name;
        std::function<std::unique_ptr<device::Camera>()> make;
        State state;
        QString text;
    };
    // Builds a fixture camera from one grey picture with the given number of cameras: 2 runs, and
    // 0 means NoCamera.
    const auto withCameras = [&clock](int count) {
        device::FixtureCamera::Options options;
        options.cameraCount = count;
        return std::make_unique<device::FixtureCamera>(QList<QImage>{filled(Qt::gray)}, clock, options);
    };
    const std::vector<Case> cases{
        {"a running camera", [&] { return withCameras(2); }, State::Active, QString()},
        {"no camera", [&] { return withCameras(0); }, State::NoCamera, QStringLiteral("none here")},
        {"a camera that fails", [&] { return std::make_unique<device::FixtureCamera>(QStringList{broken}, clock); },
         State::Failed, QStringLiteral("not now")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device::CameraSession session(c.make());
        // The first text is shown for NoCamera and the second for Failed, as the cases' expected
        // texts show; a running camera gets an empty text.
        session.setUnavailableTexts(QStringLiteral("none here"), QStringLiteral("not now"));
        QSignalSpy changes(&session, &device::CameraSession::changed);
        session.start();
        // The broken-file case passes through Starting while its file is read, so the loop spins
        // until that ends.
        ASSERT_TRUE(testsupport::spinUntil([&] { return session.camera().state() != State::Starting; }));
        EXPECT_EQ(session.camera().state(), c.state);
        // The session counts as usable exactly when it has no text to show.
        EXPECT_EQ(session.isUsable(), c.text.isEmpty());
        EXPECT_EQ(session.unavailableText(), c.text);
        // The screen hears of the start, and of the failure where there is one.
        EXPECT_GE(changes.count(), 1);
    }
}

TEST(CameraSession, ShowsThePreviewWhileRunningAndStopsWithTheTorchOff) {
    dispatch::ManualClock clock;
    device::CameraSession session(std::make_unique<device::FixtureCamera>(QList<QImage>{filled(Qt::green)}, clock,
                                                                          device::FixtureCamera::Options{}));
    QWidget screen;
    // makePreview parents the view to the given widget, keeps it as the session's preview, and
    // names it so the screen can find it. Until a frame arrives it paints the colour passed in.
    device::CameraView* preview = session.makePreview(&screen, Qt::black);
    EXPECT_EQ(session.preview(), preview);
    EXPECT_EQ(preview->parentWidget(), &screen);
    EXPECT_EQ(preview->objectName(), QStringLiteral("cameraPreview"));
    preview->resize(40, 30);
    EXPECT_EQ(preview->grab().toImage().pixelColor(20, 15), QColor(Qt::black));

    session.start();
    // The session's start shows the first green frame at once, without the clock moving.
    EXPECT_TRUE(preview->hasFrame());
    EXPECT_EQ(preview->grab().toImage().pixelColor(20, 15), QColor(Qt::green));
    QSignalSpy changes(&session, &device::CameraSession::changed);
    // Torch changes made straight on the session's camera still reach the session as one changed
    // signal.
    session.camera().setTorchOn(true);
    EXPECT_EQ(changes.count(), 1);
    session.stop();
    EXPECT_EQ(session.camera().state(), State::Stopped);
    EXPECT_FALSE(session.camera().isTorchOn());
    // One signal came from the torch, so stop added at least two more; stop also turns the torch
    // off.
    EXPECT_GE(changes.count(), 3);
}

}  // namespace
