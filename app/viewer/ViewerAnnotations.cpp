/*
 * Supplies the app's slideshow and video annotation kinds for the PDF kit, plus the helpers they
 * share. Both kinds find downloaded copies through offlinePathForAddress, which queries the
 * store's main context for a Resource that matches an address. The video annotation builds a new
 * MediaPlayer on each start and resolves video-service links through VideoStreamResolver's single
 * shared HTTP client. It hands that player between its picture on the page and a
 * FullScreenPlayerViewController, while wasPlaying, m_pausedByTurn and m_playingWhenLeft carry the
 * play state across page changes, turns and full-screen round trips. registerViewerAnnotationKinds
 * registers both kinds by name and sets the content-server credential scope.
 */
#include "app/viewer/ViewerAnnotations.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/viewer/FullScreenPlayerViewController.h"
#include "app/viewer/MediaPlayerView.h"
#include "app/viewer/PDFViewController.h"
#include "platform/device/MediaPlayer.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <QFileInfo>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPolygonF>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

// Separates an image's address from its tap action inside each slideshow entry; _parseString
// splits on it and then puts it back.
constexpr char kTapActionMarker[] = "?tapAction=";

int defaultPort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// The extension of an address as its last path component has it (what follows its last "."), or an empty text.
QString pathExtension(const QString& address) {
    const qsizetype dot = address.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || address.indexOf(QLatin1Char('/'), dot) >= 0) {
        return {};
    }
    return address.mid(dot + 1);
}

// The control in a playing film's corner that shows it full screen: four corners pointing outwards, drawn so that
// they invert what lies below them, like the play button.
class FullScreenButton final : public QVPDFAnnotationButton {
public:
    static constexpr qreal kSide = 36;

    explicit FullScreenButton(QVPDFAnnotationView* view) : QVPDFAnnotationButton(view) {
        // With this flag set Qt never calls paint, so it is cleared to get the corners drawn.
        setFlag(QGraphicsItem::ItemHasNoContents, false);
        setObjectName(QStringLiteral("fullScreenButton"));
        // Over the film's picture, which is made later.
        setZValue(1);
        // Placed now and again on every bounds change, so the button stays in the view's
        // bottom-right corner.
        place(view->bounds());
        QObject::connect(view, &QVPDFAnnotationView::boundsChanged, this,
                         [this](const QRectF& bounds) { place(bounds); });
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Difference with white inverts each pixel under the strokes, so the corners show on light
        // and dark frames alike.
        painter->setCompositionMode(QPainter::CompositionMode_Difference);
        QPen pen(Qt::white, 3);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        // Example: at the full 36 side, the inset leaves an 18-unit square with arms of 6, and
        // each polyline is an L at one of its corners.
        const QRectF r = boundingRect().adjusted(9, 9, -9, -9);
        const qreal arm = r.width() / 3;
        painter->drawPolyline(QPolygonF({r.topLeft() + QPointF(0, arm), r.topLeft(), r.topLeft() + QPointF(arm, 0)}));
        painter->drawPolyline(
            QPolygonF({r.topRight() - QPointF(arm, 0), r.topRight(), r.topRight() + QPointF(0, arm)}));
        painter->drawPolyline(
            QPolygonF({r.bottomLeft() - QPointF(0, arm), r.bottomLeft(), r.bottomLeft() + QPointF(arm, 0)}));
        painter->drawPolyline(
            QPolygonF({r.bottomRight() - QPointF(arm, 0), r.bottomRight(), r.bottomRight() - QPointF(0, arm)}));
        painter->restore();
    }

private:
    void place(const QRectF& bounds) {
        // Never larger than the view: bounds of 200 by 20 give a side of 20 and the 20 by 20
        // square at the right end.
        const qreal side = std::min({kSide, bounds.width(), bounds.height()});
        setRect(QRectF(bounds.right() - side, bounds.bottom() - side, side, side));
    }
};

}  // namespace

// --- offline paths

