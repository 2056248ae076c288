/*
 * Builds image slideshows over PDF pages from link annotations whose address lists images.
 * QVPDFSlideAnnotation parses that address into full image entries and creates a QVPDFSlideshow as
 * a child of its annotation view. The slideshow keeps a small window of QVPDFSlideshowImageView
 * items inside a strip item that moves by the content offset, and it shifts or rebuilds that
 * window when drags, wheel turns, keys, resizes or rotations change the offset. Each image view
 * loads either from an offline path or over http(s) through one process-wide network access
 * manager, with a cap on the bytes it reads. A tap, Enter or Space posts the image's tap address
 * as an external-link notification.
 */
#include "QVPDFKit/QVPDFSlideAnnotation.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QAuthenticator>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Removed from the annotation's address by _parseString; the reversed form is checked first, in
// createViewForAnnotation.
constexpr char kImagePrefix[] = "img://";
constexpr char kReversedImagePrefix[] = "revimg://";
// Separates an entry's image address from the address a tap on that image opens.
constexpr char kTapActionMarker[] = "?tapAction=";

// One network access for every slideshow image of the process (main thread). Challenges are answered per reply
// by the image view that started it.
QNetworkAccessManager& network() {
    // Created on first use and never deleted, so every later call returns the same manager and the
    // same connection cache.
    static QNetworkAccessManager* manager = [] {
        auto* made = new QNetworkAccessManager();
        QObject::connect(made, &QNetworkAccessManager::authenticationRequired, made,
                         [](QNetworkReply* reply, QAuthenticator* authenticator) {
                             // Each reply is given its view as parent in loadImageFromURL, so a
                             // reply started elsewhere gets no credentials here.
                             auto* view = qobject_cast<QVPDFSlideshowImageView*>(reply->parent());
                             if (!view) {
                                 return;
                             }
                             // Answered through the view, so that it can count its challenges.
                             view->answerChallenge(reply, authenticator);
                         });
        return made;
    }();
    return *manager;
}

// How much of a picture's answer may wait unread in its reply.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// Empty pieces are dropped, so "a//b/" gives two components, "a" and "b".
QStringList pathComponents(const QString& address) {
    return address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

}  // namespace

// --- QVPDFSlideshowImageView

QVPDFSlideshowImageView::QVPDFSlideshowImageView(const QRectF& frame, QGraphicsItem* parent) : QGraphicsObject(parent) {
    setFrame(frame);
    // Images take no clicks themselves; the slideshow around them handles presses and finds the
    // tapped image by its tag.
    setAcceptedMouseButtons(Qt::NoButton);
}

QVPDFSlideshowImageView::~QVPDFSlideshowImageView() {
    // Aborts a running reply before the view goes away; the reply is also a child of this object.
    cancelImageLoading();
}

void QVPDFSlideshowImageView::closeConnections() {
    // Affects every image download in the process, because all of them share the one manager.
    network().clearConnectionCache();
}

void QVPDFSlideshowImageView::setFrame(const QRectF& frame) {
    // prepareGeometryChange is called only when the size changes, because boundingRect is derived
    // from m_size; a move alone needs only setPos.
    if (frame.size() != m_size) {
        prepareGeometryChange();
        m_size = frame.size();
    }
    setPos(frame.topLeft());
}

