#include "platform/device/MediaPlayer.h"

#include "platform/device/MediaBackend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QGraphicsVideoItem>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>

namespace device {

namespace {

bool isWebAddress(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

}  // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {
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
        if (m_outputSink) {
            m_outputSink->setVideoFrame(frame);
        }
    });
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { onMediaStatus(status); });
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { onPlaybackState(state); });
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& description) { onPlayerError(error, description); });
}

MediaPlayer::~MediaPlayer() {
    // The backend's threads stop before the outputs they feed go.
    m_player->disconnect(this);
    m_sink->disconnect(this);
    m_player->stop();
    m_player.reset();
    m_sink.reset();
    m_audio.reset();
}

void MediaPlayer::setSource(const QUrl& url, const std::optional<MediaCredentials>& credentials) {
    m_error.reset();
    m_loaded = false;
    m_finished = false;
    m_hiddenUserInfo.clear();
    // Credentials written into the address by a caller are taken like given ones, and kept out of source() too.
    m_source = url.adjusted(QUrl::RemoveUserInfo);
    QUrl address = url;
    if (credentials && isWebAddress(url)) {
        address.setUserName(credentials->user);
        address.setPassword(credentials->password);
    }
    if (!isWebAddress(address)) {
        address.setUserInfo(QString());
    }
    m_hiddenUserInfo = address.userInfo(QUrl::FullyEncoded);
    if (!m_player->isAvailable()) {
        m_player->setSource(QUrl());
        fail(Error(QString::fromLatin1(kErrorDomain), kErrorUnavailable,
                   QStringLiteral("No media backend is installed")));
        return;
    }
    // The backend sends the user information of an http address as basic authentication when challenged.
    m_player->setSource(address);
    setState(State::Stopped);
    if (m_autoplay && !m_source.isEmpty()) {
        play();
    }
}

void MediaPlayer::play() {
    if (m_error || m_source.isEmpty()) {
        return;
    }
    m_finished = false;
    m_player->play();
}

void MediaPlayer::pause() {
    if (!m_error) {
        m_player->pause();
    }
}

void MediaPlayer::stop() {
    m_player->stop();
}

void MediaPlayer::seek(qint64 milliseconds) {
    // While the length is unknown only the start bounds the position.
    const qint64 length = m_player->duration();
    const qint64 position = std::max<qint64>(0, milliseconds);
    m_player->setPosition(length > 0 ? std::min(position, length) : position);
}

void MediaPlayer::setMuted(bool muted) {
    m_audio->setMuted(muted);
}

bool MediaPlayer::isMuted() const {
    return m_audio->isMuted();
}

qint64 MediaPlayer::duration() const {
    return std::max<qint64>(0, m_player->duration());
}

qint64 MediaPlayer::position() const {
    return std::max<qint64>(0, m_player->position());
}

QGraphicsVideoItem* MediaPlayer::createGraphicsItem(QGraphicsItem* parent) {
    auto* item = new QGraphicsVideoItem(parent);
    attachOutput(item->videoSink());
    return item;
}

QVideoWidget* MediaPlayer::createVideoWidget(QWidget* parent) {
    auto* widget = new QVideoWidget(parent);
    attachOutput(widget->videoSink());
    return widget;
}

void MediaPlayer::attachOutput(QVideoSink* outputSink) {
    m_outputSink = outputSink;
    const QVideoFrame current = m_sink->videoFrame();
    if (m_outputSink && current.isValid()) {
        m_outputSink->setVideoFrame(current);
    }
}

void MediaPlayer::restartLoop() {
    m_restarting = false;
    if (m_error || !m_loop) {
        setState(State::Stopped);
        return;
    }
    m_player->setPosition(0);
    m_player->play();
    setState(State::Playing);
    emit looped();
}

void MediaPlayer::onMediaStatus(int status) {
    switch (static_cast<QMediaPlayer::MediaStatus>(status)) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
            if (m_loaded || m_error) {
                break;
            }
            // A file the demuxer opens without finding any stream in it plays nothing, for ever.
            if (!m_player->hasVideo() && !m_player->hasAudio()) {
                fail(Error(QString::fromLatin1(kErrorDomain), kErrorFormat,
                           QStringLiteral("The media holds no picture and no sound")));
                break;
            }
            m_loaded = true;
            emit loaded(duration());
            break;
        case QMediaPlayer::EndOfMedia:
            if (m_error) {
                break;
            }
            if (m_loop) {
                // Started again only once the backend has finished with its end: asked at once, it ends again
                // straight away, over and over.
                m_restarting = true;
                QMetaObject::invokeMethod(this, &MediaPlayer::restartLoop, Qt::QueuedConnection);
            } else {
                m_finished = true;
                setState(State::Stopped);
                emit finished();
            }
            break;
        case QMediaPlayer::InvalidMedia:
            // The backend usually reports why as well; this covers the cases where it does not.
            if (!m_error) {
                fail(Error(QString::fromLatin1(kErrorDomain), kErrorFormat,
                           QStringLiteral("The media cannot be played")));
            }
            break;
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::LoadingMedia:
        case QMediaPlayer::StalledMedia:
            break;
    }
}

void MediaPlayer::onPlaybackState(int state) {
    if (m_error || m_restarting) {
        return;
    }
    switch (static_cast<QMediaPlayer::PlaybackState>(state)) {
        case QMediaPlayer::PlayingState:
            setState(State::Playing);
            break;
        case QMediaPlayer::PausedState:
            setState(State::Paused);
            break;
        case QMediaPlayer::StoppedState:
            // At the end of a looping film the backend stops before it reports the end, so whether this is a stop
            // is known only after the events already on their way.
            if (m_loop) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!m_restarting && m_player->playbackState() == QMediaPlayer::StoppedState) {
                            setState(State::Stopped);
                        }
                    },
                    Qt::QueuedConnection);
                break;
            }
            setState(State::Stopped);
            break;
    }
}

void MediaPlayer::onPlayerError(int error, const QString& description) {
    if (m_error || error == QMediaPlayer::NoError) {
        return;
    }
    int code = kErrorResource;
    switch (static_cast<QMediaPlayer::Error>(error)) {
        case QMediaPlayer::FormatError:
            code = kErrorFormat;
            break;
        case QMediaPlayer::NetworkError:
            code = kErrorNetwork;
            break;
        case QMediaPlayer::AccessDeniedError:
            code = kErrorAccessDenied;
            break;
        default:
            break;
    }
    QString text = description.isEmpty() ? QStringLiteral("The media cannot be played") : description;
    if (!m_hiddenUserInfo.isEmpty()) {
        text.replace(m_hiddenUserInfo, QStringLiteral("****"));
    }
    fail(Error(QString::fromLatin1(kErrorDomain), code, text));
}

void MediaPlayer::fail(Error error) {
    m_error = error;
    m_player->stop();
    setState(State::Stopped);
    emit failed(error);
}

void MediaPlayer::setState(State state) {
    if (m_state != state) {
        m_state = state;
        emit stateChanged(state);
    }
}

}  // namespace device