bool isContentServerAddress(const QUrl& address) {
    // An invalid server address, or one without a host, makes every address count as off the
    // server, so no credentials are sent.
    const QUrl server(AppSettings::cmsUrl());
    if (!server.isValid() || server.host().isEmpty() || !address.isValid()) {
        return false;
    }
    // Scheme and host are compared without regard to case; ports are compared through defaultPort,
    // so an omitted default port still matches.
    return address.scheme().compare(server.scheme(), Qt::CaseInsensitive) == 0 &&
           address.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
           defaultPort(address) == defaultPort(server);
}

QString offlinePathForAddress(const QString& address, const QStringList& extensions) {
    store::Store* store = store::Store::defaultStore();
    // An empty address, or no store, yields an empty text without any query.
    if (address.isEmpty() || !store) {
        return {};
    }
    QString stem = address;
    const QString extension = pathExtension(address);
    if (!extension.isEmpty()) {
        stem.remove(extension);
    }
    // One contains-condition per extension, joined with anyOf, so any single extension is enough.
    std::vector<store::Predicate> anyExtension;
    for (const QString& candidate : extensions) {
        anyExtension.push_back(store::Predicate::textContains(QStringLiteral("url"), candidate));
    }
    const store::Predicate condition = store::Predicate::textContains(QStringLiteral("url"), stem) &&
                                       store::Predicate::anyOf(anyExtension) &&
                                       store::Predicate::isNotNull(QStringLiteral("path"));
    Resource* resource = store->mainContext().fetchFirst<Resource>(Resource::fetchRequest().where(condition));
    // fetchFirst gives one Resource or null; a null result, or one with an empty stored path,
    // yields an empty text.
    if (!resource || resource->path().isEmpty()) {
        return {};
    }
    // Only a file inside the container's own folders: a stored path is never followed out of it.
    return Path::getContainedPath(resource->path());
}

const QStringList& QVPDFCDSlideshowOffPath::extensions() {
    // Built once on the first call and returned to every caller by reference.
    static const QStringList list{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".tiff"),
                                  QStringLiteral(".gif"), QStringLiteral(".png"),  QStringLiteral(".bmp")};
    return list;
}

QString QVPDFCDSlideshowOffPath::getOfflinePath(const QString& imageAddress) {
    return offlinePathForAddress(imageAddress, extensions());
}

const QStringList& QVPDFCDVideoOffPath::extensions() {
    static const QStringList list{QStringLiteral(".acc"),  QStringLiteral(".mp3"), QStringLiteral(".aax"),
                                  QStringLiteral(".aiff"), QStringLiteral(".wav"), QStringLiteral(".m4v"),
                                  QStringLiteral(".mp4"),  QStringLiteral(".mov"), QStringLiteral(".avi")};
    return list;
}

QString QVPDFCDVideoOffPath::getOfflinePath(const QString& videoAddress) {
    return offlinePathForAddress(videoAddress, extensions());
}

// --- QVPDFCDSlideAnnotation

void QVPDFCDSlideAnnotation::createViewForAnnotation() {
    QVPDFAnnotationView* view = viewForAnnotation();
    if (!view) {
        return;
    }
    auto* slideshow = new QVPDFSlideshow(view->bounds(), view);
    slideshow->setBackgroundColor(urlString().contains(QLatin1String("transparent")) ? QColor(Qt::transparent)
                                                                                     : QColor(Qt::white));
    slideshow->setReverse(urlString().contains(QLatin1String("revimg://")));
    // Passing the lookup hook as a unique_ptr hands its ownership to the slideshow.
    slideshow->setSlideshowOffPath(std::make_unique<QVPDFCDSlideshowOffPath>());
    // The frame follows the annotation view's bounds, and the slideshow as the context object ends
    // the connection when it goes.
    QObject::connect(view, &QVPDFAnnotationView::boundsChanged, slideshow,
                     [slideshow](const QRectF& bounds) { slideshow->setFrame(bounds); });
    setSlideshow(slideshow);
    // _parseString fills dataSource() through setDataSource, and createSlideshow reads it, so this
    // call must come between them.
    _parseString();
    slideshow->createSlideshow(dataSource());
}

