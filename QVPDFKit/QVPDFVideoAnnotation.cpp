#include "QVPDFKit/QVPDFVideoAnnotation.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVSimpleReachability.h"
#include "platform/device/MediaPlayer.h"
#include "platform/log/Log.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

// --- QVPDFPlayButton

QVPDFPlayButton::QVPDFPlayButton(QVPDFAnnotationView* view) : QVPDFAnnotationButton(view) {
    // Unlike the invisible link button, this one draws.
    setFlag(QGraphicsItem::ItemHasNoContents, false);
}

void QVPDFPlayButton::setOffline(bool offline) {
    m_offline = offline;
    update();
}

QPointF QVPDFPlayButton::getIntersectionWithCircle(double angle, double r, const QPointF& centre) {
    const double theta = (angle + 90) * M_PI / 180;
    return {centre.x() - r + r * std::sin(theta), centre.y() + r - r * std::cos(theta)};
}

void QVPDFPlayButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF frame = boundingRect();
    const auto radius = static_cast<double>(static_cast<float>(std::min(frame.width(), frame.height())) / 8.0f);
    if (radius <= 0) {
        return;
    }
    const QPointF centre(frame.width() / 2, frame.height() / 2);
    const auto pointAt = [&centre](double degrees, double rho) {
        return getIntersectionWithCircle(degrees, rho, centre) + QPointF(rho, -rho);
    };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // White in difference mode: the symbol inverts the page beneath it.
    painter->setCompositionMode(QPainter::CompositionMode_Difference);
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    if (m_offline) {
        path.moveTo(pointAt(-20, radius));
        path.lineTo(pointAt(160, radius));
        painter->setPen(QPen(Qt::white, 13));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
    } else {
        // The triangle lies inside the disc and is left open: filled even-odd, whatever way each outline runs.
        QPainterPath triangle;
        triangle.moveTo(pointAt(130, radius / 1.5));
        triangle.lineTo(pointAt(230, radius / 1.5));
        triangle.lineTo(pointAt(0, radius / 1.5));
        triangle.closeSubpath();
        path.addPath(triangle);
        path.setFillRule(Qt::OddEvenFill);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawPath(path);
    }
    painter->restore();
}

// --- QVPDFVideoAnnotation

QVPDFVideoAnnotation::QVPDFVideoAnnotation() = default;

QVPDFVideoAnnotation::~QVPDFVideoAnnotation() {
    delete m_movieVC.data();
    delete m_playerView.data();
}

bool QVPDFVideoAnnotation::isVideoServiceLink(const QString& address) {
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("video")) {
        return false;
    }
    // The service's own hosts, whatever the path ("watch?v=", "embed/", "v/", or the short host's "/<id>").
    const QString host = url.host().toLower();
    if (host == QLatin1String("youtu.be")) {
        return true;
    }
    for (const QLatin1String domain : {QLatin1String("youtube.com"), QLatin1String("youtube-nocookie.com")}) {
        if (host == domain || host.endsWith(QLatin1Char('.') + domain)) {
            return true;
        }
    }
    // Elsewhere (the content server answers the service's videos itself) only a path ending in "youtube" with the
    // video's "v" names one: a film whose name merely holds the same letters is a film.
    const QString lastSegment = url.path().section(QLatin1Char('/'), -1);
    return lastSegment.compare(QLatin1String("youtube"), Qt::CaseInsensitive) == 0 &&
           QUrlQuery(url).hasQueryItem(QStringLiteral("v"));
}

bool QVPDFVideoAnnotation::autoplayFlag(const QString& address) {
    return address.contains(QLatin1String("autoplay=1")) || address.contains(QLatin1String("autoplay=true"));
}

bool QVPDFVideoAnnotation::loopFlag(const QString& address) {
    return address.contains(QLatin1String("loop=1")) || address.contains(QLatin1String("loop=true"));
}