void QVPDFSlideshowImageView::loadImageFromURL(const QString& address) {
    // Starting a new load first drops any earlier reply and its partial bytes, and the challenge
    // count restarts for the new request.
    cancelImageLoading();
    m_imageData.clear();
    m_challenges = 0;
    const QUrl url(address);
    // Any scheme other than http or https fails at once, with loadingFinished(false) emitted
    // before this call returns.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        LOG_ERROR(QStringLiteral("Error while loading request: %1").arg(address));
        Q_EMIT loadingFinished(false);
        return;
    }
    // Turns on the spinner that paint draws until the load ends or is cancelled.
    m_activity = true;
    update();
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMilliseconds);
    // Tells the cache to try the network first rather than answer from the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply* reply = network().get(request);
    // Parenting the reply to the view lets the shared authentication handler find the view again,
    // and it deletes the reply with the view.
    reply->setParent(this);
    // What arrives is measured as it comes: the reply itself keeps no more than this unread.
    reply->setReadBufferSize(kReadBufferBytes);
    m_reply = reply;
    // Each handler compares its reply with m_reply, so signals from a reply that was cancelled or
    // replaced do nothing.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        bool known = false;
        const qint64 announced = reply->rawHeader("Content-Length").toLongLong(&known);
        // A declared Content-Length over the cap stops the transfer before any body bytes are
        // read; a missing or unparseable header is only checked later, as data arrives.
        if (reply == m_reply && known && announced > kMaxImageBytes) {
            stopTooLarge();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply) {
            return;
        }
        // Checked before appending: with 33,000,000 bytes held and 600,000 waiting, the total of
        // 33,600,000 is over the 33,554,432-byte cap, so nothing more is kept.
        if (m_imageData.size() + reply->bytesAvailable() > kMaxImageBytes) {
            stopTooLarge();
            return;
        }
        m_imageData.append(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply) {
            finished();
        }
        // Every reply is deleted here once it ends, whether or not it is still the current one.
        reply->deleteLater();
    });
}

// Called from the shared manager's authenticationRequired handler; a stale reply gets no answer.
void QVPDFSlideshowImageView::answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator) {
    if (reply != m_reply) {
        return;
    }
    ++m_challenges;
    const QVPDFAnnotationManager& manager = QVPDFDocument::getInstance().annotationManager();
    // Answered once: a second challenge means the credentials were refused, and the request is left to fail.
    if (m_challenges > 1 || !manager.htaccessCredentialsAllowedFor(reply->url())) {
        return;
    }
    authenticator->setUser(manager.htaccessUser());
    authenticator->setPassword(manager.htaccessPassword());
}

void QVPDFSlideshowImageView::stopTooLarge() {
    QNetworkReply* reply = m_reply;
    // User info is removed from the logged address so that credentials inside the URL do not reach
    // the log.
    LOG_ERROR(QStringLiteral("Error while loading request: %1").arg(reply->url().toString(QUrl::RemoveUserInfo)));
    LOG_ERROR(QStringLiteral("The reply is too large: over %1 bytes").arg(kMaxImageBytes));
    // Taken from the view first, so that the end the abort reports is not read as the picture's.
    cancelImageLoading();
    update();
    Q_EMIT loadingFinished(false);
}

// Runs only for the current reply. It collects the last bytes, checks the HTTP status and decodes,
// and it emits loadingFinished once with the result.
void QVPDFSlideshowImageView::finished() {
    QNetworkReply* reply = m_reply;
    // Cleared at once, so that later signals from this reply are taken as stale.
    m_reply = nullptr;
    if (m_imageData.size() + reply->bytesAvailable() > kMaxImageBytes) {
        // Put back so that stopTooLarge can log this reply's URL and cancelImageLoading can abort
        // and release it.
        m_reply = reply;
        stopTooLarge();
        return;
    }
    m_imageData.append(reply->readAll());
    // A reply without an HTTP status gives 0, which the next check lets through; any HTTP status
    // outside 200 to 299 counts as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool shown = false;
    if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status > 299))) {
        LOG_ERROR(QStringLiteral("Error while loading request: %1").arg(reply->url().toString(QUrl::RemoveUserInfo)));
        LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(static_cast<int>(reply->error())).arg(reply->errorString()));
    } else {
        QImage decoded;
        // m_image is replaced only on a successful decode; after a failure the view keeps whatever
        // image it held before.
        if (decoded.loadFromData(m_imageData)) {
            m_image = QPixmap::fromImage(decoded);
            shown = true;
        }
    }
    m_imageData.clear();
    removeActivityView();
    update();
    Q_EMIT loadingFinished(shown);
}

// Reads the file synchronously. It emits loadingFinished before returning and leaves the current
// image in place if the file is missing or cannot be decoded.
void QVPDFSlideshowImageView::loadImageFromPath(const QString& path) {
    cancelImageLoading();
    QImage decoded;
    const bool shown = QFileInfo::exists(path) && decoded.load(path);
    if (shown) {
        m_image = QPixmap::fromImage(decoded);
        update();
    }
    Q_EMIT loadingFinished(shown);
}

