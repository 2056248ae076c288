#pragma once

#include "platform/core/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QGraphicsItem;
class QGraphicsObject;
class QSizeF;
class QWidget;

namespace device {

class MediaEngine;

// User name and password for a media address that asks for basic authentication.
struct MediaCredentials {
    QString user;
    QString password;
};

// The platform's media player: plays a film or a sound from a local file or an http(s) address, and shows the
// picture in a widget or inside a graphics scene (so that a film can play in place on a page). Main thread only.
//
// Playback goes through the web and media module's engine (WebMediaModule.h), on Qt Multimedia's FFmpeg backend. Qt 6.4
// picks its GStreamer backend by default on Linux, whose HTTP source and AVI demuxer live in plugin packages that a
// desktop may lack, while the FFmpeg backend ships with the Qt Multimedia library itself; the first player therefore
// chooses FFmpeg unless the environment already names a backend (QT_MEDIA_BACKEND). Nothing else in the process may
// have touched Qt Multimedia before. Where the module cannot be loaded, every source fails with kErrorUnavailable,
// saying why.
//
// Failures are reported once, as an Error of kErrorDomain; a failed player is stopped and plays again only after a
// new source.
class MediaPlayer : public QObject {
    Q_OBJECT

public:
    enum class State { Stopped, Paused, Playing };
    Q_ENUM(State)

    static constexpr const char* kErrorDomain = "MediaPlayer";
    // Posted on the default notification centre by whoever shows a player's picture full screen, just before the
    // picture covers the window and once it is back in its place; the object is the player.
    static constexpr const char* kWillEnterFullScreenNotification = "MediaPlayerWillEnterFullScreenNotification";
    static constexpr const char* kDidExitFullScreenNotification = "MediaPlayerDidExitFullScreenNotification";
    enum ErrorCode {
        kErrorResource = 1,      // the file or address could not be opened or read
        kErrorFormat = 2,        // the media is in a format no decoder plays
        kErrorNetwork = 3,       // the transfer broke off
        kErrorAccessDenied = 4,  // refused; the FFmpeg backend reports refused credentials as kErrorResource
        kErrorUnavailable = 5,   // no media backend is installed, or the module that plays could not be loaded
    };

    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // What to play; the earlier media stops and its error and end are forgotten. `credentials` go with the request
    // of an http(s) address (the caller decides which hosts may have them) and never into source(), logs or
    // errors. With autoplay on, playback starts at once.
    void setSource(const QUrl& url, const std::optional<MediaCredentials>& credentials = std::nullopt);
    QUrl source() const { return m_source; }

    void play();
    void pause();
    void stop();
    // Moves to `milliseconds` from the start (clamped to the media).
    void seek(qint64 milliseconds);

    // Start again from the beginning at the end instead of stopping.
    void setLoop(bool loop) { m_loop = loop; }
    bool loops() const { return m_loop; }
    // Start playing as soon as a source is set.
    void setAutoplay(bool autoplay) { m_autoplay = autoplay; }
    bool autoplays() const { return m_autoplay; }
    void setMuted(bool muted);
    bool isMuted() const;

    State state() const { return m_state; }
    bool isPlaying() const { return m_state == State::Playing; }
    // The media is open and its duration known.
    bool isLoaded() const { return m_loaded; }
    // In milliseconds; 0 while not known.
    qint64 duration() const;
    qint64 position() const;
    // The media played to its end (not set while looping).
    bool didFinishPlayback() const { return m_finished; }
    const std::optional<Error>& error() const { return m_error; }

    // Where the picture goes; one output at a time, a new one replaces the earlier and shows the current picture at
    // once. The caller owns what it gets (usually through the scene or the parent widget) and may delete it at any
    // time, playing or not: the backend decodes into the player's own sink, whose frames are handed on to the
    // output, because the backend stalls for good when the sink it decodes into is deleted under it. The item is a
    // picture item of the module (size and aspect ratio set through the helpers below); without the module both
    // are empty placeholders.
    QGraphicsObject* createGraphicsItem(QGraphicsItem* parent = nullptr);
    QWidget* createVideoWidget(QWidget* parent = nullptr);
    // The size of a picture item of createGraphicsItem, and how its picture fills it.
    static void setPictureSize(QGraphicsObject* item, const QSizeF& size);
    static void setPictureAspectRatio(QGraphicsObject* item, Qt::AspectRatioMode mode);

signals:
    void stateChanged(device::MediaPlayer::State state);
    // The media is open; its duration in milliseconds (0 for a live stream).
    void loaded(qint64 duration);
    // Played to the end without looping.
    void finished();
    // Reached the end and started again.
    void looped();
    void failed(const Error& error);

private:
    void onMediaStatus(int status);
    void onPlaybackState(int state);
    void onPlayerError(int error, const QString& description);
    void fail(Error error);
    void setState(State state);
    void restartLoop();

    std::unique_ptr<MediaEngine> m_engine;  // null where the module could not be loaded
    QString m_unavailable;                  // why not
    bool m_muted = false;                   // kept for a player without its engine
    QUrl m_source;
    QString m_hiddenUserInfo;  // the credentials as they appear in the address handed to the backend
    State m_state = State::Stopped;
    bool m_loop = false;
    bool m_autoplay = false;
    bool m_loaded = false;
    bool m_finished = false;
    bool m_restarting = false;  // a loop is starting again: the backend's stop at the end is no stop
    std::optional<Error> m_error;
};

}  // namespace device