void QVPDFCDSlideAnnotation::_parseString() {
    QString text = urlString();
    text.remove(QLatin1String("revimg://"));
    text.remove(QLatin1String("img://"));
    setUrlString(text);
    const QStringList parts = entriesOf(text);
    // With no marker the z-index is -1; with a marker that zIndexMarker cannot read, it is 0.
    if (text.contains(QLatin1String("zIndex="))) {
        const std::optional<int> order = zIndexMarker(text);
        setZIndex(order.value_or(0));
        if (order) {
            LOG_DEBUG(QStringLiteral("zIndex: %1").arg(*order));
        }
    } else {
        setZIndex(-1);
    }
    QStringList images;
    QString base;
    // A relative entry takes the directory of the latest full entry before it. Relative entries
    // that come before any full entry are dropped with a warning.
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QString::fromLatin1(kTapActionMarker));
        const QString& address = pieces.first();
        QString entry;
        if (isFullEntry(address)) {
            base = directoryOf(address);
            entry = address;
        } else if (!base.isEmpty()) {
            entry = base + address;
        } else {
            LOG_WARN(QStringLiteral("A slideshow image without a directory was left out"));
            continue;
        }
        // When an entry holds several markers, only the text after the last one is kept as its tap
        // action.
        if (pieces.size() > 1) {
            entry = QStringLiteral("%1?tapAction=%2").arg(entry, pieces.last());
        }
        images.append(entry);
    }
    setDataSource(images);
}

void QVPDFCDSlideAnnotation::didRotateFromInterfaceOrientation(qint64, QVPDFRenderScrollView*) {
    // After a turn the strip is cleared and sized anew; nothing happens when no slideshow was
    // made.
    if (QVPDFSlideshow* strip = slideshow()) {
        strip->clearSlideshow();
        strip->resizeContentSize();
    }
}

// --- VideoStreamResolver

std::optional<QUrl> VideoStreamResolver::chooseStream(const QJsonObject& answer) {
    const QJsonArray streams = answer.value(QStringLiteral("streams")).toArray();
    // Preference is the outer loop, so a "22" stream later in the array still beats an earlier
    // "18". Within one quality, the first valid http or https entry wins.
    for (const char* wanted : {"live", "22", "18", "36"}) {
        for (const QJsonValue& value : streams) {
            const QJsonObject stream = value.toObject();
            QString quality = stream.value(QStringLiteral("quality")).toString();
            // Quality may come as text or as a JSON number; the number 22 becomes "22", so both
            // forms compare alike.
            if (quality.isEmpty() && stream.value(QStringLiteral("quality")).isDouble()) {
                quality = QString::number(stream.value(QStringLiteral("quality")).toInt());
            }
            const QUrl url(stream.value(QStringLiteral("url")).toString());
            if (quality == QLatin1String(wanted) && url.isValid() &&
                (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
                return url;
            }
        }
    }
    // Also reached when "streams" is missing or not an array, since toArray then gives an empty
    // array.
    return std::nullopt;
}

net::HttpClient*& VideoStreamResolver::client() {
    // Made on first use and kept to the end of the process, never torn down after the application object.
    static net::HttpClient* shared = nullptr;
    return shared;
}

void VideoStreamResolver::closeConnections() {
    // Deleting null does nothing, so calling this twice, or before any request, only leaves the
    // pointer null.
    delete client();
    client() = nullptr;
}

void VideoStreamResolver::resolve(const QString& videoId, QObject* context, Completion completion) {
    net::HttpClient*& shared = client();
    const QUrl server(AppSettings::cmsUrl());
    // Only the server's scheme, host and port form the base address; its path and query are left
    // out.
    QUrl origin;
    origin.setScheme(server.scheme());
    origin.setHost(server.host());
    origin.setPort(server.port());
    if (!shared) {
        shared = new net::HttpClient(origin);
    } else if (shared->baseUrl() != origin) {
        shared->setBaseUrl(origin);
    }
    net::Request request;
    // Percent-encoding keeps any "/" or "?" in the id inside its one path segment.
    request.path = QStringLiteral("/video/streams/") + QString::fromLatin1(QUrl::toPercentEncoding(videoId));
    request.options.expectJson = true;
    request.options.timeout = std::chrono::seconds(15);
    // The QPointer turns null if the context is destroyed before the answer arrives, and then the
    // completion never runs.
    const QPointer<QObject> guard(context);
    shared->send(std::move(request), [guard, completion = std::move(completion)](const net::Result& result) {
        if (!guard) {
            return;
        }
        // A failure passes the client's error and no stream. A success passes chooseStream's pick
        // with no error, so when no stream fits, both values are nullopt.
        if (!result.ok()) {
            completion(std::nullopt, result.error);
            return;
        }
        completion(chooseStream(result.response.json.object()), std::nullopt);
    });
}

// --- QVPDFCDVideoAnnotation

QString QVPDFCDVideoAnnotation::extractYoutubeIdFromLink(const QString& address) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(((?<=(v|V)/)|(?<=be/)|(?<=(\?|\&)v=)|(?<=embed/))([\w-]++))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(address);
    return match.hasMatch() ? match.captured(0) : QString();
}