void QVPDFSlideshowImageView::cancelImageLoading() {
    if (QNetworkReply* reply = m_reply) {
        // m_reply is cleared before abort so that the finished signal the abort triggers is seen
        // as stale by the handlers in loadImageFromURL.
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
    m_imageData.clear();
    removeActivityView();
}

void QVPDFSlideshowImageView::setImage(const QPixmap& image) {
    cancelImageLoading();
    m_image = image;
    update();
}

// Detaches from the parent item and the scene but does not delete; removeImageView deletes the
// view afterwards.
void QVPDFSlideshowImageView::removeFromSuperview() {
    cancelImageLoading();
    setParentItem(nullptr);
    if (scene()) {
        scene()->removeItem(this);
    }
}

void QVPDFSlideshowImageView::setTapURL(const QString& address) {
    m_tapURL = address;
}

void QVPDFSlideshowImageView::touchedImage() {
    if (m_tapURL.isEmpty()) {
        return;
    }
    // Addresses the link reader does not admit are logged and dropped, so no event is posted for
    // them.
    if (!QVPDFLinkReader::isAllowedExternalAddress(m_tapURL)) {
        LOG_WARN(QStringLiteral("A slideshow tap action that is no web, mail or phone address was ignored"));
        return;
    }
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(QVPDFExtLinkAnnotation::kExternLinkEvent),
                                                   QVariant(m_tapURL));
}

// Repaints only when the spinner was actually showing.
void QVPDFSlideshowImageView::removeActivityView() {
    if (m_activity) {
        m_activity = false;
        update();
    }
}

// Draws the image, the spinner, or both; an empty view draws nothing.
void QVPDFSlideshowImageView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF bounds = boundingRect();
    if (!m_image.isNull() && !bounds.isEmpty()) {
        // Aspect-fit: the whole image, centred, as large as the frame allows.
        QSizeF fitted = m_image.deviceIndependentSize();
        // Worked example: a 400×200 image in a 300×300 frame scales to 300×150 and is drawn at (0,
        // 75).
        fitted.scale(bounds.size(), Qt::KeepAspectRatio);
        const QRectF target(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The source rectangle is the pixmap's full pixel size, while the target uses its
        // device-independent size, so high-DPI pixmaps keep their sharpness.
        painter->drawPixmap(target, m_image, QRectF(QPointF(0, 0), QSizeF(m_image.size())));
    }
    if (m_activity) {
        // A grey ring with a gap, centred: the spinner of a loading image.
        const qreal radius = std::min<qreal>(10, std::min(bounds.width(), bounds.height()) / 4);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(128, 128, 128), std::max<qreal>(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree: the ring starts at twelve o'clock and spans
        // 270°, leaving a quarter open.
        painter->drawArc(QRectF(bounds.center() - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), 90 * 16,
                         270 * 16);
    }
}

// --- QVPDFSlideshow

QVPDFSlideshow::QVPDFSlideshow(const QRectF& frame, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_scv(new QGraphicsRectItem(this)), m_focusRing(new QGraphicsRectItem(this)) {
    // Children are clipped to boundingRect, so only the image under the current offset shows out
    // of the whole strip.
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    m_scv->setPen(Qt::NoPen);
    m_scv->setBrush(Qt::NoBrush);
    // The strip item only groups and moves the image views; it paints nothing itself.
    m_scv->setFlag(QGraphicsItem::ItemHasNoContents);
    // The system's focus colour, drawn inside the edge (the strip clips what lies outside it) and as wide on screen
    // whatever the page's zoom.
    QPen ring(QApplication::palette().color(QPalette::Highlight), 3);
    ring.setCosmetic(true);
    m_focusRing->setPen(ring);
    m_focusRing->setBrush(Qt::NoBrush);
    // The ring sits above the image views, which are children of m_scv at the default z.
    m_focusRing->setZValue(1);
    m_focusRing->hide();
    // Presses are ignored until setDataSource finds at least two images.
    setAcceptedMouseButtons(Qt::NoButton);
    setFrame(frame);
}

QVPDFSlideshow::~QVPDFSlideshow() {
    // Gives document paging back if this strip is destroyed while a press had turned it off.
    setPagingScrollEnabled(true);
    for (QVPDFSlideshowImageView* view : m_imageViews) {
        view->cancelImageLoading();
    }
}

void QVPDFSlideshow::setFrame(const QRectF& frame) {
    const bool resized = frame.size() != m_size;
    if (resized) {
        prepareGeometryChange();
        m_size = frame.size();
    }
    setPos(frame.topLeft());
    // The 1.5 inset is half the ring's 3-pixel pen, keeping the stroke inside the clipped area.
    m_focusRing->setRect(QRectF(QPointF(0, 0), m_size).adjusted(1.5, 1.5, -1.5, -1.5));
    if (resized && !m_dataSource.isEmpty()) {
        // The strip follows its slideshow's size: every image is one slideshow wide.
        clearSlideshow();
        // Content width follows the new width; the current page is kept and its window of views is
        // rebuilt.
        resizeContentSize();
    }
}

void QVPDFSlideshow::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}

void QVPDFSlideshow::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (m_backgroundColor.alpha() > 0) {
        painter->fillRect(boundingRect(), m_backgroundColor);
    }
}

