#pragma once

#include "QVPDFKit/QVPDFSlideAnnotation.h"
#include "QVPDFKit/QVPDFVideoAnnotation.h"
#include "app/viewer/FullScreenPlayerViewController.h"
#include "platform/core/Error.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace net {
class HttpClient;
}

namespace ui {
class ViewController;
}

// The app's slideshow images from the stored copy of a document's downloaded resources: the first resource with a
// stored path whose address holds the image's address without its extension and one of the image extensions. The
// same picture stored under another image extension is found as well. Main thread (the store's main context).
class QVPDFCDSlideshowOffPath : public QVPDFSlideshowOffPath {
public:
    QString getOfflinePath(const QString& imageAddress) override;
    static const QStringList& extensions();
};

// The same for films and sounds.
class QVPDFCDVideoOffPath : public QVPDFVideoOffPath {
public:
    QString getOfflinePath(const QString& videoAddress) override;
    static const QStringList& extensions();
};

// The shared lookup of both hooks: the stored file's path inside the container, or an empty text.
QString offlinePathForAddress(const QString& address, const QStringList& extensions);

// Whether `address` lies on the content server (same scheme, host and port as the deployment's server address):
// only such addresses are sent the deployment's web-content credentials.
bool isContentServerAddress(const QUrl& address);

// The app's slideshow: the kit's, with a white background (none when the address says "transparent") and the
// images of the downloaded copy when there is one.
class QVPDFCDSlideAnnotation : public QVPDFSlideAnnotation {
    Q_OBJECT

public:
    void createViewForAnnotation() override;
    void _parseString() override;
    void didRotateFromInterfaceOrientation(qint64 fromOrientation, QVPDFRenderScrollView* renderView) override;
};

// Asks the content server's stand-in for the video service's stream resolver for the streams of a video id.
class VideoStreamResolver {
public:
    using Completion = std::function<void(const std::optional<QUrl>& stream, const std::optional<Error>& error)>;
    // The address to play of an answer: the live stream, else quality 22, else 18, else 36.
    static std::optional<QUrl> chooseStream(const QJsonObject& answer);
    // `completion` runs on the main thread, unless `context` is gone by then.
    static void resolve(const QString& videoId, QObject* context, Completion completion);
    // Lets the connection to the server go (requests under way end as cancelled).
    static void closeConnections();

private:
    static net::HttpClient*& client();
};

// The app's video: plays in place through the platform's media player, from the downloaded copy when there is one,
// from the web address otherwise (with the web-content credentials only on the content server), and a link to the
// video service through its resolved stream. When the video cannot be had, the play button comes back in its
// offline look. While it plays, a control in its corner shows it full screen (see FullScreenPlayerViewController),
// over the screen at the top of the key window, which comes back as it was: the PDF screen hears of it through
// videoBoundsChanged, the kit viewer through the player's full-screen notifications. Its page's changes and turns
// leave a film that is full screen alone.
class QVPDFCDVideoAnnotation : public QVPDFVideoAnnotation {
    Q_OBJECT

public:
    ~QVPDFCDVideoAnnotation() override;

    void createViewForAnnotation() override;
    void btnTouched() override;
    void annotationDidAppear(bool animated) override;
    void annotationDidDisappear(bool animated) override;
    void willMoveToSuperview(QGraphicsItem* newParent) override;
    void willRotateToInterfaceOrientation(qint64 orientation, double duration,
                                          QVPDFRenderScrollView* renderView) override;
    void didRotateFromInterfaceOrientation(qint64 fromOrientation, QVPDFRenderScrollView* renderView) override;

    // The video id of a link to the video service, or an empty text.
    static QString extractYoutubeIdFromLink(const QString& address);
    // "video://host/path" becomes "http://host/path" (every "http://" and "https://" inside removed first).
    static QString playableAddress(const QString& address);
    void playerItemDidReachEnd();

    // The screen a player is shown over: from the key window's root through presented screens, navigation stacks
    // and tab bars; a screen holding a PDF screen (the file screen) ends with that screen's kit viewer.
    static ui::ViewController* getTopmostViewController();

    // Shows the playing film full screen; nothing without a player or while it is full screen already.
    void enterFullScreen();
    bool isFullScreen() const;
    FullScreenPlayerViewController* fullScreenViewController() const { return m_fullScreen; }
    // The control in the film's corner that shows it full screen; none while nothing plays.
    QVPDFAnnotationButton* fullScreenButton() const { return m_fullScreenButton; }

private:
    void startPlayer(const QUrl& source, bool local);
    void showOfflineLook();
    // The player's picture (and the full-screen control) inside the annotation view.
    void showPictureInPlace();
    // Where the annotation view is in its window, in the window's coordinates; empty when not shown.
    QRectF frameInWindow() const;

    QPointer<FullScreenPlayerViewController> m_fullScreen;
    QPointer<QVPDFAnnotationButton> m_fullScreenButton;
    bool m_playingWhenLeft = false;
    bool m_pausedByTurn = false;
};

// Makes the app's annotation kinds resolvable by the names the annotation map gives them, and lets the kit send the
// deployment's web-content credentials to the content server alone. Called once at start-up.
void registerViewerAnnotationKinds();
