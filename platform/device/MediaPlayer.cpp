/*
 * Plays media through an engine from the web and media module and applies the player's rules on
 * top of it. The constructor gets the engine from the module's WebMediaDevices and connects its
 * listener to onMediaStatus, onPlaybackState and onPlayerError. These turn backend events into
 * state changes, the loaded, finished and looped signals, or a single failure through fail.
 * setSource resets the per-source state and records the credentials so that error text can mask
 * them. Looping restarts through a queued restartLoop, and m_restarting marks it so the backend's
 * stop at the end is not reported.
 */
#include "platform/device/MediaPlayer.h"

#include "platform/device/MediaEngine.h"
#include "platform/device/WebMediaDevices.h"
#include "platform/device/WebMediaModule.h"

#include <QGraphicsObject>
#include <QMetaObject>
#include <QPainter>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace device {

namespace {

// These are the only schemes that carry credentials; setSource removes the user info from every
// other address.
bool isWebAddress(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The picture item of a player without its engine: it has the size properties of the module's item and draws nothing.
class EmptyPictureItem final : public QGraphicsObject {
    Q_OBJECT
    Q_PROPERTY(QSizeF size READ size WRITE setSize)
    Q_PROPERTY(Qt::AspectRatioMode aspectRatioMode READ aspectRatioMode WRITE setAspectRatioMode)

public:
    explicit EmptyPictureItem(QGraphicsItem* parent) : QGraphicsObject(parent) {}
    QSizeF size() const { return m_size; }
    // boundingRect depends on m_size, so the scene must be told before the size changes, or its
    // index keeps the old bounds.
    void setSize(const QSizeF& size) {
        prepareGeometryChange();
        m_size = size;
    }
    Qt::AspectRatioMode aspectRatioMode() const { return m_mode; }
    // The mode is only stored, since nothing is drawn; setPictureAspectRatio writes to this
    // property just as it does on the module's item.
    void setAspectRatioMode(Qt::AspectRatioMode mode) { m_mode = mode; }
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QSizeF m_size;
    Qt::AspectRatioMode m_mode = Qt::KeepAspectRatio;
};

}  // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {
    auto* devices = qobject_cast<WebMediaDevices*>(webmedia::instance(&m_unavailable));
    if (devices) {
        m_engine = devices->makeMediaEngine();
    } else if (m_unavailable.isEmpty()) {
        m_unavailable = QStringLiteral("The web and media module offers no media player");
    }
    // Without an engine, every setSource fails with kErrorUnavailable, play does nothing, and
    // isMuted answers from m_muted.
    if (!m_engine) {
        return;
    }
    MediaEngine::Listener listener;
    // The callbacks hold a raw this. The engine belongs to m_engine, and MediaEngine's contract
    // says the listener is not called once the engine is gone.
    listener.status = [this](MediaEngine::Status status) { onMediaStatus(int(status)); };
    listener.playback = [this](MediaEngine::Playback playback) { onPlaybackState(int(playback)); };
    listener.error = [this](MediaEngine::Failure failure, const QString& description) {
        onPlayerError(int(failure), description);
    };
    m_engine->setListener(std::move(listener));
}

// The engine stops its threads before the outputs they feed go.
MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::setSource(const QUrl& url, const std::optional<MediaCredentials>& credentials) {
    // Clearing the error is what lets a failed player play again.
    m_error.reset();
    m_loaded = false;
    m_finished = false;
    m_hiddenUserInfo.clear();
    // Credentials written into the address by a caller are taken like given ones, and kept out of source() too.
    m_source = url.adjusted(QUrl::RemoveUserInfo);
    QUrl address = url;
    // Given credentials replace any that were written into the address.
    if (credentials && isWebAddress(url)) {
        address.setUserName(credentials->user);
        address.setPassword(credentials->password);
    }
    if (!isWebAddress(address)) {
        address.setUserInfo(QString());
    }
    // The encoded form is kept: user "u" with password "p@ss" gives "u:p%40ss". For a file address
    // it is empty.
    m_hiddenUserInfo = address.userInfo(QUrl::FullyEncoded);
    if (!m_engine) {
        fail(Error(QString::fromLatin1(kErrorDomain), kErrorUnavailable, m_unavailable));
        return;
    }
    if (!m_engine->isAvailable()) {
        // The engine is emptied so the earlier media does not go on playing while the failure is
        // reported.
        m_engine->setSource(QUrl());
        fail(Error(QString::fromLatin1(kErrorDomain), kErrorUnavailable,
                   QStringLiteral("No media backend is installed")));
        return;
    }
    // The backend sends the user information of an http address as basic authentication when challenged.
    m_engine->setSource(address);
    setState(State::Stopped);
    // An empty source only unloads the engine, so autoplay does not start anything.
    if (m_autoplay && !m_source.isEmpty()) {
        play();
    }
}

void MediaPlayer::play() {
    if (m_error || m_source.isEmpty()) {
        return;
    }
    // A second run clears the earlier end, so didFinishPlayback describes only this run.
    m_finished = false;
    m_engine->play();
}

void MediaPlayer::pause() {
    if (!m_error && m_engine) {
        m_engine->pause();
    }
}

void MediaPlayer::stop() {
    if (m_engine) {
        m_engine->stop();
    }
}

void MediaPlayer::seek(qint64 milliseconds) {
    if (!m_engine) {
        return;
    }
    // While the length is unknown only the start bounds the position.
    const qint64 length = m_engine->duration();
    // With a length of 10 000, seek(-5) goes to 0 and seek(12 000) to 10 000. With a length of 0
    // or -1, seek(12 000) passes 12 000 on unchanged.
    const qint64 position = std::max<qint64>(0, milliseconds);
    m_engine->setPosition(length > 0 ? std::min(position, length) : position);
}

