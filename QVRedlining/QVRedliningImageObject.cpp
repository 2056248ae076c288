#include "QVRedlining/QVRedliningImageObject.h"

#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// Whether `png` is a whole PNG stream: the signature, then chunks that each fit the data, IHDR first, some IDAT, up to
// IEND; every critical chunk with its right CRC (the decoder refuses a critical chunk with a wrong one and only drops
// an ancillary one). A pass of CRC over the bytes costs a small part of decoding the picture: reading a drawing file
// checks its photos this way and leaves their decoding to when they are shown.
bool pngChunksAreWhole(const QByteArray& png) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 8 || std::memcmp(png.constData(), kSignature, 8) != 0) {
        return false;
    }
    qsizetype at = 8;
    bool first = true;
    bool hasData = false;
    while (png.size() - at >= 12) {
        const auto* chunk = reinterpret_cast<const uchar*>(png.constData() + at);
        const quint32 length = qFromBigEndian<quint32>(chunk);
        if (qint64(length) > qint64(png.size() - at - 12)) {
            return false;
        }
        const uchar* type = chunk + 4;
        const bool critical = (type[0] & 0x20) == 0;
        if (critical &&
            qFromBigEndian<quint32>(type + 4 + length) != quint32(crc32(crc32(0L, Z_NULL, 0), type, length + 4))) {
            return false;
        }
        if (first != (std::memcmp(type, "IHDR", 4) == 0)) {
            return false;
        }
        first = false;
        hasData = hasData || std::memcmp(type, "IDAT", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0) {
            return hasData;
        }
        at += 12 + qsizetype(length);
    }
    return false;
}

}  // namespace

QVRedliningImageObject::QVRedliningImageObject(const QRectF& frame) : QVRedliningObject(frame) {}

QStringList QVRedliningImageObject::archiveClassChain() const {
    return QStringList{QStringLiteral("QVRedliningImageObject")} + QVRedliningObject::archiveClassChain();
}

void QVRedliningImageObject::encodeWithCoder(archive::Encoder& coder) const {
    QVRedliningObject::encodeWithCoder(coder);
    // Compressing a photo takes far longer than writing the rest of a drawing file, so it is done once per photo.
    if (m_png.isEmpty() && !m_image.isNull()) {
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        m_image.save(&buffer, "PNG");
    }
    coder.encodeData(QStringLiteral("image"), m_png);
}

// A photo's decoding is claimed once, by a worker or by the first use that finds it not yet begun: on a busy
// machine the pool's threads may not run for a while, and the thread that needs the photo decodes it itself rather
// than wait idle.
struct QVRedliningImageObject::Decoding {
    explicit Decoding(QByteArray bytes) : png(std::move(bytes)) {}

    // Decodes unless another thread claimed it first; true when this call did.
    bool run() {
        if (claimed.exchange(true)) {
            return false;
        }
        QImage decoded;
        decoded.loadFromData(png, "PNG");
        std::lock_guard lock(mutex);
        image = std::move(decoded);
        finished = true;
        done.notify_all();
        return true;
    }

    const QByteArray png;
    std::atomic<bool> handedToWorker{false};
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QImage image;
};

void QVRedliningImageObject::initWithCoder(archive::Decoder& coder) {
    QVRedliningObject::initWithCoder(coder);
    const QByteArray png = coder.decodeData(QStringLiteral("image"));
    m_image = QImage();
    m_decoding.reset();
    m_png = png;
    m_imgRect = bounds();
    if (png.isEmpty()) {
        setContents(m_image);
        return;
    }
    // Only the header is read here; a file whose header is no PNG fails at once.
    QBuffer header(&m_png);
    header.open(QIODevice::ReadOnly);
    QImageReader reader(&header, "PNG");
    if (!reader.canRead() || !reader.size().isValid() || !pngChunksAreWhole(m_png)) {
        coder.fail(QStringLiteral("an image that is no PNG"));
        return;
    }
    // Decoding photos takes far longer than reading the rest of a drawing file, and most photos of a file are on
    // pages nobody opens: a photo is decoded only once its page shows it (setRedliningPage) or it is used.
    m_decoding = std::make_shared<Decoding>(png);
}

void QVRedliningImageObject::setRedliningPage(QGraphicsItem* page) {
    QVRedliningObject::setRedliningPage(page);
    const std::shared_ptr<Decoding> decoding = m_decoding;
    if (!page || !decoding || decoding->handedToWorker.exchange(true)) {
        return;
    }
    // Handed over through the global queue, whose lists race checkers see, rather than straight to the pool.
    dispatch::globalQueue().async([decoding] { decoding->run(); });
}

bool QVRedliningImageObject::takeDecodedImage() const {
    if (!m_decoding) {
        return true;
    }
    const std::shared_ptr<Decoding> decoding = std::move(m_decoding);
    m_decoding.reset();
    if (!decoding->run()) {
        std::unique_lock lock(decoding->mutex);
        decoding->done.wait(lock, [&decoding] { return decoding->finished; });
    }
    m_image = std::move(decoding->image);
    if (m_image.isNull()) {
        return false;
    }
    // The layer shows the photo from now on; the object is otherwise unchanged by this.
    const_cast<QVRedliningImageObject*>(this)->setContents(m_image);
    return true;
}

bool QVRedliningImageObject::finishLoading() {
    return takeDecodedImage();
}

QImage QVRedliningImageObject::image() const {
    takeDecodedImage();
    return m_image;
}