QString QVPDFCDVideoAnnotation::playableAddress(const QString& address) {
    QString result = address;
    if (result.contains(QLatin1String("video://"))) {
        result.remove(QLatin1String("http://"));
        result.remove(QLatin1String("https://"));
        result.replace(QLatin1String("video://"), QLatin1String("http://"));
    }
    return result;
}

void QVPDFCDVideoAnnotation::createViewForAnnotation() {
    QVPDFAnnotationView* view = viewForAnnotation();
    if (!view) {
        return;
    }
    auto* button = new QVPDFPlayButton(view);
    setBtn(button);
    bool offline = false;
    // A service link counts as offline exactly when the network is unreachable. Any other address
    // is offline only when the network is unreachable and no stored file exists on disk.
    if (isVideoServiceLink(urlString())) {
        offline = !InterfaceManager::isReachable();
    } else if (!InterfaceManager::isReachable()) {
        // In offline mode only a stored copy can play.
        const QString stored = QVPDFCDVideoOffPath().getOfflinePath(playableAddress(urlString()));
        offline = stored.isEmpty() || !QFileInfo::exists(stored);
    }
    button->setOffline(offline);
    // A button marked offline here is never connected, so tapping it starts nothing.
    if (!offline) {
        connect(button, &QVPDFAnnotationButton::touchUpInside, this, &QVPDFCDVideoAnnotation::btnTouched);
    }
    setShouldAutoplay(autoplayFlag(urlString()));
    setShouldLoop(loopFlag(urlString()));
}

void QVPDFCDVideoAnnotation::btnTouched() {
    QVPDFAnnotationView* view = viewForAnnotation();
    // While the film is full screen the player is in use there, and a tap on the page does not
    // restart it.
    if (!view || m_fullScreen) {
        return;
    }
    // Every start builds the player anew.
    setPlayerView(nullptr);
    setMovieVC(nullptr);
    if (QVPDFPlayButton* button = btn()) {
        button->hide();
    }
    const QString address = playableAddress(urlString());
    // The player is parented to the annotation, and setMovieVC makes it the current player that
    // the handlers below compare against.
    auto* player = new device::MediaPlayer(this);
    setMovieVC(player);
    player->setLoop(shouldLoop());
    connect(player, &device::MediaPlayer::finished, this, &QVPDFCDVideoAnnotation::playerItemDidReachEnd);
    connect(player, &device::MediaPlayer::failed, this, [this, player, address](const Error& error) {
        // A failure from a player that a later start has replaced is ignored.
        if (player != movieVC()) {
            return;
        }
        // RemoveUserInfo keeps any user name or password in the address out of the log.
        LOG_ERROR(QStringLiteral("Could not load video: %1").arg(QUrl(address).toString(QUrl::RemoveUserInfo)));
        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
        showOfflineLook();
    });
    // The picture is placed before any source is set, even while a service link is still being
    // resolved.
    showPictureInPlace();

    if (isVideoServiceLink(address)) {
        const QString id = extractYoutubeIdFromLink(address);
        if (id.isEmpty()) {
            LOG_ERROR(QStringLiteral("Could not load video: %1").arg(address));
            showOfflineLook();
            return;
        }
        const QPointer<device::MediaPlayer> guard(player);
        // The player is the context, so the completion is dropped if the player is destroyed
        // first. The movieVC comparison also drops answers meant for a replaced player.
        VideoStreamResolver::resolve(
            id, player, [this, guard, address](const std::optional<QUrl>& stream, const std::optional<Error>& error) {
                if (!guard || guard != movieVC()) {
                    return;
                }
                if (!stream) {
                    LOG_ERROR(QStringLiteral("Could not load video: %1").arg(address));
                    if (error) {
                        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->description));
                    }
                    showOfflineLook();
                    return;
                }
                // Passing local as false lets a resolved stream get credentials when it lies on
                // the content server.
                startPlayer(*stream, false);
            });
        return;
    }
    // The downloaded copy is preferred, and local true keeps credentials off a file address.
    const QString stored = QVPDFCDVideoOffPath().getOfflinePath(address);
    if (!stored.isEmpty() && QFileInfo::exists(stored)) {
        startPlayer(QUrl::fromLocalFile(stored), true);
    } else {
        startPlayer(QUrl(address), false);
    }
}

