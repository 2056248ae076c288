#include "QVPDFKit/QVPDFKitImages.h"

#include "platform/log/Log.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Outside any namespace, where the resource's registration function is declared.
static void registerKitImages() {
    Q_INIT_RESOURCE(QVPDFKitBundle);
}

QImage QVPDFKitImages::icon(const QString& name) {
    static const bool registered = (registerKitImages(), true);
    Q_UNUSED(registered);
    QSvgRenderer renderer(QStringLiteral(":/QVPDFKitBundle/images/%1.svg").arg(name));
    if (!renderer.isValid()) {
        LOG_ERROR(QStringLiteral("The kit has no icon %1").arg(name));
        return {};
    }
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const int side = static_cast<int>(std::ceil(kIconSide * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}
