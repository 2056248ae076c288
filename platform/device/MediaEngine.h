#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>

class QGraphicsItem;
class QGraphicsObject;
class QWidget;

namespace device {

// What the media player needs of a playback library: one media at a time, its state and its errors, reported through
// the listener on the main thread. The media player keeps the rules (credentials, loops, which failure is reported);
// the engine only plays. The web and media module makes the one the app uses, on Qt Multimedia.
class MediaEngine {
public:
    enum class Status { NoMedia, Loading, Loaded, Stalled, Buffering, Buffered, End, Invalid };
    enum class Playback { Stopped, Playing, Paused };
    enum class Failure { None, Resource, Format, Network, AccessDenied, Other };

    struct Listener {
        std::function<void(Status)> status;
        std::function<void(Playback)> playback;
        std::function<void(Failure, const QString& description)> error;
    };

    virtual ~MediaEngine() = default;

    // Set once, before the first source; never called after the engine is gone.
    virtual void setListener(Listener listener) = 0;
    // Whether a playback backend is installed at all.
    virtual bool isAvailable() const = 0;
    virtual void setSource(const QUrl& url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    // In milliseconds; may be negative or 0 while not known.
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;
    virtual bool hasVideo() const = 0;
    virtual bool hasAudio() const = 0;
    virtual Playback playback() const = 0;

    // Picture outputs as the media player describes them (one at a time; the caller owns what it gets).
    virtual QGraphicsObject* createGraphicsItem(QGraphicsItem* parent) = 0;
    virtual QWidget* createVideoWidget(QWidget* parent) = 0;
};

}  // namespace device