QVPDFCDVideoAnnotation::~QVPDFCDVideoAnnotation() {
    // The document closed under a film that is full screen: the window leaves full screen with it.
    if (m_fullScreen) {
        // The usual exit handler reaches this annotation through a QPointer, which QObject's
        // destructor clears only after this destructor has run. So it is swapped for one that
        // touches only the player view, and the dismissed handler is emptied.
        m_fullScreen->setExitHandler([](MediaPlayerView* playerView) {
            if (playerView) {
                playerView->deleteLater();
            }
        });
        m_fullScreen->setDismissedHandler({});
        m_fullScreen->leaveFullScreen();
    }
}

void QVPDFCDVideoAnnotation::showPictureInPlace() {
    QVPDFAnnotationView* view = viewForAnnotation();
    device::MediaPlayer* player = movieVC();
    if (!view || !player) {
        return;
    }
    // The player's output item sits inside the annotation view. Accepting no mouse buttons lets
    // presses on it pass to the items beneath.
    QGraphicsObject* output = player->createGraphicsItem(view);
    output->setAcceptedMouseButtons(Qt::NoButton);
    device::MediaPlayer::setPictureSize(output, view->bounds().size());
    // The output item is the context, so the resizing connection ends when the item is destroyed.
    connect(view, &QVPDFAnnotationView::boundsChanged, output,
            [output](const QRectF& bounds) { device::MediaPlayer::setPictureSize(output, bounds.size()); });
    setPlayerView(output);
    // The full-screen control is made once per annotation and afterwards only shown or hidden.
    if (!m_fullScreenButton) {
        auto* button = new FullScreenButton(view);
        connect(button, &QVPDFAnnotationButton::touchUpInside, this, &QVPDFCDVideoAnnotation::enterFullScreen);
        m_fullScreenButton = button;
    }
    m_fullScreenButton->show();
}

ui::ViewController* QVPDFCDVideoAnnotation::getTopmostViewController() {
    ui::Window* window = ui::Window::keyWindow();
    ui::ViewController* controller = window ? window->rootViewController() : nullptr;
    // Presented screens are followed first. A navigation stack or tab bar with no visible or
    // selected child is returned itself. The result is nullptr only when there is no key window or
    // root, because every other pass either returns or moves to a non-null screen.
    while (controller) {
        if (ui::ViewController* presented = controller->presentedViewController()) {
            controller = presented;
        } else if (auto* navigation = qobject_cast<ui::NavigationController*>(controller)) {
            if (!navigation->visibleViewController()) {
                return navigation;
            }
            controller = navigation->visibleViewController();
        } else if (auto* tabs = qobject_cast<ui::TabBarController*>(controller)) {
            if (!tabs->selectedViewController()) {
                return tabs;
            }
            controller = tabs->selectedViewController();
        } else {
            // Only the first PDFViewController child that has a kit viewer counts; otherwise the
            // screen itself is the top.
            for (ui::ViewController* child : controller->childViewControllers()) {
                if (auto* pdf = qobject_cast<PDFViewController*>(child); pdf && pdf->pdfViewController()) {
                    return pdf->pdfViewController();
                }
            }
            return controller;
        }
    }
    return nullptr;
}