// The reversal happens here, so m_reverse must be set before the data arrives, as
// createViewForAnnotation does.
void QVPDFSlideshow::setDataSource(const QStringList& dataSource) {
    m_dataSource = dataSource;
    if (m_reverse) {
        std::reverse(m_dataSource.begin(), m_dataSource.end());
    }
    // A single image or an empty list gives no mouse buttons and no focus, so presses and keys
    // fall through to the page.
    m_userInteractionEnabled = m_dataSource.size() >= 2;
    setAcceptedMouseButtons(m_userInteractionEnabled ? Qt::LeftButton : Qt::NoButton);
    // The keyboard reaches what a finger may use, and nothing more.
    setFlag(QGraphicsItem::ItemIsFocusable, m_userInteractionEnabled);
    // The parent annotation view is told too, and the input handlers below also check its flag.
    if (auto* view = dynamic_cast<QVPDFAnnotationView*>(parentItem())) {
        view->setUserInteractionEnabled(m_userInteractionEnabled);
    }
}

void QVPDFSlideshow::createSlideshow(const QStringList& dataSource) {
    setDataSource(dataSource);
    // Runs after the reversal, so a bare name takes the directory of the nearest full entry
    // earlier in the reversed order.
    _createFullURLs();
    // Example: 5 images in a 300-wide strip give a content width of 1500, so offsets run from 0 to
    // 1200.
    m_contentSize = QSizeF(m_size.width() * getDataSourceCount(), m_size.height());
    // A reversed strip starts at its right end; that is the page the user sees first, also after a rotation.
    m_currentPage = m_reverse ? std::max(0, getDataSourceCount() - 1) : 0;
    scrollToIndex(m_currentPage);
}

void QVPDFSlideshow::setSlideshowOffPath(std::unique_ptr<QVPDFSlideshowOffPath> offPath) {
    m_offPath = std::move(offPath);
}

// Trims each entry; each full entry sets the directory that later bare names are prefixed with,
// and bare names before any full entry are kept unchanged.
void QVPDFSlideshow::_createFullURLs() {
    QString directory;
    for (QString& entry : m_dataSource) {
        entry = entry.trimmed();
        if (QVPDFSlideAnnotation::isFullEntry(entry)) {
            directory = QVPDFSlideAnnotation::directoryOf(entry);
        } else if (!directory.isEmpty()) {
            entry = directory + entry;
        }
    }
}

void QVPDFSlideshow::setContentOffset(qreal offset) {
    // Clamped to [0, content − frame width]; with no content the maximum is 0.
    const qreal maximum = std::max<qreal>(0, m_contentSize.width() - m_size.width());
    m_offset = std::clamp<qreal>(offset, 0, maximum);
    // The strip moves left by the offset, which brings the image at content x = offset into the
    // frame.
    m_scv->setPos(-m_offset, 0);
}

// Rebuilds the window of views around index. Example with 10 images: index 0 makes 0..2, index 5
// makes 4..6, index 9 makes 6..9.
void QVPDFSlideshow::scrollToIndex(int index) {
    clearSlideshow();
    const int count = getDataSourceCount();
    setContentOffset(m_size.width() * index);
    if (count == 0) {
        return;
    }
    int first = index < 1 ? 0 : index - 1;
    int last = index < 1 ? index + 2 : index + 1;
    if (last >= count) {
        // At the right end the window holds the last four images, or all of them when there are
        // fewer than four: with 2 images it covers 0..1.
        first = std::max(count, 4) - 4;
        last = count - 1;
    }
    m_imageViews.clear();
    for (int k = std::max(0, first); k <= last; ++k) {
        QVPDFSlideshowImageView* view = _createImageViewForIndex(k);
        m_imageViews.append(view);
    }
}

