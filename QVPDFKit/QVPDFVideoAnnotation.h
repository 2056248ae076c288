#pragma once

#include "QVPDFKit/QVPDFAnnotation.h"
#include "platform/device/MediaPlayer.h"

#include <QPointer>

class QGraphicsItem;

// The drawn play symbol over a video's area: a disc with a triangle left open, or in the offline look a ring with
// a slash. It inverts whatever lies beneath it, so it shows on light and dark pages alike. A press released inside
// it is a tap (touch-up-inside); while its annotation view's interaction is off, presses go through.
class QVPDFPlayButton : public QVPDFAnnotationButton {
    Q_OBJECT

public:
    explicit QVPDFPlayButton(QVPDFAnnotationView* view);

    void setOffline(bool offline);
    bool offline() const { return m_offline; }
    // The point of the circle of radius `r` around `centre` at `angle` degrees, moved by (-r, +r).
    static QPointF getIntersectionWithCircle(double angle, double r, const QPointF& centre);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    bool m_offline = false;
};

// A link that plays a video in place of its area. The kit's kind shows the play button, reads the flags of the
// address ("autoplay=1" or "autoplay=true", "loop=1" or "loop=true", case-sensitive) and pauses and resumes the
// player around page changes and rotations; the app's kind makes the player in its tap handler.
class QVPDFVideoAnnotation : public QVPDFAnnotation {
    Q_OBJECT

public:
    QVPDFVideoAnnotation();
    ~QVPDFVideoAnnotation() override;

    void createViewForAnnotation() override;
    // Nothing in the kit: the app's kind starts playback here.
    virtual void btnTouched();
    void annotationDidAppear(bool animated) override;
    void annotationDidDisappear(bool animated) override;
    void willMoveToSuperview(QGraphicsItem* newParent) override;
    void willRotateToInterfaceOrientation(qint64 orientation, double duration,
                                          QVPDFRenderScrollView* renderView) override;

    // The player and the item that shows its picture inside the annotation view; none until playback starts.
    device::MediaPlayer* movieVC() const { return m_movieVC; }
    void setMovieVC(device::MediaPlayer* player);
    QVPDFPlayButton* btn() const { return m_btn; }
    void setBtn(QVPDFPlayButton* button) { m_btn = button; }
    bool wasPlaying() const { return m_wasPlaying; }
    void setWasPlaying(bool wasPlaying) { m_wasPlaying = wasPlaying; }
    bool shouldAutoplay() const { return m_shouldAutoplay; }
    void setShouldAutoplay(bool autoplay) { m_shouldAutoplay = autoplay; }
    bool shouldLoop() const { return m_shouldLoop; }
    void setShouldLoop(bool loop) { m_shouldLoop = loop; }
    bool didFinishPlayback() const { return m_didFinishPlayback; }
    void setDidFinishPlayback(bool finished) { m_didFinishPlayback = finished; }

    // Whether the address is a link to the video service: one of the service's hosts, or a path ending in
    // "youtube" with a "v" query item (the form the content server answers).
    static bool isVideoServiceLink(const QString& address);
    static bool autoplayFlag(const QString& address);
    static bool loopFlag(const QString& address);

    static void loadClass();
    // Whether both video kinds are handed to the annotation manager's kind loading: true whenever this object file
    // is in the program. Asking keeps it there (the viewer asks; the kit inspector, which never asks, then does
    // not link the media player).
    static bool kindsLinked();

protected:
    // The player's picture, removed from the page when the page leaves the view.
    QGraphicsItem* playerView() const;
    void setPlayerView(QGraphicsItem* view);
    // Plays / pauses the player when there is one.
    void playPlayer();
    void pausePlayer();
    bool playerIsPlaying() const;

private:
    QPointer<device::MediaPlayer> m_movieVC;
    QPointer<QGraphicsObject> m_playerView;
    QPointer<QVPDFPlayButton> m_btn;
    bool m_wasPlaying = false;
    bool m_shouldAutoplay = false;
    bool m_shouldLoop = false;
    bool m_didFinishPlayback = false;
};

// A video that starts whenever its page comes into view.
class QVPDFAutoVideoAnnotation : public QVPDFVideoAnnotation {
    Q_OBJECT

public:
    void annotationDidAppear(bool animated) override;
    static void loadClass();
};