QRectF QVPDFCDVideoAnnotation::frameInWindow() const {
    QVPDFAnnotationView* view = viewForAnnotation();
    // Empty when the view is not in a scene or the scene has no QGraphicsView; with several views,
    // the first one is used.
    if (!view || !view->scene() || view->scene()->views().isEmpty()) {
        return {};
    }
    QGraphicsView* page = view->scene()->views().first();
    // The scene rect is mapped to viewport pixels and bounded; then only its top-left is moved
    // into window coordinates, and the size is kept.
    const QRect inViewport = page->mapFromScene(view->sceneBoundingRect()).boundingRect();
    return QRectF(page->viewport()->mapTo(page->window(), inViewport.topLeft()), inViewport.size());
}

bool QVPDFCDVideoAnnotation::isFullScreen() const {
    return m_fullScreen && m_fullScreen->isFullScreen();
}

void QVPDFCDVideoAnnotation::enterFullScreen() {
    device::MediaPlayer* player = movieVC();
    if (!player || m_fullScreen || !viewForAnnotation()) {
        return;
    }
    ui::ViewController* top = getTopmostViewController();
    // A loaded screen inside a window is needed, because the full-screen size and the in-place
    // frame are both measured in that window.
    if (!top || !top->isViewLoaded() || !top->view()->window()) {
        LOG_WARN(QStringLiteral("No screen to show the film full screen over"));
        return;
    }
    // The PDF screen holding the kit viewer hears of the film's frame before and after.
    const QPointer<PDFViewController> pdfScreen(qobject_cast<PDFViewController*>(top->parentViewController()));
    QWidget* window = top->view()->window();
    // Both frames are measured before the picture is removed and the full-screen screen is shown.
    const QRectF inPlace = frameInWindow();
    const QRectF whole(QPointF(0, 0), window->size());

    // The page's picture goes: the player shows in one place at a time, and the full-screen one takes over.
    setPlayerView(nullptr);
    if (m_fullScreenButton) {
        m_fullScreenButton->hide();
    }
    // The same MediaPlayer moves into the full-screen view, so playback continues without a new
    // source.
    auto* screen = new FullScreenPlayerViewController(new MediaPlayerView(player, true));
    m_fullScreen = screen;
    const QPointer<QVPDFCDVideoAnnotation> self(this);
    const QPointer<QWidget> windowGuard(window);
    // On exit, the full-screen player view is deleted later, the play state at that moment goes
    // into m_playingWhenLeft, and the picture and control return to the page.
    screen->setExitHandler([self](MediaPlayerView* playerView) {
        if (playerView) {
            playerView->deleteLater();
        }
        if (self) {
            self->m_playingWhenLeft = self->playerIsPlaying();
            self->showPictureInPlace();
        }
    });
    // Clearing m_fullScreen lets the page's events be handled again. Playback resumes if it was
    // playing at exit, and wasPlaying is cleared so annotationDidAppear does not resume it a
    // second time. The PDF screen then hears the reverse move, from the whole window back to the
    // in-place frame.
    screen->setDismissedHandler([self, pdfScreen, windowGuard] {
        if (!self) {
            return;
        }
        self->m_fullScreen = nullptr;
        if (self->m_playingWhenLeft) {
            self->playPlayer();
        }
        self->setWasPlaying(false);
        if (pdfScreen && windowGuard) {
            pdfScreen->videoBoundsChanged(QRectF(QPointF(0, 0), windowGuard->size()), self->frameInWindow());
        }
    });
    if (pdfScreen) {
        // Sent before presenting: from the in-place frame to the whole window.
        pdfScreen->videoBoundsChanged(inPlace, whole);
    }
    screen->presentOver(top);
}

void QVPDFCDVideoAnnotation::startPlayer(const QUrl& source, bool local) {
    device::MediaPlayer* player = movieVC();
    if (!player) {
        return;
    }
    std::optional<device::MediaCredentials> credentials;
    const QString user = AppSettings::htaccessUser();
    const QString password = AppSettings::htaccessPassword();
    // Credentials go only to a remote address on the content server, and only when a user or a
    // password is set. A local file or another host's address plays without them.
    if (!local && isContentServerAddress(source) && !(user.isEmpty() && password.isEmpty())) {
        credentials = device::MediaCredentials{user, password};
    }
    player->setSource(source, credentials);
    player->play();
}

