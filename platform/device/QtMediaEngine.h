#pragma once

#include "platform/device/MediaEngine.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace device {

// The media player's engine on Qt Multimedia (part of the web and media module). The backend decodes into the
// engine's own sink, whose frames are handed on to the current output: the backend stalls for good when the sink it
// decodes into is deleted under it, and outputs come and go with the screens.
class QtMediaEngine final : public QObject, public MediaEngine {
    Q_OBJECT

public:
    QtMediaEngine();
    ~QtMediaEngine() override;

    void setListener(Listener listener) override { m_listener = std::move(listener); }
    bool isAvailable() const override;
    void setSource(const QUrl& url) override;
    void play() override;
    void pause() override;
    void stop() override;
    void setPosition(qint64 milliseconds) override;
    qint64 duration() const override;
    qint64 position() const override;
    void setMuted(bool muted) override;
    bool isMuted() const override;
    bool hasVideo() const override;
    bool hasAudio() const override;
    Playback playback() const override;
    QGraphicsObject* createGraphicsItem(QGraphicsItem* parent) override;
    QWidget* createVideoWidget(QWidget* parent) override;

private:
    void attachOutput(QVideoSink* outputSink);

    Listener m_listener;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_audio;
    std::unique_ptr<QVideoSink> m_sink;  // what the backend decodes into
    QPointer<QVideoSink> m_outputSink;   // the current output's, fed from m_sink
};

}  // namespace device