void QVPDFSlideshow::scrollToCurrentPage() {
    scrollToIndex(m_currentPage);
}

void QVPDFSlideshow::recreateSlideshow() {
    clearSlideshow();
    scrollToIndex(m_currentPage);
}

// Deletes every child of the strip item and leaves the offset at 0; callers that want a page back
// follow with scrollToIndex.
void QVPDFSlideshow::clearSlideshow() {
    const QList<QGraphicsItem*> children = m_scv->childItems();
    for (QGraphicsItem* child : children) {
        if (auto* view = dynamic_cast<QVPDFSlideshowImageView*>(child)) {
            view->cancelImageLoading();
        }
        delete child;
    }
    m_imageViews.clear();
    setContentOffset(0);
}

void QVPDFSlideshow::resizeContentSize() {
    m_contentSize = QSizeF(m_size.width() * getDataSourceCount(), m_size.height());
    scrollToCurrentPage();
}

QVPDFSlideshowImageView* QVPDFSlideshow::_createImageViewForIndex(int index) {
    // Placed at its index's position in content coordinates, so moving m_scv alone pages the
    // strip.
    auto* view = new QVPDFSlideshowImageView(QRectF(m_size.width() * index, 0, m_size.width(), m_size.height()), m_scv);
    view->setTag(index);
    _downloadImage(view, index);
    _setTapAction(view, index);
    return view;
}

void QVPDFSlideshow::_placeImageViewForIndex(int index) {
    if (index < 0 || index >= getDataSourceCount()) {
        return;
    }
    QVPDFSlideshowImageView* view = _createImageViewForIndex(index);
    // Uses the page from before the update, so indexes after it go to the end of the list and
    // others go to the front.
    if (m_currentPage >= index) {
        m_imageViews.prepend(view);
    } else {
        m_imageViews.append(view);
    }
}

void QVPDFSlideshow::_downloadImage(QVPDFSlideshowImageView* imageView, int index) {
    if (index >= getDataSourceCount()) {
        return;
    }
    const QString& entry = m_dataSource.at(index);
    // An existing offline copy is preferred; otherwise the whole entry, tap-action part included,
    // is requested as a URL.
    const QString offline = m_offPath ? m_offPath->getOfflinePath(entry) : QString();
    if (!offline.isEmpty() && QFileInfo::exists(offline)) {
        imageView->loadImageFromPath(offline);
    } else {
        imageView->loadImageFromURL(entry);
    }
}

void QVPDFSlideshow::_setTapAction(QVPDFSlideshowImageView* imageView, int index) {
    if (index >= getDataSourceCount()) {
        return;
    }
    // Example: "dir/a.png?tapAction=T" splits into two pieces and sets the tap address to T;
    // without the marker, no tap address is set.
    const QStringList pieces = m_dataSource.at(index).split(QString::fromLatin1(kTapActionMarker));
    if (pieces.size() >= 2) {
        imageView->setTapURL(pieces.last());
    }
}

// The image is cleared and loading is cancelled before the view is deleted.
void QVPDFSlideshow::removeImageView(QVPDFSlideshowImageView* view) {
    m_imageViews.removeOne(view);
    view->setImage(QPixmap());
    view->removeFromSuperview();
    delete view;
}

// Called before m_currentPage moves to c + 1. It drops the first view in the list and adds image c
// + 2, but only when c ≥ 1 and c + 2 exists.
void QVPDFSlideshow::changeToRight() {
    const int c = m_currentPage;
    if (c >= 1 && c + 2 < getDataSourceCount() && !m_imageViews.isEmpty()) {
        removeImageView(m_imageViews.first());
        _placeImageViewForIndex(c + 2);
    }
}

void QVPDFSlideshow::changeToLeft() {
    const int c = m_currentPage;
    // Mirror of changeToRight: drops the last view in the list and adds image c − 2, but only when
    // c ≥ 2 and c is not the final image.
    if (c >= 2 && c != getDataSourceCount() - 1 && !m_imageViews.isEmpty()) {
        removeImageView(m_imageViews.last());
        _placeImageViewForIndex(c - 2);
    }
}