// Every failure ends here: the picture and control go away, the player stops, and the play button
// shows its offline look again.
void QVPDFCDVideoAnnotation::showOfflineLook() {
    setPlayerView(nullptr);
    if (m_fullScreenButton) {
        m_fullScreenButton->hide();
    }
    if (device::MediaPlayer* player = movieVC()) {
        player->stop();
    }
    if (QVPDFPlayButton* button = btn()) {
        button->setOffline(true);
        button->show();
    }
}

void QVPDFCDVideoAnnotation::playerItemDidReachEnd() {
    // When looping, the end seeks back to the start. Otherwise didFinishPlayback keeps autoplay
    // from starting the film again on its next appearance.
    if (shouldLoop()) {
        if (device::MediaPlayer* player = movieVC()) {
            player->seek(0);
        }
        return;
    }
    setDidFinishPlayback(true);
}

void QVPDFCDVideoAnnotation::annotationDidAppear(bool animated) {
    // The kit's handling runs first. A new appearance ends any pause left by a turn, and autoplay
    // goes through btnTouched, which builds a new player.
    QVPDFAnnotation::annotationDidAppear(animated);
    if (m_fullScreen) {
        return;
    }
    m_pausedByTurn = false;
    if (wasPlaying()) {
        playPlayer();
    } else if (shouldAutoplay() && !playerIsPlaying() && !didFinishPlayback()) {
        btnTouched();
    }
    setWasPlaying(false);
}

void QVPDFCDVideoAnnotation::annotationDidDisappear(bool) {
    if (m_fullScreen) {
        return;
    }
    m_pausedByTurn = false;
    if (device::MediaPlayer* player = movieVC()) {
        LOG_INFO(QStringLiteral("status: %1").arg(static_cast<long>(player->state())));
        // wasPlaying is set when the film is playing and left as it was otherwise; the player is
        // paused either way.
        if (player->isPlaying()) {
            setWasPlaying(true);
        }
        player->pause();
    }
}

void QVPDFCDVideoAnnotation::willMoveToSuperview(QGraphicsItem* newParent) {
    // Resumes when the annotation moves into a parent while a pause is pending; moving out, with a
    // null parent, changes nothing.
    if (newParent && wasPlaying()) {
        playPlayer();
        setWasPlaying(false);
    }
}

void QVPDFCDVideoAnnotation::willRotateToInterfaceOrientation(qint64, double, QVPDFRenderScrollView*) {
    // A film full screen is not on the page: the window going full screen and back turns the page, not the film.
    // A second turn that begins before the first one's end finds the film paused by that turn, not by the user:
    // it stays to go on when the turns are over.
    if (m_fullScreen || m_pausedByTurn) {
        return;
    }
    // wasPlaying takes the current state and m_pausedByTurn mirrors it, so didRotate resumes only
    // a film that this turn paused.
    setWasPlaying(playerIsPlaying());
    m_pausedByTurn = wasPlaying();
    if (wasPlaying()) {
        pausePlayer();
    }
}

void QVPDFCDVideoAnnotation::didRotateFromInterfaceOrientation(qint64 fromOrientation,
                                                               QVPDFRenderScrollView* renderView) {
    // The kit's own handling runs before the film resumes.
    QVPDFVideoAnnotation::didRotateFromInterfaceOrientation(fromOrientation, renderView);
    // A film that the turn paused on its page goes on once the page is laid out again (a window resized on a
    // desktop turns the pages without their leaving the view).
    if (m_pausedByTurn && !m_fullScreen) {
        m_pausedByTurn = false;
        playPlayer();
        setWasPlaying(false);
    }
}

// --- registration

void registerViewerAnnotationKinds() {
    QVPDFAnnotationKinds::registerAnnotation<QVPDFCDSlideAnnotation>(QStringLiteral("QVPDFCDSlideAnnotation"));
    QVPDFAnnotationKinds::registerAnnotation<QVPDFCDVideoAnnotation>(QStringLiteral("QVPDFCDVideoAnnotation"));
    QVPDFAnnotationManager& manager = QVPDFDocument::getInstance().annotationManager();
    // The kit asks this for each address, so only the content server is sent the credentials.
    manager.setHtaccessScope([](const QUrl& address) { return isContentServerAddress(address); });
    // The credentials are the values the settings hold at the moment of this call.
    manager.setHtaccessCredentials(AppSettings::htaccessUser(), AppSettings::htaccessPassword());
}