void QVPDFVideoAnnotation::createViewForAnnotation() {
    QVPDFAnnotationView* view = viewForAnnotation();
    if (!view) {
        return;
    }
    auto* button = new QVPDFPlayButton(view);
    m_btn = button;
    if (isVideoServiceLink(urlString())) {
        // The service's own host is the link's: offline when its name cannot be resolved right now.
        const QString host = QUrl(urlString()).host();
        button->setOffline(host.isEmpty() || !QVSimpleReachability::isNetworkAvailableForDomain(host));
    } else {
        connect(button, &QVPDFAnnotationButton::touchUpInside, this, &QVPDFVideoAnnotation::btnTouched);
    }
    m_shouldAutoplay = autoplayFlag(urlString());
    m_shouldLoop = loopFlag(urlString());
}

void QVPDFVideoAnnotation::btnTouched() {}

void QVPDFVideoAnnotation::setMovieVC(device::MediaPlayer* player) {
    if (m_movieVC != player) {
        delete m_movieVC.data();
    }
    m_movieVC = player;
}

QGraphicsItem* QVPDFVideoAnnotation::playerView() const {
    return m_playerView.data();
}

void QVPDFVideoAnnotation::setPlayerView(QGraphicsItem* view) {
    QGraphicsObject* object = view ? view->toGraphicsObject() : nullptr;
    if (m_playerView != object) {
        delete m_playerView.data();
    }
    m_playerView = object;
}

void QVPDFVideoAnnotation::playPlayer() {
    if (m_movieVC) {
        m_movieVC->play();
    }
}

void QVPDFVideoAnnotation::pausePlayer() {
    if (m_movieVC) {
        m_movieVC->pause();
    }
}

bool QVPDFVideoAnnotation::playerIsPlaying() const {
    return m_movieVC && m_movieVC->isPlaying();
}

void QVPDFVideoAnnotation::annotationDidAppear(bool animated) {
    QVPDFAnnotation::annotationDidAppear(animated);
    if (m_wasPlaying) {
        playPlayer();
    } else if (m_shouldAutoplay) {
        btnTouched();
    }
    m_wasPlaying = false;
}

void QVPDFVideoAnnotation::annotationDidDisappear(bool) {
    if (m_wasPlaying) {
        // A rotation is under way: the player stays as it is.
        return;
    }
    pausePlayer();
    if (m_playerView) {
        m_playerView->setParentItem(nullptr);
        if (m_playerView->scene()) {
            m_playerView->scene()->removeItem(m_playerView);
        }
    }
}

void QVPDFVideoAnnotation::willMoveToSuperview(QGraphicsItem* newParent) {
    if (newParent && m_wasPlaying) {
        playPlayer();
        m_wasPlaying = false;
    }
}

void QVPDFVideoAnnotation::willRotateToInterfaceOrientation(qint64, double, QVPDFRenderScrollView*) {
    m_wasPlaying = playerIsPlaying();
    if (m_wasPlaying) {
        pausePlayer();
    }
}

void QVPDFVideoAnnotation::loadClass() {
    QVPDFAnnotationKinds::registerAnnotation<QVPDFVideoAnnotation>(QStringLiteral("QVPDFVideoAnnotation"));
}

namespace {
void loadVideoKinds() {
    QVPDFVideoAnnotation::loadClass();
    QVPDFAutoVideoAnnotation::loadClass();
}
// Before main, so the kinds are there before any manager exists and any document is parsed.
const bool videoKindsHandedIn = QVPDFAnnotationManager::addKindsLoader(&loadVideoKinds);
}  // namespace

bool QVPDFVideoAnnotation::kindsLinked() {
    return videoKindsHandedIn;
}

// --- QVPDFAutoVideoAnnotation

void QVPDFAutoVideoAnnotation::annotationDidAppear(bool animated) {
    QVPDFVideoAnnotation::annotationDidAppear(animated);
    btnTouched();
}

void QVPDFAutoVideoAnnotation::loadClass() {
    QVPDFAnnotationKinds::registerAnnotation<QVPDFAutoVideoAnnotation>(QStringLiteral("QVPDFAutoVideoAnnotation"));
}

// Its meta-object code with it, so that a program that does not use the videos pulls in neither.
#include "moc_QVPDFVideoAnnotation.cpp"