void QVPDFSlideshow::_scrollViewPositionChanged() {
    const qreal width = m_size.width();
    if (width <= 0) {
        return;
    }
    // Rounds half up: at width 100, offset 149 gives floor(0.99) + 1 = 1 and offset 150 gives
    // floor(1.0) + 1 = 2.
    const int page = static_cast<int>(std::floor((m_offset - width / 2) / width)) + 1;
    if (page > m_currentPage) {
        changeToRight();
    } else if (page < m_currentPage) {
        changeToLeft();
    }
    // Only one shift runs per call, even if the page moved by more than one.
    m_currentPage = page;
}

void QVPDFSlideshow::scrollTo(qreal offset) {
    setContentOffset(offset);
    _scrollViewPositionChanged();
}

bool QVPDFSlideshow::wheelTurned(QPoint angleDelta) {
    auto* view = dynamic_cast<QVPDFAnnotationView*>(parentItem());
    const qreal width = m_size.width();
    if (!m_userInteractionEnabled || (view && !view->isUserInteractionEnabled()) || width <= 0 ||
        std::abs(angleDelta.x()) <= std::abs(angleDelta.y())) {
        return false;
    }
    constexpr int kNotch = 120;
    // Small touchpad deltas add up: 50, 50 and 30 make 130, which is one notch with 10 carried
    // over. Integer division truncates, so −130 also leaves −10.
    m_wheelRemainder += angleDelta.x();
    const int notches = m_wheelRemainder / kNotch;
    if (notches != 0) {
        m_wheelRemainder -= notches * kNotch;
        const qreal start = std::round(m_offset / width);
        const qreal target =
            std::clamp<qreal>(start - (notches > 0 ? 1 : -1), 0, std::max(0, getDataSourceCount() - 1));
        scrollTo(target * width);
    }
    // True even when no whole notch has built up, so partial sideways deltas are still taken by
    // the strip.
    return true;
}

QVPDFPagingScrollView* QVPDFSlideshow::pagingView() const {
    if (!scene()) {
        return nullptr;
    }
    for (QGraphicsView* view : scene()->views()) {
        // Searches the widget parents of every view showing the scene and returns the first paging
        // view found.
        for (QWidget* at = view->parentWidget(); at; at = at->parentWidget()) {
            if (auto* paging = qobject_cast<QVPDFPagingScrollView*>(at)) {
                return paging;
            }
        }
    }
    return nullptr;
}

void QVPDFSlideshow::setPagingScrollEnabled(bool enabled) {
    if (!enabled) {
        QVPDFPagingScrollView* paging = pagingView();
        // Only a paging view that is currently scrolling is switched off and remembered, so
        // re-enabling restores just what this strip turned off.
        if (paging && paging->isScrollEnabled()) {
            paging->setScrollEnabled(false);
            m_disabledPaging = paging;
        }
        return;
    }
    if (m_disabledPaging) {
        m_disabledPaging->setScrollEnabled(true);
        m_disabledPaging = nullptr;
    }
}

void QVPDFSlideshow::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    auto* view = dynamic_cast<QVPDFAnnotationView*>(parentItem());
    if (!m_userInteractionEnabled || (view && !view->isUserInteractionEnabled())) {
        // An ignored press goes on to the items beneath the strip.
        event->ignore();
        return;
    }
    // The finger belongs to the strip: the document must not page under it.
    setPagingScrollEnabled(false);
    m_tracking = true;
    m_swiping = false;
    m_pressScreenPos = event->screenPos();
    // The offset at the press is the base for the drag and for choosing where a swipe settles.
    m_pressOffset = m_offset;
    event->accept();
}

void QVPDFSlideshow::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!m_tracking) {
        return;
    }
    // Measured in the strip's own units, so that a zoomed page swipes as far as the finger goes.
    const qreal moved = event->pos().x() - event->buttonDownPos(Qt::LeftButton).x();
    const QPointF onScreen = event->screenPos() - m_pressScreenPos;
    // Tap slop is measured in screen pixels and is crossed only once per press; after that, every
    // move drags the strip.
    if (!m_swiping && std::abs(onScreen.x()) <= kTapSlop && std::abs(onScreen.y()) <= kTapSlop) {
        return;
    }
    m_swiping = true;
    // Example: the finger moved from x 200 to 140, so moved is −60 and the offset grows by 60,
    // toward the next image.
    setContentOffset(m_pressOffset - moved);
}

