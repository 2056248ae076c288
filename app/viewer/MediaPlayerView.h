#pragma once

#include "platform/device/MediaPlayer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QSlider;
class QToolButton;
class QGraphicsObject;
class QGraphicsView;

namespace ui {
class Label;
}

// The player of a sound or film document: the picture (or, for a sound, its title on a dark ground) above a bar
// with play/pause, the position slider and the elapsed and total time. It owns the player it makes for a source;
// one it is given (a film of a page shown full screen) stays its owner's and goes on as it was when this view goes.
class MediaPlayerView : public QWidget {
    Q_OBJECT

public:
    MediaPlayerView(const QUrl& source, const QString& title, bool hasPicture, QWidget* parent = nullptr);
    MediaPlayerView(device::MediaPlayer* player, bool hasPicture, QWidget* parent = nullptr);
    ~MediaPlayerView() override;

    device::MediaPlayer* player() const { return m_player; }
    // The bar's control that leaves full screen; shown only while `action` is set.
    void setLeaveFullScreenAction(std::function<void()> action);
    QToolButton* leaveFullScreenButton() const { return m_leaveButton; }
    QToolButton* playButton() const { return m_playButton; }
    QSlider* positionSlider() const { return m_slider; }
    QLabel* timeLabel() const { return m_timeLabel; }
    // The picture of a film; none for a sound.
    QGraphicsView* pictureView() const { return m_video; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(const QString& title, bool hasPicture);
    void updateControls();
    void fitPicture();

    std::unique_ptr<device::MediaPlayer> m_ownPlayer;
    QPointer<device::MediaPlayer> m_player;
    QToolButton* m_leaveButton = nullptr;
    std::function<void()> m_leaveAction;
    QGraphicsView* m_video = nullptr;
    QGraphicsObject* m_videoItem = nullptr;
    ui::Label* m_titleLabel = nullptr;
    QToolButton* m_playButton = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_timeLabel = nullptr;
    QTimer* m_ticker = nullptr;
    bool m_dragging = false;
};
