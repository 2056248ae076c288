#include "platform/ui/SvgImage.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace ui {

namespace {

// Rows and cells are made while the user scrolls, each asking for the same few icons: parsing and rendering a
// drawing for every new row cost a few milliseconds a frame. A drawing is rendered once per file version, size and
// pixel ratio; a file replaced in place (a new theme's icon) has another time stamp and is read again.
constexpr qsizetype kMaxCachedImages = 256;

QString cacheKey(const QString& path, const QSize& size, qreal ratio) {
    const QFileInfo info(path);
    return path + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(info.size()) + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
           QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio);
}

QMutex gCacheMutex;
QHash<QString, QImage>& cache() {
    static QHash<QString, QImage> images;
    return images;
}

QImage render(const QString& path, const QSize& size, qreal ratio) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF drawn = QSizeF(renderer.defaultSize()).scaled(QSizeF(image.size()), Qt::KeepAspectRatio);
        renderer.render(
            &painter,
            QRectF(QPointF((image.width() - drawn.width()) / 2, (image.height() - drawn.height()) / 2), drawn));
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

QImage svgImage(const QString& path, const QSize& size) {
    if (path.isEmpty() || size.isEmpty()) {
        return {};
    }
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QString key = cacheKey(path, size, ratio);
    {
        QMutexLocker lock(&gCacheMutex);
        const auto found = cache().constFind(key);
        if (found != cache().constEnd()) {
            return *found;
        }
    }
    const QImage image = render(path, size, ratio);
    if (!image.isNull()) {
        QMutexLocker lock(&gCacheMutex);
        if (cache().size() >= kMaxCachedImages) {
            cache().clear();
        }
        cache().insert(key, image);
    }
    return image;
}

}  // namespace ui