void QVPDFSlideshow::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (!m_tracking) {
        return;
    }
    m_tracking = false;
    const qreal width = m_size.width();
    if (m_swiping && width > 0) {
        // Settles on the image the swipe went towards once it went a fifth of the way, never further than one.
        const qreal start = std::round(m_pressOffset / width);
        const qreal travelled = (m_offset - m_pressOffset) / width;
        qreal target = start;
        if (travelled > 0.2) {
            target = start + 1;
        } else if (travelled < -0.2) {
            target = start - 1;
        }
        target = std::clamp<qreal>(target, 0, std::max(0, getDataSourceCount() - 1));
        scrollTo(target * width);
    } else if (width > 0) {
        // A press and release within the slop is a tap. At offset 600 and x 50 with width 300,
        // floor(650 / 300) = 2 picks image 2; if no view holds that tag, nothing happens.
        const int index = static_cast<int>(std::floor((m_offset + event->pos().x()) / width));
        for (QVPDFSlideshowImageView* view : std::as_const(m_imageViews)) {
            if (view->tag() == index) {
                view->touchedImage();
                break;
            }
        }
    }
    m_swiping = false;
    // Runs for taps and swipes alike, so the document pages again after every release.
    setPagingScrollEnabled(true);
}

void QVPDFSlideshow::pageBy(int step) {
    const qreal width = m_size.width();
    if (width <= 0 || getDataSourceCount() == 0) {
        return;
    }
    // Starts from the image nearest the offset, so a key press during a drag snaps relative to
    // that image.
    const qreal start = std::round(m_offset / width);
    scrollTo(std::clamp<qreal>(start + step, 0, std::max(0, getDataSourceCount() - 1)) * width);
}

void QVPDFSlideshow::openCurrentImage() {
    for (QVPDFSlideshowImageView* view : std::as_const(m_imageViews)) {
        if (view->tag() == m_currentPage) {
            view->touchedImage();
            return;
        }
    }
}

