/*
 * Plays a list of pictures as a camera feed. start() either uses pictures already in memory or
 * decodes the files on the global queue and hands them back to the main queue, where an attempt
 * counter drops a decode overtaken by stop() or a newer start. beginFrames() sets Active and
 * drives a repeating timer on the given clock; each tick, showNextFrame() moves a wrapping index
 * on, keeps the picture on show and emits it. capture() answers with that picture later on the
 * main queue. Selecting a camera only changes which of the made-up back and front entries is
 * current, and that decides torch support.
 */
#include "platform/device/FixtureCamera.h"

#include "platform/core/Dispatch.h"
#include "platform/core/Timer.h"
#include "platform/device/ImageInput.h"

#include <QPointer>

namespace device {

// With a camera count of zero or less the state is NoCamera from the start, as on a device without
// a camera.
FixtureCamera::FixtureCamera(QStringList files, dispatch::Clock& clock, Options options, QObject* parent)
    : Camera(parent), m_files(std::move(files)), m_clock(clock), m_options(options) {
    if (m_options.cameraCount <= 0) {
        setState(State::NoCamera);
    }
}

FixtureCamera::FixtureCamera(QList<QImage> images, dispatch::Clock& clock, Options options, QObject* parent)
    : Camera(parent), m_images(std::move(images)), m_clock(clock), m_options(options) {
    if (m_options.cameraCount <= 0) {
        setState(State::NoCamera);
    }
}

FixtureCamera::~FixtureCamera() = default;

QList<CameraInfo> FixtureCamera::cameras() const {
    QList<CameraInfo> list;
    // Ids run "fixture-0", "fixture-1" and so on; odd indexes are front cameras, so with the
    // default count of 2, index 0 is the back camera and index 1 the front.
    for (int i = 0; i < m_options.cameraCount; ++i) {
        const bool front = i % 2 == 1;
        list.append(CameraInfo{QByteArray("fixture-") + QByteArray::number(i),
                               front ? QStringLiteral("Fixture front camera") : QStringLiteral("Fixture back camera"),
                               front});
    }
    return list;
}

CameraInfo FixtureCamera::currentCamera() const {
    const QList<CameraInfo> list = cameras();
    // An index past the list, which happens only when cameraCount is 0, gives an empty CameraInfo.
    return m_current < list.size() ? list.at(m_current) : CameraInfo{};
}

bool FixtureCamera::selectCamera(const QByteArray& id) {
    const QList<CameraInfo> list = cameras();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id) {
            // Selecting the camera already current still returns true but emits nothing.
            if (i != m_current) {
                m_current = i;
                // The torch goes off on a switch, because the new camera may be a front one, which
                // has no torch.
                if (isTorchOn()) {
                    setTorchState(false);
                }
                emit currentCameraChanged(list.at(i));
            }
            return true;
        }
    }
    return false;
}

void FixtureCamera::start() {
    if (!hasCamera()) {
        fail(Error(QString::fromLatin1(kErrorDomain), kErrorNoCamera, QStringLiteral("This device has no camera.")),
             State::NoCamera);
        return;
    }
    // A second start while running or decoding does nothing, so there is never a second decode or
    // a second timer.
    if (state() == State::Active || state() == State::Starting) {
        return;
    }
    clearError();
    // Pictures given in memory, or files decoded by an earlier successful start, go straight to
    // Active, so files are read at most once.
    if (!m_images.isEmpty()) {
        beginFrames();
        return;
    }
    if (m_files.isEmpty()) {
        fail(Error(QString::fromLatin1(kErrorDomain), kErrorFixture, QStringLiteral("The camera has no pictures.")));
        return;
    }
    // Decoding camera-sized pictures takes a while: on a worker, as a real camera also takes a moment to start.
    setState(State::Starting);
    // Each start takes a new attempt number, and stop() bumps it too, so a decode that ends after
    // a stop or a later start sees a different number and is dropped.
    const quint64 attempt = ++m_startAttempt;
    QPointer<FixtureCamera> self(this);
    // The file list is copied into the task, so the worker never reads the camera's members; the
    // QPointer tells the reply whether the camera still exists.
    dispatch::globalQueue().async([self, attempt, files = m_files] {
        QList<QImage> images;
        std::optional<Error> failure;
        for (const QString& file : files) {
            Error error;
            std::optional<QImage> image = readImageFile(file, &error);
            // The first unreadable file ends the loop; pictures read so far are dropped, and the
            // start fails with kErrorFixture and the reader's description.
            if (!image) {
                failure = Error(QString::fromLatin1(kErrorDomain), kErrorFixture,
                                QStringLiteral("The camera picture could not be read: %1").arg(error.description));
                break;
            }
            images.append(*image);
        }
        dispatch::mainQueue().async([self, attempt, images = std::move(images), failure] {
            // A reply is also dropped once the state has left Starting.
            if (!self || attempt != self->m_startAttempt || self->state() != State::Starting) {
                return;
            }
            if (failure) {
                self->fail(*failure);
                return;
            }
            self->m_images = images;
            self->beginFrames();
        });
    });
}

void FixtureCamera::beginFrames() {
    setState(State::Active);
    // The timer repeats every frameInterval (66 by default, about 15 frames a second); assigning
    // m_timer drops any earlier timer.
    m_timer = std::make_unique<dispatch::Timer>(m_clock, m_options.frameInterval, true, [this] { showNextFrame(); });
    m_timer->start();
    // The first frame shows at once, not one interval later, so a capture works as soon as the
    // state is Active.
    showNextFrame();
}

void FixtureCamera::stop() {
    // A start still reading its files comes to nothing.
    ++m_startAttempt;
    m_timer.reset();
    // Stopped is set only from Active or Starting, so stopping an idle, failed or camera-less
    // camera keeps its state.
    if (state() == State::Active || state() == State::Starting) {
        setState(State::Stopped);
    }
}

bool FixtureCamera::isTorchSupported() const {
    // Only the back camera has a torch here, as on most phones.
    return m_options.torch && hasCamera() && !currentCamera().front;
}

void FixtureCamera::setTorchOn(bool on) {
    if (!isTorchSupported()) {
        return;
    }
    setTorchState(on);
}

int FixtureCamera::capture() {
    // Request ids start at 1 and grow on every call, including refused ones.
    const int id = m_nextRequest++;
    QPointer<FixtureCamera> self(this);
    // A refusal is reported with id -1, posted to the main queue so that the signal never comes
    // from inside capture().
    if (state() != State::Active || m_onShow.isNull()) {
        const Error error(QString::fromLatin1(kErrorDomain), kErrorCapture,
                          QStringLiteral("The camera is not running."));
        dispatch::mainQueue().async([self, error] {
            if (self) {
                emit self->captureFailed(-1, error);
            }
        });
        return -1;
    }
    // The picture is copied now, so frames shown before the queued signal arrives don't change the
    // answer.
    const QImage picture = m_onShow;
    // Answered later, as a real camera does.
    dispatch::mainQueue().async([self, id, picture] {
        if (self) {
            emit self->imageCaptured(id, picture);
        }
    });
    return id;
}

void FixtureCamera::showNextFrame() {
    if (m_images.isEmpty()) {
        return;
    }
    // The index wraps modulo the count: with three pictures the frames go 0, 1, 2, 0 and so on.
    m_onShow = m_images.at(m_nextFrame % m_images.size());
    m_nextFrame = (m_nextFrame + 1) % m_images.size();
    // Counts across stops and restarts, since construction.
    ++m_framesShown;
    emit frameAvailable(CameraFrame(m_onShow));
}

}  // namespace device
