/*
 * Implements MediaEngine over QMediaPlayer: Qt's status, playback and error values are translated
 * into the engine's own and passed to the listener's callbacks, each only when it is set. The
 * player decodes into a video sink owned by the engine. On the main thread, each frame is copied
 * into whichever output sink createGraphicsItem or createVideoWidget attached last. Sound is
 * routed only when the system lists an output device. Destruction disconnects and stops the player
 * before the player, the sink and the audio output are released.
 */
#include "platform/device/QtMediaEngine.h"

#include "platform/device/MediaBackend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QGraphicsVideoItem>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace device {

namespace {

// One to one; a value outside the listed cases falls back to NoMedia.
MediaEngine::Status statusOf(QMediaPlayer::MediaStatus status) {
    switch (status) {
        case QMediaPlayer::NoMedia:
            return MediaEngine::Status::NoMedia;
        case QMediaPlayer::LoadingMedia:
            return MediaEngine::Status::Loading;
        case QMediaPlayer::LoadedMedia:
            return MediaEngine::Status::Loaded;
        case QMediaPlayer::StalledMedia:
            return MediaEngine::Status::Stalled;
        case QMediaPlayer::BufferingMedia:
            return MediaEngine::Status::Buffering;
        case QMediaPlayer::BufferedMedia:
            return MediaEngine::Status::Buffered;
        case QMediaPlayer::EndOfMedia:
            return MediaEngine::Status::End;
        case QMediaPlayer::InvalidMedia:
            return MediaEngine::Status::Invalid;
    }
    return MediaEngine::Status::NoMedia;
}

MediaEngine::Playback playbackOf(QMediaPlayer::PlaybackState state) {
    switch (state) {
        case QMediaPlayer::PlayingState:
            return MediaEngine::Playback::Playing;
        case QMediaPlayer::PausedState:
            return MediaEngine::Playback::Paused;
        case QMediaPlayer::StoppedState:
            return MediaEngine::Playback::Stopped;
    }
    return MediaEngine::Playback::Stopped;
}

// Error values not listed here become Other rather than None.
MediaEngine::Failure failureOf(QMediaPlayer::Error error) {
    switch (error) {
        case QMediaPlayer::NoError:
            return MediaEngine::Failure::None;
        case QMediaPlayer::ResourceError:
            return MediaEngine::Failure::Resource;
        case QMediaPlayer::FormatError:
            return MediaEngine::Failure::Format;
        case QMediaPlayer::NetworkError:
            return MediaEngine::Failure::Network;
        case QMediaPlayer::AccessDeniedError:
            return MediaEngine::Failure::AccessDenied;
    }
    return MediaEngine::Failure::Other;
}

}  // namespace

QtMediaEngine::QtMediaEngine() {
    chooseMediaBackend();
    m_player = std::make_unique<QMediaPlayer>();
    m_audio = std::make_unique<QAudioOutput>();
    m_sink = std::make_unique<QVideoSink>();
    // Without any audio device the FFmpeg backend writes the sound into an output that never opened and crashes
    // on its render thread; such a machine plays films without their sound.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        m_player->setAudioOutput(m_audio.get());
    }
    m_player->setVideoSink(m_sink.get());
    // The backend presents frames from its own thread; they are handed on here, on the main thread.
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // m_outputSink is a QPointer, so once an output is deleted with its screen it reads null
        // and frames are just dropped until another output is attached.
        if (m_outputSink) {
            m_outputSink->setVideoFrame(frame);
        }
    });
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (m_listener.status) {
            m_listener.status(statusOf(status));
        }
    });
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (m_listener.playback) {
            m_listener.playback(playbackOf(state));
        }
    });
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& description) {
                if (m_listener.error) {
                    m_listener.error(failureOf(error), description);
                }
            });
}

QtMediaEngine::~QtMediaEngine() {
    // The backend's threads stop before the outputs they feed go.
    m_player->disconnect(this);
    m_sink->disconnect(this);
    m_player->stop();
    m_player.reset();
    m_sink.reset();
    m_audio.reset();
}

bool QtMediaEngine::isAvailable() const {
    return m_player->isAvailable();
}

void QtMediaEngine::setSource(const QUrl& url) {
    m_player->setSource(url);
}

void QtMediaEngine::play() {
    m_player->play();
}

void QtMediaEngine::pause() {
    m_player->pause();
}

void QtMediaEngine::stop() {
    m_player->stop();
}

void QtMediaEngine::setPosition(qint64 milliseconds) {
    m_player->setPosition(milliseconds);
}

qint64 QtMediaEngine::duration() const {
    return m_player->duration();
}

qint64 QtMediaEngine::position() const {
    return m_player->position();
}

void QtMediaEngine::setMuted(bool muted) {
    // m_audio exists even when no device was found and the player has no audio output; muting then
    // only changes its flag.
    m_audio->setMuted(muted);
}

bool QtMediaEngine::isMuted() const {
    return m_audio->isMuted();
}

bool QtMediaEngine::hasVideo() const {
    return m_player->hasVideo();
}

bool QtMediaEngine::hasAudio() const {
    return m_player->hasAudio();
}

MediaEngine::Playback QtMediaEngine::playback() const {
    return playbackOf(m_player->playbackState());
}

QGraphicsObject* QtMediaEngine::createGraphicsItem(QGraphicsItem* parent) {
    // The item belongs to its Qt parent; attaching it takes the frames away from any output
    // attached before.
    auto* item = new QGraphicsVideoItem(parent);
    attachOutput(item->videoSink());
    return item;
}

QWidget* QtMediaEngine::createVideoWidget(QWidget* parent) {
    auto* widget = new QVideoWidget(parent);
    attachOutput(widget->videoSink());
    return widget;
}

// One output at a time: a new one replaces the last, and it is given the current frame at once, so
// a paused film shows its picture without waiting for the next frame.
void QtMediaEngine::attachOutput(QVideoSink* outputSink) {
    m_outputSink = outputSink;
    const QVideoFrame current = m_sink->videoFrame();
    // A null output sink is allowed and leaves frames undelivered.
    if (m_outputSink && current.isValid()) {
        m_outputSink->setVideoFrame(current);
    }
}

}  // namespace device