void QVPDFSlideshow::keyPressEvent(QKeyEvent* event) {
    auto* view = dynamic_cast<QVPDFAnnotationView*>(parentItem());
    if (!m_userInteractionEnabled || (view && !view->isUserInteractionEnabled())) {
        event->ignore();
        return;
    }
    // The arrows stay with the strip at its ends too: a key that turned the document's page there would take the
    // focused strip off the screen.
    switch (event->key()) {
        case Qt::Key_Left:
            pageBy(-1);
            break;
        case Qt::Key_Right:
            pageBy(1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            openCurrentImage();
            break;
        default:
            event->ignore();
            return;
    }
    // Shown after every key the strip handles, even when focus came from a click.
    m_focusRing->show();
    event->accept();
}

void QVPDFSlideshow::focusInEvent(QFocusEvent* event) {
    // A finger or a click on the strip shows no ring over a presented page; the keyboard's user needs to see where
    // the keys go.
    m_focusRing->setVisible(event->reason() != Qt::MouseFocusReason);
    QGraphicsObject::focusInEvent(event);
}

void QVPDFSlideshow::focusOutEvent(QFocusEvent* event) {
    m_focusRing->hide();
    QGraphicsObject::focusOutEvent(event);
}

// --- QVPDFSlideAnnotation

QVPDFSlideAnnotation::QVPDFSlideAnnotation() = default;

QVPDFSlideAnnotation::~QVPDFSlideAnnotation() = default;

// "a.png" has one component and is bare; "dir/a.png" is full. Only text before the tap-action
// marker counts, so a tap address with slashes does not make the entry full.
bool QVPDFSlideAnnotation::isFullEntry(const QString& entry) {
    // A tap action's own address does not make a bare file name full.
    return pathComponents(entry.section(QString::fromLatin1(kTapActionMarker), 0, 0)).size() >= 2;
}

QString QVPDFSlideAnnotation::directoryOf(const QString& address) {
    const QUrl url(address);
    if (url.isValid() && !url.scheme().isEmpty()) {
        // With a scheme, the file name, query and fragment are removed, so the result ends in "/".
        return url.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    }
    // Without a scheme, the text is kept up to and including the last "/": "dir/sub/a.png" gives
    // "dir/sub/". With no "/" the result is empty.
    return address.left(address.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList QVPDFSlideAnnotation::entriesOf(const QString& text) {
    // One ";" anywhere makes ";" the only separator; "a;;b" gives "a" and "b" because empty parts
    // are dropped.
    const QString separator = text.contains(QLatin1Char(';')) ? QStringLiteral(";") : QStringLiteral("%3B");
    return text.split(separator, Qt::SkipEmptyParts);
}

std::optional<int> QVPDFSlideAnnotation::zIndexMarker(const QString& text) {
    // Captures one digit only, so "zIndex=12" gives 1; after the loop the last match wins, so
    // "zIndex=3 ZINDEX=7" gives 7.
    static const QRegularExpression marker(QStringLiteral("zIndex=([0-9])"), QRegularExpression::CaseInsensitiveOption);
    std::optional<int> order;
    QRegularExpressionMatchIterator matches = marker.globalMatch(text);
    while (matches.hasNext()) {
        order = matches.next().captured(1).toInt();
    }
    return order;
}

void QVPDFSlideAnnotation::createViewForAnnotation() {
    QVPDFAnnotationView* view = viewForAnnotation();
    if (!view) {
        return;
    }
    auto* slideshow = new QVPDFSlideshow(view->bounds(), view);
    // The slideshow is a child of the annotation view, so it is deleted with the view, and it
    // follows the view's bounds as they change.
    QObject::connect(view, &QVPDFAnnotationView::boundsChanged, slideshow,
                     [slideshow](const QRectF& bounds) { slideshow->setFrame(bounds); });
    // Must run before _parseString, which removes the prefix, and before createSlideshow, whose
    // setDataSource reads the flag.
    slideshow->setReverse(urlString().contains(QLatin1String(kReversedImagePrefix)));
    // Reset so that an address without a marker ends with −1.
    m_zIndex = -1;
    m_slideshow = slideshow;
    _parseString();
    slideshow->createSlideshow(m_dataSource);
}

void QVPDFSlideAnnotation::_parseString() {
    QString text = urlString();
    // Every occurrence of each prefix is removed, and the stripped text is written back as the
    // annotation's address.
    text.remove(QLatin1String(kReversedImagePrefix));
    text.remove(QLatin1String(kImagePrefix));
    setUrlString(text);
    const QStringList entries = entriesOf(text);
    // Only text that contains "zIndex=" in exactly this case is searched; the search itself then
    // accepts the last marker in any case.
    if (text.contains(QLatin1String("zIndex="))) {
        if (const std::optional<int> order = zIndexMarker(text)) {
            m_zIndex = *order;
        }
    }
    QStringList result;
    QString base;
    // Each full entry sets the directory used by the bare names that follow it.
    for (const QString& entry : entries) {
        if (isFullEntry(entry)) {
            base = directoryOf(entry);
            result.append(entry);
        } else if (!base.isEmpty()) {
            result.append(base + entry);
        } else {
            // A bare name before any full address has no directory to lie in.
            LOG_WARN(QStringLiteral("A slideshow image without a directory was left out"));
        }
    }
    m_dataSource = result;
}

void QVPDFSlideAnnotation::didRotateFromInterfaceOrientation(qint64, QVPDFRenderScrollView*) {
    if (m_slideshow) {
        // Clearing first leaves offset 0; resizeContentSize then sets the content width from the
        // new size and returns to the page shown before.
        m_slideshow->clearSlideshow();
        m_slideshow->resizeContentSize();
    }
}

int QVPDFSlideAnnotation::getDataSourceCount() const {
    // Counts the slideshow's list, which may differ from m_dataSource after the slideshow's own
    // processing; before a view exists the count is 0.
    return m_slideshow ? m_slideshow->getDataSourceCount() : 0;
}

void QVPDFSlideAnnotation::loadClass() {
    // Makes the class known to QVPDFAnnotationKinds under this name.
    QVPDFAnnotationKinds::registerAnnotation<QVPDFSlideAnnotation>(QStringLiteral("QVPDFSlideAnnotation"));
}