void MediaPlayer::setMuted(bool muted) {
    m_muted = muted;
    if (m_engine) {
        m_engine->setMuted(muted);
    }
}

bool MediaPlayer::isMuted() const {
    return m_engine ? m_engine->isMuted() : m_muted;
}

qint64 MediaPlayer::duration() const {
    // A negative or unknown length from the engine is reported as 0.
    return m_engine ? std::max<qint64>(0, m_engine->duration()) : 0;
}

qint64 MediaPlayer::position() const {
    return m_engine ? std::max<qint64>(0, m_engine->position()) : 0;
}

QGraphicsObject* MediaPlayer::createGraphicsItem(QGraphicsItem* parent) {
    if (!m_engine) {
        // A placeholder instead of null, so callers need no separate check.
        return new EmptyPictureItem(parent);
    }
    return m_engine->createGraphicsItem(parent);
}

QWidget* MediaPlayer::createVideoWidget(QWidget* parent) {
    if (!m_engine) {
        return new QWidget(parent);
    }
    return m_engine->createVideoWidget(parent);
}

void MediaPlayer::setPictureSize(QGraphicsObject* item, const QSizeF& size) {
    if (item) {
        // The property is set by name, so the module's item and EmptyPictureItem are handled
        // alike. An object without such a property gets a dynamic one.
        item->setProperty("size", size);
    }
}

void MediaPlayer::setPictureAspectRatio(QGraphicsObject* item, Qt::AspectRatioMode mode) {
    if (item) {
        item->setProperty("aspectRatioMode", QVariant::fromValue(mode));
    }
}

void MediaPlayer::restartLoop() {
    // The flag is cleared first so that playback events count again from here on.
    m_restarting = false;
    // If looping was switched off or a failure arrived while the call was queued, the player stops
    // instead of starting again.
    if (m_error || !m_loop) {
        setState(State::Stopped);
        return;
    }
    m_engine->setPosition(0);
    m_engine->play();
    setState(State::Playing);
    emit looped();
}

void MediaPlayer::onMediaStatus(int status) {
    switch (static_cast<MediaEngine::Status>(status)) {
        case MediaEngine::Status::Loaded:
        case MediaEngine::Status::Buffering:
        case MediaEngine::Status::Buffered:
            // These statuses can arrive in any order and repeatedly; m_loaded makes loaded fire
            // once per source.
            if (m_loaded || m_error) {
                break;
            }
            // A file the demuxer opens without finding any stream in it plays nothing, for ever.
            if (!m_engine->hasVideo() && !m_engine->hasAudio()) {
                fail(Error(QString::fromLatin1(kErrorDomain), kErrorFormat,
                           QStringLiteral("The media holds no picture and no sound")));
                break;
            }
            m_loaded = true;
            emit loaded(duration());
            break;
        case MediaEngine::Status::End:
            if (m_error) {
                break;
            }
            if (m_loop) {
                // Started again only once the backend has finished with its end: asked at once, it ends again
                // straight away, over and over.
                m_restarting = true;
                QMetaObject::invokeMethod(this, &MediaPlayer::restartLoop, Qt::QueuedConnection);
            } else {
                // The flag is set before the signals, so their handlers already see
                // didFinishPlayback as true.
                m_finished = true;
                setState(State::Stopped);
                emit finished();
            }
            break;
        case MediaEngine::Status::Invalid:
            // The backend usually reports why as well; this covers the cases where it does not.
            if (!m_error) {
                fail(Error(QString::fromLatin1(kErrorDomain), kErrorFormat,
                           QStringLiteral("The media cannot be played")));
            }
            break;
        case MediaEngine::Status::NoMedia:
        case MediaEngine::Status::Loading:
        case MediaEngine::Status::Stalled:
            break;
    }
}

void MediaPlayer::onPlaybackState(int state) {
    // While a loop restarts, the backend's stop and play are not passed on as state changes.
    if (m_error || m_restarting) {
        return;
    }
    switch (static_cast<MediaEngine::Playback>(state)) {
        case MediaEngine::Playback::Playing:
            setState(State::Playing);
            break;
        case MediaEngine::Playback::Paused:
            setState(State::Paused);
            break;
        case MediaEngine::Playback::Stopped:
            // At the end of a looping film the backend stops before it reports the end, so whether this is a stop
            // is known only after the events already on their way.
            if (m_loop) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // This is checked when the queued call runs. If a restart has begun
                        // meanwhile, or the engine is playing again, there is no Stopped.
                        if (!m_restarting && m_engine->playback() == MediaEngine::Playback::Stopped) {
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
    const auto failure = static_cast<MediaEngine::Failure>(error);
    if (m_error || failure == MediaEngine::Failure::None) {
        return;
    }
    // Resource also covers Other and any value not listed below.
    int code = kErrorResource;
    switch (failure) {
        case MediaEngine::Failure::Format:
            code = kErrorFormat;
            break;
        case MediaEngine::Failure::Network:
            code = kErrorNetwork;
            break;
        case MediaEngine::Failure::AccessDenied:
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
    // The error is stored before the engine is stopped, so the stop's own playback and status
    // events find m_error set and are ignored.
    m_error = error;
    if (m_engine) {
        m_engine->stop();
    }
    setState(State::Stopped);
    emit failed(error);
}

void MediaPlayer::setState(State state) {
    // stateChanged is emitted only on an actual change.
    if (m_state != state) {
        m_state = state;
        emit stateChanged(state);
    }
}

}  // namespace device

#include "MediaPlayer.moc"