void QVRedliningImageObject::prepareToPaint() const {
    takeDecodedImage();
}

std::shared_ptr<archive::Archivable> QVRedliningImageObject::decode(archive::Decoder& coder) {
    auto object = std::make_shared<QVRedliningImageObject>();
    object->initWithCoder(coder);
    return object;
}

void QVRedliningImageObject::performDrawOperation(const QPointF& point, int state) {
    QVRedliningObject::performDrawOperation(point, state);
    if (state == kGestureBegan) {
        setStartPoint(point);
        QColor fill = QVRedliningStateManager::getInstance().getCurrentColor();
        fill.setAlphaF(0.6f);
        setFillColor(fill);
    } else if (state == kGestureChanged) {
        m_imgRect = outlineDraggedBox(point, BoxOutline::Rectangle);
    } else if (state == kGestureEnded) {
        emit imageSourceRequested(
            m_imgRect,
            {RedliningLanguageSwitcher::get(QStringLiteral("PHOTO_LIBRARY"), QStringLiteral("Photo Library")),
             RedliningLanguageSwitcher::get(QStringLiteral("CAMERA"), QStringLiteral("Camera"))});
    }
}

void QVRedliningImageObject::actionSheetDidDismissWithButtonIndex(int buttonIndex) {
    if (buttonIndex == -1) {
        emit removalRequested();
        return;
    }
    if (buttonIndex == kSourcePhotoLibrary || buttonIndex == kSourceCamera) {
        emit imagePickerRequested(m_imgRect, buttonIndex);
    }
}

void QVRedliningImageObject::imagePickerDidFinishPickingImage(const QImage& image, int orientation) {
    emit imagePickerDismissRequested();
    m_decoding.reset();
    m_image = image.isNull() ? QImage() : scaleAndRotateImage(image, orientation);
    m_png.clear();
    if (m_image.isNull()) {
        LOG_ERROR(QStringLiteral("Error while getting image from photo library"));
        emit removalRequested();
        return;
    }
    setFillColor(Qt::transparent);
    m_imgRect.setSize(_getFitImageSize());
    setAffineTransform(QTransform());
    setFrame(m_imgRect);
    m_imgRect.moveTopLeft(QPointF(0, 0));
    setContents(m_image);
}

void QVRedliningImageObject::imagePickerControllerDidCancel() {
    emit removalRequested();
    emit imagePickerDismissRequested();
}

void QVRedliningImageObject::popoverControllerDidDismissPopover() {
    emit removalRequested();
}

QImage QVRedliningImageObject::scaleAndRotateImage(const QImage& image, int orientation) {
    const qreal w = image.width();
    const qreal h = image.height();
    // Each maps a pixel position of the stored photo to its place in the upright picture (unscaled).
    QTransform upright;
    bool swapped = false;
    switch (orientation) {
        case 0:  // up
            break;
        case 1:  // down
            upright = QTransform(-1, 0, 0, -1, w, h);
            break;
        case 2:  // left
            upright = QTransform(0, -1, 1, 0, 0, w);
            swapped = true;
            break;
        case 3:  // right
            upright = QTransform(0, 1, -1, 0, h, 0);
            swapped = true;
            break;
        case 4:  // up mirrored
            upright = QTransform(-1, 0, 0, 1, w, 0);
            break;
        case 5:  // down mirrored
            upright = QTransform(1, 0, 0, -1, 0, h);
            break;
        case 6:  // left mirrored
            upright = QTransform(0, -1, -1, 0, h, w);
            swapped = true;
            break;
        case 7:  // right mirrored
            upright = QTransform(0, 1, 1, 0, 0, 0);
            swapped = true;
            break;
        default:
            throw std::invalid_argument("Invalid image orientation");
    }
    if (image.isNull()) {
        return {};
    }
    QSizeF bounds(w, h);
    if (w > kLongestSide || h > kLongestSide) {
        const qreal ratio = w / h;
        bounds = ratio > 1 ? QSizeF(kLongestSide, kLongestSide / ratio) : QSizeF(kLongestSide * ratio, kLongestSide);
    }
    const qreal k = bounds.width() / w;
    if (swapped) {
        bounds.transpose();
    }
    QImage result(QSize(static_cast<int>(std::lround(bounds.width())), static_cast<int>(std::lround(bounds.height()))),
                  QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Quarter turns and mirrors move whole pixels; only a reduction needs filtering.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, k < 1.0);
    painter.setTransform(upright * QTransform::fromScale(k, k));
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return result;
}

QSizeF QVRedliningImageObject::_getFitImageSize() const {
    if (m_image.isNull()) {
        return {};
    }
    const qreal ratio = std::min(m_imgRect.width() / m_image.width(), m_imgRect.height() / m_image.height());
    return QSizeF(m_image.width() * ratio, m_image.height() * ratio);
}

void QVRedliningImageObject::setupSelectedState() {
    setShadowColor(Qt::black);
    setShadowRadius(2.0);
    setShadowOpacity(1.0f);
    setShadowOffset(QPointF(0, 0));
    setLineDashPattern({14.0, 7.0});
}

void QVRedliningImageObject::setupDrawingState() {
    setShadowOpacity(0.0f);
}

bool QVRedliningImageObject::pathHitTest(const QPointF& point) const {
    const QPointF local = mapFromParent(point);
    for (int i = -5; i <= 5; ++i) {
        for (int j = -5; j <= 5; ++j) {
            if (m_imgRect.contains(local + QPointF(i, j))) {
                return true;
            }
        }
    }
    return false;
}
